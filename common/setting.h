// What the catalogue of settings says of one setting, and the ways to find a
// row by the names it goes by. The rows are in settings_catalogue.h.
#pragma once

#include <climits>
#include <cstdint>
#include <span>
#include <string_view>

namespace veltrane::common {

enum class SettingKind : std::uint8_t {
    kNumber,
    kFlag,    // "Yes" or "No" in the file, 1 or 0 on a delta line
    kOption,  // one of the words of `options`, stored as the word
    kText,
    kEncodedPassword,  // text kept through the password codec
};

// What the server does when a delta file's SET line changes the setting.
enum class LiveChange : std::uint8_t {
    kNextStart,         // nothing until it starts again (the file holds the value)
    kApplies,           // takes the value at once
    kRestartsListener,  // takes it and restarts the listener it governs
    kNeverRead,         // no part of the server reads it
};

// A number's bounds and default. A value outside the bounds takes the
// default, unless the reader says otherwise. For a flag or an option only the
// default counts (0 or 1; the option's index).
struct SettingRange {
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::int64_t defaultValue = 0;
    // What a value out of range is taken as (the console: what a field left
    // empty or out of range records), where that is not the default the
    // program starts from.
    std::int64_t fieldDefault = LLONG_MIN;
    constexpr std::int64_t FieldDefault() const {
        return fieldDefault == LLONG_MIN ? defaultValue : fieldDefault;
    }
};

struct Setting {
    std::string_view key;         // as written in the file
    std::string_view olderNames;  // names read in its place, "|" between them
    // Older names only the server reads, "|" between them (the console's
    // olderNames are not all read by the server: its readers say which).
    std::string_view serverOlderNames;
    std::string_view file;        // under config/, as the console's commands spell it
    std::string_view section;     // "[Logging]"
    SettingKind kind = SettingKind::kNumber;
    std::string_view options;      // kOption: the words, the one of value 0 first
    SettingRange server;           // what the server takes
    SettingRange console;          // what the console takes and starts from
    bool zeroAllowed = false;      // 0 is taken besides the range (0: switched off)
    std::string_view defaultText;  // a text's default
    std::string_view deltaName;    // the name on a delta line, where not the key
    LiveChange live = LiveChange::kNextStart;
    bool required = false;  // the server does not start when its file lacks it

    constexpr std::string_view DeltaName() const { return deltaName.empty() ? key : deltaName; }
};

// Every catalogued setting, in the order of the files and their sections.
std::span<const Setting* const> AllSettings();

// The setting read under this name (its key or an older name), without regard
// to case as the readers compare; none when it is not catalogued.
const Setting* FindSetting(std::string_view name);

// The setting a delta line's SET names, without regard to case.
const Setting* FindSettingByDeltaName(std::string_view deltaName);

}  // namespace veltrane::common
