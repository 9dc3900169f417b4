// The mail checker's settings and its POP3 check.
#include "utilities/pelloran/mail_check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "common/password_codec.h"
#include "common/setting_reading.h"
#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "platform/sys/registry.h"
#include "utilities/tollivar/trigger_file.h"

namespace veltrane::pelloran {
namespace {

using ludwell32::IsYes;
using ludwell32::KeyIs;

// Takes "+OK 2 320" and "+ok"; "-ERR" and anything shorter than three characters count as a
// refusal.
bool IsPositive(std::string_view reply) {
    return reply.size() >= 3 && sys::EqualsNoCase(reply.substr(0, 3), "+OK");
}

}  // namespace

// Later arguments override earlier ones of the same kind, and unknown ones are passed over.
// Options that were not given stay without a value, which lets ApplyCommandLine tell them from
// given ones.
CommandLine ParsePelloranCommandLine(std::string_view line, const ludwell32::EnvLookup& env) {
    CommandLine cl;
    for (const auto& token : tollivar::CommandLineTokens(line)) {
        // Expansion comes before the comparison, so a variable may supply a whole switch and not
        // just its value.
        const std::string arg =
            *ludwell32::ExpandEnvironmentRefs(token, ludwell32::EnvRefStyle::MailCheck, env);
        if (sys::EqualsNoCase(arg, "/noregistry")) {
            cl.noRegistry = true;
        } else if (sys::EqualsNoCase(arg, "/noexit")) {
            cl.noExit = true;
        } else if (sys::EqualsNoCase(arg, "/nooptions")) {
            cl.noOptions = true;
        } else if (arg.size() >= 4 && (arg[0] == '-' || arg[0] == '/') && arg[2] == '=') {
            // "/I=5" has '=' at index 2, the letter at 1 and the value "5" from 3 on. The length
            // test asks for four characters, so "/u=" with nothing behind it is ignored.
            const std::string value = arg.substr(3);
            switch (sys::Lower(arg[1])) {
                case 'f':
                    cl.settingsFile = value;
                    break;
                case 'i':
                    cl.interval = common::ReadWholeNumber(value);
                    break;
                case 'p':
                    cl.server = value;
                    break;
                case 's':
                    cl.scheme = common::ReadWholeNumber(value);
                    break;
                case 'u':
                    cl.user = value;
                    break;
                default:
                    break;
            }
        }
    }
    return cl;
}

// Overrides only what was given; everything else keeps the value from the registry or the
// defaults.
void ApplyCommandLine(PelloranSettings& s, const CommandLine& cl) {
    if (cl.scheme) s.scheme = *cl.scheme;
    if (cl.interval) s.interval = *cl.interval;
    if (cl.user && !cl.user->empty()) s.userName = *cl.user;
    if (cl.server && !cl.server->empty()) s.server = *cl.server;
}

// These key names belong to the settings file and differ in part from the registry's: POPUserName
// here is POPLogin there. A repeated key overrides the earlier line.
void ApplyPelloranSetting(PelloranSettings& s, const std::string& key, const std::string& value) {
    if (KeyIs(key, "POPServer")) {
        s.server = value;
    } else if (KeyIs(key, "POPUserName")) {
        s.userName = value;
    } else if (KeyIs(key, "POPPassword")) {
        // The file gives the password as typed, while the settings hold it encoded, as Run expects
        // when it decodes it.
        s.password = common::EncodePasswordText(value);
    } else if (KeyIs(key, "ScanFrequency")) {
        s.interval = common::ReadWholeNumber(value);
    } else if (KeyIs(key, "UseXStealth")) {
        s.useXStealth = IsYes(value);
    } else if (KeyIs(key, "Scheme")) {
        s.scheme = common::ReadWholeNumber(value);
        // Schemes run from 0 to 4; 5 or -1 falls back to 0.
        if (s.scheme < 0 || s.scheme > 4) s.scheme = 0;
    } else if (KeyIs(key, "MouseAction")) {
        s.doubleClickAction = common::ReadWholeNumber(value);
        if (s.doubleClickAction > 3) s.doubleClickAction = 0;
    } else if (KeyIs(key, "SoundFile")) {
        s.soundFile = value;
        // No key of its own switches the sound on, so naming a file does it. The dialog title and
        // text below do the same for the popup.
        s.soundOn = true;
    } else if (KeyIs(key, "DialogTitle")) {
        s.boxTitle = value;
        s.boxOn = true;
    } else if (KeyIs(key, "DialogBody")) {
        s.boxText = value;
        s.boxOn = true;
    } else if (KeyIs(key, "AppPath")) {
        s.appPath = value;
    } else if (KeyIs(key, "AppWorkDir")) {
        s.workDir = value;
    } else if (KeyIs(key, "StopAnimOnAppLoad")) {
        s.stopAnimOnAppLoad = IsYes(value);
    }
}

// A value that cannot be read leaves its field alone, so the defaults survive a partly filled key.
// Only a key that does not open is reported as an error.
sys::Status ReadPelloranRegistry(PelloranSettings& s) {
    auto key = sys::RegistryKey::Open(sys::RegistryRoot::kUser, kRegistryKey);
    if (!key) return key.error();
    auto text = [&](const char* name, std::string& into) {
        if (auto v = key->ReadString(name)) into = *v;
    };
    auto number = [&](const char* name, int& into) {
        if (auto v = key->ReadNumber(name)) into = static_cast<int>(*v);
    };
    auto flag = [&](const char* name, bool& into) {
        if (auto v = key->ReadNumber(name)) into = *v != 0;
    };
    text("POPServer", s.server);
    text("POPLogin", s.userName);
    text("POPPassword", s.password);
    number("POPScanFrequency", s.interval);
    flag("EnableXStealth", s.useXStealth);
    number("SysTrayScheme", s.scheme);
    number("SysTrayDoubleClick", s.doubleClickAction);
    flag("EnableSoundNotification", s.soundOn);
    text("SoundFile", s.soundFile);
    flag("EnableDialogNotification", s.boxOn);
    text("PopUpTitle", s.boxTitle);
    text("PopUpMessage", s.boxText);
    text("AppPath", s.appPath);
    text("WorkDir", s.workDir);
    flag("StopAnimOnAppLoad", s.stopAnimOnAppLoad);
    if (s.scheme > 4) s.scheme = 0;
    return {};
}

// Uses the same value names as ReadPelloranRegistry; the two lists must change together. The
// password is written in the encoded form it already has.
sys::Status WritePelloranRegistry(const PelloranSettings& s) {
    auto key = sys::RegistryKey::Create(sys::RegistryRoot::kUser, kRegistryKey);
    if (!key) return key.error();
    sys::Status status;
    auto keep = [&](sys::Status st) {
        // Keeps the first failure and lets the remaining writes go on: if the second and fifth
        // fail, the second's error is returned.
        if (status.ok() && !st.ok()) status = st;
    };
    keep(key->WriteString("POPServer", s.server));
    keep(key->WriteString("POPLogin", s.userName));
    keep(key->WriteString("POPPassword", s.password));
    keep(key->WriteNumber("POPScanFrequency", s.interval));
    keep(key->WriteNumber("EnableXStealth", s.useXStealth ? 1 : 0));
    keep(key->WriteNumber("SysTrayScheme", s.scheme));
    keep(key->WriteNumber("SysTrayDoubleClick", s.doubleClickAction));
    keep(key->WriteNumber("EnableSoundNotification", s.soundOn ? 1 : 0));
    keep(key->WriteString("SoundFile", s.soundFile));
    keep(key->WriteNumber("EnableDialogNotification", s.boxOn ? 1 : 0));
    keep(key->WriteString("PopUpTitle", s.boxTitle));
    keep(key->WriteString("PopUpMessage", s.boxText));
    keep(key->WriteString("AppPath", s.appPath));
    keep(key->WriteString("WorkDir", s.workDir));
    keep(key->WriteNumber("StopAnimOnAppLoad", s.stopAnimOnAppLoad ? 1 : 0));
    return status;
}

// The order of the steps is the precedence, the last one winning: with 5 minutes in the registry,
// /i=10 and ScanFrequency 2 in the file, the interval is 2. A registry key that does not open is
// no error here, as the defaults then stand.
PelloranSettings LoadPelloranSettings(const CommandLine& cl, const ludwell32::EnvLookup& env) {
    PelloranSettings s;
    if (!cl.noRegistry) (void)ReadPelloranRegistry(s);
    ApplyCommandLine(s, cl);
    if (cl.settingsFile) {
        ludwell32::SettingsFile::Read(
            *cl.settingsFile, ludwell32::EnvRefStyle::MailCheck, env,
            [&](const std::string& k, const std::string& v) { ApplyPelloranSetting(s, k, v); });
    }
    return s;
}

int TrayMenuId(const CommandLine& cl) {
    if (cl.noOptions) return cl.noExit ? 105 : 106;
    return cl.noExit ? 104 : 102;
}

// The literal numbers are kLoadMailProgram, kCheckMail and kOptions from res_pelloran.h and must
// follow any change there.
DefaultMenuItem DefaultItemForAction(int action) {
    switch (action) {
        case 0:
            return {40004, false};
        case 1:
            return {40003, false};
        case 2:
            return {40005, false};
        case 3:
            return {-1, true};
        default:
            return {0, true};
    }
}

// Gathers pieces until the text ends in CR LF, which stays on the returned reply. The ending is
// looked for in the gathered text, so CR and LF may arrive in separate pieces.
sys::Result<std::string> ReceivePopLine(ludwell32::ByteStream& stream,
                                        std::chrono::milliseconds timeout,
                                        const std::function<bool()>& abandoned) {
    using Clock = std::chrono::steady_clock;
    // How soon an abandoned wait notices.
    constexpr std::chrono::milliseconds kSlice{100};
    std::string text;
    auto until = Clock::now() + timeout;
    for (;;) {
        // Tested before the length limit, so a reply that is complete at exactly 4095 bytes is
        // still accepted.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) return text;
        if (text.size() >= 4095) return sys::MakeError("reply too long", EPROTO);
        // Held at zero, as the deadline may already have passed when the time left is worked out.
        const auto left =
            std::max(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()),
                     std::chrono::milliseconds(0));
        // Without a callback there is nothing to look at in between, so the wait takes all the
        // time left.
        const auto wait = abandoned ? std::min(left, kSlice) : left;
        auto got = stream.Receive(4095 - text.size(), wait);
        // Looked at before the result, so an abandoned check ends even if data has just arrived.
        if (abandoned && abandoned()) return sys::MakeError("check abandoned", ECANCELED);
        if (!got) {
            // A time-out of one slice is not yet the reply's time-out. With 250 ms left the waits
            // are about 100, 100 and 50 ms, and only the last, where the wait equals the time
            // left, reports it.
            if (got.error().code == ETIMEDOUT && wait < left) continue;
            return got.error();
        }
        if (got->empty()) return sys::MakeError("connection closed", ECONNRESET);
        text += *got;
        // Each piece that arrives restarts the time allowed, so a slow reply may take longer than
        // the timeout in total.
        until = Clock::now() + timeout;
    }
}

