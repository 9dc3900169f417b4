// Synthetic input through Qt's event delivery.
#include "platform/ui/input_simulation.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QToolTip>
#include <QTreeWidget>
#include <QWindow>
#include <chrono>
#include <thread>

#include "platform/ui/application.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

// QtWidgets' entry for a key press that may be a shortcut, as the window
// system's key events take it (the same one Qt's own test keys use).
Q_WIDGETS_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                                   Qt::KeyboardModifiers mods, const QString& text,
                                                   bool autorep, ushort count);

// QtGui's entries for input from the window system, as Qt's own tests use
// them: the event takes the way a real one takes, from the window on.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type t, int k,
                                    Qt::KeyboardModifiers mods, const QString& text, bool autorep,
                                    ushort count);
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button,
                                      QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);

namespace veltrane::ui {
namespace {

// p in client coordinates, which start inside a window's border.
QPoint Where(QWidget* w, Point p) {
    if (p.x < 0 || p.y < 0) return w->rect().center();
    auto* host = dynamic_cast<internal::HostWidget*>(w);
    int border = host ? host->Border() : 0;
    return QPoint(p.x + border, p.y + border);
}

Qt::KeyboardModifiers QtMods(unsigned m) {
    Qt::KeyboardModifiers mods;
    if (m & mk::kShift) mods |= Qt::ShiftModifier;
    if (m & mk::kControl) mods |= Qt::ControlModifier;
    if (m & mk::kAlt) mods |= Qt::AltModifier;
    return mods;
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods) {
    QPointF global = w->mapToGlobal(QPointF(local));
    QMouseEvent e(type, QPointF(local), global, Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// A press gives the focus to the first widget from the target up that takes
// it by clicking, as the window system's own presses do.
void FocusOnPress(QWidget* target) {
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
            if (!w->hasFocus()) w->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (w->isWindow()) return;
    }
}

// Where a key goes: to an open menu or drop-down list, which holds the
// keyboard, else to the focus widget, else to w's.
QWidget* KeyTarget(QWidget* widget) {
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget() ? QApplication::focusWidget() : widget;
}

// The innermost child under a point, as the window system would pick it.
QWidget* Target(QWidget* w, QPoint& local) {
    QWidget* child = w->childAt(local);
    if (!child) return w;
    local = child->mapFrom(w, local);
    return child;
}

}  // namespace

void ActivateTopLevel(Window& w) {
    QWidget* widget = w.impl().widget;
    if (!widget) return;
    QWidget* top = widget->window();
    if (!top->isVisible()) top->show();
    top->activateWindow();
    top->raise();
    Application::ProcessPendingEvents();
    // On an X server the activation comes back as events of its own, later
    // on a busy machine: wait for them (bounded), so a late one cannot flip
    // the activation after the caller has moved on.
    if (QGuiApplication::platformName() == "xcb") {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (QApplication::activeWindow() != top && std::chrono::steady_clock::now() < until) {
            Application::ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The off-screen platform activates windows only when asked directly.
    if (QApplication::activeWindow() != top) QApplication::setActiveWindow(top);
    Application::ProcessPendingEvents();
}

void SimulateClick(Window& w, Point p, unsigned modifiers) {
    QWidget* widget = w.impl().widget;
    if (!widget) return;
    ActivateTopLevel(w);
    QPoint local = Where(widget, p);
    QWidget* target = Target(widget, local);
    FocusOnPress(target);
    SendMouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton, QtMods(modifiers));
    SendMouse(target, QEvent::MouseButtonRelease, local, Qt::NoButton, QtMods(modifiers));
    Application::ProcessPendingEvents();
}

void SimulateKey(Window& w, int vkey, unsigned modifiers) {
    QWidget* widget = w.impl().widget;
    if (!widget) return;
    QWidget* target = KeyTarget(widget);
    int key = 0;
    QString text;
    if ((vkey >= 'A' && vkey <= 'Z') || (vkey >= '0' && vkey <= '9')) {
        key = vkey;
        text = QString(QChar(vkey)).toLower();
    } else {
        switch (vkey) {
            case vk::kTab:
                key = (modifiers & mk::kShift) ? Qt::Key_Backtab : Qt::Key_Tab;
                text = "\t";
                break;
            case vk::kReturn:
                key = Qt::Key_Return;
                text = "\r";
                break;
            case vk::kEscape:
                key = Qt::Key_Escape;
                text = QString(QChar(0x1b));
                break;
            case vk::kBack:
                key = Qt::Key_Backspace;
                text = "\b";
                break;
            case vk::kDelete:
                // As the X server's key event has it.
                key = Qt::Key_Delete;
                text = QString(QChar(0x7f));
                break;
            case vk::kLeft:
                key = Qt::Key_Left;
                break;
            case vk::kRight:
                key = Qt::Key_Right;
                break;
            case vk::kUp:
                key = Qt::Key_Up;
                break;
            case vk::kDown:
                key = Qt::Key_Down;
                break;
            case vk::kHome:
                key = Qt::Key_Home;
                break;
            case vk::kEnd:
                key = Qt::Key_End;
                break;
            case vk::kPrior:
                key = Qt::Key_PageUp;
                break;
            case vk::kNext:
                key = Qt::Key_PageDown;
                break;
            case vk::kSpace:
                key = Qt::Key_Space;
                text = " ";
                break;
            default:
                if (vkey >= vk::kF1 && vkey < vk::kF1 + 24) key = Qt::Key_F1 + (vkey - vk::kF1);
                break;
        }
    }
    if (modifiers & mk::kControl) text.clear();
    // An Alt key is first a shortcut (a label's or a button's access key),
    // as a real key press is; only a key no shortcut takes reaches the focus.
    if ((modifiers & mk::kAlt) &&
        qt_sendShortcutOverrideEvent(target, 0, key, QtMods(modifiers), text, false, 1)) {
        Application::ProcessPendingEvents();
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, QtMods(modifiers), text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, QtMods(modifiers), text);
    QApplication::sendEvent(target, &release);
    Application::ProcessPendingEvents();
}

void SimulateSystemText(Window& w, const std::string& text) {
    QWidget* widget = w.impl().widget;
    QWindow* window = widget ? widget->window()->windowHandle() : nullptr;
    if (!window) return;
    for (QChar c : internal::ToQ(text)) {
        const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
        qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, QString(c), false, 1);
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, QString(c), false, 1);
    }
}

void SimulateSystemClick(Window& w) {
    QWidget* widget = w.impl().widget;
    QWidget* top = widget ? widget->window() : nullptr;
    QWindow* window = top ? top->windowHandle() : nullptr;
    if (!window) return;
    const QPoint centre = widget->rect().center();
    const QPointF local(widget->mapTo(top, centre));
    const QPointF global(widget->mapToGlobal(centre));
    // Far apart in time: two clicks never make a double click.
    static int timestamp = 0;
    timestamp += 10000;
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, timestamp);
    qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, timestamp + 50);
}

