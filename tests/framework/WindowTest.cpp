/*
 * Checks the window classes on real Qt widgets: frames with their menus, timers and posted
 * messages, geometry while hidden and shown, destruction, wait cursor, message boxes, system
 * colours and help. TestFrame's handlers write to a log, and the tests compare its content and
 * order. Timers, posted messages and the main window's end need a running event loop, so those
 * tests run it for a while. The palette, the cursor count, the modal hook and the message box and
 * beep seams belong to the whole process, so a test that changes one puts it back before it ends.
 */
#include "TableTest.h"
#include "framework/Application.h"
#include "framework/Dialog.h"
#include "framework/FrameWindow.h"
#include "framework/HelpViewer.h"
#include "framework/UserException.h"
#include "res/ResourceIds.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sfp_test::PrintTo;

// These numbers tie the menu to the message map. The expected log texts contain them as digits,
// such as "update 101" for kReset, so a change here has to be made there too.
constexpr unsigned kAuto = 100;
constexpr unsigned kReset = 101;
constexpr unsigned kAbout = 102;

// The entry with a null text becomes a separator. UpdatePopup counts the popups from 0, so System
// is 0 and Help is 1.
const MenuTemplate kMenu{
    1,
    {{"&System", {{"&Auto Update", kAuto}, {"&Reset", kReset}, {nullptr, 0}, {"E&xit", 103}}},
     {"&Help", {{"&About...", kAbout}}}}};

// A frame that notes in its log what reaches it, so that a test can check both the arrival and the
// order of messages.
class TestFrame : public CFrameWindow {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<std::string> log;
    bool automatic = false;
    int ticks = 0;
    bool throwOnTick = false;

    void OnAuto() {
        automatic = !automatic;
        // The check mark changes at once, but whether Reset is enabled changes only when its
        // update handler is next asked.
        CheckMenuItem(kAuto, automatic);
        log.push_back("auto");
    }
    void OnReset() { log.push_back("reset"); }
    void OnUpdateManual(CCommandUI* ui) {
        // Logged at each request, so a test also sees how often the frame asks.
        log.push_back("update " + std::to_string(ui->m_nID));
        ui->Enable(!automatic);
    }
    bool aboutChecked = false;
    // Writes nothing to the log, unlike the handler for Reset.
    void OnUpdateAbout(CCommandUI* ui) { ui->SetCheck(aboutChecked ? 1 : 0); }
    void OnTimer(unsigned id) override {
        // Counted and logged before the exception is raised, so a failing tick still shows in
        // both.
        ++ticks;
        log.push_back("tick " + std::to_string(id));
        if (throwOnTick) {
            throw CUserException();
        }
    }
    // Only notes the message and does not call the base class, so the window is still there for
    // the checks that follow.
    void OnClose() override { log.push_back("close"); }
    // Writes flags and point in decimal, for example "dblclk 5 -3,4464".
    void OnLButtonDblClk(unsigned flags, CPoint point) override {
        log.push_back("dblclk " + std::to_string(flags) + " " + std::to_string(point.x) + "," +
                      std::to_string(point.y));
    }
    void PostNcDestroy() override { log.push_back("frame gone"); }
};

// Reset has both a command and an update handler, About only an update handler, and Exit, number
// 103, has no entry here.
BEGIN_MESSAGE_MAP(TestFrame, CFrameWindow)
ON_COMMAND(kAuto, OnAuto)
ON_COMMAND(kReset, OnReset)
ON_UPDATE_COMMAND(kReset, OnUpdateManual)
ON_UPDATE_COMMAND(kAbout, OnUpdateAbout)
END_MESSAGE_MAP()

class FrameTest : public ::testing::Test {
protected:
    FrameTest() { m_frame.Create("Frame Title", {100, 80, 502, 484}, &kMenu); }
    // Runs while m_frame is still a complete TestFrame, so the virtual calls made during
    // destruction reach its overrides.
    ~FrameTest() override { m_frame.DestroyWindow(); }
    TestFrame m_frame;
};

