// The console's in-memory configuration: every scalar setting of every
// configuration file (named after its current key), every list as a
// StringTable with its records, and the base directory the files are read
// from. The pages and the change builders read and write the members directly.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/model/fixed_text.h"
#include "admin/model/pending_change.h"
#include "admin/model/records.h"
#include "admin/model/string_table.h"
#include "common/audit_switches.h"
#include "common/setting.h"

namespace veltrane::admin {

using Flag = std::int32_t;    // 1 yes, 0 no (the batch flags also 2: "leave as is")
using Option = std::int32_t;  // index in the setting's option list, from 0
using Number = std::int32_t;

// Option indexes the readers store.
inline constexpr Option kLogLevelNone = 0, kLogLevelLimited = 1, kLogLevelInformational = 2,
                        kLogLevelVerbose = 3, kLogLevelDiagnostic = 4;
inline constexpr Option kScopePrimary = 0, kScopeHosted = 1, kScopeRoutedAndHosted = 2,
                        kScopeAny = 3;
inline constexpr Option kAuditFixedWidth = 0, kAuditCommaDelimited = 1, kAuditIndexed = 2;
inline constexpr Number kCacheAgeDisabled = -1;

struct AdminModel {
    // Where the files are read from; ends with a separator once start-up found it.
    std::string BaseDirectory;

    // Files the readers could not read to their end, as "config\name" with
    // the line too long for the line reader that stopped the reading (0 when a
    // read error did); a message names them by their path on disk
    // (ConfigPathOnDisk). Empty after a clean load.
    struct DamagedFile {
        std::string file;
        int line = 0;
        bool operator==(const DamagedFile&) const = default;
    };
    std::vector<DamagedFile> DamagedConfigFiles;

    // List lines the server discards when it reads them and no row of their
    // list can show (a remote-console item or trigger entry with no comma, an
    // address line without its mask field): no entry of their list, since
    // none is in force, but told with their reason, "not read by the server:
    // ..." (UnreadLineText). Empty after a load that found none. (A line
    // whose fields a row shows is a row its page marks the same way.)
    struct UnreadLine {
        std::string file;    // "config\Veltrane.dat"
        std::string key;     // as the catalogue names it
        std::string value;   // the line's value as the file holds it
        std::string reason;  // "no password"
        bool operator==(const UnreadLine&) const = default;
    };
    std::vector<UnreadLine> UnreadConfigLines;

    // What each configuration file held when the readers took it, by its
    // place under the base directory (ConfigFileKey); a file that was not
    // there has no entry. None before the files were read. Save && Apply
    // edits no file that another program changed since.
    std::optional<std::map<std::string, std::uint64_t>> ConfigFilesAsRead;

    // Changes waiting for Save && Apply, and the flag that enables that
    // command (1 while a setting or a list page was changed).
    PendingChangeList PendingChanges;
    Flag ModifiedFlag = 0;

