/*
 * Checks how a dialog template becomes a window of Qt widgets and how that window then behaves.
 * Most fixtures build on kTestDialog: TestDialog fills its combo boxes, exchanges its fields with
 * the controls and writes what its handlers and its drawn button receive into one log, whose order
 * the tests compare. Modeless tests work on a child of a shown frame, while modal ones act through
 * a hook that runs inside DoModal, since that call returns when the dialog has ended. Other tests
 * build the program's own templates by id and check places, icon and room for text.
 */
#include "framework/Dialog.h"
#include "GuiFixtures.h"
#include "TableTest.h"
#include "framework/Application.h"
#include "framework/Controls.h"
#include "framework/DrawingSurface.h"
#include "framework/FrameWindow.h"
#include "framework/UserException.h"
#include "framework/Widgets.h"
#include "res/ResourceIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTextLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using sfp_test::PrintTo;
using namespace ControlStyle;

// GetDlgItem and the message maps find controls by these numbers, so they must differ within the
// template. The two radio buttons have neighbouring ids because the radio calls take a first and a
// last id.
constexpr unsigned kDrawn = 1001;
constexpr unsigned kEdit = 1002;
constexpr unsigned kList = 1003;
constexpr unsigned kCombo = 1004;
constexpr unsigned kRadioOne = 1005;
constexpr unsigned kRadioTwo = 1006;
constexpr unsigned kFrame = 1007;
constexpr unsigned kHidden = 1008;
constexpr unsigned kThrow = 1009;

// Places and sizes are in dialog units, not pixels. The Group flag on One and again on the label
// encloses the radio buttons, so One and Two exclude each other. Hidden lacks Visible on purpose,
// and the height of 60 of the two combo boxes counts their opened list.
const DialogTemplate kTestDialog{
    900,
    DialogKind::Popup,
    "Test Dialog",
    10,
    10,
    200,
    120,
    "MS Sans Serif",
    8,
    true,
    {
        {IDOK, ControlKind::DefaultPushButton, "OK", 10, 100, 50, 14, Visible | TabStop},
        {IDCANCEL, ControlKind::PushButton, "Cancel", 70, 100, 50, 14, Visible | TabStop},
        {kDrawn, ControlKind::OwnerDrawButton, "Drawn", 10, 10, 60, 20, Visible | TabStop},
        {kEdit, ControlKind::Edit, "", 80, 10, 80, 14,
         Visible | TabStop | Border | AutoHorizontalScroll},
        {kList, ControlKind::DropDownList, "", 10, 40, 80, 60, Visible | TabStop | VerticalScroll},
        {kCombo, ControlKind::DropDownCombo, "", 100, 40, 80, 60,
         Visible | TabStop | VerticalScroll},
        {kRadioOne, ControlKind::AutoRadioButton, "One", 10, 60, 40, 10, Visible | Group | TabStop},
        {kRadioTwo, ControlKind::AutoRadioButton, "Two", 10, 72, 40, 10, Visible},
        {kStaticControlId, ControlKind::StaticLeft, "Label", 60, 60, 40, 8, Visible | Group},
        {kFrame, ControlKind::BlackFrame, nullptr, 110, 60, 30, 20, Visible},
        {kHidden, ControlKind::StaticCentered, "Hidden", 150, 60, 30, 8, Group},
        {kThrow, ControlKind::PushButton, "Throw", 130, 100, 50, 14, Visible | TabStop},
    }};

// Records the draw requests it gets, as the owner-drawn controls see them.
class RecordingButton : public CButton {
public:
    explicit RecordingButton(std::vector<std::string>& log) : m_log(log) {}
    // Paints nothing and turns the request into a word. The action says what changed and the state
    // bit says which way, so ODA_SELECT gives pressed or released; an action that is neither of
    // the two named here is logged as a focus change.
    void DrawItem(const CDrawItem& item) override {
        std::string entry;
        if (item.itemAction == ODA_DRAWENTIRE) {
            entry = "entire";
        } else if (item.itemAction == ODA_SELECT) {
            entry = (item.itemState & ODS_SELECTED) != 0 ? "pressed" : "released";
        } else {
            entry = (item.itemState & ODS_FOCUS) != 0 ? "focus" : "unfocus";
        }
        m_log.push_back(entry);
    }

private:
    // A reference to the dialog's log, which must outlive the button. Sharing it puts draw
    // requests and notifications in one sequence, so their order can be compared.
    std::vector<std::string>& m_log;
};

// A base class with a map of its own, to show that maps chain.
class BaseTestDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    using CDialog::CDialog;
    // Kept in the base class so that handlers of both maps write to the same list, and so that it
    // exists before TestDialog's m_drawn, which takes a reference to it.
    std::vector<std::string> m_log;
    void OnRadioTwo() { m_log.push_back("radio two (base)"); }
};

// The click on kRadioTwo is handled here and is absent from TestDialog's map, so it arrives only
// if the lookup goes on to the parent's map.
BEGIN_MESSAGE_MAP(BaseTestDialog, CDialog)
ON_CLICKED(kRadioTwo, OnRadioTwo)
END_MESSAGE_MAP()

