// AUTOCC.DAT with SUBSCRBE.DAT, RESPOND.DAT, MAILSCAN.DAT and RAVELIN.DAT:
// automatic copies and mailing lists, auto-responders, pick-up folders and
// the attachment filter's rules.
#include <algorithm>

#include "common/password_codec.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/engine/config/config_readers_internal.h"
#include "server/engine/config/setting_bindings.h"

namespace veltrane::engine {

using config_detail::KeyTable;

namespace {

bool OnForYOrE(std::string_view field) {
    char c = FirstLetter(field);
    return c == 'Y' || c == 'E';
}

std::optional<std::string> KeptWhenNotEmpty(const std::string& field) {
    if (field.empty()) return std::nullopt;
    return field;
}

// Applies SUBSCRBE.DAT, the pending subscription changes of the mailing lists.
void ApplySubscriptions(ConfigContext& context, std::vector<AutoCCEntry>& entries) {
    ConfigFile file = OpenConfigFile(context.ConfigPath("SUBSCRBE.DAT"));
    if (!file) return;
    LogEvent(kLogInformational, "Loading mail list update file");
    long long added = 0;
    long long removed = 0;
    ForEachConfigSetting(file.get(), [&](const std::string& key, std::string& value) {
        auto entry = std::find_if(entries.begin(), entries.end(), [&key](const AutoCCEntry& e) {
            return EqualsNoCase(e.watchedAddress, key);
        });
        if (entry == entries.end()) return;
        std::string address = value.substr(1);
        auto held =
            std::find_if(entry->targets.begin(), entry->targets.end(),
                         [&address](const std::string& t) { return EqualsNoCase(t, address); });
        if (value[0] == '+') {
            if (held == entry->targets.end() && !address.empty()) {
                entry->targets.insert(entry->targets.begin(), address);
                ++added;
            }
        } else if (held != entry->targets.end()) {
            entry->targets.erase(held);
            ++removed;
        }
    });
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
        auto f = SplitCommaFields(v, 3, true);
        if (!common::AutoCCOptionsComplete(f[1]) || f[2].empty()) return;
        AutoCCEntry entry;
        entry.watchedAddress = f[0];
        entry.mailingList = f[1][0] == '1';
        entry.smtpMail = f[1][1] == '1';
        entry.downloadedMail = f[1][2] == '1';
        entry.externalSmtpSenders = f[1][3] == '1';
        entry.redirectDownloaded = f[1][4] == '1';
        LogEvent(kLogVerbose, "Attaching AutoCC list to " + entry.watchedAddress);
        entry.targets = SplitBarList(f[2]);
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
        auto f = SplitCommaFields(v, 10);
        ResponderEntry entry;
        entry.address = f[0];
        entry.enabled = OnForYOrE(f[1]);
        entry.retain = OnForYOrE(f[2]);
        entry.subject = KeptWhenNotEmpty(f[3]);
        entry.replyAddress = KeptWhenNotEmpty(f[4]);
        entry.messageFile = KeptWhenNotEmpty(f[5]);
        entry.subscribeList = KeptWhenNotEmpty(f[6]);
        entry.unsubscribeList = KeptWhenNotEmpty(f[7]);
        entry.attachments = SplitBarList(f[8]);
        entry.security = SplitBarList(f[9]);
        s.responders.Write([&entry](auto& list) { list.insert(list.begin(), std::move(entry)); });
    });
    int last = config_detail::ReadSettings(file.get(), "respond.dat", t);
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: RESPOND.DAT initialization file has been corrupted\n");
        return -1;
    }
    return 0;
}

