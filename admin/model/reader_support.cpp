/*
 * Turns the lines of a configuration file into values of the model, by way of rules built from the
 * settings catalogue. DeriveKeyRules picks a rule for each row of one file, CatalogueKeyRules
 * stops the program when a row is left without one, and KeyRuleTable indexes the result by key
 * name. ReadKeyTableFile then opens the file and hands each key and value to the table, which
 * stores through ApplyKeyRule. Rules, bindings and names refer to the catalogue's own Setting
 * objects by address, so those must outlive every table. Damaged files and discarded lines are
 * collected in the model.
 */
#include "admin/model/reader_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "admin/model/model_members.h"
#include "common/address_entry.h"
#include "common/setting_reading.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "platform/sys/path.h"

namespace veltrane::admin::detail {

// No separator is put between the two parts, so BaseDirectory must already end with one:
// "C:\Mail\" and "connect.dat" give "C:\Mail\config\connect.dat".
std::string ConfigFilePath(const AdminModel& model, std::string_view name) {
    std::string path = model.BaseDirectory;
    path += "config\\";
    path += name;
    return path;
}

FilePtr OpenConfigFile(const AdminModel& model, std::string_view name) {
    // Without a base directory the path would be relative, and a config folder under the current
    // directory could be read instead.
    if (model.BaseDirectory.empty()) return nullptr;
    auto resolved = sys::ResolvePath(ConfigFilePath(model, name));
    if (!resolved) return nullptr;
    return FilePtr(std::fopen(resolved->c_str(), "rb"));
}

void NoteDamaged(AdminModel& model, std::string_view name, int line) {
    std::string entry = "config\\" + std::string(name);
    // The first note of a file wins: a later one for the same name is dropped together with its
    // line number.
    for (const AdminModel::DamagedFile& d : model.DamagedConfigFiles)
        if (d.file == entry) return;
    model.DamagedConfigFiles.push_back({std::move(entry), line});
}

void NoteUnreadLine(AdminModel& model, const common::Setting& setting, std::string_view value,
                    std::string_view reason) {
    model.UnreadConfigLines.push_back({"config\\" + std::string(setting.file),
                                       std::string(setting.key), std::string(value),
                                       std::string(reason)});
}

void ReadSettings(AdminModel& model, std::string_view name, std::FILE* file,
                  const common::IniSettingHandler& setting, bool longValues) {
    common::IniReadResult result =
        common::ForEachIniSetting(file, setting, longValues, common::IniLineRule::kConfigFile);
    // A line the reader had to cut ends the file early: say so instead of
    // silently losing every entry after it. A cut line that did not end with
    // the file is one that hit the limit, whatever its length after trimming.
    bool stoppedEarly = result.lastCode == common::kIniLineCut && !std::feof(file);
    if (result.lineTooLong || stoppedEarly)
        NoteDamaged(model, name, result.lineNumber);
    else if (std::ferror(file))
        NoteDamaged(model, name);
}

std::int32_t LeadingNumber(std::string_view text) {
    return static_cast<std::int32_t>(common::ReadConfigNumber(text));
}

bool BeginsWith(std::string_view text, char letter) {
    return !text.empty() && sys::Lower(text.front()) == sys::Lower(letter);
}

// Commas past the requested count stay in the last field: "a,b,c,d" with 2 commas gives "a", "b"
// and "c,d", while "a,b" with 2 gives none. Empty fields are kept as empty strings.
std::optional<std::vector<std::string>> SplitFields(std::string_view value, int commas) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (int i = 0; i < commas; ++i) {
        std::size_t comma = common::FindNextComma(value, start);
        if (comma == std::string_view::npos) return std::nullopt;
        fields.emplace_back(value.substr(start, comma - start));
        start = comma + 1;
    }
    fields.emplace_back(value.substr(start));
    return fields;
}

