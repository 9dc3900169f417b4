// Reads config\Veltrane.dat, the main configuration file, into the model's
// scalar settings and the lists that live in it. Older key names are accepted
// beside the current ones; where several names stand for one member, the last
// line using any of them wins.
#include "admin/model/config_readers.h"
#include "admin/model/reader_support.h"
#include "common/password_codec.h"
#include "common/settings_catalogue.h"

namespace veltrane::admin {
namespace {

using namespace detail;
namespace S = common::settings;

#define TEXT(member) [](AdminModel& m, const std::string& v) { m.member = v; }
#define LIST(member) &AdminModel::member

// Server, login and password at the first two commas; the password decoded.
void AddServerLogin(StringTable& table, const std::string& value) {
    auto fields = SplitFields(value, 2);
    if (!fields) return;
    (*fields)[2] = common::PasswordTextCodec((*fields)[2], 1);
    table.AddRow(*fields);
}

bool AllDigitsIn(std::string_view text, char highest) {
    for (char c : text) {
        if (c < '0' || c > highest) return false;
    }
    return true;
}

void AddKavrinPassword(AdminModel& m, const std::string& value) {
    auto fields = SplitFields(value, 2);
    if (!fields) return;
    auto record = std::make_unique<KavrinAccessRecord>();
    record->password = common::PasswordTextCodec((*fields)[1], 1);
    const std::string& privileges = (*fields)[2];
    if (privileges.size() == 8 && AllDigitsIn(privileges, '1')) {
        for (std::size_t k = 0; k < 8; ++k) record->privileges[k] = privileges[k] - '0';
    }
    StringTableRow* row = m.KavrinAccessTable->AddRow(std::vector<std::string>{(*fields)[0]});
    m.KavrinAccessTable->AttachRecord(row, std::move(record));
}

void AddTollivarPath(AdminModel& m, const std::string& value) {
    auto fields = SplitFields(value, 1);
    if (!fields) return;
    auto record = std::make_unique<TollivarPathOptions>();
    const std::string& options = (*fields)[1];
    if (options.size() == 8 && AllDigitsIn(std::string_view(options).substr(0, 4), '1') &&
        AllDigitsIn(std::string_view(options).substr(4), '2')) {
        for (std::size_t k = 0; k < 4; ++k) {
            record->values[2 * k] = options[k] - '0';
            record->values[2 * k + 1] = options[4 + k] - '0';
        }
    }
    StringTableRow* row = m.TollivarPathTable->AddRow(std::vector<std::string>{(*fields)[0]});
    m.TollivarPathTable->AttachRecord(row, std::move(record));
}

void SwitchAuditEvent(AdminModel& m, const std::string& value) {
    auto fields = SplitFields(value, 1);
    if (!fields) return;
    StringTable& table = *m.AuditEventTable;
    StringTableRow* row = table.FindNoCase((*fields)[0], 0);
    if (!row) return;
    table.SetCursor(row);
    table.ReplaceColumnText(EnabledText(BeginsWith((*fields)[1], 'E')), 1);
    table.ResetCursor();
}

Option ScopeFromLetter(std::string_view value) {
    // One mapping for every program: P, H and R by name, anything else Any.
    if (BeginsWith(value, 'P')) return kScopePrimary;
    if (BeginsWith(value, 'H')) return kScopeHosted;
    if (BeginsWith(value, 'R')) return kScopeRoutedAndHosted;
    return kScopeAny;
}

Option LogLevelFromLetter(std::string_view value) {
    if (BeginsWith(value, 'D')) return kLogLevelDiagnostic;
    if (BeginsWith(value, 'L')) return kLogLevelLimited;
    if (BeginsWith(value, 'N')) return kLogLevelNone;
    if (BeginsWith(value, 'V')) return kLogLevelVerbose;
    return kLogLevelInformational;
}

}  // namespace

const std::vector<KeyRule>& detail::MainKeyTable() {
    using M = AdminModel;
    static const std::vector<KeyRule> table = {
        // [General], [Postmaster]
        Text(S::PrimaryDomain, TEXT(PrimaryDomain)),
        Num(S::HouseKeeping, &M::HouseKeeping),
        Text(S::PostmasterAddress, TEXT(PostmasterAddress)),
        // [Ports]
        // The older port names as the server reads them: POP_Out is the POP
        // listening port and POP_In the collection port.
        Num(S::POPServerListenPort, &M::POPServerListenPort),
        Num(S::SMTPServerListenPort, &M::SMTPServerListenPort),
        Num(S::IMAPServerListenPort, &M::IMAPServerListenPort),
        Num(S::NNTPServerListenPort, &M::NNTPServerListenPort),
        Num(S::HTTPServerListenPort, &M::HTTPServerListenPort),
        Num(S::KavrinServerListenPort, &M::KavrinServerListenPort),
        Num(S::POPCollectionPort, &M::POPCollectionPort),
        Num(S::SMTPSendPort, &M::SMTPSendPort),
        Num(S::NNTPPrecachePort, &M::NNTPPrecachePort),
        Num(S::DNSQueryPort, &M::DNSQueryPort),
        Switch(S::IP_POPBinding, Kind::kManual, &M::IP_POPBinding),
        Switch(S::IP_SMTPBinding, Kind::kManual, &M::IP_SMTPBinding),
        Switch(S::IP_IMAPBinding, Kind::kManual, &M::IP_IMAPBinding),
        Switch(S::IP_NNTPBinding, Kind::kManual, &M::IP_NNTPBinding),
        Switch(S::IP_HTTPBinding, Kind::kManual, &M::IP_HTTPBinding),
        Switch(S::IP_KavrinBinding, Kind::kManual, &M::IP_KavrinBinding),
        Text(S::IP_POPBindAddress, TEXT(IP_POPBindAddress)),
        Text(S::IP_SMTPBindAddress, TEXT(IP_SMTPBindAddress)),
        Text(S::IP_IMAPBindAddress, TEXT(IP_IMAPBindAddress)),
        Text(S::IP_NNTPBindAddress, TEXT(IP_NNTPBindAddress)),
        Text(S::IP_HTTPBindAddress, TEXT(IP_HTTPBindAddress)),
        Text(S::IP_KavrinBindAddress, TEXT(IP_KavrinBindAddress)),
        // The older single lines set the six listeners, the remote console's
        // among them, as the server reads them; a later line of one switch wins.
        Special(S::IP_Binding,
                [](M& m, const std::string& v) {
                    m.IP_POPBinding = m.IP_SMTPBinding = m.IP_IMAPBinding = m.IP_NNTPBinding =
                        m.IP_HTTPBinding = m.IP_KavrinBinding = BeginsWith(v, 'M') ? 1 : 0;
                }),
        Special(S::IP_Address,
                [](M& m, const std::string& v) {
                    m.IP_POPBindAddress = v;
                    m.IP_SMTPBindAddress = v;
                    m.IP_IMAPBindAddress = v;
                    m.IP_NNTPBindAddress = v;
                    m.IP_HTTPBindAddress = v;
                    m.IP_KavrinBindAddress = v;
                }),
        Switch(S::UseNETDB, Kind::kNotNo, &M::UseNETDB),
        Text(S::DNSServer1, TEXT(DNSServer1)),
        Text(S::DNSServer2, TEXT(DNSServer2)),
        Text(S::DNSServer3, TEXT(DNSServer3)),
        Special(S::DNSTransport,
                [](M& m, const std::string& v) { m.DNSTransport = BeginsWith(v, 'T') ? 1 : 0; }),
        // [Connections]
        Num(S::MaxPOPWorkers, &M::MaxPOPWorkers),
        Num(S::MaxSMTPWorkers, &M::MaxSMTPWorkers),
        Num(S::MaxPOPClients, &M::MaxPOPClients),
        Num(S::MaxSMTPClients, &M::MaxSMTPClients),
        Num(S::MaxIMAPClients, &M::MaxIMAPClients),
        Num(S::MaxNNTPClients, &M::MaxNNTPClients),
        Num(S::MaxHTTPClients, &M::MaxHTTPClients),
        Num(S::MaxKavrinClients, &M::MaxKavrinClients),
        Switch(S::EnablePOPServer, Kind::kYes, &M::EnablePOPServer),
        Switch(S::EnableSMTPServer, Kind::kYes, &M::EnableSMTPServer),
        Switch(S::EnableIMAPServer, Kind::kYes, &M::EnableIMAPServer),
        Switch(S::EnableSMTPOutExternalDomain, Kind::kYes, &M::EnableSMTPOutExternalDomain),
        Switch(S::EnableSMTPOutRemoteDomain, Kind::kYes, &M::EnableSMTPOutRemoteDomain),
        Switch(S::EnableETRNServer, Kind::kYes, &M::EnableETRNServer),
        Switch(S::EnableNNTPServer, Kind::kYes, &M::EnableNNTPServer),
        Switch(S::EnableHTTPServer, Kind::kYes, &M::EnableHTTPServer),
        Switch(KeyOf(S::EnableKavrinServer), Kind::kYes, &M::EnableKavrinServer),
        Switch(S::EnablePOPCollection, Kind::kYes, &M::EnablePOPCollection),
        Switch(S::EnableETRNClient, Kind::kYes, &M::EnableETRNClient),
        Switch(S::EnableNNTPPrecache, Kind::kYes, &M::EnableNNTPPrecache),
        // [TimeOuts]
        Num(S::POPCollectorTimeout, &M::POPCollectorTimeout),
        Num(S::SMTPSendTimeout, &M::SMTPSendTimeout),
        Num(S::DNSQueryTimeout, &M::DNSQueryTimeout),
        Num(S::NNTPPrecacheTimeout, &M::NNTPPrecacheTimeout),
        KeyOnly(Num(S::POPClientTimeout, &M::POPClientTimeout)),
        KeyOnly(Num(S::SMTPClientTimeout, &M::SMTPClientTimeout)),
        KeyOnly(Num(S::IMAPClientTimeout, &M::IMAPClientTimeout)),
        KeyOnly(Num(S::NNTPClientTimeout, &M::NNTPClientTimeout)),
        KeyOnly(Num(S::HTTPClientTimeout, &M::HTTPClientTimeout)),
        Num(S::WatchDogCycle, &M::WatchDogCycle),
        Num(S::SocketRetries, &M::SocketRetries),
        Num(S::DNSQueryRetries, &M::DNSQueryRetries),
        // [DNS]
        Switch(S::EnableDNSCache, Kind::kNotNo, &M::EnableDNSCache),
        Switch(S::EnableMXCache, Kind::kNotNo, &M::EnableMXCache),
        Switch(S::DNSCacheMinimumAge, Kind::kAge, &M::DNSCacheMinimumAge),
        Switch(S::DNSCacheMaximumAge, Kind::kAge, &M::DNSCacheMaximumAge),
        Switch(S::MXCacheMinimumAge, Kind::kAge, &M::MXCacheMinimumAge),
        Switch(S::MXCacheMaximumAge, Kind::kAge, &M::MXCacheMaximumAge),
        // [Logging]
        Switch(S::LogToConsole, Kind::kYes, &M::LogToConsole),
        Switch(S::LogToFile, Kind::kYes, &M::LogToFile),
        Switch(S::LogTime, Kind::kYes, &M::LogTime),
        Switch(S::LogDate, Kind::kYes, &M::LogDate),
        Switch(S::RollLog, Kind::kYes, &M::RollLog),
        Text(S::LogFile, TEXT(LogFile)),
        Special(S::LogLevel,
                [](M& m, const std::string& v) { m.LogLevel = LogLevelFromLetter(v); }),
        Special(S::LogStartMode,
                [](M& m, const std::string& v) { m.LogStartMode = BeginsWith(v, 'A') ? 0 : 1; }),
        Special(
            S::LogRollFrequency,
            [](M& m, const std::string& v) { m.LogRollFrequency = BeginsWith(v, 'D') ? 0 : 1; }),
        Num(S::LogRollTime, &M::LogRollTime),
        Num(S::LogRollDay, &M::LogRollDay),
        Num(S::LogWriteMode, &M::LogWriteMode),
        Num(S::OfflineLogSize, &M::OfflineLogSize),
        // [Notification]
        Switch(S::DisableSMTPReturnNotification, Kind::kYes, &M::DisableSMTPReturnNotification),
        Switch(S::SMTPNotifyOverrideClient, Kind::kYes, &M::SMTPNotifyOverrideClient),
        Switch(S::SMTPNotifyDefaultSuccess, Kind::kYes, &M::SMTPNotifyDefaultSuccess),
        Switch(S::SMTPNotifyDefaultFailure, Kind::kYes, &M::SMTPNotifyDefaultFailure),
        Switch(S::SMTPNotifyDefaultSuccessFullMessage, Kind::kYes,
               &M::SMTPNotifyDefaultSuccessFullMessage),
        Switch(S::SMTPNotifyDefaultFailureFullMessage, Kind::kYes,
               &M::SMTPNotifyDefaultFailureFullMessage),
        Switch(S::SMTPNotifyAllowFullReturn, Kind::kYes, &M::SMTPNotifyAllowFullReturn),
        Switch(S::HostDomainNotification, Kind::kYes, &M::HostDomainNotification),
        Switch(S::RemoteDomainNotification, Kind::kYes, &M::RemoteDomainNotification),
        Switch(S::HostIncludeSubject, Kind::kYes, &M::HostIncludeSubject),
        Switch(S::RemoteIncludeSubject, Kind::kYes, &M::RemoteIncludeSubject),
        Switch(S::StationNotifyDeduplication, Kind::kYes, &M::StationNotifyDeduplication),
        Text(S::HostDomainMessage, TEXT(HostDomainMessage)),
        Text(S::RemoteDomainMessage, TEXT(RemoteDomainMessage)),
        Num(S::NotifyConnections, &M::NotifyConnections),
        Special(S::NetNotifyServer,
                [](M& m, const std::string& v) { AddServerLogin(*m.NetNotifyServerTable, v); }),
        // [Advanced]
        Switch(S::EnableXStealth, Kind::kYes, &M::EnableXStealth),
        Switch(S::PasswordsShownInLog, Kind::kYes, &M::PasswordsShownInLog),
        Switch(S::ForceBlindForwarder, Kind::kYes, &M::ForceBlindForwarder),
        Switch(S::DoMailFromMXLookup, Kind::kYes, &M::DoMailFromMXLookup),
        Switch(S::DoRcptToMXLookup, Kind::kYes, &M::DoRcptToMXLookup),
        Switch(S::EnableHousekeeperPurge, Kind::kYes, &M::EnableHousekeeperPurge),
        Switch(S::PurgeMSGFiles, Kind::kYes, &M::PurgeMSGFiles),
        Switch(S::AllowSMTPRelaying, Kind::kNotNo, &M::AllowSMTPRelaying),
        Switch(S::AcceptFromForeignClients, Kind::kNotNo, &M::AcceptFromForeignClients),
        Switch(S::EnableMultiMessage, Kind::kNotNo, &M::EnableMultiMessage),
        Switch(S::POPServerAllowBlankPasswords, Kind::kNotNo, &M::POPServerAllowBlankPasswords),
        Num(S::SpoolRestartDelay, &M::SpoolRestartDelay),
        Num(S::MaxPOPPasswordAttempts, &M::MaxPOPPasswordAttempts),
        // The server takes the exponent unsigned: a negative one is the largest.
        Special(S::CopyBufferSize,
                [](M& m, const std::string& v) {
                    std::int32_t n = LeadingNumber(v);
                    const auto& r = S::CopyBufferSize.server;
                    m.CopyBufferSize = static_cast<std::int32_t>(
                        n < r.minimum || n > r.maximum ? r.maximum : n);
                }),
        Num(S::TCPPacketSize, &M::TCPPacketSize),
        Special(S::VeltraneServerScope,
                [](M& m, const std::string& v) { m.VeltraneServerScope = ScopeFromLetter(v); }),
        Text(S::AlternateServerUsername, TEXT(AlternateServerUsername)),
        Row(S::SMTPToSpoolDir, LIST(SpoolRedirectTable)),
        // [SMTP Server]
        Switch(S::RejectRecipientsAtRcptTo, Kind::kYes, &M::RejectRecipientsAtRcptTo),
        Switch(S::DisableESMTP, Kind::kYes, &M::DisableESMTP),
        Switch(S::AllowInvalidESMTPOptions, Kind::kYes, &M::AllowInvalidESMTPOptions),
        Switch(S::WriteHeaderAddresses, Kind::kYes, &M::WriteHeaderAddresses),
        Switch(S::ExpandListsInHeaders, Kind::kYes, &M::ExpandListsInHeaders),
        Switch(S::DivertUnknownSMTPToPostMaster, Kind::kYes, &M::DivertUnknownSMTPToPostMaster),
        Num(S::MaxRCPTTO, &M::MaxRCPTTO),
        Num(S::MaxSMTPHops, &M::MaxSMTPHops),
        // [Firewall] and the address lists
        Switch(S::POPSecurityMode, Kind::kDeny, &M::POPSecurityMode),
        Switch(S::SMTPSecurityMode, Kind::kDeny, &M::SMTPSecurityMode),
        Switch(S::IMAPSecurityMode, Kind::kDeny, &M::IMAPSecurityMode),
        Switch(S::NNTPSecurityMode, Kind::kDeny, &M::NNTPSecurityMode),
        Switch(S::HTTPSecurityMode, Kind::kDeny, &M::HTTPSecurityMode),
        Switch(S::KavrinSecurityMode, Kind::kDeny, &M::KavrinSecurityMode),
        Switch(S::AntiRelaySecurityMode, Kind::kDeny, &M::AntiRelaySecurityMode),
        Pair(S::POPAddressSecurity, LIST(POPFirewallTable)),
        Pair(S::SMTPAddressSecurity, LIST(SMTPFirewallTable)),
        Pair(S::IMAPAddressSecurity, LIST(IMAPFirewallTable)),
        Pair(S::NNTPAddressSecurity, LIST(NNTPFirewallTable)),
        Pair(S::HTTPAddressSecurity, LIST(HTTPFirewallTable)),
        Pair(S::KavrinAddressSecurity, LIST(KavrinFirewallTable)),
        Pair(S::AntiRelayAddressSecurity, LIST(AntiRelayTable)),
        // [Address Rejection]
        Switch(S::MAILFROMSecurityMode, Kind::kDeny, &M::MAILFROMSecurityMode),
        Switch(S::RCPTTOSecurityMode, Kind::kDeny, &M::RCPTTOSecurityMode),
        Row(S::MAILFROMRejectionAddress, LIST(MailFromRejectionTable)),
        Row(S::RCPTTORejectionAddress, LIST(RcptToRejectionTable)),
        // [Auditing]
        Switch(S::EnableAudit, Kind::kYes, &M::EnableAudit),
        Switch(S::SendAudit, Kind::kYes, &M::SendAudit),
        Text(S::SendAuditTo, TEXT(SendAuditTo)),
        Special(S::AuditStoreMode,
                [](M& m, const std::string& v) {
                    m.AuditStoreMode = BeginsWith(v, 'C')   ? kAuditCommaDelimited
                                       : BeginsWith(v, 'F') ? kAuditFixedWidth
                                                            : kAuditIndexed;
                }),
        Special(
            S::AuditRolloverMode,
            [](M& m, const std::string& v) { m.AuditRolloverMode = BeginsWith(v, 'S') ? 1 : 0; }),
        Special(S::AuditDateFormat,
                [](M& m, const std::string& v) { m.AuditDateFormat = BeginsWith(v, 'D') ? 1 : 0; }),
        Special(S::AuditEvent, SwitchAuditEvent),
        // [Printing]
        Switch(S::WrapLines, Kind::kNotNo, &M::WrapLines),
        Switch(S::HoldJobs, Kind::kYes, &M::HoldJobs),
        Switch(S::ResetPrinter, Kind::kYes, &M::ResetPrinter),
        Num(S::LineWrapAt, &M::LineWrapAt),
        Num(S::LineWrapEnd, &M::LineWrapEnd),
        Text(S::PrintLogin, TEXT(PrintLogin)),
        Text(S::PrintPassword, TEXT(PrintPassword)),
        Row(S::PrintDisplayType, LIST(PrintDisplayTypeTable)),
        Row(S::PrintSuppressType, LIST(PrintSuppressTypeTable)),
        // [POPCollectSafety], [POPCollectSettings], [Persistent Logins], [Testing]
        Switch(S::KeepSafeCopy, Kind::kYes, &M::KeepSafeCopy),
        Switch(S::RemoveSafeFiles, Kind::kYes, &M::RemoveSafeFiles),
        Num(S::SafeFileTTL, &M::SafeFileTTL),
        Switch(S::Dedupe, Kind::kNotNo, &M::Dedupe),
        Num(S::DedupeTimeout, &M::DedupeTimeout),
        Special(S::PersistentLogin,
                [](M& m, const std::string& v) { AddServerLogin(*m.PersistentLoginTable, v); }),
        Switch(S::FakeSMTP, Kind::kYes, &M::FakeSMTP),
        // [Management]
        Switch(S::RemoteVersionCheck, Kind::kYes, &M::RemoteVersionCheck),
        Switch(S::RemoteVersionCheckRequestUpgrade, Kind::kYes,
               &M::RemoteVersionCheckRequestUpgrade),
        Text(S::RemoteVersionRecipientAddress, TEXT(RemoteVersionRecipientAddress)),
        Text(S::SolvanePassword, TEXT(SolvanePassword)),
        Special(S::KavrinBandwidth,
                [](M& m, const std::string& v) { m.KavrinBandwidth = BeginsWith(v, 'H') ? 1 : 0; }),
        Special(S::KavrinPassword, AddKavrinPassword),
        // [ManagerCC]
        Switch(S::EnableManagerCC, Kind::kYes, &M::EnableManagerCC),
        Switch(S::EnableManagerInboundSMTPCC, Kind::kYes, &M::EnableManagerInboundSMTPCC),
        Switch(S::EnableManagerOutboundCC, Kind::kYes, &M::EnableManagerOutboundCC),
        Switch(S::ManagerCCAsAttachment, Kind::kYes, &M::ManagerCCAsAttachment),
        // Read by their keys alone, as the server reads them.
        Switch(KeyOf(S::EnableManagerDownloadCC), Kind::kYes, &M::EnableManagerDownloadCC),
        Switch(KeyOf(S::EnableManagerLocalSMTPCC), Kind::kYes, &M::EnableManagerLocalSMTPCC),
        Text(S::ManagerCCMailbox, TEXT(ManagerCCMailbox)),
        Text(S::ManagerCCSubject, TEXT(ManagerCCSubject)),
        // [Tollivar]
        Switch(S::EnableTollivar, Kind::kYes, &M::EnableTollivar),
        Switch(S::TollivarLocalMailFirst, Kind::kYes, &M::TollivarLocalMailFirst),
        Special(S::TollivarPath, AddTollivarPath),
        // [User Accounts], [UserLink]
        Switch(S::EnableUserLink, Kind::kNotNo, &M::EnableUserLink),
        Switch(S::ForceNetWarePasswordIntegration, Kind::kYes, &M::ForceNetWarePasswordIntegration),
        Switch(S::IntegrateNetWareGroups, Kind::kYes, &M::IntegrateNetWareGroups),
        Switch(S::AutoCreateUsers, Kind::kYes, &M::AutoCreateUsers),
        Switch(S::UserLinkNotify, Kind::kYes, &M::UserLinkNotify),
        Switch(S::UserLinkWelcome, Kind::kYes, &M::UserLinkWelcome),
        Switch(S::UserLinkForwardAttached, Kind::kYes, &M::UserLinkForwardAttached),
        Switch(S::UserLinkCopyForward, Kind::kYes, &M::UserLinkCopyForward),
        // [User Account Creation]
        Switch(S::CreateWelcome, Kind::kYes, &M::CreateWelcome),
        Switch(S::DontCreateMessageHeader, Kind::kYes, &M::DontCreateMessageHeader),
        Text(S::WelcomeFile, TEXT(WelcomeFile)),
        Text(S::DefaultPassword, TEXT(DefaultPassword)),
        // [Batch Processing]: "Default" (an undecided box of the page) reads as 2
        Switch(S::Batch_AccountEnabled, Kind::kYesOrDefault, &M::Batch_AccountEnabled),
        Switch(S::Batch_IntegrateNWPassword, Kind::kYesOrDefault, &M::Batch_IntegrateNWPassword),
        Switch(S::Batch_EnableForwarding, Kind::kYesOrDefault, &M::Batch_EnableForwarding),
        Switch(S::Batch_CopyToOriginal, Kind::kYesOrDefault, &M::Batch_CopyToOriginal),
        Switch(S::Batch_ForwardExternal, Kind::kYesOrDefault, &M::Batch_ForwardExternal),
        Switch(S::Batch_ForwardAsAttachment, Kind::kYesOrDefault, &M::Batch_ForwardAsAttachment),
        Switch(S::Batch_AllowRemoteUpdate, Kind::kYesOrDefault, &M::Batch_AllowRemoteUpdate),
        Switch(S::Batch_EnableNetNotify, Kind::kYesOrDefault, &M::Batch_EnableNetNotify),
        Text(S::Batch_Mailstore, TEXT(Batch_Mailstore)),
        Text(S::Batch_FullName, TEXT(Batch_FullName)),
        Text(S::Batch_Password, TEXT(Batch_Password)),
        Text(S::Batch_ForwardAddress, TEXT(Batch_ForwardAddress)),
        // [NLM Console]
        Special(S::RealTimeMonitorDisplay,
                [](M& m, const std::string& v) {
                    m.RealTimeMonitorDisplay = (!v.empty() && v[0] == '0') ? 0 : 1;
                }),
    };
    return table;
}

#undef TEXT
#undef LIST

void ReadMainConfig(AdminModel& model) {
    constexpr std::string_view kName = "Veltrane.dat";
    FilePtr file = OpenConfigFile(model, kName);
    if (!file) return;
    const auto& table = detail::MainKeyTable();
    ReadSettings(model, kName, file.get(), [&](const std::string& key, const std::string& value) {
        if (const KeyRule* rule = FindKeyRule(table, key)) ApplyKeyRule(*rule, model, value);
    });
}

}  // namespace veltrane::admin