class TestDialog : public BaseTestDialog {
    DECLARE_MESSAGE_MAP()
public:
    TestDialog() : BaseTestDialog(kTestDialog), m_drawn(m_log) {}

    // The entries go in before the base class's part, so that they are there when the fields'
    // first values reach the controls. Filled later, the list would have nothing for "BE" to
    // match.
    bool OnInitDialog() override {
        auto* list = static_cast<CComboBox*>(GetDlgItem(kList));
        auto* combo = static_cast<CComboBox*>(GetDlgItem(kCombo));
        for (const char* entry : {"Alpha", "beta", "Beta2"}) {
            list->AddString(entry);
            combo->AddString(entry);
        }
        return CDialog::OnInitDialog();
    }
    // Serves both directions: UpdateData(false) carries the fields to the controls and
    // UpdateData(true) brings them back. ExchangeControl ties m_drawn to the template's kDrawn
    // control, which is how the recording button receives that control's events.
    void DoDataExchange(CDataExchange* pDX) override {
        ExchangeControl(pDX, kDrawn, m_drawn);
        ExchangeText(pDX, kEdit, m_text);
        ExchangeComboText(pDX, kList, m_list);
        ExchangeComboText(pDX, kCombo, m_combo);
    }
    void OnDrawnClicked() { m_log.push_back("clicked"); }
    void OnDrawnDoubleClicked() { m_log.push_back("double-clicked"); }
    void OnRadioOne() { m_log.push_back("radio one"); }
    // Logs before it throws, so the log proves that the handler ran even though the exception
    // leaves no other trace.
    void OnThrow() {
        m_log.push_back("throw");
        throw CUserException();
    }

    RecordingButton m_drawn;
    // Start values chosen for the exchange tests: "BE" is a prefix of two entries in another case,
    // and "gamma" begins none of the three, so it has to land in the combo's edit.
    std::string m_text = "hello";
    std::string m_list = "BE";
    std::string m_combo = "gamma";
};

BEGIN_MESSAGE_MAP(TestDialog, BaseTestDialog)
ON_CLICKED(kDrawn, OnDrawnClicked)
ON_DOUBLE_CLICKED(kDrawn, OnDrawnDoubleClicked)
ON_CLICKED(kRadioOne, OnRadioOne)
ON_CLICKED(kThrow, OnThrow)
END_MESSAGE_MAP()

// The test dialog as a modeless child of a shown, active frame.
class DialogTest : public ShownFrameTest {
protected:
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // Create is reported with EXPECT.
    DialogTest() { EXPECT_TRUE(m_dialog.Create(&m_frame)); }
    // Runs before the base fixture is taken down, so the dialog goes while its parent frame still
    // exists.
    ~DialogTest() override { m_dialog.DestroyWindow(); }

    // For ids the dialog is known to have: the result of GetDlgItem is used without a null check.
    QWidget* Control(unsigned id) { return m_dialog.GetDlgItem(id)->GetWidget(); }
    QWidget* Drawn() { return Control(kDrawn); }

    TestDialog m_dialog;
};

// A length in dialog units is multiplied by the base unit and divided by 4 across or by 8 down,
// then rounded to the nearest pixel with halves going up. So 3 units across at a base of 6 are 18
// / 4 = 4.5, which gives 5.
TEST(DialogUnits, ConvertWithBaseUnitsAndRounding) {
    EXPECT_EQ(DialogUnitsToPixels(176, 6, 4), 264);
    EXPECT_EQ(DialogUnitsToPixels(171, 13, 8), 278) << "2223 / 8 = 277.9";
    EXPECT_EQ(DialogUnitsToPixels(3, 6, 4), 5) << "4.5 rounds up";
    EXPECT_EQ(DialogUnitsToPixels(1, 7, 4), 2) << "1.75";
    EXPECT_EQ(DialogUnitsToPixels(0, 7, 4), 0);
}

TEST_F(DialogTest, BaseUnitsAreThoseTheTemplatesWereLaidOutFor) {
    EXPECT_EQ(m_dialog.GetBaseUnits(), (CSize{6, 13}));
    EXPECT_EQ(DialogBaseUnits(8), (CSize{6, 13}));
    EXPECT_EQ(m_dialog.MapDialogRect({0, 0, 4, 8}), (CRect{0, 0, 6, 13}));
    // The edges are converted one by one: 10 * 13 / 8 = 16.25 gives 16 and 130 * 13 / 8 = 211.25
    // gives 211, so the height is 195 pixels.
    EXPECT_EQ(m_dialog.MapDialogRect({10, 10, 210, 130}), (CRect{15, 16, 315, 211}))
        << "x * 6 / 4 and y * 13 / 8, halves rounded up";
}

TEST_F(DialogTest, TextIsDrawnInTheStandInFaceAtTenPixels) {
    EXPECT_EQ(DialogFaceName(), "Liberation Sans") << "installed with the other packages";
    const QFont font = m_dialog.GetWidget()->font();
    // QFontInfo tells which font Qt really found, where QFont repeats what was asked for. A
    // missing face would therefore show up here and not in a comparison of the QFont names.
    EXPECT_EQ(QFontInfo(font).family().toStdString(), DialogFaceName()) << "the face is found";
    EXPECT_EQ(QFontInfo(font).pixelSize(), 10);
    EXPECT_EQ(m_dialog.GetFont().Font(), font) << "the window's font for the drawn controls";
    EXPECT_EQ(Control(IDOK)->font(), font) << "and for the platform's controls";
}

