// The settings file that the mail checker, the telephone pad and the quick
// mailer accept at start: key-and-value lines whose values may refer to
// environment variables ("%USERNAME%").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::ludwell32 {

// How references are expanded: the mail checker drops an unknown reference and
// keeps a "%" without its partner; the pad and the mailer refuse a line with an
// unknown reference and drop a "%" without its partner with what follows.
enum class EnvRefStyle { MailCheck, QuickSend };

// Looks up an environment variable; names compared without regard to case.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup ProcessEnvironment();

inline constexpr std::size_t kSettingsValueLimit = 1023;

// Replaces every %name% by the variable's value; an inserted value is never
// expanded again. The result is cut to 1023 characters. No value means the
// line is not to be used (QuickSend style, unknown variable).
std::optional<std::string> ExpandEnvironmentRefs(std::string_view value, EnvRefStyle style,
                                                 const EnvLookup& lookup);

// Reads the file and hands every usable line to `setting`, value expanded.
// A missing file gives no lines and no error. Reading stops at a key or value
// longer than 1023 characters; the last line is used without its line end.
// Returns the number of lines handed on.
using SettingHandler = std::function<void(const std::string& key, const std::string& value)>;
class SettingsFile {
  public:
    static int Read(const std::string& path, EnvRefStyle style, const EnvLookup& lookup,
                    const SettingHandler& setting);
};

// Compares a key with a known key without regard to case.
bool KeyIs(std::string_view key, std::string_view known);
// On when the value's first character is "Y" or "y".
bool IsYes(std::string_view value);

// The settings-file path of the pad and the mailer: the command line after the
// program (cut at its first blank outside quotes), cut again at the next such
// blank, one quote removed at each end. Empty: no settings file.
std::string SettingsPathFromCommandLine(std::string_view commandLine);

}  // namespace veltrane::ludwell32
