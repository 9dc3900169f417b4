// The mail checker's logic: its settings from defaults, registry, command line
// and settings file; the POP3 check with the stealth count; what a new-mail
// result sets off.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/result.h"
#include "utilities/ludwell32/byte_stream.h"
#include "utilities/ludwell32/settings_file.h"
#include "utilities/tollivar/tray_animation.h"

namespace veltrane::pelloran {

inline constexpr const char* kRegistryKey = "Software\\Trenmoor\\Veltrane\\Pelloran\\Config";

struct PelloranSettings {
    int scheme = 0;
    int doubleClickAction = 0;  // 0 mail program, 1 check, 2 options, 3 nothing
    bool soundOn = false;
    std::string soundFile;
    bool boxOn = false;
    std::string boxTitle = "Mail Notification";
    std::string boxText = "You have new mail";
    std::string server;  // host, optionally ":" and a port
    std::string userName;
    std::string password;  // encoded text
    int interval = 1;      // minutes
    bool useXStealth = true;
    std::string appPath;
    std::string workDir;
    bool stopAnimOnAppLoad = true;
};

struct CommandLine {
    bool noRegistry = false;
    bool noExit = false;
    bool noOptions = false;
    std::optional<std::string> settingsFile;
    std::optional<int> interval;
    std::optional<std::string> server;
    std::optional<int> scheme;
    std::optional<std::string> user;
};
// Switch names are compared without regard to case; values stay as typed.
// References to environment variables are expanded in every argument.
CommandLine ParsePelloranCommandLine(std::string_view line, const ludwell32::EnvLookup& env);

// Applies the command line's S, I, U and P (U and P only when not empty).
void ApplyCommandLine(PelloranSettings& s, const CommandLine& cl);
// One settings-file line; unknown keys are passed over.
void ApplyPelloranSetting(PelloranSettings& s, const std::string& key, const std::string& value);
// The whole start-up order: defaults, registry (unless /noregistry), command
// line, settings file.
PelloranSettings LoadPelloranSettings(const CommandLine& cl, const ludwell32::EnvLookup& env);

sys::Status ReadPelloranRegistry(PelloranSettings& s);
sys::Status WritePelloranRegistry(const PelloranSettings& s);

// Menu resource by the two switches; the default command of a double click
// (by command, or -1 for none; any other action leaves the About item).
int TrayMenuId(const CommandLine& cl);
struct DefaultMenuItem {
    int item;
    bool byPosition;
};
DefaultMenuItem DefaultItemForAction(int action);

// Reads one reply: until the text ends with CR LF; fails on a closed
// connection, an error, a time-out (nothing arriving for that long), or 4095
// bytes without the ending. With `abandoned`, the wait also ends (code
// ECANCELED) soon after it turns true.
sys::Result<std::string> ReceivePopLine(ludwell32::ByteStream& stream,
                                        std::chrono::milliseconds timeout,
                                        const std::function<bool()>& abandoned = {});

// Asks for a new password after a refusal, showing the server's reply; no
// value when the user cancels.
using PasswordPrompt = std::function<std::optional<std::string>(const std::string& reply)>;

// Carries the check; owned by the tray icon.
class MailChecker {
  public:
    MailChecker(tollivar::PelloranTrayAnimation& tray, ludwell32::StreamConnector connect)
        : tray_(tray), connect_(std::move(connect)) {}

    void SplitServerPort(const std::string& server, const std::string& user,
                         const std::string& encodedPassword, bool useXStealth);
    void SetNotification(bool soundOn, std::string soundFile, bool boxOn, std::string boxTitle,
                         std::string boxText);

    // One check; returns at once while another runs.
    void CheckMail(bool interactive, const PasswordPrompt& prompt = {});
    // The program is leaving: a check that waits on the server ends at once,
    // closing its connection, and no other starts.
    void Abandon() { abandoned_ = true; }
    bool Busy() const { return busy_; }
    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    const std::string& Password() const { return password_; }

    // What the new-mail notice does outside the icon.
    std::function<void(const std::string& file)> playSound;
    std::function<void(const std::string& title, const std::string& text)> showBox;

    std::chrono::milliseconds receiveTimeout{60000};

  private:
    void Run(bool interactive, const PasswordPrompt& prompt);
    void OnNewMail();

    tollivar::PelloranTrayAnimation& tray_;
    ludwell32::StreamConnector connect_;
    std::string server_;
    std::string host_;
    int port_ = 110;
    std::string user_;
    std::string password_;
    bool useXStealth_ = true;
    bool busy_ = false;
    bool abandoned_ = false;
    bool soundOn_ = false;
    std::string soundFile_;
    bool boxOn_ = false;
    std::string boxTitle_;
    std::string boxText_;
};

// After the mail program started: skip scans, stop the animation, reset the tip.
void OnMailProgramStarted(tollivar::PelloranTrayAnimation& tray, bool stopAnimOnAppLoad);

}  // namespace veltrane::pelloran
