// EngineState: the server's one record of settings, lists, indexes and paths
// (the run-time flags, counters and locks are EngineRuntime's). The application owns it from start
// to exit; every part of the engine and the mail handling reaches the running server's state
// through it. Member initialisers hold the defaults that stand before the
// configuration files are read; the configuration readers overwrite them.
//
// Threads: settings, flags, counters and due times that threads share are
// atomics. Text settings are SharedText (swapped whole as immutable strings).
// Lists that live updates change are either self-guarding structures (the user
// directory, domain table, security lists) or Guarded<> values read under a
// reader lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/audit_events.h"
#include "common/settings_catalogue.h"
#include "server/engine/feature_lists.h"
#include "server/engine/indexes.h"
#include "server/engine/log.h"
#include "server/engine/user_directory.h"

namespace veltrane::engine {

struct DnsCacheRecord;  // the DNS client's cache record

// A text setting that live updates replace while other threads read it. Get()
// hands out a snapshot that stays valid however the setting changes later.
class SharedText {
  public:
    SharedText() = default;
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;

    std::shared_ptr<const std::string> Get() const {
        std::lock_guard lock(lock_);
        return text_;
    }
    // The text, or "" when none is set.
    std::string Value() const {
        auto text = Get();
        return text ? *text : std::string();
    }
    bool IsSet() const { return Get() != nullptr; }
    void Set(std::string text) {
        auto fresh = std::make_shared<const std::string>(std::move(text));
        std::lock_guard lock(lock_);
        text_ = std::move(fresh);
    }
    void Clear() {
        std::lock_guard lock(lock_);
        text_.reset();
    }

  private:
    mutable std::mutex lock_;
    std::shared_ptr<const std::string> text_;
};

// A list that live updates change while sessions read it.
template <class T>
class Guarded {
  public:
    template <class F>
    auto Read(F&& reader) const {
        std::shared_lock lock(lock_);
        return reader(static_cast<const T&>(value_));
    }
    template <class F>
    auto Write(F&& writer) {
        std::unique_lock lock(lock_);
        return writer(value_);
    }
    // A copy taken under the reader lock.
    T Snapshot() const {
        std::shared_lock lock(lock_);
        return value_;
    }

