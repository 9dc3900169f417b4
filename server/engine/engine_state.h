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
inline constexpr const char* kProgramBuildNumber = "3454";

// The idle time-outs of the socket layer's connection kinds, in seconds.
struct ConnectionTimeouts {
    AtomicInt popClient{600};
    AtomicInt smtpClient{600};
    AtomicInt imapClient{600};
    AtomicInt nntpClient{600};
    AtomicInt httpClient{30};
    AtomicInt popCollector{600};
    AtomicInt smtpSender{600};
    AtomicInt nntpPrecache{600};
    AtomicInt dnsLookup{180};
    AtomicInt mxLookup{180};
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
    AtomicInt socketRetries{3};
    AtomicInt dnsQueryRetries{3};

    // --- 2. Domain notifications and delivery status notifications -------
    AtomicFlag hostDomainNotification{true};
    AtomicFlag remoteDomainNotification{true};
    AtomicFlag hostIncludeSubject{false};
    AtomicFlag remoteIncludeSubject{false};
    SharedText hostDomainMessage;
    SharedText remoteDomainMessage;
    AtomicInt notifyConnections{4};
    AtomicFlag stationNotifyDeduplication{false};
    AtomicFlag disableSMTPReturnNotification{false};
    AtomicFlag smtpNotifyOverrideClient{false};
    AtomicFlag smtpNotifyDefaultSuccess{false};
    AtomicFlag smtpNotifyDefaultFailure{true};
    AtomicFlag smtpNotifyDefaultSuccessFullMessage{false};
    AtomicFlag smtpNotifyDefaultFailureFullMessage{true};
    AtomicFlag smtpNotifyAllowFullReturn{true};

    // --- 3. Log settings (the log keeps its working copy; set on the window
    // thread only, at start-up and by live updates) ------------------------
    LogSettings log;
    AtomicFlag logToConsole{false};

    // --- 4. Services, binding and limits -----------------------------------
    // Indexed by ListenerIndex.
    std::array<AtomicFlag, kListenerCount> serviceEnabled{};  // EnablePOPServer ...
    std::array<AtomicFlag, kListenerCount> bindSpecific{};    // IP_POPBinding ...
    std::array<SharedText, kListenerCount> bindAddress;       // IP_POPBindAddress ...
    AtomicInt maxPOPClients{50};
    AtomicInt maxSMTPClients{50};
    AtomicInt maxIMAPClients{50};
    AtomicInt maxNNTPClients{256};
    AtomicInt maxHTTPClients{256};
    AtomicInt maxKavrinClients{50};
    AtomicInt maximumPOPCollectors{5};    // also MaxPOPWorkers
    AtomicInt maximumSMTPSendThreads{5};  // also MaxSMTPWorkers

    // --- 5. Ports ----------------------------------------------------------
    std::array<AtomicPort, kListenerCount> listenPort{};  // set by the constructor
    // 6 until a listener starts; switching a service on clears it.
    std::array<AtomicInt, kListenerCount> listenStatus{};
    AtomicPort popCollectionPort{110};
    AtomicPort smtpSendPort{25};
    AtomicPort dnsQueryPort{53};
    AtomicFlag enablePOPCollection{false};
    AtomicFlag enableSMTPOutRemoteDomain{false};    // also EnableSMTPConnection
    AtomicFlag enableSMTPOutExternalDomain{false};  // also EnableSMTPExternal
    AtomicFlag enableNNTPPrecache{false};

    // --- 9. Received lines, ETRN ----------------------------------------------
    AtomicFlag scanReceivedLines{true};
    AtomicFlag enableETRNClient{false};
    AtomicFlag enableETRNServer{false};
    Guarded<EtrnTables> etrn;

    // --- 10. Transfer and SMTP timing -------------------------------------
    AtomicInt copyBufferSize{4096};
    AtomicInt tcpPacketSize{1024};
    AtomicInt spoolRestartDelay{600};  // seconds
    AtomicFlag passwordsShownInLog{false};
    AtomicInt replyWordingCounter{0};
    AtomicFlag enableMultiMessage{true};
    AtomicFlag enableXStealth{false};
    AtomicInt popWithSMTPDelay{0};  // milliseconds
    AtomicInt transientFailureNotificationFrequency{0};
    AtomicInt smtpRequeueLimit{8};
    AtomicInt smtpRequeueInterval{1800};  // seconds
    SharedText smtpRelayHost;
    AtomicFlag relayMode{false};  // SMTPSendMethod beginning with "R"

    // --- 11. Housekeeping --------------------------------------------------
    AtomicInt houseKeeping{22};  // hour of the day
    AtomicFlag purgeMSGFiles{false};
    AtomicFlag enableHousekeeperPurge{true};

