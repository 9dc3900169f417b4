// The readers of the files whose lines carry whole lists and may be of any
// length: autocc.dat, respond.dat and Ravelin.dat. Lists inside a field are
// separated by "|".
#include "admin/model/config_readers.h"
#include "admin/model/reader_support.h"
#include "common/setting_reading.h"
#include "common/settings_catalogue.h"

namespace veltrane::admin {
namespace {

using namespace detail;
namespace S = common::settings;

void ReadLongFile(AdminModel& model, std::string_view name, const common::IniSettingHandler& line) {
    FilePtr file = OpenConfigFile(model, name);
    if (!file) return;
    ReadSettings(model, name, file.get(), line, /*longValues=*/true);
}

// Appends every "|" item of a field to a one-column list; returns how many.
std::int32_t AppendItems(StringTable& list, std::string_view field) {
    std::int32_t count = 0;
    for (std::string& item : SplitBars(field)) {
        if (list.AddRow(std::vector<std::string>{std::move(item)})) ++count;
    }
    return count;
}

std::int32_t FlagE(std::string_view field) {
    return BeginsWith(field, 'E') ? 1 : 0;
}

std::unique_ptr<RavelinTypeSetRecord> MakeTypeSet(const std::vector<std::string>& f) {
    auto set = std::make_unique<RavelinTypeSetRecord>();
    set->description = f[1];
    set->storage_enabled = FlagE(f[2]);
    set->storage_location = BeginsWith(f[3], 'A') ? 0 : BeginsWith(f[3], 'M') ? 1 : 2;
    set->storage_path = f[4];
    set->file_naming = BeginsWith(f[5], 'O') ? 0 : 1;
    set->duplicate_handling = BeginsWith(f[6], 'I') ? 0 : BeginsWith(f[6], 'O') ? 1 : 2;
    set->removal_enabled = FlagE(f[7]);
    set->removal_method = BeginsWith(f[8], 'C') ? 0 : 1;
    set->replacement_file = f[9];
    set->parse_replacement = FlagE(f[10]);
    set->send_to_address = f[11];
    set->reply_to_originator = FlagE(f[12]);
    set->reply_message_file = f[13];
    set->send_alert = FlagE(f[14]);
    set->alert_address = f[15];
    set->alert_message_file = f[16];
    set->virus_scan_enabled = FlagE(f[17]);
    set->scanner_login = f[18];
    set->scanner_password = f[19];
    set->infection_rule = f[20];
    set->mime_type_count = AppendItems(set->mime_types, f[21]);
    set->file_name_count = AppendItems(set->file_names, f[22]);
    return set;
}

}  // namespace

void ReadAutoCCDat(AdminModel& model) {
    ReadLongFile(model, "autocc.dat", [&](const std::string& key, const std::string& value) {
        if (!EqualsNoCase(key, S::AutoCC.key)) return;
        const std::vector<std::string> f = PaddedFields(value, 2);
        const std::string& options = f[1];
        // The server takes an entry only with all its option digits; it
        // passes a shorter line by, so the console does not show it either.
        // An entry without a target is shown: it is how a new list is made
        // before its first address is added (the server copies to no one).
        if (!common::AutoCCOptionsComplete(options)) return;
        auto record = std::make_unique<AutoCCRecord>();
        auto flags = record->OptionFlags();
        for (std::size_t k = 0; k < flags.size(); ++k) *flags[k] = options[k] == '1' ? 1 : 0;
        record->targets = SplitBars(f[2]);
        record->target_count = static_cast<std::int32_t>(record->targets.size());
        StringTable& table = *model.AutoCCTable;
        StringTableRow* row = table.AddRow(std::vector<std::string>{f[0]});
        table.AttachRecord(row, std::move(record));
    });
}

void ReadRespondDat(AdminModel& model) {
    ReadLongFile(model, "respond.dat", [&](const std::string& key, const std::string& value) {
        if (!EqualsNoCase(key, S::AutoResponder.key)) return;
        const auto f = PaddedFields(value, 9);
        auto record = std::make_unique<AutoResponderRecord>();
        record->retain_address = BeginsWith(f[2], 'E') ? 1 : 0;
        record->subject = f[3];
        record->reply_address = f[4];
        record->message_file = f[5];
        record->subscribe_to = f[6];
        record->unsubscribe_from = f[7];
        record->attachment_count = AppendItems(record->attachments, f[8]);
        record->security_count = AppendItems(record->security_items, f[9]);
        StringTable& table = *model.AutoResponderTable;
        StringTableRow* row = table.AddRow({EnabledOrYesText(f[1]), f[0]});
        table.AttachRecord(row, std::move(record));
    });
}

void ReadRavelinDat(AdminModel& model) {
    // Type sets wait here, with the name of their rule, until the whole file
    // is read: a type set line may stand before its rule line.
    struct PendingTypeSet {
        std::string rule;
        std::unique_ptr<RavelinTypeSetRecord> set;
    };
    std::vector<PendingTypeSet> pending;

    ReadLongFile(model, "Ravelin.dat", [&](const std::string& key, const std::string& value) {
        if (EqualsNoCase(key, S::RavelinRule.key)) {
            const auto f = PaddedFields(value, 2);
            auto rule = std::make_unique<RavelinRuleRecord>();
            rule->name = f[0];
            rule->description = f[2];
            rule->r_flag = BeginsWith(f[1], 'R') ? 0 : 1;
            StringTable& table = *model.RavelinRuleTable;
            StringTableRow* row = table.AddRow(std::vector<std::string>{f[0]});
            table.AttachRecord(row, std::move(rule));
        } else if (EqualsNoCase(key, S::RavelinPortalFromSMTPLocalRule.key)) {
            model.RavelinPortalFromSMTPLocalRule = value;
        } else if (EqualsNoCase(key, S::RavelinPortalFromSMTPRemoteRule.key)) {
            model.RavelinPortalFromSMTPRemoteRule = value;
        } else if (EqualsNoCase(key, S::RavelinPortalFromSMTPExternalRule.key)) {
            model.RavelinPortalFromSMTPExternalRule = value;
        } else if (EqualsNoCase(key, S::RavelinTypeSetInfo.key)) {
            const auto f = PaddedFields(value, 22);
            pending.push_back({f[0], MakeTypeSet(f)});
        }
    });

    // Each type set joins the chain of the first rule whose name matches its
    // rule name ignoring case, in file order; one naming no rule is dropped.
    for (PendingTypeSet& item : pending) {
        StringTableRow* row = model.RavelinRuleTable->FindNoCase(item.rule, 0);
        if (!row) continue;
        if (auto* rule = row->RecordAs<RavelinRuleRecord>()) {
            rule->type_sets.push_back(std::move(item.set));
        }
    }
}

}  // namespace veltrane::admin
