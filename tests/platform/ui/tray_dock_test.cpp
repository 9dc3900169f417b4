// The tray icon in a real notification area: run by
// tests/integration/tray_dock_xvfb.py on Xvfb with trayer, which double
// clicks the docked icon with xdotool. Skipped anywhere else.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/ui/application.h"
#include "platform/ui/tray_icon.h"

namespace veltrane::ui {
namespace {

// Waits for a notification area, adds an icon and then waits for a double click that comes from
// outside the process. Both waits process events in short steps up to a deadline, so a missing
// tray or click ends in a failure instead of a hang.
TEST(TrayDock, DocksAndReportsADoubleClickToItsOwner) {
    if (!std::getenv("VELTRANE_TRAY_DOCK")) GTEST_SKIP() << "needs the Xvfb tray test";
    // Static storage keeps the argument strings valid for as long as the application object lives.
    static char name[] = "tray_dock";
    static char* argv[] = {name, nullptr};
    Application app(1, argv);
    ASSERT_FALSE(Application::IsHeadless());
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + std::chrono::seconds(20);
    while (!TrayIcon::IsAvailable() && Clock::now() < until) {
        Application::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(TrayIcon::IsAvailable());

    TrayIcon icon;
    bool doubleClicked = false;
    ASSERT_TRUE(icon.Add("Veltrane tray test", [&](TrayEvent e) {
        if (e == TrayEvent::LeftDoubleClick) doubleClicked = true;
    }));
    std::printf("tray icon added\n");
    // Piped output is buffered, so without the flush a reader might not see this line until after
    // the wait for the click.
    std::fflush(stdout);
    until = Clock::now() + std::chrono::seconds(60);
    while (!doubleClicked && Clock::now() < until) {
        Application::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // EXPECT lets the test go on after a failure, so the outcome is printed either way.
    EXPECT_TRUE(doubleClicked);
    std::printf("double click %s\n", doubleClicked ? "reached the owner" : "missing");
}

}  // namespace
}  // namespace veltrane::ui