// "mailhost:1100" gives host "mailhost" and port 1100; without a colon the port is 110, the
// standard one for POP3. Setting the port first clears one left by an earlier call. The password
// given here replaces any typed at the prompt.
void MailChecker::SplitServerPort(const std::string& server, const std::string& user,
                                  const std::string& encodedPassword, bool useXStealth) {
    user_ = user;
    password_ = encodedPassword;
    useXStealth_ = useXStealth;
    port_ = 110;
    const std::size_t colon = server.find(':');
    if (colon == std::string::npos) {
        host_ = server;
    } else {
        host_ = server.substr(0, colon);
        port_ = common::ReadWholeNumber(std::string_view(server).substr(colon + 1));
    }
    server_ = server;
}

void MailChecker::SetNotification(bool soundOn, std::string soundFile, bool boxOn,
                                  std::string boxTitle, std::string boxText) {
    soundOn_ = soundOn;
    soundFile_ = std::move(soundFile);
    boxOn_ = boxOn;
    boxTitle_ = std::move(boxTitle);
    boxText_ = std::move(boxText);
}

// The busy flag stays set while the password prompt or the new-mail box is open, so a check asked
// for meanwhile returns at once instead of starting a second session.
void MailChecker::CheckMail(bool interactive, const PasswordPrompt& prompt) {
    if (busy_ || abandoned_) return;
    busy_ = true;
    Run(interactive, prompt);
    busy_ = false;
}

