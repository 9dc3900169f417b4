// AUTOCC.DAT with SUBSCRBE.DAT, RESPOND.DAT, MAILSCAN.DAT and RAVELIN.DAT:
// automatic copies and mailing lists, auto-responders, pick-up folders and
// the attachment filter's rules.
#include <algorithm>
#include <unordered_map>

#include "common/feature_lines.h"
#include "common/processing_lines.h"
#include "server/engine/base/log.h"
#include "server/engine/config/config_readers_internal.h"
#include "server/engine/config/plain_settings.h"

namespace veltrane::engine {

using config_detail::KeyTable;

namespace {

std::optional<std::string> KeptWhenNotEmpty(const std::string& field) {
    if (field.empty()) return std::nullopt;
    return field;
}

// A name without "/", "\" or ":" is a file of the base directory's resource folder.
std::optional<std::string> ResourceName(const EngineState& s, const std::string& field) {
    if (field.empty()) return std::nullopt;
    if (field.find_first_of("/\\:") != std::string::npos) return field;
    return s.folders[kBaseDir] + "resource/" + field;
}

// The items of a "|" list the server acts on: an empty one names nothing.
std::vector<std::string> NonEmpty(std::vector<std::string> items) {
    std::erase_if(items, [](const std::string& item) { return item.empty(); });
    return items;
}

// Applies SUBSCRBE.DAT, the pending subscription changes of the mailing lists.
void ApplySubscriptions(ConfigContext& context, std::vector<AutoCCEntry>& entries) {
    ConfigFile file = OpenConfigFile(context.ConfigPath("SUBSCRBE.DAT"));
    if (!file) return;
    LogEvent(kLogInformational, "Loading mail list update file");
    long long added = 0;
    long long removed = 0;
    std::vector<common::SubscribedList> lists;
    for (AutoCCEntry& e : entries) lists.push_back({e.watchedAddress, &e.targets});
    common::SubscriptionReplay replay(lists);
    ForEachConfigSetting(file.get(), [&](const std::string& key, std::string& value) {
        const int change = replay.Apply(key, value);
        added += change > 0;
        removed += change < 0;
    });
    replay.Finish();
    LogEventTwoNumbers(kLogInformational, "Update file had %s additions and %s deletions", added,
                       removed);
}

}  // namespace

int LoadAutoCCDat(ConfigContext& context) {
    EngineState& s = context.state;
    ConfigFile file = OpenConfigFile(context.ConfigPath("AUTOCC.DAT"));
    if (!file) return 0;
    std::vector<AutoCCEntry> entries;
    KeyTable t;
    t.Add(settings::AutoCC, [&entries](std::string& v) {
        common::AutoCCLine line = common::ReadAutoCCLine(v);
        if (!line.notRead.empty()) return;
        AutoCCEntry entry;
        entry.watchedAddress = std::move(line.address);
        entry.mailingList = line.options[0];
        entry.smtpMail = line.options[1];
        entry.downloadedMail = line.options[2];
        entry.externalSmtpSenders = line.options[3];
        entry.redirectDownloaded = line.options[4];
        LogEvent(kLogVerbose, "Attaching AutoCC list to " + entry.watchedAddress);
        entry.targets = NonEmpty(std::move(line.targets));
        for (const auto& target : entry.targets) LogEvent(kLogDiagnostic, "Attached " + target);
        LogEvent(kLogVerbose, "AutoCC attachment completed for " + entry.watchedAddress);
        entries.push_back(std::move(entry));
    });
    int last = config_detail::ReadSettings(file.get(), "autocc.dat", t, true);
    if (last == kConfigLineTooLong) {
        s.autoCC.Write([&entries](auto& list) { list = std::move(entries); });
        LogEvent(kLogNone, "Veltrane: AUTOCC.DAT initialization file has been corrupted\n");
        return -1;
    }
    ApplySubscriptions(context, entries);
    s.autoCC.Write([&entries](auto& list) { list = std::move(entries); });
    return 0;
}

int LoadRespondDat(ConfigContext& context) {
    EngineState& s = context.state;
    ConfigFile file = OpenConfigFile(context.ConfigPath("RESPOND.DAT"));
    if (!file) {
        LogEvent(kLogVerbose, "Respond.DAT open failed, no responders activated");
        return 0;
    }
    KeyTable t;
    t.Add(settings::AutoResponder, [&s](std::string& v) {
        common::ResponderLine line = common::ReadResponderLine(v);
        ResponderEntry entry;
        entry.address = std::move(line.address);
        entry.enabled = line.enabled;
        entry.retain = line.retain;
        entry.subject = KeptWhenNotEmpty(line.subject);
        entry.replyAddress = KeptWhenNotEmpty(line.replyAddress);
        // A bare name is looked for where the console puts the file it
        // chose: the resource folder, as for a Ravelin type set's files.
        entry.messageFile = ResourceName(s, line.messageFile);
        entry.subscribeList = KeptWhenNotEmpty(line.subscribeList);
        entry.unsubscribeList = KeptWhenNotEmpty(line.unsubscribeList);
        entry.attachments = NonEmpty(std::move(line.attachments));
        entry.security = NonEmpty(std::move(line.security));
        s.responders.Write([&entry](auto& list) { list.push_back(std::move(entry)); });
    });
    // A line is read whatever its length, as AUTOCC.DAT's are: a
    // responder's lists make its line as long as they need, and the console
    // writes such lines.
    int last;
    {
        config_detail::NewestFirstReading newestFirst(s.responders);
        last = config_detail::ReadSettings(file.get(), "respond.dat", t, true);
    }
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: RESPOND.DAT initialization file has been corrupted\n");
        return -1;
    }
    return 0;
}

