// Internal to platform/ui: what happens to the windows behind a modal window
// (a message box, a modal dialog) and to a page that is switched away from:
// the capture is taken away and the focus control hears of its loss at once,
// not under a fill guard.
#pragma once

#include <QPointer>
#include <QWidget>

namespace veltrane::ui::internal {

// Takes the mouse capture from whoever holds it and tells its window.
void CancelCapture();

// The focus control loses the focus for real when it lies inside within (any
// window when within is null): Qt's focus moves away and kill-focus goes out.
void TakeFocusFrom(QWidget* within);

// Opening a modal window: the capture is cancelled and the focus control
// hears kill-focus before the modal loop runs; when it ends and the control
// still holds Qt's focus, it hears set-focus again.
class ModalScope {
  public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

  private:
    QPointer<QWidget> focus_;
};

}  // namespace veltrane::ui::internal