TEST_F(DialogTest, TemplateBecomesWidgetsWithTheirGeometryAndIds) {
    const CRect dialog = m_dialog.MapDialogRect({10, 10, 210, 130});
    EXPECT_EQ(m_dialog.GetWidget()->geometry(),
              QRect(dialog.left, dialog.top, dialog.Width(), dialog.Height()));
    for (const DialogItemTemplate& item : kTestDialog.items) {
        // The label carries the shared static id instead of one of its own, so it is not looked up
        // by id.
        if (item.id == kStaticControlId) {
            continue;
        }
        QWidget* control = Control(item.id);
        ASSERT_NE(control, nullptr) << item.id;
        // Both edges are mapped and the size is their difference, which can be a pixel off from
        // mapping the size alone. The black frame runs from 60 to 80 units, that is from 97.5,
        // rounded to 98, to 130: 32 pixels high, while 20 units by themselves are 32.5 and would
        // round to 33.
        const CRect box =
            m_dialog.MapDialogRect({item.x, item.y, item.x + item.cx, item.y + item.cy});
        EXPECT_EQ(control->x(), box.left) << item.id;
        EXPECT_EQ(control->y(), box.top) << item.id;
        EXPECT_EQ(control->width(), box.Width()) << item.id;
        // The combo boxes reach from 65 to 163 pixels in the template, 98 in height, but the
        // closed control shows just its one line and must be smaller.
        if (item.kind != ControlKind::DropDownList && item.kind != ControlKind::DropDownCombo) {
            EXPECT_EQ(control->height(), box.Height()) << item.id;
        } else {
            EXPECT_LT(control->height(), box.Height())
                << "a combo's template height includes its list";
        }
        EXPECT_EQ(m_dialog.GetDlgItem(item.id)->GetDlgCtrlID(), item.id);
    }
    EXPECT_NE(qobject_cast<QPushButton*>(Control(IDOK)), nullptr);
    EXPECT_TRUE(qobject_cast<QPushButton*>(Control(IDOK))->isDefault());
    EXPECT_FALSE(qobject_cast<QPushButton*>(Control(IDCANCEL))->isDefault());
    EXPECT_FALSE(qobject_cast<QComboBox*>(Control(kList))->isEditable());
    EXPECT_TRUE(qobject_cast<QComboBox*>(Control(kCombo))->isEditable());
    EXPECT_NE(qobject_cast<QLineEdit*>(Control(kEdit)), nullptr);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(Control(kEdit))->hasFrame());
    // The alignment also holds a vertical part, so the horizontal flag is masked out before the
    // comparison.
    EXPECT_EQ(qobject_cast<QLabel*>(Control(kHidden))->alignment() & Qt::AlignHCenter,
              Qt::AlignHCenter);
    EXPECT_FALSE(Control(kHidden)->isVisible()) << "not visible in the template";
    EXPECT_TRUE(Control(kFrame)->isVisible());
    EXPECT_EQ(m_dialog.GetDlgItem(4242), nullptr);
}

TEST_F(DialogTest, RadioButtonsOfAGroupExcludeEachOther) {
    m_dialog.CheckRadioButton(kRadioOne, kRadioTwo, kRadioTwo);
    EXPECT_EQ(m_dialog.GetCheckedRadioButton(kRadioOne, kRadioTwo), kRadioTwo);
    QTest::mouseClick(Control(kRadioOne), Qt::LeftButton);
    EXPECT_EQ(m_dialog.GetCheckedRadioButton(kRadioOne, kRadioTwo), kRadioOne);
    EXPECT_FALSE(qobject_cast<QRadioButton*>(Control(kRadioTwo))->isChecked());
    // An id outside the range checks none of the buttons and clears the one that was set. Qt
    // refuses to uncheck the checked button of an exclusive group directly, so this state needs a
    // test of its own.
    m_dialog.CheckRadioButton(kRadioOne, kRadioTwo, 0);
    EXPECT_EQ(m_dialog.GetCheckedRadioButton(kRadioOne, kRadioTwo), 0u) << "none checked";
}

// The first click is answered by TestDialog's own map and the second by the map of its base class,
// and the log shows both in the order of the clicks.
TEST_F(DialogTest, NotificationsGoThroughTheMessageMapByIdAndCode) {
    QTest::mouseClick(Control(kRadioOne), Qt::LeftButton);
    QTest::mouseClick(Control(kRadioTwo), Qt::LeftButton);
    EXPECT_EQ(m_dialog.m_log, (std::vector<std::string>{"radio one", "radio two (base)"}));
}

