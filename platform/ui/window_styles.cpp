// Window styles on Qt: window flags, masks, drags and menu bars.
#include "platform/ui/window_styles.h"

#include <QAction>
#include <QDialog>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainterPath>

#include "platform/ui/context_menu.h"
#include "platform/ui/dialog.h"
#include "platform/ui/internal/popup_menu.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {
namespace {

// Changes window properties by finding the Qt widget behind a Window or Dialog and acting on it,
// or on the top-level window that holds it. State lives in Qt itself (window flags, mask, size
// limits, a QMenuBar child), so the query functions read it back from there. SetDialogMenu builds
// the bar and stores each command id in its QAction, and the other menu functions find the action
// again by that id. Where no widget exists, setters do nothing and queries report false or an
// empty list.
QWidget* TopOf(const Window& w) {
    QWidget* widget = w.impl().widget;
    return widget ? widget->window() : nullptr;
}

// Acts on the top-level window, even when w is a widget inside one. Visibility is read before the
// flag changes, so a window that was hidden stays hidden.
void SetFlag(Window& w, Qt::WindowType flag, bool on) {
    QWidget* top = TopOf(w);
    if (!top) return;
    bool visible = top->isVisible();
    top->setWindowFlag(flag, on);
    // Changing window flags hides a window; it comes back as it was.
    if (visible) top->show();
}

// Moves a window while the left button drags its body.
class BodyDragger : public QObject {
  public:
    explicit BodyDragger(QWidget* top) : QObject(top), top_(top) {}

  protected:
    // Returning true swallows the event, so the window's own mouse handling does not see a left
    // press or the moves and release of a drag. Everything else passes through.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress: {
                auto* m = static_cast<QMouseEvent*>(e);
                if (m->button() != Qt::LeftButton) return false;
                dragging_ = true;
                // The grab offset is measured from the frame's corner because move() places the
                // frame, not the client area. A press at (500, 300) on a frame at (400, 250) gives
                // (100, 50); moving the pointer to (520, 310) then puts the frame at (420, 260).
                grab_ = m->globalPosition().toPoint() - top_->frameGeometry().topLeft();
                return true;
            }
            case QEvent::MouseMove: {
                auto* m = static_cast<QMouseEvent*>(e);
                if (!dragging_) return false;
                top_->move(m->globalPosition().toPoint() - grab_);
                return true;
            }
            case QEvent::MouseButtonRelease:
                if (!dragging_) return false;
                dragging_ = false;
                return true;
            default:
                return false;
        }
    }

  private:
    QWidget* top_;
    bool dragging_ = false;
    QPoint grab_;
};