    // ---- config\Veltrane.dat ----
    // [General]
    FixedText<256> PrimaryDomain;
    Number HouseKeeping = 0;
    // [Postmaster]
    FixedText<256> PostmasterAddress;
    // [Ports]
    Number POPServerListenPort = 0, SMTPServerListenPort = 0, IMAPServerListenPort = 0,
           NNTPServerListenPort = 0, HTTPServerListenPort = 0, KavrinServerListenPort = 0,
           POPCollectionPort = 0, SMTPSendPort = 0, NNTPPrecachePort = 0, DNSQueryPort = 0;
    Option IP_POPBinding = 0, IP_SMTPBinding = 0, IP_IMAPBinding = 0, IP_NNTPBinding = 0,
           IP_HTTPBinding = 0, IP_KavrinBinding = 0;
    FixedText<32> IP_POPBindAddress, IP_SMTPBindAddress, IP_IMAPBindAddress, IP_NNTPBindAddress,
        IP_HTTPBindAddress, IP_KavrinBindAddress;
    Flag UseNETDB = 0;
    FixedText<64> DNSServer1, DNSServer2, DNSServer3;
    Option DNSTransport = 0;
    // [Connections]
    Number MaxPOPWorkers = 0, MaxSMTPWorkers = 0, MaxPOPClients = 0, MaxSMTPClients = 0,
           MaxIMAPClients = 0, MaxNNTPClients = 0, MaxHTTPClients = 0, MaxKavrinClients = 0;
    Flag EnablePOPServer = 0, EnableSMTPServer = 0, EnableETRNServer = 0, EnableIMAPServer = 0,
         EnableNNTPServer = 0, EnableHTTPServer = 0, EnableKavrinServer = 0,
         EnablePOPCollection = 0, EnableSMTPOutExternalDomain = 0, EnableSMTPOutRemoteDomain = 0,
         EnableETRNClient = 0, EnableNNTPPrecache = 0;
    // [TimeOuts]
    Number POPCollectorTimeout = 0, SMTPSendTimeout = 0, NNTPPrecacheTimeout = 0,
           DNSQueryTimeout = 0, POPClientTimeout = 0, SMTPClientTimeout = 0, IMAPClientTimeout = 0,
           NNTPClientTimeout = 0, HTTPClientTimeout = 0, SocketRetries = 0, DNSQueryRetries = 0,
           WatchDogCycle = 0;
    // [DNS]; the ages hold kCacheAgeDisabled for "Disabled"
    Flag EnableDNSCache = 0, EnableMXCache = 0;
    Number DNSCacheMinimumAge = 0, DNSCacheMaximumAge = 0, MXCacheMinimumAge = 0,
           MXCacheMaximumAge = 0;
    // [Logging]
    Flag LogToConsole = 0, LogToFile = 0, LogTime = 0, LogDate = 0, RollLog = 0;
    FixedText<1024> LogFile;
    Option LogLevel = 0, LogStartMode = 0, LogRollFrequency = 0;
    Number LogRollTime = 0, LogRollDay = 0, LogWriteMode = 0, OfflineLogSize = 0;
    // [Notification]
    Flag DisableSMTPReturnNotification = 0, SMTPNotifyOverrideClient = 0,
         SMTPNotifyDefaultSuccess = 0, SMTPNotifyDefaultFailure = 0,
         SMTPNotifyDefaultSuccessFullMessage = 0, SMTPNotifyDefaultFailureFullMessage = 0,
         SMTPNotifyAllowFullReturn = 0, HostDomainNotification = 0, RemoteDomainNotification = 0,
         HostIncludeSubject = 0, RemoteIncludeSubject = 0, StationNotifyDeduplication = 0;
    Number NotifyConnections = 0;
    FixedText<256> HostDomainMessage, RemoteDomainMessage;
    // [Advanced]
    Number CopyBufferSize = 0, TCPPacketSize = 0, SpoolRestartDelay = 0, MaxPOPPasswordAttempts = 0;
    Flag PasswordsShownInLog = 0, EnableMultiMessage = 0, EnableXStealth = 0,
         ForceBlindForwarder = 0, EnableHousekeeperPurge = 0, PurgeMSGFiles = 0,
         DoMailFromMXLookup = 0, DoRcptToMXLookup = 0, AllowSMTPRelaying = 0,
         AcceptFromForeignClients = 0, POPServerAllowBlankPasswords = 0;
    Option VeltraneServerScope = 0;
    FixedText<256> AlternateServerUsername;
    // [SMTP Server]
    Flag RejectRecipientsAtRcptTo = 0, DisableESMTP = 0, AllowInvalidESMTPOptions = 0,
         WriteHeaderAddresses = 0, DivertUnknownSMTPToPostMaster = 0, ExpandListsInHeaders = 0;
    Number MaxRCPTTO = 0, MaxSMTPHops = 0;
    // [Firewall] (0 Allow, 1 Deny)
    Option POPSecurityMode = 0, SMTPSecurityMode = 0, IMAPSecurityMode = 0, NNTPSecurityMode = 0,
           HTTPSecurityMode = 0, KavrinSecurityMode = 0, AntiRelaySecurityMode = 0;
    // [Address Rejection]
    Option MAILFROMSecurityMode = 0, RCPTTOSecurityMode = 0;
    // [Auditing]
    Flag EnableAudit = 0, SendAudit = 0;
    FixedText<256> SendAuditTo;
    Option AuditStoreMode = 0, AuditRolloverMode = 0, AuditDateFormat = 0;
    // [Printing]
    Flag WrapLines = 0, HoldJobs = 0, ResetPrinter = 0;
    Number LineWrapAt = 0, LineWrapEnd = 0;
    FixedText<256> PrintLogin, PrintPassword;
    // [POPCollectSafety]
    Flag KeepSafeCopy = 0, RemoveSafeFiles = 0;
    Number SafeFileTTL = 0;
    // [POPCollectSettings]
    Flag Dedupe = 0;
    Number DedupeTimeout = 0;
    // [Testing]
    Flag FakeSMTP = 0;
    // [Management]
    Flag RemoteVersionCheck = 0, RemoteVersionCheckRequestUpgrade = 0;
    FixedText<256> RemoteVersionRecipientAddress, SolvanePassword;
    Option KavrinBandwidth = 0;
    // [ManagerCC]
    Flag EnableManagerCC = 0, EnableManagerDownloadCC = 0, EnableManagerInboundSMTPCC = 0,
         EnableManagerOutboundCC = 0, EnableManagerLocalSMTPCC = 0, ManagerCCAsAttachment = 0;
    FixedText<256> ManagerCCMailbox, ManagerCCSubject;
    // [Tollivar]
    Flag EnableTollivar = 0, TollivarLocalMailFirst = 0;
    // [User Accounts]
    Flag EnableUserLink = 0, ForceNetWarePasswordIntegration = 0;
    // [UserLink]
    Flag IntegrateNetWareGroups = 0, AutoCreateUsers = 0, UserLinkNotify = 0, UserLinkWelcome = 0,
         UserLinkForwardAttached = 0, UserLinkCopyForward = 0;
    // [User Account Creation]
    Flag CreateWelcome = 0, DontCreateMessageHeader = 0;
    FixedText<512> WelcomeFile;
    FixedText<128> DefaultPassword;
    // [Batch Processing]
    Flag Batch_AccountEnabled = 0, Batch_IntegrateNWPassword = 0, Batch_EnableForwarding = 0,
         Batch_CopyToOriginal = 0, Batch_ForwardExternal = 0, Batch_ForwardAsAttachment = 0,
         Batch_AllowRemoteUpdate = 0, Batch_EnableNetNotify = 0;
    FixedText<512> Batch_Mailstore;
    FixedText<256> Batch_FullName, Batch_Password, Batch_ForwardAddress;
    // [NLM Console]
    Number RealTimeMonitorDisplay = 0;

