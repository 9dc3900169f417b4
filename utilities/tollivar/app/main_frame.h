// Tollivar's hidden main frame: it holds the tray icon, the trigger path and
// the option string, writes the trigger file on "Activate" and plays the
// result on the icon.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "utilities/tollivar/tray/tray_icon_window.h"
#include "utilities/tollivar/trigger_file.h"

namespace veltrane::tollivar {

inline constexpr const char* kTrayTip = "Double click to activate Tollivar";

class CAboutDlg : public ui::Dialog {
  public:
    CAboutDlg();
    bool OnInitDialog() override;
};

class CMainFrame : public ui::Window {
  public:
    CMainFrame();
    ~CMainFrame() override;
    // Makes the frame (never shown) and its tray icon and reads the command
    // line; false when the desktop has no notification area.
    bool Create(std::string_view commandLine);

    // Command 40002: the trigger file, then the success or failure frames.
    void OnActivatePoll();

    const TollivarSettings& Settings() const { return settings_; }
    tray::TollivarTrayIcon& TrayIcon() { return trayIcon_; }

  private:
    tray::TollivarTrayIcon trayIcon_;
    TollivarSettings settings_;
};

}  // namespace veltrane::tollivar
