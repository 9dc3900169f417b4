// The SET table: for every catalogued setting the running server takes at
// once, how its value is read, where it is stored, what is logged and which
// update group follows. Rows are found by the name the console's delta line
// gives, without regard to case.
#include "server/engine/live_settings.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/delta_file.h"
#include "common/password_codec.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "server/engine/indexes.h"
#include "server/engine/live_reread.h"

namespace veltrane::engine {

namespace {

namespace settings = common::settings;
using common::Setting;
using S = EngineState;

// ---------------------------------------------------------------------------
// Reading values

// A decimal number as the C library reads it: leading blanks, a sign, the
// digits up to the first other character; no digits give 0.
long long ReadNumber(std::string_view text) {
    // Text without digits, the empty text included, falls through both loops and gives 0, so the
    // switch handlers read it as off. "12abc" gives 12, and "-5" gives -5.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // The sign is consumed in the same step that tests it, so the digit loop starts behind it. A
    // single sign is accepted: "--5" stops at the second one and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Digits stop counting once the value has reached 100000000000, but the loop still walks
        // over them. The result therefore has at most twelve digits, and the callers can multiply
        // it by 60 or 1024 without leaving 64 bits.
        if (value < 100000000000LL) value = value * 10 + (text[i] - '0');
        ++i;
    }
    return negative ? -value : value;
}

// Plain decimal digits for the log messages and for the numbered row texts, such as "Priority
// timeout 1".
std::string N(long long value) {
    return std::to_string(value);
}

// The message and the value behind it, or the value in place of its "%s".
void LogValue(std::string_view message, const std::string& value) {
    LogEventFormat(kLogLimited, message, value);
}

// Nothing is put between the two parts, so the message has to bring its own trailing blank: "File
// logging " becomes "File logging enabled".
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
    // Both ends belong to the range. The range is counted in the unit the console sends, so a
    // caller that stores seconds or bytes multiplies only after this call.
    const common::SettingRange& range = row.setting->server;
    return n < range.minimum || n > range.maximum ? range.FieldDefault() : n;
}

// ---------------------------------------------------------------------------
// Handler builders

SetHandler FlagAt(std::function<AtomicFlag&(EngineState&)> at) {
    // The handler keeps the accessor and not a reference to a flag, because the rows are built
    // once, without an engine state at hand. The flag is looked up in the context given with each
    // line.
    return [at](EngineContext& c, std::string_view v, const LiveSetting& row) {
        // A value counts as on when its number is not 0, so "1", "2" and "-1" all switch on, while
        // "0", an empty value and a word switch off.
        bool on = ReadNumber(v) != 0;
        AtomicFlag& flag = at(c.state);
        // Returning false here does more than keep the log quiet: ApplyUpdateSet then withholds
        // the row's group, so sending the same state again restarts no listener.
        if (flag.load() == on) return false;
        flag = on;
        SwitchMessage(row.message, on);
        return true;
    };
}

// Serves flags that are plain members of the state. Flags held in arrays, such as the per-listener
// ones, go to FlagAt directly, since a member pointer cannot name one element of an array.
SetHandler Switch(AtomicFlag S::*field) {
    return FlagAt([field](S& s) -> AtomicFlag& { return s.*field; });
}