TEST_F(FrameTest, CreatedHiddenWithFixedSizeAndNoMaximiseBox) {
    QWidget* w = m_frame.GetWidget();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Frame Title");
    // The rectangle is given by its edges: 502 - 100 = 402 wide and 484 - 80 = 404 high.
    EXPECT_EQ(w->size(), QSize(402, 404));
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "no sizing";
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowSystemMenuHint);
}

TEST_F(FrameTest, MenuIsBuiltFromTheTemplate) {
    auto* bar = static_cast<QMainWindow*>(m_frame.GetWidget())->menuBar();
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), "&System");
    const auto items = bar->actions()[0]->menu()->actions();
    // Qt counts the separator as an action, so the three commands make four items.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[1]->text(), "&Reset");
    EXPECT_TRUE(items[2]->isSeparator());
}

TEST_F(FrameTest, CommandsRouteByIdAndUpdateHandlersEnableItems) {
    // Asks the update handlers as opening the popup would, without showing it. The handler finds
    // automatic false and enables Reset.
    m_frame.UpdatePopup(0);
    EXPECT_TRUE(m_frame.IsMenuItemEnabled(kReset));
    m_frame.ChooseMenuItem(kAuto);
    EXPECT_TRUE(m_frame.IsMenuItemChecked(kAuto));
    m_frame.UpdatePopup(0);
    EXPECT_FALSE(m_frame.IsMenuItemEnabled(kReset));
    // Reset was disabled by the update just before, so no "reset" reaches the log. ChooseMenuItem
    // asks no update handler itself, or the log would hold more than two "update 101" lines.
    m_frame.ChooseMenuItem(kReset);
    m_frame.ChooseMenuItem(kAuto);
    EXPECT_FALSE(m_frame.IsMenuItemChecked(kAuto));
    EXPECT_EQ(m_frame.log, (std::vector<std::string>{"update 101", "auto", "update 101", "auto"}))
        << "a disabled item does nothing";
}

TEST_F(FrameTest, OpeningThePopupAsksTheUpdateHandler) {
    m_frame.ShowFrame();
    auto* bar = static_cast<QMainWindow*>(m_frame.GetWidget())->menuBar();
    QMenu* system = bar->actions()[0]->menu();
    // Set directly rather than through the command, so the log holds nothing but the request made
    // by opening the popup.
    m_frame.automatic = true;
    // popup() shows the menu and returns without waiting for a choice, so the test can go on.
    system->popup(m_frame.GetWidget()->mapToGlobal(QPoint(10, 10)));
    EXPECT_FALSE(m_frame.IsMenuItemEnabled(kReset));
    system->close();
    EXPECT_EQ(m_frame.log, std::vector<std::string>{"update 101"});
}

