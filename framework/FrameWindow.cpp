/*
 * Builds a fixed-size top-level window with a menu bar from a template and turns Qt's menu signals
 * into calls on the window's command handlers. Each menu action carries its command id as data, by
 * which the later lookups find it. Choosing an item leads to OnCommand and opening a popup leads
 * to OnUpdateCommand for its items, both through DispatchMessage. Without a main window widget,
 * the menu queries answer false or null.
 */
#include "framework/FrameWindow.h"

#include "framework/Widgets.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

IMPLEMENT_RUNTIME_CLASS(CFrameWindow, CWindow)

bool CFrameWindow::Create(const std::string& title, const CRect& rect, const MenuTemplate* menu) {
    auto* widget = new CFrameWidget();
    // Caption, system menu and minimise box; no maximise box and no sizing border.
    widget->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint);
    widget->setWindowTitle(QString::fromStdString(title));
    auto* client = new CFrameClientWidget(widget);
    widget->setCentralWidget(client);
    Attach(widget, true);
    RegisterWidget(client, this);
    if (menu != nullptr) {
        QMenuBar* bar = widget->menuBar();
        for (std::size_t i = 0; i < menu->popups.size(); ++i) {
            const MenuPopupTemplate& popup = menu->popups[i];
            QMenu* qmenu = bar->addMenu(QString::fromUtf8(popup.text));
            for (const MenuItemTemplate& item : popup.items) {
                // A null text marks a separator, which gets neither an id nor a handler.
                if (item.text == nullptr) {
                    qmenu->addSeparator();
                    continue;
                }
                QAction* action = qmenu->addAction(QString::fromUtf8(item.text));
                const unsigned id = item.id;
                action->setData(id);
                // The handler outlives this loop, so it copies the id and holds a QPointer, which
                // becomes null once the widget is deleted. The window is looked up afresh at each
                // trigger.
                QPointer<QWidget> frame(widget);
                QObject::connect(action, &QAction::triggered, [frame, id] {
                    if (CWindow* window = CWindow::FromWidget(frame.data())) {
                        DispatchMessage(
                            [window, id] { window->OnCommand(id, CNotification::Command); });
                    }
                });
            }
            // UpdatePopup uses this as a position in the menu bar, so the bar must keep the
            // template's order; a menu inserted in front would shift it.
            const int index = static_cast<int>(i);
            QPointer<QWidget> frame(widget);
            QObject::connect(qmenu, &QMenu::aboutToShow, [frame, index] {
                if (auto* window = dynamic_cast<CFrameWindow*>(CWindow::FromWidget(frame.data()))) {
                    window->UpdatePopup(index);
                }
            });
        }
    }
    widget->move(rect.left, rect.top);
    // The size excludes the caption and borders but includes the menu bar, whereas move places the
    // outer frame.
    widget->setFixedSize(rect.Width(), rect.Height());
    return true;
}

bool CFrameWindow::Create(const std::string& title, const CRect& rect, unsigned menuId) {
    return Create(title, rect, FindMenuTemplate(menuId));
}

void CFrameWindow::ShowFrame() {
    if (QWidget* widget = GetWidget()) {
        widget->show();
    }
}

QAction* CFrameWindow::FindAction(unsigned id) const {
    auto* frame = qobject_cast<QMainWindow*>(GetWidget());
    if (frame == nullptr) {
        return nullptr;
    }
    // Looks only at the direct items of each popup, not at nested menus; the first match wins.
    // Separators are skipped because their unset data reads as 0 and would match id 0.
    for (QAction* popup : frame->menuBar()->actions()) {
        if (popup->menu() == nullptr) {
            continue;
        }
        for (QAction* action : popup->menu()->actions()) {
            if (!action->isSeparator() && action->data().toUInt() == id) {
                return action;
            }
        }
    }
    return nullptr;
}

void CFrameWindow::CheckMenuItem(unsigned id, bool checked) {
    if (QAction* action = FindAction(id)) {
        // An action must be checkable to carry a check mark, and it stays checkable after being
        // unchecked.
        action->setCheckable(true);
        action->setChecked(checked);
    }
}

bool CFrameWindow::IsMenuItemChecked(unsigned id) const {
    const QAction* action = FindAction(id);
    return action != nullptr && action->isChecked();
}

bool CFrameWindow::IsMenuItemEnabled(unsigned id) const {
    const QAction* action = FindAction(id);
    return action != nullptr && action->isEnabled();
}

void CFrameWindow::UpdatePopup(int popupIndex) {
    auto* frame = qobject_cast<QMainWindow*>(GetWidget());
    if (frame == nullptr) {
        return;
    }
    const QList<QAction*> popups = frame->menuBar()->actions();
    if (popupIndex < 0 || popupIndex >= popups.size() || popups[popupIndex]->menu() == nullptr) {
        return;
    }
    for (QAction* action : popups[popupIndex]->menu()->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        // The object lives on the stack and is captured by reference, so the handler must finish
        // before DispatchMessage returns.
        CCommandUI ui(action->data().toUInt(), action);
        DispatchMessage([this, &ui] { OnUpdateCommand(&ui); });
    }
}

void CFrameWindow::ChooseMenuItem(unsigned id) {
    QAction* action = FindAction(id);
    // Uses the enabled state left by the last update; UpdatePopup is not run first.
    if (action != nullptr && action->isEnabled()) {
        action->trigger();
    }
}

void CFrameWindow::OnClose() {
    DestroyWindow();
}

CFrameWindow::~CFrameWindow() {
    // After OnClose this is a second call, so DestroyWindow has to tolerate a window that is
    // already gone.
    DestroyWindow();
}