// A switch whose message ends in a word of its own for on and for off.
SetHandler SwitchWords(AtomicFlag S::*field, const char* onWord, const char* offWord) {
    // The two words are kept as bare pointers for as long as the table lives, so they must be
    // string literals or otherwise static. On and off mean the state of the field: a field that
    // disables something may well have "disabled" as its word for on.
    return [field, onWord, offWord](EngineContext& c, std::string_view v, const LiveSetting& row) {
        bool on = ReadNumber(v) != 0;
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
    // The factor between what the console sends and what the field holds: 60 keeps minutes as
    // seconds, 1024 keeps kilobytes as bytes, and 1 stores the number as sent.
    long long unit = 1;
};

// One body for the AtomicInt fields and for the 64-bit message sizes. The accessor is passed as a
// std::function, from which a lambda's return type cannot be deduced, so callers name the type
// themselves, as in NumberAt<AtomicInt>.
template <class Atomic>
SetHandler NumberAt(std::function<Atomic&(EngineState&)> at, NumberRule rule) {
    return [at, rule](EngineContext& c, std::string_view v, const LiveSetting& row) {
        long long n = ReadNumber(v);
        Atomic& target = at(c.state);
        // The comparison is made in the stored unit and in long long: with unit 60 a value of 10
        // is compared as 600. Widening the held value, instead of narrowing the new one, keeps a
        // number too large for the field from matching through lost upper bits.
        if (static_cast<long long>(target.load()) == n * rule.unit) return false;
        const common::SettingRange& range = row.setting->server;
        // The range is checked before the multiplication because it is stated in the console's
        // unit. Checking n * unit instead would hold seconds against a limit in minutes.
        if (n < range.minimum || n > range.maximum) n = range.FieldDefault();
        target = static_cast<typename Atomic::value_type>(n * rule.unit);
        // The log shows the number in the console's unit, after any replacement by the default: 10
        // minutes are stored as 600 and logged as 10.
        LogValue(row.message, N(n));
        return true;
    };
}

// The short form for a plain member of the state. Without a rule the unit is 1, so the number is
// stored as it was sent.
SetHandler Number(AtomicInt S::*field, NumberRule rule = {}) {
    return NumberAt<AtomicInt>([field](S& s) -> AtomicInt& { return s.*field; }, rule);
}

// A 16-bit port: 0 gives the server's default port.
SetHandler PortAt(std::function<AtomicPort&(EngineState&)> at) {
    return [at](EngineContext& c, std::string_view v, const LiveSetting& row) {
        // Only the low 16 bits are kept, so 65561 becomes 25 and -1 becomes 65535. A multiple of
        // 65536 becomes 0 and is then treated as 0 is.
        auto port = static_cast<std::uint16_t>(ReadNumber(v) & 0xFFFF);
        AtomicPort& target = at(c.state);
        if (target.load() == port) return false;
        // The default is put in before the store and the log line, so the field does not hold 0
        // unless the setting's own default is 0, and the log names the port really taken.
        if (port == 0) port = static_cast<std::uint16_t>(row.setting->server.defaultValue);
        target = port;
        LogValue(row.message, N(port));
        return true;
    };
}

SetHandler Port(AtomicPort S::*field) {
    return PortAt([field](S& s) -> AtomicPort& { return s.*field; });
}

// An idle time-out of the socket layer, in minutes (or seconds). A value
// outside the server's range gives the default, as at start, where such a
// value is passed over and the default stays.
SetHandler Timeout(AtomicInt ConnectionTimeouts::*field, long long unit) {
    // The fields lie one level down, in the state's timeouts member, hence the accessor in place
    // of Number. The unit is 60 for the time-outs given in minutes and 1 for the one given in
    // seconds.
    return NumberAt<AtomicInt>([field](S& s) -> AtomicInt& { return s.timeouts.*field; },
                               NumberRule{unit});
}

// A text setting: cleared by an empty value.
struct TextMessages {
    // The line logged when an empty value clears the text. Null marks the postmaster address, for
    // which TextAt logs its two warnings instead.
    const char* cleared;
    const char* memory;
    // False for the passwords: the row's message is then logged alone and the value stays out of
    // the log.
    bool showValue = true;
};
// The optional convert step turns the text of the delta line into the form the server holds, for
// instance decoded or in upper case. Left out, the value is stored as sent.
SetHandler TextAt(std::function<SharedText&(EngineState&)> at, TextMessages m,
                  std::function<std::string(std::string_view)> convert = nullptr) {
    return [at, m, convert](EngineContext& c, std::string_view v, const LiveSetting& row) {
        // Conversion comes before the comparison because the stored text is already in converted
        // form. Compared raw, a login name sent in lower case would differ from its upper-case
        // copy each time and be logged as a change again. The test for an empty value below also
        // looks at the converted text.
        std::string value = convert ? convert(v) : std::string(v);
        SharedText& target = at(c.state);
        auto current = target.Get();
        if (current && *current == value) return false;
        if (value.empty()) {
            target.Clear();
            // This choice rests on the pointer being null and not on the setting's name, so a new
            // row that passes no clearing text would log the postmaster warnings.
            if (m.cleared) {
                LogEvent(kLogLimited, m.cleared);
            } else {
                // The postmaster is required: both warnings reach every log.
                LogEvent(kLogNone, "WARNING!!!  Postmaster address parameter cleared");
                LogEvent(kLogNone, "WARNING!!!  Postmaster is a required parameter");
            }
            return true;
        }
        target.Set(value);
        // The value is appended directly, so a message that shows it ends in a blank, while a
        // message without it is a complete line, such as "Print password set".
        LogEvent(kLogLimited,
                 m.showValue ? std::string(row.message) + value : std::string(row.message));
        return true;
    };
}

// The short form for a text that is a plain member of the state. The DNS servers, which are
// elements of an array, call TextAt themselves.
SetHandler Text(SharedText S::*field, TextMessages m,
                std::function<std::string(std::string_view)> convert = nullptr) {
    return TextAt([field](S& s) -> SharedText& { return s.*field; }, m, std::move(convert));
}

// A text that is never cleared: any other value is stored.
SetHandler PlainText(SharedText S::*field, bool showValue) {
    // An empty value is stored as an empty text here, where TextAt would clear it. A text that has
    // not been set has no current value to compare with, so the first value sent counts as a
    // change even when it is empty.
    return [field, showValue](EngineContext& c, std::string_view v, const LiveSetting& row) {
        SharedText& target = c.state.*field;
        auto current = target.Get();
        if (current && *current == v) return false;
        target.Set(std::string(v));
        LogEvent(kLogLimited,
                 showValue ? std::string(row.message) + std::string(v) : std::string(row.message));
        return true;
    };
}

// A cache age in seconds with the flag that says whether it applies.
SetHandler CacheAge(AtomicInt S::*age, AtomicFlag S::*inForce, const char* disabledText) {
    // Two fields change together here: the age, and the flag that puts it in force. Either may be
    // the only one that differs, so both take part in deciding whether anything has changed.
    return
        [age, inForce, disabledText](EngineContext& c, std::string_view v, const LiveSetting& row) {
            EngineState& s = c.state;
            // A value beginning with D in either case switches the limit off. The emptiness test
            // has to come first, since v[0] needs a character to look at. The age itself is left
            // as it was, and only the flag drops.
            if (!v.empty() && (v[0] == 'D' || v[0] == 'd')) {
                if (!(s.*inForce).load()) return false;
                s.*inForce = false;
                LogEvent(kLogLimited, disabledText);
                return true;
            }
            long long n = ReadNumber(v);
            // The same number is no change only while the limit is in force. With the limit off,
            // sending the old number again must go on, because it switches the limit back on.
            if ((s.*inForce).load() && (s.*age).load() == n) return false;
            // The age is written before the flag is raised, so the limit does not come into force
            // while the previous number still stands.
            s.*age = static_cast<std::int32_t>(n);
            s.*inForce = true;
            LogValue(row.message, N(n));
            return true;
        };
}

// A log option: stored in the engine state's copy and handed to the log at
// once; its message ends in the word of the value (none for a value without
// one). `stored` turns the value into what the start-up reader would hold.
SetHandler LogOption(int LogSettings::*field, std::function<const char*(long long)> word,
                     std::function<long long(std::string_view, const LiveSetting&)> stored =
                         nullptr) {
    // Without a `stored` function the plain number is taken. Where there is one, its result is
    // what gets compared, so a value that it maps to the held one is no change.
    return [field, word, stored](EngineContext& c, std::string_view v, const LiveSetting& row) {
        long long n = stored ? stored(v, row) : ReadNumber(v);
        int& target = c.state.log.*field;
        if (target == n) return false;
        target = static_cast<int>(n);
        // The log works from the settings handed to it here, so the whole structure is passed on
        // after the one field has been changed. Without this call the state would show the new
        // option while the log had not been told of it.
        c.log.Configure(c.state.log);
        // A null word drops only the log line. The option has been stored by then and the handler
        // still returns true, so the row's group follows as for other changes.
        if (const char* w = word(n)) LogWord(row.message, w);
        return true;
    };
}

// The counterpart of Switch for the flags inside LogSettings. Those are plain bools that the log
// is told of through Configure, so setting the field alone would not be enough.
SetHandler LogSwitch(bool LogSettings::*field) {
    return [field](EngineContext& c, std::string_view v, const LiveSetting& row) {
        bool on = ReadNumber(v) != 0;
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
    // The two arrays are captured by reference and read long after the row has been built, so
    // callers must pass static arrays; a local one would be gone by the first delta line. The
    // shared Count makes the compiler reject lists of different lengths.
    return [field, &values, &words, position](EngineContext& c, std::string_view v,
                                              const LiveSetting& row) {
        // `position` turns the number sent into an index, and the index then picks both the stored
        // value and its word. With four entries a position of 9 or -1 lies outside the list and
        // becomes 0, the first entry.
        long long at = position(ReadNumber(v));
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

// Each service's switch, binding, address, port and client limit. The group
// of the POP3, SMTP and IMAP rows restarts their listener after the file
// (live_listeners.cpp); the NNTP, HTTP and remote-console listeners keep
// running as they are, and a new switch, binding, address or port waits for
// their next start.
void AddListenerRows(Rows& t) {
    // The description of one service, from which the loop below makes five rows. It exists only
    // while the rows are being built.
    struct Service {
        ListenerIndex index;
        const char* word;  // "POP", "SMTP", ... in the messages
        int group;
        const Setting* enable;
        const Setting* binding;
        const Setting* bindAddress;
        const Setting* port;
        const Setting* maxClients;
        AtomicInt S::*max;
    };
    // The order of the entries does not matter to the handlers, since each entry carries its own
    // listener index and group. The index must fit the state's per-listener arrays, which the
    // handlers use without a check.
    const Service kServices[] = {
        {kPopListener, "POP", kPopListenerGroup, &settings::EnablePOPServer,
         &settings::IP_POPBinding, &settings::IP_POPBindAddress, &settings::POPServerListenPort,
         &settings::MaxPOPClients, &S::maxPOPClients},
        {kSmtpListener, "SMTP", kSmtpListenerGroup, &settings::EnableSMTPServer,
         &settings::IP_SMTPBinding, &settings::IP_SMTPBindAddress, &settings::SMTPServerListenPort,
         &settings::MaxSMTPClients, &S::maxSMTPClients},
        {kImapListener, "IMAP", kImapListenerGroup, &settings::EnableIMAPServer,
         &settings::IP_IMAPBinding, &settings::IP_IMAPBindAddress, &settings::IMAPServerListenPort,
         &settings::MaxIMAPClients, &S::maxIMAPClients},
        {kNntpListener, "NNTP", kNntpListenerGroup, &settings::EnableNNTPServer,
         &settings::IP_NNTPBinding, &settings::IP_NNTPBindAddress, &settings::NNTPServerListenPort,
         &settings::MaxNNTPClients, &S::maxNNTPClients},
        {kHttpListener, "HTTP", kHttpListenerGroup, &settings::EnableHTTPServer,
         &settings::IP_HTTPBinding, &settings::IP_HTTPBindAddress, &settings::HTTPServerListenPort,
         &settings::MaxHTTPClients, &S::maxHTTPClients},
        {kKavrinListener, "Kavrin", kKavrinListenerGroup, &settings::EnableKavrinServer,
         &settings::IP_KavrinBinding, &settings::IP_KavrinBindAddress,
         &settings::KavrinServerListenPort, &settings::MaxKavrinClients, &S::maxKavrinClients},
    };
    for (const Service& sv : kServices) {
        const std::string w = sv.word;
        // The handlers capture this copy of the index and not `sv`, because the array of services
        // ends with this function while the handlers stay in the table.
        const ListenerIndex i = sv.index;
        // The group goes with each of the service's rows. Several changes to one service in the
        // same delta file mark the same group, so its action runs once, after the last line.
        t.push_back({sv.enable, w + " server ",
                     FlagAt([i](S& s) -> AtomicFlag& { return s.serviceEnabled[i]; }), sv.group});
        t.push_back({sv.binding, "Explicit IP binding for " + w + " server ",
                     FlagAt([i](S& s) -> AtomicFlag& { return s.bindSpecific[i]; }), sv.group});
        // An address that was never set and one set to the empty text are told apart by IsSet: an
        // empty value sent for an unset address is stored and logged as a change. The address is
        // kept as text and is not parsed here.
        t.push_back({sv.bindAddress, w + " server IP binding set to ",
                     [i](EngineContext& c, std::string_view v, const LiveSetting& row) {
                         SharedText& target = c.state.bindAddress[i];
                         if (target.Value() == v && target.IsSet()) return false;
                         target.Set(std::string(v));
                         LogEvent(kLogLimited, std::string(row.message) + std::string(v));
                         return true;
                     },
                     sv.group});
        t.push_back({sv.port, w + " server listen port set to ",
                     PortAt([i](S& s) -> AtomicPort& { return s.listenPort[i]; }), sv.group});
        // The limit carries the service's group too, so a new maximum for POP, SMTP or IMAP calls
        // for the same action as a new port does.
        t.push_back({sv.maxClients,
                     w + " server will allow a maximum of %s simultaneous connections",
                     Number(sv.max), sv.group});
    }
}

void AddLogRows(Rows& t) {
    // This flag is a member of the engine state and not of LogSettings, so it takes Switch and
    // involves no call to Configure.
    t.push_back(
        {&settings::LogToConsole, "Display log to console screen ", Switch(&S::logToConsole)});
    // The group makes RunGroupActions reopen the log after the whole file, before the listener and
    // audit actions. This row, the file name and the write mode share it, so changing all three in
    // one delta file reopens the log once.
    t.push_back(
        {&settings::LogToFile, "File logging ", LogSwitch(&LogSettings::to_file), kLogFileGroup});
    t.push_back({&settings::LogTime, "Time logging ", LogSwitch(&LogSettings::time)});
    t.push_back({&settings::LogDate, "Date logging ", LogSwitch(&LogSettings::date)});
    t.push_back({&settings::RollLog, "Log rollover ", LogSwitch(&LogSettings::roll)});
    // The name is resolved before it is compared, so that the state holds a full path and a
    // relative name sent again is recognised as unchanged.
    t.push_back({&settings::LogFile, "Log filename changed to ",
                 [](EngineContext& c, std::string_view v, const LiveSetting& row) {
                     std::string path = sys::ToSlashes(v);
                     // A relative name is put under the base folder. The two parts are joined as
                     // they stand, with no separator added, so the folder's text has to end in
                     // one. An empty name stays empty and a name on a foreign volume is left
                     // alone.
                     if (!path.empty() && path[0] != '/' && !sys::NamesForeignVolume(path))
                         path = c.state.folders[kBaseDir] + path;
                     // Case is ignored, so a name that differs from the held one only in its
                     // letters' case is no change.
                     if (sys::EqualsNoCase(path, c.state.log.file)) return false;
                     c.state.log.file = path;
                     c.log.Configure(c.state.log);
                     // The line shows the name as the console sent it, not the resolved path that
                     // has been stored.
                     LogEvent(kLogLimited, std::string(row.message) + std::string(v));
                     return true;
                 },
                 kLogFileGroup});
    // Only 1 is worded as weekly; any other number is logged as daily.
    t.push_back({&settings::LogRollFrequency, "Log roll set to ",
                 LogOption(&LogSettings::roll_frequency,
                           [](long long n) { return n == 1 ? "weekly" : "daily"; })});
    // A handler of its own, because the message is a whole sentence without the value; LogOption
    // would append a word and NumberAt a number.
    t.push_back({&settings::LogRollTime, "Log roll time of day changed",
                 [](EngineContext& c, std::string_view v, const LiveSetting& row) {
                     long long n = ReadNumber(v);
                     if (c.state.log.roll_time == n) return false;
                     n = InServerRange(row, n);
                     c.state.log.roll_time = static_cast<int>(n);
                     c.log.Configure(c.state.log);
                     LogEvent(kLogLimited, row.message);
                     return true;
                 }});
    // Days count from 0 for Monday to 6 for Sunday. The second function brings the number into the
    // server's range before LogOption compares it, so an out-of-range day that ends up as the held
    // one is no change.
    t.push_back({&settings::LogRollDay, "Log roll day set to ",
                 LogOption(&LogSettings::roll_day, [](long long n) -> const char* {
                     static const char* const kDays[] = {"Monday",   "Tuesday", "Wednesday",
                                                         "Thursday", "Friday",  "Saturday",
                                                         "Sunday"};
                     // The bounds are tested here as well, because the range comes from the
                     // catalogue and the array has exactly seven names. A null result leaves the
                     // log line out.
                     return n >= 0 && n <= 6 ? kDays[n] : nullptr;
                 },
                           [](std::string_view v, const LiveSetting& row) {
                               return InServerRange(row, ReadNumber(v));
                           })});
    // 0 is the one value worded as append; any other number is logged as creating a new file.
    t.push_back({&settings::LogStartMode, "Log startup set to ",
                 LogOption(&LogSettings::start_mode,
                           [](long long n) { return n == 0 ? "append" : "create new file"; })});
    // Levels run from 0, "none", to 4, "diagnostic". The test of n guards the array, since this
    // row hands LogOption the number as read, without a range check.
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
                     // The catalogue gives the minimum in kilobytes while the state holds bytes,
                     // so both sides are multiplied by 1024 before they meet. With a minimum of
                     // 16, for example, a value of 5 would give 5120 bytes, be raised to 16384 and
                     // be logged as 16kb. A negative size is raised in the same way.
                     const std::int64_t least = row.setting->server.minimum * 1024;
                     std::int64_t bytes = ReadNumber(v) * 1024;
                     if (bytes != 0 && bytes < least) bytes = least;
                     if (c.state.log.max_offline_memory == bytes) return false;
                     c.state.log.max_offline_memory = bytes;
                     // Handing the log a new size may ask for memory, and a failure must not end
                     // the delta run. The state already holds the new size at this point, so the
                     // failure branch has to put it back in order.
                     try {
                         c.log.Configure(c.state.log);
                     } catch (const std::bad_alloc&) {
                         LogEvent(kLogNone, "Veltrane: Offline log could not be activated due to "
                                            "insufficient memory\n");
                         // The size is set to 0 before the log is configured again, so that the
                         // second call asks for no offline memory and the state and the log agree
                         // on having none.
                         c.state.log.max_offline_memory = 0;
                         c.log.Configure(c.state.log);
                     }
                     // The held size is logged, not the one sent: after a failed allocation the
                     // line says 0kb. The handler returns true in that case too, as the settings
                     // have been handed over anew.
                     LogValue(row.message, N(c.state.log.max_offline_memory / 1024));
                     return true;
                 }});
    t.push_back({&settings::LogWriteMode, "Log write mode set to ",
                 // Open and close per line only for a value that begins with 1.
                 LogOption(
                     &LogSettings::write_mode,
                     [](long long n) { return n == 0 ? "exclusive" : "open and close"; },
                     [](std::string_view v, const LiveSetting&) {
                         // The first character alone decides: "1" and "10" give 1, while " 1"
                         // gives 0, because leading blanks are not skipped here as ReadNumber
                         // would skip them.
                         return !v.empty() && v[0] == '1' ? 1LL : 0LL;
                     }),
                 kLogFileGroup});
}

void AddTimeoutRows(Rows& t) {
    using T = ConnectionTimeouts;
    // The unit of 60 turns minutes into the seconds the field holds: "5" is stored as 300 and
    // logged as 5 minutes.
    t.push_back({&settings::POPCollectorTimeout, "POP collector timeout set to %s minutes",
                 Timeout(&T::popCollector, 60)});
    t.push_back({&settings::SMTPSendTimeout, "SMTP send timeout set to %s minutes",
                 Timeout(&T::smtpSender, 60)});
    t.push_back({&settings::NNTPPrecacheTimeout, "NNTP precache timeout set to %s minutes",
                 Timeout(&T::nntpPrecache, 60)});
    // One setting feeds two fields, which Timeout cannot do, hence the handler of its own.
    t.push_back({&settings::DNSQueryTimeout, "DNS/MX lookup timeout set to %s minutes",
                 [](EngineContext& c, std::string_view v, const LiveSetting& row) {
                     long long n = ReadNumber(v);
                     // Only the DNS field is compared, and it stands for both. That works as long
                     // as the two are written together; code that changed one of them alone could
                     // make this test pass over a needed change of the other.
                     if (c.state.timeouts.dnsLookup.load() == n * 60) return false;
                     n = InServerRange(row, n);
                     c.state.timeouts.dnsLookup = static_cast<std::int32_t>(n * 60);
                     c.state.timeouts.mxLookup = static_cast<std::int32_t>(n * 60);
                     LogValue(row.message, N(n));
                     return true;
                 }});
    t.push_back({&settings::POPClientTimeout, "POP client timeout set to %s minutes",
                 Timeout(&T::popClient, 60)});
    t.push_back({&settings::SMTPClientTimeout, "SMTP client timeout set to %s minutes",
                 Timeout(&T::smtpClient, 60)});
    t.push_back({&settings::IMAPClientTimeout, "IMAP client timeout set to %s minutes",
                 Timeout(&T::imapClient, 60)});
    t.push_back({&settings::NNTPClientTimeout, "NNTP client timeout set to %s minutes",
                 Timeout(&T::nntpClient, 60)});
    // The one time-out here whose unit is 1: the console sends seconds and the field holds
    // seconds, so "90" is stored as 90.
    t.push_back({&settings::HTTPClientTimeout, "HTTP client timeout set to %s seconds",
                 Timeout(&T::httpClient, 1)});
}

void AddNumberRows(Rows& t) {
    t.push_back({&settings::SocketRetries, "Socket connection retries set to %s times",
                 Number(&S::socketRetries)});
    t.push_back({&settings::DNSQueryRetries, "DNS query retries set to %s times",
                 Number(&S::dnsQueryRetries)});
    // A port row, so 0 selects the setting's default port, which then also appears in the log.
    t.push_back(
        {&settings::DNSQueryPort, "DNS queries will be made on port ", Port(&S::dnsQueryPort)});
    t.push_back(
        {&settings::POPCollectionPort, "POP collection port set to ", Port(&S::popCollectionPort)});
    t.push_back({&settings::SMTPSendPort, "SMTP connector port set to ", Port(&S::smtpSendPort)});
    using Big = std::atomic<std::int64_t>;
    // Kilobytes are stored as bytes in a 64-bit field. 2097152 kb already make 2147483648 bytes,
    // one more than a signed 32-bit number can hold.
    t.push_back({&settings::MaxSMTPOutboundMessageSize,
                 "Maximum outbound SMTP message size set to %skb",
                 NumberAt<Big>([](S& s) -> Big& { return s.maxSMTPOutboundMessageSize; }, {1024})});
    t.push_back({&settings::MaxSMTPInboundMessageSize,
                 "Maximum inbound SMTP message size set to %skb",
                 NumberAt<Big>([](S& s) -> Big& { return s.maxSMTPInboundMessageSize; }, {1024})});
    t.push_back({&settings::MaxPOPWorkers, "Maximum number of POP collectors set to ",
                 Number(&S::maximumPOPCollectors)});
    t.push_back({&settings::MaxRCPTTO, "Maximum number of SMTP 'Rcpt To:' lines set to",
                 Number(&S::maxRCPTTO)});
    t.push_back({&settings::MaxSMTPWorkers, "Maximum number of SMTP connectors set to ",
                 Number(&S::maximumSMTPSendThreads)});
    t.push_back({&settings::PrePingTimeout, "PrePing timeout set to %s seconds",
                 Number(&S::prePingTimeout)});
    t.push_back({&settings::NotifyConnections, "Maximum NetNotify stations set to ",
                 Number(&S::notifyConnections)});
    // Sent and logged in minutes, held in seconds: "20" is stored as 1200.
    t.push_back({&settings::SMTPRequeueInterval, "Failed delivery retry interval set to %s minutes",
                 Number(&S::smtpRequeueInterval, {60})});
    t.push_back({&settings::SMTPRequeueLimit, "SMTP will attempt delivery a maximum of %s times",
                 Number(&S::smtpRequeueLimit)});
    // A handler of its own, because 0 switches the notices off and needs a line without a number.
    t.push_back({&settings::TransientFailureNotificationFrequency,
                 "Delivery problem notices will be sent every %s attempts",
                 [](EngineContext& c, std::string_view v, const LiveSetting& row) {
                     long long n = ReadNumber(v);
                     if (c.state.transientFailureNotificationFrequency.load() == n) return false;
                     n = InServerRange(row, n);
                     c.state.transientFailureNotificationFrequency = static_cast<std::int32_t>(n);
                     // Tested after the range step, so that a default of 0, put in for an outlying
                     // number, is also logged as disabled.
                     if (n == 0)
                         LogEvent(kLogLimited, "Transient failure notification disabled");
                     else
                         LogValue(row.message, N(n));
                     return true;
                 }});
    // Milliseconds, as everywhere else this setting is read.
    t.push_back({&settings::POPWithSMTPDelay, "POP before SMTP delay time set to %s milliseconds",
                 Number(&S::popWithSMTPDelay)});
    // The hour is held on the 24-hour clock, and only the log line turns it into words or the
    // 12-hour form.
    t.push_back({&settings::HouseKeeping, "Tidy up hour set at ",
                 [](EngineContext& c, std::string_view v, const LiveSetting& row) {
                     long long n = ReadNumber(v);
                     if (c.state.houseKeeping.load() == n) return false;
                     n = InServerRange(row, n);
                     c.state.houseKeeping = static_cast<std::int32_t>(n);
                     // 0 and 12 are taken out first, since they would otherwise read "0:00am" and
                     // "0:00pm". After that 7 gives "7:00am" and 15 gives "3:00pm".
                     std::string hour = n == 0    ? std::string("midnight")
                                        : n == 12 ? std::string("midday")
                                        : n < 12  ? N(n) + ":00am"
                                                  : N(n - 12) + ":00pm";
                     LogWord(row.message, hour + " (will take effect next tidy up)");
                     return true;
                 }});
    t.push_back({&settings::SpoolRestartDelay, "Spooler crash detect time set to %s minutes",
                 Number(&S::spoolRestartDelay, {60})});
    t.push_back(
        {&settings::TCPPacketSize, "TCP packet size set to %s bytes", Number(&S::tcpPacketSize)});
    t.push_back({&settings::CopyBufferSize, "Copy buffer size set to %s kb",
                 [](EngineContext& c, std::string_view v, const LiveSetting& row) {
                     long long n = ReadNumber(v);
                     // An exponent: beyond the range it takes the largest, and so
                     // does a negative one, as the start-up reader takes it.
                     const common::SettingRange& range = row.setting->server;
                     // The number must be in range before it is used as a shift count, because
                     // shifting by a negative count or by too large a one is undefined in C++.
                     if (n < range.minimum || n > range.maximum) n = range.maximum;
                     // The buffer is 4096 bytes doubled n times: 3 gives 32768 bytes, logged as 32
                     // kb. The 32-bit field holds the result up to n = 18, which is 1073741824
                     // bytes, so the catalogue's maximum must not go beyond that.
                     std::int32_t bytes = static_cast<std::int32_t>(4096LL << n);
                     // Compared after the exponent has been settled, so a number out of range
                     // counts as no change when the largest buffer is already in use.
                     if (c.state.copyBufferSize.load() == bytes) return false;
                     c.state.copyBufferSize = bytes;
                     LogValue(row.message, N(4LL << n));
                     return true;
                 }});
    t.push_back(
        {&settings::SafeFileTTL, "Safe file expiry age set to %s days", Number(&S::safeFileTTL)});
    // Minutes from the console, seconds in the field, as with the two Pendrake intervals below.
    t.push_back({&settings::DedupeTimeout, "Dedupe TTL set to %s minutes",
                 Number(&S::dedupeTimeout, {60})});
    t.push_back({&settings::MaxPOPPasswordAttempts, "Maximum POP client password attempts set to ",
                 Number(&S::maxPOPPasswordAttempts)});
    t.push_back({&settings::PendrakeScanInterval, "Pendrake scan interval set to %s minutes",
                 Number(&S::pendrakeScanInterval, {60})});
    t.push_back({&settings::PendrakeRetestInterval, "Pendrake retest interval set to %s minutes",
                 Number(&S::pendrakeRetestInterval, {60})});
    const Setting* const kPriorityTimeouts[] = {
        &settings::PriorityTimeout1, &settings::PriorityTimeout2, &settings::PriorityTimeout3,
        &settings::PriorityTimeout4, &settings::PriorityTimeout5};
    // The level is captured by value, which gives each row its own element. The array counts from
    // 0 and the message from 1, so the row for priorityTimeout[0] reads "Priority timeout 1".
    for (int level = 0; level < 5; ++level) {
        // The empty rule leaves the unit at 1: unlike the socket time-outs, these are held in
        // minutes as sent.
        t.push_back({kPriorityTimeouts[level],
                     "Priority timeout " + N(level + 1) + " set to %s minutes",
                     NumberAt<AtomicInt>(
                         [level](S& s) -> AtomicInt& { return s.priorityTimeout[level]; }, {})});
    }
    t.push_back({&settings::DefaultPriority, "Default message priority set to ",
                 Number(&S::defaultPriority)});
    // As the start-up reader takes them: any number, and the end never stands
    // before the start, which the main file's second reading settles.
    t.push_back({&settings::LineWrapAt, "Printing line wrap start set to ",
                 Number(&S::lineWrapAt), kMainConfigRereadGroup});
    // Both line wrap rows name the same group, so a delta file that moves start and end together
    // leads to one further reading, after both numbers have been stored.
    t.push_back({&settings::LineWrapEnd, "Printing line wrap end set to ",
                 Number(&S::lineWrapEnd), kMainConfigRereadGroup});
}

void AddTextRows(Rows& t) {
    t.push_back({&settings::PrePingHost, "PrePing host set to ",
                 Text(&S::prePingHost, {"PrePing host parameter cleared",
                                        "Not enough memory to udpate PrePing host parameter"})});
    // The null in place of a clearing text is what selects the two postmaster warnings in TextAt.
    // An empty value still clears the address.
    t.push_back({&settings::PostmasterAddress, "Postmaster address set to ",
                 Text(&S::postmasterAddress,
                      {nullptr, "Not enough memory to udpate postmaster address parameter"})});
    t.push_back({&settings::AlternateServerUsername, "Alternate server username set to ",
                 Text(&S::alternateServerUsername,
                      {"Alternate server username parameter cleared",
                       "Not enough memory to udpate Alternate server username parameter"})});
    t.push_back(
        {&settings::SMTPRelayHost, "SMTP relay host set to ",
         Text(&S::smtpRelayHost, {"SMTP relay host parameter cleared",
                                  "Not enough memory to udpate SMTP relay host parameter"})});
    static const char* const kDnsTexts[3][2] = {
        {"DNS server 1 parameter cleared", "Not enough memory to udpate DNS server 1 parameter"},
        {"DNS server 2 parameter cleared", "Not enough memory to udpate DNS server 2 parameter"},
        {"DNS server 3 parameter cleared", "Not enough memory to udpate DNS server 3 parameter"}};
    const Setting* const kDnsServers[] = {&settings::DNSServer1, &settings::DNSServer2,
                                          &settings::DNSServer3};
    // The index is captured by value for the handler and counted from 1 in the message:
    // dnsServer[0] is logged as "DNS server 1".
    for (int i = 0; i < 3; ++i)
        t.push_back({kDnsServers[i], "DNS server " + N(i + 1) + " set to ",
                     TextAt([i](S& s) -> SharedText& { return s.dnsServer[i]; },
                            {kDnsTexts[i][0], kDnsTexts[i][1]})});
    t.push_back({&settings::SendAuditTo, "Audit summary e-mail address set to ",
                 Text(&S::sendAuditTo,
                      {"Audit summary e-mail address parameter cleared",
                       "Not enough memory to udpate audit summary e-mail address parameter"})});
    t.push_back({&settings::PrintLogin, "Print login name set to ",
                 Text(&S::printLogin, {"Print login name parameter cleared",
                                       "Not enough memory to udpate print login name parameter"})});
    t.push_back({&settings::PendrakeDriverName, "Pendrake driver name set to ",
                 Text(&S::pendrakeDriverName,
                      {"Pendrake driver name parameter cleared",
                       "Not enough memory to udpate Pendrake driver name parameter"})});
    t.push_back({&settings::PendrakeHostServer, "Pendrake host server set to ",
                 Text(&S::pendrakeHostServer,
                      {"Pendrake host server parameter cleared",
                       "Not enough memory to udpate Pendrake host server parameter"})});
    // In upper case, the form in which the schedule file's reader holds it.
    t.push_back({&settings::PendrakeLoginName, "Pendrake login name set to ",
                 Text(&S::pendrakeLoginName,
                      {"Pendrake login name parameter cleared",
                       "Not enough memory to udpate Pendrake login name parameter"},
                      [](std::string_view v) { return sys::Upper(v); })});
    // The password arrives encoded and is decoded before it is compared and stored, so the state
    // holds the decoded text. The final false in the messages keeps it out of the log line.
    t.push_back(
        {&settings::PrintPassword, "Print password set",
         Text(&S::printPassword,
              {"Print password parameter cleared",
               "Not enough memory to udpate print password parameter", false},
              [](std::string_view v) { return common::DecodePasswordText(std::string(v)); })});
    t.push_back({&settings::PendrakePassword, "Pendrake login password set",
                 Text(&S::pendrakePassword,
                      {"Pendrake login password parameter cleared",
                       "Not enough memory to udpate Pendrake login password parameter", false},
                      [](std::string_view v) {
                          // Decoding has to come first: changing the case of the encoded text
                          // would alter the very characters the decoder reads.
                          return sys::Upper(common::DecodePasswordText(std::string(v)));
                      })});
    t.push_back({&settings::PrimaryDomain, "Primary domain configured as ",
                 PlainText(&S::primaryDomain, true)});
    // With showValue false the line reports only that the text was updated. An empty value is
    // stored as an empty message.
    t.push_back({&settings::HostDomainMessage, "Updated host domain NetNotify message text",
                 PlainText(&S::hostDomainMessage, false)});
    t.push_back({&settings::RemoteDomainMessage, "Updated remote domain NetNotify message text",
                 PlainText(&S::remoteDomainMessage, false)});
}

void AddOptionRows(Rows& t) {
    // Console positions 0 to 3: Primary, Hosted, Routed and Hosted, Any.
    static const ServerScope kScopes[] = {ServerScope::Primary, ServerScope::Hosted,
                                          ServerScope::RoutedAndHosted, ServerScope::Any};
    // Runs parallel to kScopes: OptionAt uses one index for both, so a scope added or moved in one
    // array must be added or moved in the other at the same place.
    static const char* const kScopeWords[] = {"'Primary domain'", "'Hosted domains'",
                                              "'Named domains'", "'Any domain'"};
    // The number sent is itself the index. Anything outside 0 to 3 is caught by OptionAt and gives
    // the Primary scope.
    t.push_back({&settings::VeltraneServerScope, "VeltraneServer scope set to ",
                 OptionAt(
                     &S::serverScope, kScopes, kScopeWords, +[](long long n) { return n; })});
    t.push_back({&settings::KavrinBandwidth, "Kavrin bandwidth set to ",
                 SwitchWords(&S::managerBandwidth, "high", "low")});
    // Console positions: 0 UDP, 1 TCP. Stored as 2 datagram, 1 stream.
    static const std::int32_t kTransports[] = {2, 1};
    // The words follow the console's positions and not the stored numbers: position 0 stores 2 and
    // logs UDP, position 1 stores 1 and logs TCP.
    static const char* const kTransportWords[] = {"UDP", "TCP"};
    // Only 1 selects TCP; every other number is mapped to position 0, and so to UDP.
    t.push_back({&settings::DNSTransport, "DNS calls set to use ",
                 OptionAt(
                     &S::dnsTransport, kTransports, kTransportWords,
                     +[](long long n) { return n == 1 ? 1LL : 0LL; })});
    // The empty message goes with a handler that logs nothing, and LiveLogText accordingly returns
    // an empty text for this setting.
    t.push_back({&settings::SMTPSendMethod, "",
                 [](EngineContext& c, std::string_view v, const LiveSetting&) {
                     // Stored without a comparison: 0 turns relay mode on and any other number
                     // turns it off. As the handler always returns false, a change asks for no
                     // group.
                     c.state.relayMode = ReadNumber(v) == 0;
                     return false;
                 }});
    static const std::int32_t kStoreModes[] = {0, 1, 2};
    static const char* const kStoreWords[] = {"fixed width fields", "comma delimited fields",
                                              "indexed fields"};
    // 0 and 1 stand for themselves, and any other number, a negative one included, becomes 2, the
    // indexed fields. The first-entry fallback of OptionAt is therefore not reached from here.
    t.push_back({&settings::AuditStoreMode, "Audit storage mode set to ",
                 OptionAt(
                     &S::auditStoreMode, kStoreModes, kStoreWords,
                     +[](long long n) { return n == 0 || n == 1 ? n : 2LL; })});
    static const std::int32_t kDateFormats[] = {0, 1};
    static const char* const kDateWords[] = {"MM/DD/YYYY", "DD/MM/YYYY"};
    // Only 1 selects DD/MM/YYYY; all other numbers give MM/DD/YYYY.
    t.push_back({&settings::AuditDateFormat, "Audit date format set to ",
                 OptionAt(
                     &S::auditDateFormat, kDateFormats, kDateWords,
                     +[](long long n) { return n == 1 ? 1LL : 0LL; })});
    // Console positions: 0 KeepAllLogs, 1 SevenDay.
    static const AuditRolloverMode kRollovers[] = {AuditRolloverMode::KeepAllLogs,
                                                   AuditRolloverMode::SevenDay};
    static const char* const kRolloverWords[] = {"keep all logs", "7 day logs"};
    // The fallback leans the other way from the date format above: 0 alone keeps all logs, and any
    // other number selects the seven-day rollover.
    t.push_back({&settings::AuditRolloverMode, "Audit rollover set to ",
                 OptionAt(
                     &S::auditRolloverMode, kRollovers, kRolloverWords,
                     +[](long long n) { return n == 0 ? 0LL : 1LL; })});
    // The audit group is acted on once, after the whole file and after the listener actions, so
    // the restart sees all audit settings that the same file has changed.
    t.push_back({&settings::EnableAudit, "Auditing ", Switch(&S::enableAudit), kAuditGroup});
    // The field says that notification is off, so its on state is worded "disabled". Swapping the
    // words would make the log say the opposite of what is stored.
    t.push_back({&settings::DisableSMTPReturnNotification, "DSN is ",
                 SwitchWords(&S::disableSMTPReturnNotification, "disabled", "enabled")});
    t.push_back({&settings::SMTPNotifyDefaultSuccess, "Default success return notification set to ",
                 SwitchWords(&S::smtpNotifyDefaultSuccess, "on", "off")});
    t.push_back({&settings::SMTPNotifyDefaultFailure, "Default failure return notification set to ",
                 SwitchWords(&S::smtpNotifyDefaultFailure, "on", "off")});
    // Shares its message with the success switch above; the ending tells them apart, "on" or "off"
    // there and the extent of the returned message here.
    t.push_back({&settings::SMTPNotifyDefaultSuccessFullMessage,
                 "Default success return notification set to ",
                 SwitchWords(&S::smtpNotifyDefaultSuccessFullMessage, "full message return",
                             "return header only")});
    t.push_back({&settings::SMTPNotifyDefaultFailureFullMessage,
                 "Default failure return notification set to ",
                 SwitchWords(&S::smtpNotifyDefaultFailureFullMessage, "full message return",
                             "return header only")});
    t.push_back({&settings::SMTPNotifyAllowFullReturn,
                 "Client requests for full return messages will be ",
                 SwitchWords(&S::smtpNotifyAllowFullReturn, "allowed", "overridden")});
    // The console's older name for the same switch, with messages of its own.
    t.push_back({.setting = &settings::POPServerAllowBlankPasswords,
                 .message = "POP server will ",
                 .apply = SwitchWords(&S::allowBlankPasswords, "allow blank passwords",
                                      "reject blank passwords"),
                 .byOlderName = true});
    // For each of the four cache rows the age and its flag must be members of the same pair. The
    // message serves a new number, and the last text is logged when the limit is switched off.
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

void AddSwitchRows(Rows& t) {
    // A switch that needs nothing beyond its flag and its message. A switch with a group or with
    // words of its own cannot be listed here, as the loop below fills in neither.
    struct Row {
        const Setting* setting;
        AtomicFlag S::*field;
        const char* message;
    };
    static const Row kRows[] = {
        {&settings::AllowInvalidESMTPOptions, &S::allowInvalidESMTPOptions,
         "Allow invalid ESMTP options is "},
        {&settings::DisableESMTP, &S::disableESMTP, "Disable ESMTP is "},
        {&settings::DivertUnknownSMTPToPostMaster, &S::divertUnknownSMTPToPostMaster,
         "Invalid mail to Postmaster redirection "},
        {&settings::AllowSMTPRelaying, &S::allowSMTPRelaying, "SMTP open relaying "},
        {&settings::AcceptFromForeignClients, &S::acceptFromForeignClients,
         "Mail acceptance from foreign clients "},
        {&settings::DoMailFromMXLookup, &S::doMailFromMXLookup, "'Mail From:' verification "},
        {&settings::DoRcptToMXLookup, &S::doRcptToMXLookup, "'Rcpt To:' verification "},
        {&settings::EnforceMaxSMTPOutboundSize, &S::enforceMaxSMTPOutboundSize,
         "SMTP outbound size enforcement "},
        {&settings::EnforceMaxSMTPInboundSize, &S::enforceMaxSMTPInboundSize,
         "SMTP inbound size enforcement "},
        {&settings::ExpandListsInHeaders, &S::expandListsInHeaders, "Mail list header expansion "},
        {&settings::WriteHeaderAddresses, &S::writeHeaderAddresses, "Header address stamping "},
        {&settings::RejectRecipientsAtRcptTo, &S::rejectRecipientsAtRcptTo,
         "Unknown recipient rejection at 'RCPT TO:' "},
        {&settings::EnableMultiMessage, &S::enableMultiMessage, "Changing log messages "},
        {&settings::ScanReceivedLines, &S::scanReceivedLines, "Scan header received lines set to "},
        {&settings::FakeSMTP, &S::fakeSMTP, "Fake SMTP sends "},
        {&settings::EnablePOPCollection, &S::enablePOPCollection, "POP collection "},
        {&settings::EnableSMTPOutExternalDomain, &S::enableSMTPOutExternalDomain,
         "SMTP external connector "},
        {&settings::EnableSMTPOutRemoteDomain, &S::enableSMTPOutRemoteDomain,
         "SMTP local connector "},
        {&settings::EnableNNTPPrecache, &S::enableNNTPPrecache, "NNTP precache "},
        {&settings::EnableETRNClient, &S::enableETRNClient, "ETRN client service "},
        {&settings::EnableETRNServer, &S::enableETRNServer, "ETRN server "},
        {&settings::EnableTollivar, &S::enableTollivar, "Tollivar "},
        {&settings::TollivarLocalMailFirst, &S::tollivarLocalMailFirst,
         "Tollivar runs local spoolers first "},
        {&settings::PrePing, &S::prePing, "PrePing "},
        {&settings::PendrakeEnabled, &S::pendrakeEnabled, "Pendrake "},
        {&settings::EnableXStealth, &S::enableXStealth, "XStealth "},
        {&settings::POPServerAllowBlankPasswords, &S::allowBlankPasswords,
         "POP server accepting blank passwords "},
        {&settings::KeepSafeCopy, &S::keepSafeCopy, "Safe copy of messages from POP collection "},
        {&settings::RemoveSafeFiles, &S::removeSafeFiles, "Safe directory cleanup "},
        {&settings::Dedupe, &S::dedupe, "POP download message deduplication "},
        {&settings::PasswordsShownInLog, &S::passwordsShownInLog,
         "Password display in log window "},
        {&settings::AutoCreateUsers, &S::autoCreateUsers, "UserLink auto create users "},
        {&settings::UserLinkWelcome, &S::userLinkWelcome, "UserLink create welcome message "},
        {&settings::EnableUserLink, &S::enableUserLink, "UserLink system "},
        {&settings::UserLinkCopyForward, &S::userLinkCopyForward,
         "UserLink keep copy when forwarding "},
        {&settings::UserLinkForwardAttached, &S::userLinkForwardAttached,
         "UserLink forward messages as attachments "},
        {&settings::UserLinkNotify, &S::userLinkNotify, "UserLink NetNotify "},
        {&settings::ForceNetWarePasswordIntegration, &S::forceNetWarePasswordIntegration,
         "Global password integration "},
        {&settings::IntegrateNetWareGroups, &S::integrateNetWareGroups,
         "NetWare group integration "},
        {&settings::HostDomainNotification, &S::hostDomainNotification, "Host domain NetNotify "},
        {&settings::RemoteDomainNotification, &S::remoteDomainNotification,
         "Remote domain NetNotify "},
        {&settings::HostIncludeSubject, &S::hostIncludeSubject,
         "Host domain NetNotify message subject append "},
        {&settings::RemoteIncludeSubject, &S::remoteIncludeSubject,
         "Remote domain NetNotify message subject append "},
        {&settings::StationNotifyDeduplication, &S::stationNotifyDeduplication,
         "NetNotify station dedupe "},
        {&settings::SMTPNotifyOverrideClient, &S::smtpNotifyOverrideClient, "DSN client override "},
        {&settings::EnableManagerCC, &S::enableManagerCC, "ManagerCC "},
        {&settings::EnableManagerDownloadCC, &S::enableManagerDownloadCC,
         "ManagerCC download activation "},
        {&settings::EnableManagerLocalSMTPCC, &S::enableManagerLocalSMTPCC,
         "ManagerCC local SMTP activation "},
        {&settings::EnableManagerOutboundCC, &S::enableManagerOutboundCC,
         "ManagerCC outbound SMTP activation "},
        {&settings::EnableManagerInboundSMTPCC, &S::enableManagerInboundSMTPCC,
         "ManagerCC inbound SMTP activation "},
        {&settings::ManagerCCAsAttachment, &S::managerCCAsAttachment,
         "ManagerCC forward as attachment "},
        {&settings::EnableHousekeeperPurge, &S::enableHousekeeperPurge, "Housekeeping purger "},
        {&settings::PurgeMSGFiles, &S::purgeMSGFiles, "Message file purging "},
        {&settings::UseNETDB, &S::useNETDB, "DNS calls using NETDB.NLM "},
        {&settings::EnableDNSCache, &S::enableDNSCache, "DNS cache "},
        {&settings::EnableMXCache, &S::enableMXCache, "MX cache "},
        {&settings::SendAudit, &S::sendAudit, "E-mail audit summary "},
        {&settings::WrapLines, &S::wrapLines, "Printing line wrap "},
        {&settings::HoldJobs, &S::holdJobs, "Printing job hold "},
        {&settings::ResetPrinter, &S::resetPrinter, "Printer reset "},
        {&settings::AllowExternalPriorityActivation, &S::allowExternalPriorityActivation,
         "External message priority activation "},
    };
    // The message is copied into the row's string and the group stays kNoGroup, so storing the
    // flag is all that a change of these switches does.
    for (const Row& row : kRows) t.push_back({row.setting, row.message, Switch(row.field)});
    const Setting* const kPriorityLevels[] = {
        &settings::PriorityLevel1Accepted, &settings::PriorityLevel2Accepted,
        &settings::PriorityLevel3Accepted, &settings::PriorityLevel4Accepted,
        &settings::PriorityLevel5Accepted};
    // The messages count the levels from 1 and the array from 0. As elements of an array the flags
    // need FlagAt, with the level captured by value.
    for (int level = 0; level < 5; ++level)
        t.push_back(
            {kPriorityLevels[level], "Scan for message priority " + N(level + 1) + " ",
             FlagAt([level](S& s) -> AtomicFlag& { return s.priorityLevelAccepted[level]; })});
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
    // Finds the list in the state when a line is applied, not when the row is built. The pointer
    // is borrowed from the state, which stays the owner, and it may be null.
    List* (*list)(EngineState&);
};

// The console sends the mode's position: 0 allow, 1 deny.
template <class List>
LiveSetting SecurityModeSetting(const SecurityModeRow<List>& row) {
    // Copied out because the handler outlives the `row` it came from, which is a local of
    // AddSecurityModeRows. Inside the handler, `row` means the table row passed in with the line.
    auto list = row.list;
    return {row.setting, std::string(row.service) + " security mode set to ",
            [list](EngineContext& c, std::string_view v, const LiveSetting& row) {
                List* target = list(c.state);
                // Without a list there is nowhere to keep the mode, so the line has no effect and
                // is not logged.
                if (!target) return false;
                // Any number other than 0 means deny; an empty value or a word reads as 0 and
                // means allow.
                auto mode =
                    ReadNumber(v) != 0 ? engine::SecurityMode::Deny : engine::SecurityMode::Allow;
                if (target->Mode() == mode) return false;
                target->SetMode(mode);
                LogWord(row.message, mode == engine::SecurityMode::Deny ? "deny" : "allow");
                return true;
            }};
}

void AddSecurityModeRows(Rows& t) {
    // The indexes into otherServiceAccess are fixed by hand: 0 for IMAP, 2 for HTTP and 3 for
    // Kavrin. Index 1 has no row here.
    const SecurityModeRow<IpSecurityList> kFirewalls[] = {
        {&settings::POPSecurityMode, "POP", [](S& s) { return s.popAccess.get(); }},
        {&settings::SMTPSecurityMode, "SMTP", [](S& s) { return s.smtpAccess.get(); }},
        {&settings::IMAPSecurityMode, "IMAP", [](S& s) { return s.otherServiceAccess[0].get(); }},
        {&settings::HTTPSecurityMode, "HTTP", [](S& s) { return s.otherServiceAccess[2].get(); }},
        {&settings::KavrinSecurityMode, "Kavrin",
         [](S& s) { return s.otherServiceAccess[3].get(); }},
        {&settings::AntiRelaySecurityMode, "Anti-relay", [](S& s) { return s.antiRelay.get(); }},
    };
    // A second array is needed because these lists are of another type; the template lets both
    // kinds share one handler.
    const SecurityModeRow<AddressSecurityList> kRejections[] = {
        {&settings::MAILFROMSecurityMode, "MAIL FROM",
         [](S& s) { return s.senderRejection.get(); }},
        {&settings::RCPTTOSecurityMode, "RCPT TO", [](S& s) { return s.recipientRejection.get(); }},
    };
    for (const auto& row : kFirewalls) t.push_back(SecurityModeSetting(row));
    for (const auto& row : kRejections) t.push_back(SecurityModeSetting(row));
}

// The rows in their order of entry, and an index over them. The index holds pointers into `rows`,
// so the vector must not grow or be reordered once the index has been filled.
struct SetTable {
    Rows rows;
    std::unordered_map<std::string, const LiveSetting*> byName;
};

const SetTable& Table() {
    // Built on the first call and kept until the program ends, so spans, pointers and string views
    // into it stay usable. C++ runs the initialiser of such a static once even if several threads
    // arrive together.
    static const SetTable table = [] {
        SetTable t;
        AddListenerRows(t.rows);
        AddLogRows(t.rows);
        AddTimeoutRows(t.rows);
        AddNumberRows(t.rows);
        AddTextRows(t.rows);
        AddOptionRows(t.rows);
        AddSwitchRows(t.rows);
        AddSecurityModeRows(t.rows);
        // These rows have to be in before the index is filled, because growing the vector moves
        // its elements and would leave earlier pointers dangling.
        for (LiveSetting& row : RereadSettingRows()) t.rows.push_back(std::move(row));
        // emplace keeps the first entry when a name occurs twice, so the earlier row wins. Name()
        // gives the older name for a row marked byOlderName, which lets the blank password switch
        // be found under both of its names.
        for (const LiveSetting& row : t.rows) t.byName.emplace(FoldName(row.Name()), &row);
        // Returning the table does not disturb the index: a moved vector hands over its storage,
        // so the rows keep their addresses.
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
        // Settings are compared by address, so the caller must pass the catalogue's own object and
        // not a copy. Rows under an older name are skipped, so the blank password switch answers
        // with "POP server accepting blank passwords ".
        if (row.setting != &setting || row.byOlderName) continue;
        std::string_view message = row.message;
        // "SMTP send timeout set to %s minutes" gives "SMTP send timeout set to ". Without a "%s"
        // find returns npos, and substr then yields the whole message. The view points into the
        // table's own string.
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
    // The name is folded in the same way as the keys of the index, which is what makes the search
    // blind to case.
    auto it = byName.find(FoldName(fields->first));
    // An unknown name is passed over without a log line, and the file's remaining lines are still
    // applied.
    if (it == byName.end()) return kNoGroup;
    const LiveSetting& row = *it->second;
    // The row is handed to its own handler because the handlers do not store their message or
    // setting and read both from it. The group is returned only for a real change: the POP port
    // sent again with its present value leaves the listener running.
    return row.apply(context, fields->rest, row) ? row.group : kNoGroup;
}

}  // namespace veltrane::engine