TEST_F(FrameTest, UpdateHandlerSetsTheCheckMarkWhenThePopupOpens) {
    m_frame.ShowFrame();
    auto* bar = static_cast<QMainWindow*>(m_frame.GetWidget())->menuBar();
    QMenu* help = bar->actions()[1]->menu();
    EXPECT_FALSE(m_frame.IsMenuItemChecked(kAbout));
    m_frame.aboutChecked = true;
    help->popup(m_frame.GetWidget()->mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(m_frame.IsMenuItemChecked(kAbout));
    // Qt shows a check mark only on a checkable action, so setting the state alone would not be
    // enough.
    EXPECT_TRUE(help->actions()[0]->isCheckable()) << "the item shows its mark";
    help->close();
    m_frame.aboutChecked = false;
    m_frame.UpdatePopup(1);
    EXPECT_FALSE(m_frame.IsMenuItemChecked(kAbout));
    EXPECT_FALSE(m_frame.IsMenuItemChecked(kReset)) << "an item nobody checks";
}

TEST_F(FrameTest, TimerTicksArriveThroughTheEventLoop) {
    m_frame.SetTimer(1, 10);
    EXPECT_EQ(m_frame.ticks, 0) << "nothing at once";
    // Runs the event loop until the third tick or for at most two seconds; without a running loop
    // no tick could arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_frame.ticks >= 3; }, 2000));
    EXPECT_GE(m_frame.ticks, 3);
    m_frame.KillTimer(1);
    const int ticks = m_frame.ticks;
    // Long enough for several more ticks of 10 ms, had the timer survived.
    QTest::qWait(50);
    EXPECT_EQ(m_frame.ticks, ticks) << "killed";
    EXPECT_FALSE(m_frame.HasTimer(1));
}

TEST_F(FrameTest, TimerGoesOnWhenAHandlerRaises) {
    m_frame.throwOnTick = true;
    m_frame.SetTimer(7, 5);
    // The second tick is the proof: the exception from the first neither stopped the timer nor got
    // out of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_frame.ticks >= 2; }, 2000));
    EXPECT_GE(m_frame.ticks, 2);
    EXPECT_EQ(m_frame.log.front(), "tick 7");
}

TEST_F(FrameTest, PostedMessagesArriveLater) {
    m_frame.PostMessage(CWindowMessage::Close);
    // MK_LBUTTON is 1 and MK_SHIFT is 4, hence the 5 in the log. The coordinates travel as signed
    // 16-bit halves: -3 fits, while 70000 - 65536 leaves 4464.
    m_frame.PostMessage(CWindowMessage::LeftButtonDoubleClick, MK_LBUTTON | MK_SHIFT,
                        MakePointParam({-3, 70000}));
    EXPECT_TRUE(m_frame.log.empty()) << "not at once";
    QCoreApplication::processEvents();
    EXPECT_EQ(m_frame.log, (std::vector<std::string>{"close", "dblclk 5 -3,4464"}))
        << "in order; each coordinate cut to 16 bits";
}

// The program's frame as its code makes it: 402 x 404, menu 102, hidden.
class ProgramFrameTest : public ::testing::Test {
protected:
    ProgramFrameTest() { m_frame.Create("Vlm7203 Sfp", {100, 80, 502, 484}, IDR_MAINFRAME_MENU); }
    ~ProgramFrameTest() override { m_frame.DestroyWindow(); }

    void Show() {
        // The window system puts its decorations on some time after the show request, so measuring
        // must wait until the window is exposed. The assertion leaves only this function when it
        // fails, not the test that called it.
        m_frame.ShowFrame();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.GetWidget()));
    }

    CFrameWindow m_frame;
};

// Before the first show the window system's decorations are not known: the
// whole window is then the frame's own, and the decorations come around it
// when it is shown, so that the client area keeps the size it was given.
TEST_F(ProgramFrameTest, HiddenFrameHasTheClientSizeItWillShowWith) {
    EXPECT_EQ(m_frame.GetWindowRect(), (CRect{100, 80, 502, 484}));
    const CRect hidden = m_frame.GetClientRect();
    EXPECT_EQ(hidden.Width(), 402);
    // The height of the menu bar depends on font and style, so only a range is checked: more than
    // 364 and less than 404.
    EXPECT_GT(hidden.Height(), 404 - 40) << "less the menu bar";
    EXPECT_LT(hidden.Height(), 404) << "less the menu bar";
    Show();
    EXPECT_EQ(m_frame.GetClientRect(), hidden);
    // The given position is that of the whole window, so decorations must not move its upper left
    // corner.
    EXPECT_EQ(m_frame.GetWindowRect().TopLeft(), (CPoint{100, 80}));
}

TEST_F(ProgramFrameTest, FitsThePanelWhileStillHidden) {
    CDialog panel(IDD_MAIN_PANEL);
    ASSERT_TRUE(panel.Create(&m_frame));
    const CRect outer = m_frame.GetWindowRect();
    const CRect client = m_frame.GetClientRect();
    const CRect panelClient = panel.GetClientRect();
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height: 176 x 6 / 4 = 264, and 171 x 13 / 8 = 277.875, rounded to 278.
    EXPECT_EQ(panelClient, (CRect{0, 0, 264, 278})) << "176 x 171 units at 6 x 13";
    // SetWindowSize takes the size of the whole window, so what lies around the client area, the
    // difference of outer and client, is added to the size wanted inside.
    m_frame.SetWindowSize(outer.Width() - client.Width() + panelClient.Width(),
                          outer.Height() - client.Height() + panelClient.Height());
    EXPECT_FALSE(m_frame.IsWindowVisible());
    EXPECT_EQ(m_frame.GetClientRect(), panelClient);
    const CRect fitted = m_frame.GetWindowRect();
    EXPECT_EQ(fitted.TopLeft(), outer.TopLeft()) << "the frame keeps its place";
    // Nothing stands beside the client area of a hidden frame, so both widths are equal; in height
    // the menu bar remains.
    EXPECT_EQ(fitted.Width(), panelClient.Width());
    EXPECT_EQ(fitted.Height() - panelClient.Height(), outer.Height() - client.Height());
    Show();
    EXPECT_EQ(m_frame.GetClientRect(), panelClient) << "as fitted";
    EXPECT_EQ(m_frame.GetWindowRect().TopLeft(), outer.TopLeft());
    CRect onFrame = panel.GetWindowRect();
    // Converts the rectangle in place from screen to client coordinates.
    m_frame.ScreenToClient(onFrame);
    EXPECT_EQ(onFrame, panelClient) << "the panel fills the client area exactly";
}

