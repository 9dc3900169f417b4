// What the catalogue of settings says of one setting, and the ways to find a
// row by the names it goes by. The rows are in settings_catalogue.h.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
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

// What counts as on for a switch, by the value's first letter in either case.
enum class SwitchRule : std::uint8_t {
    kYes,               // "Y"
    kNotNo,             // anything but "N" (an empty value too)
    kYesOrEnabled,      // "Y" or "E": the switches of most list lines
    kNotNoOrDisabled,   // anything but "N" or "D" (an empty value too)
    kEnabled,           // "E" only: an "Enabled" or "Disabled" state
};

// How the text of a number is read.
enum class NumberText : std::uint8_t {
    kDecimal,         // its leading decimal number (ReadConfigNumber)
    kFirstCharacter,  // 1 when it begins with "1", else 0: a two-way choice kept as a number
};

// What a reader takes for a number outside the bounds.
enum class OutOfRange : std::uint8_t {
    kFallback,      // the fallback (FieldDefault)
    kNearestBound,  // the bound it passed
    kIgnored,       // nothing: the earlier value stays
    kPortBits,      // the lower 16 bits, and the default where they are 0
};

// A number's bounds and default: the one range every program reads the
// setting with, and the value each starts from when the files lack it. For a
// flag or an option only the default counts (0 or 1; the option's index).
struct SettingRange {
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::int64_t defaultValue = 0;
    // What a value out of range is taken as, where that is not the default.
    // A console field left empty or out of range records the starting value
    // (StartingValue) instead; this only where the field takes the number as
    // typed, or where the default stands for "none".
    std::int64_t fieldDefault = LLONG_MIN;
    OutOfRange outOfRange = OutOfRange::kFallback;
    constexpr std::int64_t FieldDefault() const {
        return fieldDefault == LLONG_MIN ? defaultValue : fieldDefault;
    }
};

// The one way a program may show a setting otherwise than the row says,
// declared on the row with its reason. Every other difference is refused.
struct ConsoleDifference {
    enum Kind : std::uint8_t {
        kNone,
        // The console's field takes a narrower range than the readers do;
        // what the files hold is read with the row's range all the same.
        kNarrowerField,
        // The console keeps the number `disabledValue` for the server's
        // switched-off state (a value beginning with "D" in the file), and
        // starts from it because the server starts switched off.
        kDisabledAsNumber,
    };
    Kind kind = kNone;
    std::int64_t fieldMinimum = 0;
    std::int64_t fieldMaximum = 0;
    std::int64_t disabledValue = 0;
    std::string_view reason;
};

struct Setting {
    std::string_view key;  // as written in the file
    // Names read in its place by every program, "|" between them; the first
    // is the one the console's form replaces when it writes the key.
    std::string_view olderNames;
    std::string_view file;     // under config/, as the console's commands spell it
    std::string_view section;  // "[Logging]"
    SettingKind kind = SettingKind::kNumber;
    std::string_view options;  // kOption: the words, the one of value 0 first
    // kOption: what a value that begins like none of the words takes (a word
    // is known by its first letter, in either case).
    std::int64_t unknownOption = 0;
    SwitchRule switchRule = SwitchRule::kYes;      // kFlag: what counts as on
    NumberText numberText = NumberText::kDecimal;  // kNumber: how its text is read
    // The one range and default, as the server's readers and engine take
    // them; the console and the wizards start from and read with it.
    SettingRange server;
    bool zeroAllowed = false;      // 0 is taken besides the range (0: switched off)
    std::string_view defaultText;  // a text's default
    std::string_view deltaName;    // the name on a delta line, where not the key
    LiveChange live = LiveChange::kNextStart;
    bool required = false;  // the server does not start when its file lacks it
    // The default stands for "none" (0: no limit) and lies outside the range:
    // no value a file holds gives it.
    bool defaultIsNone = false;
    ConsoleDifference consoleDifference;  // declared, with its reason; none by default
    // Nothing in this system acts on the value: the server never reads it,
    // or takes it (and may log its change) for a service this system does
    // not have. The console says so beside the control that edits it. A
    // default the console itself applies to the accounts it makes acts
    // through them and is not marked.
    bool withoutEffect = false;

    constexpr std::string_view DeltaName() const { return deltaName.empty() ? key : deltaName; }
};

// What a reader stores for the number a file holds for the setting, by the
// row's range and its rule for a value out of range; none where the rule
// leaves the earlier value.
std::optional<std::int64_t> NumberRead(const Setting& setting, std::int64_t value);

// The value a program starts from when the files lack the setting: the
// default, or the number the row declares for the server's switched-off state.
std::int64_t StartingValue(const Setting& setting);

// The bounds the console's field takes: the row's, or the narrower ones the
// row declares.
std::int64_t FieldMinimum(const Setting& setting);
std::int64_t FieldMaximum(const Setting& setting);

// Every catalogued setting, in the order of the files and their sections.
std::span<const Setting* const> AllSettings();

// The setting read under this name (its key or an older name), without regard
// to case as the readers compare; none when it is not catalogued.
const Setting* FindSetting(std::string_view name);

// The setting a delta line's SET names, without regard to case.
const Setting* FindSettingByDeltaName(std::string_view deltaName);

}  // namespace veltrane::common
