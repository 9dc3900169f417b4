// The console's application object: it owns the configuration model, finds
// the base directory (the command line, else ConfigDir of the machine
// store), offers to create a missing one or to choose another, makes the
// main window, loads the model and creates the pages' windows once. It also
// carries File > Set Base Directory, which stores a new ConfigDir and
// restarts the console.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "admin/model/admin_model.h"
#include "admin/shell/base_directory_startup.h"
#include "admin/shell/main_frame.h"
#include "platform/ui/application.h"

namespace veltrane::admin {

// The exit code of a console that restarts itself.
inline constexpr int kRestartExitCode = 27;

class CAdminApp {
  public:
    CAdminApp();
    ~CAdminApp();
    CAdminApp(const CAdminApp&) = delete;
    CAdminApp& operator=(const CAdminApp&) = delete;

    // Start-up. False only when the main window or its sheet cannot be made:
    // the program then ends with a non-zero code. A missing base directory
    // leaves the console open without a model.
    bool InitInstance(int argc, char** argv);
    // The main window goes; the model and its pending changes with the app.
    int ExitInstance();

    void OnSetBaseDirectory();

    CMainFrame* GetMainFrame() const { return frame_.get(); }
    // Page 0's working-directory text.
    std::string WorkingDirectoryText() const;

    AdminModel model;
    std::string BaseDirectory;
    std::string ConfiguredBaseDirectory;
    int BaseDirFromCommandLine = 0;
    int InitialisedFlag = 0;
    // How a restart starts the program (tests put a fake here).
    ProgramStarter starter = DefaultProgramStarter();
    // How the console leaves its event loop with an exit code.
    std::function<void(int)> quit = [](int code) { ui::Application::Quit(code); };

  private:
    // One pass of a directory check: false when start-up ends here.
    bool RunDirectoryPass(bool configCheck, const char* title);
    // Says once, when the console opens, which files were cut short and where.
    void TellDamagedFiles();
    void ShowWorkingDirectory();
    void ShowMainWindow();
    void EnableTree(bool enable);
    // Stores ConfigDir and takes it as the configured directory; shows the
    // failure (owner: the frame, or none at start-up) and returns false.
    bool StoreConfigured(const std::string& path, ui::Window* owner);

    std::unique_ptr<CMainFrame> frame_;
    int lastChoice_ = 0;
};

}  // namespace veltrane::admin
