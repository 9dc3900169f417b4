// Tollivar, the activation tool: `tollivar [/f=trigger file] [/o=options]`.
// It lives in the notification area until Exit; a second copy ends at once.
#include <cerrno>

#include "platform/sys/instance_lock.h"
#include "platform/ui/application.h"
#include "platform/ui/picture.h"
#include "utilities/tollivar/app/main_frame.h"
#include "utilities/tollivar/app/res_tollivar.h"
#include "utilities/tollivar/tray/tray_program.h"

using namespace veltrane;

int main(int argc, char** argv) {
    // Held until the process ends; a second copy leaves the first alone.
    auto lock = sys::SingleInstanceLock::Acquire("Tollivar32");
    if (!lock && lock.error().code == EWOULDBLOCK) return 0;

    ui::Application app(argc, argv);
    app.SetAppTitle("Tollivar");
    ui::RegisterPictures(tollivar::TollivarPictures());
    tollivar::CMainFrame frame;
    if (!tray::WaitForNotificationArea() || !frame.Create(tray::ProgramCommandLine(argc, argv))) {
        tray::ReportNoNotificationArea("Tollivar");
        return 1;
    }
    app.SetMainWindow(&frame);
    return app.Run();
}