    // ---- config\connect.dat ----
    Option SMTPSendMethod = 0;  // 0 RelayHost, 1 Direct
    FixedText<256> SMTPRelayHost;
    Number SMTPRequeueInterval = 0, SMTPRequeueLimit = 0, TransientFailureNotificationFrequency = 0,
           POPWithSMTPDelay = 0, PrePingTimeout = 0, MaxSMTPInboundMessageSize = 0,
           MaxSMTPOutboundMessageSize = 0;
    Flag PrePing = 0, EnforceMaxSMTPInboundSize = 0, EnforceMaxSMTPOutboundSize = 0;
    FixedText<256> PrePingHost;

    // ---- config\schedule.dat ----
    // [Timers]
    Number ProcessLocal = 0, ProcessOutbox = 0, ProcessMailscanDirs = 0, ProcessTollivarDirs = 0,
           ScanForSystemUpdates = 0, MaxWaitingMail = 0, MaxMailAge = 0,
           InboundTollivaringCycle = 0;
    Flag OutboundMailUsesSchedule = 0, OutboundMailSentOnMailboxLimit = 0,
         OutboundMailSentOnMailAge = 0, SMTPWithPOPCollect = 0, POPWithSMTPConnect = 0;
    Option InboundMailScheduleType = 0;  // 0 Scheduled, 1 Polled
    // [Priority]
    Flag PriorityLevel1Accepted = 0, PriorityLevel2Accepted = 0, PriorityLevel3Accepted = 0,
         PriorityLevel4Accepted = 0, PriorityLevel5Accepted = 0,
         AllowExternalPriorityActivation = 0;
    Number PriorityTimeout1 = 0, PriorityTimeout2 = 0, PriorityTimeout3 = 0, PriorityTimeout4 = 0,
           PriorityTimeout5 = 0, DefaultPriority = 0;
    Option PriorityRestrictModeEMailAddress = 0, PriorityRestrictModeIPAddress = 0;
    // SCHEDULE.DAT holds a HeaderFieldsWritten line: a list without fields is
    // empty; without one (and without fields) the server uses its default
    // field, which PriorityHeaderTable then shows (PriorityHeaderFromDefault).
    Flag PriorityHeaderFieldsWritten = 0, PriorityHeaderFromDefault = 0;
    // [Pendrake]
    Flag PendrakeEnabled = 0;
    FixedText<256> PendrakeHostServer, PendrakeLoginName, PendrakePassword, PendrakeDriverName;
    Number PendrakeScanInterval = 0, PendrakeRetestInterval = 0;

    // ---- config\parse.dat ----
    Flag ScanReceivedLines = 0;

    // ---- config\Ravelin.dat: rule names, empty for none ----
    FixedText<256> RavelinPortalFromSMTPLocalRule, RavelinPortalFromSMTPRemoteRule,
        RavelinPortalFromSMTPExternalRule;

