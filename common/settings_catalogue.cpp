/*
 * Answers questions about the catalogue's rows: which row a name belongs to, what number the
 * server takes for one read from a file, what value it starts with and which bounds the console's
 * field has. Both lookups walk one table of row pointers from the front and stop at the first
 * match, so the table's order decides between rows that share an older name. The number functions
 * work from a row's server range and console difference. The rows and the table are constexpr, so
 * there is no set-up and no required order of calls.
 */
#include "common/settings_catalogue.h"

#include "platform/sys/path.h"

namespace veltrane::common {
namespace {

using namespace settings;

// A row declared in the header but left out here still compiles, yet neither lookup finds it and
// AllSettings does not yield it. Order matters where an older name is shared: five client timeouts
// list ClientTimeOut, and POPClientTimeout stands first, so FindSetting("ClientTimeOut") returns
// that row.
constexpr const Setting* kAll[] = {
    &IP_Binding,
    &IP_Address,
    &NetNotifyServer,
    &SMTPToSpoolDir,
    &POPAddressSecurity,
    &SMTPAddressSecurity,
    &IMAPAddressSecurity,
    &NNTPAddressSecurity,
    &HTTPAddressSecurity,
    &KavrinAddressSecurity,
    &AntiRelayAddressSecurity,
    &MAILFROMRejectionAddress,
    &RCPTTORejectionAddress,
    &AuditEvent,
    &PrintDisplayType,
    &PrintSuppressType,
    &PersistentLogin,
    &KavrinPassword,
    &TollivarPath,
    &PriorityHeaderField,
    &PriorityRestrictEMailAddress,
    &PriorityRestrictIPAddress,
    &ProcessAt,
    &InboundSMTPSizeException,
    &POPCollector,
    &UserAccount,
    &AliasAccount,
    &To,
    &From,
    &ETRNActivator,
    &ETRNServerQueue,
    &ReplaceRule,
    &HostedDomain,
    &RemoteDomain,
    &ScanDir,
    &UserName,
    &GroupAccess,
    &AutoCC,
    &AutoResponder,
    &RavelinRule,
    &RavelinTypeSetInfo,
    &PrimaryDomain,
    &ScanReceivedLines,
    &LogToConsole,
    &LogToFile,
    &LogFile,
    &LogTime,
    &LogDate,
    &RollLog,
    &LogRollFrequency,
    &LogRollTime,
    &LogRollDay,
    &LogStartMode,
    &LogLevel,
    &LogWriteMode,
    &OfflineLogSize,
    &HostDomainNotification,
    &HostIncludeSubject,
    &RemoteDomainNotification,
    &RemoteIncludeSubject,
    &NotifyConnections,
    &StationNotifyDeduplication,
    &HostDomainMessage,
    &RemoteDomainMessage,
    &DisableSMTPReturnNotification,
    &SMTPNotifyOverrideClient,
    &SMTPNotifyDefaultSuccess,
    &SMTPNotifyDefaultFailure,
    &SMTPNotifyDefaultSuccessFullMessage,
    &SMTPNotifyDefaultFailureFullMessage,
    &SMTPNotifyAllowFullReturn,
    &POPServerListenPort,
    &SMTPServerListenPort,
    &IMAPServerListenPort,
    &NNTPServerListenPort,
    &HTTPServerListenPort,
    &KavrinServerListenPort,
    &POPCollectionPort,
    &SMTPSendPort,
    &NNTPPrecachePort,
    &DNSQueryPort,
    &POPCollectorTimeout,
    &SMTPSendTimeout,
    &NNTPPrecacheTimeout,
    &DNSQueryTimeout,
    &POPClientTimeout,
    &SMTPClientTimeout,
    &IMAPClientTimeout,
    &NNTPClientTimeout,
    &HTTPClientTimeout,
    &SocketRetries,
    &DNSQueryRetries,
    &WatchDogCycle,
    &IP_POPBinding,
    &IP_POPBindAddress,
    &IP_SMTPBinding,
    &IP_SMTPBindAddress,
    &IP_IMAPBinding,
    &IP_IMAPBindAddress,
    &IP_NNTPBinding,
    &IP_NNTPBindAddress,
    &IP_HTTPBinding,
    &IP_HTTPBindAddress,
    &IP_KavrinBinding,
    &IP_KavrinBindAddress,
    &MaxPOPWorkers,
    &MaxSMTPWorkers,
    &MaxPOPClients,
    &MaxSMTPClients,
    &MaxIMAPClients,
    &MaxNNTPClients,
    &MaxHTTPClients,
    &MaxKavrinClients,
    &DNSServer1,
    &DNSServer2,
    &DNSServer3,
    &DNSTransport,
    &UseNETDB,
    &EnableDNSCache,
    &DNSCacheMinimumAge,
    &DNSCacheMaximumAge,
    &EnableMXCache,
    &MXCacheMinimumAge,
    &MXCacheMaximumAge,
    &EnablePOPServer,
    &EnableSMTPServer,
    &EnableETRNServer,
    &EnableIMAPServer,
    &EnableNNTPServer,
    &EnableHTTPServer,
    &EnableKavrinServer,
    &EnablePOPCollection,
    &EnableETRNClient,
    &EnableSMTPOutRemoteDomain,
    &EnableSMTPOutExternalDomain,
    &EnableNNTPPrecache,
    &Batch_AccountEnabled,
    &Batch_Mailstore,
    &Batch_FullName,
    &Batch_Password,
    &Batch_IntegrateNWPassword,
    &Batch_EnableForwarding,
    &Batch_CopyToOriginal,
    &Batch_ForwardExternal,
    &Batch_ForwardAsAttachment,
    &Batch_ForwardAddress,
    &Batch_AllowRemoteUpdate,
    &Batch_EnableNetNotify,
    &CreateWelcome,
    &WelcomeFile,
    &DontCreateMessageHeader,
    &DefaultPassword,
    &EnableAudit,
    &SendAudit,
    &SendAuditTo,
    &AuditStoreMode,
    &AuditDateFormat,
    &AuditRolloverMode,
    &DoMailFromMXLookup,
    &DoRcptToMXLookup,
    &AllowSMTPRelaying,
    &AcceptFromForeignClients,
    &CopyBufferSize,
    &TCPPacketSize,
    &SpoolRestartDelay,
    &PasswordsShownInLog,
    &EnableMultiMessage,
    &ForceBlindForwarder,
    &WrapLines,
    &LineWrapAt,
    &LineWrapEnd,
    &HoldJobs,
    &ResetPrinter,
    &PrintLogin,
    &PrintPassword,
    &FakeSMTP,
    &KeepSafeCopy,
    &RemoveSafeFiles,
    &SafeFileTTL,
    &Dedupe,
    &DedupeTimeout,
    &PostmasterAddress,
    &RemoteVersionCheck,
    &RemoteVersionCheckRequestUpgrade,
    &RemoteVersionRecipientAddress,
    &HouseKeeping,
    &EnableHousekeeperPurge,
    &PurgeMSGFiles,
    &SMTPSendMethod,
    &SMTPRelayHost,
    &SMTPRequeueInterval,
    &SMTPRequeueLimit,
    &TransientFailureNotificationFrequency,
    &POPWithSMTPDelay,
    &ProcessLocal,
    &ProcessOutbox,
    &ProcessMailscanDirs,
    &ProcessTollivarDirs,
    &ScanForSystemUpdates,
    &MaxPOPPasswordAttempts,
    &POPServerAllowBlankPasswords,
    &EnableXStealth,
    &OutboundMailUsesSchedule,
    &OutboundMailSentOnMailboxLimit,
    &MaxWaitingMail,
    &OutboundMailSentOnMailAge,
    &MaxMailAge,
    &SMTPWithPOPCollect,
    &PendrakeEnabled,
    &PendrakeHostServer,
    &PendrakeLoginName,
    &PendrakePassword,
    &PendrakeDriverName,
    &PendrakeScanInterval,
    &PendrakeRetestInterval,
    &EnableManagerCC,
    &EnableManagerDownloadCC,
    &EnableManagerLocalSMTPCC,
    &EnableManagerOutboundCC,
    &EnableManagerInboundSMTPCC,
    &ManagerCCAsAttachment,
    &ManagerCCMailbox,
    &ManagerCCSubject,
    &RavelinPortalFromSMTPLocalRule,
    &RavelinPortalFromSMTPRemoteRule,
    &RavelinPortalFromSMTPExternalRule,
    &InboundMailScheduleType,
    &InboundTollivaringCycle,
    &POPWithSMTPConnect,
    &MaxRCPTTO,
    &ExpandListsInHeaders,
    &WriteHeaderAddresses,
    &AllowInvalidESMTPOptions,
    &MaxSMTPHops,
    &RejectRecipientsAtRcptTo,
    &DisableESMTP,
    &DivertUnknownSMTPToPostMaster,
    &UserLinkNotify,
    &UserLinkCopyForward,
    &UserLinkForwardAttached,
    &UserLinkWelcome,
    &AutoCreateUsers,
    &IntegrateNetWareGroups,
    &EnforceMaxSMTPOutboundSize,
    &MaxSMTPOutboundMessageSize,
    &EnforceMaxSMTPInboundSize,
    &MaxSMTPInboundMessageSize,
    &SolvanePassword,
    &PrePing,
    &PrePingTimeout,
    &PrePingHost,
    &AlternateServerUsername,
    &VeltraneServerScope,
    &EnableUserLink,
    &ForceNetWarePasswordIntegration,
    &RealTimeMonitorDisplay,
    &POPSecurityMode,
    &SMTPSecurityMode,
    &IMAPSecurityMode,
    &NNTPSecurityMode,
    &HTTPSecurityMode,
    &KavrinSecurityMode,
    &AntiRelaySecurityMode,
    &MAILFROMSecurityMode,
    &RCPTTOSecurityMode,
    &KavrinBandwidth,
    &EnableTollivar,
    &TollivarLocalMailFirst,
    &PriorityLevel1Accepted,
    &PriorityTimeout1,
    &PriorityLevel2Accepted,
    &PriorityTimeout2,
    &PriorityLevel3Accepted,
    &PriorityTimeout3,
    &PriorityLevel4Accepted,
    &PriorityTimeout4,
    &PriorityLevel5Accepted,
    &PriorityTimeout5,
    &DefaultPriority,
    &AllowExternalPriorityActivation,
    &PriorityRestrictModeEMailAddress,
    &PriorityRestrictModeIPAddress,
    &ManualFile,
    &MaxOfflineLogMemory,
    &AuditEventStartup,
    &AuditEventKavrin,
    &AuditEventInboundSMTP,
    &AuditEventExternalSMTP,
    &AuditEventLocalSMTP,
    &AuditEventLocalStore,
    &AuditEventPOPCollect,
    &AuditEventUserUpdate,
    &AuditEventInvalidPassword,
    &AuditEventMessagePrint,
    &PrintBanner,
    &PrintConfigured,
    &HeaderFieldsWritten,
    &ClientDisconnectTime,
    &MimeType,
    &MIMEImageLink,
};

// Walks a list of names parted by bars without copying it. With "HTTP_Out|HTTP_In" and the name
// HTTP_In, the bar is at 8, the first eight characters fail to match, nine are dropped and the
// rest matches. An empty list gives false at once.
bool InNameList(std::string_view names, std::string_view name) {
    while (!names.empty()) {
        std::size_t bar = names.find('|');
        // For the last entry bar is npos, and substr then takes all that is left, so the end of
        // the list needs no case of its own.
        if (sys::EqualsNoCase(names.substr(0, bar), name)) return true;
        // This must come before the prefix is removed: npos + 1 wraps round to 0, so nothing would
        // be dropped and the loop would not end.
        if (bar == std::string_view::npos) break;
        names.remove_prefix(bar + 1);
    }
    return false;
}

// The current key is tried first, then the older names. The name used for console changes is not
// looked at here; FindSettingByDeltaName covers that.
bool NamedBy(const Setting& s, std::string_view name) {
    return sys::EqualsNoCase(s.key, name) || InNameList(s.olderNames, name);
}

}  // namespace

// Gives the number the server takes for one read, or nullopt when the row says to ignore a number
// outside its range. For example, 100 for DNSQueryTimeout (1 to 99) gives nullopt, while 9 for
// CopyBufferSize (0 to 7) gives 7.
std::optional<std::int64_t> NumberRead(const Setting& setting, std::int64_t value) {
    const SettingRange& r = setting.server;
    // A minimum that is not below the maximum means the row has no range, and any number passes.
    // Otherwise both bounds belong to the range.
    if (r.minimum >= r.maximum || (value >= r.minimum && value <= r.maximum)) return value;
    switch (r.outOfRange) {
        case OutOfRange::kFallback:
            // This is not always defaultValue: SMTPRequeueInterval, for one, has 30 as its default
            // and 15 as its field default.
            return r.FieldDefault();
        case OutOfRange::kNearestBound:
            // The value is known to be outside by now, so one comparison picks the side. For
            // MaxMailAge, -4 becomes 0 and 20000 becomes 16384.
            return value < r.minimum ? r.minimum : r.maximum;
        case OutOfRange::kIgnored:
            return std::nullopt;
        case OutOfRange::kPortBits: {
            // Keeps the low 16 bits, so 65646 becomes 110. The cast to unsigned makes the mask
            // work on negative numbers too: -1 becomes 65535.
            std::int64_t low = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) & 0xFFFF);
            // Zero and multiples of 65536 leave no bits, and the row's default port is used
            // instead.
            return low == 0 ? r.defaultValue : low;
        }
    }
    // Reached when outOfRange holds none of the values listed above; the number then passes
    // unchanged.
    return value;
}

