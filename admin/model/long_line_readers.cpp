// The readers of the files whose lines carry whole lists and may be of any
// length: autocc.dat, respond.dat and Ravelin.dat. Lists inside a field are
// separated by "|".
#include <algorithm>

#include "admin/model/config_readers.h"
#include "admin/model/reader_support.h"
#include "common/feature_lines.h"
#include "common/processing_lines.h"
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
std::int32_t AppendItems(StringTable& list, const std::vector<std::string>& items) {
    std::int32_t count = 0;
    for (const std::string& item : items) {
        if (list.AddRow(std::vector<std::string>{item})) ++count;
    }
    return count;
}

std::int32_t Flag(bool on) {
    return on ? 1 : 0;
}

std::unique_ptr<RavelinTypeSetRecord> MakeTypeSet(const common::TypeSetLine& line) {
    auto set = std::make_unique<RavelinTypeSetRecord>();
    set->description = line.description;
    set->storage_enabled = Flag(line.store);
    set->storage_location = static_cast<std::int32_t>(line.storagePlace);
    set->storage_path = line.storagePath;
    set->file_naming = static_cast<std::int32_t>(line.naming);
    set->duplicate_handling = static_cast<std::int32_t>(line.duplicates);
    set->removal_enabled = Flag(line.remove);
    set->removal_method = static_cast<std::int32_t>(line.removal);
    set->replacement_file = line.replacementFile;
    set->parse_replacement = Flag(line.expandReplacement);
    set->send_to_address = line.forwardAddress;
    set->reply_to_originator = Flag(line.reply);
    set->reply_message_file = line.replyFile;
    set->send_alert = Flag(line.alert);
    set->alert_address = line.alertAddress;
    set->alert_message_file = line.alertFile;
    set->virus_scan_enabled = Flag(line.virusScan);
    set->scanner_login = line.scannerLogin;
    set->scanner_password = line.scannerPassword;
    set->infection_rule = line.infectionRule;
    set->mime_type_count = AppendItems(set->mime_types, line.mimeTypes);
    set->file_name_count = AppendItems(set->file_names, line.fileNamePatterns);
    return set;
}

}  // namespace

namespace {

bool HasNoCase(const std::vector<std::string>& list, std::string_view text) {
    return std::any_of(list.begin(), list.end(),
                       [text](const std::string& item) { return EqualsNoCase(item, text); });
}

// Replays SUBSCRBE.DAT as the server does over the entries it takes (the
// rows' addresses and their non-empty targets) and notes on each record the
// members the replay adds and the targets it takes out.
void ReadSubscriptions(AdminModel& model, const std::vector<AutoCCRecord*>& taken,
                       const std::vector<std::string>& addresses) {
    FilePtr file = OpenConfigFile(model, "SUBSCRBE.DAT");
    if (!file) return;
    std::vector<std::vector<std::string>> members(taken.size());
    std::vector<common::SubscribedList> lists;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        for (const std::string& t : taken[i]->targets)
            if (!t.empty()) members[i].push_back(t);
        lists.push_back({addresses[i], &members[i]});
    }
    ReadSettings(model, "SUBSCRBE.DAT", file.get(),
                 [&](const std::string& key, const std::string& value) {
                     common::ApplySubscriptionLine(key, value, lists);
                 });
    for (std::size_t i = 0; i < taken.size(); ++i) {
        AutoCCRecord& record = *taken[i];
        for (const std::string& m : members[i])
            if (!HasNoCase(record.targets, m)) record.mail_added.push_back(m);
        for (const std::string& t : record.targets)
            if (!t.empty() && !HasNoCase(members[i], t)) record.mail_removed.push_back(t);
    }
}

}  // namespace

