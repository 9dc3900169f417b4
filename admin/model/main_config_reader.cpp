// Reads config\Veltrane.dat, the main configuration file, into the model's
// scalar settings and the lists that live in it. Older key names are accepted
// beside the current ones; where several names stand for one member, the last
// line using any of them wins.
#include "admin/model/config_readers.h"
#include "admin/model/reader_support.h"
#include "common/main_list_lines.h"
#include "common/password_codec.h"
#include "common/setting_reading.h"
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

// An item as the server takes it (common/main_list_lines.h). Unlike the older
// console, which showed no privileges unless the text was exactly eight
// digits 0 or 1 and passed a line with one comma by, it shows the privileges
// the server grants (the first eight characters, "1" granting) and an item
// without them. Unlike the older console, which listed an item without a
// password as any other, such an item (which the server does not read) is a
// row its page marks as not read, to be given a password or removed; so is
// a line without a comma after the name, its whole text the row's name.
void AddKavrinPassword(AdminModel& m, const std::string& value) {
    const common::KavrinPasswordLine line = common::ReadKavrinPasswordLine(value);
    auto record = std::make_unique<KavrinAccessRecord>();
    record->no_comma = line.noComma;
    record->password = line.password;
    for (std::size_t k = 0; k < 8; ++k) record->privileges[k] = line.privileges[k] ? 1 : 0;
    StringTableRow* row = m.KavrinAccessTable->AddRow(std::vector<std::string>{line.name});
    m.KavrinAccessTable->AttachRecord(row, std::move(record));
}

// Unlike the older console, which kept its default options (collect, send
// and local on, every override 2) unless the text was exactly eight valid
// digits, it shows the options the server runs with: a short text padded
// with "0", a digit that means nothing read as 0. Unlike the older console,
// which passed a folder without its options field by without a word, such a
// folder (which the server passes by too) is a row its page marks as not
// read until options are given to it.
void AddTollivarPath(AdminModel& m, const std::string& value) {
    const common::TollivarPathLine line = common::ReadTollivarPathLine(value);
    auto record = std::make_unique<TollivarPathOptions>();
    record->has_options = line.notRead.empty();
    for (std::size_t k = 0; k < 4 && record->has_options; ++k) {
        record->values[2 * k] = line.defaults[k] ? 1 : 0;
        record->values[2 * k + 1] = line.overrides[k];
    }
    StringTableRow* row = m.TollivarPathTable->AddRow(std::vector<std::string>{line.path});
    m.TollivarPathTable->AttachRecord(row, std::move(record));
}

// The audit event lines and the older per-event keys are read in
// ReadMainConfig, through the one reading of a file's audit switches: an
// older key's effect depends on the AuditEvent lines of the whole file.
// Unlike the older console, which knew no older per-event key, the Audit
// Events page shows the events those keys have the server audit.
void ReadInReadMainConfig(AdminModel&, const std::string&) {}

