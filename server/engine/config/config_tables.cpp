// PARSE.DAT, DOMAIN.DAT, ETRN.DAT, ACCESS.DAT and REPLACE.DAT: header fields
// that name recipients, the hosted and remote domains, the ETRN queues, the
// access groups and the recipient rewrite rules.
#include <algorithm>
#include <map>

#include "common/account_lines.h"
#include "common/feature_lines.h"
#include "server/engine/base/log.h"
#include "server/engine/config/config_readers_internal.h"
#include "server/engine/config/plain_settings.h"

namespace veltrane::engine {

using config_detail::KeyTable;

// Reads the To and From header field names into the state's two lists. A file that cannot be
// opened fails the reading with -1, whereas ACCESS.DAT and REPLACE.DAT may be absent without
// error.
int LoadParseDat(ConfigContext& context) {
    EngineState& s = context.state;
    const std::string path = context.ConfigPath("PARSE.DAT");
    ConfigFile file = OpenConfigFile(path);
    if (!file) {
        LogEventFormat(kLogNone, "Veltrane: Could not open %s\n", path);
        return -1;
    }
    KeyTable t;
    AddBoundKeys(t, s, "PARSE.DAT");
    // Each line takes the list's writer lock for its own push_back only, so the lock is free again
    // between lines.
    t.Add(settings::To,
          [&s](std::string& v) { s.parseTo.Write([&v](auto& l) { l.push_back(v); }); });
    t.Add(settings::From,
          [&s](std::string& v) { s.parseFrom.Write([&v](auto& l) { l.push_back(v); }); });
    int last;
    {
        // The inner block bounds the life of these two objects: they exist before the first line
        // is read and are destroyed before the result is examined, whichever way the reading
        // ended. The callbacks append in file order, while the lists are held newest first.
        config_detail::NewestFirstReading to(s.parseTo);
        config_detail::NewestFirstReading from(s.parseFrom);
        last = config_detail::ReadSettings(file.get(), "parse.dat", t);
    }
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: PARSE.DAT initialization file has been corrupted\n");
        return -1;
    }
    return 0;
}

// Entries go straight into the live domain table, so CreateGlobalStructures must have made
// s.domains first. A bad line does not stop the reading: the lines after it are still imported,
// and entries already added stay in the table when -1 is returned.
int LoadDomainDat(ConfigContext& context) {
    EngineState& s = context.state;
    const std::string path = context.ConfigPath("DOMAIN.DAT");
    ConfigFile file = OpenConfigFile(path);
    if (!file) {
        LogEventFormat(kLogNone, "Veltrane: Could not open %s\n", path);
        return -1;
    }
    // The callbacks return nothing, so they report through these captured flags, which are
    // examined once the whole file has been read.
    bool failed = false;
    // A line without a domain name still fails the reading, but is named for
    // what it is: the table refuses it for its empty name, not for memory.
    bool unnamed = false;
    KeyTable t;
    t.Add(settings::HostedDomain, [&](std::string& v) {
        DomainEntry entry = ParseHostedDomainLine(v);
        // Copied because the entry is moved into the table below, while the log line after that
        // still needs the name.
        std::string name = entry.name;
        if (name.empty()) {
            LogEvent(kLogNone, "Hosted domain line without a domain name in DOMAIN.DAT");
            unnamed = true;
        } else if (s.domains->AddHostedDomain(std::move(entry)) == 0) {
            LogEventFormat(kLogDiagnostic, "Hosted domain '%s' imported", name);
        } else {
            LogEvent(kLogNone, "Failed to insert hosted domain index entry");
            failed = true;
        }
    });
    t.Add(settings::RemoteDomain, [&](std::string& v) {
        DomainEntry entry = ParseRemoteDomainLine(v);
        std::string name = entry.name;
        if (name.empty()) {
            LogEvent(kLogNone, "Remote domain line without a domain name in DOMAIN.DAT");
            unnamed = true;
        } else if (s.domains->AddRemoteDomain(std::move(entry)) == 0) {
            LogEventFormat(kLogDiagnostic, "Remote domain '%s' imported", name);
        } else {
            LogEvent(kLogNone, "Failed to insert remote domain index entry");
            failed = true;
        }
    });
    int last = config_detail::ReadSettings(file.get(), "domain.dat", t);
    // The order of the tests decides which single summary is logged. A file with both a refused
    // entry and an unnamed line gets the memory message only; the overlong line comes last.
    if (failed) {
        LogEvent(kLogNone, "Veltrane: Failed to allocate memory while reading DOMAIN.DAT\n");
        return -1;
    }
    if (unnamed) {
        LogEvent(kLogNone, "Veltrane: DOMAIN.DAT holds a domain line without a domain name\n");
        return -1;
    }
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: DOMAIN.DAT initialization file has been corrupted\n");
        return -1;
    }
    return 0;
}

