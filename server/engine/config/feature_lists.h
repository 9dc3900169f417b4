// Records that the configuration files turn into lists of the engine state: the
// remote-console passwords, trigger paths, ETRN queues, rewrite rules, feature
// files (AutoCC, responders, pick-up folders, the Ravelin filter), collectors,
// system message templates and the web service's resources. The mail handling
// gives most of their fields a meaning; here they are only held.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/process_at.h"
#include "server/engine/base/indexes.h"

namespace veltrane::engine {

struct KavrinPasswordEntry {
    std::string name;
    std::string passwordLine;     // the decoded password followed by CR LF
    std::uint8_t privileges = 0;  // bit i set when privilege character i is "1"
};

struct TollivarPathEntry {
    std::string path;                // the trigger file itself
    std::array<bool, 4> defaults{};  // collect, send, local, clear requeued
    std::array<int, 4> overrides{};  // 0, 1 or 2 per action
};

struct EtrnServerQueue {
    std::string queueName;
    std::string domain;
    std::string destinationHost;
    bool enabled = false;
};

struct EtrnActivator {
    std::string serverHost;
    std::string queueName;
    bool enabled = false;
};

// The ETRN lists with the indexes of the server queues by upper-cased queue name
// and by upper-cased domain. Guarded by the engine state's ETRN lock.
struct EtrnTables {
    std::vector<std::shared_ptr<const EtrnServerQueue>> serverQueues;  // newest first
    std::vector<EtrnActivator> activators;                             // newest first
    Indexer<std::shared_ptr<const EtrnServerQueue>> byQueueName;
    Indexer<std::shared_ptr<const EtrnServerQueue>> byDomain;
    // Rebuilds both indexes from the server queue list.
    void Reindex();
};

struct AccessGroup {
    std::string name;
    int access = 0;  // 1 when granted
    int update = 0;  // 2 when granted
};

struct ReplaceRule {
    std::string pattern;  // "*" stands for any run of characters
    std::string replacement;
};

struct AutoCCEntry {
    std::string watchedAddress;
    std::vector<std::string> targets;  // in line order; subscriptions go in front
    bool mailingList = false;
    bool smtpMail = false;
    bool downloadedMail = false;
    bool externalSmtpSenders = false;
    bool redirectDownloaded = false;
};

struct ResponderEntry {
    std::string address;
    bool enabled = false;
    bool retain = false;
    std::optional<std::string> subject;
    std::optional<std::string> replyAddress;
    std::optional<std::string> messageFile;
    std::optional<std::string> subscribeList;
    std::optional<std::string> unsubscribeList;
    std::vector<std::string> attachments;
    std::vector<std::string> security;
};

struct ScanFolder {
    std::string path;
    std::string searchPattern;  // path, a separator unless it ends in one, "*.MSG"
    std::string serverName;     // server paths only
    std::string login;          // server paths only
    std::string password;       // decoded, upper case; server paths only
    // The line's fourth field (the priority switch) is not kept: routing
    // reads every pick-up message's priority header whatever it says.
};
// The folder of a ScanDir line's value, read the one way at start and live.
ScanFolder ScanFolderOf(std::string_view value);

struct RavelinTypeSet {
    std::string ruleName;
    bool skipStoring = true;
    int storagePlace = 2;  // 0 Attach folder, 1 folder named after the message, 2 storage path
    std::optional<std::string> storagePath;
    int naming = 1;             // 0 own name, 1 generated
    int duplicateHandling = 1;  // 2 "I", 0 "O", 1 otherwise
    bool remove = false;
    int removalMethod = 1;  // 0 cut, 1 replace
    std::optional<std::string> replacementFile;
    bool expandReplacement = false;
    std::optional<std::string> forwardAddress;
    bool reply = false;
    std::optional<std::string> replyFile;
    bool alert = false;
    std::optional<std::string> alertAddress;
    std::optional<std::string> alertFile;
    bool virusScan = false;
    std::optional<std::string> scannerLogin;
    std::optional<std::string> scannerPassword;
    std::optional<std::string> infectionRule;
    std::vector<std::string> mimeTypes;
    std::vector<std::string> fileNamePatterns;
};

struct RavelinRuleDef {
    std::string name;
    std::vector<RavelinTypeSet> typeSets;  // in file order
};

// One outside POP3 mailbox: the twenty fields of its POPCollector line, kept
// for the collector to interpret, and the unique ids already collected.
struct PopCollectorEntry {
    std::array<std::string, 20> fields;
    std::string host;  // field 1 up to a " (" that begins a comment
    std::string user;  // field 2
    std::set<std::string> uids;
};

// One weekly time of the inbound schedule (ProcessAt).
using ScheduleTime = common::WeeklyTime;

// Week order: Monday first, then the minute of the day.
struct InWeekOrder {
    static int MinuteOfWeek(const ScheduleTime& time) {
        return time.weekday * 1440 + time.hour * 60 + time.minute;
    }
    bool operator()(const ScheduleTime& a, const ScheduleTime& b) const {
        return MinuteOfWeek(a) < MinuteOfWeek(b);
    }
};
// The ProcessAt times in week order, an added time after any equal to it.
using ScheduleTimeList = std::multiset<ScheduleTime, InWeekOrder>;

struct SystemMessage {
    std::optional<std::string> subject;
    std::optional<std::string> body;  // wire form, dot-stuffed
};

struct MimeTypePair {
    std::string first;
    std::string second;
};

struct MimeImageLink {
    std::string pattern;
    std::string second;
    std::string third;
};

}  // namespace veltrane::engine