// The second throw and the ordinary click after it show that a dropped exception leaves the dialog
// working and later notifications still arrive.
TEST_F(DialogTest, UserExceptionFromAHandlerIsDroppedSilently) {
    QTest::mouseClick(Control(kThrow), Qt::LeftButton);
    QTest::mouseClick(Control(kThrow), Qt::LeftButton);
    QTest::mouseClick(Control(kRadioOne), Qt::LeftButton);
    EXPECT_EQ(m_dialog.m_log, (std::vector<std::string>{"throw", "throw", "radio one"}));
}

TEST_F(DialogTest, DataExchangeTowardsTheControls) {
    // No UpdateData call is needed here: creating the dialog in the fixture has already carried
    // the fields to the controls.
    EXPECT_EQ(qobject_cast<QLineEdit*>(Control(kEdit))->text(), "hello");
    EXPECT_EQ(qobject_cast<QComboBox*>(Control(kList))->currentText(), "beta")
        << "first prefix, any case";
    EXPECT_EQ(qobject_cast<QComboBox*>(Control(kCombo))->currentText(), "gamma")
        << "no entry: the edit";
    // A text that matches no entry is shown in the edit without being added to the list.
    EXPECT_EQ(qobject_cast<QComboBox*>(Control(kCombo))->count(), 3);
}

TEST_F(DialogTest, DataExchangeTowardsTheFields) {
    // The keys are added after "hello" because the cursor stands at the end of the text that the
    // exchange put there.
    QTest::keyClicks(Control(kEdit), " world");
    qobject_cast<QComboBox*>(Control(kList))->setCurrentIndex(2);
    qobject_cast<QComboBox*>(Control(kCombo))->setEditText("typed");
    m_dialog.UpdateData(true);
    EXPECT_EQ(m_dialog.m_text, "hello world");
    EXPECT_EQ(m_dialog.m_list, "Beta2");
    EXPECT_EQ(m_dialog.m_combo, "typed");
}

TEST_F(DialogTest, ComboBoxListCallsOfAnEditableCombo) {
    // The cast is unchecked and relies on the template giving kCombo a combo box kind.
    auto* combo = static_cast<CComboBox*>(m_dialog.GetDlgItem(kCombo));
    ASSERT_TRUE(combo->IsEditable());
    EXPECT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetLBText(0), "Alpha");
    EXPECT_EQ(combo->GetLBText(2), "Beta2");
    EXPECT_EQ(combo->GetLBText(3), "") << "past the end";
    EXPECT_EQ(combo->GetLBText(-1), "");
    // An editable combo can show a text while no entry is chosen, so the selection and the window
    // text have to be checked separately throughout this test.
    EXPECT_EQ(combo->GetCurSel(), CComboBox::kNone) << "the edit holds a text of no entry";
    EXPECT_EQ(combo->GetWindowText(), "gamma");
    combo->SetCurSel(2);
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(combo->GetWindowText(), "Beta2") << "the edit shows the chosen entry";
    EXPECT_EQ(combo->AddString("Gamma"), 3);
    EXPECT_EQ(combo->GetCurSel(), 2) << "adding keeps the choice";
    EXPECT_EQ(combo->GetWindowText(), "Beta2");
    EXPECT_EQ(combo->GetLBText(3), "Gamma");
    // The search ignores case and takes the start of an entry: "gam" finds "Gamma", which was
    // added as index 3.
    EXPECT_EQ(combo->FindStringPrefix("gam"), 3);
    combo->SetCurSel(-1);
    EXPECT_EQ(combo->GetCurSel(), CComboBox::kNone);
    EXPECT_EQ(combo->GetWindowText(), "") << "no choice: an empty edit";
    combo->SetCurSel(9);
    EXPECT_EQ(combo->GetCurSel(), CComboBox::kNone) << "an index past the end chooses nothing";
    combo->ResetContent();
    EXPECT_EQ(combo->GetCount(), 0);
}

TEST_F(DialogTest, ComboBoxListCallsOfADropDownList) {
    auto* list = static_cast<CComboBox*>(m_dialog.GetDlgItem(kList));
    EXPECT_FALSE(list->IsEditable());
    // "BE" is compared with "Alpha", then with "beta", which it begins regardless of case. The
    // search stops there, so the index is 1 and not that of "Beta2".
    EXPECT_EQ(list->GetCurSel(), 1) << "the exchange chose beta";
    list->SetCurSel(0);
    EXPECT_EQ(list->GetWindowText(), "Alpha");
    EXPECT_EQ(list->AddString("delta"), 3);
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(list->GetWindowText(), "Alpha");
}

// What a panel does to its controls by id: disable, enable, hide.
TEST_F(DialogTest, ControlsByIdAreDisabledEnabledAndHidden) {
    CWindow* radio = m_dialog.GetDlgItem(kRadioOne);
    CWindow* edit = m_dialog.GetDlgItem(kEdit);
    radio->EnableWindow(false);
    edit->EnableWindow(false);
    EXPECT_FALSE(radio->IsWindowEnabled());
    EXPECT_FALSE(edit->IsWindowEnabled());
    QTest::mouseClick(radio->GetWidget(), Qt::LeftButton);
    QTest::keyClicks(edit->GetWidget(), "typed");
    // Looks for this one entry instead of comparing the whole log, so draw requests recorded in it
    // make no difference.
    EXPECT_EQ(std::count(m_dialog.m_log.begin(), m_dialog.m_log.end(), "radio one"), 0)
        << "a disabled control gives no notification";
    EXPECT_EQ(edit->GetWindowText(), "hello") << "nor takes input";
    radio->EnableWindow(true);
    EXPECT_TRUE(radio->IsWindowEnabled());
    QTest::mouseClick(radio->GetWidget(), Qt::LeftButton);
    EXPECT_EQ(m_dialog.m_log.back(), "radio one");
    CWindow* label = m_dialog.GetDlgItem(kFrame);
    EXPECT_TRUE(label->IsWindowVisible());
    label->ShowWindow(false);
    EXPECT_FALSE(label->IsWindowVisible());
}