    // --- 12. DNS client ----------------------------------------------------
    std::array<SharedText, 3> dnsServer;  // DNSServer1..3
    AtomicInt dnsTransport{2};            // 2 datagram, 1 stream
    AtomicFlag useNETDB{false};
    AtomicInt dnsServerInUse{0};
    AtomicFlag enableDNSCache{true};
    AtomicInt dnsCacheMinimumAge{86400};
    AtomicFlag dnsCacheMinimumAgeInForce{false};
    AtomicInt dnsCacheMaximumAge{604800};
    AtomicFlag dnsCacheMaximumAgeInForce{false};
    AtomicFlag enableMXCache{true};
    AtomicInt mxCacheMinimumAge{86400};
    AtomicFlag mxCacheMinimumAgeInForce{false};
    AtomicInt mxCacheMaximumAge{604800};
    AtomicFlag mxCacheMaximumAgeInForce{false};
    // Used under the DNS-cache and MX-cache semaphores of the run-time state.
    CharTrieIndex<std::shared_ptr<const DnsCacheRecord>> dnsCache;
    CharTrieIndex<std::shared_ptr<const DnsCacheRecord>> mxCache;

    // --- 13. Audit ---------------------------------------------------------
    AtomicFlag enableAudit{false};
    AtomicFlag sendAudit{false};
    SharedText sendAuditTo;
    AtomicInt auditStoreMode{2};  // 0 fixed width, 1 comma delimited, 2 indexed
    std::atomic<AuditRolloverMode> auditRolloverMode{AuditRolloverMode::KeepAllLogs};
    AtomicInt auditDateFormat{0};  // 0 MDY, 1 DMY
    std::array<AtomicFlag, kAuditEventCount> auditEventEnabled{};
    static constexpr std::array<int, kAuditEventCount> kAuditEventCodes{
        0,   1,   2,   100, 101, 102, 200, 201, 300, 301, 302, 400, 401,
        402, 500, 600, 601, 602, 700, 701, 800, 801, 900, 901, 1101};
    // --- 14. Printing (held without effect) --------------------------------
    SharedText printLogin;
    SharedText printPassword;
    AtomicFlag wrapLines{false};
    AtomicInt lineWrapAt{72};
    AtomicInt lineWrapEnd{80};
    AtomicFlag holdJobs{false};
    AtomicFlag printBanner{false};
    AtomicFlag resetPrinter{false};
    AtomicFlag printConfigured{false};
    Guarded<std::vector<std::string>> printDisplayType;
    Guarded<std::vector<std::string>> printSuppressType;

    // --- 15. Folders (set once at start-up, before any thread runs) -------
    std::array<std::string, kFolderCount> folders;

    // --- 16. Version check, build -----------------------
    SharedText remoteVersionRecipientAddress;
    AtomicFlag remoteVersionCheck{true};
    AtomicFlag remoteCheckFullUpgrade{false};
    const char* programBuildNumber = kProgramBuildNumber;

    // --- 17. Safe copies and duplicates -----------------------------------
    AtomicFlag keepSafeCopy{true};
    AtomicFlag removeSafeFiles{false};
    AtomicInt safeFileTTL{14};  // days
    AtomicFlag dedupe{true};
    AtomicInt dedupeTimeout{14400};        // seconds
    AtomicFlag allowBlankPasswords{true};  // also POPServerAllowBlankPasswords
    AtomicInt maxPOPPasswordAttempts{5};

    // --- 18. Link monitor, fake SMTP, priorities ---------------------------
    AtomicFlag pendrakeEnabled{false};
    AtomicInt pendrakeScanInterval{60};
    AtomicInt pendrakeRetestInterval{900};
    SharedText pendrakeDriverName;
    SharedText pendrakeHostServer;
    SharedText pendrakeLoginName;
    SharedText pendrakePassword;
    AtomicFlag fakeSMTP{false};
    AtomicInt defaultPriority{3};
    AtomicFlag allowExternalPriorityActivation{false};
    std::array<AtomicInt, 5> priorityTimeout{};         // minutes, level 1..5
    std::array<AtomicFlag, 5> priorityLevelAccepted{};  // level 1..5
    AtomicInt priorityRestrictModeEMailAddress{0};
    Guarded<std::vector<std::string>> priorityHeaderField;  // newest first

    // --- 19. Accounts and names -------------------------------------------
    std::unique_ptr<UserDirectory> users;
    AtomicFlag forceNetWarePasswordIntegration{false};       // also GlobalPasswords
    SharedText solvanePassword;                              // stored as written
    std::atomic<ServerScope> serverScope{ServerScope::Any};  // absent: every domain
    SharedText alternateServerUsername;
    Guarded<std::vector<std::string>> smtpToSpoolDir;
    Guarded<std::vector<std::string>> netNotifyServer;
    Guarded<std::vector<TollivarPathEntry>> tollivarPaths;  // newest first
    AtomicFlag enableTollivar{false};
    AtomicFlag tollivarLocalMailFirst{false};
    Guarded<std::vector<std::string>> persistentLogin;