TEST_F(ProgramFrameTest, WholeWindowSizeKeepsThePlaceHiddenAndShown) {
    // While the frame is hidden, the menu bar is all that separates the two heights.
    const int menu = m_frame.GetWindowRect().Height() - m_frame.GetClientRect().Height();
    m_frame.SetWindowSize(300, 250);
    // Only the right and bottom edges move: 100 + 300 = 400 and 80 + 250 = 330.
    EXPECT_EQ(m_frame.GetWindowRect(), (CRect{100, 80, 400, 330}));
    EXPECT_EQ(m_frame.GetClientRect(), (CRect{0, 0, 300, 250 - menu}));
    Show();
    const CRect shown = m_frame.GetWindowRect();
    // Measured again after showing, because the difference now includes the window system's
    // borders and title as well as the menu bar.
    const int aroundX = shown.Width() - m_frame.GetClientRect().Width();
    const int aroundY = shown.Height() - m_frame.GetClientRect().Height();
    m_frame.SetWindowSize(320, 270);
    EXPECT_EQ(m_frame.GetWindowRect(), (CRect{100, 80, 420, 350}));
    EXPECT_EQ(m_frame.GetClientRect(), (CRect{0, 0, 320 - aroundX, 270 - aroundY}));
    // The size is fixed by equal minimum and maximum sizes, so SetWindowSize has to move both
    // along with it.
    EXPECT_EQ(m_frame.GetWidget()->minimumSize(), m_frame.GetWidget()->maximumSize())
        << "still not sizable by the user";
}

TEST_F(ProgramFrameTest, ScreenToClientOfARectangleHiddenAndShown) {
    CDialog panel(IDD_MAIN_PANEL);
    ASSERT_TRUE(panel.Create(&m_frame));
    // The rectangle is passed by its edges, so the right one is 3 + 169 = 172 units, or 172 x 6 /
    // 4 = 258 pixels.
    const CRect area = panel.MapDialogRect({3, 37, 3 + 169, 37 + 132}); // control 1012
    // The hidden case has to come first, since the frame stays shown once Show has run.
    for (const bool shown : {false, true}) {
        if (shown) {
            Show();
        }
        CRect r = panel.GetDlgItem(IDC_PANEL_AREA)->GetWindowRect();
        EXPECT_EQ(r.Width(), area.Width()) << "shown " << shown;
        panel.ScreenToClient(r);
        EXPECT_EQ(r, area) << "shown " << shown;
        CRect client = m_frame.GetClientRect();
        CPoint origin{0, 0};
        m_frame.ClientToScreen(origin);
        // Moves the client rectangle to where it lies on the screen, so that ScreenToClient must
        // bring back exactly the rectangle it started from.
        client.OffsetRect(origin.x, origin.y);
        m_frame.ScreenToClient(client);
        EXPECT_EQ(client, m_frame.GetClientRect()) << "shown " << shown;
    }
}

TEST(Desktop, WorkAreaIsThePrimaryScreensAvailableArea) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const CRect area = GetDesktopWorkArea();
    // QRect::right() is left + width - 1, while a CRect's right edge is exclusive, so the edges
    // are computed from the sizes.
    EXPECT_EQ(area, (CRect{available.left(), available.top(), available.left() + available.width(),
                           available.top() + available.height()}));
    // The frame's starting size must fit on the desktop, so the test needs a screen larger than
    // 402 x 404.
    EXPECT_GT(area.Width(), 402);
    EXPECT_GT(area.Height(), 404);
}

