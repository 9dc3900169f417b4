// Norvik, the mail server: `norvik [base directory]`. The server runs on the
// window layer's event loop with its main window (off-screen when there is no
// display, where the log window's lines also go to standard error), and ends
// cleanly on SIGINT or SIGTERM.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "server/norvik/norvik_windows.h"
#include "server/norvik/server_assembly.h"
#include "server/norvik/ui_main_loop.h"

using namespace veltrane;

namespace {

std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

std::string ProgramPath(const char* argv0) {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
    return argv0 ? argv0 : "";
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that only the signal watcher receives them.
    engine::ShutdownSignals::BlockShutdownSignals();

    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string base =
        engine::BaseDirectoryFromArguments(arguments, ProgramPath(argv[0]), CurrentDirectory());

    // There is no socket library to start on Linux, so no "Windows sockets
    // initialization failed." at start-up: a socket that cannot be made shows
    // as its listener's own failure. The window keeps no profile in the
    // registry store and no recent-file list: it opens no files.
    ui::Application app(argc, argv);
    norvik::UiMainLoop loop(app);
    norvik::ServerAssembly assembly(loop, sys::SystemClock());
    engine::NorvikServer& server = assembly.server();
    engine::NetworkServices& network = assembly.network();

    norvik::CNorvikApp windows(app, server.context(), network.manager(), base);
    const bool headless = ui::Application::IsHeadless();
    windows.drawOffscreen = false;
    engine::LogOutputs outputs;
    outputs.window = [&windows, headless](const std::string& line) {
        // Off-screen nobody sees the window: nothing is drawn for a line.
        if (!headless) {
            windows.EventLog(line);
            return;
        }
        std::size_t end = line.find_last_not_of(' ');
        std::string text = end == std::string::npos ? std::string() : line.substr(0, end + 1);
        std::fprintf(stderr, "%s\n", text.c_str());
    };
    network.FillLogOutputs(outputs);
    server.log().SetOutputs(outputs);

    engine::ShutdownSignals signals(
        [&loop](int) { loop.Quit(0); },
        [](int) {
            // A second signal while the server waits for its threads: end now.
            engine::LogEvent(engine::kLogNone, "Second stop signal received, ending at once");
            std::_Exit(1);
        });

    std::string failure;
    // A base another server serves is refused before any window is shown:
    // the message box stands alone.
    if (!server.LockBaseDirectory(base, failure)) {
        if (!headless) std::fprintf(stderr, "%s\n", failure.c_str());
        ui::MessageBox(nullptr, failure);
        server.Shutdown();
        return 1;
    }
    if (!windows.CreateWindows() || !server.InitInstance(base, failure)) {
        windows.configured = false;
        if (!failure.empty()) {
            // Off-screen the box itself goes to standard error; on a display it
            // goes there too, for whoever started the server from a terminal.
            if (!headless) std::fprintf(stderr, "%s\n", failure.c_str());
            ui::MessageBox(windows.mainFrame(), failure);
        }
        windows.DestroyWindows();
        server.Shutdown();
        return 1;
    }
    int exit_code = loop.Run();
    windows.DestroyWindows();  // the main window is gone before the shut-down
    server.Shutdown();
    server.log().SetOutputs(engine::LogOutputs{});  // the consoles go before the server
    return exit_code;
}
