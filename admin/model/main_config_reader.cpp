// Reads config\Veltrane.dat, the main configuration file, into the model's
// scalar settings and the lists that live in it. Older key names are accepted
// beside the current ones; where several names stand for one member, the last
// line using any of them wins.
#include "admin/model/config_readers.h"
#include "admin/model/reader_support.h"
#include "common/password_codec.h"

namespace veltrane::admin {
namespace {

using namespace detail;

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

const std::vector<KeyRule>& MainKeyTable() {
    using M = AdminModel;
    static const std::vector<KeyRule> table = {
        // [General], [Postmaster]
        Text({"PrimaryDomain"}, TEXT(PrimaryDomain)),
        Num({"HouseKeeping"}, &M::HouseKeeping),
        Text({"PostmasterAddress", "RemotePostMasterName"}, TEXT(PostmasterAddress)),
        // [Ports]
        Num({"POPServerListenPort", "POP_IN"}, &M::POPServerListenPort),
        Num({"SMTPServerListenPort", "SMTP_IN"}, &M::SMTPServerListenPort),
        Num({"IMAPServerListenPort", "IMAP_IN"}, &M::IMAPServerListenPort),
        Num({"NNTPServerListenPort", "NNTP_IN"}, &M::NNTPServerListenPort),
        Num({"HTTPServerListenPort", "HTTP_IN"}, &M::HTTPServerListenPort),
        Num({"KavrinServerListenPort", "RemoteManagePort"}, &M::KavrinServerListenPort),
        Num({"POPCollectionPort", "POP_OUT"}, &M::POPCollectionPort),
        Num({"SMTPSendPort", "SMTP_OUT"}, &M::SMTPSendPort),
        Num({"NNTPPrecachePort"}, &M::NNTPPrecachePort),
        Num({"DNSQueryPort", "DNSPort"}, &M::DNSQueryPort),
        Switch({"IP_POPBinding"}, Kind::kManual, &M::IP_POPBinding),
        Switch({"IP_SMTPBinding"}, Kind::kManual, &M::IP_SMTPBinding),
        Switch({"IP_IMAPBinding"}, Kind::kManual, &M::IP_IMAPBinding),
        Switch({"IP_NNTPBinding"}, Kind::kManual, &M::IP_NNTPBinding),
        Switch({"IP_HTTPBinding"}, Kind::kManual, &M::IP_HTTPBinding),
        Switch({"IP_KavrinBinding"}, Kind::kManual, &M::IP_KavrinBinding),
        Text({"IP_POPBindAddress"}, TEXT(IP_POPBindAddress)),
        Text({"IP_SMTPBindAddress"}, TEXT(IP_SMTPBindAddress)),
        Text({"IP_IMAPBindAddress"}, TEXT(IP_IMAPBindAddress)),
        Text({"IP_NNTPBindAddress"}, TEXT(IP_NNTPBindAddress)),
        Text({"IP_HTTPBindAddress"}, TEXT(IP_HTTPBindAddress)),
        Text({"IP_KavrinBindAddress", "RemoteBindIP"}, TEXT(IP_KavrinBindAddress)),
        Special({"IP_Binding"},
                [](M& m, const std::string& v) {
                    if (!BeginsWith(v, 'M')) return;
                    m.IP_POPBinding = m.IP_SMTPBinding = m.IP_IMAPBinding = m.IP_NNTPBinding =
                        m.IP_HTTPBinding = 1;
                }),
        Special({"IP_Address"},
                [](M& m, const std::string& v) {
                    m.IP_POPBindAddress = v;
                    m.IP_SMTPBindAddress = v;
                    m.IP_IMAPBindAddress = v;
                    m.IP_NNTPBindAddress = v;
                    m.IP_HTTPBindAddress = v;
                }),
        Switch({"UseNETDB"}, Kind::kNotNo, &M::UseNETDB),
        Text({"DNSServer1"}, TEXT(DNSServer1)),
        Text({"DNSServer2"}, TEXT(DNSServer2)),
        Text({"DNSServer3"}, TEXT(DNSServer3)),
        Special({"DNSTransport"},
                [](M& m, const std::string& v) { m.DNSTransport = BeginsWith(v, 'T') ? 1 : 0; }),
        // [Connections]
        Num({"MaxPOPWorkers"}, &M::MaxPOPWorkers),
        Num({"MaxSMTPWorkers"}, &M::MaxSMTPWorkers),
        Num({"MaxPOPClients"}, &M::MaxPOPClients),
        Num({"MaxSMTPClients"}, &M::MaxSMTPClients),
        Num({"MaxIMAPClients"}, &M::MaxIMAPClients),
        Num({"MaxNNTPClients"}, &M::MaxNNTPClients),
        Num({"MaxHTTPClients"}, &M::MaxHTTPClients),
        Num({"MaxKavrinClients"}, &M::MaxKavrinClients),
        Switch({"EnablePOPServer", "AllowPOPClients"}, Kind::kYes, &M::EnablePOPServer),
        Switch({"EnableSMTPServer", "AllowSMTPClients"}, Kind::kYes, &M::EnableSMTPServer),
        Switch({"EnableIMAPServer", "AllowIMAPClients"}, Kind::kYes, &M::EnableIMAPServer),
        Switch({"EnableSMTPOutExternalDomain", "EnableSMTPExternal"}, Kind::kYes,
               &M::EnableSMTPOutExternalDomain),
        Switch({"EnableSMTPOutRemoteDomain", "EnableSMTPConnection"}, Kind::kYes,
               &M::EnableSMTPOutRemoteDomain),
        Switch({"EnableETRNServer"}, Kind::kYes, &M::EnableETRNServer),
        Switch({"EnableNNTPServer"}, Kind::kYes, &M::EnableNNTPServer),
        Switch({"EnableHTTPServer"}, Kind::kYes, &M::EnableHTTPServer),
        Switch({"EnableKavrinServer"}, Kind::kYes, &M::EnableKavrinServer),
        Switch({"EnablePOPCollection"}, Kind::kYes, &M::EnablePOPCollection),
        Switch({"EnableETRNClient"}, Kind::kYes, &M::EnableETRNClient),
        Switch({"EnableNNTPPrecache"}, Kind::kYes, &M::EnableNNTPPrecache),
        // [TimeOuts]
        Num({"POPCollectorTimeout", "POPINTIMEOUT"}, &M::POPCollectorTimeout),
        Num({"SMTPSendTimeout", "SMTPOUTTIMEOUT"}, &M::SMTPSendTimeout),
        Num({"DNSQueryTimeout", "DNSTIMEOUT"}, &M::DNSQueryTimeout),
        Num({"NNTPPrecacheTimeout"}, &M::NNTPPrecacheTimeout),
        Num({"POPClientTimeout"}, &M::POPClientTimeout),
        Num({"SMTPClientTimeout"}, &M::SMTPClientTimeout),
        Num({"IMAPClientTimeout"}, &M::IMAPClientTimeout),
        Num({"NNTPClientTimeout"}, &M::NNTPClientTimeout),
        Num({"HTTPClientTimeout"}, &M::HTTPClientTimeout),
        Num({"WatchDogCycle"}, &M::WatchDogCycle),
        Num({"SocketRetries"}, &M::SocketRetries),
        Num({"DNSQueryRetries"}, &M::DNSQueryRetries),
        Special({"CLIENTTIMEOUT"},
                [](M& m, const std::string& v) {
                    m.POPClientTimeout = m.SMTPClientTimeout = m.IMAPClientTimeout =
                        m.NNTPClientTimeout = LeadingNumber(v);
                }),
        // [DNS]
        Switch({"EnableDNSCache"}, Kind::kNotNo, &M::EnableDNSCache),
        Switch({"EnableMXCache"}, Kind::kNotNo, &M::EnableMXCache),
        Switch({"DNSCacheMinimumAge"}, Kind::kAge, &M::DNSCacheMinimumAge),
        Switch({"DNSCacheMaximumAge"}, Kind::kAge, &M::DNSCacheMaximumAge),
        Switch({"MXCacheMinimumAge"}, Kind::kAge, &M::MXCacheMinimumAge),
        Switch({"MXCacheMaximumAge"}, Kind::kAge, &M::MXCacheMaximumAge),
        // [Logging]
        Switch({"LogToConsole"}, Kind::kYes, &M::LogToConsole),
        Switch({"LogToFile"}, Kind::kYes, &M::LogToFile),
        Switch({"LogTime"}, Kind::kYes, &M::LogTime),
        Switch({"LogDate"}, Kind::kYes, &M::LogDate),
        Switch({"RollLog"}, Kind::kYes, &M::RollLog),
        Text({"LogFile"}, TEXT(LogFile)),
        Special({"LogLevel"},
                [](M& m, const std::string& v) { m.LogLevel = LogLevelFromLetter(v); }),
        Special({"LogStartMode"},
                [](M& m, const std::string& v) { m.LogStartMode = BeginsWith(v, 'A') ? 0 : 1; }),
        Special(
            {"LogRollFrequency"},
            [](M& m, const std::string& v) { m.LogRollFrequency = BeginsWith(v, 'D') ? 0 : 1; }),
        Special({"LogRollTime"},
                [](M& m, const std::string& v) {
                    std::int32_t n = LeadingNumber(v);
                    m.LogRollTime = (n < 0 || n > 23) ? 0 : n;
                }),
        Special({"LogRollDay"},
                [](M& m, const std::string& v) {
                    std::int32_t n = LeadingNumber(v);
                    m.LogRollDay = (n < 0 || n > 6) ? 0 : n;
                }),
        Num({"LogWriteMode"}, &M::LogWriteMode),
        Num({"OfflineLogSize"}, &M::OfflineLogSize),
        // [Notification]
        Switch({"DisableSMTPReturnNotification"}, Kind::kYes, &M::DisableSMTPReturnNotification),
        Switch({"SMTPNotifyOverrideClient"}, Kind::kYes, &M::SMTPNotifyOverrideClient),
        Switch({"SMTPNotifyDefaultSuccess"}, Kind::kYes, &M::SMTPNotifyDefaultSuccess),
        Switch({"SMTPNotifyDefaultFailure"}, Kind::kYes, &M::SMTPNotifyDefaultFailure),
        Switch({"SMTPNotifyDefaultSuccessFullMessage"}, Kind::kYes,
               &M::SMTPNotifyDefaultSuccessFullMessage),
        Switch({"SMTPNotifyDefaultFailureFullMessage"}, Kind::kYes,
               &M::SMTPNotifyDefaultFailureFullMessage),
        Switch({"SMTPNotifyAllowFullReturn"}, Kind::kYes, &M::SMTPNotifyAllowFullReturn),
        Switch({"HostDomainNotification"}, Kind::kYes, &M::HostDomainNotification),
        Switch({"RemoteDomainNotification"}, Kind::kYes, &M::RemoteDomainNotification),
        Switch({"HostIncludeSubject"}, Kind::kYes, &M::HostIncludeSubject),
        Switch({"RemoteIncludeSubject"}, Kind::kYes, &M::RemoteIncludeSubject),
        Switch({"StationNotifyDeduplication"}, Kind::kYes, &M::StationNotifyDeduplication),
        Text({"HostDomainMessage"}, TEXT(HostDomainMessage)),
        Text({"RemoteDomainMessage"}, TEXT(RemoteDomainMessage)),
        Clamped("NotifyConnections", &M::NotifyConnections, 1, 255),
        Special({"NetNotifyServer"},
                [](M& m, const std::string& v) { AddServerLogin(*m.NetNotifyServerTable, v); }),
        // [Advanced]
        Switch({"EnableXStealth"}, Kind::kYes, &M::EnableXStealth),
        Switch({"PasswordsShownInLog"}, Kind::kYes, &M::PasswordsShownInLog),
        Switch({"ForceBlindForwarder"}, Kind::kYes, &M::ForceBlindForwarder),
        Switch({"DoMailFromMXLookup"}, Kind::kYes, &M::DoMailFromMXLookup),
        Switch({"DoRcptToMXLookup"}, Kind::kYes, &M::DoRcptToMXLookup),
        Switch({"EnableHousekeeperPurge"}, Kind::kYes, &M::EnableHousekeeperPurge),
        Switch({"PurgeMSGFiles"}, Kind::kYes, &M::PurgeMSGFiles),
        Switch({"AllowSMTPRelaying"}, Kind::kNotNo, &M::AllowSMTPRelaying),
        Switch({"AcceptFromForeignClients"}, Kind::kNotNo, &M::AcceptFromForeignClients),
        Switch({"EnableMultiMessage"}, Kind::kNotNo, &M::EnableMultiMessage),
        Switch({"POPServerAllowBlankPasswords", "AllowBlankPasswords"}, Kind::kNotNo,
               &M::POPServerAllowBlankPasswords),
        Num({"SpoolRestartDelay"}, &M::SpoolRestartDelay),
        Num({"MaxPOPPasswordAttempts"}, &M::MaxPOPPasswordAttempts),
        Clamped("CopyBufferSize", &M::CopyBufferSize, 0, 7),
        Clamped("TCPPacketSize", &M::TCPPacketSize, 8, 16384),
        Special({"VeltraneServerScope"},
                [](M& m, const std::string& v) { m.VeltraneServerScope = ScopeFromLetter(v); }),
        Text({"AlternateServerUsername"}, TEXT(AlternateServerUsername)),
        Row("SMTPToSpoolDir", LIST(SpoolRedirectTable)),
        // [SMTP Server]
        Switch({"RejectRecipientsAtRcptTo"}, Kind::kYes, &M::RejectRecipientsAtRcptTo),
        Switch({"DisableESMTP"}, Kind::kYes, &M::DisableESMTP),
        Switch({"AllowInvalidESMTPOptions"}, Kind::kYes, &M::AllowInvalidESMTPOptions),
        Switch({"WriteHeaderAddresses"}, Kind::kYes, &M::WriteHeaderAddresses),
        Switch({"ExpandListsInHeaders"}, Kind::kYes, &M::ExpandListsInHeaders),
        Switch({"DivertUnknownSMTPToPostMaster", "RemoteToPostMaster"}, Kind::kYes,
               &M::DivertUnknownSMTPToPostMaster),
        Num({"MaxRCPTTO"}, &M::MaxRCPTTO),
        Num({"MaxSMTPHops"}, &M::MaxSMTPHops),
        // [Firewall] and the address lists
        Switch({"POPSecurityMode"}, Kind::kDeny, &M::POPSecurityMode),
        Switch({"SMTPSecurityMode"}, Kind::kDeny, &M::SMTPSecurityMode),
        Switch({"IMAPSecurityMode"}, Kind::kDeny, &M::IMAPSecurityMode),
        Switch({"NNTPSecurityMode"}, Kind::kDeny, &M::NNTPSecurityMode),
        Switch({"HTTPSecurityMode"}, Kind::kDeny, &M::HTTPSecurityMode),
        Switch({"KavrinSecurityMode"}, Kind::kDeny, &M::KavrinSecurityMode),
        Switch({"AntiRelaySecurityMode"}, Kind::kDeny, &M::AntiRelaySecurityMode),
        Pair("POPAddressSecurity", LIST(POPFirewallTable)),
        Pair("SMTPAddressSecurity", LIST(SMTPFirewallTable)),
        Pair("IMAPAddressSecurity", LIST(IMAPFirewallTable)),
        Pair("NNTPAddressSecurity", LIST(NNTPFirewallTable)),
        Pair("HTTPAddressSecurity", LIST(HTTPFirewallTable)),
        Pair("KavrinAddressSecurity", LIST(KavrinFirewallTable)),
        Pair("AntiRelayAddressSecurity", LIST(AntiRelayTable)),
        // [Address Rejection]
        Switch({"MAILFROMSecurityMode"}, Kind::kDeny, &M::MAILFROMSecurityMode),
        Switch({"RCPTTOSecurityMode"}, Kind::kDeny, &M::RCPTTOSecurityMode),
        Row("MAILFROMRejectionAddress", LIST(MailFromRejectionTable)),
        Row("RCPTTORejectionAddress", LIST(RcptToRejectionTable)),
        // [Auditing]
        Switch({"EnableAudit"}, Kind::kYes, &M::EnableAudit),
        Switch({"SendAudit"}, Kind::kYes, &M::SendAudit),
        Text({"SendAuditTo"}, TEXT(SendAuditTo)),
        Special({"AuditStoreMode"},
                [](M& m, const std::string& v) {
                    m.AuditStoreMode = BeginsWith(v, 'C')   ? kAuditCommaDelimited
                                       : BeginsWith(v, 'F') ? kAuditFixedWidth
                                                            : kAuditIndexed;
                }),
        Special(
            {"AuditRolloverMode"},
            [](M& m, const std::string& v) { m.AuditRolloverMode = BeginsWith(v, 'S') ? 1 : 0; }),
        Special({"AuditDateFormat"},
                [](M& m, const std::string& v) { m.AuditDateFormat = BeginsWith(v, 'D') ? 1 : 0; }),
        Special({"AuditEvent"}, SwitchAuditEvent),
        // [Printing]
        Switch({"WrapLines"}, Kind::kNotNo, &M::WrapLines),
        Switch({"HoldJobs"}, Kind::kYes, &M::HoldJobs),
        Switch({"ResetPrinter"}, Kind::kYes, &M::ResetPrinter),
        Num({"LineWrapAt"}, &M::LineWrapAt),
        Num({"LineWrapEnd"}, &M::LineWrapEnd),
        Text({"PrintLogin"}, TEXT(PrintLogin)),
        Text({"PrintPassword"}, TEXT(PrintPassword)),
        Row("PrintDisplayType", LIST(PrintDisplayTypeTable)),
        Row("PrintSuppressType", LIST(PrintSuppressTypeTable)),
        // [POPCollectSafety], [POPCollectSettings], [Persistent Logins], [Testing]
        Switch({"KeepSafeCopy"}, Kind::kYes, &M::KeepSafeCopy),
        Switch({"RemoveSafeFiles"}, Kind::kYes, &M::RemoveSafeFiles),
        Clamped("SafeFileTTL", &M::SafeFileTTL, 1, 365),
        Switch({"Dedupe"}, Kind::kNotNo, &M::Dedupe),
        Clamped("DedupeTimeout", &M::DedupeTimeout, 1, 1440),
        Special({"PersistentLogin"},
                [](M& m, const std::string& v) { AddServerLogin(*m.PersistentLoginTable, v); }),
        Switch({"FakeSMTP"}, Kind::kYes, &M::FakeSMTP),
        // [Management]
        Switch({"RemoteVersionCheck"}, Kind::kYes, &M::RemoteVersionCheck),
        Switch({"RemoteVersionCheckRequestUpgrade", "RemoteCheckFullUpgrade"}, Kind::kYes,
               &M::RemoteVersionCheckRequestUpgrade),
        Text({"RemoteVersionRecipientAddress"}, TEXT(RemoteVersionRecipientAddress)),
        Text({"SolvanePassword"}, TEXT(SolvanePassword)),
        Special({"KavrinBandwidth", "ManagerBandwidth"},
                [](M& m, const std::string& v) { m.KavrinBandwidth = BeginsWith(v, 'H') ? 1 : 0; }),
        Special({"KavrinPassword"}, AddKavrinPassword),
        // [ManagerCC]
        Switch({"EnableManagerCC"}, Kind::kYes, &M::EnableManagerCC),
        Switch({"EnableManagerInboundSMTPCC"}, Kind::kYes, &M::EnableManagerInboundSMTPCC),
        Switch({"EnableManagerOutboundCC"}, Kind::kYes, &M::EnableManagerOutboundCC),
        Switch({"ManagerCCAsAttachment"}, Kind::kYes, &M::ManagerCCAsAttachment),
        Switch({"EnableManagerDownloadCC", "EnableManagerInboundCC"}, Kind::kYes,
               &M::EnableManagerDownloadCC),
        Switch({"EnableManagerLocalSMTPCC", "EnableManagerLocalCC"}, Kind::kYes,
               &M::EnableManagerLocalSMTPCC),
        Text({"ManagerCCMailbox"}, TEXT(ManagerCCMailbox)),
        Text({"ManagerCCSubject"}, TEXT(ManagerCCSubject)),
        // [Tollivar]
        Switch({"EnableTollivar"}, Kind::kYes, &M::EnableTollivar),
        Switch({"TollivarLocalMailFirst"}, Kind::kYes, &M::TollivarLocalMailFirst),
        Special({"TollivarPath"}, AddTollivarPath),
        // [User Accounts], [UserLink]
        Switch({"EnableUserLink", "UseNetWareAccounts"}, Kind::kNotNo, &M::EnableUserLink),
        Switch({"ForceNetWarePasswordIntegration", "GlobalPasswords"}, Kind::kYes,
               &M::ForceNetWarePasswordIntegration),
        Switch({"IntegrateNetWareGroups"}, Kind::kYes, &M::IntegrateNetWareGroups),
        Switch({"AutoCreateUsers"}, Kind::kYes, &M::AutoCreateUsers),
        Switch({"UserLinkNotify"}, Kind::kYes, &M::UserLinkNotify),
        Switch({"UserLinkWelcome"}, Kind::kYes, &M::UserLinkWelcome),
        Switch({"UserLinkForwardAttached"}, Kind::kYes, &M::UserLinkForwardAttached),
        Switch({"UserLinkCopyForward"}, Kind::kYes, &M::UserLinkCopyForward),
        // [User Account Creation]
        Switch({"CreateWelcome"}, Kind::kYes, &M::CreateWelcome),
        Switch({"DontCreateMessageHeader"}, Kind::kYes, &M::DontCreateMessageHeader),
        Text({"WelcomeFile"}, TEXT(WelcomeFile)),
        Text({"DefaultPassword"}, TEXT(DefaultPassword)),
        // [Batch Processing]: "Default" (an undecided box of the page) reads as 2
        Switch({"Batch_AccountEnabled"}, Kind::kYesOrDefault, &M::Batch_AccountEnabled),
        Switch({"Batch_IntegrateNWPassword"}, Kind::kYesOrDefault, &M::Batch_IntegrateNWPassword),
        Switch({"Batch_EnableForwarding"}, Kind::kYesOrDefault, &M::Batch_EnableForwarding),
        Switch({"Batch_CopyToOriginal"}, Kind::kYesOrDefault, &M::Batch_CopyToOriginal),
        Switch({"Batch_ForwardExternal"}, Kind::kYesOrDefault, &M::Batch_ForwardExternal),
        Switch({"Batch_ForwardAsAttachment"}, Kind::kYesOrDefault, &M::Batch_ForwardAsAttachment),
        Switch({"Batch_AllowRemoteUpdate"}, Kind::kYesOrDefault, &M::Batch_AllowRemoteUpdate),
        Switch({"Batch_EnableNetNotify"}, Kind::kYesOrDefault, &M::Batch_EnableNetNotify),
        Text({"Batch_Mailstore"}, TEXT(Batch_Mailstore)),
        Text({"Batch_FullName"}, TEXT(Batch_FullName)),
        Text({"Batch_Password"}, TEXT(Batch_Password)),
        Text({"Batch_ForwardAddress"}, TEXT(Batch_ForwardAddress)),
        // [NLM Console]
        Special({"RealTimeMonitorDisplay"},
                [](M& m, const std::string& v) {
                    m.RealTimeMonitorDisplay = (!v.empty() && v[0] == '0') ? 0 : 1;
                }),
    };
    return table;
}

#undef TEXT
#undef LIST

}  // namespace

void ReadMainConfig(AdminModel& model) {
    constexpr std::string_view kName = "Veltrane.dat";
    FilePtr file = OpenConfigFile(model, kName);
    if (!file) return;
    const auto& table = MainKeyTable();
    ReadSettings(model, kName, file.get(), [&](const std::string& key, const std::string& value) {
        if (const KeyRule* rule = FindKeyRule(table, key)) ApplyKeyRule(*rule, model, value);
    });
}

}  // namespace veltrane::admin