TEST(FrameDestruction, ChildrenGetTheirLastCallFirst) {
    std::vector<std::string> log;
    struct Child : CDialog {
        std::vector<std::string>& log;
        // Keeps a reference to the test's vector, which is declared before the child and so
        // outlives it.
        Child(const DialogTemplate& t, std::vector<std::string>& l) : CDialog(t), log(l) {}
        void PostNcDestroy() override { log.push_back("child gone"); }
    };
    static const DialogTemplate kChild{5,  DialogKind::Child, nullptr, 0,     0, 50,
                                       50, "MS Sans Serif",   8,       false, {}};
    auto* frame = new TestFrame;
    frame->Create("F", {0, 0, 300, 300}, nullptr);
    Child child(kChild, log);
    ASSERT_TRUE(child.Create(frame));
    // Destroys the windows but not the C++ objects: both can still be asked for IsWindow
    // afterwards, and each has had exactly one last call.
    frame->DestroyWindow();
    EXPECT_EQ(log, std::vector<std::string>{"child gone"});
    EXPECT_EQ(frame->log, std::vector<std::string>{"frame gone"});
    EXPECT_FALSE(child.IsWindow());
    EXPECT_FALSE(frame->IsWindow());
    // TestFrame does not delete itself in its last call, so the test has to.
    delete frame;
}

TEST(FrameDestruction, HeapChildMayDeleteItselfInItsLastCall) {
    struct SelfDeleting : CDialog {
        bool* gone;
        SelfDeleting(const DialogTemplate& t, bool* g) : CDialog(t), gone(g) {}
        void PostNcDestroy() override {
            *gone = true;
            // Has to be the last statement, since no member may be touched after it; the flag is
            // therefore set first, and it lives in the test, not in the object.
            delete this;
        }
    };
    static const DialogTemplate kChild{6,  DialogKind::Child, nullptr, 0,     0, 40,
                                       40, "MS Sans Serif",   8,       false, {}};
    TestFrame frame;
    frame.Create("F", {0, 0, 300, 300}, nullptr);
    bool gone = false;
    // Not deleted by the test, because the last call does that.
    auto* child = new SelfDeleting(kChild, &gone);
    ASSERT_TRUE(child->Create(&frame));
    // Passes only if the frame leaves the child's object alone once it has made that last call.
    frame.DestroyWindow();
    EXPECT_TRUE(gone);
    QCoreApplication::processEvents(); // the widgets' deferred deletion
}

TEST(MainWindow, DestroyingItEndsTheLoop) {
    CApplication* app = CApplication::Get();
    auto* frame = new TestFrame;
    frame->Create("Main", {0, 0, 200, 200}, nullptr);
    app->m_pMainWnd = frame;
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quit = true; });
    // Fires only once the loop is running. Destroying the frame before exec() would be too early,
    // as a request to quit has no effect on a loop not yet started.
    QTimer::singleShot(0, [frame] { frame->DestroyWindow(); });
    QTimer::singleShot(2000, [] { QCoreApplication::exit(1); }); // a guard, should the loop not end
    // 0 means that destroying the frame ended the loop; the guard would have made it 1.
    EXPECT_EQ(QApplication::exec(), 0);
    // The application lets go of the pointer by itself, so nothing refers to the frame when it is
    // deleted below.
    EXPECT_EQ(app->m_pMainWnd, nullptr);
    delete frame;
}

TEST(WaitCursor, ShowsUntilEveryBeginHasItsEnd) {
    CApplication* app = CApplication::Get();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    app->BeginWaitCursor();
    app->BeginWaitCursor();
    // Asserted, not just expected, because the next line uses the pointer.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    app->EndWaitCursor();
    EXPECT_NE(QApplication::overrideCursor(), nullptr) << "one begin is still open";
    app->EndWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    app->EndWaitCursor();
    EXPECT_EQ(app->WaitCursorCount(), 0) << "an extra end does not go negative";
    // Had the extra end left a count of -1, this begin would only reach 0 and show no cursor.
    app->BeginWaitCursor();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    app->EndWaitCursor();
}

