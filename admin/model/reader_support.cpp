#include "admin/model/reader_support.h"

#include <algorithm>
#include <limits>

#include "admin/model/setting_bindings.h"
#include "common/address_entry.h"
#include "common/setting_reading.h"
#include "platform/sys/ascii.h"
#include "platform/sys/path.h"

namespace veltrane::admin::detail {

std::string ConfigFilePath(const AdminModel& model, std::string_view name) {
    std::string path = model.BaseDirectory;
    path += "config\\";
    path += name;
    return path;
}

FilePtr OpenConfigFile(const AdminModel& model, std::string_view name) {
    if (model.BaseDirectory.empty()) return nullptr;
    auto resolved = sys::ResolvePath(ConfigFilePath(model, name));
    if (!resolved) return nullptr;
    return FilePtr(std::fopen(resolved->c_str(), "rb"));
}

void NoteDamaged(AdminModel& model, std::string_view name, int line) {
    std::string entry = "config\\" + std::string(name);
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

std::vector<std::string> PaddedFields(std::string_view value, int commas) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (int i = 0; i < commas; ++i) {
        std::size_t comma = common::FindNextComma(value, start);
        if (comma == std::string_view::npos) {
            fields.emplace_back(value.substr(std::min(start, value.size())));
            fields.resize(static_cast<std::size_t>(commas) + 1);
            return fields;
        }
        fields.emplace_back(value.substr(start, comma - start));
        start = comma + 1;
    }
    fields.emplace_back(value.substr(start));
    return fields;
}

KeyNames NamesOf(const common::Setting& setting) {
    KeyNames names{setting.key};
    for (std::string_view older = setting.olderNames; !older.empty();) {
        std::size_t bar = older.find('|');
        names.push_back(older.substr(0, bar));
        older.remove_prefix(bar == std::string_view::npos ? older.size() : bar + 1);
    }
    return names;
}

KeyRule Num(const common::Setting& setting) {
    KeyRule rule{NamesOf(setting), Kind::kNumber, BoundMember(setting), nullptr};
    rule.row = &setting;
    return rule;
}
KeyRule Switch(const common::Setting& setting) {
    return {NamesOf(setting), Kind::kSwitch, BoundMember(setting), nullptr, &setting};
}
KeyRule Age(const common::Setting& setting) {
    return {NamesOf(setting), Kind::kAge, BoundMember(setting), nullptr, &setting};
}
KeyRule Text(KeyNames names, Apply apply) {
    return Special(std::move(names), std::move(apply));
}
KeyRule Text(const common::Setting& setting, Apply apply) {
    return Special(setting, std::move(apply));
}
KeyRule Special(KeyNames names, Apply apply) {
    return {std::move(names), Kind::kApply, nullptr, std::move(apply)};
}
KeyRule Special(const common::Setting& setting, Apply apply) {
    return Special(NamesOf(setting), std::move(apply));
}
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
        // "address,", which it is not. Unlike the older console, which
        // passed it by without a word, it is told when the console opens.
        if (reading.no_comma)
            NoteUnreadLine(m, setting, v, reading.problem);
        else
            (m.*list)->AddRow(std::vector<std::string>{address, mask});
    });
}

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
    if (it == byName_.end()) return;
    for (const KeyRule* rule : it->second) ApplyKeyRule(*rule, model, value);
}

void ApplyKeyRule(const KeyRule& rule, AdminModel& model, const std::string& value) {
    if (rule.kind == Kind::kApply) {
        if (rule.apply) rule.apply(model, value);
        return;
    }
    std::int32_t& target = model.*rule.member;
    const common::Setting& row = *rule.row;
    switch (rule.kind) {
        case Kind::kNumber:
            if (auto read = common::ReadSettingNumber(row, value))
                target = static_cast<std::int32_t>(*read);
            break;
        case Kind::kSwitch:
            target = static_cast<std::int32_t>(row.kind == common::SettingKind::kOption
                                                   ? common::ReadOption(row, value)
                                                   : common::ReadSwitch(row, value));
            break;
        case Kind::kAge:
            target =
                static_cast<std::int32_t>(common::ReadCacheAge(value).value_or(kCacheAgeDisabled));
            break;
        case Kind::kApply:
            break;
    }
}

}  // namespace veltrane::admin::detail