// Looks among direct children only, so a menu bar nested inside a child control is not taken for
// the dialog's own.
QMenuBar* MenuBarOf(const Dialog& dialog) {
    QWidget* w = dialog.impl().widget;
    return w ? w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

void SetBorderless(Window& topLevel, bool borderless) {
    SetFlag(topLevel, Qt::FramelessWindowHint, borderless);
}

bool IsBorderless(const Window& topLevel) {
    QWidget* top = TopOf(topLevel);
    return top && top->windowFlags().testFlag(Qt::FramelessWindowHint);
}

void SetTopMost(Window& topLevel, bool topMost) {
    SetFlag(topLevel, Qt::WindowStaysOnTopHint, topMost);
}

bool IsTopMost(const Window& topLevel) {
    QWidget* top = TopOf(topLevel);
    return top && top->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// The ellipse gives full width and height, while Qt wants radii, hence the halving: a 20 by 10
// ellipse rounds corners with radii 10 and 5. The curve is flattened to a polygon with integer
// points, since a mask is a region of whole pixels.
void SetWindowRgnRoundRect(Window& w, const Rect& r, Size ellipse) {
    QWidget* widget = w.impl().widget;
    if (!widget) return;
    QPainterPath path;
    path.addRoundedRect(internal::ToQRect(r), ellipse.cx / 2.0, ellipse.cy / 2.0);
    widget->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void ClearWindowRgn(Window& w) {
    if (QWidget* widget = w.impl().widget) widget->clearMask();
}

bool PtInWindowRgn(const Window& w, Point p) {
    QWidget* widget = w.impl().widget;
    if (!widget) return false;
    QRegion mask = widget->mask();
    // An empty mask means that none is set, so the whole widget rectangle counts.
    return mask.isEmpty() ? widget->rect().contains(p.x, p.y) : mask.contains(QPoint(p.x, p.y));
}

void EnableDragByBody(Window& topLevel) {
    QWidget* top = TopOf(topLevel);
    // The window is the filter's QObject parent and deletes it along with itself.
    if (top) top->installEventFilter(new BodyDragger(top));
}

// Returns false and changes nothing when the dialog has no widget or already has a menu bar; a
// second call would otherwise shift the controls again.
bool SetDialogMenu(Dialog& dialog, const Menu& menu) {
    QWidget* w = dialog.impl().widget;
    if (!w || MenuBarOf(dialog)) return false;
    auto* bar = new QMenuBar(w);
    for (const MenuItem& popup : menu.popups) {
        QMenu* sub = bar->addMenu(internal::MnemonicText(popup.text));
        internal::BuiltMenu built = internal::BuildPopupMenu(*sub, popup, 0);
        for (auto [action, id] : built.commands) {
            // The id stored here is what the lookups below search for. Actions without data are
            // ignored by them.
            action->setData(id);
            QObject::connect(action, &QAction::triggered,
                             [&dialog, id = id] { SendCommandTo(dialog, id); });
        }
    }
    int height = bar->sizeHint().height();
    for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Child windows such as owned dialogs are placed on the screen, not in this dialog, so
        // they stay where they are.
        if (child != bar && !child->isWindow()) child->move(child->x(), child->y() + height);
    }
    bar->setGeometry(0, 0, w->width(), height);
    QSize grown(w->width(), w->height() + height);
    // Equal minimum and maximum mean a fixed size, which a plain resize could not exceed, so the
    // limits move too. With a bar 22 high, a fixed 300 by 200 dialog becomes a fixed 300 by 222.
    if (w->minimumSize() == w->maximumSize())
        w->setFixedSize(grown);
    else
        w->resize(grown);
    bar->show();
    return true;
}

std::vector<int> DialogMenuCommands(const Dialog& dialog) {
    std::vector<int> ids;
    QMenuBar* bar = MenuBarOf(dialog);
    if (!bar) return ids;
    for (QAction* action : bar->findChildren<QAction*>())
        if (action->data().isValid()) ids.push_back(action->data().toInt());
    return ids;
}

// A disabled command is not triggered and gives false, the same as an unknown one.
bool ChooseDialogMenuCommand(Dialog& dialog, int command) {
    QMenuBar* bar = MenuBarOf(dialog);
    if (!bar) return false;
    for (QAction* action : bar->findChildren<QAction*>()) {
        if (action->data().isValid() && action->data().toInt() == command && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

namespace {

QAction* DialogMenuAction(const Dialog& dialog, int command) {
    QMenuBar* bar = MenuBarOf(dialog);
    if (!bar) return nullptr;
    for (QAction* action : bar->findChildren<QAction*>())
        if (action->data().isValid() && action->data().toInt() == command) return action;
    return nullptr;
}

}  // namespace

bool CheckDialogMenuItem(Dialog& dialog, int command, bool checked) {
    QAction* action = DialogMenuAction(dialog, command);
    if (!action) return false;
    // Only a checkable action can show a mark, so this comes before the state is set.
    action->setCheckable(true);
    action->setChecked(checked);
    return true;
}

bool IsDialogMenuItemChecked(const Dialog& dialog, int command) {
    QAction* action = DialogMenuAction(dialog, command);
    return action && action->isChecked();
}

void SetResizable(Dialog& dialog, bool resizable) {
    auto* dw = qobject_cast<QDialog*>(dialog.impl().widget.data());
    if (!dw) return;
    QSize now = dw->size();
    if (resizable) {
        // The size at the moment of the call becomes the lower limit, so call this while the
        // dialog still has its template size. Switching off later pins whatever size the user has
        // reached.
        dw->setMinimumSize(now);
        dw->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        dw->setFixedSize(now);
    }
    dw->setSizeGripEnabled(resizable);
}

void SetFixedDialogSize(Dialog& dialog, Size size) {
    auto* dw = qobject_cast<QDialog*>(dialog.impl().widget.data());
    if (dw) dw->setFixedSize(size.cx, size.cy);
}

}  // namespace veltrane::ui