// The shape of the cursor the toolkit shows over every window; none: the windows' own.
std::string CursorShown() {
    // Qt keeps a stack of override cursors and this is its top; null means that none is set.
    const QCursor* cursor = QApplication::overrideCursor();
    if (cursor == nullptr) {
        return "own";
    }
    return cursor->shape() == Qt::WaitCursor    ? "wait"
           : cursor->shape() == Qt::ArrowCursor ? "arrow"
                                                : "other";
}

TEST(WaitCursor, ArrowOverAMessageBoxShownUnderItAndWaitAgainAfter) {
    CApplication* app = CApplication::Get();
    std::vector<std::string> seen;
    // The seam is called at the moment the box is up, so it records the cursor the user would see
    // over it.
    SetMessageBoxSeam(
        [&](const std::string&, const std::string&) { seen.push_back(CursorShown()); });
    ShowMessageBox("no wait");
    app->BeginWaitCursor();
    ShowMessageBox("under the wait cursor");
    seen.push_back(CursorShown());
    app->EndWaitCursor();
    seen.push_back(CursorShown());
    // The seam holds references to this test's locals, so it must be gone before they are.
    SetMessageBoxSeam(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"own", "arrow", "wait", "own"}));
}

TEST(WaitCursor, ArrowOverAModalDialogUnlessItsOwnWorkWaits) {
    static const DialogTemplate kModal{7,  DialogKind::Popup, "Modal", 0,     0, 60,
                                       40, "MS Sans Serif",   8,       false, {}};
    CApplication* app = CApplication::Get();
    std::vector<std::string> seen;
    // DoModal calls the hook with the open dialog; it plays the user here and has to end the
    // dialog itself.
    CDialog::SetModalHook([&](CDialog& d) {
        seen.push_back(CursorShown());
        app->BeginWaitCursor(); // the dialog's own long call
        seen.push_back(CursorShown());
        SetMessageBoxSeam(
            [&](const std::string&, const std::string&) { seen.push_back(CursorShown()); });
        ShowMessageBox("nested");
        SetMessageBoxSeam(nullptr);
        // Closes only the dialog's own wait, so the arrow comes back inside the dialog while the
        // caller's wait is still open.
        app->EndWaitCursor();
        seen.push_back(CursorShown());
        d.EndDialog(IDOK);
    });
    // The caller's wait begins before the dialog opens, and the dialog must cover it with the
    // arrow.
    app->BeginWaitCursor();
    CDialog dialog(kModal);
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    CDialog::SetModalHook(nullptr);
    seen.push_back(CursorShown());
    app->EndWaitCursor();
    seen.push_back(CursorShown());
    // In order: dialog open, its own work, the nested message box, that work done, dialog closed,
    // caller done.
    EXPECT_EQ(seen, (std::vector<std::string>{"arrow", "wait", "arrow", "arrow", "wait", "own"}));
    EXPECT_EQ(app->WaitCursorCount(), 0);
}

TEST(MessageBoxes, GoThroughTheSeamWithTheApplicationTitle) {
    std::vector<std::string> shown;
    int beeps = 0;
    // ShowMessageBox is given only the text, so the caption seen here is the one it adds itself.
    SetMessageBoxSeam([&](const std::string& text, const std::string& caption) {
        shown.push_back(caption + ": " + text);
    });
    SetBeepSeam([&] { ++beeps; });
    MessageBeep();
    ShowMessageBox("Time Out !");
    SetMessageBoxSeam(nullptr);
    SetBeepSeam(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"Vlm7203 Sfp: Time Out !"});
    EXPECT_EQ(beeps, 1);
}

TEST(SystemColors, AreReadFromThePaletteAtEachCall) {
    const QPalette saved = QApplication::palette();
    QPalette palette = saved;
    // Each role gets a colour of its own, so two roles mixed up in GetSystemColor would show.
    palette.setColor(QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Dark, QColor(4, 5, 6));
    palette.setColor(QPalette::Light, QColor(7, 8, 9));
    palette.setColor(QPalette::Shadow, QColor(10, 11, 12));
    QApplication::setPalette(palette);
    EXPECT_EQ(GetSystemColor(SystemColor::ButtonFace), MakeColor(1, 2, 3));
    EXPECT_EQ(GetSystemColor(SystemColor::ButtonShadow), MakeColor(4, 5, 6));
    EXPECT_EQ(GetSystemColor(SystemColor::ButtonHighlight), MakeColor(7, 8, 9));
    EXPECT_EQ(GetSystemColor(SystemColor::ButtonDarkShadow), MakeColor(10, 11, 12));
    // Later tests expect the starting palette. The check after it also shows that no colour is
    // remembered from the earlier calls.
    QApplication::setPalette(saved);
    EXPECT_NE(GetSystemColor(SystemColor::ButtonFace), MakeColor(1, 2, 3));
}

