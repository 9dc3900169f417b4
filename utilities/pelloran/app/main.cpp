// Pelloran, the mail check in the notification area:
// `pelloran [/noregistry] [/noexit] [/nooptions] [/f=settings] [/i=minutes]
// [/p=server] [/s=scheme] [/u=user]`. A second copy ends at once.
#include <cerrno>
#include <chrono>

#include "platform/sys/instance_lock.h"
#include "platform/ui/application.h"
#include "platform/ui/picture.h"
#include "utilities/ludwell32/pump/pumping_connector.h"
#include "utilities/pelloran/app/main_frame.h"
#include "utilities/pelloran/app/res_pelloran.h"
#include "utilities/tollivar/tray/tray_program.h"

using namespace veltrane;

int main(int argc, char** argv) {
    auto lock = sys::SingleInstanceLock::Acquire("Pelloran32");
    if (!lock && lock.error().code == EWOULDBLOCK) return 0;

    ui::Application app(argc, argv);
    app.SetAppTitle("Pelloran");
    ui::RegisterPictures(pelloran::PelloranPictures());
    pelloran::CMainFrame frame(
        ludwell32::MakePumpingConnector(ludwell32::MakeTcpConnector(std::chrono::seconds(30))));
    app.SetMainWindow(&frame);
    if (!tray::WaitForNotificationArea() ||
        !frame.Create(tray::ProgramCommandLine(argc, argv),
                      ludwell32::ProcessEnvironment())) {
        tray::ReportNoNotificationArea("Pelloran");
        return 1;
    }
    // E&xit chosen while the start-up check waited: no loop to leave yet.
    if (frame.Leaving()) return 0;
    return app.Run();
}
