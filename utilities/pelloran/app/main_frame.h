// Pelloran's hidden main frame: the settings of the run, the tray icon that
// carries the mail check, the tray menu's commands, the About box, the
// password dialog and the options sheet.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "utilities/ludwell32/byte_stream.h"
#include "utilities/pelloran/mail_check.h"
#include "utilities/tollivar/tray/tray_icon_window.h"

namespace veltrane::pelloran {

inline constexpr const char* kReadyTip = "Pelloran mail checker ready";

class CAboutDlg : public ui::Dialog {
  public:
    CAboutDlg();
    bool OnInitDialog() override;
};

// Dialog 182: a new password after the server refused one.
class CPasswordRequiredDlg : public ui::Dialog {
  public:
    explicit CPasswordRequiredDlg(std::string reply);
    bool OnInitDialog() override;
    void OnOK() override;
    const std::string& Password() const { return password_; }

  private:
    std::string reply_;
    std::string password_;
};

// The four pages work on one copy of the settings; the password in plain text.
struct OptionsData {
    PelloranSettings settings;
    std::string plainPassword;
};

class COptionsPage : public ui::PropertyPage {
  public:
    COptionsPage(int dialogId, OptionsData& data);

  protected:
    OptionsData& data_;
};
class CPropPage_OptSystray : public COptionsPage {
  public:
    explicit CPropPage_OptSystray(OptionsData& d);
    bool OnInitDialog() override;
    void OnOK() override;
};
class CPropPage_OptNotify : public COptionsPage {
  public:
    explicit CPropPage_OptNotify(OptionsData& d);
    bool OnInitDialog() override;
    void OnOK() override;
};
class CPropPage_OptServer : public COptionsPage {
  public:
    explicit CPropPage_OptServer(OptionsData& d);
    bool OnInitDialog() override;
    void OnOK() override;
};
class CPropPage_OptMailApp : public COptionsPage {
  public:
    explicit CPropPage_OptMailApp(OptionsData& d);
    bool OnInitDialog() override;
    void OnOK() override;
};

// The mail program's command line split at blanks outside double quotes,
// the quotes removed: the program, then its arguments.
std::vector<std::string> SplitProgramLine(std::string_view line);

// The command line that starts the program at path with no arguments, as
// the browse button writes it: quoted when it holds a blank; a path holding
// a double quote cannot be written (the message says why).
sys::Result<std::string> ProgramLineForPath(std::string_view path);

class CMainFrame : public ui::Window {
  public:
    // connect: how checks reach the server (tests hand in their own).
    explicit CMainFrame(ludwell32::StreamConnector connect);
    ~CMainFrame() override;
    // Makes the frame (never shown), reads the settings and adds the tray
    // icon, then checks once; false when the icon cannot be added.
    bool Create(std::string_view commandLine, const ludwell32::EnvLookup& env);

    void OnCheckMail();
    void OnLoadMailProgram();
    void OnOptions();
    // E&xit: the program ends at once, a check under way abandoned.
    void OnExit();
    // Whether E&xit was chosen (also during the start-up check, before the
    // program's loop runs).
    bool Leaving() const { return leaving_; }

    const PelloranSettings& Settings() const { return settings_; }
    const CommandLine& Switches() const { return commandLine_; }
    tray::FullTrayIcon& TrayIcon() { return trayIcon_; }
    MailChecker& Checker() { return checker_; }

  private:
    void SetDefaultItem();
    void GiveCheckerSettings();
    std::optional<std::string> AskPassword(const std::string& reply);

    tray::FullTrayIcon trayIcon_;
    MailChecker checker_;
    PelloranSettings settings_;
    CommandLine commandLine_;
    bool inDialog_ = false;  // the options sheet or the About box is open
    bool leaving_ = false;
};

}  // namespace veltrane::pelloran
