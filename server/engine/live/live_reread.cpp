// Reading a configuration file again for the settings and lists that have no
// line handler of their own: the schedule's timers and lists, the manager
// copy's mailbox and subject, the automatic copies, the auto-responders, the
// trigger files, the priority restrictions, the system messages and the rest
// of the files the start-up reads.
#include "server/engine/live/live_reread.h"

#include <functional>

#include "common/settings_catalogue.h"
#include "platform/sys/path.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/plain_settings.h"
#include "server/engine/runtime/dispatcher_timers.h"

namespace veltrane::engine {

namespace {

namespace settings = common::settings;
using common::Setting;
using common::SettingKind;
using S = EngineState;

// One file read again: its start-up reader, and how the running server
// takes what the reader made of it.
struct RereadFile {
    const char* name;  // as logged
    int (*reader)(ConfigContext&);
    std::function<void(const EngineState& read, EngineState& running)> take;
    // SET lines that ask for it, besides its bound settings without a line
    // handler of their own (ReadAgainWith).
    std::vector<const Setting*> settingRows;
    std::vector<const Setting*> lists;        // catalogued lists it brings
    std::vector<std::string_view> kinds;      // list lines' kinds that ask for it
    bool timers = false;                      // it holds intervals of the dispatcher's timers
};

template <class T>
void Take(const std::atomic<T>& read, std::atomic<T>& running) {
    running.store(read.load());
}
template <class T>
void Take(const Guarded<T>& read, Guarded<T>& running) {
    T value = read.Snapshot();
    running.Write([&value](T& held) { held = std::move(value); });
}
template <class List>
void Take(const std::unique_ptr<List>& read, std::unique_ptr<List>& running) {
    if (read && running) running->ReplaceWith(*read);
}

const std::vector<RereadFile>& Files() {
    static const std::vector<RereadFile> files = {
        {"VELTRANE.DAT", LoadMainConfig,
         [](const S& r, S& s) {
             Take(r.netNotifyServer, s.netNotifyServer);
             Take(r.smtpToSpoolDir, s.smtpToSpoolDir);
             Take(r.printDisplayType, s.printDisplayType);
             Take(r.printSuppressType, s.printSuppressType);
             Take(r.persistentLogin, s.persistentLogin);
             Take(r.tollivarPaths, s.tollivarPaths);
         },
         {},
         {&settings::NetNotifyServer, &settings::SMTPToSpoolDir, &settings::PrintDisplayType,
          &settings::PrintSuppressType, &settings::PersistentLogin, &settings::TollivarPath},
         {},
         true},
        {"SCHEDULE.DAT", LoadScheduleDat,
         [](const S& r, S& s) {
             Take(r.inboundMailScheduleType, s.inboundMailScheduleType);
             Take(r.processAt, s.processAt);
             Take(r.priorityHeaderField, s.priorityHeaderField);
             Take(r.priorityRestrictIP, s.priorityRestrictIP);
             Take(r.priorityRestrictEMail, s.priorityRestrictEMail);
         },
         {&settings::InboundMailScheduleType, &settings::PriorityRestrictModeEMailAddress,
          &settings::PriorityRestrictModeIPAddress},
         {&settings::ProcessAt, &settings::PriorityHeaderField,
          &settings::PriorityRestrictEMailAddress, &settings::PriorityRestrictIPAddress,
          &settings::HeaderFieldsWritten},
         {"ScheduledTime"},
         true},
        {"CONNECT.DAT", LoadConnectDat,
         [](const S& r, S& s) {
             Take(r.inboundSizeExceptions, s.inboundSizeExceptions);
             Take(r.popCollectors, s.popCollectors);
         },
         {},
         {&settings::InboundSMTPSizeException, &settings::POPCollector},
         {}},
        {"ETRN.DAT", LoadEtrnDat,
         [](const S& r, S& s) {
             EtrnTables read = r.etrn.Snapshot();
             s.etrn.Write([&read](EtrnTables& held) { held.activators = std::move(read.activators); });
         },
         {},
         {&settings::ETRNActivator},
         {}},
        {"REPLACE.DAT", LoadReplaceDat,
         [](const S& r, S& s) { Take(r.replaceRules, s.replaceRules); },
         {},
         {&settings::ReplaceRule},
         {}},
        {"ACCESS.DAT", LoadAccessDat,
         [](const S& r, S& s) { Take(r.accessGroups, s.accessGroups); },
         {},
         {&settings::GroupAccess},
         {}},
        {"AUTOCC.DAT", LoadAutoCCDat, [](const S& r, S& s) { Take(r.autoCC, s.autoCC); },
         {},
         {&settings::AutoCC},
         {"AutoCCItemSettings", "AutoCCAddress"}},
        {"RESPOND.DAT", LoadRespondDat,
         [](const S& r, S& s) { Take(r.responders, s.responders); },
         {},
         {&settings::AutoResponder},
         {"AutoResponderItemSettings", "AutoResponderAttachment", "AutoResponderSecurityItem"}},
        {"RAVELIN.DAT", LoadRavelinDat,
         [](const S& r, S& s) {
             Take(r.ravelinRules, s.ravelinRules);
         },
         {},
         {&settings::RavelinRule, &settings::RavelinTypeSetInfo},
         {}},
        {"HTTP.DAT", LoadHttpDat,
         [](const S& r, S& s) { Take(r.httpClientDisconnectTime, s.httpClientDisconnectTime); },
         {&settings::ClientDisconnectTime},
         {},
         {}},
        {"TYPES.DAT", LoadTypesDat,
         [](const S& r, S& s) {
             Take(r.mimeTypes, s.mimeTypes);
             Take(r.mimeImageLinks, s.mimeImageLinks);
             Take(r.defaultImageLink, s.defaultImageLink);
         },
         {},
         {&settings::MimeType, &settings::MIMEImageLink},
         {}},
        {"system messages", LoadSystemMessages,
         [](const S& r, S& s) { Take(r.systemMessages, s.systemMessages); },
         {},
         {},
         {}},
    };
    return files;
}

// Groups of the reread files follow the eight groups of the listeners and the log.

int GroupOf(std::size_t file) {
    return kFirstRereadGroup + static_cast<int>(file);
}

// A bound setting the file's second reading brings: one without a line
// handler of its own in the file, or one whose handler asks for the file.
bool ReadAgainWith(const SettingBinding& row, std::size_t file) {
    if (row.group == GroupOf(file)) return true;
    return row.liveText.empty() && row.setting->live == common::LiveChange::kApplies &&
           sys::EqualsNoCase(row.setting->file, Files()[file].name);
}

// The value as the line gives it, shown as the switch or option it stands for.
std::string Shown(const Setting& setting, std::string_view value) {
    long long n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
    }
    if (setting.kind == SettingKind::kFlag) return n != 0 ? "enabled" : "disabled";
    if (setting.kind == SettingKind::kOption) {
        std::string_view words = setting.options;
        for (long long i = 0; i < n && words.find('|') != std::string_view::npos; ++i)
            words.remove_prefix(words.find('|') + 1);
        return "set to " + std::string(words.substr(0, words.find('|')));
    }
    return "set to " + std::string(value);
}

}  // namespace

