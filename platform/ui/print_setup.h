// The desktop's printer set-up dialog (File > Print Setup): the printer,
// paper and orientation the program prints with from now on. Tests answer
// it through a hook; with no display and no hook nothing is shown.
#pragma once

#include <functional>
#include <string>

namespace veltrane::ui {

class Window;

// The hook gets the owner and returns kIdOk or kIdCancel; returns the
// previous hook.
using PrintSetupHook = std::function<int(Window*)>;
PrintSetupHook SetPrintSetupHook(PrintSetupHook hook);

// Runs the dialog modally; kIdOk when the user confirmed a choice.
int PrintSetupDialog(Window* owner);

}  // namespace veltrane::ui