  private:
    mutable std::shared_mutex lock_;
    T value_{};
};

using AtomicInt = std::atomic<std::int32_t>;
using AtomicPort = std::atomic<std::uint16_t>;
using AtomicTime = std::atomic<std::int64_t>;  // seconds since 1970
using AtomicFlag = std::atomic<bool>;

// One internal enumeration per option code; every reader maps into it.
enum class ServerScope : int { Primary = 0, Hosted = 1, RoutedAndHosted = 2, Any = 3 };
enum class AuditRolloverMode : int { KeepAllLogs = 0, SevenDay = 1 };

// Indexes of the six listeners in the per-listener arrays below.
enum ListenerIndex : int {
    kPopListener = 0,
    kSmtpListener = 1,
    kImapListener = 2,
    kNntpListener = 3,
    kHttpListener = 4,
    kKavrinListener = 5,
    kListenerCount = 6,
};

// The folders under the base directory, in the order they are set at start-up.
enum FolderIndex : int {
    kBaseDir = 0,
    kWorkDir,
    kVScanDir,
    kConfigDir,
    kSpoolDir,
    kAuditDir,
    kBadMsgsDir,
    kOutboxDir,
    kSafeDir,
    kUsersDir,
    kUidDir,
    kDomainDir,
    kFolderCount,
};

inline constexpr int kSystemMessageCount = 25;
inline constexpr int kAuditEventCount = 25;
// The events as the console names and switches them, one switch each.
inline constexpr int kAuditEventNameCount = static_cast<int>(common::kAuditEventCount);
inline constexpr const char* kProgramBuildNumber = "3454";

namespace settings = common::settings;

// The catalogue's settings in minutes are held in seconds.
inline constexpr std::int32_t kSecondsPerMinute = 60;

// CopyBufferSize is a power: 0 gives 4 KB, each step doubles it.
constexpr std::int32_t CopyBufferBytes(std::int64_t code) {
    return static_cast<std::int32_t>(1024U << (code + 2));
}

// The settings of each listener, by ListenerIndex.
struct ListenerSettings {
    const common::Setting* enabled;
    const common::Setting* port;
    const common::Setting* binding;
    const common::Setting* bindAddress;
};
inline constexpr ListenerSettings kListenerSettings[kListenerCount] = {
    {&settings::EnablePOPServer, &settings::POPServerListenPort, &settings::IP_POPBinding,
     &settings::IP_POPBindAddress},
    {&settings::EnableSMTPServer, &settings::SMTPServerListenPort, &settings::IP_SMTPBinding,
     &settings::IP_SMTPBindAddress},
    {&settings::EnableIMAPServer, &settings::IMAPServerListenPort, &settings::IP_IMAPBinding,
     &settings::IP_IMAPBindAddress},
    {&settings::EnableNNTPServer, &settings::NNTPServerListenPort, &settings::IP_NNTPBinding,
     &settings::IP_NNTPBindAddress},
    {&settings::EnableHTTPServer, &settings::HTTPServerListenPort, &settings::IP_HTTPBinding,
     &settings::IP_HTTPBindAddress},
    {&settings::EnableKavrinServer, &settings::KavrinServerListenPort, &settings::IP_KavrinBinding,
     &settings::IP_KavrinBindAddress},
};

// The priority levels' settings, level 1 first.
inline constexpr const common::Setting* kPriorityLevelAcceptedSettings[] = {
    &settings::PriorityLevel1Accepted, &settings::PriorityLevel2Accepted,
    &settings::PriorityLevel3Accepted, &settings::PriorityLevel4Accepted,
    &settings::PriorityLevel5Accepted};
inline constexpr const common::Setting* kPriorityTimeoutSettings[] = {
    &settings::PriorityTimeout1, &settings::PriorityTimeout2, &settings::PriorityTimeout3,
    &settings::PriorityTimeout4, &settings::PriorityTimeout5};

// The log's settings before the configuration is read.

// The idle time-outs of the socket layer's connection kinds, in seconds.
struct ConnectionTimeouts {
    AtomicInt popClient{ServerDefault(settings::POPClientTimeout, kSecondsPerMinute)};
    AtomicInt smtpClient{ServerDefault(settings::SMTPClientTimeout, kSecondsPerMinute)};
    AtomicInt imapClient{ServerDefault(settings::IMAPClientTimeout, kSecondsPerMinute)};
    AtomicInt nntpClient{ServerDefault(settings::NNTPClientTimeout, kSecondsPerMinute)};
    AtomicInt httpClient{ServerDefault(settings::HTTPClientTimeout)};
    AtomicInt popCollector{ServerDefault(settings::POPCollectorTimeout, kSecondsPerMinute)};
    AtomicInt smtpSender{ServerDefault(settings::SMTPSendTimeout, kSecondsPerMinute)};
    AtomicInt nntpPrecache{ServerDefault(settings::NNTPPrecacheTimeout, kSecondsPerMinute)};
    AtomicInt dnsLookup{ServerDefault(settings::DNSQueryTimeout, kSecondsPerMinute)};
    AtomicInt mxLookup{ServerDefault(settings::DNSQueryTimeout, kSecondsPerMinute)};
};

struct EngineState {
    EngineState();
    ~EngineState();
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;

    // --- 1. Identity -------------------------------------------------------
    SharedText primaryDomain;
    SharedText postmasterAddress;  // also RemotePostMasterName
    AtomicTime startTime{0};
    AtomicInt socketRetries{ServerDefault(settings::SocketRetries)};
    AtomicInt dnsQueryRetries{ServerDefault(settings::DNSQueryRetries)};

    // --- 2. Domain notifications and delivery status notifications -------
    AtomicFlag hostDomainNotification{ServerDefaultOn(settings::HostDomainNotification)};
    AtomicFlag remoteDomainNotification{ServerDefaultOn(settings::RemoteDomainNotification)};
    AtomicFlag hostIncludeSubject{ServerDefaultOn(settings::HostIncludeSubject)};
    AtomicFlag remoteIncludeSubject{ServerDefaultOn(settings::RemoteIncludeSubject)};
    SharedText hostDomainMessage;
    SharedText remoteDomainMessage;
    AtomicInt notifyConnections{ServerDefault(settings::NotifyConnections)};
    AtomicFlag stationNotifyDeduplication{ServerDefaultOn(settings::StationNotifyDeduplication)};
    AtomicFlag disableSMTPReturnNotification{
        ServerDefaultOn(settings::DisableSMTPReturnNotification)};
    AtomicFlag smtpNotifyOverrideClient{ServerDefaultOn(settings::SMTPNotifyOverrideClient)};
    AtomicFlag smtpNotifyDefaultSuccess{ServerDefaultOn(settings::SMTPNotifyDefaultSuccess)};
    AtomicFlag smtpNotifyDefaultFailure{ServerDefaultOn(settings::SMTPNotifyDefaultFailure)};
    AtomicFlag smtpNotifyDefaultSuccessFullMessage{
        ServerDefaultOn(settings::SMTPNotifyDefaultSuccessFullMessage)};
    AtomicFlag smtpNotifyDefaultFailureFullMessage{
        ServerDefaultOn(settings::SMTPNotifyDefaultFailureFullMessage)};
    AtomicFlag smtpNotifyAllowFullReturn{ServerDefaultOn(settings::SMTPNotifyAllowFullReturn)};

