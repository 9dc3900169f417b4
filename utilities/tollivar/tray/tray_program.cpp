// The tray programs' start-up helpers.
#include "utilities/tollivar/tray/tray_program.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tray_icon.h"

namespace veltrane::tray {

// Covers the start of a tray program: it rebuilds the command line as one text, polls for the
// notification area and reports its absence. The text suits CommandLineTokens, which splits at
// blanks outside quotes. WaitForNotificationArea comes before the icon is created, and a false
// result is the case for ReportNoNotificationArea.
std::string ProgramCommandLine(int argc, char** argv) {
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length. On
    // failure the length is -1 and argv[0] is used instead.
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string program = length > 0 ? std::string(buffer, static_cast<std::size_t>(length))
                                     : (argc > 0 && argv[0] ? argv[0] : "");
    auto quoted = [](const std::string& arg) {
        // The whole argument is wrapped, so /f=/my dir/p becomes "/f=/my dir/p" with the quotes at
        // its ends, where CommandLineTokens strips them.
        return arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
    };
    std::string line = quoted(program);
    for (int i = 1; i < argc; ++i) line += " " + quoted(argv[i]);
    return line;
}

bool WaitForNotificationArea() {
    using Clock = std::chrono::steady_clock;
    // With no display the deadline is already reached, so the area is probed once and the wait
    // ends without a sleep.
    auto until = Clock::now() + std::chrono::seconds(ui::Application::IsHeadless() ? 0 : 3);
    while (!ui::TrayIcon::IsAvailable()) {
        if (Clock::now() >= until) return false;
        // Events are handled between probes so that the desktop's answer can arrive during the
        // wait.
        ui::Application::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void ReportNoNotificationArea(const std::string& program) {
    const std::string text = "This desktop has no notification area, so " + program +
                             " cannot show its icon and ends.";
    // Without a display the box itself is this line.
    if (!ui::Application::IsHeadless()) std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
    ui::MessageBox(nullptr, text, program, ui::mb::kOk | ui::mb::kIconError);
}

}  // namespace veltrane::tray
