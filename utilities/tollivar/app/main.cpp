// Tollivar, the activation tool: `tollivar [/f=trigger file] [/o=options]`.
// It lives in the notification area until Exit; a second copy ends at once.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

#include "platform/sys/instance_lock.h"
#include "platform/ui/application.h"
#include "platform/ui/picture.h"
#include "platform/ui/tray_icon.h"
#include "utilities/tollivar/app/main_frame.h"
#include "utilities/tollivar/app/res_tollivar.h"

using namespace veltrane;

namespace {

std::string ProgramPath(const char* argv0) {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
    return argv0 ? argv0 : "";
}

// A desktop's notification area answers shortly after the connection to
// the display is made; give it a moment before deciding there is none.
bool WaitForNotificationArea() {
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + std::chrono::seconds(ui::Application::IsHeadless() ? 0 : 3);
    while (!ui::TrayIcon::IsAvailable()) {
        if (Clock::now() >= until) return false;
        ui::Application::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Held until the process ends; a second copy leaves the first alone.
    auto lock = sys::SingleInstanceLock::Acquire("Tollivar32");
    if (!lock && lock.error().code == EWOULDBLOCK) return 0;

    ui::Application app(argc, argv);
    app.SetAppTitle("Tollivar");
    ui::RegisterPictures(tollivar::TollivarPictures());
    tollivar::CMainFrame frame;
    if (!WaitForNotificationArea() ||
        !frame.Create(tollivar::JoinCommandLine(ProgramPath(argv[0]), argc, argv))) {
        std::fprintf(stderr, "tollivar: this desktop has no notification area, so Tollivar ends\n");
        return 1;
    }
    app.SetMainWindow(&frame);
    return app.Run();
}