    // --- 3. Log settings (the log keeps its working copy; set on the window
    // thread only, at start-up and by live updates) ------------------------
    LogSettings log;
    AtomicFlag logToConsole{ServerDefaultOn(settings::LogToConsole)};

    // --- 4. Services, binding and limits -----------------------------------
    // Indexed by ListenerIndex.
    // These three, and the listen ports, are set by the constructor.
    std::array<AtomicFlag, kListenerCount> serviceEnabled{};  // EnablePOPServer ...
    std::array<AtomicFlag, kListenerCount> bindSpecific{};    // IP_POPBinding ...
    std::array<SharedText, kListenerCount> bindAddress;       // IP_POPBindAddress ...
    AtomicInt maxPOPClients{ServerDefault(settings::MaxPOPClients)};
    AtomicInt maxSMTPClients{ServerDefault(settings::MaxSMTPClients)};
    AtomicInt maxIMAPClients{ServerDefault(settings::MaxIMAPClients)};
    AtomicInt maxNNTPClients{ServerDefault(settings::MaxNNTPClients)};
    AtomicInt maxHTTPClients{ServerDefault(settings::MaxHTTPClients)};
    AtomicInt maxKavrinClients{ServerDefault(settings::MaxKavrinClients)};
    AtomicInt maximumPOPCollectors{ServerDefault(settings::MaxPOPWorkers)};  // also MaxPOPWorkers
    AtomicInt maximumSMTPSendThreads{
        ServerDefault(settings::MaxSMTPWorkers)};  // also MaxSMTPWorkers

    // --- 5. Ports ----------------------------------------------------------
    std::array<AtomicPort, kListenerCount> listenPort{};  // set by the constructor
    // 6 until a listener starts; switching a service on clears it.
    std::array<AtomicInt, kListenerCount> listenStatus{};
    AtomicPort popCollectionPort{ServerDefaultPort(settings::POPCollectionPort)};
    AtomicPort smtpSendPort{ServerDefaultPort(settings::SMTPSendPort)};
    AtomicPort dnsQueryPort{ServerDefaultPort(settings::DNSQueryPort)};
    AtomicFlag enablePOPCollection{ServerDefaultOn(settings::EnablePOPCollection)};
    AtomicFlag enableSMTPOutRemoteDomain{
        ServerDefaultOn(settings::EnableSMTPOutRemoteDomain)};  // also EnableSMTPConnection
    AtomicFlag enableSMTPOutExternalDomain{
        ServerDefaultOn(settings::EnableSMTPOutExternalDomain)};  // also EnableSMTPExternal
    AtomicFlag enableNNTPPrecache{ServerDefaultOn(settings::EnableNNTPPrecache)};

    // --- 9. Received lines, ETRN ----------------------------------------------
    AtomicFlag scanReceivedLines{ServerDefaultOn(settings::ScanReceivedLines)};
    AtomicFlag enableETRNClient{ServerDefaultOn(settings::EnableETRNClient)};
    AtomicFlag enableETRNServer{ServerDefaultOn(settings::EnableETRNServer)};
    Guarded<EtrnTables> etrn;