    // --- 20. SMTP behaviour ------------------------------------------------
    AtomicFlag allowInvalidESMTPOptions{true};
    AtomicFlag writeHeaderAddresses{true};
    AtomicFlag disableESMTP{false};
    AtomicFlag doMailFromMXLookup{false};
    AtomicFlag doRcptToMXLookup{false};
    AtomicFlag expandListsInHeaders{false};
    AtomicFlag allowSMTPRelaying{false};  // off when the file does not say otherwise
    AtomicFlag acceptFromForeignClients{true};
    AtomicInt maxRCPTTO{0};
    AtomicFlag rejectRecipientsAtRcptTo{false};
    AtomicFlag divertUnknownSMTPToPostMaster{false};  // also RemoteToPostMaster
    AtomicFlag prePing{false};
    AtomicInt prePingTimeout{30};
    SharedText prePingHost;
    AtomicFlag popWithSMTPConnect{true};
    AtomicFlag smtpWithPOPCollect{false};
    AtomicFlag outboundMailSentOnMailboxLimit{true};
    AtomicFlag outboundMailSentOnMailAge{false};
    AtomicInt maxWaitingMail{0};
    AtomicInt maxMailAge{15};  // minutes
    AtomicFlag integrateNetWareGroups{false};
    AtomicFlag userLinkNotify{true};
    AtomicFlag userLinkCopyForward{true};
    AtomicFlag userLinkWelcome{true};
    AtomicFlag autoCreateUsers{false};
    AtomicFlag userLinkForwardAttached{false};
    AtomicFlag enableUserLink{true};  // also UseNetWareAccounts

    // --- 21. Manager copies, remote console, templates ---------------------
    AtomicFlag enableManagerCC{false};
    AtomicFlag enableManagerInboundSMTPCC{false};
    AtomicFlag enableManagerOutboundCC{false};
    AtomicFlag enableManagerLocalSMTPCC{false};
    AtomicFlag enableManagerDownloadCC{false};
    AtomicFlag managerCCAsAttachment{false};
    SharedText managerCCMailbox;
    SharedText managerCCSubject;
    AtomicFlag managerBandwidth{false};
    Guarded<std::vector<KavrinPasswordEntry>> kavrinPasswords;               // newest first
    Guarded<std::array<SystemMessage, kSystemMessageCount>> systemMessages;  // slot n-1

    // --- 22. Global structures (made by InitEngineState) -------------------
    std::unique_ptr<DomainTable> domains;
    std::unique_ptr<IpSecurityList> popAccess;
    std::unique_ptr<IpSecurityList> smtpAccess;
    // IMAP, NNTP, HTTP (not consulted) and the remote console's firewall.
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
    AtomicInt processLocal{60};            // seconds
    AtomicInt processOutbox{60};           // seconds
    AtomicInt processMailscanDirs{60};     // seconds
    AtomicInt processRemote{900};          // seconds (InboundTollivaringCycle)
    AtomicInt watchdogCycle{15};           // seconds
    AtomicInt inboundMailScheduleType{1};  // 1 polled interval, 0 ProcessAt schedule
    // ProcessAt times, ordered by weekday and time.
    Guarded<std::vector<ScheduleTime>> processAt;
    Guarded<std::vector<ReplaceRule>> replaceRules;  // file order
    AtomicFlag realTimeMonitorDisplay{true};

    // --- Further tables of the configuration --------------------------------
    Guarded<std::vector<std::string>> parseTo;    // PARSE.DAT To, newest first
    Guarded<std::vector<std::string>> parseFrom;  // PARSE.DAT From, newest first
    Guarded<std::vector<AccessGroup>> accessGroups;
    ConnectionTimeouts timeouts;
    AtomicInt httpClientDisconnectTime{10};                  // HTTP.DAT ClientDisconnectTime
    Guarded<std::vector<MimeTypePair>> mimeTypes;            // newest first
    Guarded<std::vector<MimeImageLink>> mimeImageLinks;      // file order
    Guarded<std::optional<MimeImageLink>> defaultImageLink;  // the "*" entry
    // Size limits in bytes; 0 when not set (64-bit: kilobytes up to 100000000).
    std::atomic<std::int64_t> maxSMTPOutboundMessageSize{0};
    std::atomic<std::int64_t> maxSMTPInboundMessageSize{0};
    AtomicFlag enforceMaxSMTPOutboundSize{false};
    AtomicFlag enforceMaxSMTPInboundSize{false};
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
