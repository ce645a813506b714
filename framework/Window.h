// Window objects: a CWindow wraps one Qt widget and receives its messages
// through virtual handlers and a per-class message map of control notifications.
#pragma once

#include "framework/Geometry.h"
#include "framework/Object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QWidget;
class QTimer;
class QImage;
class QAction;
class CDrawingSurface;
class CFont;
class CWindow;
class CCommandUI;

// Notifications that controls send to their parent, and menu commands.
enum class CNotification { None, Clicked, DoubleClicked, Command, UpdateCommand };

using CCommandHandler = void (CWindow::*)();
using CUpdateHandler = void (CWindow::*)(CCommandUI*);

struct CMessageMapEntry {
    unsigned id;
    CNotification code;
    CCommandHandler handler;
    CUpdateHandler update;
};

struct CMessageMap {
    const CMessageMap* (*base)();    // the parent class's map; null at the root
    const CMessageMapEntry* entries; // ends with an entry of code None
};

// In a class body: the class has a message map of its own.
#define DECLARE_MESSAGE_MAP()                                                                      \
public:                                                                                            \
    static const CMessageMap* GetThisMessageMap();                                                 \
                                                                                                   \
protected:                                                                                         \
    const CMessageMap* GetMessageMap() const override {                                            \
        return GetThisMessageMap();                                                                \
    }

// In a source file: the table, from control id and notification to handler.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const CMessageMap* theClass::GetThisMessageMap() {                                             \
        using ThisClass = theClass;                                                                \
        using BaseClass = baseClass;                                                               \
        static const CMessageMapEntry entries[] = {
#define ON_CLICKED(id, handler)                                                                    \
    {(id), CNotification::Clicked, static_cast<CCommandHandler>(&ThisClass::handler), nullptr},
#define ON_DOUBLE_CLICKED(id, handler)                                                             \
    {(id), CNotification::DoubleClicked, static_cast<CCommandHandler>(&ThisClass::handler),        \
     nullptr},
#define ON_COMMAND(id, handler)                                                                    \
    {(id), CNotification::Command, static_cast<CCommandHandler>(&ThisClass::handler), nullptr},
#define ON_UPDATE_COMMAND(id, handler)                                                             \
    {(id), CNotification::UpdateCommand, nullptr, static_cast<CUpdateHandler>(&ThisClass::handler)},
#define END_MESSAGE_MAP()                                                                          \
    { 0, CNotification::None, nullptr, nullptr }                                                   \
    }                                                                                              \
    ;                                                                                              \
    static const CMessageMap map{&BaseClass::GetThisMessageMap, entries};                          \
    return &map;                                                                                   \
    }

// A menu item's state, as an update handler sets it when its pop-up opens.
class CCommandUI {
public:
    CCommandUI(unsigned id, QAction* action) : m_nID(id), m_pAction(action) {}
    void Enable(bool on = true);
    void SetCheck(int check = 1);

    unsigned m_nID;

private:
    QAction* m_pAction;
};

// What an owner-drawn control is asked to draw.
inline constexpr unsigned ODA_DRAWENTIRE = 0x1;
inline constexpr unsigned ODA_SELECT = 0x2;
inline constexpr unsigned ODA_FOCUS = 0x4;
inline constexpr unsigned ODS_SELECTED = 0x1;
inline constexpr unsigned ODS_DISABLED = 0x4;
inline constexpr unsigned ODS_FOCUS = 0x10;

struct CDrawItem {
    unsigned itemAction;
    unsigned itemState;
    unsigned controlId;
    CRect rcItem;
    CDrawingSurface* pSurface;
};

// Key flags of mouse messages.
inline constexpr unsigned MK_LBUTTON = 0x1;
inline constexpr unsigned MK_RBUTTON = 0x2;
inline constexpr unsigned MK_SHIFT = 0x4;
inline constexpr unsigned MK_CONTROL = 0x8;

// Messages that can be posted to a window, to arrive later through the event loop.
enum class CWindowMessage { Close, LeftButtonDoubleClick };

// Packs a point as a message parameter: x in the low 16 bits, y in the high 16.
std::int32_t MakePointParam(CPoint point);
CPoint PointFromParam(std::int32_t param);

inline constexpr int kSpaceKey = 0x20;

