#include "admin/model/admin_model.h"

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

// Every number, flag and option of the model, by the catalogued setting it
// holds: a fresh model starts from the setting's default.
struct NumberMember {
    const common::Setting& setting;
    std::int32_t AdminModel::*member;
};

#define MEMBER(name)                              \
    NumberMember {                                \
        common::settings::name, &AdminModel::name \
    }
const NumberMember kNumberMembers[] = {
    MEMBER(HouseKeeping),
    MEMBER(POPServerListenPort),
    MEMBER(SMTPServerListenPort),
    MEMBER(IMAPServerListenPort),
    MEMBER(NNTPServerListenPort),
    MEMBER(HTTPServerListenPort),
    MEMBER(KavrinServerListenPort),
    MEMBER(POPCollectionPort),
    MEMBER(SMTPSendPort),
    MEMBER(NNTPPrecachePort),
    MEMBER(DNSQueryPort),
    MEMBER(IP_POPBinding),
    MEMBER(IP_SMTPBinding),
    MEMBER(IP_IMAPBinding),
    MEMBER(IP_NNTPBinding),
    MEMBER(IP_HTTPBinding),
    MEMBER(IP_KavrinBinding),
    MEMBER(UseNETDB),
    MEMBER(DNSTransport),
    MEMBER(MaxPOPWorkers),
    MEMBER(MaxSMTPWorkers),
    MEMBER(MaxPOPClients),
    MEMBER(MaxSMTPClients),
    MEMBER(MaxIMAPClients),
    MEMBER(MaxNNTPClients),
    MEMBER(MaxHTTPClients),
    MEMBER(MaxKavrinClients),
    MEMBER(EnablePOPServer),
    MEMBER(EnableSMTPServer),
    MEMBER(EnableETRNServer),
    MEMBER(EnableIMAPServer),
    MEMBER(EnableNNTPServer),
    MEMBER(EnableHTTPServer),
    MEMBER(EnableKavrinServer),
    MEMBER(EnablePOPCollection),
    MEMBER(EnableSMTPOutExternalDomain),
    MEMBER(EnableSMTPOutRemoteDomain),
    MEMBER(EnableETRNClient),
    MEMBER(EnableNNTPPrecache),
    MEMBER(POPCollectorTimeout),
    MEMBER(SMTPSendTimeout),
    MEMBER(NNTPPrecacheTimeout),
    MEMBER(DNSQueryTimeout),
    MEMBER(POPClientTimeout),
    MEMBER(SMTPClientTimeout),
    MEMBER(IMAPClientTimeout),
    MEMBER(NNTPClientTimeout),
    MEMBER(HTTPClientTimeout),
    MEMBER(SocketRetries),
    MEMBER(DNSQueryRetries),
    MEMBER(WatchDogCycle),
    MEMBER(EnableDNSCache),
    MEMBER(EnableMXCache),
    MEMBER(DNSCacheMinimumAge),
    MEMBER(DNSCacheMaximumAge),
    MEMBER(MXCacheMinimumAge),
    MEMBER(MXCacheMaximumAge),
    MEMBER(LogToConsole),
    MEMBER(LogToFile),
    MEMBER(LogTime),
    MEMBER(LogDate),
    MEMBER(RollLog),
    MEMBER(LogLevel),
    MEMBER(LogStartMode),
    MEMBER(LogRollFrequency),
    MEMBER(LogRollTime),
    MEMBER(LogRollDay),
    MEMBER(LogWriteMode),
    MEMBER(OfflineLogSize),
    MEMBER(DisableSMTPReturnNotification),
    MEMBER(SMTPNotifyOverrideClient),
    MEMBER(SMTPNotifyDefaultSuccess),
    MEMBER(SMTPNotifyDefaultFailure),
    MEMBER(SMTPNotifyDefaultSuccessFullMessage),
    MEMBER(SMTPNotifyDefaultFailureFullMessage),
    MEMBER(SMTPNotifyAllowFullReturn),
    MEMBER(HostDomainNotification),
    MEMBER(RemoteDomainNotification),
    MEMBER(HostIncludeSubject),
    MEMBER(RemoteIncludeSubject),
    MEMBER(StationNotifyDeduplication),
    MEMBER(NotifyConnections),
    MEMBER(CopyBufferSize),
    MEMBER(TCPPacketSize),
    MEMBER(SpoolRestartDelay),
    MEMBER(MaxPOPPasswordAttempts),
    MEMBER(PasswordsShownInLog),
    MEMBER(EnableMultiMessage),
    MEMBER(EnableXStealth),
    MEMBER(ForceBlindForwarder),
    MEMBER(EnableHousekeeperPurge),
    MEMBER(PurgeMSGFiles),
    MEMBER(DoMailFromMXLookup),
    MEMBER(DoRcptToMXLookup),
    MEMBER(AllowSMTPRelaying),
    MEMBER(AcceptFromForeignClients),
    MEMBER(POPServerAllowBlankPasswords),
    MEMBER(VeltraneServerScope),
    MEMBER(RejectRecipientsAtRcptTo),
    MEMBER(DisableESMTP),
    MEMBER(AllowInvalidESMTPOptions),
    MEMBER(WriteHeaderAddresses),
    MEMBER(DivertUnknownSMTPToPostMaster),
    MEMBER(ExpandListsInHeaders),
    MEMBER(MaxRCPTTO),
    MEMBER(MaxSMTPHops),
    MEMBER(POPSecurityMode),
    MEMBER(SMTPSecurityMode),
    MEMBER(IMAPSecurityMode),
    MEMBER(NNTPSecurityMode),
    MEMBER(HTTPSecurityMode),
    MEMBER(KavrinSecurityMode),
    MEMBER(AntiRelaySecurityMode),
    MEMBER(MAILFROMSecurityMode),
    MEMBER(RCPTTOSecurityMode),
    MEMBER(EnableAudit),
    MEMBER(SendAudit),
    MEMBER(AuditStoreMode),
    MEMBER(AuditRolloverMode),
    MEMBER(AuditDateFormat),
    MEMBER(WrapLines),
    MEMBER(HoldJobs),
    MEMBER(ResetPrinter),
    MEMBER(LineWrapAt),
    MEMBER(LineWrapEnd),
    MEMBER(KeepSafeCopy),
    MEMBER(RemoveSafeFiles),
    MEMBER(SafeFileTTL),
    MEMBER(Dedupe),
    MEMBER(DedupeTimeout),
    MEMBER(FakeSMTP),
    MEMBER(RemoteVersionCheck),
    MEMBER(RemoteVersionCheckRequestUpgrade),
    MEMBER(KavrinBandwidth),
    MEMBER(EnableManagerCC),
    MEMBER(EnableManagerDownloadCC),
    MEMBER(EnableManagerInboundSMTPCC),
    MEMBER(EnableManagerOutboundCC),
    MEMBER(EnableManagerLocalSMTPCC),
    MEMBER(ManagerCCAsAttachment),
    MEMBER(EnableTollivar),
    MEMBER(TollivarLocalMailFirst),
    MEMBER(EnableUserLink),
    MEMBER(ForceNetWarePasswordIntegration),
    MEMBER(IntegrateNetWareGroups),
    MEMBER(AutoCreateUsers),
    MEMBER(UserLinkNotify),
    MEMBER(UserLinkWelcome),
    MEMBER(UserLinkForwardAttached),
    MEMBER(UserLinkCopyForward),
    MEMBER(CreateWelcome),
    MEMBER(DontCreateMessageHeader),
    MEMBER(Batch_AccountEnabled),
    MEMBER(Batch_IntegrateNWPassword),
    MEMBER(Batch_EnableForwarding),
    MEMBER(Batch_CopyToOriginal),
    MEMBER(Batch_ForwardExternal),
    MEMBER(Batch_ForwardAsAttachment),
    MEMBER(Batch_AllowRemoteUpdate),
    MEMBER(Batch_EnableNetNotify),
    MEMBER(RealTimeMonitorDisplay),
    MEMBER(SMTPSendMethod),
    MEMBER(SMTPRequeueInterval),
    MEMBER(SMTPRequeueLimit),
    MEMBER(TransientFailureNotificationFrequency),
    MEMBER(POPWithSMTPDelay),
    MEMBER(PrePingTimeout),
    MEMBER(MaxSMTPInboundMessageSize),
    MEMBER(MaxSMTPOutboundMessageSize),
    MEMBER(PrePing),
    MEMBER(EnforceMaxSMTPInboundSize),
    MEMBER(EnforceMaxSMTPOutboundSize),
    MEMBER(ProcessLocal),
    MEMBER(ProcessOutbox),
    MEMBER(ProcessMailscanDirs),
    MEMBER(ProcessTollivarDirs),
    MEMBER(ScanForSystemUpdates),
    MEMBER(MaxWaitingMail),
    MEMBER(MaxMailAge),
    MEMBER(InboundTollivaringCycle),
    MEMBER(OutboundMailUsesSchedule),
    MEMBER(OutboundMailSentOnMailboxLimit),
    MEMBER(OutboundMailSentOnMailAge),
    MEMBER(SMTPWithPOPCollect),
    MEMBER(POPWithSMTPConnect),
    MEMBER(InboundMailScheduleType),
    MEMBER(PriorityLevel1Accepted),
    MEMBER(PriorityLevel2Accepted),
    MEMBER(PriorityLevel3Accepted),
    MEMBER(PriorityLevel4Accepted),
    MEMBER(PriorityLevel5Accepted),
    MEMBER(AllowExternalPriorityActivation),
    MEMBER(PriorityTimeout1),
    MEMBER(PriorityTimeout2),
    MEMBER(PriorityTimeout3),
    MEMBER(PriorityTimeout4),
    MEMBER(PriorityTimeout5),
    MEMBER(DefaultPriority),
    MEMBER(PriorityRestrictModeEMailAddress),
    MEMBER(PriorityRestrictModeIPAddress),
    MEMBER(PendrakeEnabled),
    MEMBER(PendrakeScanInterval),
    MEMBER(PendrakeRetestInterval),
    MEMBER(ScanReceivedLines),
};
#undef MEMBER

void SetCatalogueDefaults(AdminModel& m) {
    // The server's default: a file without the key shows what the server runs.
    for (const NumberMember& n : kNumberMembers)
        m.*n.member = static_cast<std::int32_t>(common::StartingValue(n.setting));
    m.HostDomainMessage = common::settings::HostDomainMessage.defaultText;
    m.RemoteDomainMessage = common::settings::RemoteDomainMessage.defaultText;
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

std::int32_t AdminModel::*CatalogueNumberMember(const common::Setting& setting) {
    for (const NumberMember& n : kNumberMembers)
        if (&n.setting == &setting) return n.member;
    return nullptr;
}

int InitModelDefaults(AdminModel& model) {
    SetCatalogueDefaults(model);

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