std::vector<LiveSetting> RereadSettingRows() {
    std::vector<LiveSetting> rows;
    const auto& files = Files();
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::vector<const Setting*> named = files[f].settingRows;
        for (const SettingBinding& row : SettingBindings())
            if (row.liveText.empty() && ReadAgainWith(row, f)) named.push_back(row.setting);
        for (const Setting* setting : named) {
            const bool secret = setting->kind == SettingKind::kEncodedPassword;
            rows.push_back({setting, std::string(setting->key) + " ",
                            [secret](EngineContext&, std::string_view v, const LiveSetting& row) {
                                // Whether it changed is the file's to say: the
                                // change is logged, and the file read after the
                                // whole delta file.
                                LogEvent(kLogLimited,
                                         row.message +
                                             (secret ? "set" : Shown(*row.setting, v)));
                                return true;
                            },
                            GroupOf(f)});
        }
    }
    return rows;
}

int RereadGroupOfList(std::string_view kind) {
    const auto& files = Files();
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (const Setting* list : files[f].lists)
            if (sys::EqualsNoCase(kind, list->DeltaName())) return GroupOf(f);
        for (std::string_view k : files[f].kinds)
            if (sys::EqualsNoCase(kind, k)) return GroupOf(f);
    }
    return kNoGroup;
}

int RereadGroupOfVerb(std::string_view verb) {
    // The system messages are the last of the files.
    if (sys::EqualsNoCase(verb, "LOADSYSM")) return GroupOf(Files().size() - 1);
    if (sys::EqualsNoCase(verb, "MOVE")) return RereadGroupOfList(settings::ReplaceRule.DeltaName());
    return kNoGroup;
}

void RereadAfterUpdate(EngineContext& context, int group) {
    const auto& files = Files();
    const int index = group - kFirstRereadGroup;
    if (index < 0 || index >= static_cast<int>(files.size())) return;
    const RereadFile& file = files[static_cast<std::size_t>(index)];
    EngineState read;
    if (CreateGlobalStructures(read) != 0) {
        LogEventFormat(kLogNone, "Not enough memory to read %s again", file.name);
        return;
    }
    read.folders = context.state.folders;
    ConfigHooks hooks;
    hooks.rereading = true;
    ConfigContext config{read, hooks};
    if (file.reader(config) != 0) {
        // The running server keeps what it holds; the reader has said why.
        LogEventFormat(kLogLimited, "Changes to %s could not be read; they wait for the next start",
                       file.name);
        FreeGlobalStructures(read);
        return;
    }
    file.take(read, context.state);
    for (const SettingBinding& row : SettingBindings())
        if (ReadAgainWith(row, static_cast<std::size_t>(index)))
            TakeBoundValue(row, read, context.state);
    FreeGlobalStructures(read);
    if (file.timers) RearmTimers(context);
    LogEventFormat(kLogLimited, "Read %s again: its changes are in force", file.name);
}

}  // namespace veltrane::engine
