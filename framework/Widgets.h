// The framework's own Qt widgets, behind the window objects: each keeps a
// backing image that its window draws into, and hands its events to the
// window object attached to it, or to a built-in default when none is.
#pragma once

#include "framework/Window.h"

#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <memory>

class CDialog;

// A child object of an attached widget; when Qt deletes the widget, the
// window object learns that its widget is gone.
class CWindowLink : public QObject {
public:
    CWindowLink(QWidget* widget, CWindow* window) : QObject(widget), m_window(window) {}
    ~CWindowLink() override;
    void Forget() { m_window = nullptr; }

private:
    CWindow* m_window;
};

// Marks a widget as reaching this window: its messages go there.
void RegisterWidget(QWidget* widget, CWindow* window);
// Gives a widget its dialog control id.
void SetControlId(QWidget* widget, unsigned id);
unsigned ControlIdOf(const QWidget* widget);
// The dialog control with this id among the widget's descendants.
QWidget* FindControl(const QWidget* parent, unsigned id);
// The first entry of the combo box that begins with the text, ignoring case; -1 for none.
int FindComboPrefix(const class QComboBox* combo, const QString& text);
// The widget that holds a window's client area (a frame's lies under its menu bar).
QWidget* ClientWidget(const CWindow* window);

// Events of a widget turned into a window's messages.
class CWidgetEvents {
public:
    static void MousePress(CWindow* window, QMouseEvent* event);
    static void MouseRelease(CWindow* window, QMouseEvent* event);
    static void MouseDoubleClick(CWindow* window, QMouseEvent* event);
    static void MouseMove(CWindow* window, QMouseEvent* event);
    static void WidgetDestroyed(CWindow* window) { window->WidgetDestroyed(); }
};

class CSurfaceWidget : public QWidget {
public:
    explicit CSurfaceWidget(QWidget* parent);

    // The backing image, always the widget's size (new pixels transparent).
    QImage& Image();
    const QImage& Image() const { return m_image; }
    // Marks the whole widget for a paint request; with `erase` the old pixels go.
    void InvalidateSurface(bool erase);
    // Runs a pending paint request now.
    void PaintNow();
    bool PaintPending() const { return m_paintPending; }

protected:
    // The window that gets this widget's messages: the attached one, or the default.
    CWindow* Handler();
    // What handles the messages while no window object is attached.
    void SetDefaultHandler(std::unique_ptr<CWindow> handler);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    bool m_paintPending = true;
    std::unique_ptr<CWindow> m_default;
};

// An owner-drawn push button.
class CButtonWidget : public CSurfaceWidget {
public:
    CButtonWidget(QWidget* parent, unsigned id);

    unsigned Id() const { return m_id; }
    bool m_pressed = false;  // shown pressed
    bool m_tracking = false; // the left button went down on it and is held
    bool m_spaceDown = false;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    unsigned m_id;
};

// A static control that its control class paints; by default a black frame.
class CStaticWidget : public CSurfaceWidget {
public:
    CStaticWidget(QWidget* parent, bool blackFrame);
    bool BlackFrame() const { return m_blackFrame; }

private:
    bool m_blackFrame;
};

// The client area of a dialog, child or top level.
class CDialogWidget : public CSurfaceWidget {
public:
    explicit CDialogWidget(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// The client area of a frame window, under its menu bar.
class CFrameClientWidget : public CSurfaceWidget {
public:
    explicit CFrameClientWidget(QWidget* parent);
};

class CFrameWidget : public QMainWindow {
public:
    CFrameWidget();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Reaches the frame while it holds the mouse capture.
    void mouseMoveEvent(QMouseEvent* event) override;
};
