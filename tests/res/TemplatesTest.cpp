/*
 * Checks the dialog and menu templates as plain data, without opening a window. The tests look
 * templates up by resource id, then walk their controls or menu items for layout slips, repeated
 * ids and a changed command order.
 */
#include "res/Templates.h"
#include "res/ResourceIds.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Templates, AreFoundByTheirResourceId) {
    for (unsigned id : {IDD_ABOUTBOX, IDD_MAIN_PANEL, IDD_STATUS_PANEL, IDD_SELECT_INSTRUMENT}) {
        const DialogTemplate* dialog = FindDialogTemplate(id);
        ASSERT_NE(dialog, nullptr) << id;
        EXPECT_EQ(dialog->id, id);
    }
    ASSERT_NE(FindMenuTemplate(IDR_MAINFRAME_MENU), nullptr);
    EXPECT_EQ(FindMenuTemplate(IDR_MAINFRAME_MENU)->id, IDR_MAINFRAME_MENU);
    // Each lookup knows its own kind alone: a menu's id finds no dialog, and a dialog's id finds
    // no menu.
    EXPECT_EQ(FindDialogTemplate(IDR_MAINFRAME_MENU), nullptr);
    EXPECT_EQ(FindMenuTemplate(IDD_MAIN_PANEL), nullptr);
}

// A control outside its dialog, or two controls with one id, is a typing
// slip in the data that no window would show plainly.
TEST(Templates, KeepTheirControlsInsideAndTheirIdsApart) {
    for (unsigned id : {IDD_ABOUTBOX, IDD_MAIN_PANEL, IDD_STATUS_PANEL, IDD_SELECT_INSTRUMENT}) {
        const DialogTemplate& dialog = *FindDialogTemplate(id);
        std::set<unsigned> ids;
        for (const DialogItemTemplate& item : dialog.items) {
            SCOPED_TRACE(testing::Message() << "template " << id << ", control " << item.id);
            EXPECT_GE(item.x, 0);
            EXPECT_GE(item.y, 0);
            // A control may touch the edge, since its right end may equal the dialog's width.
            EXPECT_LE(item.x + item.cx, dialog.cx);
            // A combo box's height includes its list, which may drop below.
            if (item.kind != ControlKind::DropDownCombo && item.kind != ControlKind::DropDownList) {
                EXPECT_LE(item.y + item.cy, dialog.cy);
            }
            // Static controls share kStaticControlId, so they are left out of the check for
            // repeated ids.
            if (item.id != kStaticControlId) {
                EXPECT_TRUE(ids.insert(item.id).second) << "duplicate id";
            }
        }
    }
}

TEST(Templates, MainMenuHasItsCommandsInOrder) {
    const MenuTemplate& menu = *FindMenuTemplate(IDR_MAINFRAME_MENU);
    std::vector<unsigned> ids;
    for (const MenuPopupTemplate& popup : menu.popups) {
        for (const MenuItemTemplate& item : popup.items) {
            // An item without text is a separator and is noted as 0, whatever its id. The popups
            // run on into one list, so their boundaries are not compared.
            ids.push_back(item.text != nullptr ? item.id : 0);
        }
    }
    const std::vector<unsigned> expected{
        ID_AUTO_UPDATE,  ID_RESET,         ID_SYNC, ID_SELF_TEST, 0, ID_APP_EXIT, ID_MAIN_PANEL,
        ID_STATUS_PANEL, ID_HELP_CONTENTS, 0,       ID_APP_ABOUT};
    EXPECT_EQ(ids, expected);
}

} // namespace
