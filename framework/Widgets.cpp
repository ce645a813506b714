/*
 * Turns Qt events into calls on window objects and keeps the images those windows draw into. An
 * event looks up its window, then runs the handler inside DispatchMessage so that no exception
 * reaches Qt. Painting has two stages: a resize or InvalidateSurface marks a request as pending,
 * and PaintNow lets the window draw into the image, which paintEvent copies to the screen. Close
 * events of dialogs and attached frames are refused and handed to the window, which decides.
 */
#include "framework/Widgets.h"

#include "framework/Controls.h"
#include "framework/Dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// Qt reports the buttons still held after the event: a left press with Shift gives MK_LBUTTON |
// MK_SHIFT, while the matching release gives MK_SHIFT alone.
unsigned KeyFlags(const QMouseEvent* event) {
    unsigned flags = 0;
    if ((event->buttons() & Qt::LeftButton) != 0) {
        flags |= MK_LBUTTON;
    }
    if ((event->buttons() & Qt::RightButton) != 0) {
        flags |= MK_RBUTTON;
    }
    if ((event->modifiers() & Qt::ShiftModifier) != 0) {
        flags |= MK_SHIFT;
    }
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        flags |= MK_CONTROL;
    }
    return flags;
}

CPoint PointOf(const QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    return {p.x(), p.y()};
}

} // namespace

void CWidgetEvents::MousePress(CWindow* window, QMouseEvent* event) {
    // Presses of other buttons are dropped here; they show up only as flags in later messages.
    if (window != nullptr && event->button() == Qt::LeftButton) {
        DispatchMessage([&] { window->OnLButtonDown(KeyFlags(event), PointOf(event)); });
    }
}

void CWidgetEvents::MouseRelease(CWindow* window, QMouseEvent* event) {
    if (window != nullptr && event->button() == Qt::LeftButton) {
        DispatchMessage([&] { window->OnLButtonUp(KeyFlags(event), PointOf(event)); });
    }
}

void CWidgetEvents::MouseDoubleClick(CWindow* window, QMouseEvent* event) {
    if (window != nullptr && event->button() == Qt::LeftButton) {
        DispatchMessage([&] { window->OnLButtonDblClk(KeyFlags(event), PointOf(event)); });
    }
}

void CWidgetEvents::MouseMove(CWindow* window, QMouseEvent* event) {
    if (window != nullptr) {
        DispatchMessage([&] { window->OnMouseMove(KeyFlags(event), PointOf(event)); });
    }
}

CSurfaceWidget::CSurfaceWidget(QWidget* parent) : QWidget(parent) {}

// Looked up afresh for each event, so attaching or detaching a window takes effect at once. Null
// when nothing is attached and the widget has no default.
CWindow* CSurfaceWidget::Handler() {
    CWindow* attached = CWindow::FromWidget(this);
    return attached != nullptr ? attached : m_default.get();
}

void CSurfaceWidget::SetDefaultHandler(std::unique_ptr<CWindow> handler) {
    m_default = std::move(handler);
    // Unregistered, so FromWidget does not find the default and a window attached later takes
    // precedence.
    m_default->Attach(this, false);
}

QImage& CSurfaceWidget::Image() {
    // A new size starts from a blank image and the old pixels are not copied, which is why
    // resizeEvent also asks for a paint.
    if (m_image.size() != size()) {
        m_image = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
    }
    return m_image;
}

void CSurfaceWidget::InvalidateSurface(bool erase) {
    if (erase) {
        m_image.fill(Qt::transparent);
    }
    m_paintPending = true;
    update();
}

void CSurfaceWidget::PaintNow() {
    if (!m_paintPending) {
        return;
    }
    // Cleared before the handler runs, so an Invalidate made while painting stays pending for
    // another round, and a nested PaintNow returns at once.
    m_paintPending = false;
    Image();
    if (CWindow* window = Handler()) {
        DispatchMessage([window] { window->PaintRequest(); });
    }
    // Brings the new pixels to the screen when the call came from outside a paint event. From
    // inside one it causes one more event, which finds nothing pending and stops.
    update();
}

void CSurfaceWidget::paintEvent(QPaintEvent*) {
    PaintNow();
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

void CSurfaceWidget::resizeEvent(QResizeEvent* event) {
    Image();
    m_paintPending = true;
    QWidget::resizeEvent(event);
}

void CSurfaceWidget::mousePressEvent(QMouseEvent* event) {
    CWidgetEvents::MousePress(Handler(), event);
}

void CSurfaceWidget::mouseReleaseEvent(QMouseEvent* event) {
    CWidgetEvents::MouseRelease(Handler(), event);
}

void CSurfaceWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    CWidgetEvents::MouseDoubleClick(Handler(), event);
}

