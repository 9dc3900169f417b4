// server/engine/config: the settings and lists (EngineState) and the readers of their files.
//
// EngineState: the server's one record of settings, lists, indexes and paths
// (the run-time flags, counters and locks are EngineRuntime's). The application owns it from start
// to exit; every part of the engine and the mail handling reaches the running server's state
// through it. The constructor gives every bound setting its default from the
// binding rows (plain_settings.h); member initialisers hold the defaults of
// the rest. The configuration readers overwrite them.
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

#include "common/audit_switches.h"
#include "common/settings_catalogue.h"
#include "server/engine/base/indexes.h"
#include "server/engine/base/log.h"
#include "server/engine/config/feature_lists.h"
#include "server/engine/config/user_directory.h"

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
    AtomicInt popClient{};
    AtomicInt smtpClient{};
    AtomicInt imapClient{};
    AtomicInt nntpClient{};
    AtomicInt httpClient{};
    AtomicInt popCollector{};
    AtomicInt smtpSender{};
    AtomicInt nntpPrecache{};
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
    AtomicInt socketRetries{};
    AtomicInt dnsQueryRetries{};

    // --- 2. Domain notifications and delivery status notifications -------
    AtomicFlag hostDomainNotification{};
    AtomicFlag remoteDomainNotification{};
    AtomicFlag hostIncludeSubject{};
    AtomicFlag remoteIncludeSubject{};
    SharedText hostDomainMessage;
    SharedText remoteDomainMessage;
    AtomicInt notifyConnections{};
    AtomicFlag stationNotifyDeduplication{};
    AtomicFlag disableSMTPReturnNotification{};
    AtomicFlag smtpNotifyOverrideClient{};
    AtomicFlag smtpNotifyDefaultSuccess{};
    AtomicFlag smtpNotifyDefaultFailure{};
    AtomicFlag smtpNotifyDefaultSuccessFullMessage{};
    AtomicFlag smtpNotifyDefaultFailureFullMessage{};
    AtomicFlag smtpNotifyAllowFullReturn{};

    // --- 3. Log settings (the log keeps its working copy; set on the window
    // thread only, at start-up and by live updates) ------------------------
    LogSettings log;
    AtomicFlag logToConsole{ServerDefaultOn(settings::LogToConsole)};

    // --- 4. Services, binding and limits -----------------------------------
    // Indexed by ListenerIndex.
    // These three, and the listen ports, are set from the binding rows.
    std::array<AtomicFlag, kListenerCount> serviceEnabled{};  // EnablePOPServer ...
    std::array<AtomicFlag, kListenerCount> bindSpecific{};    // IP_POPBinding ...
    std::array<SharedText, kListenerCount> bindAddress;       // IP_POPBindAddress ...
    AtomicInt maxPOPClients{};
    AtomicInt maxSMTPClients{};
    AtomicInt maxIMAPClients{};
    AtomicInt maxNNTPClients{};
    AtomicInt maxHTTPClients{};
    AtomicInt maxKavrinClients{};
    AtomicInt maximumPOPCollectors{};  // also MaxPOPWorkers
    AtomicInt maximumSMTPSendThreads{};  // also MaxSMTPWorkers

    // --- 5. Ports ----------------------------------------------------------
    std::array<AtomicPort, kListenerCount> listenPort{};  // set from the binding rows
    // 6 until a listener starts; switching a service on clears it.
    std::array<AtomicInt, kListenerCount> listenStatus{};
    AtomicPort popCollectionPort{};
    AtomicPort smtpSendPort{};
    AtomicPort dnsQueryPort{};
    AtomicFlag enablePOPCollection{};
    AtomicFlag enableSMTPOutRemoteDomain{};  // also EnableSMTPConnection
    AtomicFlag enableSMTPOutExternalDomain{};  // also EnableSMTPExternal
    AtomicFlag enableNNTPPrecache{};

    // --- 9. Received lines, ETRN ----------------------------------------------
    AtomicFlag scanReceivedLines{};
    AtomicFlag enableETRNClient{};
    AtomicFlag enableETRNServer{};
    Guarded<EtrnTables> etrn;

    // --- 10. Transfer and SMTP timing -------------------------------------
    AtomicInt copyBufferSize{CopyBufferBytes(settings::CopyBufferSize.server.defaultValue)};
    AtomicInt tcpPacketSize{};
    AtomicInt spoolRestartDelay{};  // seconds
    AtomicFlag passwordsShownInLog{};
    AtomicInt replyWordingCounter{0};
    AtomicFlag enableMultiMessage{};
    AtomicFlag enableXStealth{};
    AtomicInt popWithSMTPDelay{};  // milliseconds
    AtomicInt transientFailureNotificationFrequency{};
    AtomicInt smtpRequeueLimit{};
    AtomicInt smtpRequeueInterval{};  // seconds
    SharedText smtpRelayHost;
    AtomicFlag relayMode{settings::SMTPSendMethod.server.defaultValue ==
                         0};  // SMTPSendMethod beginning with "R"

    // --- 11. Housekeeping --------------------------------------------------
    AtomicInt houseKeeping{};  // hour of the day
    AtomicFlag purgeMSGFiles{};
    AtomicFlag enableHousekeeperPurge{};

    // --- 12. DNS client ----------------------------------------------------
    std::array<SharedText, 3> dnsServer;  // DNSServer1..3
    AtomicInt dnsTransport{
        settings::DNSTransport.server.defaultValue == 0 ? 2 : 1};  // 2 datagram, 1 stream
    AtomicFlag useNETDB{};
    AtomicFlag enableDNSCache{};
    AtomicInt dnsCacheMinimumAge{ServerDefault(settings::DNSCacheMinimumAge)};
    AtomicFlag dnsCacheMinimumAgeInForce{false};
    AtomicInt dnsCacheMaximumAge{ServerDefault(settings::DNSCacheMaximumAge)};
    AtomicFlag dnsCacheMaximumAgeInForce{false};
    AtomicFlag enableMXCache{};
    AtomicInt mxCacheMinimumAge{ServerDefault(settings::MXCacheMinimumAge)};
    AtomicFlag mxCacheMinimumAgeInForce{false};
    AtomicInt mxCacheMaximumAge{ServerDefault(settings::MXCacheMaximumAge)};
    AtomicFlag mxCacheMaximumAgeInForce{false};
    // Used under the DNS-cache and MX-cache semaphores of the run-time state.
    CharTrieIndex<std::shared_ptr<const DnsCacheRecord>> dnsCache;
    CharTrieIndex<std::shared_ptr<const DnsCacheRecord>> mxCache;

    // --- 13. Audit ---------------------------------------------------------
    AtomicFlag enableAudit{};
    AtomicFlag sendAudit{};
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
    AtomicFlag wrapLines{};
    AtomicInt lineWrapAt{};
    AtomicInt lineWrapEnd{};
    AtomicFlag holdJobs{};
    AtomicFlag printBanner{};
    AtomicFlag resetPrinter{};
    AtomicFlag printConfigured{};
    Guarded<std::vector<std::string>> printDisplayType;
    Guarded<std::vector<std::string>> printSuppressType;

    // --- 15. Folders (set once at start-up, before any thread runs) -------
    std::array<std::string, kFolderCount> folders;

    // --- 16. Version check, build -----------------------
    SharedText remoteVersionRecipientAddress;
    AtomicFlag remoteVersionCheck{};
    AtomicFlag remoteCheckFullUpgrade{};
    const char* programBuildNumber = kProgramBuildNumber;

    // --- 17. Safe copies and duplicates -----------------------------------
    AtomicFlag keepSafeCopy{};
    AtomicFlag removeSafeFiles{};
    AtomicInt safeFileTTL{};  // days
    AtomicFlag dedupe{};
    AtomicInt dedupeTimeout{};  // seconds
    AtomicFlag allowBlankPasswords{};  // also POPServerAllowBlankPasswords
    AtomicInt maxPOPPasswordAttempts{};

    // --- 18. Link monitor, fake SMTP, priorities ---------------------------
    AtomicFlag pendrakeEnabled{};
    AtomicInt pendrakeScanInterval{};
    AtomicInt pendrakeRetestInterval{};
    SharedText pendrakeDriverName;
    SharedText pendrakeHostServer;
    SharedText pendrakeLoginName;
    SharedText pendrakePassword;
    AtomicFlag fakeSMTP{};
    AtomicInt defaultPriority{};
    AtomicFlag allowExternalPriorityActivation{};
    std::array<AtomicInt, 5> priorityTimeout{};         // minutes, level 1..5
    std::array<AtomicFlag, 5> priorityLevelAccepted{};  // level 1..5 (constructor)
    Guarded<std::vector<std::string>> priorityHeaderField;  // newest first

    // --- 19. Accounts and names -------------------------------------------
    std::unique_ptr<UserDirectory> users;
    AtomicFlag forceNetWarePasswordIntegration{};  // also GlobalPasswords
    SharedText solvanePassword;                                       // stored as written
    std::atomic<ServerScope> serverScope{static_cast<ServerScope>(
        settings::VeltraneServerScope.server.defaultValue)};  // absent: every domain
    SharedText alternateServerUsername;
    Guarded<std::vector<std::string>> smtpToSpoolDir;
    Guarded<std::vector<std::string>> netNotifyServer;
    Guarded<std::vector<TollivarPathEntry>> tollivarPaths;  // newest first
    AtomicFlag enableTollivar{};
    AtomicFlag tollivarLocalMailFirst{};
    Guarded<std::vector<std::string>> persistentLogin;

    // --- 20. SMTP behaviour ------------------------------------------------
    AtomicFlag allowInvalidESMTPOptions{};
    AtomicFlag writeHeaderAddresses{};
    AtomicFlag disableESMTP{};
    AtomicFlag doMailFromMXLookup{};
    AtomicFlag doRcptToMXLookup{};
    AtomicFlag expandListsInHeaders{};
    AtomicFlag allowSMTPRelaying{};  // off when the file does not say otherwise
    AtomicFlag acceptFromForeignClients{};
    AtomicInt maxRCPTTO{};
    AtomicInt maxSMTPHops{};  // 0: no count
    AtomicFlag rejectRecipientsAtRcptTo{};
    AtomicFlag divertUnknownSMTPToPostMaster{};  // also RemoteToPostMaster
    AtomicFlag prePing{};
    AtomicInt prePingTimeout{};
    SharedText prePingHost;
    AtomicFlag popWithSMTPConnect{};
    AtomicFlag smtpWithPOPCollect{};
    AtomicFlag outboundMailSentOnMailboxLimit{};
    AtomicFlag outboundMailSentOnMailAge{};
    AtomicInt maxWaitingMail{};
    AtomicInt maxMailAge{};  // minutes
    AtomicFlag integrateNetWareGroups{};
    AtomicFlag userLinkNotify{};
    AtomicFlag userLinkCopyForward{};
    AtomicFlag userLinkWelcome{};
    AtomicFlag autoCreateUsers{};
    AtomicFlag userLinkForwardAttached{};
    AtomicFlag enableUserLink{};  // also UseNetWareAccounts

    // --- 21. Manager copies, remote console, templates ---------------------
    AtomicFlag enableManagerCC{};
    AtomicFlag enableManagerInboundSMTPCC{};
    AtomicFlag enableManagerOutboundCC{};
    AtomicFlag enableManagerLocalSMTPCC{};
    AtomicFlag enableManagerDownloadCC{};
    AtomicFlag managerCCAsAttachment{};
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
    AtomicInt processLocal{};                // seconds
    AtomicInt processOutbox{};              // seconds
    AtomicInt processMailscanDirs{};  // seconds
    AtomicInt processRemote{};  // seconds (InboundTollivaringCycle)
    AtomicInt watchdogCycle{};  // seconds
    AtomicInt inboundMailScheduleType{ServerDefault(
        settings::InboundMailScheduleType)};  // 1 polled interval, 0 ProcessAt schedule
    Guarded<ScheduleTimeList> processAt;
    Guarded<std::vector<ReplaceRule>> replaceRules;  // file order
    AtomicFlag realTimeMonitorDisplay{};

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
    AtomicFlag enforceMaxSMTPOutboundSize{};
    AtomicFlag enforceMaxSMTPInboundSize{};
};

// Stores the start time and makes the global structures (domain
// table, user directory, security lists). 0 on success; -1 when a structure
// could not be made (everything made is freed again).
int InitEngineState(EngineState& state, std::int64_t now);
int CreateGlobalStructures(EngineState& state);
void FreeGlobalStructures(EngineState& state);

// Moves the reply-wording counter on (0 .. 6, then 0) when EnableMultiMessage is on.
void AdvanceReplyRotation(EngineState& state);

}  // namespace veltrane::engine