// One session: connect, read the greeting, get a message count through XSTEALTH or through USER,
// PASS and STAT, then quit and notify. The outcome shows only in the tray's tip, icon and notice.
void MailChecker::Run(bool interactive, const PasswordPrompt& prompt) {
    if (server_.empty() || user_.empty()) {
        tray_.SetTip("You need to setup the mail server options");
        tray_.StopAnimation();
        return;
    }
    tray_.SetTip("Attempting to connect to mail server");
    auto connected = connect_(host_, port_);
    // The connector makes the socket and connects in one: a socket that
    // cannot be made says "Cannot connect to the mail server" too, not
    // "Cannot initialize TCP/IP" (there is no socket library to start).
    if (!connected) {
        tray_.SetTip("Cannot connect to the mail server");
        tray_.StopAnimation();
        return;
    }
    // The stream belongs to connected; this reference must not be used after the reset near the
    // end.
    ludwell32::ByteStream& s = **connected;
    tray_.SetTip("Logging in to mail server");
    // A new-mail icon from an earlier check stays in view while this one runs.
    if (!tray_.NewMailState()) tray_.AnimateCheck();

    // A lost reply ends the check where it stands: no QUIT, the tip stays.
    auto exchange = [&](const std::string& line) -> std::optional<std::string> {
        // An empty line sends nothing and only waits, which is how the greeting is read.
        if (!line.empty() && !s.SendAll(line + "\r\n")) return std::nullopt;
        auto reply = ReceivePopLine(s, receiveTimeout, [this] { return abandoned_; });
        if (!reply) return std::nullopt;
        return *reply;
    };
    auto fail = [&](const char* tip) {
        tray_.SetTip(tip);
        tray_.StopAnimation();
        (void)s.SendAll("QUIT\r\n");
    };

    auto greeting = exchange("");
    if (!greeting) return;
    if (!IsPositive(*greeting)) return fail("The mail server is not responding correctly");

    std::optional<std::string> count;
    if (useXStealth_) {
        // A positive answer already carries the count, so no password is sent. After a refusal the
        // normal login goes on over the same connection.
        auto reply = exchange("XSTEALTH " + user_);
        if (!reply) return;
        if (IsPositive(*reply)) count = *reply;
    }
    if (!count) {
        auto reply = exchange("USER " + user_);
        if (!reply) return;
        if (!IsPositive(*reply)) return fail("Your user account was rejected");
        // Only PASS is repeated after a refusal. The password is decoded anew on each round
        // because the prompt may have replaced it.
        for (;;) {
            std::string plain = common::DecodePasswordText(password_);
            if (plain.size() > 255) plain.resize(255);
            reply = exchange("PASS " + plain);
            if (!reply) return;
            if (IsPositive(*reply)) break;
            // A timed check must not open a dialog, so it gives up here, as does one that finds
            // the tray menu disabled.
            if (!interactive || !tray_.TrayMenuEnabled() || !prompt) {
                return fail("Your password was rejected");
            }
            tray_.EnableTrayMenu(false);
            auto typed = prompt(*reply);
            // Enabled again before the answer is looked at, so cancelling does not leave the menu
            // disabled.
            tray_.EnableTrayMenu(true);
            if (!typed) return fail("Your password was rejected");
            // Kept for later checks and offered through Password(); nothing here writes it to the
            // registry.
            password_ = common::EncodePasswordText(*typed);
        }
        reply = exchange("STAT");
        if (!reply) return;
        if (!IsPositive(*reply)) return fail("The mail server is responding incorrectly");
        count = *reply;
    }

    bool newMail = false;
    const std::size_t blank = count->find(' ');
    // A reply such as "+OK" with no blank, or with nothing behind the blank, holds no count.
    if (blank == std::string::npos || blank + 1 >= count->size() || (*count)[blank + 1] == '\r') {
        tray_.SetTip("Could not check for new mail");
    } else {
        // Only digits count: a sign or a blank before them leaves the count 0.
        bool messages = false;
        // Looks for a digit other than 0 instead of converting, so a long number cannot overflow.
        // "+OK 10 5120" has mail at the '1'; "+OK 0 0" stops at the second blank with none, and
        // the mailbox size is never read.
        for (std::size_t i = blank + 1;
             i < count->size() && std::isdigit(static_cast<unsigned char>((*count)[i])); ++i) {
            messages = messages || (*count)[i] != '0';
        }
        if (messages) {
            newMail = true;
        } else {
            tray_.SetTip("No new messages are waiting");
            if (tray_.NewMailState()) tray_.StopAnimation();
        }
    }
    (void)s.SendAll("QUIT\r\n");
    // Closes the connection before the notice, as the box may stay open for long.
    connected->reset();
    if (newMail) {
        tray_.SetTip("You have new mail");
        OnNewMail();
    }
}

// Notifies once: while the new-mail state lasts, further checks that find mail return here.
void MailChecker::OnNewMail() {
    if (tray_.NewMailState()) return;
    // A check animation still running would refuse the new-mail frames and,
    // when it ends, clear the new-mail state, so the next check would notify
    // again: it makes way first.
    tray_.StopAnimation();
    tray_.SetNewMailState(true);
    tray_.AnimateNewMail();
    // Set again so that the state is on whatever starting the frames did to it.
    tray_.SetNewMailState(true);
    // The callbacks are optional, and calling an empty std::function would throw.
    if (soundOn_ && !soundFile_.empty() && playSound) playSound(soundFile_);
    if (boxOn_ && showBox) {
        tray_.EnableTrayMenu(false);
        showBox(boxTitle_, boxText_);
        tray_.EnableTrayMenu(true);
    }
}

// With the option off, scans, animation and tip all go on as they were.
void OnMailProgramStarted(tollivar::PelloranTrayAnimation& tray, bool stopAnimOnAppLoad) {
    if (!stopAnimOnAppLoad) return;
    tray.PostponeScans();
    tray.StopAnimation();
    tray.SetTip("Pelloran mail checker ready");
}

}  // namespace veltrane::pelloran