void CSurfaceWidget::mouseMoveEvent(QMouseEvent* event) {
    CWidgetEvents::MouseMove(Handler(), event);
}

CButtonWidget::CButtonWidget(QWidget* parent, unsigned id) : CSurfaceWidget(parent), m_id(id) {
    // With this default Handler is never null for a button; the key and focus handlers rely on
    // that and do not check.
    SetDefaultHandler(std::make_unique<CButton>());
}

void CButtonWidget::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is left out, so holding the space bar gives one key-down and one key-up.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        CWindow* window = Handler();
        DispatchMessage([window] { window->OnKeyDown(kSpaceKey); });
        return;
    }
    // The base class ignores the key, so Qt offers it to the parent; Enter and Escape reach the
    // dialog this way.
    CSurfaceWidget::keyPressEvent(event);
}

void CButtonWidget::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        CWindow* window = Handler();
        DispatchMessage([window] { window->OnKeyUp(kSpaceKey); });
        return;
    }
    CSurfaceWidget::keyReleaseEvent(event);
}

void CButtonWidget::focusInEvent(QFocusEvent* event) {
    CSurfaceWidget::focusInEvent(event);
    CWindow* window = Handler();
    DispatchMessage([window] { window->OnSetFocus(); });
}

void CButtonWidget::focusOutEvent(QFocusEvent* event) {
    CSurfaceWidget::focusOutEvent(event);
    CWindow* window = Handler();
    DispatchMessage([window] { window->OnKillFocus(); });
}

CStaticWidget::CStaticWidget(QWidget* parent, bool blackFrame)
    : CSurfaceWidget(parent), m_blackFrame(blackFrame) {
    SetDefaultHandler(std::make_unique<CStatic>());
}

CDialogWidget::CDialogWidget(QWidget* parent) : CSurfaceWidget(parent) {}

void CDialogWidget::keyPressEvent(QKeyEvent* event) {
    auto* dialog = dynamic_cast<CDialog*>(CWindow::FromWidget(this));
    if (dialog == nullptr) {
        CSurfaceWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the push button that has the focus; elsewhere the
        // default button, and without one it is OK.
        unsigned id = IDOK;
        // An owner-drawn CButtonWidget is not a QPushButton, so Enter on it goes to the default
        // button.
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (focused != nullptr && isAncestorOf(focused) && focused->isEnabled()) {
            id = ControlIdOf(focused);
        } else {
            for (QPushButton* button : findChildren<QPushButton*>()) {
                if (button->isDefault() && button->isEnabled()) {
                    id = ControlIdOf(button);
                }
            }
        }
        DispatchMessage([dialog, id] { dialog->OnCommand(id, CNotification::Clicked); });
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Sent whether or not the dialog has a cancel button.
        DispatchMessage([dialog] { dialog->OnCommand(IDCANCEL, CNotification::Clicked); });
        return;
    }
    CSurfaceWidget::keyPressEvent(event);
}

void CDialogWidget::closeEvent(QCloseEvent* event) {
    // Refused first, so Qt neither hides nor deletes the dialog by itself; its IDCANCEL handling
    // decides.
    event->ignore();
    if (auto* dialog = dynamic_cast<CDialog*>(CWindow::FromWidget(this))) {
        DispatchMessage([dialog] { dialog->OnCommand(IDCANCEL, CNotification::Clicked); });
    }
}

CFrameClientWidget::CFrameClientWidget(QWidget* parent) : CSurfaceWidget(parent) {
    // Without tracking Qt reports moves only while a button is held.
    setMouseTracking(true);
}

CFrameWidget::CFrameWidget() : QMainWindow(nullptr) {}

void CFrameWidget::closeEvent(QCloseEvent* event) {
    CWindow* frame = CWindow::FromWidget(this);
    // With no window object left to ask, Qt may close the widget itself.
    if (frame == nullptr) {
        event->accept();
        return;
    }
    // The frame decides: a close request may only mark the exit.
    event->ignore();
    DispatchMessage([frame] { frame->OnClose(); });
}

void CFrameWidget::mouseMoveEvent(QMouseEvent* event) {
    // Positions count from the corner of the whole frame widget, menu bar included.
    CWidgetEvents::MouseMove(CWindow::FromWidget(this), event);
}