void ReadAutoCCDat(AdminModel& model) {
    std::vector<AutoCCRecord*> taken;  // the entries the server takes, in file order
    std::vector<std::string> addresses;
    ReadLongFile(model, "autocc.dat", [&](const std::string& key, const std::string& value) {
        if (!EqualsNoCase(key, S::AutoCC.key)) return;
        const common::AutoCCLine line = common::ReadAutoCCLine(value);
        // The server takes an entry only with all its option digits; a
        // shorter line is told as unread instead of shown. An entry without
        // a target is shown: it is how a new list is made before its first
        // address is added (the server copies to no one).
        if (line.notRead == common::kAutoCCOptionsShort) {
            NoteUnreadLine(model, S::AutoCC, value, line.notRead);
            return;
        }
        auto record = std::make_unique<AutoCCRecord>();
        auto flags = record->OptionFlags();
        for (std::size_t k = 0; k < flags.size(); ++k) *flags[k] = line.options[k] ? 1 : 0;
        record->targets = line.targets;
        record->target_count = static_cast<std::int32_t>(record->targets.size());
        if (line.notRead.empty()) {
            taken.push_back(record.get());
            addresses.push_back(line.address);
        }
        StringTable& table = *model.AutoCCTable;
        StringTableRow* row = table.AddRow(std::vector<std::string>{line.address});
        table.AttachRecord(row, std::move(record));
    });
    ReadSubscriptions(model, taken, addresses);
}

void ReadRespondDat(AdminModel& model) {
    ReadLongFile(model, "respond.dat", [&](const std::string& key, const std::string& value) {
        if (!EqualsNoCase(key, S::AutoResponder.key)) return;
        // Read as the server reads it, so that the page shows what the
        // responder does: a retain field written Yes is on, a line short of
        // fields is shown, and the texts are taken whole.
        const common::ResponderLine line = common::ReadResponderLine(value);
        auto record = std::make_unique<AutoResponderRecord>();
        record->retain_address = line.retain ? 1 : 0;
        record->subject = line.subject;
        record->reply_address = line.replyAddress;
        record->message_file = line.messageFile;
        record->subscribe_to = line.subscribeList;
        record->unsubscribe_from = line.unsubscribeList;
        record->attachment_count = AppendItems(record->attachments, line.attachments);
        record->security_count = AppendItems(record->security_items, line.security);
        StringTable& table = *model.AutoResponderTable;
        StringTableRow* row = table.AddRow({EnabledText(line.enabled), line.address});
        table.AttachRecord(row, std::move(record));
    });
}

void ReadRavelinDat(AdminModel& model) {
    // Type sets wait here, with the name of their rule, until the whole file
    // is read: a type set line may stand before its rule line.
    struct PendingTypeSet {
        std::string rule;
        std::unique_ptr<RavelinTypeSetRecord> set;
        std::string value;
    };
    std::vector<PendingTypeSet> pending;

    ReadLongFile(model, "Ravelin.dat", [&](const std::string& key, const std::string& value) {
        if (EqualsNoCase(key, S::RavelinRule.key)) {
            const common::RavelinRuleLine line = common::ReadRavelinRuleLine(value);
            auto rule = std::make_unique<RavelinRuleRecord>();
            rule->name = line.name;
            rule->description = line.description;
            rule->r_flag = BeginsWith(line.marker, 'R') ? 0 : 1;
            StringTable& table = *model.RavelinRuleTable;
            StringTableRow* row = table.AddRow(std::vector<std::string>{line.name});
            table.AttachRecord(row, std::move(rule));
        } else if (EqualsNoCase(key, S::RavelinPortalFromSMTPLocalRule.key)) {
            model.RavelinPortalFromSMTPLocalRule = value;
        } else if (EqualsNoCase(key, S::RavelinPortalFromSMTPRemoteRule.key)) {
            model.RavelinPortalFromSMTPRemoteRule = value;
        } else if (EqualsNoCase(key, S::RavelinPortalFromSMTPExternalRule.key)) {
            model.RavelinPortalFromSMTPExternalRule = value;
        } else if (EqualsNoCase(key, S::RavelinTypeSetInfo.key)) {
            // Read as the server reads it: a switch written Yes or Y is on,
            // as one written E is.
            const common::TypeSetLine line = common::ReadTypeSetLine(value);
            pending.push_back({line.rule, MakeTypeSet(line), value});
        }
    });

    // Each type set joins the chain of the first rule whose name matches its
    // rule name ignoring case, in file order; one naming no rule, which the
    // server drops, is told as unread.
    for (PendingTypeSet& item : pending) {
        StringTableRow* row = model.RavelinRuleTable->FindNoCase(item.rule, 0);
        if (!row) {
            NoteUnreadLine(model, S::RavelinTypeSetInfo, item.value, common::kTypeSetWithoutRule);
            continue;
        }
        if (auto* rule = row->RecordAs<RavelinRuleRecord>()) {
            rule->type_sets.push_back(std::move(item.set));
        }
    }
}

}  // namespace veltrane::admin
