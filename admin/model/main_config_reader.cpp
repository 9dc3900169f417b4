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

const detail::KeyRuleTable& detail::MainKeyTable() {
    using M = AdminModel;
    static const KeyRuleTable table(std::vector<KeyRule>{
        // [General], [Postmaster]
        Text(S::PrimaryDomain, TEXT(PrimaryDomain)),
        Num(S::HouseKeeping),
        Text(S::PostmasterAddress, TEXT(PostmasterAddress)),
        // [Ports]
        // The older port names as the server reads them: POP_Out is the POP
        // listening port and POP_In the collection port.
        Num(S::POPServerListenPort),
        Num(S::SMTPServerListenPort),
        Num(S::IMAPServerListenPort),
        Num(S::NNTPServerListenPort),
        Num(S::HTTPServerListenPort),
        Num(S::KavrinServerListenPort),
        Num(S::POPCollectionPort),
        Num(S::SMTPSendPort),
        Num(S::NNTPPrecachePort),
        Num(S::DNSQueryPort),
        Switch(S::IP_POPBinding, Kind::kManual),
        Switch(S::IP_SMTPBinding, Kind::kManual),
        Switch(S::IP_IMAPBinding, Kind::kManual),
        Switch(S::IP_NNTPBinding, Kind::kManual),
        Switch(S::IP_HTTPBinding, Kind::kManual),
        Switch(S::IP_KavrinBinding, Kind::kManual),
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
        Switch(S::UseNETDB, Kind::kNotNo),
        Text(S::DNSServer1, TEXT(DNSServer1)),
        Text(S::DNSServer2, TEXT(DNSServer2)),
        Text(S::DNSServer3, TEXT(DNSServer3)),
        Special(S::DNSTransport,
                [](M& m, const std::string& v) { m.DNSTransport = BeginsWith(v, 'T') ? 1 : 0; }),
        // [Connections]
        Num(S::MaxPOPWorkers),
        Num(S::MaxSMTPWorkers),
        Num(S::MaxPOPClients),
        Num(S::MaxSMTPClients),
        Num(S::MaxIMAPClients),
        Num(S::MaxNNTPClients),
        Num(S::MaxHTTPClients),
        Num(S::MaxKavrinClients),
        Switch(S::EnablePOPServer, Kind::kYes),
        Switch(S::EnableSMTPServer, Kind::kYes),
        Switch(S::EnableIMAPServer, Kind::kYes),
        Switch(S::EnableSMTPOutExternalDomain, Kind::kYes),
        Switch(S::EnableSMTPOutRemoteDomain, Kind::kYes),
        Switch(S::EnableETRNServer, Kind::kYes),
        Switch(S::EnableNNTPServer, Kind::kYes),
        Switch(S::EnableHTTPServer, Kind::kYes),
        KeyOnly(Switch(S::EnableKavrinServer, Kind::kYes)),
        Switch(S::EnablePOPCollection, Kind::kYes),
        Switch(S::EnableETRNClient, Kind::kYes),
        Switch(S::EnableNNTPPrecache, Kind::kYes),
        // [TimeOuts]
        Num(S::POPCollectorTimeout),
        Num(S::SMTPSendTimeout),
        Num(S::DNSQueryTimeout),
        Num(S::NNTPPrecacheTimeout),
        KeyOnly(Num(S::POPClientTimeout)),
        KeyOnly(Num(S::SMTPClientTimeout)),
        KeyOnly(Num(S::IMAPClientTimeout)),
        KeyOnly(Num(S::NNTPClientTimeout)),
        KeyOnly(Num(S::HTTPClientTimeout)),
        Num(S::WatchDogCycle),
        Num(S::SocketRetries),
        Num(S::DNSQueryRetries),
        // [DNS]
        Switch(S::EnableDNSCache, Kind::kNotNo),
        Switch(S::EnableMXCache, Kind::kNotNo),
        Switch(S::DNSCacheMinimumAge, Kind::kAge),
        Switch(S::DNSCacheMaximumAge, Kind::kAge),
        Switch(S::MXCacheMinimumAge, Kind::kAge),
        Switch(S::MXCacheMaximumAge, Kind::kAge),
        // [Logging]
        Switch(S::LogToConsole, Kind::kYes),
        Switch(S::LogToFile, Kind::kYes),
        Switch(S::LogTime, Kind::kYes),
        Switch(S::LogDate, Kind::kYes),
        Switch(S::RollLog, Kind::kYes),
        Text(S::LogFile, TEXT(LogFile)),
        Special(S::LogLevel,
                [](M& m, const std::string& v) { m.LogLevel = LogLevelFromLetter(v); }),
        Special(S::LogStartMode,
                [](M& m, const std::string& v) { m.LogStartMode = BeginsWith(v, 'A') ? 0 : 1; }),
        Special(
            S::LogRollFrequency,
            [](M& m, const std::string& v) { m.LogRollFrequency = BeginsWith(v, 'D') ? 0 : 1; }),
        Num(S::LogRollTime),
        Num(S::LogRollDay),
        Num(S::LogWriteMode),
        Num(S::OfflineLogSize),
        // [Notification]
        Switch(S::DisableSMTPReturnNotification, Kind::kYes),
        Switch(S::SMTPNotifyOverrideClient, Kind::kYes),
        Switch(S::SMTPNotifyDefaultSuccess, Kind::kYes),
        Switch(S::SMTPNotifyDefaultFailure, Kind::kYes),
        Switch(S::SMTPNotifyDefaultSuccessFullMessage, Kind::kYes),
        Switch(S::SMTPNotifyDefaultFailureFullMessage, Kind::kYes),
        Switch(S::SMTPNotifyAllowFullReturn, Kind::kYes),
        Switch(S::HostDomainNotification, Kind::kYes),
        Switch(S::RemoteDomainNotification, Kind::kYes),
        Switch(S::HostIncludeSubject, Kind::kYes),
        Switch(S::RemoteIncludeSubject, Kind::kYes),
        Switch(S::StationNotifyDeduplication, Kind::kYes),
        Text(S::HostDomainMessage, TEXT(HostDomainMessage)),
        Text(S::RemoteDomainMessage, TEXT(RemoteDomainMessage)),
        Num(S::NotifyConnections),
        Special(S::NetNotifyServer,
                [](M& m, const std::string& v) { AddServerLogin(*m.NetNotifyServerTable, v); }),
        // [Advanced]
        Switch(S::EnableXStealth, Kind::kYes),
        Switch(S::PasswordsShownInLog, Kind::kYes),
        Switch(S::ForceBlindForwarder, Kind::kYes),
        Switch(S::DoMailFromMXLookup, Kind::kYes),
        Switch(S::DoRcptToMXLookup, Kind::kYes),
        Switch(S::EnableHousekeeperPurge, Kind::kYes),
        Switch(S::PurgeMSGFiles, Kind::kYes),
        Switch(S::AllowSMTPRelaying, Kind::kNotNo),
        Switch(S::AcceptFromForeignClients, Kind::kNotNo),
        Switch(S::EnableMultiMessage, Kind::kNotNo),
        Switch(S::POPServerAllowBlankPasswords, Kind::kNotNo),
        Num(S::SpoolRestartDelay),
        Num(S::MaxPOPPasswordAttempts),
        // The server takes the exponent unsigned: a negative one is the largest.
        Special(S::CopyBufferSize,
                [](M& m, const std::string& v) {
                    std::int32_t n = LeadingNumber(v);
                    const auto& r = S::CopyBufferSize.server;
                    m.CopyBufferSize = static_cast<std::int32_t>(
                        n < r.minimum || n > r.maximum ? r.maximum : n);
                }),
        Num(S::TCPPacketSize),
        Special(S::VeltraneServerScope,
                [](M& m, const std::string& v) { m.VeltraneServerScope = ScopeFromLetter(v); }),
        Text(S::AlternateServerUsername, TEXT(AlternateServerUsername)),
        Row(S::SMTPToSpoolDir, LIST(SpoolRedirectTable)),
        // [SMTP Server]
        Switch(S::RejectRecipientsAtRcptTo, Kind::kYes),
        Switch(S::DisableESMTP, Kind::kYes),
        Switch(S::AllowInvalidESMTPOptions, Kind::kYes),
        Switch(S::WriteHeaderAddresses, Kind::kYes),
        Switch(S::ExpandListsInHeaders, Kind::kYes),
        Switch(S::DivertUnknownSMTPToPostMaster, Kind::kYes),
        Num(S::MaxRCPTTO),
        Num(S::MaxSMTPHops),
        // [Firewall] and the address lists
        Switch(S::POPSecurityMode, Kind::kDeny),
        Switch(S::SMTPSecurityMode, Kind::kDeny),
        Switch(S::IMAPSecurityMode, Kind::kDeny),
        Switch(S::NNTPSecurityMode, Kind::kDeny),
        Switch(S::HTTPSecurityMode, Kind::kDeny),
        Switch(S::KavrinSecurityMode, Kind::kDeny),
        Switch(S::AntiRelaySecurityMode, Kind::kDeny),
        Pair(S::POPAddressSecurity, LIST(POPFirewallTable)),
        Pair(S::SMTPAddressSecurity, LIST(SMTPFirewallTable)),
        Pair(S::IMAPAddressSecurity, LIST(IMAPFirewallTable)),
        Pair(S::NNTPAddressSecurity, LIST(NNTPFirewallTable)),
        Pair(S::HTTPAddressSecurity, LIST(HTTPFirewallTable)),
        Pair(S::KavrinAddressSecurity, LIST(KavrinFirewallTable)),
        Pair(S::AntiRelayAddressSecurity, LIST(AntiRelayTable)),
        // [Address Rejection]
        Switch(S::MAILFROMSecurityMode, Kind::kDeny),
        Switch(S::RCPTTOSecurityMode, Kind::kDeny),
        Row(S::MAILFROMRejectionAddress, LIST(MailFromRejectionTable)),
        Row(S::RCPTTORejectionAddress, LIST(RcptToRejectionTable)),
        // [Auditing]
        Switch(S::EnableAudit, Kind::kYes),
        Switch(S::SendAudit, Kind::kYes),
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
        Switch(S::WrapLines, Kind::kNotNo),
        Switch(S::HoldJobs, Kind::kYes),
        Switch(S::ResetPrinter, Kind::kYes),
        Num(S::LineWrapAt),
        Num(S::LineWrapEnd),
        Text(S::PrintLogin, TEXT(PrintLogin)),
        Text(S::PrintPassword, TEXT(PrintPassword)),
        Row(S::PrintDisplayType, LIST(PrintDisplayTypeTable)),
        Row(S::PrintSuppressType, LIST(PrintSuppressTypeTable)),
        // [POPCollectSafety], [POPCollectSettings], [Persistent Logins], [Testing]
        Switch(S::KeepSafeCopy, Kind::kYes),
        Switch(S::RemoveSafeFiles, Kind::kYes),
        Num(S::SafeFileTTL),
        Switch(S::Dedupe, Kind::kNotNo),
        Num(S::DedupeTimeout),
        Special(S::PersistentLogin,
                [](M& m, const std::string& v) { AddServerLogin(*m.PersistentLoginTable, v); }),
        Switch(S::FakeSMTP, Kind::kYes),
        // [Management]
        Switch(S::RemoteVersionCheck, Kind::kYes),
        Switch(S::RemoteVersionCheckRequestUpgrade, Kind::kYes),
        Text(S::RemoteVersionRecipientAddress, TEXT(RemoteVersionRecipientAddress)),
        Text(S::SolvanePassword, TEXT(SolvanePassword)),
        Special(S::KavrinBandwidth,
                [](M& m, const std::string& v) { m.KavrinBandwidth = BeginsWith(v, 'H') ? 1 : 0; }),
        Special(S::KavrinPassword, AddKavrinPassword),
        // [ManagerCC]
        Switch(S::EnableManagerCC, Kind::kYes),
        Switch(S::EnableManagerInboundSMTPCC, Kind::kYes),
        Switch(S::EnableManagerOutboundCC, Kind::kYes),
        Switch(S::ManagerCCAsAttachment, Kind::kYes),
        // Read by their keys alone, as the server reads them.
        KeyOnly(Switch(S::EnableManagerDownloadCC, Kind::kYes)),
        KeyOnly(Switch(S::EnableManagerLocalSMTPCC, Kind::kYes)),
        Text(S::ManagerCCMailbox, TEXT(ManagerCCMailbox)),
        Text(S::ManagerCCSubject, TEXT(ManagerCCSubject)),
        // [Tollivar]
        Switch(S::EnableTollivar, Kind::kYes),
        Switch(S::TollivarLocalMailFirst, Kind::kYes),
        Special(S::TollivarPath, AddTollivarPath),
        // [User Accounts], [UserLink]
        Switch(S::EnableUserLink, Kind::kNotNo),
        Switch(S::ForceNetWarePasswordIntegration, Kind::kYes),
        Switch(S::IntegrateNetWareGroups, Kind::kYes),
        Switch(S::AutoCreateUsers, Kind::kYes),
        Switch(S::UserLinkNotify, Kind::kYes),
        Switch(S::UserLinkWelcome, Kind::kYes),
        Switch(S::UserLinkForwardAttached, Kind::kYes),
        Switch(S::UserLinkCopyForward, Kind::kYes),
        // [User Account Creation]
        Switch(S::CreateWelcome, Kind::kYes),
        Switch(S::DontCreateMessageHeader, Kind::kYes),
        Text(S::WelcomeFile, TEXT(WelcomeFile)),
        Text(S::DefaultPassword, TEXT(DefaultPassword)),
        // [Batch Processing]: "Default" (an undecided box of the page) reads as 2
        Switch(S::Batch_AccountEnabled, Kind::kYesOrDefault),
        Switch(S::Batch_IntegrateNWPassword, Kind::kYesOrDefault),
        Switch(S::Batch_EnableForwarding, Kind::kYesOrDefault),
        Switch(S::Batch_CopyToOriginal, Kind::kYesOrDefault),
        Switch(S::Batch_ForwardExternal, Kind::kYesOrDefault),
        Switch(S::Batch_ForwardAsAttachment, Kind::kYesOrDefault),
        Switch(S::Batch_AllowRemoteUpdate, Kind::kYesOrDefault),
        Switch(S::Batch_EnableNetNotify, Kind::kYesOrDefault),
        Text(S::Batch_Mailstore, TEXT(Batch_Mailstore)),
        Text(S::Batch_FullName, TEXT(Batch_FullName)),
        Text(S::Batch_Password, TEXT(Batch_Password)),
        Text(S::Batch_ForwardAddress, TEXT(Batch_ForwardAddress)),
        // [NLM Console]
        Special(S::RealTimeMonitorDisplay,
                [](M& m, const std::string& v) {
                    m.RealTimeMonitorDisplay = (!v.empty() && v[0] == '0') ? 0 : 1;
                }),
    });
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
        if (const KeyRule* rule = table.Find(key)) ApplyKeyRule(*rule, model, value);
    });
}

}  // namespace veltrane::admin
