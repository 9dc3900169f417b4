// The splitter from the keyboard: the active pane, F6 between panes, and
// View > Split moving the bar with the arrow keys.
#include <QApplication>
#include <QKeyEvent>
#include <QSplitter>

#include "platform/ui/frame.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {

// Catches every key while the user moves the bar; a click ends it as Enter does.
class SplitTracker : public QObject {
  public:
    // Filtering on the application shows the tracker events before whichever widget they are meant
    // for. The sizes are copied first so that Escape can restore them.
    SplitTracker(SplitterWindow& owner, QSplitter* splitter)
        : QObject(splitter), owner_(owner), splitter_(splitter), start_(splitter->sizes()) {
        qApp->installEventFilter(this);
    }
    // Covers a tracker destroyed along with its parent splitter, where End has not run.
    ~SplitTracker() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) {
            End(true);
            // The click is let through, so it also does its usual work on the widget under it.
            return false;
        }
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        // Side-by-side panes move with Left and Right, stacked ones with Up and Down; the other
        // pair of arrows is swallowed without effect.
        bool across = splitter_->orientation() == Qt::Horizontal;
        int step = (k->modifiers() & Qt::ControlModifier) ? 1 : 8;
        switch (k->key()) {
            case Qt::Key_Left:
            case Qt::Key_Up:
                if ((k->key() == Qt::Key_Left) == across) Move(-step);
                return true;
            case Qt::Key_Right:
            case Qt::Key_Down:
                if ((k->key() == Qt::Key_Right) == across) Move(step);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                End(true);
                return true;
            case Qt::Key_Escape:
                End(false);
                return true;
            default:
                return true;  // nothing else happens while the bar moves
        }
    }

  private:
    // Moves the bar between the first two panes and keeps their sum: with sizes 5 and 300, a step
    // of -8 is cut to -5 and gives 0 and 305.
    void Move(int delta) {
        QList<int> sizes = splitter_->sizes();
        if (sizes.size() < 2) return;
        int moved = std::clamp(delta, -sizes[0], sizes[1]);
        sizes[0] += moved;
        sizes[1] -= moved;
        splitter_->setSizes(sizes);
    }
    void End(bool keep) {
        if (!keep) splitter_->setSizes(start_);
        // Clearing the pointer lets DoKeyboardSplit start again. The filter comes off at once
        // because the object itself lives on until the event loop deletes it.
        owner_.tracker_ = nullptr;
        deleteLater();
        qApp->removeEventFilter(this);
    }

    SplitterWindow& owner_;
    QSplitter* splitter_;
    QList<int> start_;
};

// Focus inside a pane updates the remembered one, even though the method is const. With the focus
// elsewhere the remembered pane still counts, then the first pane made in slot order, then null.
View* SplitterWindow::GetActivePane() const {
    QWidget* focus = QApplication::focusWidget();
    for (View* pane : panes_) {
        QWidget* w = pane ? pane->impl().widget.data() : nullptr;
        if (w && focus && (w == focus || w->isAncestorOf(focus))) lastActive_ = pane;
    }
    if (lastActive_) return lastActive_;
    for (View* pane : panes_)
        if (pane) return pane;
    return nullptr;
}

void SplitterWindow::ActivateNext(bool previous) {
    std::vector<View*> panes;
    for (View* p : panes_)
        if (p && p->Exists()) panes.push_back(p);
    if (panes.empty()) return;
    View* current = GetActivePane();
    size_t at = 0;
    for (size_t i = 0; i < panes.size(); ++i)
        if (panes[i] == current) at = i;
    size_t n = panes.size();
    // Wraps at both ends; adding n first keeps the unsigned index from going below zero: of 3
    // panes, back from 0 gives 2.
    View* next = panes[previous ? (at + n - 1) % n : (at + 1) % n];
    lastActive_ = next;
    // A form pane gives the focus to its first control that takes it.
    QWidget* w = next->impl().widget;
    QWidget* target = w->focusPolicy() != Qt::NoFocus ? w : w->nextInFocusChain();
    // The focus chain can lead out of a pane that has no children, so the pane itself then takes
    // the focus.
    if (target && target != w && !w->isAncestorOf(target)) target = w;
    if (target) target->setFocus(previous ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

// Does nothing while a tracker is already running or when there is no bar to move. The tracker
// starts listening in its constructor and removes itself through End.
void SplitterWindow::DoKeyboardSplit() {
    auto* splitter = qobject_cast<QSplitter*>(impl().widget.data());
    if (!splitter || tracker_ || splitter->count() < 2) return;
    tracker_ = new SplitTracker(*this, splitter);
}

}  // namespace veltrane::ui
