// The application of the grid's window tests: the off-screen platform, or
// the display when VELTRANE_UI_TEST_DISPLAY is set (Xvfb).
#pragma once

#include <cstdlib>

#include "platform/ui/application.h"

namespace veltrane::admin::testing {

inline ui::Application& GridTestApp() {
    static ui::Application* app = [] {
        if (!std::getenv("VELTRANE_UI_TEST_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "test_veltrane_admin_grid";
        static char* argv[] = {name, nullptr};
        return new ui::Application(1, argv);
    }();
    return *app;
}

}  // namespace veltrane::admin::testing