    // --- 10. Transfer and SMTP timing -------------------------------------
    AtomicInt copyBufferSize{CopyBufferBytes(settings::CopyBufferSize.server.defaultValue)};
    AtomicInt tcpPacketSize{ServerDefault(settings::TCPPacketSize)};
    AtomicInt spoolRestartDelay{
        ServerDefault(settings::SpoolRestartDelay, kSecondsPerMinute)};  // seconds
    AtomicFlag passwordsShownInLog{ServerDefaultOn(settings::PasswordsShownInLog)};
    AtomicInt replyWordingCounter{0};
    AtomicFlag enableMultiMessage{ServerDefaultOn(settings::EnableMultiMessage)};
    AtomicFlag enableXStealth{ServerDefaultOn(settings::EnableXStealth)};
    AtomicInt popWithSMTPDelay{ServerDefault(settings::POPWithSMTPDelay)};  // milliseconds
    AtomicInt transientFailureNotificationFrequency{
        ServerDefault(settings::TransientFailureNotificationFrequency)};
    AtomicInt smtpRequeueLimit{ServerDefault(settings::SMTPRequeueLimit)};
    AtomicInt smtpRequeueInterval{
        ServerDefault(settings::SMTPRequeueInterval, kSecondsPerMinute)};  // seconds
    SharedText smtpRelayHost;
    AtomicFlag relayMode{settings::SMTPSendMethod.server.defaultValue ==
                         0};  // SMTPSendMethod beginning with "R"

    // --- 11. Housekeeping --------------------------------------------------
    AtomicInt houseKeeping{ServerDefault(settings::HouseKeeping)};  // hour of the day
    AtomicFlag purgeMSGFiles{ServerDefaultOn(settings::PurgeMSGFiles)};
    AtomicFlag enableHousekeeperPurge{ServerDefaultOn(settings::EnableHousekeeperPurge)};

    // --- 12. DNS client ----------------------------------------------------
    std::array<SharedText, 3> dnsServer;  // DNSServer1..3
    AtomicInt dnsTransport{
        settings::DNSTransport.server.defaultValue == 0 ? 2 : 1};  // 2 datagram, 1 stream
    AtomicFlag useNETDB{ServerDefaultOn(settings::UseNETDB)};
    AtomicInt dnsServerInUse{0};
    AtomicFlag enableDNSCache{ServerDefaultOn(settings::EnableDNSCache)};
    AtomicInt dnsCacheMinimumAge{ServerDefault(settings::DNSCacheMinimumAge)};
    AtomicFlag dnsCacheMinimumAgeInForce{false};
    AtomicInt dnsCacheMaximumAge{ServerDefault(settings::DNSCacheMaximumAge)};
    AtomicFlag dnsCacheMaximumAgeInForce{false};
    AtomicFlag enableMXCache{ServerDefaultOn(settings::EnableMXCache)};
    AtomicInt mxCacheMinimumAge{ServerDefault(settings::MXCacheMinimumAge)};
    AtomicFlag mxCacheMinimumAgeInForce{false};
    AtomicInt mxCacheMaximumAge{ServerDefault(settings::MXCacheMaximumAge)};
    AtomicFlag mxCacheMaximumAgeInForce{false};
    // Used under the DNS-cache and MX-cache semaphores of the run-time state.
    CharTrieIndex<std::shared_ptr<const DnsCacheRecord>> dnsCache;
    CharTrieIndex<std::shared_ptr<const DnsCacheRecord>> mxCache;

    // --- 13. Audit ---------------------------------------------------------
    AtomicFlag enableAudit{ServerDefaultOn(settings::EnableAudit)};
    AtomicFlag sendAudit{ServerDefaultOn(settings::SendAudit)};
    SharedText sendAuditTo;
    AtomicInt auditStoreMode{
        ServerDefault(settings::AuditStoreMode)};  // 0 fixed width, 1 comma delimited, 2 indexed
    std::atomic<AuditRolloverMode> auditRolloverMode{
        static_cast<AuditRolloverMode>(settings::AuditRolloverMode.server.defaultValue)};
    AtomicInt auditDateFormat{ServerDefault(settings::AuditDateFormat)};  // 0 MDY, 1 DMY
    std::array<AtomicFlag, kAuditEventNameCount> auditEventEnabled{};  // by console name
    static constexpr std::array<int, kAuditEventCount> kAuditEventCodes{
        0,   1,   2,   100, 101, 102, 200, 201, 300, 301, 302, 400, 401,
        402, 500, 600, 601, 602, 700, 701, 800, 801, 900, 901, 1101};
    // --- 14. Printing (held without effect) --------------------------------
    SharedText printLogin;
    SharedText printPassword;
    AtomicFlag wrapLines{ServerDefaultOn(settings::WrapLines)};
    AtomicInt lineWrapAt{ServerDefault(settings::LineWrapAt)};
    AtomicInt lineWrapEnd{ServerDefault(settings::LineWrapEnd)};
    AtomicFlag holdJobs{ServerDefaultOn(settings::HoldJobs)};
    AtomicFlag printBanner{ServerDefaultOn(settings::PrintBanner)};
    AtomicFlag resetPrinter{ServerDefaultOn(settings::ResetPrinter)};
    AtomicFlag printConfigured{ServerDefaultOn(settings::PrintConfigured)};
    Guarded<std::vector<std::string>> printDisplayType;
    Guarded<std::vector<std::string>> printSuppressType;

