// The printer set-up dialog over Qt's print support. The printer object
// lives as long as the program, so a later print uses what was chosen.
#include "platform/ui/print_setup.h"

#include <QPageSetupDialog>
#include <QPrinter>

#include "platform/ui/application.h"
#include "platform/ui/internal/focus.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"
#include "platform/ui/types.h"

namespace veltrane::ui {
namespace {

PrintSetupHook& Hook() {
    static PrintSetupHook hook;
    return hook;
}

QPrinter& Printer() {
    static QPrinter printer(QPrinter::ScreenResolution);
    return printer;
}

}  // namespace

PrintSetupHook SetPrintSetupHook(PrintSetupHook hook) {
    PrintSetupHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

int PrintSetupDialog(Window* owner) {
    internal::ModalScope modal;
    if (Hook()) return Hook()(owner);
    if (!Application::Instance() || !Application::IsUiThread() || Application::IsHeadless())
        return kIdCancel;
    QPageSetupDialog dialog(&Printer(),
                            owner && owner->Exists() ? owner->impl().widget->window() : nullptr);
    return dialog.exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

}  // namespace veltrane::ui
