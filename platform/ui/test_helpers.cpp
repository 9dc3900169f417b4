// Synthetic input, loop helpers and read-back of pixels for tests, through Qt.
#include "platform/ui/test_helpers.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWheelEvent>

#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frame.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/internal/picture_impl.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {
namespace {

// The widget under a client point, and the point in its coordinates.
QWidget* At(Window& w, Point p, QPoint& local) {
    QWidget* widget = w.impl().widget;
    if (!widget) return nullptr;
    auto* host = dynamic_cast<internal::HostWidget*>(widget);
    int border = host ? host->Border() : 0;
    local = (p.x < 0 || p.y < 0) ? widget->rect().center() : QPoint(p.x + border, p.y + border);
    if (QWidget* child = widget->childAt(local)) {
        local = child->mapFrom(widget, local);
        return child;
    }
    return widget;
}

void Mouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button,
           Qt::MouseButtons buttons, unsigned modifiers) {
    Qt::KeyboardModifiers mods;
    if (modifiers & mk::kShift) mods |= Qt::ShiftModifier;
    if (modifiers & mk::kControl) mods |= Qt::ControlModifier;
    QMouseEvent e(type, QPointF(local), target->mapToGlobal(QPointF(local)), button, buttons, mods);
    QApplication::sendEvent(target, &e);
}

}  // namespace

void SimulateDrag(Window& w, Point from, Point to, unsigned modifiers) {
    QPoint start;
    QWidget* target = At(w, from, start);
    if (!target) return;
    ActivateTopLevel(w);
    if ((target->focusPolicy() & Qt::ClickFocus) && !target->hasFocus())
        target->setFocus(Qt::MouseFocusReason);
    Mouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, modifiers);
    // A few moves on the way, to the widget holding the capture or the pressed
    // one, as the window system sends them while the button is down.
    QPoint end = start + QPoint(to.x - from.x, to.y - from.y);
    for (int step = 1; step <= 4; ++step) {
        QPoint p = start + (end - start) * step / 4;
        QWidget* receiver = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : target;
        Mouse(receiver, QEvent::MouseMove, receiver->mapFrom(target, p), Qt::NoButton,
              Qt::LeftButton, modifiers);
    }
    QWidget* receiver = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : target;
    Mouse(receiver, QEvent::MouseButtonRelease, receiver->mapFrom(target, end), Qt::LeftButton,
          Qt::NoButton, modifiers);
    Application::ProcessPendingEvents();
}

namespace {

// The window's client point p, for the widget that takes a held button's events.
QWidget* HeldTarget(Window& w, Point p, QPoint& local) {
    QWidget* pressed = At(w, p, local);
    QWidget* grabber = QWidget::mouseGrabber();
    if (!grabber || !pressed) return pressed;
    local = grabber->mapFrom(pressed->window(), pressed->mapTo(pressed->window(), local));
    return grabber;
}

// A move with the button held, or its release.
void HeldMouse(Window& w, Point p, QEvent::Type type, unsigned modifiers) {
    QPoint local;
    QWidget* target = HeldTarget(w, p, local);
    if (!target) return;
    bool release = type == QEvent::MouseButtonRelease;
    Mouse(target, type, local, release ? Qt::LeftButton : Qt::NoButton,
          release ? Qt::NoButton : Qt::LeftButton, modifiers);
    Application::ProcessPendingEvents();
}

}  // namespace

void SimulateButtonDown(Window& w, Point p, unsigned modifiers) {
    QPoint local;
    QWidget* target = At(w, p, local);
    if (!target) return;
    ActivateTopLevel(w);
    if ((target->focusPolicy() & Qt::ClickFocus) && !target->hasFocus())
        target->setFocus(Qt::MouseFocusReason);
    Mouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton, modifiers);
    Application::ProcessPendingEvents();
}

void SimulateHeldMove(Window& w, Point p, unsigned modifiers) {
    HeldMouse(w, p, QEvent::MouseMove, modifiers);
}

void SimulateButtonUp(Window& w, Point p, unsigned modifiers) {
    HeldMouse(w, p, QEvent::MouseButtonRelease, modifiers);
}

void SimulateRightClick(Window& w, Point p) {
    QPoint local;
    QWidget* target = At(w, p, local);
    if (!target) return;
    ActivateTopLevel(w);
    Mouse(target, QEvent::MouseButtonPress, local, Qt::RightButton, Qt::RightButton, 0);
    Mouse(target, QEvent::MouseButtonRelease, local, Qt::RightButton, Qt::NoButton, 0);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &menu);
    Application::ProcessPendingEvents();
}

