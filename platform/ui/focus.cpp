// Focus and capture across modal windows and page switches: the capture is
// taken away (and its window told) when a modal window opens, the focus
// control hears kill-focus exactly once per real loss.
#include "platform/ui/internal/focus.h"

#include <QApplication>

#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui::internal {
void CancelCapture() {
    QWidget* grabber = QWidget::mouseGrabber();
    if (!grabber) return;
    grabber->releaseMouse();
    if (Window* w = WindowOf(grabber)) w->OnCaptureChanged();
}

void TakeFocusFrom(QWidget* within) {
    QWidget* focus = FocusWidget();
    if (!focus || (within && focus != within && !within->isAncestorOf(focus))) return;
    focus->clearFocus();
    // clearFocus tells only a window that is active; the bookkeeping must
    // not depend on that.
    if (Window* w = WindowOf(focus)) FocusChanged(*w, false, Qt::OtherFocusReason);
}

ModalScope::ModalScope() {
    CancelCapture();
    focus_ = FocusWidget();
    if (Window* w = WindowOf(focus_)) FocusChanged(*w, false, Qt::ActiveWindowFocusReason);
}

ModalScope::~ModalScope() {
    if (!focus_ || !focus_->hasFocus()) return;
    if (Window* w = WindowOf(focus_)) FocusChanged(*w, true, Qt::ActiveWindowFocusReason);
}

}  // namespace veltrane::ui::internal