    // --- 15. Folders (set once at start-up, before any thread runs) -------
    std::array<std::string, kFolderCount> folders;

    // --- 16. Version check, build -----------------------
    SharedText remoteVersionRecipientAddress;
    AtomicFlag remoteVersionCheck{ServerDefaultOn(settings::RemoteVersionCheck)};
    AtomicFlag remoteCheckFullUpgrade{ServerDefaultOn(settings::RemoteVersionCheckRequestUpgrade)};
    const char* programBuildNumber = kProgramBuildNumber;

    // --- 17. Safe copies and duplicates -----------------------------------
    AtomicFlag keepSafeCopy{ServerDefaultOn(settings::KeepSafeCopy)};
    AtomicFlag removeSafeFiles{ServerDefaultOn(settings::RemoveSafeFiles)};
    AtomicInt safeFileTTL{ServerDefault(settings::SafeFileTTL)};  // days
    AtomicFlag dedupe{ServerDefaultOn(settings::Dedupe)};
    AtomicInt dedupeTimeout{ServerDefault(settings::DedupeTimeout, kSecondsPerMinute)};  // seconds
    AtomicFlag allowBlankPasswords{ServerDefaultOn(
        settings::POPServerAllowBlankPasswords)};  // also POPServerAllowBlankPasswords
    AtomicInt maxPOPPasswordAttempts{ServerDefault(settings::MaxPOPPasswordAttempts)};

    // --- 18. Link monitor, fake SMTP, priorities ---------------------------
    AtomicFlag pendrakeEnabled{ServerDefaultOn(settings::PendrakeEnabled)};
    AtomicInt pendrakeScanInterval{
        ServerDefault(settings::PendrakeScanInterval, kSecondsPerMinute)};
    AtomicInt pendrakeRetestInterval{
        ServerDefault(settings::PendrakeRetestInterval, kSecondsPerMinute)};
    SharedText pendrakeDriverName;
    SharedText pendrakeHostServer;
    SharedText pendrakeLoginName;
    SharedText pendrakePassword;
    AtomicFlag fakeSMTP{ServerDefaultOn(settings::FakeSMTP)};
    AtomicInt defaultPriority{ServerDefault(settings::DefaultPriority)};
    AtomicFlag allowExternalPriorityActivation{
        ServerDefaultOn(settings::AllowExternalPriorityActivation)};
    std::array<AtomicInt, 5> priorityTimeout{};         // minutes, level 1..5 (constructor)
    std::array<AtomicFlag, 5> priorityLevelAccepted{};  // level 1..5 (constructor)
    AtomicInt priorityRestrictModeEMailAddress{
        ServerDefault(settings::PriorityRestrictModeEMailAddress)};
    Guarded<std::vector<std::string>> priorityHeaderField;  // newest first

    // --- 19. Accounts and names -------------------------------------------
    std::unique_ptr<UserDirectory> users;
    AtomicFlag forceNetWarePasswordIntegration{
        ServerDefaultOn(settings::ForceNetWarePasswordIntegration)};  // also GlobalPasswords
    SharedText solvanePassword;                                       // stored as written
    std::atomic<ServerScope> serverScope{static_cast<ServerScope>(
        settings::VeltraneServerScope.server.defaultValue)};  // absent: every domain
    SharedText alternateServerUsername;
    Guarded<std::vector<std::string>> smtpToSpoolDir;
    Guarded<std::vector<std::string>> netNotifyServer;
    Guarded<std::vector<TollivarPathEntry>> tollivarPaths;  // newest first
    AtomicFlag enableTollivar{ServerDefaultOn(settings::EnableTollivar)};
    AtomicFlag tollivarLocalMailFirst{ServerDefaultOn(settings::TollivarLocalMailFirst)};
    Guarded<std::vector<std::string>> persistentLogin;

