// The one application object of the window-layer tests, always on the
// off-screen platform so the tests run the same with or without a display.
#pragma once

#include <cstdlib>

#include "platform/ui/application.h"

namespace veltrane::ui::testing {

inline Application& TestApp() {
    static Application* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "test_veltrane_ui";
        static char* argv[] = {name, nullptr};
        return new Application(1, argv);
    }();
    return *app;
}

}  // namespace veltrane::ui::testing
