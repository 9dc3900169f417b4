// Internal to platform/ui: the widgets and objects of the control kinds that
// live outside controls.cpp (icon view, progress bar, bitmap button, rich
// text). controls.cpp asks here first.
#pragma once

#include <QWidget>
#include <memory>

#include "platform/ui/controls.h"

class QAbstractButton;
class QListWidget;

namespace veltrane::ui::internal {

// Null for the kinds controls.cpp makes itself.
QWidget* MakeMoreWidget(Control& c, const ControlTemplate& t, QWidget* parent);
std::unique_ptr<Control> MakeMoreControl(const ControlTemplate& t);

// Sends c's handler a notification of code about item; whether it was taken
// (false: refused).
bool SendCode(Control& c, int code, std::intptr_t item = 0);

// A button's clicks, sent to c as a button sends them.
void NotifyClicks(Control& c, QAbstractButton* b);

// A list's selection changes and double clicks, sent to c with the row they
// concern, as a list box sends them.
void NotifyListRows(Control& c, QListWidget* list);

}  // namespace veltrane::ui::internal