    // ---- The 41 lists, created by InitModelDefaults in this order ----
    std::unique_ptr<StringTable> AliasTable;            // alias, account
    std::unique_ptr<StringTable> ParseToTable;          // header field
    std::unique_ptr<StringTable> ParseFromTable;        // header field
    std::unique_ptr<StringTable> POPFirewallTable;      // address, mask
    std::unique_ptr<StringTable> SMTPFirewallTable;     // address, mask
    std::unique_ptr<StringTable> IMAPFirewallTable;     // address, mask
    std::unique_ptr<StringTable> NNTPFirewallTable;     // address, mask
    std::unique_ptr<StringTable> HTTPFirewallTable;     // address, mask
    std::unique_ptr<StringTable> KavrinFirewallTable;   // address, mask
    std::unique_ptr<StringTable> AntiRelayTable;        // address, mask
    std::unique_ptr<StringTable> ETRNServerQueueTable;  // enabled, domain, queue, destination
    std::unique_ptr<StringTable> ETRNActivatorTable;    // enabled, ETRN server, queue name
    std::unique_ptr<StringTable>
        UserAccountTable;  // enabled, account, full name; UserAccountRecord
    std::unique_ptr<StringTable> POPCollectorTable;   // enabled, server, login; PopCollectorRecord
    std::unique_ptr<StringTable> ReplaceRuleTable;    // criteria, replacement
    std::unique_ptr<StringTable> AutoCCTable;         // watched address; AutoCCRecord
    std::unique_ptr<StringTable> AutoResponderTable;  // enabled, address; AutoResponderRecord
    std::unique_ptr<StringTable> HostedDomainTable;   // enabled, domain; HostedDomainRecord
    std::unique_ptr<StringTable> RemoteDomainTable;   // enabled, domain, host; RemoteDomainRecord
    std::unique_ptr<StringTable> ScheduleTable;       // day name, time
    std::unique_ptr<StringTable> PersistentLoginTable;    // server, login, password
    std::unique_ptr<StringTable> ScanDirTable;            // directory, login, password, priority
    std::unique_ptr<StringTable> NetNotifyServerTable;    // server, login, password
    std::unique_ptr<StringTable> TollivarPathTable;       // trigger file path; TollivarPathOptions
    std::unique_ptr<StringTable> PrintDisplayTypeTable;   // MIME type
    std::unique_ptr<StringTable> PrintSuppressTypeTable;  // MIME type
    std::unique_ptr<StringTable> PriorityHeaderTable;     // header field
    std::unique_ptr<StringTable> KavrinAccessTable;       // description; KavrinAccessRecord
    std::unique_ptr<StringTable> AuditEventTable;         // event name, enabled
    std::unique_ptr<StringTable> UserLinkUserTable;       // user name
    std::unique_ptr<StringTable> GroupAccessTable;        // NetWare group; GroupAccessRecord
    std::unique_ptr<StringTable> SystemMessageTable;      // message name; SystemMessageEntry
    std::unique_ptr<StringTable> RavelinRuleTable;        // rule name; RavelinRuleRecord
    std::unique_ptr<StringTable> MimeTypeTable;       // extension, MIME type, section, description
    std::unique_ptr<StringTable> MimeImageLinkTable;  // MIME type, image file, tooltip
    std::unique_ptr<StringTable> MailFromRejectionTable;        // address
    std::unique_ptr<StringTable> RcptToRejectionTable;          // address
    std::unique_ptr<StringTable> SpoolRedirectTable;            // user name
    std::unique_ptr<StringTable> SizeExceptionTable;            // address, mask, maximum size (Kb)
    std::unique_ptr<StringTable> PriorityRestrictAddressTable;  // address or domain
    std::unique_ptr<StringTable> PriorityRestrictIPTable;       // address, mask

    AdminModel() = default;
    AdminModel(const AdminModel&) = delete;
    AdminModel& operator=(const AdminModel&) = delete;
    ~AdminModel();

    // The 41 lists in creation order (none before InitModelDefaults).
    std::vector<std::unique_ptr<StringTable>*> Lists();
};

inline constexpr int kListCount = 41;

using common::kAuditEventNames;

// One system message of the fixed table.
struct SystemMessageDefinition {
    const char* file_name;
    SystemMessageKind kind;
    const char* name;
    const char* description;
};
extern const std::vector<SystemMessageDefinition>& SystemMessageDefinitions();

// What a Ravelin rule row of the model carries once the Ravelin rules page has
// taken the rule's record: the descriptions of the rule's type sets, in order.
struct RavelinDescriptionList : RecordBase {
    StringTable descriptions{1, false};
};

// Hands the rule records of RavelinRuleTable to the Ravelin rules page, one
// per row in row order (none for a row that holds no rule record), and leaves
// on each such row a RavelinDescriptionList of the rule's type sets.
std::vector<std::unique_ptr<RavelinRuleRecord>> TakeRavelinRuleRecords(AdminModel& model);

// Sets every default, creates the lists and fills the audit events and the
// system messages. Returns 1.
int InitModelDefaults(AdminModel& model);

// Runs the seventeen readers in their fixed order over model.BaseDirectory.
void LoadAllConfig(AdminModel& model);

// How a list line the server does not read is told:
// "config\\Veltrane.dat: KavrinPassword=guest,,11111111: not read by the
// server: no password".
std::string NotReadByServer(std::string_view reason);
std::string UnreadLineText(const AdminModel::UnreadLine& line);

}  // namespace veltrane::admin
