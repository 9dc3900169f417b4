// The one application object of the window-layer tests, on the off-screen
// platform so the tests run the same with or without a display; with
// VELTRANE_UI_TEST_DISPLAY set they run on the display instead (Xvfb).
#pragma once

#include <cstdlib>

#include "platform/ui/application.h"

namespace veltrane::ui::testing {

inline Application& TestApp() {
    static Application* app = [] {
        if (!std::getenv("VELTRANE_UI_TEST_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "test_veltrane_ui";
        static char* argv[] = {name, nullptr};
        return new Application(1, argv);
    }();
    return *app;
}

}  // namespace veltrane::ui::testing