TEST_F(DialogTest, MouseCaptureTakesTheMouseUntilReleased) {
    EXPECT_EQ(CWindow::GetCapture(), nullptr);
    m_dialog.m_drawn.SetCapture();
    EXPECT_EQ(CWindow::GetCapture(), &m_dialog.m_drawn);
    // A press over another control, as the window system delivers it, goes
    // to the window that holds the capture.
    QWindow* window = m_frame.GetWidget()->windowHandle();
    // The press is sent to the frame's window and not to a widget, so its position has to be in
    // the frame's coordinates. The point lies 3 pixels inside the edit, which would receive the
    // press if nothing held the capture.
    const QPoint overEdit = Control(kEdit)->mapTo(m_frame.GetWidget(), QPoint(3, 3));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, overEdit);
    EXPECT_TRUE(m_dialog.m_drawn.IsPressed()) << "the drawn button got the press";
    EXPECT_FALSE(Control(kEdit)->hasFocus()) << "the edit got nothing";
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, overEdit);
    EXPECT_FALSE(m_dialog.m_drawn.IsPressed());
    EXPECT_EQ(CWindow::GetCapture(), nullptr) << "the button's release let it go";
    m_dialog.SetCapture();
    EXPECT_EQ(CWindow::GetCapture(), &m_dialog);
    CWindow::ReleaseCapture();
    EXPECT_EQ(CWindow::GetCapture(), nullptr);
    // Captured again so that the dialog is destroyed while its own child holds the mouse. The
    // capture must be given up then, or it would point to a window that is gone.
    m_dialog.m_drawn.SetCapture();
    m_dialog.DestroyWindow();
    EXPECT_EQ(CWindow::GetCapture(), nullptr) << "a destroyed window holds nothing";
}

struct PrefixCase {
    const char* name;
    const char* value;
    int index; // selected entry, -1 for none
    const char* shown;
};

// Joins the dialog fixture with a table row, so each row starts from a newly created dialog with
// its three entries.
class ComboPrefixRule : public DialogTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(ComboPrefixRule, SelectsTheFirstEntryThatBeginsWithTheText) {
    auto* combo = qobject_cast<QComboBox*>(Control(kCombo));
    // Clears the choice first, so that a selection left from the start cannot pass for the result
    // of this exchange.
    combo->setCurrentIndex(-1);
    m_dialog.m_combo = GetParam().value;
    m_dialog.UpdateData(false);
    EXPECT_EQ(combo->currentIndex(), GetParam().index);
    EXPECT_EQ(combo->currentText().toStdString(), GetParam().shown);
}

// An entry matches when it begins with the whole text, not the other way round. "BET" passes over
// "Alpha" and stops at "beta", index 1; "Alphabet" is longer than "Alpha", so it matches nothing
// and goes to the edit; the empty text begins any entry and so takes index 0.
INSTANTIATE_TEST_SUITE_P(Table, ComboPrefixRule,
                         ::testing::Values(PrefixCase{"ExactEntry", "Beta2", 2, "Beta2"},
                                           PrefixCase{"PrefixIgnoringCase", "BET", 1, "beta"},
                                           PrefixCase{"WholeWordIgnoringCase", "ALPHA", 0, "Alpha"},
                                           PrefixCase{"EmptyTakesTheFirst", "", 0, "Alpha"},
                                           PrefixCase{"NoEntryGoesToTheEdit", "Gamma", -1, "Gamma"},
                                           PrefixCase{"LongerThanAnEntry", "Alphabet", -1,
                                                      "Alphabet"}),
                         sfp_test::RowName());