int LoadMailScanDat(ConfigContext& context) {
    EngineState& s = context.state;
    ConfigFile file = OpenConfigFile(context.ConfigPath("MAILSCAN.DAT"));
    if (!file) return 0;
    std::vector<ScanFolder> folders;
    KeyTable t;
    t.Add(settings::ScanDir, [&folders](std::string& v) {
        auto f = SplitCommaFields(v, 4);
        ScanFolder folder;
        folder.path = f[0];
        char lastChar = folder.path.empty() ? 0 : folder.path.back();
        folder.searchPattern =
            folder.path + (lastChar == '\\' || lastChar == '/' ? "" : "\\") + "*.MSG";
        // A server path: a name, a slash, then a ":" further on (SERVER/VOLUME:PATH).
        auto slash = folder.path.find_first_of("/\\");
        if (slash != std::string::npos && slash > 0 &&
            folder.path.find(':', slash + 1) != std::string::npos) {
            folder.serverName = folder.path.substr(0, slash);
            folder.login = f[1];
            folder.password = sys::Upper(common::DecodePasswordText(f[2]));
        }
        folder.enabled = EqualsNoCase(f[3], "Yes");
        folders.push_back(std::move(folder));
    });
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

// A name without "/", "\" or ":" is a file of the base directory's resource folder.
std::optional<std::string> ResourceName(const EngineState& s, const std::string& field) {
    if (field.empty()) return std::nullopt;
    if (field.find_first_of("/\\:") != std::string::npos) return field;
    return s.folders[kBaseDir] + "resource/" + field;
}

RavelinTypeSet ParseTypeSet(const EngineState& s, const std::string& value) {
    auto f = SplitCommaFields(value, 23);
    RavelinTypeSet set;
    set.ruleName = f[0];
    set.skipStoring = !OnForYOrE(f[2]);
    char place = FirstLetter(f[3]);
    set.storagePlace = place == 'A' ? 0 : place == 'M' ? 1 : 2;
    set.storagePath = KeptWhenNotEmpty(f[4]);
    set.naming = FirstLetter(f[5]) == 'O' ? 0 : 1;
    char duplicates = FirstLetter(f[6]);
    set.duplicateHandling = duplicates == 'I' ? 2 : duplicates == 'O' ? 0 : 1;
    set.remove = OnForYOrE(f[7]);
    set.removalMethod = FirstLetter(f[8]) == 'C' ? 0 : 1;
    set.replacementFile = ResourceName(s, f[9]);
    set.expandReplacement = OnForYOrE(f[10]);
    set.forwardAddress = KeptWhenNotEmpty(f[11]);
    set.reply = OnForYOrE(f[12]);
    set.replyFile = ResourceName(s, f[13]);
    set.alert = OnForYOrE(f[14]);
    set.alertAddress = KeptWhenNotEmpty(f[15]);
    set.alertFile = ResourceName(s, f[16]);
    set.virusScan = OnForYOrE(f[17]);
    set.scannerLogin = KeptWhenNotEmpty(f[18]);
    set.scannerPassword = KeptWhenNotEmpty(f[19]);
    set.infectionRule = KeptWhenNotEmpty(f[20]);
    set.mimeTypes = SplitBarList(f[21]);
    set.fileNamePatterns = SplitBarList(f[22]);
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
        rules.push_back({v.substr(0, v.find(',')), {}});
    });
    t.Add(settings::RavelinTypeSetInfo,
          [&](std::string& v) { typeSets.push_back(ParseTypeSet(s, v)); });
    int last = config_detail::ReadSettings(file.get(), "ravelin.dat", t);
    // Each type set goes to the first rule of its name; one without a rule is dropped.
    for (auto& set : typeSets) {
        auto rule = std::find_if(rules.begin(), rules.end(), [&set](const RavelinRuleDef& r) {
            return EqualsNoCase(r.name, set.ruleName);
        });
        if (rule != rules.end()) rule->typeSets.push_back(std::move(set));
    }
    s.ravelinRules.Write([&rules](auto& list) { list = std::move(rules); });
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: RAVELIN.DAT initialization file has been corrupted\n");
        return -1;
    }
    return 0;
}

}  // namespace veltrane::engine