void SimulateText(Window& w, const std::string& text) {
    QWidget* widget = w.impl().widget;
    if (!widget) return;
    QWidget* target = KeyTarget(widget);
    for (QChar c : internal::ToQ(text)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
    Application::ProcessPendingEvents();
}

std::string SimulateToolTip(Window& w) {
    QWidget* widget = w.impl().widget;
    if (!widget) return {};
    internal::LastToolTip().clear();
    QPoint local = widget->rect().center();
    QHelpEvent e(QEvent::ToolTip, local, widget->mapToGlobal(local));
    QApplication::sendEvent(widget, &e);
    QToolTip::hideText();
    return internal::LastToolTip();
}

void SimulateChoose(Window& list, int index) {
    QWidget* widget = list.impl().widget;
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    } else if (auto* lw = qobject_cast<QListWidget*>(widget)) {
        lw->setCurrentRow(index);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
        if (auto* item = tree->topLevelItem(index)) {
            tree->setCurrentItem(item);
            emit tree->itemClicked(item, 0);
        }
    }
    Application::ProcessPendingEvents();
}

void SimulateDoubleClickItem(Window& list, int index) {
    QWidget* widget = list.impl().widget;
    auto* lw = qobject_cast<QListWidget*>(widget);
    QListWidgetItem* item = lw ? lw->item(index) : nullptr;
    if (!item) return;
    ActivateTopLevel(list);
    lw->scrollToItem(item);
    QWidget* viewport = lw->viewport();
    const QPoint at = lw->visualItemRect(item).center();
    // The sequence the window system delivers: press, release, then the
    // second press as a double click, and its release.
    SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, {});
    SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton, {});
    SendMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, {});
    SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton, {});
    Application::ProcessPendingEvents();
}

void SimulateContextMenu(Window& w, bool byKey) {
    QWidget* widget = w.impl().widget;
    if (!widget) return;
    QPoint centre = widget->rect().center();
    QContextMenuEvent event(byKey ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, centre,
                            widget->mapToGlobal(centre));
    QCoreApplication::sendEvent(widget, &event);
}

void SimulateWindowDrag(Window& w, Point from, Point to) {
    QWidget* widget = w.impl().widget;
    if (!widget) return;
    auto send = [widget](QEvent::Type type, Point p, Qt::MouseButtons buttons) {
        QPointF local(p.x, p.y);
        QMouseEvent e(type, local, widget->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The window moves under the mouse: each step is measured from where the
    // window stands now, as the desktop would report it.
    QPoint start = widget->mapToGlobal(QPoint(from.x, from.y));
    QPoint end = start + QPoint(to.x - from.x, to.y - from.y);
    QPointF local = widget->mapFromGlobal(end);
    QMouseEvent move(QEvent::MouseMove, local, QPointF(end), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, widget->mapFromGlobal(end), QPointF(end),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

}  // namespace veltrane::ui
