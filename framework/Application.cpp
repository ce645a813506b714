/*
 * Runs the program on Qt: RunApplication builds the QApplication, fills in the command line, calls
 * InitInstance and enters the event loop if a main window has been set by then. The application
 * object must be constructed first, because its constructor registers it in g_application and the
 * rest reaches it through Get. The cursor is worked out from a running wait count and a stack of
 * the counts at which modal windows opened; ShowCursor turns the two into one override cursor.
 * Message boxes and beeps go to a replaceable function first and reach Qt when none is set.
 */
#include "framework/Application.h"

#include "framework/Window.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <clocale>

namespace {

CApplication* g_application = nullptr;
MessageBoxSeam g_messageBoxSeam;
std::function<void()> g_beepSeam;

QColor ToQColor(COLORREF color) {
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

COLORREF FromQColor(const QColor& color) {
    return MakeColor(color.red(), color.green(), color.blue());
}

} // namespace

CApplication::CApplication()
    : m_title(LoadString(IDS_APP_TITLE)), m_dialogBackground(MakeColor(192, 192, 192)),
      m_dialogText(MakeColor(0, 0, 0)) {
    g_application = this;
}

CApplication::~CApplication() {
    // An object that is no longer the registered one leaves the pointer alone, so destroying it
    // does not unregister a newer instance.
    if (g_application == this) {
        g_application = nullptr;
    }
}

CApplication* CApplication::Get() {
    return g_application;
}

bool CApplication::InitInstance() {
    return true;
}

std::string CApplication::LoadString(unsigned id) {
    return LoadStringResource(id);
}

void CApplication::SetDialogBackgroundColor(COLORREF background, COLORREF text) {
    m_dialogBackground = background;
    m_dialogText = text;
}

void CApplication::BeginWaitCursor() {
    ++m_waitCursorCount;
    ShowCursor();
}

void CApplication::EndWaitCursor() {
    // An end without a begin is ignored, which keeps the count from going below zero.
    if (m_waitCursorCount == 0) {
        return;
    }
    --m_waitCursorCount;
    // A wait that was on when a modal window opened and ends inside it: a
    // wait begun after that is the modal window's own.
    for (int& count : m_modalWaitCounts) {
        // Example: a window opened at count 2 and one wait ends inside it, so count and entry both
        // become 1. A new begin gives 2 against 1 and the wait cursor shows; against an entry
        // still at 2 the arrow would stay.
        count = std::min(count, m_waitCursorCount);
    }
    ShowCursor();
}

void CApplication::RestoreWaitCursor() {
    ShowCursor();
}

void CApplication::BeginModalState() {
    m_modalWaitCounts.push_back(m_waitCursorCount);
    ShowCursor();
}

void CApplication::EndModalState() {
    if (!m_modalWaitCounts.empty()) {
        m_modalWaitCounts.pop_back();
    }
    ShowCursor();
}

// Keeps at most one entry on Qt's override cursor stack: m_cursorShown decides between pushing one
// and changing the one already there, and a count of zero pops it.
void CApplication::ShowCursor() {
    if (qApp == nullptr) {
        return;
    }
    const int openedWith = m_modalWaitCounts.empty() ? 0 : m_modalWaitCounts.back();
    Qt::CursorShape shape = Qt::WaitCursor;
    // With the innermost window opened at 1, a count of 1 gives the arrow and a count of 2 the
    // wait cursor. A count of 0 removes the override altogether.
    if (m_waitCursorCount <= openedWith) {
        if (m_waitCursorCount == 0) {
            if (m_cursorShown) {
                QApplication::restoreOverrideCursor();
                m_cursorShown = false;
            }
            return;
        }
        shape = Qt::ArrowCursor; // over a modal window the wait is not its own
    }
    if (m_cursorShown) {
        QApplication::changeOverrideCursor(shape);
    } else {
        QApplication::setOverrideCursor(shape);
        m_cursorShown = true;
    }
}

CModalState::CModalState() : m_pApp(CApplication::Get()) {
    if (m_pApp != nullptr) {
        m_pApp->BeginModalState();
    }
}

CModalState::~CModalState() {
    // The stored pointer is compared before it is followed, since the application object may have
    // been destroyed or replaced while the window was open.
    if (m_pApp != nullptr && m_pApp == CApplication::Get()) {
        m_pApp->EndModalState();
    }
}

void CApplication::MainWindowDestroyed() {
    if (qApp != nullptr) {
        QCoreApplication::quit();
    }
}

namespace {

// The one place the program's 3-D colours come from: the classic scheme, whose
// button face is the panels' fixed light grey. The style's own palette has a
// beige face and a brown shadow, foreign on the panels.
constexpr COLORREF kClassicFace = MakeColor(192, 192, 192);
constexpr COLORREF kClassicShadow = MakeColor(128, 128, 128);
constexpr COLORREF kClassicHighlight = MakeColor(255, 255, 255);
constexpr COLORREF kClassicDarkShadow = MakeColor(0, 0, 0);

// Sets the same colours in all three groups, so inactive and disabled windows keep the same faces
// and edges. Roles outside the table, such as the text colours, stay as passed in.
QPalette ClassicPalette(QPalette palette) {
    const struct {
        QPalette::ColorRole role;
        COLORREF color;
    } roles[] = {
        {QPalette::Button, kClassicFace},   {QPalette::Window, kClassicFace},
        {QPalette::Midlight, kClassicFace}, {QPalette::Light, kClassicHighlight},
        {QPalette::Dark, kClassicShadow},   {QPalette::Shadow, kClassicDarkShadow},
    };
    for (const auto& [role, color] : roles) {
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, role, ToQColor(color));
        }
    }
    return palette;
}

} // namespace

