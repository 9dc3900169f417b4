// The SET table: a row for each bound setting with a line of its own (read
// through its binding row, as the start-up reads it), and here the settings
// with a reading of their own: the log's, the options, the cache ages, the
// message sizes and the security modes. Rows are found by the name the
// console's delta line gives, without regard to case.
#include "server/engine/live/live_settings.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/delta_format.h"
#include "common/password_codec.h"
#include "common/setting_reading.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "server/engine/base/indexes.h"
#include "server/engine/config/plain_settings.h"
#include "server/engine/live/live_reread.h"

namespace veltrane::engine {

namespace {

namespace settings = common::settings;
using common::Setting;
using S = EngineState;

// ---------------------------------------------------------------------------
// Reading values

std::string N(long long value) {
    return std::to_string(value);
}

// The message and the value behind it, or the value in place of its "%s".
void LogValue(std::string_view message, const std::string& value) {
    LogEventFormat(kLogLimited, message, value);
}

void SwitchMessage(std::string_view message, bool on) {
    LogEvent(kLogLimited, std::string(message) + (on ? "enabled" : "disabled"));
}

// The message followed by the word of the value.
void LogWord(std::string_view message, std::string_view word) {
    LogEvent(kLogLimited, std::string(message) + std::string(word));
}

// The number, or what the server takes in its place when it is outside the
// server's range of the row's setting.
long long InServerRange(const LiveSetting& row, long long n) {
    const common::SettingRange& range = row.setting->server;
    return n < range.minimum || n > range.maximum ? range.FieldDefault() : n;
}

// ---------------------------------------------------------------------------
// Handler builders

SetHandler Switch(AtomicFlag S::*field) {
    return [field](EngineContext& c, std::string_view v, const LiveSetting& row) {
        bool on = DeltaNumber(v) != 0;
        AtomicFlag& flag = c.state.*field;
        if (flag.load() == on) return false;
        flag = on;
        SwitchMessage(row.message, on);
        return true;
    };
}

// A switch whose message ends in a word of its own for on and for off.
SetHandler SwitchWords(AtomicFlag S::*field, const char* onWord, const char* offWord) {
    return [field, onWord, offWord](EngineContext& c, std::string_view v, const LiveSetting& row) {
        bool on = DeltaNumber(v) != 0;
        AtomicFlag& flag = c.state.*field;
        if (flag.load() == on) return false;
        flag = on;
        LogWord(row.message, on ? onWord : offWord);
        return true;
    };
}

// A number stored times `unit`. Out of the server's range of its setting it
// takes what the start-up reader takes: a live change never reads a value
// otherwise than the start does.
struct NumberRule {
    long long unit = 1;
};

template <class Atomic>
SetHandler NumberAt(std::function<Atomic&(EngineState&)> at, NumberRule rule) {
    return [at, rule](EngineContext& c, std::string_view v, const LiveSetting& row) {
        long long n = DeltaNumber(v);
        Atomic& target = at(c.state);
        if (static_cast<long long>(target.load()) == n * rule.unit) return false;
        const common::SettingRange& range = row.setting->server;
        if (n < range.minimum || n > range.maximum) n = range.FieldDefault();
        target = static_cast<typename Atomic::value_type>(n * rule.unit);
        LogValue(row.message, N(n));
        return true;
    };
}

// A cache age in seconds with the flag that says whether it applies.
SetHandler CacheAge(AtomicInt S::*age, AtomicFlag S::*inForce, const char* disabledText) {
    return
        [age, inForce, disabledText](EngineContext& c, std::string_view v, const LiveSetting& row) {
            EngineState& s = c.state;
            // Read as the file's line is read: "Disabled" or a negative age is none.
            const auto read = common::ReadCacheAge(v);
            if (!read) {
                if (!(s.*inForce).load()) return false;
                s.*inForce = false;
                LogEvent(kLogLimited, disabledText);
                return true;
            }
            const long long n = *read;
            if ((s.*inForce).load() && (s.*age).load() == n) return false;
            s.*age = static_cast<std::int32_t>(n);
            s.*inForce = true;
            LogValue(row.message, N(n));
            return true;
        };
}

// A log option: stored in the engine state's copy and handed to the log at
// once; its message ends in the word of the value (none for a value without
// one). `stored` turns the value into what the start-up reader would hold.
SetHandler LogOption(
    int LogSettings::*field, std::function<const char*(long long)> word,
    std::function<long long(std::string_view, const LiveSetting&)> stored = nullptr) {
    return [field, word, stored](EngineContext& c, std::string_view v, const LiveSetting& row) {
        long long n = stored ? stored(v, row) : DeltaNumber(v);
        int& target = c.state.log.*field;
        if (target == n) return false;
        target = static_cast<int>(n);
        c.log.Configure(c.state.log);
        if (const char* w = word(n)) LogWord(row.message, w);
        return true;
    };
}

SetHandler LogSwitch(bool LogSettings::*field) {
    return [field](EngineContext& c, std::string_view v, const LiveSetting& row) {
        bool on = DeltaNumber(v) != 0;
        if (c.state.log.*field == on) return false;
        c.state.log.*field = on;
        c.log.Configure(c.state.log);
        SwitchMessage(row.message, on);
        return true;
    };
}

// An option read as a number: the word of its value, the first for any
// value the list does not hold.
template <class Value, std::size_t Count>
SetHandler OptionAt(std::atomic<Value> S::*field, const Value (&values)[Count],
                    const char* const (&words)[Count], long long (*position)(long long)) {
    return [field, &values, &words, position](EngineContext& c, std::string_view v,
                                              const LiveSetting& row) {
        long long at = position(DeltaNumber(v));
        const std::size_t i =
            at >= 0 && at < static_cast<long long>(Count) ? static_cast<std::size_t>(at) : 0;
        if ((c.state.*field).load() == values[i]) return false;
        c.state.*field = values[i];
        LogWord(row.message, words[i]);
        return true;
    };
}

// ---------------------------------------------------------------------------
// The rows

using Rows = std::vector<LiveSetting>;

void AddLogRows(Rows& t) {
    t.push_back(
        {&settings::LogToConsole, "Display log to console screen ", Switch(&S::logToConsole)});
    t.push_back(
        {&settings::LogToFile, "File logging ", LogSwitch(&LogSettings::to_file), kLogFileGroup});
    t.push_back({&settings::LogTime, "Time logging ", LogSwitch(&LogSettings::time)});
    t.push_back({&settings::LogDate, "Date logging ", LogSwitch(&LogSettings::date)});
    t.push_back({&settings::RollLog, "Log rollover ", LogSwitch(&LogSettings::roll)});
    t.push_back({&settings::LogFile, "Log filename changed to ",
                 [](EngineContext& c, std::string_view v, const LiveSetting& row) {
                     std::string path = sys::ToSlashes(v);
                     if (!path.empty() && path[0] != '/' && !sys::NamesForeignVolume(path))
                         path = c.state.folders[kBaseDir] + path;
                     if (sys::EqualsNoCase(path, c.state.log.file)) return false;
                     c.state.log.file = path;
                     c.log.Configure(c.state.log);
                     LogEvent(kLogLimited, std::string(row.message) + std::string(v));
                     return true;
                 },
                 kLogFileGroup});
    t.push_back({&settings::LogRollFrequency, "Log roll set to ",
                 LogOption(&LogSettings::roll_frequency,
                           [](long long n) { return n == 1 ? "weekly" : "daily"; })});
    t.push_back({&settings::LogRollTime, "Log roll time of day changed",
                 [](EngineContext& c, std::string_view v, const LiveSetting& row) {
                     long long n = DeltaNumber(v);
                     if (c.state.log.roll_time == n) return false;
                     n = InServerRange(row, n);
                     c.state.log.roll_time = static_cast<int>(n);
                     c.log.Configure(c.state.log);
                     LogEvent(kLogLimited, row.message);
                     return true;
                 }});
    t.push_back({&settings::LogRollDay, "Log roll day set to ",
                 LogOption(
                     &LogSettings::roll_day,
                     [](long long n) -> const char* {
                         static const char* const kDays[] = {"Monday",   "Tuesday", "Wednesday",
                                                             "Thursday", "Friday",  "Saturday",
                                                             "Sunday"};
                         return n >= 0 && n <= 6 ? kDays[n] : nullptr;
                     },
                     [](std::string_view v, const LiveSetting& row) {
                         return InServerRange(row, DeltaNumber(v));
                     })});
    t.push_back({&settings::LogStartMode, "Log startup set to ",
                 LogOption(&LogSettings::start_mode,
                           [](long long n) { return n == 0 ? "append" : "create new file"; })});
    t.push_back({&settings::LogLevel, "Log level set to ",
                 LogOption(&LogSettings::level, [](long long n) -> const char* {
                     static const char* const kLevels[] = {"none", "limited", "informational",
                                                           "verbose", "diagnostic"};
                     return n >= 0 && n <= 4 ? kLevels[n] : nullptr;
                 })});
    // Kilobytes, as the start-up reader takes them: 0 keeps no offline log,
    // and a size below the least is the least.
    t.push_back({&settings::MaxOfflineLogMemory, "Offline log memory set to %skb",
                 [](EngineContext& c, std::string_view v, const LiveSetting& row) {
                     const std::int64_t least = row.setting->server.minimum * 1024;
                     std::int64_t bytes = DeltaNumber(v) * 1024;
                     if (bytes != 0 && bytes < least) bytes = least;
                     if (c.state.log.max_offline_memory == bytes) return false;
                     c.state.log.max_offline_memory = bytes;
                     try {
                         c.log.Configure(c.state.log);
                     } catch (const std::bad_alloc&) {
                         LogEvent(kLogNone,
                                  "Veltrane: Offline log could not be activated due to "
                                  "insufficient memory\n");
                         c.state.log.max_offline_memory = 0;
                         c.log.Configure(c.state.log);
                     }
                     LogValue(row.message, N(c.state.log.max_offline_memory / 1024));
                     return true;
                 }});
    t.push_back({&settings::LogWriteMode, "Log write mode set to ",
                 // Open and close per line only for a value that begins with 1.
                 LogOption(
                     &LogSettings::write_mode,
                     [](long long n) { return n == 0 ? "exclusive" : "open and close"; },
                     [](std::string_view v, const LiveSetting&) {
                         return static_cast<long long>(
                             *common::ReadSettingNumber(settings::LogWriteMode, v));
                     }),
                 kLogFileGroup});
}

// The numbers with a reading of their own: the DNS time-out held twice, the
// message sizes in 64 bits, the copy buffer as a power of two.
void AddSpecialNumberRows(Rows& t) {
    t.push_back({&settings::DNSQueryTimeout, "DNS/MX lookup timeout set to %s minutes",
                 [](EngineContext& c, std::string_view v, const LiveSetting& row) {
                     long long n = DeltaNumber(v);
                     if (c.state.timeouts.dnsLookup.load() == n * 60) return false;
                     n = InServerRange(row, n);
                     c.state.timeouts.dnsLookup = static_cast<std::int32_t>(n * 60);
                     c.state.timeouts.mxLookup = static_cast<std::int32_t>(n * 60);
                     LogValue(row.message, N(n));
                     return true;
                 }});
    using Big = std::atomic<std::int64_t>;
    t.push_back({&settings::MaxSMTPOutboundMessageSize,
                 "Maximum outbound SMTP message size set to %skb",
                 NumberAt<Big>([](S& s) -> Big& { return s.maxSMTPOutboundMessageSize; }, {1024})});
    t.push_back({&settings::MaxSMTPInboundMessageSize,
                 "Maximum inbound SMTP message size set to %skb",
                 NumberAt<Big>([](S& s) -> Big& { return s.maxSMTPInboundMessageSize; }, {1024})});
    t.push_back({&settings::CopyBufferSize, "Copy buffer size set to %s kb",
                 [](EngineContext& c, std::string_view v, const LiveSetting& row) {
                     long long n = DeltaNumber(v);
                     // An exponent: beyond the range it takes the largest, and so
                     // does a negative one, as the start-up reader takes it.
                     const common::SettingRange& range = row.setting->server;
                     if (n < range.minimum || n > range.maximum) n = range.maximum;
                     std::int32_t bytes = static_cast<std::int32_t>(4096LL << n);
                     if (c.state.copyBufferSize.load() == bytes) return false;
                     c.state.copyBufferSize = bytes;
                     LogValue(row.message, N(4LL << n));
                     return true;
                 }});
}

void AddOptionRows(Rows& t) {
    // Console positions 0 to 3: Primary, Hosted, Routed and Hosted, Any.
    static const ServerScope kScopes[] = {ServerScope::Primary, ServerScope::Hosted,
                                          ServerScope::RoutedAndHosted, ServerScope::Any};
    static const char* const kScopeWords[] = {"'Primary domain'", "'Hosted domains'",
                                              "'Named domains'", "'Any domain'"};
    t.push_back({&settings::VeltraneServerScope, "VeltraneServer scope set to ",
                 OptionAt(
                     &S::serverScope, kScopes, kScopeWords, +[](long long n) { return n; })});
    t.push_back({&settings::KavrinBandwidth, "Kavrin bandwidth set to ",
                 SwitchWords(&S::managerBandwidth, "high", "low")});
    // Console positions: 0 UDP, 1 TCP. Stored as 2 datagram, 1 stream.
    static const std::int32_t kTransports[] = {2, 1};
    static const char* const kTransportWords[] = {"UDP", "TCP"};
    t.push_back({&settings::DNSTransport, "DNS calls set to use ",
                 OptionAt(
                     &S::dnsTransport, kTransports, kTransportWords,
                     +[](long long n) { return n == 1 ? 1LL : 0LL; })});
    t.push_back({&settings::SMTPSendMethod, "",
                 [](EngineContext& c, std::string_view v, const LiveSetting&) {
                     c.state.relayMode = DeltaNumber(v) == 0;
                     return false;
                 }});
    static const std::int32_t kStoreModes[] = {0, 1, 2};
    static const char* const kStoreWords[] = {"fixed width fields", "comma delimited fields",
                                              "indexed fields"};
    t.push_back({&settings::AuditStoreMode, "Audit storage mode set to ",
                 OptionAt(
                     &S::auditStoreMode, kStoreModes, kStoreWords,
                     +[](long long n) { return n == 0 || n == 1 ? n : 2LL; })});
    static const std::int32_t kDateFormats[] = {0, 1};
    static const char* const kDateWords[] = {"MM/DD/YYYY", "DD/MM/YYYY"};
    t.push_back({&settings::AuditDateFormat, "Audit date format set to ",
                 OptionAt(
                     &S::auditDateFormat, kDateFormats, kDateWords,
                     +[](long long n) { return n == 1 ? 1LL : 0LL; })});
    // Console positions: 0 KeepAllLogs, 1 SevenDay.
    static const AuditRolloverMode kRollovers[] = {AuditRolloverMode::KeepAllLogs,
                                                   AuditRolloverMode::SevenDay};
    static const char* const kRolloverWords[] = {"keep all logs", "7 day logs"};
    t.push_back({&settings::AuditRolloverMode, "Audit rollover set to ",
                 OptionAt(
                     &S::auditRolloverMode, kRollovers, kRolloverWords,
                     +[](long long n) { return n == 0 ? 0LL : 1LL; })});
    // The console's older name for the same switch, with messages of its own.
    t.push_back({.setting = &settings::POPServerAllowBlankPasswords,
                 .message = "POP server will ",
                 .apply = SwitchWords(&S::allowBlankPasswords, "allow blank passwords",
                                      "reject blank passwords"),
                 .byOlderName = true});
    t.push_back({&settings::DNSCacheMinimumAge, "DNS minimum cache age set to %s seconds",
                 CacheAge(&S::dnsCacheMinimumAge, &S::dnsCacheMinimumAgeInForce,
                          "Disabled DNS minimum cache age")});
    t.push_back({&settings::DNSCacheMaximumAge, "DNS maximum cache age set to %s seconds",
                 CacheAge(&S::dnsCacheMaximumAge, &S::dnsCacheMaximumAgeInForce,
                          "Disabled DNS maximum cache age")});
    t.push_back({&settings::MXCacheMinimumAge, "MX minimum cache age set to %s seconds",
                 CacheAge(&S::mxCacheMinimumAge, &S::mxCacheMinimumAgeInForce,
                          "Disabled MX minimum cache age")});
    t.push_back({&settings::MXCacheMaximumAge, "MX maximum cache age set to %s seconds",
                 CacheAge(&S::mxCacheMaximumAge, &S::mxCacheMaximumAgeInForce,
                          "Disabled MX maximum cache age")});
}

// ---------------------------------------------------------------------------
// Firewall and address-rejection modes. A mode is applied to its list as soon
// as it is saved, as the list's own lines are: a firewall the console reports
// as saved and applied is in force without a restart. The NNTP firewall is
// read by nothing in the server, at start or here: there is no NNTP listener.

template <class List>
struct SecurityModeRow {
    const Setting* setting;
    const char* service;  // "<service> security mode set to deny"
    List* (*list)(EngineState&);
};

// The console sends the mode's position: 0 allow, 1 deny.
template <class List>
LiveSetting SecurityModeSetting(const SecurityModeRow<List>& row) {
    auto list = row.list;
    return {row.setting, std::string(row.service) + " security mode set to ",
            [list](EngineContext& c, std::string_view v, const LiveSetting& row) {
                List* target = list(c.state);
                if (!target) return false;
                auto mode =
                    DeltaNumber(v) != 0 ? engine::SecurityMode::Deny : engine::SecurityMode::Allow;
                if (target->Mode() == mode) return false;
                target->SetMode(mode);
                LogWord(row.message, mode == engine::SecurityMode::Deny ? "deny" : "allow");
                return true;
            }};
}

void AddSecurityModeRows(Rows& t) {
    const SecurityModeRow<IpSecurityList> kFirewalls[] = {
        {&settings::POPSecurityMode, "POP", [](S& s) { return s.popAccess.get(); }},
        {&settings::SMTPSecurityMode, "SMTP", [](S& s) { return s.smtpAccess.get(); }},
        {&settings::IMAPSecurityMode, "IMAP", [](S& s) { return s.otherServiceAccess[0].get(); }},
        {&settings::HTTPSecurityMode, "HTTP", [](S& s) { return s.otherServiceAccess[2].get(); }},
        {&settings::KavrinSecurityMode, "Kavrin",
         [](S& s) { return s.otherServiceAccess[3].get(); }},
        {&settings::AntiRelaySecurityMode, "Anti-relay", [](S& s) { return s.antiRelay.get(); }},
    };
    const SecurityModeRow<AddressSecurityList> kRejections[] = {
        {&settings::MAILFROMSecurityMode, "MAIL FROM",
         [](S& s) { return s.senderRejection.get(); }},
        {&settings::RCPTTOSecurityMode, "RCPT TO", [](S& s) { return s.recipientRejection.get(); }},
    };
    for (const auto& row : kFirewalls) t.push_back(SecurityModeSetting(row));
    for (const auto& row : kRejections) t.push_back(SecurityModeSetting(row));
}

struct SetTable {
    Rows rows;
    std::unordered_map<std::string, const LiveSetting*> byName;
};

const SetTable& Table() {
    static const SetTable table = [] {
        SetTable t;
        for (const SettingBinding& bound : SettingBindings()) {
            if (bound.liveText.empty()) continue;
            const SettingBinding* b = &bound;
            t.rows.push_back({b->setting, b->liveText,
                              [b](EngineContext& c, std::string_view v, const LiveSetting&) {
                                  return ApplyBoundValue(*b, c.state, v);
                              },
                              b->group});
        }
        AddLogRows(t.rows);
        AddSpecialNumberRows(t.rows);
        AddOptionRows(t.rows);
        AddSecurityModeRows(t.rows);
        for (LiveSetting& row : RereadSettingRows()) t.rows.push_back(std::move(row));
        for (const LiveSetting& row : t.rows) t.byName.emplace(sys::Upper(row.Name()), &row);
        return t;
    }();
    return table;
}

}  // namespace

std::span<const LiveSetting> LiveSettings() {
    return Table().rows;
}

std::string_view LiveLogText(const common::Setting& setting) {
    for (const LiveSetting& row : Table().rows) {
        if (row.setting != &setting || row.byOlderName) continue;
        std::string_view message = row.message;
        return message.substr(0, message.find("%s"));
    }
    return {};
}

int ApplyUpdateSet(EngineContext& context, std::string_view text) {
    auto fields = common::SplitDeltaFields(text);
    if (!fields) {
        LogEvent(kLogLimited, "Update file SET variable contains no data");
        return kNoGroup;
    }
    const auto& byName = Table().byName;
    auto it = byName.find(sys::Upper(fields->first));
    if (it == byName.end()) return kNoGroup;
    const LiveSetting& row = *it->second;
    return row.apply(context, fields->rest, row) ? row.group : kNoGroup;
}

}  // namespace veltrane::engine