class CWindow : public CObject {
    DECLARE_RUNTIME_CLASS(CWindow)

public:
    CWindow();
    ~CWindow() override;
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // The window object attached to a widget, or null.
    static CWindow* FromWidget(const QWidget* widget);
    QWidget* GetWidget() const { return m_pWidget; }
    bool IsWindow() const { return m_pWidget != nullptr; }

    // Attaches this object to the parent's control with this id: from now on
    // the control's paint, mouse and draw requests reach this object.
    bool SubclassDlgItem(unsigned id, CWindow* parent);

    unsigned GetDlgCtrlID() const;
    CWindow* GetParent() const;
    // The control with this id among the children; a framework-owned object
    // stands in for a control that has none attached.
    CWindow* GetDlgItem(unsigned id) const;

    std::string GetWindowText() const;
    void SetWindowText(const std::string& text);
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    void ShowWindow(bool show);
    bool IsWindowVisible() const;

    CRect GetClientRect() const;
    // In screen coordinates.
    CRect GetWindowRect() const;
    void ClientToScreen(CPoint& point) const;
    void ScreenToClient(CPoint& point) const;
    void ScreenToClient(CRect& rect) const;
    // Sets the whole window's size, keeping its place.
    void SetWindowSize(int width, int height);
    // Places the window in its parent's client coordinates.
    void MoveWindow(const CRect& rect);

    void Invalidate(bool erase = true);
    // Carries out a pending paint request at once.
    void UpdateWindow();
    void SetFocus();
    bool HasFocus() const;
    void SetCapture();
    static void ReleaseCapture();
    static CWindow* GetCapture();

    void DestroyWindow();
    void PostMessage(CWindowMessage message, std::uint32_t wParam = 0, std::int32_t lParam = 0);
    void SetTimer(unsigned id, unsigned milliseconds);
    void KillTimer(unsigned id);
    bool HasTimer(unsigned id) const;

    // The window's own font (a dialog's and its controls': the template font).
    CFont GetFont() const;

    // The pixels the window has drawn; null for a window that does not draw itself.
    const QImage* GetSurfaceImage() const;

    // Runs a control notification or a menu command through the message map.
    virtual bool OnCommand(unsigned id, CNotification code);
    // Asks the update handler of a menu item, if the map has one.
    bool OnUpdateCommand(CCommandUI* ui);

    // Window messages.
    virtual void OnPaint();
    virtual void OnTimer(unsigned id);
    virtual void OnClose();
    virtual void OnMouseMove(unsigned flags, CPoint point);
    virtual void OnLButtonDown(unsigned flags, CPoint point);
    virtual void OnLButtonUp(unsigned flags, CPoint point);
    virtual void OnLButtonDblClk(unsigned flags, CPoint point);
    virtual void OnKeyDown(int key);
    virtual void OnKeyUp(int key);
    virtual void OnSetFocus();
    virtual void OnKillFocus();
    // A draw request for this control (owner-drawn controls override it).
    virtual void DrawItem(const CDrawItem& item);
    // A draw request of a child control that has no control class of its own.
    virtual void OnDrawItem(unsigned id, const CDrawItem& item);
    // The last call after the window is destroyed; a heap object may delete itself.
    virtual void PostNcDestroy();

    // A paint request: OnPaint, or the draw request of an owner-drawn control.
    virtual void PaintRequest();

    static const CMessageMap* GetThisMessageMap();

protected:
    virtual const CMessageMap* GetMessageMap() const;

public:
    // Attaches to a widget. A registered window receives the widget's
    // messages; an unregistered one only works it (a stand-in or a default).
    void Attach(QWidget* widget, bool registered);
    void Detach();

private:
    friend class CWidgetEvents;
    void WidgetDestroyed();
    const CMessageMapEntry* FindEntry(unsigned id, CNotification code) const;

    QWidget* m_pWidget = nullptr;
    bool m_registered = false;
    class CWindowLink* m_pLink = nullptr; // tells us when Qt deletes the widget
    std::map<unsigned, QTimer*> m_timers;
    // Stand-ins for children that have no window object attached.
    mutable std::map<const QWidget*, CWindow*> m_standIns;
};

// Runs a handler as the message dispatch does: a CUserException is dropped
// without a message, as the framework's callers expect.
void DispatchMessage(const std::function<void()>& handler);
