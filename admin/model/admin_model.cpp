/*
 * Gives the console's model its starting state and lends out its rule records. InitModelDefaults
 * sets the scalar settings from the catalogue, puts a new table behind each pointer that Lists()
 * returns, and then fills the audit event and system message tables. Lists() and kListShapes are
 * tied only by position, so the order of one is the order of the other. TakeRavelinRuleRecords
 * works on a model filled later: it moves the rule records out to the caller and leaves their
 * descriptions in the rows.
 */
#include "admin/model/admin_model.h"

#include "admin/model/model_members.h"
#include "common/settings_catalogue.h"

namespace veltrane::admin {

const std::vector<SystemMessageDefinition>& SystemMessageDefinitions() {
    static const std::vector<SystemMessageDefinition> table = {
        {"SYSM0001.TXT", kSystemMessage, "User request to update forwarding status to on success",
         "This system message is sent to a user when they remotely update their forwarding "
         "status to 'on' successfully"},
        {"SYSM0003.TXT", kSystemMessage, "User request to update forwarding status to off success",
         "This system message is sent to a user when they remotely update their forwarding "
         "status to 'off' successfully"},
        {"SYSM0004.TXT", kSystemMessage, "User request to update forwarding status failure",
         "This system message is sent to a user when they remotely attempt to update their "
         "forwarding status and the request fails"},
        {"SYSM0005.TXT", kSystemMessage, "User request to change forwarding e-mail address success",
         "This system message is sent to a user when they remotely update their forwarding "
         "address"},
        {"SYSM0006.TXT", kSystemMessage, "User request to change forwarding e-mail address failure",
         "This system message is sent to a user when they attempt to remotely update their "
         "forwarding address and the request fails"},
        {"SYSM0007.TXT", kSystemMessage, "User request to update NetNotify status to on success",
         "This system message is sent to a user when they remotely update their NetNotify status "
         "to on successfully"},
        {"SYSM0009.TXT", kSystemMessage, "User request to update NetNotify status to off success",
         "This system message is sent to a user when they remotely update their NetNotify status "
         "to off successfully"},
        {"SYSM0010.TXT", kSystemMessage, "User request to update NetNotify status failure",
         "This system message is sent to a user when they remotely attempt to update their "
         "NetNotify status and the request fails"},
        {"SYSM0013.TXT", kSystemMessage, "Global help file request",
         "This system message is sent to a user when they request the system help file"},
        {"SYSM0014.TXT", kSystemMessage, "Delivery of mail failed for one or more recipients",
         "This system message is sent to the originator of a message that fails to be delivered "
         "to one or more of the intended recipients.\r\n\r\nThis message requires DSN to be "
         "enabled"},
        {"SYSM0015.TXT", kSystemMessage, "Delivery of mail succeeded for one or more recipients",
         "This system message is sent to the originator of a message that is delivered "
         "successfully to one or more of the intended recipients.\r\n\r\nThis message requires "
         "DSN to be enabled"},
        {"SYSM0016.TXT", kSystemMessage, "Message downloaded from POP server exceeds limit",
         "This system message is sent to the intended recipient of a message that exceeds the "
         "POP download threshold"},
        {"SYSM0017.TXT", kSystemMessage, "Return notification for message too large for download",
         "This system message is sent to the originator of a message that exceeds the POP "
         "download threshold"},
        {"SYSM0018.TXT", kSystemMessage, "User request to have forward as MIME success",
         "This system message is sent to a user when they remotely update their forwarding "
         "method to 'MIME attachment' successfully"},
        {"SYSM0019.TXT", kSystemMessage, "User request to forward with no modification success",
         "This system message is sent to a user when they remotely update their forwarding "
         "method to 'unmodified' successfully"},
        {"SYSM0020.TXT", kSystemMessage, "User request to change message forwarding method failure",
         "This system message is sent to a user when they attempt to remotely update their "
         "forwarding method and the request fails"},
        {"SYSM0021.TXT", kSystemSubjectText,
         "Provide the subject for a forwarded message as attachment",
         "This text is used as the subject of messages that are forwarded as MIME attachments"},
        {"SYSM0022.TXT", kSystemWindowTitle, "Activity window default title",
         "The activity window title on the Veltrane NLM"},
        {"SYSM0023.TXT", kSystemGreeting, "POP server greeting message",
         "Changes the greeting message on the first '+OK' transaction for a POP session"},
        {"SYSM0024.TXT", kSystemGreeting, "SMTP server greeting message",
         "Changes the greeting message on the first '220' transaction for an SMTP session"},
    };
    return table;
}

// Drops the tables in the order of Lists(), AliasTable first, before the members' own destruction
// would do it in reverse order of declaration. A pointer that was never filled is null, and
// resetting it does nothing.
AdminModel::~AdminModel() {
    for (auto* list : Lists()) list->reset();
}

// Returns the addresses of the model's owning pointers, not of the tables, so a caller can fill or
// reset the members through them. The addresses hold only as long as the model does. A new list
// must go in at the same position here and in kListShapes, with kListCount raised:
// UserAccountTable, for example, is index 12 in both. A slip in the order still compiles, but
// gives tables the wrong column counts.
std::vector<std::unique_ptr<StringTable>*> AdminModel::Lists() {
    return {&AliasTable,
            &ParseToTable,
            &ParseFromTable,
            &POPFirewallTable,
            &SMTPFirewallTable,
            &IMAPFirewallTable,
            &NNTPFirewallTable,
            &HTTPFirewallTable,
            &KavrinFirewallTable,
            &AntiRelayTable,
            &ETRNServerQueueTable,
            &ETRNActivatorTable,
            &UserAccountTable,
            &POPCollectorTable,
            &ReplaceRuleTable,
            &AutoCCTable,
            &AutoResponderTable,
            &HostedDomainTable,
            &RemoteDomainTable,
            &ScheduleTable,
            &PersistentLoginTable,
            &ScanDirTable,
            &NetNotifyServerTable,
            &TollivarPathTable,
            &PrintDisplayTypeTable,
            &PrintSuppressTypeTable,
            &PriorityHeaderTable,
            &KavrinAccessTable,
            &AuditEventTable,
            &UserLinkUserTable,
            &GroupAccessTable,
            &SystemMessageTable,
            &RavelinRuleTable,
            &MimeTypeTable,
            &MimeImageLinkTable,
            &MailFromRejectionTable,
            &RcptToRejectionTable,
            &SpoolRedirectTable,
            &SizeExceptionTable,
            &PriorityRestrictAddressTable,
            &PriorityRestrictIPTable};
}

namespace {

// Each binding pairs a member pointer with a catalogue setting, so a new number needs only a new
// binding and no line here. The starting value is narrowed to 32 bits and must fit them.
void SetCatalogueDefaults(AdminModel& m) {
    // The server's default: a file without the key shows what the server runs.
    for (const NumberBinding& n : NumberBindings())
        m.*n.member = static_cast<std::int32_t>(common::StartingValue(n.setting));
    // The bindings above carry numbers only, so the two texts are copied by name.
    m.HostDomainMessage = common::settings::HostDomainMessage.defaultText;
    m.RemoteDomainMessage = common::settings::RemoteDomainMessage.defaultText;
}

// The two constructor arguments of a StringTable, passed on as they stand by InitModelDefaults.
struct ListShape {
    int columns;
    bool owns_records;
};

// Column counts and ownership, in the order of AdminModel::Lists().
constexpr ListShape kListShapes[kListCount] = {
    {2, true},   // AliasTable
    {1, false},  // ParseToTable
    {1, false},  // ParseFromTable
    {2, false},  // POPFirewallTable
    {2, false},  // SMTPFirewallTable
    {2, false},  // IMAPFirewallTable
    {2, false},  // NNTPFirewallTable
    {2, false},  // HTTPFirewallTable
    {2, false},  // KavrinFirewallTable
    {2, false},  // AntiRelayTable
    {4, false},  // ETRNServerQueueTable
    {3, false},  // ETRNActivatorTable
    {3, true},   // UserAccountTable
    {3, true},   // POPCollectorTable
    {2, false},  // ReplaceRuleTable
    {1, true},   // AutoCCTable
    {2, true},   // AutoResponderTable
    {2, true},   // HostedDomainTable
    {3, true},   // RemoteDomainTable
    {2, false},  // ScheduleTable
    {3, false},  // PersistentLoginTable
    {4, false},  // ScanDirTable
    {3, false},  // NetNotifyServerTable
    {1, true},   // TollivarPathTable
    {1, false},  // PrintDisplayTypeTable
    {1, false},  // PrintSuppressTypeTable
    {1, false},  // PriorityHeaderTable
    {1, true},   // KavrinAccessTable
    {2, false},  // AuditEventTable
    {1, false},  // UserLinkUserTable
    {1, true},   // GroupAccessTable
    {1, false},  // SystemMessageTable
    {1, false},  // RavelinRuleTable
    {4, false},  // MimeTypeTable
    {3, false},  // MimeImageLinkTable
    {1, false},  // MailFromRejectionTable
    {1, false},  // RcptToRejectionTable
    {1, false},  // SpoolRedirectTable
    {3, false},  // SizeExceptionTable
    {1, false},  // PriorityRestrictAddressTable
    {2, false},  // PriorityRestrictIPTable
};

}  // namespace

// Meant for a fresh model: every table is replaced, so on a filled one the old rows are lost and
// pointers to the old tables dangle. The result is always 1.
int InitModelDefaults(AdminModel& model) {
    SetCatalogueDefaults(model);

    auto lists = model.Lists();
    // The same index picks the member and its shape, so Lists() must not be longer than
    // kListCount. This loop has to run before the fills below, which use the new tables unchecked.
    for (std::size_t i = 0; i < lists.size(); ++i) {
        *lists[i] =
            std::make_unique<StringTable>(kListShapes[i].columns, kListShapes[i].owns_records);
    }

    // Two values a row, matching the two columns AuditEventTable gets from kListShapes.
    for (const char* name : kAuditEventNames) model.AuditEventTable->AddRow({name, "F"});

    // The table has one column, which takes the name; kind, description and file name go into a
    // record attached to the row.
    for (const SystemMessageDefinition& def : SystemMessageDefinitions()) {
        StringTableRow* row = model.SystemMessageTable->AddRow({def.name});
        auto entry = std::make_unique<SystemMessageEntry>();
        entry->kind = def.kind;
        entry->description = def.description;
        entry->file_name = def.file_name;
        // The entry is given away here, so its fields have to be set before this.
        model.SystemMessageTable->AttachRecord(row, std::move(entry));
    }

    return 1;
}

// The result has one element per row, in row order, and null where the row holds no rule: rows
// with a rule, none and a rule give {rule, null, rule}. The caller owns the rules from then on.
// The call changes the table, so a second one no longer finds the rules there.
std::vector<std::unique_ptr<RavelinRuleRecord>> TakeRavelinRuleRecords(AdminModel& model) {
    std::vector<std::unique_ptr<RavelinRuleRecord>> taken;
    // Without a table, as before InitModelDefaults, the result is empty.
    if (!model.RavelinRuleTable) return taken;
    StringTable& table = *model.RavelinRuleTable;
    for (StringTableRow* row = table.GetHead(); row; row = row->Next()) {
        // Tested before anything is taken, so a record of another type stays on its row, and the
        // static_cast below only ever sees a rule.
        if (!row->RecordAs<RavelinRuleRecord>()) {
            // The null keeps index i of the result on row i of the table.
            taken.emplace_back();
            continue;
        }
        std::unique_ptr<RecordBase> record = table.TakeRecord(row);
        // A unique_ptr to the base does not convert to one of the derived type, so ownership goes
        // over by hand: release() gives the record up and the new pointer holds it at once.
        std::unique_ptr<RavelinRuleRecord> rule(static_cast<RavelinRuleRecord*>(record.release()));
        // The row's replacement record: one single-column row per type set, in the order of
        // type_sets. A rule with two sets gives two rows; one with none still gets an empty list.
        auto list = std::make_unique<RavelinDescriptionList>();
        for (const auto& set : rule->type_sets) {
            list->descriptions.AddRow(std::vector<std::string>{set->description});
        }
        // The row gave up its record above, so the list takes a vacant place.
        table.AttachRecord(row, std::move(list));
        // Comes last because the descriptions are read through rule, which is null after the move.
        taken.push_back(std::move(rule));
    }
    return taken;
}

}  // namespace veltrane::admin
