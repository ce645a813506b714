// The application object: one global instance with its start-up hook, main
// window, command line and title; application-wide dialog colours, the
// counted wait cursor, message boxes and the beep.
#pragma once

#include "framework/Geometry.h"
#include "framework/Object.h"

#include <functional>
#include <string>
#include <vector>

class CWindow;

class CApplication : public CObject {
public:
    CApplication();
    ~CApplication() override;

    // The start-up hook: false ends the program at once.
    virtual bool InitInstance();

    // The one instance.
    static CApplication* Get();

    CWindow* m_pMainWnd = nullptr;
    // The arguments after the program name, joined by single blanks.
    std::string m_commandLine;
    // String 57344.
    std::string m_title;

    static std::string LoadString(unsigned id);

    // Sets the background and text colour of every dialog and message box.
    void SetDialogBackgroundColor(COLORREF background, COLORREF text);
    COLORREF DialogBackgroundColor() const { return m_dialogBackground; }
    COLORREF DialogTextColor() const { return m_dialogText; }

    // Counted: the wait cursor shows until every begin has had its end.
    void BeginWaitCursor();
    void EndWaitCursor();
    int WaitCursorCount() const { return m_waitCursorCount; }
    // Shows the wait cursor again, where something else has set another.
    void RestoreWaitCursor();
    // A message box or modal dialog opens or closes: over it the arrow shows
    // although the wait cursor is on, unless a wait begins while it is open;
    // when it closes the wait cursor comes back. CModalState calls these.
    void BeginModalState();
    void EndModalState();

    // Called when the main window is gone: the run loop ends.
    void MainWindowDestroyed();

private:
    // Shows the cursor that the wait count and the open modal windows ask for.
    void ShowCursor();

    COLORREF m_dialogBackground;
    COLORREF m_dialogText;
    int m_waitCursorCount = 0;
    // For each open modal window, innermost last: the wait count it opened with.
    std::vector<int> m_modalWaitCounts;
    bool m_cursorShown = false; // the toolkit's override cursor is ours
};

// A message box or modal dialog, for as long as it is open (see BeginModalState).
class CModalState {
public:
    CModalState();
    ~CModalState();
    CModalState(const CModalState&) = delete;
    CModalState& operator=(const CModalState&) = delete;

private:
    CApplication* m_pApp;
};

// Builds the Qt application, hands the command line over, runs InitInstance
// and then the loop while a main window exists. The program's main() calls it.
int RunApplication(int argc, char** argv);
// Prepares Qt as RunApplication does (classic style with the classic 3-D
// colours, no antialiased text), for tests that run without the program's main().
void PrepareToolkit();
// In a build with LeakSanitizer: the leak check now, once the Qt application
// is gone, instead of at exit. At exit the toolkit's idle painting threads
// end while the check runs, and the data they still hold looks leaked.
// Nothing in other builds.
void CheckForLeaksNow();

// The desktop's work area in screen coordinates: the primary screen less
// what the desktop keeps for itself (panels, task bars). Empty without a screen.
CRect GetDesktopWorkArea();

// The system's message box: owned by the main window, captioned with the
// application title, an OK button and the exclamation icon, modal.
void ShowMessageBox(const std::string& text);
// The default beep.
void MessageBeep();

// Tests replace these to record and answer message boxes and beeps.
using MessageBoxSeam = std::function<void(const std::string& text, const std::string& caption)>;
void SetMessageBoxSeam(MessageBoxSeam seam);
void SetBeepSeam(std::function<void()> seam);

// The system 3-D colours, read from the application's palette at each call;
// PrepareToolkit gives that palette the classic scheme's colours.
enum class SystemColor { ButtonFace, ButtonShadow, ButtonHighlight, ButtonDarkShadow };
COLORREF GetSystemColor(SystemColor which);