    // --- 20. SMTP behaviour ------------------------------------------------
    AtomicFlag allowInvalidESMTPOptions{ServerDefaultOn(settings::AllowInvalidESMTPOptions)};
    AtomicFlag writeHeaderAddresses{ServerDefaultOn(settings::WriteHeaderAddresses)};
    AtomicFlag disableESMTP{ServerDefaultOn(settings::DisableESMTP)};
    AtomicFlag doMailFromMXLookup{ServerDefaultOn(settings::DoMailFromMXLookup)};
    AtomicFlag doRcptToMXLookup{ServerDefaultOn(settings::DoRcptToMXLookup)};
    AtomicFlag expandListsInHeaders{ServerDefaultOn(settings::ExpandListsInHeaders)};
    AtomicFlag allowSMTPRelaying{
        ServerDefaultOn(settings::AllowSMTPRelaying)};  // off when the file does not say otherwise
    AtomicFlag acceptFromForeignClients{ServerDefaultOn(settings::AcceptFromForeignClients)};
    AtomicInt maxRCPTTO{ServerDefault(settings::MaxRCPTTO)};
    AtomicFlag rejectRecipientsAtRcptTo{ServerDefaultOn(settings::RejectRecipientsAtRcptTo)};
    AtomicFlag divertUnknownSMTPToPostMaster{
        ServerDefaultOn(settings::DivertUnknownSMTPToPostMaster)};  // also RemoteToPostMaster
    AtomicFlag prePing{ServerDefaultOn(settings::PrePing)};
    AtomicInt prePingTimeout{ServerDefault(settings::PrePingTimeout)};
    SharedText prePingHost;
    AtomicFlag popWithSMTPConnect{ServerDefaultOn(settings::POPWithSMTPConnect)};
    AtomicFlag smtpWithPOPCollect{ServerDefaultOn(settings::SMTPWithPOPCollect)};
    AtomicFlag outboundMailSentOnMailboxLimit{
        ServerDefaultOn(settings::OutboundMailSentOnMailboxLimit)};
    AtomicFlag outboundMailSentOnMailAge{ServerDefaultOn(settings::OutboundMailSentOnMailAge)};
    AtomicInt maxWaitingMail{ServerDefault(settings::MaxWaitingMail)};
    AtomicInt maxMailAge{ServerDefault(settings::MaxMailAge)};  // minutes
    AtomicFlag integrateNetWareGroups{ServerDefaultOn(settings::IntegrateNetWareGroups)};
    AtomicFlag userLinkNotify{ServerDefaultOn(settings::UserLinkNotify)};
    AtomicFlag userLinkCopyForward{ServerDefaultOn(settings::UserLinkCopyForward)};
    AtomicFlag userLinkWelcome{ServerDefaultOn(settings::UserLinkWelcome)};
    AtomicFlag autoCreateUsers{ServerDefaultOn(settings::AutoCreateUsers)};
    AtomicFlag userLinkForwardAttached{ServerDefaultOn(settings::UserLinkForwardAttached)};
    AtomicFlag enableUserLink{
        ServerDefaultOn(settings::EnableUserLink)};  // also UseNetWareAccounts

    // --- 21. Manager copies, remote console, templates ---------------------
    AtomicFlag enableManagerCC{ServerDefaultOn(settings::EnableManagerCC)};
    AtomicFlag enableManagerInboundSMTPCC{ServerDefaultOn(settings::EnableManagerInboundSMTPCC)};
    AtomicFlag enableManagerOutboundCC{ServerDefaultOn(settings::EnableManagerOutboundCC)};
    AtomicFlag enableManagerLocalSMTPCC{ServerDefaultOn(settings::EnableManagerLocalSMTPCC)};
    AtomicFlag enableManagerDownloadCC{ServerDefaultOn(settings::EnableManagerDownloadCC)};
    AtomicFlag managerCCAsAttachment{ServerDefaultOn(settings::ManagerCCAsAttachment)};
    SharedText managerCCMailbox;
    SharedText managerCCSubject;
    AtomicFlag managerBandwidth{ServerDefaultOn(settings::KavrinBandwidth)};
    Guarded<std::vector<KavrinPasswordEntry>> kavrinPasswords;               // newest first
    Guarded<std::array<SystemMessage, kSystemMessageCount>> systemMessages;  // slot n-1