void PrepareToolkit() {
    // The classic style, so that the platform's controls match the 3-D panels.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
        // QApplication takes ownership of the style, which therefore stays alive for the palette
        // read that follows.
        QApplication::setStyle(style);
        QApplication::setPalette(ClassicPalette(style->standardPalette()));
    } else {
        QApplication::setPalette(ClassicPalette(QApplication::palette()));
    }
    QFont font = QApplication::font();
    font.setStyleStrategy(QFont::NoAntialias);
    QApplication::setFont(font);
}

void CheckForLeaksNow() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}

namespace {

// Kept apart from RunApplication so that the local QApplication is destroyed on return, before the
// leak check runs.
int RunInToolkit(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    // Qt has just set the process locale from the environment; numbers the
    // program reads and writes stay in the C notation whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    PrepareToolkit();
    CApplication* app = CApplication::Get();
    if (app == nullptr) {
        return 1;
    }
    app->m_commandLine.clear();
    for (int i = 1; i < argc; ++i) {
        app->m_commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    bool ok = false;
    DispatchMessage([&] { ok = app->InitInstance(); });
    // A refused start and a start without a main window both count as a normal end; status 1 is
    // kept for a missing application object.
    if (!ok || app->m_pMainWnd == nullptr) {
        return 0;
    }
    return QApplication::exec();
}

} // namespace

int RunApplication(int argc, char** argv) {
    const int status = RunInToolkit(argc, argv);
    CheckForLeaksNow();
    return status;
}

void SetMessageBoxSeam(MessageBoxSeam seam) {
    g_messageBoxSeam = std::move(seam);
}

void SetBeepSeam(std::function<void()> seam) {
    g_beepSeam = std::move(seam);
}

void ShowMessageBox(const std::string& text) {
    CApplication* app = CApplication::Get();
    const std::string caption = app != nullptr ? app->m_title : std::string();
    // Stands before the replaceable function is tried, so the cursor follows the same course with
    // either kind of box and is put back on both ways out.
    const CModalState modal;
    if (g_messageBoxSeam) {
        g_messageBoxSeam(text, caption);
        return;
    }
    QWidget* owner =
        app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->GetWidget() : nullptr;
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, owner);
    if (app != nullptr) {
        QPalette palette = box.palette();
        palette.setColor(QPalette::Window, ToQColor(app->DialogBackgroundColor()));
        palette.setColor(QPalette::WindowText, ToQColor(app->DialogTextColor()));
        box.setPalette(palette);
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void MessageBeep() {
    if (g_beepSeam) {
        g_beepSeam();
        return;
    }
    QApplication::beep();
}

CRect GetDesktopWorkArea() {
    const QScreen* screen = qApp != nullptr ? QGuiApplication::primaryScreen() : nullptr;
    if (screen == nullptr) {
        return {};
    }
    // QRect's right and bottom name the last pixel inside, so the outer edges are built from the
    // size: left 0 and width 1920 give 1920, where right() would give 1919.
    const QRect area = screen->availableGeometry();
    return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

// Reads back the roles that ClassicPalette fills, so the two must use the same pairing of role and
// colour. A value outside the enumeration gives white.
COLORREF GetSystemColor(SystemColor which) {
    const QPalette palette = QApplication::palette();
    switch (which) {
    case SystemColor::ButtonFace:
        return FromQColor(palette.color(QPalette::Button));
    case SystemColor::ButtonShadow:
        return FromQColor(palette.color(QPalette::Dark));
    case SystemColor::ButtonHighlight:
        return FromQColor(palette.color(QPalette::Light));
    case SystemColor::ButtonDarkShadow:
        return FromQColor(palette.color(QPalette::Shadow));
    }
    return MakeColor(255, 255, 255);
}
