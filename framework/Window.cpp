/*
 * Ties window objects to Qt widgets and routes messages between them. Attach stores the window's
 * address in a property of the widget, through which FromWidget finds the way back, and adds a
 * child link that reports when Qt deletes the widget first. Calls for text, geometry, focus and
 * painting pass to the widget and are harmless without one. Commands and menu updates are looked
 * up in chained message maps. DestroyWindow takes down child windows before their parent, and
 * PostNcDestroy is the last call on each.
 */
#include "framework/Window.h"

#include "framework/Application.h"
#include "framework/Controls.h"
#include "framework/DrawingSurface.h"
#include "framework/UserException.h"
#include "framework/Widgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

// Dynamic property names: the first holds the address of the registered window, the second the
// control's id.
constexpr const char* kWindowProperty = "sfpWindow";
constexpr const char* kIdProperty = "sfpControlId";

// Every control by its id, beside the id property: a lookup then walks the
// few controls of that id instead of reading the property of every widget
// in the window, which the panels' data exchange does at each measurement.
// The keys are taken while the widget is whole; a dying one is only compared.
struct ControlEntry {
    const QObject* object;
    QWidget* widget;
};
struct ControlTable {
    QHash<const QObject*, unsigned> idOf;
    QMultiHash<unsigned, ControlEntry> byId;

    // The id found first limits the search to the entries that share it. An object not in the
    // table is ignored.
    void Remove(const QObject* object) {
        const auto found = idOf.constFind(object);
        if (found == idOf.cend()) {
            return;
        }
        for (auto it = byId.find(*found); it != byId.end() && it.key() == *found; ++it) {
            if (it->object == object) {
                byId.erase(it);
                break;
            }
        }
        // Erased last, because the loop above still reads the id through this iterator.
        idOf.erase(found);
    }
};

// Never destroyed: a widget may outlive the static objects at exit.
ControlTable& Controls() {
    static auto* table = new ControlTable;
    return *table;
}

// Strict: an object does not count as its own descendant.
bool IsDescendant(const QObject* object, const QObject* ancestor) {
    for (const QObject* p = object->parent(); p != nullptr; p = p->parent()) {
        if (p == ancestor) {
            return true;
        }
    }
    return false;
}

} // namespace

IMPLEMENT_RUNTIME_CLASS(CWindow, CObject)

void DispatchMessage(const std::function<void()>& handler) {
    // A failing handler ends here and its caller carries on; whatever the handler had already
    // changed stays changed.
    try {
        handler();
    } catch (const CUserException&) {
        // The failure signal of a handler that does not catch it: dropped.
    } catch (const std::exception& e) {
        // Nothing may cross the toolkit's event loop.
        std::fprintf(stderr, "vlm7203-sfp: unexpected failure in a message handler: %s\n",
                     e.what());
    } catch (...) {
        std::fprintf(stderr, "vlm7203-sfp: unexpected failure in a message handler\n");
    }
}

// Packs x into the low and y into the high 16 bits: (10, -1) becomes 0xFFFF000A. Coordinates
// outside -32768 to 32767 do not survive the trip.
std::int32_t MakePointParam(CPoint point) {
    const std::uint32_t packed = (static_cast<std::uint32_t>(point.x) & 0xFFFFu) |
                                 ((static_cast<std::uint32_t>(point.y) & 0xFFFFu) << 16);
    return static_cast<std::int32_t>(packed);
}

CPoint PointFromParam(std::int32_t param) {
    const auto packed = static_cast<std::uint32_t>(param);
    // The 16-bit casts bring back the sign, so 0xFFFF is read as -1 and not 65535.
    return {static_cast<std::int16_t>(packed & 0xFFFFu), static_cast<std::int16_t>(packed >> 16)};
}

void CCommandUI::Enable(bool on) {
    if (m_pAction != nullptr) {
        m_pAction->setEnabled(on);
    }
}

void CCommandUI::SetCheck(int check) {
    if (m_pAction != nullptr) {
        // Only a checkable action can show a mark, so it is made checkable first, and it stays so
        // when the check is 0.
        m_pAction->setCheckable(true);
        m_pAction->setChecked(check != 0);
    }
}

