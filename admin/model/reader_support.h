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
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/model/model_members.h"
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

// Splits a value at its first `commas` commas: commas + 1 fields, the last
// running to the end of the value; none when the value has fewer commas.
std::optional<std::vector<std::string>> SplitFields(std::string_view value, int commas);

using sys::EqualsNoCase;

// Key tables of the scalar readers, derived from the catalogue. Each row of a
// file is read by the member its binding names (model_members.h), through
// the one reader of the row's kind (common/setting_reading.h): a number by
// the row's range, a flag or option by its rule or words, a cache age, a text
// as written. A row whose reading is the reader's own (a list, a line that
// sets several members, a value read apart from the table) has an override,
// keyed by its row, in the reader that owns it.
enum class Kind {
    kNumber,  // the number, by the row's range
    kSwitch,  // a flag by the row's switch rule, an option by its words
    kAge,     // a cache age: kCacheAgeDisabled when switched off, else the seconds
    kApply,   // texts, rows and the overrides: the rule's own function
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
    // The catalogue row the rule reads.
    const common::Setting* row = nullptr;
};

// The overrides. Special reads the row with the reader's own function; Row
// takes the whole value as a one-column row of the list; Pair splits an
// address list line as the server splits it (common/address_entry.h) into a
// two-column row, address and mask, and notes a value without a comma as a
// line the server discards. NotInTable leaves a row of the file to the reader
// itself (it reads the row apart from the table) or unread (the console holds
// no value for it).
KeyRule Special(const common::Setting& setting, Apply apply);
KeyRule Row(const common::Setting& setting, std::unique_ptr<StringTable> AdminModel::*list);
KeyRule Pair(const common::Setting& setting, std::unique_ptr<StringTable> AdminModel::*list);
KeyRule NotInTable(const common::Setting& setting);

// The rules of one file ("Veltrane.dat", in any case) derived from a
// catalogue: one per row of the file, in the catalogue's order, its override
// where it has one, else the rule its binding gives. `unbound` names the rows
// of the file with neither, `stray` the overrides of rows that are not the
// file's; a table is whole when both are empty.
struct DerivedKeyRules {
    std::vector<KeyRule> rules;
    std::vector<const common::Setting*> unbound;
    std::vector<const common::Setting*> stray;
};
DerivedKeyRules DeriveKeyRules(std::string_view file,
                               std::span<const common::Setting* const> catalogue,
                               std::span<const NumberBinding> numbers,
                               std::span<const TextBinding> texts, std::vector<KeyRule> overrides);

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

// The rules of a file of the catalogue, read into the console's bindings with
// the reader's overrides. A row of the file without a rule, or an override
// for a row of another file, stops the program at once, naming the row,
// instead of leaving a setting read by one program and not the other.
std::vector<KeyRule> CatalogueKeyRules(std::string_view file, std::vector<KeyRule> overrides);

// The key tables of the three scalar readers.
const KeyRuleTable& MainKeyTable();      // Veltrane.dat
const KeyRuleTable& ScheduleKeyTable();  // schedule.dat
const KeyRuleTable& ConnectKeyTable();   // connect.dat
void ApplyKeyRule(const KeyRule& rule, AdminModel& model, const std::string& value);

// Reads a file of the config folder through a key table; false when the file
// is not there.
bool ReadKeyTableFile(AdminModel& model, std::string_view name, const KeyRuleTable& table);

}  // namespace veltrane::admin::detail
