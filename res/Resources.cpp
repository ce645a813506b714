// The program's menu and dialog templates, as data. Rectangles are in dialog
// units; the texts are the program's own and are shown as they stand.
#include "res/ResourceIds.h"
#include "res/Templates.h"

namespace {

using namespace ControlStyle;

// Dialog units scale with the font: one horizontal unit is a quarter of the average character
// width, one vertical unit an eighth of the character height. With characters 6 pixels wide and 13
// high, the status panel's 177 by 177 units come to about 266 by 288 pixels, so another font or
// point size resizes every dialog here.
constexpr const char* kDialogFont = "MS Sans Serif";
constexpr int kDialogPointSize = 8;

// Each entry pairs a text with the command it sends. An entry with a null text and command 0 is a
// separator, not a command. The letter after & is the keyboard mnemonic and should stay unique
// within its popup: System uses A, R, S, T and E, so a new item there needs another letter.
const MenuTemplate kMainMenu{IDR_MAINFRAME_MENU,
                             {
                                 {"&System",
                                  {
                                      {"&Auto Update", ID_AUTO_UPDATE},
                                      {"&Reset", ID_RESET},
                                      {"&Sync", ID_SYNC},
                                      {"Self &Test", ID_SELF_TEST},
                                      {nullptr, 0},
                                      {"&Exit", ID_APP_EXIT},
                                  }},
                                 {"&Panels",
                                  {
                                      {"&Main Panel", ID_MAIN_PANEL},
                                      {"&Status ", ID_STATUS_PANEL},
                                  }},
                                 {"&Help",
                                  {
                                      {"&Help Contents", ID_HELP_CONTENTS},
                                      {nullptr, 0},
                                      {"&About...", ID_APP_ABOUT},
                                  }},
                             }};

// Each control row gives id, kind, text, left, top, width, height and style, with the place
// relative to the dialog's client area. The texts share kStaticControlId because they are not
// looked up one by one. The icon's text "2" is the number of IDI_APP_ICON and has to change with
// it. The version lines are plain literals, tied to no constant, so they must be edited by hand.
const DialogTemplate kAboutBox{
    IDD_ABOUTBOX,
    DialogKind::Popup,
    "About vlm7203 Sfp",
    34,
    22,
    232,
    92,
    kDialogFont,
    kDialogPointSize,
    true,
    {
        // An icon takes the size of its icon: the template gives its place only.
        {kStaticControlId, ControlKind::Icon, "2", 4, 4, 0, 0, Visible},
        {kStaticControlId, ControlKind::StaticCentered, "vlm7203  soft front panel", 32, 4, 160, 8,
         Visible},
        {IDC_OK, ControlKind::DefaultPushButton, "OK", 196, 4, 32, 14, Visible | TabStop},
        {kStaticControlId, ControlKind::StaticCentered, "VERSION: A.02.01", 4, 36, 224, 8, Visible},
        {kStaticControlId, ControlKind::StaticCentered,
         "Plug Play Driver revison required: A.01.00 or greater", 4, 52, 224, 8, Visible},
        {kStaticControlId, ControlKind::StaticCentered,
         "7203 firmware revison required: A.01.00 or greater", 4, 64, 224, 8, Visible},
        {kStaticControlId, ControlKind::StaticCentered, "QRL version required: 3.0 or greater", 4,
         76, 224, 8, Visible},
    }};

// The order of the rows is also the tab order, and it forms the radio group. Single carries Group
// and Data Table follows without it, so choosing one clears the other; a Group flag on Data Table
// would split the pair. The group box is only a drawn border and does not link them. The combo's
// height of 50 includes its dropped list, which is why 152 + 50 = 202 may exceed the panel's
// height of 171. Owner-drawn buttons show only what the program paints.
const DialogTemplate kMainPanel{
    IDD_MAIN_PANEL,
    DialogKind::Child,
    nullptr,
    0,
    0,
    176,
    171,
    kDialogFont,
    kDialogPointSize,
    false,
    {
        {IDC_HEADER_PANEL, ControlKind::BlackFrame, nullptr, 4, 0, 168, 35, Visible},
        {IDC_PANEL_AREA, ControlKind::BlackFrame, nullptr, 3, 37, 169, 132, Visible},
        {IDC_SLOT_PANEL, ControlKind::BlackFrame, nullptr, 12, 40, 152, 18, Visible},
        {IDC_MAKER_LOGO, ControlKind::BlackFrame, nullptr, 12, 4, 56, 24, Visible | TabStop},
        {IDC_STANDARD_LOGO, ControlKind::BlackFrame, nullptr, 112, 4, 40, 24, Visible},
        {IDC_SLOT_LABEL, ControlKind::StaticLeft, "Slot:", 65, 45, 16, 8, Visible | Group},
        {IDC_SLOT_READOUT, ControlKind::BlackFrame, nullptr, 84, 44, 16, 12, Visible},
        {IDC_ADDRESS_READOUT, ControlKind::BlackFrame, nullptr, 16, 44, 48, 10, Visible},
        {IDC_ACTIVE_LAMP, ControlKind::OwnerDrawButton, nullptr, 140, 43, 16, 12, Visible},
        {kStaticControlId, ControlKind::StaticCentered, "Active", 112, 45, 24, 8, Visible | Group},
        {IDC_POWER_DISPLAY, ControlKind::OwnerDrawButton, nullptr, 5, 65, 136, 20, Visible},
        {IDC_UNIT_DISPLAY, ControlKind::OwnerDrawButton, nullptr, 140, 65, 24, 20,
         Visible | TabStop},
        {IDC_FREQUENCY_EDIT, ControlKind::Edit, nullptr, 90, 87, 75, 14,
         Visible | Border | TabStop | AutoHorizontalScroll},
        {kStaticControlId, ControlKind::StaticLeft, "Frequency to measure (default HZ)", 10, 87, 75,
         18, Visible | Group},
        {kStaticControlId, ControlKind::StaticLeft, "Ref. Calibration Factor", 10, 105, 67, 8,
         Visible | Group},
        {IDC_FACTOR_EDIT, ControlKind::Edit, nullptr, 90, 102, 75, 14,
         Visible | Border | TabStop | AutoHorizontalScroll},
        {kStaticControlId, ControlKind::GroupBox, "Correction method", 10, 120, 65, 40, Visible},
        {IDC_SINGLE, ControlKind::AutoRadioButton, "Single", 15, 130, 35, 10, Visible | Group},
        {IDC_DATA_TABLE, ControlKind::AutoRadioButton, "Data Table", 15, 145, 50, 10, Visible},
        {IDC_CALIBRATE, ControlKind::PushButton, "Calibrate", 90, 118, 75, 14, Visible | TabStop},
        {IDC_TABLE_COMBO, ControlKind::DropDownCombo, nullptr, 90, 152, 75, 50,
         Visible | VerticalScroll | TabStop},
        {IDC_ROSC_SWITCH, ControlKind::OwnerDrawButton, "Button2", 90, 135, 75, 14, Visible},
    }};

// The twelve BlackFrame rows are the places of the readouts: each id matches one row of kReadouts
// in the status dialog, which attaches a CReadout to it. The four push buttons match that dialog's
// message map. The outer frames come before the controls lying inside them; the bits group, for
// instance, spans 12 to 164 across and 64 to 140 down, within the status group's 8 to 168 and 59
// to 172. The template's size also decides the frame's size, through FitFrameToPanel.
const DialogTemplate kStatusPanel{
    IDD_STATUS_PANEL,
    DialogKind::Child,
    nullptr,
    0,
    0,
    177,
    177,
    kDialogFont,
    kDialogPointSize,
    false,
    {
        {IDC_STATUS_TITLE, ControlKind::BlackFrame, nullptr, 8, 4, 160, 12, Visible},
        {IDC_ERROR_GROUP, ControlKind::BlackFrame, nullptr, 8, 20, 160, 36, Visible},
        {IDC_STATUS_GROUP, ControlKind::BlackFrame, nullptr, 8, 59, 160, 113, Visible},
        {IDC_BITS_GROUP, ControlKind::BlackFrame, nullptr, 12, 64, 152, 76, Visible},
        {kStaticControlId, ControlKind::StaticCentered, "Error", 12, 32, 28, 7, Visible | Group},
        {IDC_READ_ERROR_QUEUE, ControlKind::PushButton, "Read Error Queue", 44, 24, 60, 12,
         Visible | TabStop},
        {kStaticControlId, ControlKind::StaticLeft, "Number", 108, 26, 28, 8, Visible | Group},
        {IDC_ERROR_NUMBER, ControlKind::BlackFrame, nullptr, 136, 24, 28, 12, Visible},
        {kStaticControlId, ControlKind::StaticLeft, "Message", 12, 42, 30, 8, Visible | Group},
        {IDC_ERROR_MESSAGE, ControlKind::BlackFrame, nullptr, 44, 40, 120, 12, Visible},
        {IDC_READ_STATUS, ControlKind::PushButton, "Read Status", 16, 124, 49, 12,
         Visible | TabStop},
        {IDC_CLEAR_STATUS, ControlKind::PushButton, "Clear Status", 108, 124, 50, 13,
         Visible | TabStop},
        {kStaticControlId, ControlKind::StaticLeft, "Status Byte", 12, 146, 36, 9, Visible | Group},
        {IDC_STATUS_BYTE, ControlKind::BlackFrame, nullptr, 48, 144, 48, 12, Visible},
        {IDC_OPC_QUERY, ControlKind::PushButton, "OPC?", 108, 144, 34, 12, Visible | TabStop},
        {kStaticControlId, ControlKind::StaticLeft, "Waiting for Trig", 16, 112, 52, 8,
         Visible | Group},
        {IDC_WAITING_FOR_TRIGGER, ControlKind::BlackFrame, nullptr, 68, 110, 12, 12, Visible},
        {kStaticControlId, ControlKind::StaticLeft, "Trigger event", 84, 112, 44, 8,
         Visible | Group},
        {IDC_TRIGGER_EVENT, ControlKind::BlackFrame, nullptr, 128, 110, 12, 12, Visible | TabStop},
        {kStaticControlId, ControlKind::StaticLeft, "Quest Event", 16, 88, 20, 16, Visible | Group},
        {IDC_PWR_BIT, ControlKind::BlackFrame, nullptr, 36, 90, 12, 16, Visible},
        {IDC_CAL_BIT, ControlKind::BlackFrame, nullptr, 52, 90, 12, 16, Visible},
        {IDC_PARAM_BIT, ControlKind::BlackFrame, nullptr, 68, 90, 12, 16, Visible},
        {kStaticControlId, ControlKind::StaticLeft, "Pwr", 36, 72, 12, 9, Visible | Group},
        {kStaticControlId, ControlKind::StaticLeft, "Cal", 52, 72, 12, 8, Visible | Group},
        {kStaticControlId, ControlKind::StaticLeft, "Param", 64, 72, 21, 8, Visible | Group},
    }};

// The list's height of 60 is that of the opened list: it reaches down to 84, past the top of the
// buttons at 68, but covers them only while it is open. Being a DropDownList, it takes a choice
// from its items and no typed text. OK is the default button, so Enter presses it.
const DialogTemplate kSelectInstrument{
    IDD_SELECT_INSTRUMENT,
    DialogKind::Popup,
    "Select Instrument",
    0,
    0,
    186,
    92,
    kDialogFont,
    kDialogPointSize,
    false,
    {
        {IDC_INSTRUMENT_LIST, ControlKind::DropDownList, nullptr, 24, 24, 140, 60,
         Visible | VerticalScroll | TabStop},
        {IDC_OK, ControlKind::DefaultPushButton, "OK", 28, 68, 50, 14, Visible | TabStop},
        {IDC_CANCEL, ControlKind::PushButton, "Cancel", 100, 68, 50, 14, Visible | TabStop},
    }};

// A new dialog template must be added here, or FindDialogTemplate will not find it. The ids
// differ, so the order has no effect on the result.
const DialogTemplate* const kDialogTemplates[] = {&kAboutBox, &kMainPanel, &kStatusPanel,
                                                  &kSelectInstrument};

} // namespace

// Searches the table in order and returns a pointer to a static template, which the caller must
// not delete; an id that is not listed gives null.
const DialogTemplate* FindDialogTemplate(unsigned id) {
    for (const DialogTemplate* dialog : kDialogTemplates) {
        if (dialog->id == id) {
            return dialog;
        }
    }
    return nullptr;
}

// There is a single menu, so 102 gives its address and any other id gives null.
const MenuTemplate* FindMenuTemplate(unsigned id) {
    return id == kMainMenu.id ? &kMainMenu : nullptr;
}