// Runs when Qt deletes the widget's children, at which point the widget is already half destroyed,
// or when Detach deletes the link. In the second case Forget has cleared the pointer and nothing
// is reported.
CWindowLink::~CWindowLink() {
    if (m_window != nullptr) {
        CWidgetEvents::WidgetDestroyed(m_window);
    }
}

void RegisterWidget(QWidget* widget, CWindow* window) {
    // A bare address with no ownership: the window has to remove it before it dies, which Detach
    // does. A later registration replaces an earlier one.
    widget->setProperty(kWindowProperty, QVariant::fromValue(reinterpret_cast<quintptr>(window)));
}

// Ids may repeat between windows, so only descendants of the parent count. If two dialogs each
// have a control 1, one match remains and the slower tree walk is not needed.
QWidget* FindControl(const QWidget* parent, unsigned id) {
    if (parent == nullptr) {
        return nullptr;
    }
    const ControlTable& table = Controls();
    QWidget* found = nullptr;
    int count = 0;
    for (auto it = table.byId.constFind(id); it != table.byId.cend() && it.key() == id; ++it) {
        if (IsDescendant(it->object, parent)) {
            found = it->widget;
            ++count;
        }
    }
    if (count <= 1) {
        return found;
    }
    // Several: the first in the order of the widget tree.
    for (QWidget* child : parent->findChildren<QWidget*>()) {
        const QVariant value = child->property(kIdProperty);
        if (value.isValid() && value.toUInt() == id) {
            return child;
        }
    }
    return nullptr;
}

// Null when there is no window or widget, or when a frame has no central widget; callers check for
// it.
QWidget* ClientWidget(const CWindow* window) {
    QWidget* widget = window != nullptr ? window->GetWidget() : nullptr;
    if (auto* frame = qobject_cast<QMainWindow*>(widget)) {
        // Qt lays a window out when it is shown; a hidden frame is laid out
        // now, so that its client area already has the size it will show with.
        if (!frame->isVisible() && frame->layout() != nullptr) {
            frame->layout()->invalidate();
            frame->layout()->activate();
        }
        return frame->centralWidget();
    }
    return widget;
}

void SetControlId(QWidget* widget, unsigned id) {
    widget->setProperty(kIdProperty, id);
    ControlTable& table = Controls();
    const QObject* object = widget;
    // A new id replaces the old entry. The destroyed handler is connected only the first time,
    // since it works for whichever id the widget has by then.
    if (table.idOf.contains(object)) {
        table.Remove(object);
    } else {
        // Without this the table would keep a dangling widget pointer. The handler only compares
        // the address, as the object can no longer be used as a widget.
        QObject::connect(widget, &QObject::destroyed, [object] { Controls().Remove(object); });
    }
    table.idOf.insert(object, id);
    table.byId.insert(id, {object, widget});
}

// 0 stands both for a missing widget and for a widget without an id.
unsigned ControlIdOf(const QWidget* widget) {
    const QVariant value = widget != nullptr ? widget->property(kIdProperty) : QVariant();
    return value.isValid() ? value.toUInt() : 0;
}

CWindow::CWindow() = default;

// Leaves the widget alive and does not call PostNcDestroy; only the connection ends.
CWindow::~CWindow() {
    Detach();
}

CWindow* CWindow::FromWidget(const QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    const QVariant value = widget->property(kWindowProperty);
    return value.isValid() ? reinterpret_cast<CWindow*>(value.value<quintptr>()) : nullptr;
}

// The widget must not be null. With registered false the window can act on the widget, but the
// widget's messages do not go to it.
void CWindow::Attach(QWidget* widget, bool registered) {
    Detach();
    m_pWidget = widget;
    m_registered = registered;
    // A child of the widget, so Qt deletes it together with the widget.
    m_pLink = new CWindowLink(widget, this);
    if (registered) {
        RegisterWidget(widget, this);
    }
}

