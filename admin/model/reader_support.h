// What every configuration file reader of the model shares: opening a file of
// the config folder without regard to case, the reading loop with its damage
// report, and the small value rules (leading numbers, first-letter flags,
// comma and bar splitting).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "admin/model/admin_model.h"
#include "common/ini_line.h"
#include "common/setting.h"
#include "platform/sys/ascii.h"

namespace veltrane::admin::detail {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The path of a file of the config folder: BaseDirectory + "config\" + name.
std::string ConfigFilePath(const AdminModel& model, std::string_view name);

// Opens a file of the config folder for reading, bytes as they are; none when
// it cannot be opened (the caller then keeps its defaults).
FilePtr OpenConfigFile(const AdminModel& model, std::string_view name);

// Runs the reading loop over a file and notes the file as damaged when a line
// too long for the reader stopped it before the end.
void ReadSettings(AdminModel& model, std::string_view name, std::FILE* file,
                  const common::IniSettingHandler& setting, bool longValues = false);

// Marks a file of the config folder as damaged (once), at the line that was
// too long (0: a read error).
void NoteDamaged(AdminModel& model, std::string_view name, int line = 0);

// Notes a line of the setting's list that the server discards, with the
// reason, instead of showing it as an entry.
void NoteUnreadLine(AdminModel& model, const common::Setting& setting, std::string_view value,
                    std::string_view reason);

// The leading decimal number of a list line's field, read as every program
// reads a number (common::ReadConfigNumber).
std::int32_t LeadingNumber(std::string_view text);

// True when the text begins with the letter, in either case.
bool BeginsWith(std::string_view text, char letter);

inline const char* EnabledText(bool on) {
    return on ? "T" : "F";
}
// The enabled test of list lines: "T" when the field begins with E or Y.
inline const char* EnabledOrYesText(std::string_view field) {
    return EnabledText(BeginsWith(field, 'E') || BeginsWith(field, 'Y'));
}

// Splits a value at its first `commas` commas: commas + 1 fields, the last
// running to the end of the value; none when the value has fewer commas.
std::optional<std::vector<std::string>> SplitFields(std::string_view value, int commas);

// Splits a value into commas + 1 fields as the server's readers do: a field
// the line lacks is empty, the last runs to the end of the value.
std::vector<std::string> PaddedFields(std::string_view value, int commas);

using sys::EqualsNoCase;

// Key tables of the scalar readers. A rule names its key (then its older
// names) and says how the value is stored; a catalogued value is read by its
// row through the one reader of its kind (common/setting_reading.h).
enum class Kind {
    kNumber,  // the number, by the row's range
    kSwitch,  // a flag by the row's switch rule, an option by its words
    kAge,     // a cache age: kCacheAgeDisabled when switched off, else the seconds
    kApply,   // texts, rows and the special keys: the rule's own function
};

using Apply = std::function<void(AdminModel&, const std::string&)>;

// The names a rule reads its setting under, key first.
using KeyNames = std::vector<std::string_view>;
// The setting's key and its older names.
KeyNames NamesOf(const common::Setting& setting);

struct KeyRule {
    KeyNames names;
    Kind kind;
    std::int32_t AdminModel::*member = nullptr;
    Apply apply;
    // A number read by the row's range and its rule for a value out of it.
    const common::Setting* row = nullptr;
};

// The plain rules: they store into the member the binding table gives the
// setting. Num reads the number as the server does: the row's range, and its
// rule for a value out of range (the fallback, the nearest bound, or the
// earlier value); Switch reads a flag or option by its row; Age a cache age.
KeyRule Num(const common::Setting& setting);
KeyRule Switch(const common::Setting& setting);
KeyRule Age(const common::Setting& setting);
KeyRule Text(KeyNames names, Apply apply);
KeyRule Text(const common::Setting& setting, Apply apply);
KeyRule Special(KeyNames names, Apply apply);
KeyRule Special(const common::Setting& setting, Apply apply);
// The whole value as a one-column row of the list.
KeyRule Row(const common::Setting& setting, std::unique_ptr<StringTable> AdminModel::*list);
// An address list line, split as the server splits it (common/address_entry.h)
// into a two-column row, address and mask; a value without a comma is ignored,
// as the server discards it.
KeyRule Pair(const common::Setting& setting, std::unique_ptr<StringTable> AdminModel::*list);

// A reader's rules, in order, with an index of their names: a key is found
// by one lookup rather than by comparing it with every name of every rule.
class KeyRuleTable {
  public:
    explicit KeyRuleTable(std::vector<KeyRule> rules);
    KeyRuleTable(const KeyRuleTable&) = delete;
    KeyRuleTable& operator=(const KeyRuleTable&) = delete;
    // The first rule one of whose names equals the key ignoring case.
    const KeyRule* Find(std::string_view key) const;
    // Applies every rule that reads the key: one, or each setting an older
    // name shared by several stands for, in order.
    void Apply(std::string_view key, AdminModel& model, const std::string& value) const;
    auto begin() const { return rules_.begin(); }
    auto end() const { return rules_.end(); }

  private:
    const std::vector<KeyRule> rules_;
    std::unordered_map<std::string_view, std::vector<const KeyRule*>, sys::NoCaseHash,
                       sys::NoCaseEqual>
        byName_;
};

// The key tables of the three scalar readers, for the walk over the catalogue.
const KeyRuleTable& MainKeyTable();      // Veltrane.dat
const KeyRuleTable& ScheduleKeyTable();  // schedule.dat
const KeyRuleTable& ConnectKeyTable();   // connect.dat
void ApplyKeyRule(const KeyRule& rule, AdminModel& model, const std::string& value);

}  // namespace veltrane::admin::detail