void SwitchAuditEvent(AdminModel& m, const common::AuditSwitchSet& set) {
    StringTable& table = *m.AuditEventTable;
    StringTableRow* row = table.FindNoCase(common::kAuditEventNames[set.index], 0);
    if (!row) return;
    table.SetCursor(row);
    table.ReplaceColumnText(EnabledText(set.enabled), 1);
    table.ResetCursor();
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
        Switch(S::IP_POPBinding),
        Switch(S::IP_SMTPBinding),
        Switch(S::IP_IMAPBinding),
        Switch(S::IP_NNTPBinding),
        Switch(S::IP_HTTPBinding),
        Switch(S::IP_KavrinBinding),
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
                        m.IP_HTTPBinding = m.IP_KavrinBinding =
                            static_cast<Option>(common::ReadOption(S::IP_Binding, v));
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
        Switch(S::UseNETDB),
        Text(S::DNSServer1, TEXT(DNSServer1)),
        Text(S::DNSServer2, TEXT(DNSServer2)),
        Text(S::DNSServer3, TEXT(DNSServer3)),
        Switch(S::DNSTransport),
        // [Connections]
        Num(S::MaxPOPWorkers),
        Num(S::MaxSMTPWorkers),
        Num(S::MaxPOPClients),
        Num(S::MaxSMTPClients),
        Num(S::MaxIMAPClients),
        Num(S::MaxNNTPClients),
        Num(S::MaxHTTPClients),
        Num(S::MaxKavrinClients),
        Switch(S::EnablePOPServer),
        Switch(S::EnableSMTPServer),
        Switch(S::EnableIMAPServer),
        Switch(S::EnableSMTPOutExternalDomain),
        Switch(S::EnableSMTPOutRemoteDomain),
        Switch(S::EnableETRNServer),
        Switch(S::EnableNNTPServer),
        Switch(S::EnableHTTPServer),
        Switch(S::EnableKavrinServer),
        Switch(S::EnablePOPCollection),
        Switch(S::EnableETRNClient),
        Switch(S::EnableNNTPPrecache),
        // [TimeOuts]
        Num(S::POPCollectorTimeout),
        Num(S::SMTPSendTimeout),
        Num(S::DNSQueryTimeout),
        Num(S::NNTPPrecacheTimeout),
        // An older file's ClientTimeOut sets the five, each in its own unit.
        Num(S::POPClientTimeout),
        Num(S::SMTPClientTimeout),
        Num(S::IMAPClientTimeout),
        Num(S::NNTPClientTimeout),
        Num(S::HTTPClientTimeout),
        Num(S::WatchDogCycle),
        Num(S::SocketRetries),
        Num(S::DNSQueryRetries),
        // [DNS]
        Switch(S::EnableDNSCache),
        Switch(S::EnableMXCache),
        Age(S::DNSCacheMinimumAge),
        Age(S::DNSCacheMaximumAge),
        Age(S::MXCacheMinimumAge),
        Age(S::MXCacheMaximumAge),
        // [Logging]
        Switch(S::LogToConsole),
        Switch(S::LogToFile),
        Switch(S::LogTime),
        Switch(S::LogDate),
        Switch(S::RollLog),
        Text(S::LogFile, TEXT(LogFile)),
        Switch(S::LogLevel),
        Switch(S::LogStartMode),
        Switch(S::LogRollFrequency),
        Num(S::LogRollTime),
        Num(S::LogRollDay),
        Num(S::LogWriteMode),
        Num(S::OfflineLogSize),
        // [Notification]
        Switch(S::DisableSMTPReturnNotification),
        Switch(S::SMTPNotifyOverrideClient),
        Switch(S::SMTPNotifyDefaultSuccess),
        Switch(S::SMTPNotifyDefaultFailure),
        Switch(S::SMTPNotifyDefaultSuccessFullMessage),
        Switch(S::SMTPNotifyDefaultFailureFullMessage),
        Switch(S::SMTPNotifyAllowFullReturn),
        Switch(S::HostDomainNotification),
        Switch(S::RemoteDomainNotification),
        Switch(S::HostIncludeSubject),
        Switch(S::RemoteIncludeSubject),
        Switch(S::StationNotifyDeduplication),
        Text(S::HostDomainMessage, TEXT(HostDomainMessage)),
        Text(S::RemoteDomainMessage, TEXT(RemoteDomainMessage)),
        Num(S::NotifyConnections),
        Special(S::NetNotifyServer,
                [](M& m, const std::string& v) { AddServerLogin(*m.NetNotifyServerTable, v); }),
        // [Advanced]
        Switch(S::EnableXStealth),
        Switch(S::PasswordsShownInLog),
        Switch(S::ForceBlindForwarder),
        Switch(S::DoMailFromMXLookup),
        Switch(S::DoRcptToMXLookup),
        Switch(S::EnableHousekeeperPurge),
        Switch(S::PurgeMSGFiles),
        Switch(S::AllowSMTPRelaying),
        Switch(S::AcceptFromForeignClients),
        Switch(S::EnableMultiMessage),
        Switch(S::POPServerAllowBlankPasswords),
        Num(S::SpoolRestartDelay),
        Num(S::MaxPOPPasswordAttempts),
        // The server takes the exponent unsigned: a negative one is the largest.
        Special(S::CopyBufferSize,
                [](M& m, const std::string& v) {
                    std::int64_t n = common::ReadConfigNumber(v);
                    const auto& r = S::CopyBufferSize.server;
                    m.CopyBufferSize =
                        static_cast<std::int32_t>(n < r.minimum || n > r.maximum ? r.maximum : n);
                }),
        Num(S::TCPPacketSize),
        Switch(S::VeltraneServerScope),
        Text(S::AlternateServerUsername, TEXT(AlternateServerUsername)),
        Row(S::SMTPToSpoolDir, LIST(SpoolRedirectTable)),
        // [SMTP Server]
        Switch(S::RejectRecipientsAtRcptTo),
        Switch(S::DisableESMTP),
        Switch(S::AllowInvalidESMTPOptions),
        Switch(S::WriteHeaderAddresses),
        Switch(S::ExpandListsInHeaders),
        Switch(S::DivertUnknownSMTPToPostMaster),
        Num(S::MaxRCPTTO),
        Num(S::MaxSMTPHops),
        // [Firewall] and the address lists
        Switch(S::POPSecurityMode),
        Switch(S::SMTPSecurityMode),
        Switch(S::IMAPSecurityMode),
        Switch(S::NNTPSecurityMode),
        Switch(S::HTTPSecurityMode),
        Switch(S::KavrinSecurityMode),
        Switch(S::AntiRelaySecurityMode),
        Pair(S::POPAddressSecurity, LIST(POPFirewallTable)),
        Pair(S::SMTPAddressSecurity, LIST(SMTPFirewallTable)),
        Pair(S::IMAPAddressSecurity, LIST(IMAPFirewallTable)),
        Pair(S::NNTPAddressSecurity, LIST(NNTPFirewallTable)),
        Pair(S::HTTPAddressSecurity, LIST(HTTPFirewallTable)),
        Pair(S::KavrinAddressSecurity, LIST(KavrinFirewallTable)),
        Pair(S::AntiRelayAddressSecurity, LIST(AntiRelayTable)),
        // [Address Rejection]
        Switch(S::MAILFROMSecurityMode),
        Switch(S::RCPTTOSecurityMode),
        Row(S::MAILFROMRejectionAddress, LIST(MailFromRejectionTable)),
        Row(S::RCPTTORejectionAddress, LIST(RcptToRejectionTable)),
        // [Auditing]
        Switch(S::EnableAudit),
        Switch(S::SendAudit),
        Text(S::SendAuditTo, TEXT(SendAuditTo)),
        Switch(S::AuditStoreMode),
        Switch(S::AuditRolloverMode),
        Switch(S::AuditDateFormat),
        Special(S::AuditEvent, ReadInReadMainConfig),
        Special(S::AuditEventStartup, ReadInReadMainConfig),
        Special(S::AuditEventKavrin, ReadInReadMainConfig),
        Special(S::AuditEventInboundSMTP, ReadInReadMainConfig),
        Special(S::AuditEventExternalSMTP, ReadInReadMainConfig),
        Special(S::AuditEventLocalSMTP, ReadInReadMainConfig),
        Special(S::AuditEventLocalStore, ReadInReadMainConfig),
        Special(S::AuditEventPOPCollect, ReadInReadMainConfig),
        Special(S::AuditEventUserUpdate, ReadInReadMainConfig),
        Special(S::AuditEventInvalidPassword, ReadInReadMainConfig),
        Special(S::AuditEventMessagePrint, ReadInReadMainConfig),
        // [Printing]
        Switch(S::WrapLines),
        Switch(S::HoldJobs),
        Switch(S::ResetPrinter),
        Num(S::LineWrapAt),
        Num(S::LineWrapEnd),
        Text(S::PrintLogin, TEXT(PrintLogin)),
        Text(S::PrintPassword, TEXT(PrintPassword)),
        Row(S::PrintDisplayType, LIST(PrintDisplayTypeTable)),
        Row(S::PrintSuppressType, LIST(PrintSuppressTypeTable)),
        // [POPCollectSafety], [POPCollectSettings], [Persistent Logins], [Testing]
        Switch(S::KeepSafeCopy),
        Switch(S::RemoveSafeFiles),
        Num(S::SafeFileTTL),
        Switch(S::Dedupe),
        Num(S::DedupeTimeout),
        Special(S::PersistentLogin,
                [](M& m, const std::string& v) { AddServerLogin(*m.PersistentLoginTable, v); }),
        Switch(S::FakeSMTP),
        // [Management]
        Switch(S::RemoteVersionCheck),
        Switch(S::RemoteVersionCheckRequestUpgrade),
        Text(S::RemoteVersionRecipientAddress, TEXT(RemoteVersionRecipientAddress)),
        Text(S::SolvanePassword, TEXT(SolvanePassword)),
        Switch(S::KavrinBandwidth),
        Special(S::KavrinPassword, AddKavrinPassword),
        // [ManagerCC]
        Switch(S::EnableManagerCC),
        Switch(S::EnableManagerInboundSMTPCC),
        Switch(S::EnableManagerOutboundCC),
        Switch(S::ManagerCCAsAttachment),
        Switch(S::EnableManagerDownloadCC),
        Switch(S::EnableManagerLocalSMTPCC),
        Text(S::ManagerCCMailbox, TEXT(ManagerCCMailbox)),
        Text(S::ManagerCCSubject, TEXT(ManagerCCSubject)),
        // [Tollivar]
        Switch(S::EnableTollivar),
        Switch(S::TollivarLocalMailFirst),
        Special(S::TollivarPath, AddTollivarPath),
        // [User Accounts], [UserLink]
        Switch(S::EnableUserLink),
        Switch(S::ForceNetWarePasswordIntegration),
        Switch(S::IntegrateNetWareGroups),
        Switch(S::AutoCreateUsers),
        Switch(S::UserLinkNotify),
        Switch(S::UserLinkWelcome),
        Switch(S::UserLinkForwardAttached),
        Switch(S::UserLinkCopyForward),
        // [User Account Creation]
        Switch(S::CreateWelcome),
        Switch(S::DontCreateMessageHeader),
        Text(S::WelcomeFile, TEXT(WelcomeFile)),
        Text(S::DefaultPassword, TEXT(DefaultPassword)),
        // [Batch Processing]: "Default" (an undecided box of the page) reads as 2
        Switch(S::Batch_AccountEnabled),
        Switch(S::Batch_IntegrateNWPassword),
        Switch(S::Batch_EnableForwarding),
        Switch(S::Batch_CopyToOriginal),
        Switch(S::Batch_ForwardExternal),
        Switch(S::Batch_ForwardAsAttachment),
        Switch(S::Batch_AllowRemoteUpdate),
        Switch(S::Batch_EnableNetNotify),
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
    common::AuditEventReading audit;
    ReadSettings(model, kName, file.get(), [&](const std::string& key, const std::string& value) {
        if (auto set = audit.Read(key, value)) SwitchAuditEvent(model, *set);
        table.Apply(key, model, value);
    });
}

}  // namespace veltrane::admin