// The names are views into the setting's own text, not copies. Older names "A|B" add "A", then
// "B"; empty older names leave the key alone.
KeyNames NamesOf(const common::Setting& setting) {
    KeyNames names{setting.key};
    for (std::string_view older = setting.olderNames; !older.empty();) {
        std::size_t bar = older.find('|');
        names.push_back(older.substr(0, bar));
        older.remove_prefix(bar == std::string_view::npos ? older.size() : bar + 1);
    }
    return names;
}

namespace {

KeyRule Plain(const common::Setting& setting, Kind kind, std::int32_t AdminModel::*member) {
    return {NamesOf(setting), kind, member, nullptr, &setting};
}

// The rule a binding gives a row: a cache age where the console keeps the
// server's switched-off age as a number, else by the row's kind.
KeyRule BoundRule(const common::Setting& setting, std::int32_t AdminModel::*member) {
    // This test comes before the one for the row's kind, because a number row with this difference
    // would otherwise be read as a plain number.
    if (setting.consoleDifference.kind == common::ConsoleDifference::kDisabledAsNumber)
        return Plain(setting, Kind::kAge, member);
    if (setting.kind == common::SettingKind::kNumber) return Plain(setting, Kind::kNumber, member);
    return Plain(setting, Kind::kSwitch, member);
}

}  // namespace

KeyRule Special(const common::Setting& setting, Apply apply) {
    return {NamesOf(setting), Kind::kApply, nullptr, std::move(apply), &setting};
}
// The list is held as a pointer to member and looked up on each call, so one rule serves any
// model; the model's list must exist by then.
KeyRule Row(const common::Setting& setting, std::unique_ptr<StringTable> AdminModel::*list) {
    return Special(setting, [list](AdminModel& m, const std::string& v) {
        (m.*list)->AddRow(std::vector<std::string>{v});
    });
}
KeyRule Pair(const common::Setting& setting, std::unique_ptr<StringTable> AdminModel::*list) {
    return Special(setting, [list, &setting](AdminModel& m, const std::string& v) {
        std::string address, mask;
        const common::AddressReading reading = common::ReadAddressLine(v, &address, &mask);
        // A line without its mask field has no row: shown as address and
        // empty mask, it would look like the entry the server holds for
        // "address,", which it is not. It is told when the console opens,
        // so that the operator learns the server passes it by.
        if (reading.no_comma)
            NoteUnreadLine(m, setting, v, reading.problem);
        else
            (m.*list)->AddRow(std::vector<std::string>{address, mask});
    });
}
// The empty name list is the mark DeriveKeyRules looks for: the row counts as covered, yet no rule
// is made for it.
KeyRule NotInTable(const common::Setting& setting) {
    return {{}, Kind::kApply, nullptr, nullptr, &setting};
}

// An override goes before a number binding, and that before a text binding. Rows are matched by
// the address of the Setting, so a binding to an equal copy would not be found.
DerivedKeyRules DeriveKeyRules(std::string_view file,
                               std::span<const common::Setting* const> catalogue,
                               std::span<const NumberBinding> numbers,
                               std::span<const TextBinding> texts, std::vector<KeyRule> overrides) {
    DerivedKeyRules derived;
    // Points into `overrides`, which must not grow or shrink while the map is in use.
    std::unordered_map<const common::Setting*, KeyRule*> overrideOf;
    for (KeyRule& rule : overrides) {
        if (!rule.row || !EqualsNoCase(rule.row->file, file))
            derived.stray.push_back(rule.row);
        else
            overrideOf.emplace(rule.row, &rule);
    }
    for (const common::Setting* setting : catalogue) {
        if (!EqualsNoCase(setting->file, file)) continue;
        if (auto it = overrideOf.find(setting); it != overrideOf.end()) {
            if (!it->second->names.empty()) derived.rules.push_back(std::move(*it->second));
            continue;
        }
        auto number = std::find_if(numbers.begin(), numbers.end(),
                                   [&](const NumberBinding& n) { return &n.setting == setting; });
        if (number != numbers.end()) {
            derived.rules.push_back(BoundRule(*setting, number->member));
            continue;
        }
        auto text = std::find_if(texts.begin(), texts.end(),
                                 [&](const TextBinding& t) { return &t.setting == setting; });
        if (text != texts.end()) {
            // The function pointer is copied so that the rule does not depend on the binding
            // table.
            auto store = text->store;
            derived.rules.push_back(Special(
                *setting, [store](AdminModel& m, const std::string& v) { store(m, v); }));
            continue;
        }
        derived.unbound.push_back(setting);
    }
    return derived;
}