// The value in force before a file is read. For the cache ages this is -1 and not their
// defaultValue of 86400 or 604800; a narrower console field does not change it.
std::int64_t StartingValue(const Setting& setting) {
    const ConsoleDifference& d = setting.consoleDifference;
    return d.kind == ConsoleDifference::kDisabledAsNumber ? d.disabledValue
                                                          : setting.server.defaultValue;
}

// The lower bound for the console's field. HTTPClientTimeout gives 15 here, although NumberRead
// takes 1 from a file.
std::int64_t FieldMinimum(const Setting& setting) {
    return setting.consoleDifference.kind == ConsoleDifference::kNone ? setting.server.minimum
                                                                      : setting.consoleDifference.fieldMinimum;
}

// The upper bound, chosen by the same test as the lower one, so both come from the same source.
// DNSCacheMaximumAge gives 31536000, not the server's INT32_MAX.
std::int64_t FieldMaximum(const Setting& setting) {
    return setting.consoleDifference.kind == ConsoleDifference::kNone ? setting.server.maximum
                                                                      : setting.consoleDifference.fieldMaximum;
}

// The span views the static table, so it stays valid for the whole run and the caller owns
// nothing.
std::span<const Setting* const> AllSettings() {
    return kAll;
}

// Returns the first row whose key or older name fits, or nullptr, which the caller has to test. To
// reach all rows that share an older name, walk AllSettings instead.
const Setting* FindSetting(std::string_view name) {
    for (const Setting* s : kAll)
        if (NamedBy(*s, name)) return s;
    return nullptr;
}

// Searches by the name used for console changes. "RolloverLog" finds RollLog here, whereas
// FindSetting does not know that name. An unknown name gives nullptr.
const Setting* FindSettingByDeltaName(std::string_view deltaName) {
    for (const Setting* s : kAll)
        if (sys::EqualsNoCase(s->DeltaName(), deltaName)) return s;
    return nullptr;
}

}  // namespace veltrane::common