void SimulateWheel(Window& w, int delta, Point p) {
    QPoint local;
    QWidget* target = At(w, p, local);
    if (!target) return;
    QWheelEvent e(QPointF(local), target->mapToGlobal(QPointF(local)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
    Application::ProcessPendingEvents();
}

bool SimulateExpand(TreeView& tree, TreeItem item) {
    auto* widget = qobject_cast<QTreeWidget*>(tree.impl().widget.data());
    if (!widget || !item) return false;
    // The user's click on the box: the tree expands, which tells the parent.
    auto* it = reinterpret_cast<QTreeWidgetItem*>(item);
    widget->expandItem(it);
    Application::ProcessPendingEvents();
    return tree.IsExpanded(item);
}

bool SimulateChooseTreeItem(TreeView& tree, TreeItem item) {
    std::vector<TreeItem> parents;
    for (TreeItem p = tree.GetParentItem(item); p; p = tree.GetParentItem(p)) parents.push_back(p);
    for (auto it = parents.rbegin(); it != parents.rend(); ++it)
        if (!tree.IsExpanded(*it) && !SimulateExpand(tree, *it)) return false;
    Rect r = tree.GetItemRect(item, true);
    if (r.IsEmpty()) return false;
    SimulateClick(tree, {r.left + 2, (r.top + r.bottom) / 2});
    return tree.GetSelectedItem() == item;
}

void SimulateSysColorChange() {
    static QColor original;
    QPalette p = QApplication::palette();
    QColor now = p.color(QPalette::Highlight);
    if (!original.isValid()) original = now;
    p.setColor(QPalette::Highlight, now == original ? original.darker(150) : original);
    QApplication::setPalette(p);
    Application::ProcessPendingEvents();
}

struct ModalChain::State {
    std::vector<std::function<void(Dialog&)>> answers;
    size_t next = 0;
    // The showing answered last, not answered twice (one dialog object may be
    // shown again).
    unsigned lastShowing = 0;
    QObject context;  // polls stop when the chain goes

    // One look at the modal dialogs; the next look is queued before an
    // answer runs, since an answer may run a nested modal loop.
    static void Poll(std::weak_ptr<State> weak) {
        auto s = weak.lock();
        if (!s || s->next >= s->answers.size()) return;
        QTimer::singleShot(5, &s->context, [weak] { Poll(weak); });
        Dialog* modal = Dialog::ActiveModal();
        if (!modal || modal->Showing() == s->lastShowing) return;
        s->lastShowing = modal->Showing();
        auto answer = s->answers[s->next++];
        // A person answers a dialog once it is up and has the keyboard. A
        // dialog that was slow to start meets a look already due, before the
        // window system has made it active: keys would still go to the
        // control of its owner that had the focus.
        QWidget* widget = modal->impl().widget;
        if (widget && QApplication::activeWindow() != widget->window()) ActivateTopLevel(*modal);
        answer(*modal);
    }
};

ModalChain::ModalChain(std::vector<std::function<void(Dialog&)>> answers)
    : state_(std::make_shared<State>()) {
    state_->answers = std::move(answers);
    State::Poll(state_);
}

ModalChain::~ModalChain() = default;

int ModalChain::Answered() const {
    return static_cast<int>(state_->next);
}

bool PopupIsOpen() {
    return QApplication::activePopupWidget() != nullptr;
}

namespace {

Bitmap PictureOf(QWidget* widget) {
    if (!widget) return {};
    widget->ensurePolished();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    Bitmap picture;
    picture.impl().image = image;
    return picture;
}

}  // namespace

Bitmap WindowPicture(const Window& w) {
    return PictureOf(w.impl().widget);
}

Bitmap ToolbarButtonPicture(const FrameWindow& frame, int command) {
    QWidget* main = frame.impl().widget;
    auto* bar = main ? main->findChild<QToolBar*>("toolbar") : nullptr;
    if (!bar) return {};
    for (QAction* action : bar->actions())
        if (action->data().isValid() && action->data().toInt() == command)
            return PictureOf(bar->widgetForAction(action));
    return {};
}

bool ShowsPicture(const Bitmap& shown, const Bitmap& picture) {
    if (shown.IsNull() || picture.IsNull()) return false;
    const QImage& big = shown.impl().image;
    const QImage small = picture.impl().image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y + small.height() <= big.height(); ++y) {
        for (int x = 0; x + small.width() <= big.width(); ++x) {
            bool same = true;
            for (int py = 0; same && py < small.height(); ++py) {
                for (int px = 0; same && px < small.width(); ++px) {
                    const QRgb p = small.pixel(px, py);
                    same =
                        qAlpha(p) < 255 || (big.pixel(x + px, y + py) & 0xFFFFFF) == (p & 0xFFFFFF);
                }
            }
            if (same) return true;
        }
    }
    return false;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        if (done()) return true;
        if (clock.elapsed() >= timeoutMs) return false;
        QThread::msleep(1);
    }
    return true;
}

}  // namespace veltrane::ui