struct SystemColorCase {
    const char* name;
    SystemColor which;
    COLORREF color;
};

class ClassicSystemColors : public ::testing::TestWithParam<SystemColorCase> {};

// The test main prepares the toolkit as the program does.
TEST_P(ClassicSystemColors, AreTheProgramsThreeDColours) {
    EXPECT_EQ(GetSystemColor(GetParam().which), GetParam().color);
}

// A COLORREF holds blue, green and red from the high byte down, but in these greys the three are
// equal. 0xC0 is the 192 and 0x80 the 128 of the next test.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassicSystemColors,
    ::testing::Values(SystemColorCase{"Face", SystemColor::ButtonFace, 0x00C0C0C0},
                      SystemColorCase{"Shadow", SystemColor::ButtonShadow, 0x00808080},
                      SystemColorCase{"Highlight", SystemColor::ButtonHighlight, 0x00FFFFFF},
                      SystemColorCase{"DarkShadow", SystemColor::ButtonDarkShadow, 0x00000000}),
    sfp_test::RowName());

TEST(ClassicSystemColors, PlatformControlsAndDisabledTextUseThemToo) {
    const QPalette palette = QApplication::palette();
    // Qt keeps separate colours for each group, so a palette set for active windows only would
    // leave disabled controls different.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(palette.color(group, QPalette::Button), QColor(192, 192, 192)) << group;
        EXPECT_EQ(palette.color(group, QPalette::Window), QColor(192, 192, 192)) << group;
        EXPECT_EQ(palette.color(group, QPalette::Dark), QColor(128, 128, 128)) << group;
        EXPECT_EQ(palette.color(group, QPalette::Light), QColor(255, 255, 255)) << group;
    }
}

TEST(HelpViewer, ShowsTheTopicOfAContextNumber) {
    EXPECT_FALSE(FindHelpFile("vlm7203.hlp").empty());
    ASSERT_TRUE(ShowHelpTopic(nullptr, "vlm7203.hlp", 1));
    QWidget* help = nullptr;
    // ShowHelpTopic returns only success or failure, so the window is found by its title among the
    // visible top-level ones.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == "Help") {
            help = w;
        }
    }
    ASSERT_NE(help, nullptr);
    auto* text = help->findChild<QTextBrowser*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains("soft front panel"));
    // Leaves no visible window titled "Help" behind for a later search to find.
    help->close();
}

TEST(HelpViewer, UnknownTopicIsSaid) {
    std::vector<std::string> shown;
    SetMessageBoxSeam([&](const std::string& text, const std::string&) { shown.push_back(text); });
    EXPECT_FALSE(ShowHelpTopic(nullptr, "vlm7203.hlp", 99));
    SetMessageBoxSeam(nullptr);
    // The whole text is compared, so the message has to name both the file and the topic number.
    EXPECT_EQ(shown, std::vector<std::string>{"The help file vlm7203.hlp has no topic 99."});
}

TEST(HelpViewer, MissingFileIsSaid) {
    std::vector<std::string> shown;
    SetMessageBoxSeam([&](const std::string& text, const std::string&) { shown.push_back(text); });
    EXPECT_FALSE(ShowHelpTopic(nullptr, "no-such-help.hlp", 1));
    SetMessageBoxSeam(nullptr);
    // Has to stop the test on failure, since shown[0] would not exist without a message.
    ASSERT_EQ(shown.size(), 1u);
    // Only the file name is looked for, which leaves the rest of the wording free.
    EXPECT_NE(shown[0].find("no-such-help.hlp"), std::string::npos);
}

} // namespace
