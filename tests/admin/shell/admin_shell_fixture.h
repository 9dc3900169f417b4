// The console started in the test process on the off-screen platform: the
// registry store in a temporary folder, message boxes answered by a hook and
// recorded, dialogs answered with ModalChain, a copy of the sample base when
// a test wants one.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "admin/shell/admin_app.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_helpers.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::admin::testing {

inline ui::Application& ShellTestApp() {
    static ui::Application* app = [] {
        if (!std::getenv("VELTRANE_UI_TEST_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "test_veltrane_admin_shell";
        static char* argv[] = {name, nullptr};
        return new ui::Application(1, argv);
    }();
    return *app;
}

class AdminShellTest : public ::testing::Test {
  protected:
    AdminShellTest()
        : registry_(sys::kRegistryRootVariable, folder.Path("registry")) {
        ShellTestApp();
        folder.MakeFolder("registry");
        previousHook_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
            messages.push_back(request);
            if (!answers.empty()) {
                int answer = answers.front();
                answers.erase(answers.begin());
                return answer;
            }
            return request.defaultAnswer;
        });
    }
    ~AdminShellTest() override {
        app.reset();
        ui::SetMessageBoxHook(std::move(previousHook_));
    }

    // Starts the console with these arguments (after the program name).
    bool Start(std::vector<std::string> arguments = {}) {
        args_ = {"admin"};
        for (auto& a : arguments) args_.push_back(a);
        argv_.clear();
        for (auto& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        app = std::make_unique<CAdminApp>();
        app->quit = [this](int code) { quitCodes.push_back(code); };
        return app->InitInstance(static_cast<int>(args_.size()), argv_.data());
    }

    // A copy of the sample base directory below the test's folder.
    std::string CopySample(const std::string& name = "base") {
        namespace fs = std::filesystem;
        fs::path sample = fs::path(__FILE__).parent_path() / "../../../sample/base";
        fs::copy(sample, folder.Path(name), fs::copy_options::recursive);
        return folder.Path(name);
    }

    void StoreConfigDirValue(const std::string& path) {
        auto key = sys::RegistryKey::Create(sys::RegistryRoot::kMachine, kConfigKey);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->WriteString(kConfigDirValue, path).ok());
    }

    std::string Title() const { return app->GetMainFrame()->GetWindowText(); }
    CPropertyPageSheet& Sheet() const { return *app->GetMainFrame()->GetPropertySheet(); }

    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (const auto& m : messages) captions.push_back(m.caption);
        return captions;
    }

    test::TempFolder folder;
    std::unique_ptr<CAdminApp> app;
    std::vector<ui::MessageBoxRequest> messages;
    std::vector<int> answers;  // message box answers in turn; then the default
    std::vector<int> quitCodes;

  private:
    test::ScopedEnvironmentVariable registry_;
    ui::MessageBoxHook previousHook_;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

// Dialog answers for ModalChain.
inline std::function<void(ui::Dialog&)> Press(int id) {
    return [id](ui::Dialog& d) { d.EndDialog(id); };
}

}  // namespace veltrane::admin::testing