void CWindow::Detach() {
    for (auto& [id, timer] : m_timers) {
        delete timer;
    }
    m_timers.clear();
    for (auto& [widget, standIn] : m_standIns) {
        delete standIn;
    }
    m_standIns.clear();
    if (m_pWidget == nullptr) {
        return;
    }
    // Another window may have registered on the same widget since; its entry must stay.
    if (m_registered && FromWidget(m_pWidget) == this) {
        m_pWidget->setProperty(kWindowProperty, QVariant());
    }
    if (m_pLink != nullptr) {
        // Needed before the delete, or the link's destructor would report the widget as destroyed
        // and PostNcDestroy would run.
        m_pLink->Forget();
        delete m_pLink;
        m_pLink = nullptr;
    }
    m_pWidget = nullptr;
    m_registered = false;
}

// Unlike Detach it leaves the widget's property and the link alone, because both objects are
// already being destroyed.
void CWindow::WidgetDestroyed() {
    // Qt is deleting the widget (with its parent): forget it, then the last call.
    m_pLink = nullptr;
    for (auto& [id, timer] : m_timers) {
        delete timer;
    }
    m_timers.clear();
    m_pWidget = nullptr;
    m_registered = false;
    // Nothing touches the object after this call, so an override may delete it.
    PostNcDestroy();
}

bool CWindow::SubclassDlgItem(unsigned id, CWindow* parent) {
    QWidget* control = parent != nullptr ? FindControl(parent->GetWidget(), id) : nullptr;
    if (control == nullptr || FromWidget(control) != nullptr) {
        return false;
    }
    Attach(control, true);
    // Drops the pixels drawn by the previous handler, so the new window paints the control afresh.
    Invalidate(true);
    return true;
}

unsigned CWindow::GetDlgCtrlID() const {
    return ControlIdOf(m_pWidget);
}

// Skips widgets that have no registered window, so the result can be further up than the direct
// parent widget.
CWindow* CWindow::GetParent() const {
    if (m_pWidget == nullptr) {
        return nullptr;
    }
    for (QWidget* p = m_pWidget->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (CWindow* window = FromWidget(p)) {
            return window;
        }
    }
    return nullptr;
}

CWindow* CWindow::GetDlgItem(unsigned id) const {
    QWidget* control = FindControl(m_pWidget, id);
    if (control == nullptr) {
        return nullptr;
    }
    if (CWindow* attached = FromWidget(control)) {
        return attached;
    }
    CWindow*& standIn = m_standIns[control];
    if (standIn == nullptr) {
        if (qobject_cast<QComboBox*>(control) != nullptr) {
            standIn = new CComboBox;
        } else if (qobject_cast<QAbstractButton*>(control) != nullptr ||
                   dynamic_cast<CButtonWidget*>(control) != nullptr) {
            standIn = new CButton;
        } else if (qobject_cast<QLineEdit*>(control) != nullptr) {
            standIn = new CEdit;
        } else {
            // Whatever matches no class above, labels and group boxes included, is treated as a
            // static.
            standIn = new CStatic;
        }
        // Unregistered, so the control's messages keep their route and SubclassDlgItem can still
        // take it over.
        standIn->Attach(control, false);
    }
    return standIn;
}

// The kind of widget decides which text is meant; anything that is not a known control gives its
// window title.
std::string CWindow::GetWindowText() const {
    if (m_pWidget == nullptr) {
        return {};
    }
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget)) {
        text = edit->text();
    } else if (auto* combo = qobject_cast<QComboBox*>(m_pWidget)) {
        text = combo->currentText();
    } else if (auto* button = qobject_cast<QAbstractButton*>(m_pWidget)) {
        text = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(m_pWidget)) {
        text = label->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(m_pWidget)) {
        text = group->title();
    } else {
        text = m_pWidget->windowTitle();
    }
    return text.toStdString();
}

void CWindow::SetWindowText(const std::string& value) {
    if (m_pWidget == nullptr) {
        return;
    }
    const QString text = QString::fromStdString(value);
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget)) {
        edit->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(m_pWidget)) {
        if (combo->isEditable()) {
            combo->setEditText(text);
        } else {
            // Selects the entry equal to the whole text, ignoring case. When there is none
            // findText gives -1, which clears the selection.
            combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(m_pWidget)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(m_pWidget)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(m_pWidget)) {
        group->setTitle(text);
    } else {
        m_pWidget->setWindowTitle(text);
    }
}