    // --- 22. Global structures (made by InitEngineState) -------------------
    std::unique_ptr<DomainTable> domains;
    std::unique_ptr<IpSecurityList> popAccess;
    std::unique_ptr<IpSecurityList> smtpAccess;
    // The IMAP, NNTP (no listener consults it), HTTP and remote console's firewalls.
    std::array<std::unique_ptr<IpSecurityList>, 4> otherServiceAccess;
    std::unique_ptr<IpSecurityList> antiRelay;
    std::unique_ptr<IpSecurityList> priorityRestrictIP;
    std::unique_ptr<NameSecurityList> priorityRestrictEMail;
    std::unique_ptr<IpSecurityList> inboundSizeExceptions;    // value: size in bytes
    std::unique_ptr<AddressSecurityList> senderRejection;     // MAILFROMRejectionAddress
    std::unique_ptr<AddressSecurityList> recipientRejection;  // RCPTTORejectionAddress
    Guarded<std::vector<ScanFolder>> scanFolders;             // file order
    Guarded<std::vector<AutoCCEntry>> autoCC;                 // file order
    Guarded<std::vector<ResponderEntry>> responders;          // newest first
    Guarded<std::vector<PopCollectorEntry>> popCollectors;    // file order
    // The attachment filter: portal rule names and the rule registry.
    SharedText ravelinPortalFromSMTPLocalRule;
    SharedText ravelinPortalFromSMTPRemoteRule;
    SharedText ravelinPortalFromSMTPExternalRule;
    Guarded<std::vector<RavelinRuleDef>> ravelinRules;

    // --- 23. Schedule --------------------------------------------------------
    AtomicInt processLocal{ServerDefault(settings::ProcessLocal)};                // seconds
    AtomicInt processOutbox{ServerDefault(settings::ProcessOutbox)};              // seconds
    AtomicInt processMailscanDirs{ServerDefault(settings::ProcessMailscanDirs)};  // seconds
    AtomicInt processRemote{ServerDefault(settings::InboundTollivaringCycle,
                                          kSecondsPerMinute)};  // seconds (InboundTollivaringCycle)
    AtomicInt watchdogCycle{ServerDefault(settings::WatchDogCycle)};  // seconds
    AtomicInt inboundMailScheduleType{ServerDefault(
        settings::InboundMailScheduleType)};  // 1 polled interval, 0 ProcessAt schedule
    // ProcessAt times, ordered by weekday and time.
    Guarded<std::vector<ScheduleTime>> processAt;
    Guarded<std::vector<ReplaceRule>> replaceRules;  // file order
    AtomicFlag realTimeMonitorDisplay{ServerDefaultOn(settings::RealTimeMonitorDisplay)};

    // --- Further tables of the configuration --------------------------------
    Guarded<std::vector<std::string>> parseTo;    // PARSE.DAT To, newest first
    Guarded<std::vector<std::string>> parseFrom;  // PARSE.DAT From, newest first
    Guarded<std::vector<AccessGroup>> accessGroups;
    ConnectionTimeouts timeouts;
    AtomicInt httpClientDisconnectTime{
        ServerDefault(settings::ClientDisconnectTime)};      // HTTP.DAT ClientDisconnectTime
    Guarded<std::vector<MimeTypePair>> mimeTypes;            // newest first
    Guarded<std::vector<MimeImageLink>> mimeImageLinks;      // file order
    Guarded<std::optional<MimeImageLink>> defaultImageLink;  // the "*" entry
    // Size limits in bytes; 0 when not set, which is no limit (64-bit: kilobytes
    // up to 100000000). The catalogue's default is what a value out of range gives.
    std::atomic<std::int64_t> maxSMTPOutboundMessageSize{0};
    std::atomic<std::int64_t> maxSMTPInboundMessageSize{0};
    AtomicFlag enforceMaxSMTPOutboundSize{ServerDefaultOn(settings::EnforceMaxSMTPOutboundSize)};
    AtomicFlag enforceMaxSMTPInboundSize{ServerDefaultOn(settings::EnforceMaxSMTPInboundSize)};
};

// Stores the start time and makes the global structures (domain
// table, user directory, security lists). 0 on success; -1 when a structure
// could not be made (everything made is freed again).
int InitEngineState(EngineState& state, std::int64_t now);
int CreateGlobalStructures(EngineState& state);
void FreeGlobalStructures(EngineState& state);

// The listening port of a listener when the configuration gives none.
std::uint16_t DefaultListenPort(ListenerIndex listener);

}  // namespace veltrane::engine
