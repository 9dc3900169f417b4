// The application of the item dialogs' tests: off-screen, or the display
// when VELTRANE_UI_TEST_DISPLAY is set (Xvfb); and a message-box recorder.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin::testing {

inline ui::Application& DialogsTestApp() {
    static ui::Application* app = [] {
        if (!std::getenv("VELTRANE_UI_TEST_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "test_veltrane_admin_dialogs";
        static char* argv[] = {name, nullptr};
        return new ui::Application(1, argv);
    }();
    return *app;
}

// Records every message box and answers it with answer.
class MessageBoxes {
  public:
    explicit MessageBoxes(int answer = ui::kIdOk) {
        previous_ = ui::SetMessageBoxHook([this, answer](const ui::MessageBoxRequest& r) {
            texts.push_back(r.text);
            return answer;
        });
    }
    ~MessageBoxes() { ui::SetMessageBoxHook(previous_); }
    std::vector<std::string> texts;

  private:
    ui::MessageBoxHook previous_;
};

}  // namespace veltrane::admin::testing