TEST_F(DialogTest, PressOnUnfocusedOwnerDrawnButtonGivesFocusFirst) {
    Control(kEdit)->setFocus();
    // Cleared after the focus has moved to the edit, so that requests caused by the preparation do
    // not count. The same order is kept in the tests that follow.
    m_dialog.m_log.clear();
    SendMouse(Drawn(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    EXPECT_EQ(m_dialog.m_log, (std::vector<std::string>{"focus", "pressed"}));
    SendMouse(Drawn(), QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    EXPECT_EQ(m_dialog.m_log,
              (std::vector<std::string>{"focus", "pressed", "released", "clicked"}));
}

// The button is 90 pixels wide, so -20 and 500 are outside. Leaving it logs "released", the second
// move outside changes nothing, and coming back logs "pressed". After the last move outside it is
// already up, so letting go adds neither a draw request nor a click.
TEST_F(DialogTest, DraggingOffAndBackWhileHeld) {
    Drawn()->setFocus();
    m_dialog.m_log.clear();
    SendMouse(Drawn(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    SendMouse(Drawn(), QEvent::MouseMove, {-20, 5}, Qt::LeftButton);
    SendMouse(Drawn(), QEvent::MouseMove, {-25, 5}, Qt::LeftButton);
    SendMouse(Drawn(), QEvent::MouseMove, {6, 6}, Qt::LeftButton);
    SendMouse(Drawn(), QEvent::MouseMove, {500, 6}, Qt::LeftButton);
    SendMouse(Drawn(), QEvent::MouseButtonRelease, {500, 6}, Qt::NoButton);
    EXPECT_EQ(m_dialog.m_log,
              (std::vector<std::string>{"pressed", "released", "pressed", "released"}))
        << "a release outside gives no clicked";
}

TEST_F(DialogTest, DoubleClickGivesOnlyDoubleClickedForTheSecondPress) {
    Drawn()->setFocus();
    m_dialog.m_log.clear();
    SendMouse(Drawn(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    SendMouse(Drawn(), QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    // Qt delivers the second press of a double click as this event in place of an ordinary press.
    // The button answers it with the double-click notification, without drawing itself pressed,
    // and the release after it must not add a second "clicked".
    SendMouse(Drawn(), QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton);
    SendMouse(Drawn(), QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    EXPECT_EQ(m_dialog.m_log,
              (std::vector<std::string>{"pressed", "released", "clicked", "double-clicked"}));
}

TEST_F(DialogTest, SpaceBarPressesAndClicks) {
    Drawn()->setFocus();
    m_dialog.m_log.clear();
    // Press and release are sent apart so that the held state can be checked in between. The log
    // must equal that of a mouse click on a focused button.
    QTest::keyPress(Drawn(), Qt::Key_Space);
    EXPECT_TRUE(m_dialog.m_drawn.IsPressed());
    QTest::keyRelease(Drawn(), Qt::Key_Space);
    EXPECT_EQ(m_dialog.m_log, (std::vector<std::string>{"pressed", "released", "clicked"}));
    EXPECT_FALSE(m_dialog.m_drawn.IsPressed());
}

TEST_F(DialogTest, PaintRequestDrawsTheWholeButton) {
    m_dialog.m_log.clear();
    // Invalidate marks the button for painting and UpdateWindow carries the pending request out at
    // once, without waiting for the event loop.
    m_dialog.m_drawn.Invalidate();
    m_dialog.m_drawn.UpdateWindow();
    EXPECT_EQ(m_dialog.m_log, std::vector<std::string>{"entire"});
    m_dialog.m_drawn.UpdateWindow();
    EXPECT_EQ(m_dialog.m_log.size(), 1u) << "nothing pending: no second request";
}

TEST_F(DialogTest, BlackFrameStaticDrawsItsFrame) {
    CWindow* frame = m_dialog.GetDlgItem(kFrame);
    frame->Invalidate();
    frame->UpdateWindow();
    const CRect r = frame->GetClientRect();
    EXPECT_EQ(GetWindowPixel(frame, 0, 0), MakeColor(0, 0, 0));
    // The right and bottom edges of a rectangle lie one past its last pixel, hence the minus 1 to
    // reach the corner.
    EXPECT_EQ(GetWindowPixel(frame, r.right - 1, r.bottom - 1), MakeColor(0, 0, 0));
    EXPECT_EQ(GetWindowPixel(frame, r.Width() / 2, r.Height() / 2), 0xFFFFFFFFu)
        << "the inside is left alone";
}

TEST_F(DialogTest, EscapeAndEnterReachCancelAndOk) {
    // Overrides both actions without calling the base class, so neither key closes the panel and
    // one panel can take Return and then Escape. Its controls are found with FindControl, because
    // Control looks in the fixture's m_dialog.
    struct Counting : CDialog {
        using CDialog::CDialog;
        int ok = 0;
        int cancel = 0;
        void OnOK() override { ++ok; }
        void OnCancel() override { ++cancel; }
    } panel(kTestDialog);
    ASSERT_TRUE(panel.Create(&m_frame));
    QWidget* edit = FindControl(panel.GetWidget(), kEdit);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(panel.ok, 1);
    EXPECT_EQ(panel.cancel, 1);
    EXPECT_TRUE(panel.IsWindow()) << "overridden actions keep the dialog open";
    panel.DestroyWindow();
}

TEST_F(DialogTest, TemplateByIdBuildsTheProgramsTemplate) {
    CDialog panel(IDD_MAIN_PANEL);
    ASSERT_TRUE(panel.Create(&m_frame));
    EXPECT_EQ(panel.GetTemplate().id, IDD_MAIN_PANEL);
    EXPECT_EQ(panel.GetClientRect(), (CRect{0, 0, 264, 278}));
    const QRect calibrate = panel.GetDlgItem(IDC_CALIBRATE)->GetWidget()->geometry();
    // The edges are 90 * 6 / 4 = 135 and 165 * 6 / 4 = 247.5, rounded to 248, which makes the
    // width 113. Downwards, 191.75 becomes 192 and 214.5 becomes 215, which makes the height 23.
    EXPECT_EQ(calibrate, QRect(135, 192, 113, 23)) << "90, 118, 75, 14 in dialog units";
    EXPECT_EQ(panel.GetDlgItem(IDC_CALIBRATE)->GetWindowText(), "Calibrate");
    panel.DestroyWindow();
    CDialog unknown(4242u);
    EXPECT_FALSE(unknown.Create(&m_frame)) << "no template of that id";
    // No modal hook is set here, so DoModal has to return by itself when the template is not
    // found; a dialog that opened would wait for an answer.
    EXPECT_EQ(unknown.DoModal(&m_frame), IDCANCEL);
}

TEST_F(DialogTest, IconPlacedWithoutASizeTakesItsIconsSizeAndShowsIt) {
    CDialog about(IDD_ABOUTBOX);
    ASSERT_TRUE(about.Create(&m_frame));
    QLabel* icon = nullptr;
    // The icon is a label like the texts around it, and having a pixmap is what tells it apart.
    for (QLabel* label : about.GetWidget()->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) {
            icon = label;
        }
    }
    ASSERT_NE(icon, nullptr);
    // 4 units are 6 pixels across and 6.5 down, which rounds up to 7. The size is in pixels and
    // comes from the icon, without conversion.
    EXPECT_EQ(icon->geometry(), QRect(6, 7, 32, 32)) << "at 4, 4 in dialog units, 32 x 32";
    // The icon over the dialog's grey, where its edge is transparent.
    const QImage iconImage(":/sfp/icons/2.png");
    ASSERT_EQ(iconImage.size(), QSize(32, 32));
    // The expected picture is composed the way the dialog should show it, grey first and the icon
    // blended over it. Both pictures use the same format without transparency, so their pixels can
    // be compared directly.
    QImage expected(32, 32, QImage::Format_RGB32);
    expected.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter painter(&expected);
    painter.drawImage(0, 0, iconImage);
    painter.end();
    const QImage shown = icon->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            EXPECT_EQ(shown.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
        }
    }
    about.DestroyWindow();
}

struct TemplateCase {
    const char* name;
    unsigned id;
    int texts; // how many texts the template shows
};

// Gives the dialogs a parent frame. The texts are measured from fonts, widget sizes and the
// style's rectangles, so nothing has to be painted.
class TemplateTexts : public ::testing::TestWithParam<TemplateCase> {
protected:
    TemplateTexts() { m_frame.Create("Texts", {0, 0, 500, 500}, nullptr); }
    ~TemplateTexts() override { m_frame.DestroyWindow(); }
    CFrameWindow m_frame;
};

// Every label, button text and static text of the program's templates fits
// its box in the dialog font: a label of one line on one line, one of two
// lines (word-wrapped) in the two lines of its box.
TEST_P(TemplateTexts, FitTheirBoxes) {
    CDialog dialog(GetParam().id);
    ASSERT_TRUE(dialog.Create(&m_frame));
    QWidget* widget = dialog.GetWidget();
    QStyle* style = widget->style();
    // Counts the texts examined in the three loops. Without it, a search that found no widgets
    // would pass with nothing checked.
    int checked = 0;
    for (QLabel* label : widget->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) {
            continue; // the icon
        }
        // Broken into lines at the label's width, as the label wraps its words.
        QTextLayout layout(label->text(), label->font());
        layout.beginLayout();
        int lines = 0;
        double widest = 0;
        // Qt hands out an invalid line once the text is used up, which ends the loop. The width
        // must be set on each line before the next is created, since it decides where the text
        // breaks.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label->width());
            // Lines break between words, so a line stays wider than the label when a single word
            // does not fit. The widest line therefore shows whether a word would be cut.
            widest = std::max(widest, line.naturalTextWidth());
            ++lines;
        }
        layout.endLayout();
        const std::string text = label->text().toStdString();
        EXPECT_LE(widest, label->width()) << text << ": no word is cut";
        EXPECT_LE(lines * QFontMetrics(label->font()).height(), label->height())
            << text << ": " << lines << " lines";
        ++checked;
    }
    for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
        // The text's room: inside a push button's frame, beside a radio button's mark.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = style->subElementRect(qobject_cast<QRadioButton*>(button) != nullptr
                                                         ? QStyle::SE_RadioButtonContents
                                                         : QStyle::SE_PushButtonContents,
                                                     &option, button);
        const QFontMetrics metrics(button->font());
        const std::string text = button->text().toStdString();
        EXPECT_LE(metrics.horizontalAdvance(button->text()), contents.width()) << text;
        // The room reported by the style could reach past the button itself, so its right edge is
        // checked as well as its width.
        EXPECT_LE(contents.right(), button->rect().right()) << text;
        EXPECT_LE(metrics.height(), contents.height()) << text;
        ++checked;
    }
    for (QGroupBox* group : widget->findChildren<QGroupBox*>()) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        // The style works out the title's place from these settings, so the option has to describe
        // a box with both a frame and a label.
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.lineWidth = 1;
        const QRect title =
            style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        EXPECT_TRUE(group->rect().contains(title)) << group->title().toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, GetParam().texts) << "every text was looked at";
}

// The last number is the sum of labels with text, buttons and group boxes. Adding or removing a
// text in one of these templates means changing its number here.
INSTANTIATE_TEST_SUITE_P(Table, TemplateTexts,
                         ::testing::Values(TemplateCase{"AboutBox", IDD_ABOUTBOX, 6},
                                           TemplateCase{"MainPanel", IDD_MAIN_PANEL, 8},
                                           TemplateCase{"StatusPanel", IDD_STATUS_PANEL, 14},
                                           TemplateCase{"SelectInstrument", IDD_SELECT_INSTRUMENT,
                                                        2}),
                         sfp_test::RowName());

TEST(ModalDialog, HookChoosesAnEntryAndPressesOk) {
    TestDialog dialog;
    // The empty text selects the first entry when the dialog opens, so "Beta2" at the end can only
    // come from the choice made in the hook.
    dialog.m_list = "";
    CDialog::SetModalHook([](CDialog& d) {
        auto* list = qobject_cast<QComboBox*>(FindControl(d.GetWidget(), kList));
        list->setCurrentIndex(2);
        QTest::mouseClick(FindControl(d.GetWidget(), IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    // The hook is set for the class and not for one dialog, so it is taken away again before other
    // modal dialogs run.
    CDialog::SetModalHook(nullptr);
    EXPECT_EQ(dialog.m_list, "Beta2") << "OK saved the fields";
    EXPECT_FALSE(dialog.IsWindow()) << "the dialog is gone";
}

TEST(ModalDialog, EscapeCancelsAndKeepsTheFields) {
    TestDialog dialog;
    CDialog::SetModalHook([](CDialog& d) {
        // The edit then holds more than "hello". Escape ends the dialog without bringing the
        // controls' contents back, so the field keeps its old value.
        QTest::keyClicks(FindControl(d.GetWidget(), kEdit), "XYZ");
        QTest::keyClick(d.GetWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
    CDialog::SetModalHook(nullptr);
    EXPECT_EQ(dialog.m_text, "hello");
}

struct EnterCase {
    const char* name;
    unsigned focus; // the control that has the focus before the tabs
    int tabs;
    int result;
    std::vector<std::string> log;
    bool staysOpen; // Escape then ends it
};

class EnterKey : public ::testing::TestWithParam<EnterCase> {};

// Enter presses the push button that has the focus, as the platform's
// dialogs do; with the focus elsewhere it gives the default button.
TEST_P(EnterKey, PressesTheFocusedPushButtonElseTheDefault) {
    TestDialog dialog;
    CDialog::SetModalHook([&](CDialog& d) {
        // Keys go to the application's focus widget, which exists only while one of its windows is
        // active, so the test waits for that before it moves the focus.
        d.GetWidget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.GetWidget()));
        FindControl(d.GetWidget(), GetParam().focus)->setFocus();
        for (int i = 0; i < GetParam().tabs; ++i) {
            // The focus widget is asked for again on each turn, because the Tab before has moved
            // it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // Moving the focus may have sent draw requests to the recording button; from here on the
        // log shows what Enter alone causes.
        dialog.m_log.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (GetParam().staysOpen) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
    });
    const int result = dialog.DoModal(nullptr);
    CDialog::SetModalHook(nullptr);
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(dialog.m_log, GetParam().log);
}

// A single Tab from OK reaches Cancel, the next control in the template. The Throw button has a
// handler that does not close the dialog, so Enter leaves "throw" in the log and the Escape that
// follows supplies IDCANCEL. The other rows end on Enter itself, with an empty log.
INSTANTIATE_TEST_SUITE_P(
    Table, EnterKey,
    ::testing::Values(EnterCase{"InAnEditGivesTheDefaultButton", kEdit, 0, IDOK, {}, false},
                      EnterCase{"OnTheDefaultButtonGivesIt", IDOK, 0, IDOK, {}, false},
                      EnterCase{"TabToCancelThenEnterCancels", IDOK, 1, IDCANCEL, {}, false},
                      EnterCase{"OnCancelCancels", IDCANCEL, 0, IDCANCEL, {}, false},
                      EnterCase{"OnAnotherButtonPressesIt", kThrow, 0, IDCANCEL, {"throw"}, true}),
    sfp_test::RowName());

TEST(ModalDialog, TakesTheApplicationDialogColours) {
    // Set before the dialog is built, so that it can take the colours over when its window is
    // made.
    CApplication::Get()->SetDialogBackgroundColor(MakeColor(192, 192, 192), MakeColor(0, 0, 0));
    TestDialog dialog;
    QColor background;
    CDialog::SetModalHook([&](CDialog& d) {
        // Read inside the hook, while the dialog's widget exists; after DoModal there is no window
        // left to ask. EndDialog then closes it without a key or a click.
        background = d.GetWidget()->palette().color(QPalette::Window);
        d.EndDialog(IDCANCEL);
    });
    dialog.DoModal(nullptr);
    CDialog::SetModalHook(nullptr);
    EXPECT_EQ(background, QColor(192, 192, 192));
}

} // namespace