ScanFolder ScanFolderOf(std::string_view value) {
    const common::ScanDirLine line = common::ReadScanDirLine(value);
    ScanFolder folder;
    folder.path = line.folder;
    folder.searchPattern = line.SearchPattern();
    // The login and password are kept for a server path alone, the login
    // field empty or not.
    if (line.ServerPath()) {
        folder.serverName = line.ServerName();
        folder.login = line.login;
        folder.password = sys::Upper(line.password);
    }
    return folder;
}

int LoadMailScanDat(ConfigContext& context) {
    EngineState& s = context.state;
    ConfigFile file = OpenConfigFile(context.ConfigPath("MAILSCAN.DAT"));
    if (!file) return 0;
    std::vector<ScanFolder> folders;
    KeyTable t;
    t.Add(settings::ScanDir,
          [&folders](std::string& v) { folders.push_back(ScanFolderOf(v)); });
    int last = config_detail::ReadSettings(file.get(), "mailscan.dat", t);
    const auto count = static_cast<long long>(folders.size());
    s.scanFolders.Write([&folders](auto& list) { list = std::move(folders); });
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: MAILSCAN.DAT initialization file has been corrupted\n");
        return -1;
    }
    LogEventNumber(kLogInformational, "Configured %s mail scan directories", count);
    return 0;
}

namespace {

RavelinTypeSet ParseTypeSet(const EngineState& s, const std::string& value) {
    common::TypeSetLine line = common::ReadTypeSetLine(value);
    RavelinTypeSet set;
    set.ruleName = std::move(line.rule);
    set.skipStoring = !line.store;
    set.storagePlace = static_cast<int>(line.storagePlace);
    set.storagePath = KeptWhenNotEmpty(line.storagePath);
    set.naming = static_cast<int>(line.naming);
    // Kept in the server's own numbering: "O" 0, "I" 2, any other 1.
    constexpr int kDuplicateHandling[] = {2, 0, 1};
    set.duplicateHandling = kDuplicateHandling[line.duplicates];
    set.remove = line.remove;
    set.removalMethod = static_cast<int>(line.removal);
    set.replacementFile = ResourceName(s, line.replacementFile);
    set.expandReplacement = line.expandReplacement;
    set.forwardAddress = KeptWhenNotEmpty(line.forwardAddress);
    set.reply = line.reply;
    set.replyFile = ResourceName(s, line.replyFile);
    set.alert = line.alert;
    set.alertAddress = KeptWhenNotEmpty(line.alertAddress);
    set.alertFile = ResourceName(s, line.alertFile);
    set.virusScan = line.virusScan;
    set.scannerLogin = KeptWhenNotEmpty(line.scannerLogin);
    set.scannerPassword = KeptWhenNotEmpty(line.scannerPassword);
    set.infectionRule = KeptWhenNotEmpty(line.infectionRule);
    set.mimeTypes = NonEmpty(std::move(line.mimeTypes));
    set.fileNamePatterns = NonEmpty(std::move(line.fileNamePatterns));
    return set;
}

}  // namespace

int LoadRavelinDat(ConfigContext& context) {
    EngineState& s = context.state;
    const std::string path = context.ConfigPath("RAVELIN.DAT");
    ConfigFile file = OpenConfigFile(path);
    if (!file) {
        LogEventFormat(kLogNone, "Veltrane: Could not open %s\n", path);
        return kConfigFileMissing;
    }
    std::vector<RavelinRuleDef> rules;
    std::vector<RavelinTypeSet> typeSets;
    KeyTable t;
    AddBoundKeys(t, s, "RAVELIN.DAT");
    t.Add(settings::RavelinRule, [&rules](std::string& v) {
        rules.push_back({common::ReadRavelinRuleLine(v).name, {}});
    });
    t.Add(settings::RavelinTypeSetInfo,
          [&](std::string& v) { typeSets.push_back(ParseTypeSet(s, v)); });
    // Read whatever a line's length, as RESPOND.DAT is: a type set's lists
    // make its line as long as they need.
    int last = config_detail::ReadSettings(file.get(), "ravelin.dat", t, true);
    // Each type set goes to the first rule of its name; one without a rule is dropped.
    std::unordered_map<std::string, std::size_t, sys::NoCaseHash, sys::NoCaseEqual> firstRule;
    for (std::size_t i = 0; i < rules.size(); ++i) firstRule.try_emplace(rules[i].name, i);
    for (auto& set : typeSets) {
        auto rule = firstRule.find(set.ruleName);
        if (rule != firstRule.end()) rules[rule->second].typeSets.push_back(std::move(set));
    }
    s.ravelinRules.Write([&rules](auto& list) { list = std::move(rules); });
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: RAVELIN.DAT initialization file has been corrupted\n");
        return -1;
    }
    return 0;
}

}  // namespace veltrane::engine