// Builds a private set of tables and publishes it in one step, so sessions see either the old
// queues or the new ones. Without the file the function succeeds and leaves the held tables as
// they were.
int LoadEtrnDat(ConfigContext& context) {
    EngineState& s = context.state;
    ConfigFile file = OpenConfigFile(context.ConfigPath("ETRN.DAT"));
    if (!file) {
        LogEvent(kLogVerbose, "Could not open ERTN.DAT, no ETRN hosts or clients will be defined");
        return 0;
    }
    EtrnTables tables;
    KeyTable t;
    // A line that cannot be parsed is logged and skipped; it does not change the return value.
    t.Add(settings::ETRNServerQueue, [&tables](std::string& v) {
        auto line = common::ReadEtrnQueueLine(v);
        if (!line) {
            LogEvent(kLogNone, "Warning!  Invalid ETRN server entry found");
            return;
        }
        auto queue = std::make_shared<EtrnServerQueue>(
            EtrnServerQueue{line->queueName, line->domain, line->destination, line->enabled});
        tables.serverQueues.push_back(std::move(queue));
    });
    t.Add(settings::ETRNActivator, [&tables](std::string& v) {
        auto line = common::ReadEtrnActivatorLine(v);
        if (!line) {
            LogEvent(kLogNone, "Warning!  Invalid ETRN client entry found");
            return;
        }
        tables.activators.push_back({line->server, line->queueName, line->enabled});
    });
    int last = config_detail::ReadSettings(file.get(), "etrn.dat", t);
    // Both held newest first.
    config_detail::TurnAppendedToFront(tables.serverQueues, 0);
    // Both lists are turned before Reindex runs, so the index is built over their final order.
    config_detail::TurnAppendedToFront(tables.activators, 0);
    LogEvent(kLogInformational, "Indexing ETRN queues");
    tables.Reindex();
    // Replaces the earlier tables instead of adding to them. This happens before the overlong-line
    // test, so the entries gathered up to that point are in force even when -1 is returned.
    s.etrn.Write([&tables](EtrnTables& held) { held = std::move(tables); });
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: ETRN.DAT initialization file has been corrupted\n");
        return -1;
    }
    return 0;
}

int LoadAccessDat(ConfigContext& context) {
    EngineState& s = context.state;
    ConfigFile file = OpenConfigFile(context.ConfigPath("ACCESS.DAT"));
    if (!file) return 0;
    // The Access and Update lines of a group may stand before or after its
    // Group line, so they are gathered first.
    std::vector<std::pair<std::string, std::string>> groups;  // identifier, name
    // Keyed by the upper-cased text after the word, so "Access3" and "ACCESS3" both use "3". When
    // a key is repeated, the last line wins.
    std::map<std::string, bool> access;
    std::map<std::string, bool> update;
    int last = ForEachConfigSetting(file.get(), [&](const std::string& key, std::string& value) {
        LogEvent(kLogDiagnostic, "Reading parameter - access.dat: " + key);
        std::string upper = sys::Upper(key);
        auto idAfter = [&](std::string_view word) -> std::optional<std::string> {
            // The key must be longer than the word: "GROUP1" gives "1", while a bare "GROUP" gives
            // no identifier and is passed over. The rest is kept as text, so "1" and "01" are
            // different groups.
            if (upper.size() > word.size() && upper.compare(0, word.size(), word) == 0) {
                return upper.substr(word.size());
            }
            return std::nullopt;
        };
        if (auto id = idAfter("GROUP")) {
            groups.emplace_back(*id, value);
        } else if (auto id = idAfter("ACCESS")) {
            access[*id] = YRule(value);
        } else if (auto id = idAfter("UPDATE")) {
            update[*id] = YRule(value);
        }
    });
    // Returns before the list is written, so a file with an overlong line adds no groups at all,
    // unlike ETRN.DAT and REPLACE.DAT.
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: ACCESS.DAT\n initialization file has been corrupted\n");
        return -1;
    }
    // Groups are appended in file order to whatever the list already holds. An Access or Update
    // line whose identifier has no Group line has no effect.
    s.accessGroups.Write([&](auto& list) {
        for (const auto& [id, name] : groups) {
            // Indexing a map with an absent identifier yields false, so a missing line means no
            // right. A group "Staff" with a true Access line and no Update line becomes {"Staff",
            // 1, 0}; with both true it is {"Staff", 1, 2}.
            AccessGroup group{name, access[id] ? 1 : 0, update[id] ? 2 : 0};
            list.push_back(group);
            LogEventFormat(kLogInformational, "Access group %s imported", name);
        }
    });
    return 0;
}

int LoadReplaceDat(ConfigContext& context) {
    EngineState& s = context.state;
    ConfigFile file = OpenConfigFile(context.ConfigPath("REPLACE.DAT"));
    if (!file) return 0;
    std::vector<ReplaceRule> rules;
    int last = ForEachConfigSetting(file.get(), [&](const std::string& key, std::string& value) {
        LogEvent(kLogDiagnostic, "Reading parameter - replace.dat: " + key);
        // A line that yields no rule is dropped without failing the reading.
        if (auto rule = common::ReadReplaceRuleLine(key, value))
            rules.push_back({std::move(rule->pattern), std::move(rule->replacement)});
    });
    // The count is logged before the move below, after which the local vector no longer holds the
    // rules.
    if (!rules.empty())
        LogEventNumber(kLogNone, "Read %s rules", static_cast<long long>(rules.size()));
    // An empty file therefore clears the earlier rules, while a missing file returned above and
    // kept them.
    s.replaceRules.Write([&rules](auto& list) { list = std::move(rules); });
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: REPLACE.DAT initialization file is corrupt\n");
        return -1;
    }
    return 0;
}

}  // namespace veltrane::engine