std::vector<KeyRule> CatalogueKeyRules(std::string_view file, std::vector<KeyRule> overrides) {
    DerivedKeyRules derived = DeriveKeyRules(file, common::AllSettings(), NumberBindings(),
                                             TextBindings(), std::move(overrides));
    // Every faulty row is printed before the program stops, so one run names them all. The lengths
    // are passed because the views need not end in a null character.
    for (const common::Setting* setting : derived.unbound)
        std::fprintf(stderr, "%.*s: %.*s has neither a binding nor an override of the console\n",
                     static_cast<int>(file.size()), file.data(),
                     static_cast<int>(setting->key.size()), setting->key.data());
    // A stray override may carry no row at all, hence the null checks.
    for (const common::Setting* setting : derived.stray)
        std::fprintf(stderr, "%.*s: an override reads %.*s, a setting of another file\n",
                     static_cast<int>(file.size()), file.data(),
                     setting ? static_cast<int>(setting->key.size()) : 0,
                     setting ? setting->key.data() : "");
    if (!derived.unbound.empty() || !derived.stray.empty()) std::abort();
    // The move is needed because a member of a local is not moved from by itself; without it the
    // rules would be copied.
    return std::move(derived.rules);
}

// True means only that the file was opened. After damage, the values read up to that point stay in
// the model.
bool ReadKeyTableFile(AdminModel& model, std::string_view name, const KeyRuleTable& table) {
    FilePtr file = OpenConfigFile(model, name);
    if (!file) return false;
    ReadSettings(model, name, file.get(), [&](const std::string& key, const std::string& value) {
        table.Apply(key, model, value);
    });
    return true;
}

// The index holds pointers into rules_, so the vector is const and the table cannot be copied.
// Rules sharing a name are listed in table order, which is what Find and Apply rely on.
KeyRuleTable::KeyRuleTable(std::vector<KeyRule> rules) : rules_(std::move(rules)) {
    for (const KeyRule& rule : rules_)
        for (std::string_view name : rule.names) byName_[name].push_back(&rule);
}

const KeyRule* KeyRuleTable::Find(std::string_view key) const {
    auto it = byName_.find(key);
    return it == byName_.end() ? nullptr : it->second.front();
}

void KeyRuleTable::Apply(std::string_view key, AdminModel& model, const std::string& value) const {
    auto it = byName_.find(key);
    // A key no rule names is passed over silently.
    if (it == byName_.end()) return;
    for (const KeyRule* rule : it->second) ApplyKeyRule(*rule, model, value);
}

void ApplyKeyRule(const KeyRule& rule, AdminModel& model, const std::string& value) {
    // These rules must leave before the member is dereferenced below, as theirs is null.
    if (rule.kind == Kind::kApply) {
        if (rule.apply) rule.apply(model, value);
        return;
    }
    std::int32_t& target = model.*rule.member;
    const common::Setting& row = *rule.row;
    switch (rule.kind) {
        case Kind::kNumber:
            // A value that gives no number leaves the member as it was, with its default or what
            // an earlier line set.
            if (auto read = common::ReadSettingNumber(row, value))
                target = static_cast<std::int32_t>(*read);
            break;
        case Kind::kSwitch:
            // Flags and options share this kind, so the row itself decides which reader applies.
            target = static_cast<std::int32_t>(row.kind == common::SettingKind::kOption
                                                   ? common::ReadOption(row, value)
                                                   : common::ReadSwitch(row, value));
            break;
        case Kind::kAge:
            target =
                static_cast<std::int32_t>(common::ReadCacheAge(value).value_or(kCacheAgeDisabled));
            break;
        // Already handled above; listed so that the switch names every kind.
        case Kind::kApply:
            break;
    }
}

}  // namespace veltrane::admin::detail