void CWindow::EnableWindow(bool enable) {
    if (m_pWidget != nullptr) {
        m_pWidget->setEnabled(enable);
    }
}

bool CWindow::IsWindowEnabled() const {
    // Also false while a parent is disabled, even if this widget was not disabled itself.
    return m_pWidget != nullptr && m_pWidget->isEnabled();
}

void CWindow::ShowWindow(bool show) {
    if (m_pWidget != nullptr) {
        m_pWidget->setVisible(show);
    }
}

bool CWindow::IsWindowVisible() const {
    return m_pWidget != nullptr && m_pWidget->isVisible();
}

// For a frame this is the area under the menu bar, not the whole widget.
CRect CWindow::GetClientRect() const {
    const QWidget* client = ClientWidget(this);
    if (client == nullptr) {
        return {};
    }
    return {0, 0, client->width(), client->height()};
}

CRect CWindow::GetWindowRect() const {
    if (m_pWidget == nullptr) {
        return {};
    }
    if (m_pWidget->isWindow()) {
        // For a top-level window the rectangle includes the title bar and borders that the window
        // system adds.
        const QRect r = m_pWidget->frameGeometry();
        // Adds the width because QRect::right() is one less: left 100 and width 50 must give the
        // excluded edge 150, not 149.
        return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    const QPoint origin = m_pWidget->mapToGlobal(QPoint(0, 0));
    return {origin.x(), origin.y(), origin.x() + m_pWidget->width(),
            origin.y() + m_pWidget->height()};
}

// Goes through the client widget, so (0, 0) of a frame is the corner under its menu bar. Without a
// widget the point stays unchanged.
void CWindow::ClientToScreen(CPoint& point) const {
    if (const QWidget* client = ClientWidget(this)) {
        const QPoint p = client->mapToGlobal(QPoint(point.x, point.y));
        point = {p.x(), p.y()};
    }
}

void CWindow::ScreenToClient(CPoint& point) const {
    if (const QWidget* client = ClientWidget(this)) {
        const QPoint p = client->mapFromGlobal(QPoint(point.x, point.y));
        point = {p.x(), p.y()};
    }
}

void CWindow::ScreenToClient(CRect& rect) const {
    CPoint topLeft{rect.left, rect.top};
    CPoint bottomRight{rect.right, rect.bottom};
    ScreenToClient(topLeft);
    ScreenToClient(bottomRight);
    rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWindow::SetWindowSize(int width, int height) {
    if (m_pWidget == nullptr) {
        return;
    }
    // The window's size includes what the window system adds around it.
    const QRect frame = m_pWidget->isWindow() ? m_pWidget->frameGeometry() : m_pWidget->geometry();
    // With a frame 310 wide around a widget 300 wide, a request for 500 gives the widget 490.
    const int innerWidth = width - (frame.width() - m_pWidget->width());
    const int innerHeight = height - (frame.height() - m_pWidget->height());
    // Equal limits mean a fixed size; resize would be held to the old size, so the limits
    // themselves are moved.
    if (m_pWidget->minimumSize() == m_pWidget->maximumSize()) {
        m_pWidget->setFixedSize(innerWidth, innerHeight);
    } else {
        m_pWidget->resize(innerWidth, innerHeight);
    }
}

void CWindow::MoveWindow(const CRect& rect) {
    if (m_pWidget != nullptr) {
        // setGeometry does not count the window system's frame, so for a top-level window the
        // rectangle is the inner area. For a child it is relative to the parent widget.
        m_pWidget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    }
}

// Only a surface widget has an image to erase; for other widgets the flag has no effect and Qt
// schedules a normal repaint.
void CWindow::Invalidate(bool erase) {
    if (auto* surface = dynamic_cast<CSurfaceWidget*>(m_pWidget)) {
        surface->InvalidateSurface(erase);
    } else if (m_pWidget != nullptr) {
        m_pWidget->update();
    }
}

// On a surface a pending OnPaint runs before this returns, though the screen follows with the next
// paint event.
void CWindow::UpdateWindow() {
    if (auto* surface = dynamic_cast<CSurfaceWidget*>(m_pWidget)) {
        surface->PaintNow();
    } else if (m_pWidget != nullptr) {
        m_pWidget->repaint();
    }
}

void CWindow::SetFocus() {
    if (m_pWidget != nullptr) {
        m_pWidget->setFocus(Qt::OtherFocusReason);
    }
}

bool CWindow::HasFocus() const {
    return m_pWidget != nullptr && m_pWidget->hasFocus();
}

void CWindow::SetCapture() {
    if (m_pWidget != nullptr) {
        m_pWidget->grabMouse();
    }
}

void CWindow::ReleaseCapture() {
    // Releases whichever widget holds the mouse, not just this window's.
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
}

CWindow* CWindow::GetCapture() {
    // Null when nothing holds the mouse, and also when the holder has no registered window.
    return FromWidget(QWidget::mouseGrabber());
}

void CWindow::DestroyWindow() {
    if (m_pWidget == nullptr) {
        return;
    }
    QWidget* widget = m_pWidget;
    CApplication* app = CApplication::Get();
    // Read now, because PostNcDestroy below may delete this object.
    const bool mainWindow = app != nullptr && app->m_pMainWnd == this;
    // Children go first, the deepest first, each with its last call.
    QList<QWidget*> children = widget->findChildren<QWidget*>();
    // findChildren lists a parent before its children, so the reversed list reaches the children
    // first.
    std::reverse(children.begin(), children.end());
    for (QWidget* child : children) {
        CWindow* window = FromWidget(child);
        if (window != nullptr && window != this && window->m_pWidget == child) {
            // Detached before its last call, so the later deletion of the child widget does not
            // bring a second one.
            window->Detach();
            window->PostNcDestroy();
        }
    }
    QWidget* grabber = QWidget::mouseGrabber();
    // A hidden widget that kept the mouse would block input to the other windows.
    if (grabber != nullptr && (grabber == widget || widget->isAncestorOf(grabber))) {
        grabber->releaseMouse();
    }
    // Deletion waits for the event loop, so the widget is taken off the screen now.
    widget->hide();
    // Clears m_pWidget, hence the local copy; a nested DestroyWindow from here on returns at once.
    Detach();
    // Qt must not delete a widget from inside its own event handler.
    widget->deleteLater();
    PostNcDestroy();
    if (mainWindow) {
        // Cleared before the application is told, so it no longer sees a pointer to the destroyed
        // window.
        app->m_pMainWnd = nullptr;
        app->MainWindowDestroyed();
    }
}

// Returns at once; the message is handled later from the event loop. Without a widget it is
// dropped.
void CWindow::PostMessage(CWindowMessage message, std::uint32_t wParam, std::int32_t lParam) {
    if (m_pWidget == nullptr) {
        return;
    }
    QPointer<QWidget> target(m_pWidget);
    QMetaObject::invokeMethod(
        m_pWidget,
        [target, message, wParam, lParam] {
            // The window is looked up again on delivery: one that was detached meanwhile gets
            // nothing, and one that replaced it gets the message.
            CWindow* window = FromWidget(target.data());
            if (window == nullptr) {
                return;
            }
            DispatchMessage([&] {
                // Close ignores both parameters; any other message is delivered as a double click.
                if (message == CWindowMessage::Close) {
                    window->OnClose();
                } else {
                    window->OnLButtonDblClk(wParam, PointFromParam(lParam));
                }
            });
        },
        Qt::QueuedConnection);
}

void CWindow::SetTimer(unsigned id, unsigned milliseconds) {
    if (m_pWidget == nullptr) {
        return;
    }
    // Setting an id that is already running restarts it with the new interval instead of adding a
    // second timer.
    KillTimer(id);
    // Has no Qt parent: m_timers owns it, and KillTimer, Detach or WidgetDestroyed deletes it.
    // That keeps the captured window pointer from outliving the window.
    auto* timer = new QTimer();
    timer->setInterval(static_cast<int>(milliseconds));
    QObject::connect(timer, &QTimer::timeout,
                     [this, id] { DispatchMessage([this, id] { OnTimer(id); }); });
    m_timers[id] = timer;
    timer->start();
}

void CWindow::KillTimer(unsigned id) {
    const auto it = m_timers.find(id);
    if (it != m_timers.end()) {
        delete it->second;
        m_timers.erase(it);
    }
}

bool CWindow::HasTimer(unsigned id) const {
    return m_timers.count(id) != 0;
}

CFont CWindow::GetFont() const {
    // Without a widget the system font stands in, so callers always get a font.
    return m_pWidget != nullptr ? CFont(m_pWidget->font()) : CFont::SystemFont();
}

// Null for widgets that are not surfaces. The image is given as it stands and belongs to the
// widget, so the pointer must not be kept beyond it.
const QImage* CWindow::GetSurfaceImage() const {
    const auto* surface = dynamic_cast<const CSurfaceWidget*>(m_pWidget);
    return surface != nullptr ? &surface->Image() : nullptr;
}

const CMessageMap* CWindow::GetThisMessageMap() {
    // The root map holds just the end marker and has no base, which ends each search that gets
    // this far.
    static const CMessageMapEntry entries[] = {{0, CNotification::None, nullptr, nullptr}};
    static const CMessageMap map{nullptr, entries};
    return &map;
}

const CMessageMap* CWindow::GetMessageMap() const {
    return GetThisMessageMap();
}

// Searches the most derived map first, so its entry hides a base entry with the same id and code.
// Each table must end with a CNotification::None entry, or the inner loop runs past it.
const CMessageMapEntry* CWindow::FindEntry(unsigned id, CNotification code) const {
    for (const CMessageMap* map = GetMessageMap(); map != nullptr;
         map = map->base ? map->base() : nullptr) {
        for (const CMessageMapEntry* e = map->entries; e->code != CNotification::None; ++e) {
            if (e->id == id && e->code == code) {
                return e;
            }
        }
    }
    return nullptr;
}

bool CWindow::OnCommand(unsigned id, CNotification code) {
    const CMessageMapEntry* entry = FindEntry(id, code);
    // An entry without a handler counts as not handled; the search does not go on to the base
    // classes for it.
    if (entry == nullptr || entry->handler == nullptr) {
        return false;
    }
    (this->*(entry->handler))();
    return true;
}

// Uses the same tables as OnCommand, but with the UpdateCommand code and the entry's update
// member, which receives the menu item to change.
bool CWindow::OnUpdateCommand(CCommandUI* ui) {
    const CMessageMapEntry* entry = FindEntry(ui->m_nID, CNotification::UpdateCommand);
    if (entry == nullptr || entry->update == nullptr) {
        return false;
    }
    (this->*(entry->update))(ui);
    return true;
}

// Most of the handlers from here on do nothing, so a derived window overrides just the messages it
// needs.
void CWindow::OnPaint() {}
void CWindow::OnTimer(unsigned) {}
// Closing destroys the window at once; an override that wants to ask or refuse must not call this
// version.
void CWindow::OnClose() {
    DestroyWindow();
}
void CWindow::OnMouseMove(unsigned, CPoint) {}
void CWindow::OnLButtonDown(unsigned, CPoint) {}
void CWindow::OnLButtonUp(unsigned, CPoint) {}
void CWindow::OnLButtonDblClk(unsigned, CPoint) {}
void CWindow::OnKeyDown(int) {}
void CWindow::OnKeyUp(int) {}
void CWindow::OnSetFocus() {}
void CWindow::OnKillFocus() {}
void CWindow::DrawItem(const CDrawItem&) {}
void CWindow::OnDrawItem(unsigned, const CDrawItem&) {}
void CWindow::PostNcDestroy() {}
// The way in for CSurfaceWidget::PaintNow, which has already cleared the pending mark and sized
// the image.
void CWindow::PaintRequest() {
    OnPaint();
}
