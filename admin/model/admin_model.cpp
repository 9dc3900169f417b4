#include "admin/model/admin_model.h"

namespace veltrane::admin {

const char* const kAuditEventNames[16] = {
    "Veltrane startup/shutdown",
    "POP client connect/disconnect",
    "SMTP client connect/disconnect",
    "IMAP client connect/disconnect",
    "NNTP client connect/disconnect",
    "HTTP client connect/disconnect",
    "Kavrin client connect/disconnect",
    "SMTP mail received for delivery",
    "Mail sent to external recipient",
    "Mail sent to named remote domain",
    "Mail sent to local recipient",
    "Mail collection from POP host",
    "Remote user update event",
    "POP client download",
    "Security events",
    "Message print",
};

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

AdminModel::~AdminModel() {
    for (auto* list : Lists()) list->reset();
}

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

void SetNetworkDefaults(AdminModel& m) {
    m.POPServerListenPort = 110;
    m.SMTPServerListenPort = 25;
    m.IMAPServerListenPort = 143;
    m.NNTPServerListenPort = 119;
    m.HTTPServerListenPort = 80;
    m.KavrinServerListenPort = 13976;
    m.POPCollectionPort = 110;
    m.SMTPSendPort = 25;
    m.NNTPPrecachePort = 119;
    m.DNSQueryPort = 53;
    m.UseNETDB = 1;
    m.DNSTransport = 0;

    m.MaxPOPWorkers = 5;
    m.MaxSMTPWorkers = 5;
    m.MaxPOPClients = 50;
    m.MaxSMTPClients = 50;
    m.MaxIMAPClients = 50;
    m.MaxNNTPClients = 256;
    m.MaxHTTPClients = 256;
    m.MaxKavrinClients = 50;

    m.POPCollectorTimeout = 10;
    m.SMTPSendTimeout = 10;
    m.NNTPPrecacheTimeout = 10;
    m.DNSQueryTimeout = 3;
    m.POPClientTimeout = 10;
    m.SMTPClientTimeout = 10;
    m.IMAPClientTimeout = 10;
    m.NNTPClientTimeout = 10;
    m.HTTPClientTimeout = 30;
    m.SocketRetries = 3;
    m.DNSQueryRetries = 3;
    m.WatchDogCycle = 15;

    m.EnableDNSCache = 1;
    m.DNSCacheMinimumAge = kCacheAgeDisabled;
    m.DNSCacheMaximumAge = kCacheAgeDisabled;
    m.EnableMXCache = 1;
    m.MXCacheMinimumAge = kCacheAgeDisabled;
    m.MXCacheMaximumAge = kCacheAgeDisabled;
}

void SetLogDefaults(AdminModel& m) {
    m.LogLevel = kLogLevelInformational;
    m.LogStartMode = 1;  // New
    m.RollLog = 1;
    m.LogRollFrequency = 0;  // Daily
    m.OfflineLogSize = 50;
}

void SetNotificationAndServiceDefaults(AdminModel& m) {
    m.SMTPNotifyDefaultFailure = 1;
    m.SMTPNotifyDefaultFailureFullMessage = 1;
    m.SMTPNotifyAllowFullReturn = 1;
    m.HostDomainNotification = 1;
    m.NotifyConnections = 4;
    m.StationNotifyDeduplication = 1;
    m.HostDomainMessage = "You have a new mail message";
    m.RemoteDomainMessage = "You have a new internet mail message";

    m.EnablePOPServer = 1;
    m.EnableSMTPServer = 1;
    m.EnableSMTPOutExternalDomain = 1;
    m.EnableSMTPOutRemoteDomain = 1;
    m.EnableETRNClient = 1;
}

void SetRemainingDefaults(AdminModel& m) {
    m.HouseKeeping = 22;

    m.TCPPacketSize = 1024;
    m.SpoolRestartDelay = 10;
    m.EnableMultiMessage = 1;
    m.EnableHousekeeperPurge = 1;
    m.AcceptFromForeignClients = 1;
    // Absent from the file, the scope is what the server then uses: Any.
    m.VeltraneServerScope = kScopeAny;

    m.AllowInvalidESMTPOptions = 1;
    m.WriteHeaderAddresses = 1;
    m.MaxSMTPHops = 30;

    m.AuditStoreMode = kAuditCommaDelimited;

    m.WrapLines = 1;
    m.LineWrapAt = 72;
    m.LineWrapEnd = 80;
    m.ResetPrinter = 1;

    m.KeepSafeCopy = 1;
    m.RemoveSafeFiles = 1;
    m.SafeFileTTL = 14;
    m.Dedupe = 1;
    m.DedupeTimeout = 240;

    m.EnableUserLink = 1;
    m.UserLinkNotify = 1;
    m.UserLinkWelcome = 1;
    m.UserLinkCopyForward = 1;
    m.CreateWelcome = 1;

    m.Batch_AccountEnabled = 2;
    m.Batch_IntegrateNWPassword = 2;
    m.Batch_EnableForwarding = 2;
    m.Batch_CopyToOriginal = 2;
    m.Batch_ForwardExternal = 2;
    m.Batch_ForwardAsAttachment = 2;
    m.Batch_AllowRemoteUpdate = 2;
    m.Batch_EnableNetNotify = 2;

    m.RealTimeMonitorDisplay = 1;

    // connect.dat
    m.SMTPSendMethod = 0;  // RelayHost
    m.SMTPRequeueInterval = 15;
    m.SMTPRequeueLimit = 8;
    m.TransientFailureNotificationFrequency = 2;
    m.PrePingTimeout = 30;
    m.MaxSMTPInboundMessageSize = 10240;
    m.MaxSMTPOutboundMessageSize = 10240;

    // schedule.dat
    m.ProcessLocal = 60;
    m.ProcessOutbox = 60;
    m.ProcessMailscanDirs = 60;
    m.ProcessTollivarDirs = 60;
    m.ScanForSystemUpdates = 15;
    m.OutboundMailSentOnMailAge = 1;
    m.MaxMailAge = 15;
    m.POPWithSMTPConnect = 1;
    m.InboundMailScheduleType = 1;  // Polled
    m.InboundTollivaringCycle = 60;
    m.DefaultPriority = 3;
    m.PendrakeScanInterval = 1;
    m.PendrakeRetestInterval = 15;

    // parse.dat
    m.ScanReceivedLines = 1;
}

struct ListShape {
    int columns;
    bool owns_records;
};

// Column counts and ownership, in the order of AdminModel::Lists().
constexpr ListShape kListShapes[kListCount] = {
    {2, false},  // AliasTable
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

int InitModelDefaults(AdminModel& model) {
    SetNetworkDefaults(model);
    SetLogDefaults(model);
    SetNotificationAndServiceDefaults(model);

    auto lists = model.Lists();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        *lists[i] =
            std::make_unique<StringTable>(kListShapes[i].columns, kListShapes[i].owns_records);
    }

    for (const char* name : kAuditEventNames) model.AuditEventTable->AddRow({name, "F"});

    for (const SystemMessageDefinition& def : SystemMessageDefinitions()) {
        StringTableRow* row = model.SystemMessageTable->AddRow({def.name});
        auto entry = std::make_unique<SystemMessageEntry>();
        entry->kind = def.kind;
        entry->description = def.description;
        entry->file_name = def.file_name;
        model.SystemMessageTable->AttachRecord(row, std::move(entry));
    }

    SetRemainingDefaults(model);
    return 1;
}

std::vector<std::unique_ptr<RavelinRuleRecord>> TakeRavelinRuleRecords(AdminModel& model) {
    std::vector<std::unique_ptr<RavelinRuleRecord>> taken;
    if (!model.RavelinRuleTable) return taken;
    StringTable& table = *model.RavelinRuleTable;
    for (StringTableRow* row = table.GetHead(); row; row = row->Next()) {
        if (!row->RecordAs<RavelinRuleRecord>()) {
            taken.emplace_back();
            continue;
        }
        std::unique_ptr<RecordBase> record = table.TakeRecord(row);
        std::unique_ptr<RavelinRuleRecord> rule(static_cast<RavelinRuleRecord*>(record.release()));
        auto list = std::make_unique<RavelinDescriptionList>();
        for (const auto& set : rule->type_sets) {
            list->descriptions.AddRow(std::vector<std::string>{set->description});
        }
        table.AttachRecord(row, std::move(list));
        taken.push_back(std::move(rule));
    }
    return taken;
}

}  // namespace veltrane::admin
