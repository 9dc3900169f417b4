// Delta files: the scan, the check and split, the group actions and the SET,
// ADD, MOD and DEL handlers.
#include "server/engine/live_update.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <unordered_map>

#include "common/password_codec.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/audit.h"
#include "server/engine/text_utils.h"

namespace veltrane::engine {

namespace {

// Exactly 20 bytes, the CR LF included: four for "SRC,", fourteen for "Veltrane Admin" and two for
// the line end. CleanAdminUpdateFiles reads a 20-byte head and compares it whole, so a longer or
// shorter text needs its buffer resized with it. As a line of a delta file it passes the comma
// check and is then ignored, because ApplyUpdateLine knows no verb SRC.
constexpr std::string_view kAdminFirstLine = "SRC,Veltrane Admin\r\n";

// ---------------------------------------------------------------------------
// Reading values

// A decimal number as the C library reads it: leading blanks, a sign, the
// digits up to the first other character; no digits give 0.
long long ReadNumber(std::string_view text) {
    // The scan goes through three stages that share this index: blanks, one optional sign, digits.
    // Text with no digit after the sign falls through with value 0, so "", "abc" and "+-5" give 0,
    // while "12x" gives 12.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // The increment inside the comparison consumes the sign whether it is plus or minus; only a
    // minus sets the flag.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Once the value has twelve digits further digits are skipped instead of added, so the
        // result stays below 10^12 and cannot overflow, even after a handler multiplies it by its
        // unit. "1234567890123" is read as 123456789012. Range checks in the handlers then see a
        // large number and not a wrapped one.
        if (value < 100000000000LL) value = value * 10 + (text[i] - '0');
        ++i;
    }
    return negative ? -value : value;
}

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper has undefined behaviour for negative
    // values, which a plain char above 0x7F may have.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string N(long long value) {
    return std::to_string(value);
}

// A message and the value behind it, or the value in place of its "%s".
void LogWithValue(int level, std::string_view message, const std::string& value) {
    LogEventFormat(level, message, value);
}

// The word is appended directly, so a message must bring its own trailing blank: "Log rollover "
// becomes "Log rollover enabled".
void SwitchMessage(std::string_view message, bool on) {
    LogEvent(kLogLimited, std::string(message) + (on ? "enabled" : "disabled"));
}

using SetHandler = std::function<int(EngineContext&, std::string_view)>;

// ---------------------------------------------------------------------------
// Handler builders

SetHandler Switch(AtomicFlag EngineState::*field, const char* message, int group = kNoGroup) {
    // The handler keeps the message as a bare pointer for as long as the table exists, which is
    // the life of the process. Callers must therefore pass a literal or a text that is stored as
    // long. The returned group tells ProcessUpdateFile which follow-up to run after the last line
    // of the file; kNoGroup asks for none.
    return [field, message, group](EngineContext& c, std::string_view v) {
        bool on = ReadNumber(v) != 0;
        AtomicFlag& flag = c.state.*field;
        // An unchanged value ends here without a log line and without a group, so sending the full
        // configuration again does not restart a listener. The comparison is between truth values:
        // with the flag on, "1" and "2" are both no change.
        if (flag.load() == on) return kNoGroup;
        // The flag is stored before the group is reported, so the follow-up that runs at the end
        // of the file already reads the new value.
        flag = on;
        SwitchMessage(message, on);
        return group;
    };
}

// A switch with its own texts for on and off.
SetHandler Switch2(AtomicFlag EngineState::*field, const char* onText, const char* offText) {
    // Used where "enabled" and "disabled" would not read well after the text. There is no group
    // parameter: these settings take effect by the stored flag alone.
    return [field, onText, offText](EngineContext& c, std::string_view v) {
        bool on = ReadNumber(v) != 0;
        AtomicFlag& flag = c.state.*field;
        if (flag.load() == on) return kNoGroup;
        flag = on;
        LogEvent(kLogLimited, on ? onText : offText);
        return kNoGroup;
    };
}

// Takes a function instead of a member pointer because a member pointer cannot name one element of
// an array such as serviceEnabled[i]. The element is looked up in the context's state on each
// call, not when the table is built.
SetHandler FlagAt(std::function<AtomicFlag&(EngineState&)> at, const char* message,
                  int group = kNoGroup) {
    return [at, message, group](EngineContext& c, std::string_view v) {
        bool on = ReadNumber(v) != 0;
        AtomicFlag& flag = at(c.state);
        if (flag.load() == on) return kNoGroup;
        flag = on;
        SwitchMessage(message, on);
        return group;
    };
}

// A number stored times `unit`; out of [low, high] it takes the fallback.
struct NumberRule {
    // The bounds, the fallback and the logged number are in the unit of the delta file; only the
    // stored value is multiplied. With unit 60, a value of 15 is stored as 900 and logged as 15.
    long long unit = 1;
    // Both bounds are inclusive.
    long long low = 0;
    long long high = 0;
    // Also counted before the multiplication, and not itself checked against the bounds.
    long long fallback = 0;
    // When set, a number out of range leaves the stored value alone and logs nothing, and the
    // fallback is not used.
    bool ignoreOutOfRange = false;
};

// The atomic's type is a parameter so that 32-bit and 64-bit settings share one handler;
// value_type gives the width of the final cast.
template <class Atomic>
SetHandler NumberAt(std::function<Atomic&(EngineState&)> at, NumberRule rule, const char* message,
                    int group = kNoGroup) {
    return [at, rule, message, group](EngineContext& c, std::string_view v) {
        long long n = ReadNumber(v);
        Atomic& target = at(c.state);
        // The number is compared as it was sent, before the range check. With bounds 1 to 99, a
        // fallback of 3 and 3 already stored, "500" is not equal to 3, so it goes on, becomes 3,
        // and is stored, logged and reported with its group once more.
        if (static_cast<long long>(target.load()) == n * rule.unit) return kNoGroup;
        if (n < rule.low || n > rule.high) {
            if (rule.ignoreOutOfRange) return kNoGroup;
            n = rule.fallback;
        }
        target = static_cast<typename Atomic::value_type>(n * rule.unit);
        // The number logged is the one after the fallback, in the file's unit, so the log shows
        // what is in force and not what was asked for.
        LogWithValue(kLogLimited, message, N(n));
        return group;
    };
}

// The product of the number and its unit is narrowed to 32 bits here, so a rule passed to this
// builder needs a high bound whose product with the unit still fits. For 10080 minutes that is
// 604800 seconds.
SetHandler Number(AtomicInt EngineState::*field, NumberRule rule, const char* message,
                  int group = kNoGroup) {
    return NumberAt<AtomicInt>([field](EngineState& s) -> AtomicInt& { return s.*field; }, rule,
                               message, group);
}

// A 16-bit port: 0 gives the default.
SetHandler PortAt(std::function<AtomicPort&(EngineState&)> at, std::uint16_t fallback,
                  const char* message, int group = kNoGroup) {
    return [at, fallback, message, group](EngineContext& c, std::string_view v) {
        // Only the low 16 bits are kept: 65561 becomes 25, and 65536 becomes 0 and so takes the
        // default below.
        auto port = static_cast<std::uint16_t>(ReadNumber(v) & 0xFFFF);
        AtomicPort& target = at(c.state);
        // The comparison comes before the default is filled in. A 0 sent while the default port is
        // already stored is therefore treated as a change: the same port is stored and logged
        // again, and the group is reported.
        if (target.load() == port) return kNoGroup;
        if (port == 0) port = fallback;
        target = port;
        LogWithValue(kLogLimited, message, N(port));
        return group;
    };
}

// An idle time-out of the socket layer: minutes (or seconds), 1 to 99, else ignored.
SetHandler Timeout(std::function<AtomicInt&(EngineState&)> at, long long unit,
                   const char* message) {
    // The 0 stands in the fallback's place and is not reached, because the last member makes
    // NumberAt leave numbers outside 1 to 99 alone.
    return NumberAt<AtomicInt>(at, NumberRule{unit, 1, 99, 0, true}, message);
}

// A text setting: cleared by an empty value.
struct TextMessages {
    // Ends in a blank if the value follows it; a row that hides its value gives the full sentence
    // instead.
    const char* set;
    const char* cleared;
    const char* memory;
    // False for passwords: the log then gets the bare text and the value stays out of it.
    bool showValue = true;
};
// The optional conversion turns the text of the file into the form that is stored. It runs first,
// so the test for a change, the test for empty and the store all work on the converted text.
SetHandler Text(std::function<SharedText&(EngineState&)> at, TextMessages m,
                std::function<std::string(std::string_view)> convert = nullptr) {
    return [at, m, convert](EngineContext& c, std::string_view v) {
        std::string value = convert ? convert(v) : std::string(v);
        SharedText& target = at(c.state);
        // The text is held in a local while it is compared, and the comparison is made only if Get
        // returns one. Without a current text the handler goes on, even for an empty value.
        auto current = target.Get();
        if (current && *current == value) return kNoGroup;
        if (value.empty()) {
            target.Clear();
            // The postmaster row is recognised by the content of its message, so this literal and
            // the one in AddTextRows must change together. That row has an empty text for the
            // cleared case, and without this branch an empty line would be logged in place of the
            // warnings.
            if (std::string_view(m.set) == "Postmaster address set to ") {
                LogEvent(kLogNone, "WARNING!!!  Postmaster address parameter cleared");
                LogEvent(kLogNone, "WARNING!!!  Postmaster is a required parameter");
            } else {
                LogEvent(kLogLimited, m.cleared);
            }
            return kNoGroup;
        }
        target.Set(value);
        LogEvent(kLogLimited, m.showValue ? std::string(m.set) + value : std::string(m.set));
        return kNoGroup;
    };
}

// A text that is never cleared: any other value is stored.
SetHandler PlainText(std::function<SharedText&(EngineState&)> at, const char* message,
                     bool showValue) {
    // An empty value is stored as an empty text here, where Text would clear the setting. Use this
    // builder only where an empty text is a valid setting, such as a notification message.
    return [at, message, showValue](EngineContext& c, std::string_view v) {
        SharedText& target = at(c.state);
        auto current = target.Get();
        if (current && *current == v) return kNoGroup;
        target.Set(std::string(v));
        LogEvent(kLogLimited,
                 showValue ? std::string(message) + std::string(v) : std::string(message));
        return kNoGroup;
    };
}

// A cache age in seconds with the flag that says whether it applies.
SetHandler CacheAge(AtomicInt EngineState::*age, AtomicFlag EngineState::*inForce,
                    const char* disabledText, const char* setText) {
    // The age and its flag are two separate settings in the state. Switching off leaves the number
    // as it was, and a later number switches the limit on again in the same step.
    return [age, inForce, disabledText, setText](EngineContext& c, std::string_view v) {
        EngineState& s = c.state;
        // Only the first letter is looked at, in either case, so "Disabled" and "d" both switch
        // the limit off. This must come before ReadNumber, which would read such a word as the age
        // 0.
        if (!v.empty() && (v[0] == 'D' || v[0] == 'd')) {
            if (!(s.*inForce).load()) return kNoGroup;
            s.*inForce = false;
            LogEvent(kLogLimited, disabledText);
            return kNoGroup;
        }
        long long n = ReadNumber(v);
        // Both parts must match to count as unchanged. With 300 stored and the flag off, a value
        // of 300 has to go through, because it switches the limit on again.
        if ((s.*inForce).load() && (s.*age).load() == n) return kNoGroup;
        // The number goes in before the flag, so the limit is not switched on over the old number.
        s.*age = static_cast<std::int32_t>(n);
        s.*inForce = true;
        LogWithValue(kLogLimited, setText, N(n));
        return kNoGroup;
    };
}

// A log setting: stored in the engine state's copy and handed to the log at once.
SetHandler LogOption(std::function<int&(LogSettings&)> at,
                     std::function<const char*(long long)> message, int group = kNoGroup) {
    // The settings sit in a plain structure that the log takes as a whole, so the handler edits
    // the state's copy and then passes on the full structure. Changing the copy without the
    // Configure call would leave the log on its old settings.
    return [at, message, group](EngineContext& c, std::string_view v) {
        long long n = ReadNumber(v);
        int& target = at(c.state.log);
        if (target == n) return kNoGroup;
        target = static_cast<int>(n);
        c.log.Configure(c.state.log);
        // The message function may return null for a number it has no text for; the number is then
        // stored and handed on without a log line. Configure has already run, so this line is
        // logged with the new setting in place.
        if (const char* text = message(n)) LogEvent(kLogLimited, text);
        return group;
    };
}

// The counterpart of Switch for log settings: the fields are plain bools in LogSettings and not
// atomics in the state, and the change has to be handed over through Configure.
SetHandler LogSwitch(bool LogSettings::*field, const char* message, int group = kNoGroup) {
    return [field, message, group](EngineContext& c, std::string_view v) {
        bool on = ReadNumber(v) != 0;
        if (c.state.log.*field == on) return kNoGroup;
        c.state.log.*field = on;
        c.log.Configure(c.state.log);
        SwitchMessage(message, on);
        return group;
    };
}

using SetTable = std::unordered_map<std::string, SetHandler>;

// Adds five names for each service, formed from its prefix: for "POP" they are EnablePOPServer,
// POPServerBindSpecific, POPServerIPBindAddress, POPServerListenPort and MaxPOPClients. The five
// handlers of one service report the same group, so a file that changes several of them causes one
// follow-up and not five.
void AddListenerRows(SetTable& t) {
    // One row describes a service; the loop below copies what the handlers need out of it. The
    // index picks the service's element in the state's arrays and must belong to the same service
    // as the client limit and the group.
    struct Service {
        ListenerIndex index;
        const char* word;    // "POP", "SMTP", ...
        const char* prefix;  // the delta names' middle part
        // Reported when a setting of the service changes; RunGroupActions looks at these numbers
        // after the whole file has been applied.
        int group;
        // Taken when the file sends port 0, or a number whose low 16 bits are 0.
        std::uint16_t defaultPort;
        // The highest client limit accepted, inclusive; the lowest is 1.
        long long maxHigh;
        // Stored when the limit sent is below 1 or above maxHigh: 0 clients for POP gives 50.
        long long maxFallback;
        AtomicInt EngineState::*max;
    };
    static const Service kServices[] = {
        {kPopListener, "POP", "POP", kPopListenerGroup, 110, 60000, 50,
         &EngineState::maxPOPClients},
        {kSmtpListener, "SMTP", "SMTP", kSmtpListenerGroup, 25, 60000, 50,
         &EngineState::maxSMTPClients},
        {kImapListener, "IMAP", "IMAP", kImapListenerGroup, 143, 60000, 50,
         &EngineState::maxIMAPClients},
        {kNntpListener, "NNTP", "NNTP", kNntpListenerGroup, 119, 60000, 256,
         &EngineState::maxNNTPClients},
        {kHttpListener, "HTTP", "HTTP", kHttpListenerGroup, 80, 60000, 256,
         &EngineState::maxHTTPClients},
        {kKavrinListener, "Kavrin", "Kavrin", kKavrinListenerGroup, 13976, 256, 50,
         &EngineState::maxKavrinClients},
    };
    // The messages live as long as the table; keep their texts here.
    static std::vector<std::string> texts;
    // The handlers keep pointers into these strings, and a vector that grows moves its strings,
    // which can leave such pointers dangling. Six services with five texts each make 30 entries,
    // so the 64 reserved places are enough and no move happens. Raise the number before adding
    // rows that would pass it.
    texts.reserve(64);
    // The returned pointer stays valid only while the vector does not reallocate, which the
    // reservation above ensures.
    auto keep = [](std::string text) {
        texts.push_back(std::move(text));
        return texts.back().c_str();
    };
    for (const Service& sv : kServices) {
        std::string p = sv.prefix;
        std::string w = sv.word;
        ListenerIndex i = sv.index;
        // The names are stored in the form FoldName gives, and ApplyUpdateSet folds the name from
        // the file in the same way before its lookup. A key added without FoldName might not be
        // found.
        t[FoldName("Enable" + p + "Server")] =
            FlagAt([i](EngineState& s) -> AtomicFlag& { return s.serviceEnabled[i]; },
                   keep(w + " server "), sv.group);
        t[FoldName(p + "ServerBindSpecific")] =
            FlagAt([i](EngineState& s) -> AtomicFlag& { return s.bindSpecific[i]; },
                   keep("Explicit IP binding for " + w + " server "), sv.group);
        // Stored outside the handler's lambda, because the text has to be kept once when the table
        // is built and not on each call.
        const char* bind_text = keep(w + " server IP binding set to ");
        int group = sv.group;
        // Written out instead of using Text because a change must report the service's group, and
        // because an empty address is stored here and not cleared.
        t[FoldName(p + "ServerIPBindAddress")] = [i, bind_text, group](EngineContext& c,
                                                                       std::string_view v) {
            SharedText& target = c.state.bindAddress[i];
            // Both tests are needed: an address that was never set may compare equal to an empty
            // value, and the IsSet test lets that first empty value be stored.
            if (target.Value() == v && target.IsSet()) return kNoGroup;
            target.Set(std::string(v));
            LogEvent(kLogLimited, std::string(bind_text) + std::string(v));
            return group;
        };
        t[FoldName(p + "ServerListenPort")] =
            PortAt([i](EngineState& s) -> AtomicPort& { return s.listenPort[i]; }, sv.defaultPort,
                   keep(w + " server listen port set to "), sv.group);
        // The number of clients takes the place of "%s" in the kept text.
        t[FoldName("Max" + p + "Clients")] = Number(
            sv.max, NumberRule{1, 1, sv.maxHigh, sv.maxFallback},
            keep(w + " server will allow a maximum of %s simultaneous connections"), sv.group);
    }
}

// The three settings that decide which file is written and how it is opened report kLogFileGroup,
// so the log is reopened once after the last line of the delta file. The others take effect
// through Configure alone.
void AddLogRows(SetTable& t) {
    // This flag lives in the engine state and not in LogSettings, so the plain Switch is right and
    // no Configure call is needed.
    t[FoldName("LogEventsToConsole")] =
        Switch(&EngineState::logToConsole, "Display log to console screen ");
    t[FoldName("LogEventsToFile")] =
        LogSwitch(&LogSettings::to_file, "File logging ", kLogFileGroup);
    t[FoldName("LogTime")] = LogSwitch(&LogSettings::time, "Time logging ");
    t[FoldName("LogDate")] = LogSwitch(&LogSettings::date, "Date logging ");
    t[FoldName("RolloverLog")] = LogSwitch(&LogSettings::roll, "Log rollover ");
    // The name is completed first and compared afterwards, so a relative name and the full path of
    // the same file count as equal.
    t[FoldName("LogFile")] = [](EngineContext& c, std::string_view v) {
        std::string path = sys::ToSlashes(v);
        // A path with neither a leading slash nor a volume is relative and goes behind the base
        // directory. The two are joined without a separator, so the base directory has to end in
        // one.
        if (!path.empty() && path[0] != '/' && !sys::NamesForeignVolume(path))
            path = c.state.folders[kBaseDir] + path;
        if (sys::EqualsNoCase(path, c.state.log.file)) return kNoGroup;
        c.state.log.file = path;
        c.log.Configure(c.state.log);
        // The log line shows the name as the file gave it, not the completed path.
        LogEvent(kLogLimited, "Log filename changed to " + std::string(v));
        // Configure has handed over the new name; the log is reopened by RunGroupActions once the
        // remaining lines of the file are applied.
        return kLogFileGroup;
    };
    t[FoldName("LogRollFrequency")] = LogOption(
        [](LogSettings& l) -> int& { return l.roll_frequency; },
        [](long long n) { return n == 1 ? "Log roll set to weekly" : "Log roll set to daily"; });
    t[FoldName("LogRollHourOfDay")] = [](EngineContext& c, std::string_view v) {
        long long n = ReadNumber(v);
        if (c.state.log.roll_time == n) return kNoGroup;
        // Hours run from 0 to 23; anything else means midnight, so 24 is stored as 0. The
        // comparison above uses the number as sent, so with 0 stored a 24 is still logged as a
        // change.
        if (n < 0 || n > 23) n = 0;
        c.state.log.roll_time = static_cast<int>(n);
        c.log.Configure(c.state.log);
        LogEvent(kLogLimited, "Log roll time of day changed");
        return kNoGroup;
    };
    t[FoldName("LogRollDayOfWeek")] =
        LogOption([](LogSettings& l) -> int& { return l.roll_day; },
                  [](long long n) -> const char* {
                      // The position is the stored number: 0 is Monday and 6 is Sunday.
                      static const char* const kDays[] = {
                          "Log roll day set to Monday",    "Log roll day set to Tuesday",
                          "Log roll day set to Wednesday", "Log roll day set to Thursday",
                          "Log roll day set to Friday",    "Log roll day set to Saturday",
                          "Log roll day set to Sunday"};
                      // The bounds test keeps the index inside the table; for other numbers null
                      // tells LogOption to write no line.
                      return n >= 0 && n <= 6 ? kDays[n] : nullptr;
                  });
    t[FoldName("LogStartupMode")] = LogOption(
        [](LogSettings& l) -> int& { return l.start_mode; },
        [](long long n) {
            return n == 0 ? "Log startup set to append" : "Log startup set to create new file";
        });
    t[FoldName("LogLevel")] =
        LogOption([](LogSettings& l) -> int& { return l.level; },
                  [](long long n) -> const char* {
                      // Indexed by the level itself, from 0 for none to 4 for diagnostic, so the
                      // order of the texts must follow the numbers.
                      static const char* const kLevels[] = {
                          "Log level set to none", "Log level set to limited",
                          "Log level set to informational", "Log level set to verbose",
                          "Log level set to diagnostic"};
                      return n >= 0 && n <= 4 ? kLevels[n] : nullptr;
                  });
    t[FoldName("LogWriteMode")] = LogOption([](LogSettings& l) -> int& { return l.write_mode; },
                                            [](long long n) {
                                                return n == 0
                                                           ? "Log write mode set to exclusive"
                                                           : "Log write mode set to open and close";
                                            },
                                            kLogFileGroup);
}

void AddTimeoutRows(SetTable& t) {
    // Builds the access function for one field of the nested time-out structure, which a member
    // pointer of EngineState cannot reach. The field is captured by value, so the function does
    // not depend on this helper's scope.
    auto at = [](AtomicInt ConnectionTimeouts::*f) {
        return [f](EngineState& s) -> AtomicInt& { return s.timeouts.*f; };
    };
    // The factor 60 turns minutes into stored seconds: 5 is stored as 300 and logged as 5 minutes.
    // It has to agree with the word "minutes" in the text.
    t[FoldName("POPCollectTimeout")] = Timeout(at(&ConnectionTimeouts::popCollector), 60,
                                               "POP collector timeout set to %s minutes");
    t[FoldName("SMTPSendTimeout")] =
        Timeout(at(&ConnectionTimeouts::smtpSender), 60, "SMTP send timeout set to %s minutes");
    t[FoldName("NNTPPrecacheTimeout")] = Timeout(at(&ConnectionTimeouts::nntpPrecache), 60,
                                                 "NNTP precache timeout set to %s minutes");
    // One setting drives two limits, the DNS lookup and the MX lookup, which is why the Timeout
    // builder does not fit. Only the DNS limit is compared for a change, and both are then written
    // together.
    t[FoldName("DNSQueryTimeout")] = [](EngineContext& c, std::string_view v) {
        long long n = ReadNumber(v);
        if (c.state.timeouts.dnsLookup.load() == n * 60 || n < 1 || n > 99) return kNoGroup;
        c.state.timeouts.dnsLookup = static_cast<std::int32_t>(n * 60);
        c.state.timeouts.mxLookup = static_cast<std::int32_t>(n * 60);
        LogWithValue(kLogLimited, "DNS/MX lookup timeout set to %s minutes", N(n));
        return kNoGroup;
    };
    t[FoldName("POPClientTimeout")] =
        Timeout(at(&ConnectionTimeouts::popClient), 60, "POP client timeout set to %s minutes");
    t[FoldName("SMTPClientTimeout")] =
        Timeout(at(&ConnectionTimeouts::smtpClient), 60, "SMTP client timeout set to %s minutes");
    t[FoldName("IMAPClientTimeout")] =
        Timeout(at(&ConnectionTimeouts::imapClient), 60, "IMAP client timeout set to %s minutes");
    t[FoldName("NNTPClientTimeout")] =
        Timeout(at(&ConnectionTimeouts::nntpClient), 60, "NNTP client timeout set to %s minutes");
    // The one time-out in this group given in seconds, hence the factor 1 and the different word
    // in the text.
    t[FoldName("HTTPClientTimeout")] =
        Timeout(at(&ConnectionTimeouts::httpClient), 1, "HTTP client timeout set to %s seconds");
}

void AddNumberRows(SetTable& t) {
    using S = EngineState;
    // The braces are unit, low, high and fallback, in that order. Here 1 to 99 are accepted as
    // they are, and 0 or 100 gives 3.
    t[FoldName("SocketConnectionRetries")] =
        Number(&S::socketRetries, {1, 1, 99, 3}, "Socket connection retries set to %s times");
    t[FoldName("DNSQueryRetries")] =
        Number(&S::dnsQueryRetries, {1, 1, 99, 3}, "DNS query retries set to %s times");
    t[FoldName("DNSQueryPort")] = PortAt([](S& s) -> AtomicPort& { return s.dnsQueryPort; }, 53,
                                         "DNS queries will be made on port ");
    t[FoldName("POPCollectionPort")] =
        PortAt([](S& s) -> AtomicPort& { return s.popCollectionPort; }, 110,
               "POP collection port set to ");
    t[FoldName("SMTPSendPort")] = PortAt([](S& s) -> AtomicPort& { return s.smtpSendPort; }, 25,
                                         "SMTP connector port set to ");
    using Big = std::atomic<std::int64_t>;
    // These sizes come in kilobytes and are stored in bytes. The upper bound of 100000000
    // kilobytes makes 102400000000 bytes, which needs the 64-bit atomic; the fallback of 10240 is
    // stored as 10485760.
    t[FoldName("MaxSMTPOutboundMessageSize")] = NumberAt<Big>(
        [](S& s) -> Big& { return s.maxSMTPOutboundMessageSize; }, {1024, 1, 100000000, 10240},
        "Maximum outbound SMTP message size set to %skb");
    t[FoldName("MaxSMTPInboundMessageSize")] =
        NumberAt<Big>([](S& s) -> Big& { return s.maxSMTPInboundMessageSize; },
                      {1024, 1, 100000000, 10240}, "Maximum inbound SMTP message size set to %skb");
    t[FoldName("MaximumPOPCollectors")] = Number(&S::maximumPOPCollectors, {1, 1, 256, 5},
                                                 "Maximum number of POP collectors set to ");
    // Zero is inside the range here, so it is stored as sent, and it is also what a number out of
    // range becomes.
    t[FoldName("MaxRCPTTO")] =
        Number(&S::maxRCPTTO, {1, 0, 16384, 0}, "Maximum number of SMTP 'Rcpt To:' lines set to");
    t[FoldName("MaximumSMTPSendThreads")] = Number(&S::maximumSMTPSendThreads, {1, 1, 256, 5},
                                                   "Maximum number of SMTP connectors set to ");
    t[FoldName("PrePingTimeout")] =
        Number(&S::prePingTimeout, {1, 1, 3600, 30}, "PrePing timeout set to %s seconds");
    t[FoldName("NetNotifyMaxStations")] =
        Number(&S::notifyConnections, {1, 1, 255, 4}, "Maximum NetNotify stations set to ");
    // Minutes are stored as seconds, so the fallback of 15 becomes 900. Zero is accepted as a
    // valid interval.
    t[FoldName("SMTPRequeueInterval")] = Number(&S::smtpRequeueInterval, {60, 0, 10080, 15},
                                                "Failed delivery retry interval set to %s minutes");
    t[FoldName("SMTPRequeueLimit")] = Number(&S::smtpRequeueLimit, {1, 1, 256, 8},
                                             "SMTP will attempt delivery a maximum of %s times");
    // Has its own handler because 0 needs a different text: it switches the notice off, where any
    // other number is a count of attempts.
    t[FoldName("TransientFailureNotificationFrequency")] = [](EngineContext& c,
                                                              std::string_view v) {
        long long n = ReadNumber(v);
        if (c.state.transientFailureNotificationFrequency.load() == n) return kNoGroup;
        // Negative numbers and numbers above 256 become 2, not 0, so a mistyped value does not
        // switch the notices off.
        if (n < 0 || n > 256) n = 2;
        c.state.transientFailureNotificationFrequency = static_cast<std::int32_t>(n);
        if (n == 0)
            LogEvent(kLogLimited, "Transient failure notification disabled");
        else
            LogWithValue(kLogLimited, "Delivery problem notices will be sent every %s attempts",
                         N(n));
        return kNoGroup;
    };
    // Milliseconds, as everywhere else this setting is read.
    t[FoldName("POPWithSMTPDelay")] = Number(&S::popWithSMTPDelay, {1, 0, 86400, 0},
                                             "POP before SMTP delay time set to %s milliseconds");
    // The hour of the day, 0 to 23, with 22 for anything outside. The log line turns it into a
    // twelve-hour time.
    t[FoldName("HouseKeeping")] = [](EngineContext& c, std::string_view v) {
        long long n = ReadNumber(v);
        if (c.state.houseKeeping.load() == n) return kNoGroup;
        if (n < 0 || n > 23) n = 22;
        c.state.houseKeeping = static_cast<std::int32_t>(n);
        // Midnight and midday have their own texts because the general form would print them as
        // "0:00am" and "0:00pm". For the rest, 9 gives "9:00am" and 15 gives "3:00pm".
        if (n == 0)
            LogEvent(kLogLimited, "Tidy up hour set at midnight (will take effect next tidy up)");
        else if (n == 12)
            LogEvent(kLogLimited, "Tidy up hour set at midday (will take effect next tidy up)");
        else
            LogWithValue(kLogLimited, "Tidy up hour set at %s (will take effect next tidy up)",
                         n < 12 ? N(n) + ":00am" : N(n - 12) + ":00pm");
        return kNoGroup;
    };
    t[FoldName("SpoolRestartDelay")] = Number(&S::spoolRestartDelay, {60, 1, 240, 10},
                                              "Spooler crash detect time set to %s minutes");
    t[FoldName("TCPPacketSize")] =
        Number(&S::tcpPacketSize, {1, 8, 16384, 1024}, "TCP packet size set to %s bytes");
    t[FoldName("CopyBufferSize")] = [](EngineContext& c, std::string_view v) {
        long long n = ReadNumber(v);
        // The value is an exponent and is clamped to 0 to 7 before the shift, which keeps the
        // result between 4096 and 524288 bytes. A value of 3 gives 32768 bytes and is logged as 32
        // kb.
        n = n < 0 ? 0 : n > 7 ? 7 : n;
        std::int32_t bytes = static_cast<std::int32_t>(4096LL << n);
        // The comparison uses the resulting bytes, so 7 and 9, which both clamp to the largest
        // size, count as the same setting.
        if (c.state.copyBufferSize.load() == bytes) return kNoGroup;
        c.state.copyBufferSize = bytes;
        LogWithValue(kLogLimited, "Copy buffer size set to %s kb", N(4LL << n));
        return kNoGroup;
    };
    t[FoldName("SafeFileTTL")] =
        Number(&S::safeFileTTL, {1, 1, 365, 14}, "Safe file expiry age set to %s days");
    t[FoldName("DedupeTimeout")] =
        Number(&S::dedupeTimeout, {60, 1, 1440, 240}, "Dedupe TTL set to %s minutes");
    t[FoldName("MaxPOPPasswordAttempts")] = Number(&S::maxPOPPasswordAttempts, {1, 0, 65535, 0},
                                                   "Maximum POP client password attempts set to ");
    t[FoldName("PendrakeScanInterval")] = Number(&S::pendrakeScanInterval, {60, 1, 240, 1},
                                                 "Pendrake scan interval set to %s minutes");
    t[FoldName("PendrakeRetestInterval")] = Number(&S::pendrakeRetestInterval, {60, 1, 240, 5},
                                                   "Pendrake retest interval set to %s minutes");
    static const char* const kPriorityTexts[] = {
        "Priority timeout 1 set to %s minutes", "Priority timeout 2 set to %s minutes",
        "Priority timeout 3 set to %s minutes", "Priority timeout 4 set to %s minutes",
        "Priority timeout 5 set to %s minutes"};
    // The names count from 1 and the array from 0: PriorityTimeout1 sets element 0. The level is
    // captured by value, since the loop variable is gone when the handler runs.
    for (int level = 0; level < 5; ++level) {
        // The low bound lets negative numbers through and stores them as sent; only a number above
        // 10080, or one below the 32-bit range, becomes 0.
        t[FoldName("PriorityTimeout" + N(level + 1))] =
            NumberAt<AtomicInt>([level](S& s) -> AtomicInt& { return s.priorityTimeout[level]; },
                                {1, -2147483647LL, 10080, 0}, kPriorityTexts[level]);
    }
    t[FoldName("DefaultPriority")] =
        Number(&S::defaultPriority, {1, 1, 5, 3}, "Default message priority set to ");
    // The upper bound is the largest 32-bit number, so in practice only the lower bound of 10
    // narrows the choice; smaller numbers give 72.
    t[FoldName("LineWrapAt")] =
        Number(&S::lineWrapAt, {1, 10, 2147483647LL, 72}, "Printing line wrap start set to ");
    t[FoldName("LineWrapEnd")] =
        Number(&S::lineWrapEnd, {1, 10, 2147483647LL, 80}, "Printing line wrap end set to ");
}

void AddTextRows(SetTable& t) {
    using S = EngineState;
    // Turns a member pointer into the access function that Text and PlainText expect, so plain
    // fields and array elements such as dnsServer[i] share the same builders.
    auto at = [](SharedText S::*f) { return [f](S& s) -> SharedText& { return s.*f; }; };
    t[FoldName("PrePingHost")] =
        Text(at(&S::prePingHost), {"PrePing host set to ", "PrePing host parameter cleared",
                                   "Not enough memory to udpate PrePing host parameter"});
    // Text recognises this row by its first message, and the second is empty because the two
    // warnings take its place. Rewording the first message here alone would lose the warnings.
    t[FoldName("PostmasterAddress")] = Text(
        at(&S::postmasterAddress), {"Postmaster address set to ", "",
                                    "Not enough memory to udpate postmaster address parameter"});
    t[FoldName("AlternateServerUsername")] =
        Text(at(&S::alternateServerUsername),
             {"Alternate server username set to ", "Alternate server username parameter cleared",
              "Not enough memory to udpate Alternate server username parameter"});
    t[FoldName("SMTPRelayHost")] =
        Text(at(&S::smtpRelayHost), {"SMTP relay host set to ", "SMTP relay host parameter cleared",
                                     "Not enough memory to udpate SMTP relay host parameter"});
    static const char* const kDnsTexts[3][3] = {
        {"DNS server 1 set to ", "DNS server 1 parameter cleared",
         "Not enough memory to udpate DNS server 1 parameter"},
        {"DNS server 2 set to ", "DNS server 2 parameter cleared",
         "Not enough memory to udpate DNS server 2 parameter"},
        {"DNS server 3 set to ", "DNS server 3 parameter cleared",
         "Not enough memory to udpate DNS server 3 parameter"}};
    // DNSServer1 to DNSServer3 set elements 0 to 2. The index is captured by value, so each
    // handler keeps its own element after the loop ends.
    for (int i = 0; i < 3; ++i)
        t[FoldName("DNSServer" + N(i + 1))] =
            Text([i](S& s) -> SharedText& { return s.dnsServer[i]; },
                 {kDnsTexts[i][0], kDnsTexts[i][1], kDnsTexts[i][2]});
    t[FoldName("SendAuditTo")] = Text(
        at(&S::sendAuditTo),
        {"Audit summary e-mail address set to ", "Audit summary e-mail address parameter cleared",
         "Not enough memory to udpate audit summary e-mail address parameter"});
    t[FoldName("PrintLogin")] =
        Text(at(&S::printLogin), {"Print login name set to ", "Print login name parameter cleared",
                                  "Not enough memory to udpate print login name parameter"});
    t[FoldName("PendrakeDriverName")] =
        Text(at(&S::pendrakeDriverName),
             {"Pendrake driver name set to ", "Pendrake driver name parameter cleared",
              "Not enough memory to udpate Pendrake driver name parameter"});
    t[FoldName("PendrakeHostServer")] =
        Text(at(&S::pendrakeHostServer),
             {"Pendrake host server set to ", "Pendrake host server parameter cleared",
              "Not enough memory to udpate Pendrake host server parameter"});
    t[FoldName("PendrakeLoginName")] =
        Text(at(&S::pendrakeLoginName),
             {"Pendrake login name set to ", "Pendrake login name parameter cleared",
              "Not enough memory to udpate Pendrake login name parameter"});
    // The value arrives encoded and is decoded before it is compared and stored, so an unchanged
    // password is recognised in its stored form. The false keeps the password out of the log.
    t[FoldName("PrintPassword")] =
        Text(at(&S::printPassword),
             {"Print password set", "Print password parameter cleared",
              "Not enough memory to udpate print password parameter", false},
             [](std::string_view v) { return common::DecodePasswordText(std::string(v)); });
    // Decoded and then put in upper case, in that order: raising the case of the encoded text
    // first could change what it decodes to. The comparison for a change also uses the upper-case
    // form.
    t[FoldName("PendrakePassword")] =
        Text(at(&S::pendrakePassword),
             {"Pendrake login password set", "Pendrake login password parameter cleared",
              "Not enough memory to udpate Pendrake login password parameter", false},
             [](std::string_view v) { return Upper(common::DecodePasswordText(std::string(v))); });
    t[FoldName("PrimaryDomain")] =
        PlainText(at(&S::primaryDomain), "Primary domain configured as ", true);
    t[FoldName("NetNotifyHostDomainMessage")] =
        PlainText(at(&S::hostDomainMessage), "Updated host domain NetNotify message text", false);
    t[FoldName("NetNotifyRemoteDomainMessage")] = PlainText(
        at(&S::remoteDomainMessage), "Updated remote domain NetNotify message text", false);
}

// Most settings here choose between a few fixed modes, so each handler first maps the number to a
// stored mode and compares that mode. Two numbers that map to the same mode then count as no
// change.
void AddOptionRows(SetTable& t) {
    using S = EngineState;
    // Console positions 0 to 3: Primary, Hosted, Routed and Hosted, Any.
    t[FoldName("VeltraneServerScope")] = [](EngineContext& c, std::string_view v) {
        ServerScope scope;
        const char* text;
        switch (ReadNumber(v)) {
            case 1:
                scope = ServerScope::Hosted;
                text = "VeltraneServer scope set to 'Hosted domains'";
                break;
            case 2:
                scope = ServerScope::RoutedAndHosted;
                text = "VeltraneServer scope set to 'Named domains'";
                break;
            case 3:
                scope = ServerScope::Any;
                text = "VeltraneServer scope set to 'Any domain'";
                break;
            // Takes 0, any number not listed and text without digits, since ReadNumber gives 0 for
            // that. An unreadable value therefore selects the narrowest entry of the list, the
            // primary domain.
            default:
                scope = ServerScope::Primary;
                text = "VeltraneServer scope set to 'Primary domain'";
                break;
        }
        if (c.state.serverScope.load() == scope) return kNoGroup;
        c.state.serverScope = scope;
        LogEvent(kLogLimited, text);
        return kNoGroup;
    };
    t[FoldName("KavrinBandwidth")] = Switch2(&S::managerBandwidth, "Kavrin bandwidth set to high",
                                             "Kavrin bandwidth set to low");
    // Console positions: 0 UDP, 1 TCP. Stored as 2 datagram, 1 stream.
    t[FoldName("DNSTransport")] = [](EngineContext& c, std::string_view v) {
        // Only 1 selects TCP; 0 and other numbers give UDP. The numbers stored differ from the
        // numbers sent, so the comparison below uses the stored form.
        bool tcp = ReadNumber(v) == 1;
        int stored = tcp ? 1 : 2;
        if (c.state.dnsTransport.load() == stored) return kNoGroup;
        c.state.dnsTransport = stored;
        LogEvent(kLogLimited, tcp ? "DNS calls set to use TCP" : "DNS calls set to use UDP");
        return kNoGroup;
    };
    // Zero switches relay mode on and any other number switches it off. The flag is written on
    // each call, without a comparison and without a log line.
    t[FoldName("SMTPSendMethod")] = [](EngineContext& c, std::string_view v) {
        c.state.relayMode = ReadNumber(v) == 0;
        return kNoGroup;
    };
    t[FoldName("AuditStoreMode")] = [](EngineContext& c, std::string_view v) {
        long long n = ReadNumber(v);
        // Any number other than 0 and 1 becomes 2, which also keeps the index into the texts below
        // within its three entries.
        int mode = n == 0 ? 0 : n == 1 ? 1 : 2;
        if (c.state.auditStoreMode.load() == mode) return kNoGroup;
        c.state.auditStoreMode = mode;
        static const char* const kTexts[] = {"Audit storage mode set to fixed width fields",
                                             "Audit storage mode set to comma delimited fields",
                                             "Audit storage mode set to indexed fields"};
        LogEvent(kLogLimited, kTexts[mode]);
        return kNoGroup;
    };
    t[FoldName("AuditDateFormat")] = [](EngineContext& c, std::string_view v) {
        // Only 1 selects the day-first format; other numbers, 0 included, give the month-first
        // one.
        int format = ReadNumber(v) == 1 ? 1 : 0;
        if (c.state.auditDateFormat.load() == format) return kNoGroup;
        c.state.auditDateFormat = format;
        LogEvent(kLogLimited, format == 1 ? "Audit date format set to DD/MM/YYYY"
                                          : "Audit date format set to MM/DD/YYYY");
        return kNoGroup;
    };
    // Console positions: 0 KeepAllLogs, 1 SevenDay.
    t[FoldName("AuditRolloverMode")] = [](EngineContext& c, std::string_view v) {
        // Any number other than 0 selects the seven-day logs.
        AuditRolloverMode mode =
            ReadNumber(v) == 0 ? AuditRolloverMode::KeepAllLogs : AuditRolloverMode::SevenDay;
        if (c.state.auditRolloverMode.load() == mode) return kNoGroup;
        c.state.auditRolloverMode = mode;
        LogEvent(kLogLimited, mode == AuditRolloverMode::SevenDay
                                  ? "Audit rollover set to 7 day logs"
                                  : "Audit rollover set to keep all logs");
        return kNoGroup;
    };
    // Reports kAuditGroup, so RunGroupActions restarts auditing after the file's last line, when
    // any other audit settings of the same file are already stored.
    t[FoldName("EnableAudit")] = Switch(&S::enableAudit, "Auditing ", kAuditGroup);
    // The sense is inverted against most switches: a nonzero value turns the notifications off.
    t[FoldName("DisableDSN")] =
        Switch2(&S::disableSMTPReturnNotification, "DSN is disabled", "DSN is enabled");
    t[FoldName("DSNDefaultNotifyOnSuccess")] =
        Switch2(&S::smtpNotifyDefaultSuccess, "Default success return notification set to on",
                "Default success return notification set to off");
    t[FoldName("DSNDefaultNotifyOnFailure")] =
        Switch2(&S::smtpNotifyDefaultFailure, "Default failure return notification set to on",
                "Default failure return notification set to off");
    t[FoldName("DSNDefaultSuccessReturnFullMessage")] =
        Switch2(&S::smtpNotifyDefaultSuccessFullMessage,
                "Default success return notification set to full message return",
                "Default success return notification set to return header only");
    t[FoldName("DSNDefaultFailureReturnFullMessage")] =
        Switch2(&S::smtpNotifyDefaultFailureFullMessage,
                "Default failure return notification set to full message return",
                "Default failure return notification set to return header only");
    t[FoldName("DSNAllowClientToRequestFullReturn")] = Switch2(
        &S::smtpNotifyAllowFullReturn, "Client requests for full return messages will be allowed",
        "Client requests for full return messages will be overridden");
    // Shares its flag with the POPServerAllowBlankPasswords row in AddSwitchRows. If a file sets
    // both names, the later line decides; if the two agree, the second one finds no change and
    // logs nothing.
    t[FoldName("AllowBlankPasswords")] =
        Switch2(&S::allowBlankPasswords, "POP server will allow blank passwords",
                "POP server will reject blank passwords");
    // The four cache ages accept either a number of seconds or a word starting with D, as CacheAge
    // describes. Each row must pair an age with its own flag.
    t[FoldName("DNSCacheMinimumAge")] =
        CacheAge(&S::dnsCacheMinimumAge, &S::dnsCacheMinimumAgeInForce,
                 "Disabled DNS minimum cache age", "DNS minimum cache age set to %s seconds");
    t[FoldName("DNSCacheMaximumAge")] =
        CacheAge(&S::dnsCacheMaximumAge, &S::dnsCacheMaximumAgeInForce,
                 "Disabled DNS maximum cache age", "DNS maximum cache age set to %s seconds");
    t[FoldName("MXCacheMinimumAge")] =
        CacheAge(&S::mxCacheMinimumAge, &S::mxCacheMinimumAgeInForce,
                 "Disabled MX minimum cache age", "MX minimum cache age set to %s seconds");
    t[FoldName("MXCacheMaximumAge")] =
        CacheAge(&S::mxCacheMaximumAge, &S::mxCacheMaximumAgeInForce,
                 "Disabled MX maximum cache age", "MX maximum cache age set to %s seconds");
}

void AddSwitchRows(SetTable& t) {
    using S = EngineState;
    // One row joins a delta name, the flag it sets and its log text. The delta name need not match
    // the field: EnableHostNetNotify, for example, sets hostDomainNotification.
    struct Row {
        const char* name;
        AtomicFlag S::*field;
        // Must end in a blank, since SwitchMessage appends "enabled" or "disabled" to it.
        const char* message;
    };
    static const Row kRows[] = {
        {"AllowInvalidESMTPOptions", &S::allowInvalidESMTPOptions,
         "Allow invalid ESMTP options is "},
        {"DisableESMTP", &S::disableESMTP, "Disable ESMTP is "},
        {"DivertUnknownSMTPToPostMaster", &S::divertUnknownSMTPToPostMaster,
         "Invalid mail to Postmaster redirection "},
        {"AllowSMTPRelaying", &S::allowSMTPRelaying, "SMTP open relaying "},
        {"AcceptFromForeignClients", &S::acceptFromForeignClients,
         "Mail acceptance from foreign clients "},
        {"DoMailFromMXLookup", &S::doMailFromMXLookup, "'Mail From:' verification "},
        {"DoRcptToMXLookup", &S::doRcptToMXLookup, "'Rcpt To:' verification "},
        {"EnforceMaxSMTPOutboundSize", &S::enforceMaxSMTPOutboundSize,
         "SMTP outbound size enforcement "},
        {"EnforceMaxSMTPInboundSize", &S::enforceMaxSMTPInboundSize,
         "SMTP inbound size enforcement "},
        {"ExpandListsInHeaders", &S::expandListsInHeaders, "Mail list header expansion "},
        {"WriteHeaderAddresses", &S::writeHeaderAddresses, "Header address stamping "},
        {"RejectRecipientsAtRcptTo", &S::rejectRecipientsAtRcptTo,
         "Unknown recipient rejection at 'RCPT TO:' "},
        {"EnableMultiMessage", &S::enableMultiMessage, "Changing log messages "},
        {"ScanReceivedLines", &S::scanReceivedLines, "Scan header received lines set to "},
        {"FakeSMTP", &S::fakeSMTP, "Fake SMTP sends "},
        {"EnablePOPCollection", &S::enablePOPCollection, "POP collection "},
        {"EnableSMTPOutExternalDomain", &S::enableSMTPOutExternalDomain,
         "SMTP external connector "},
        {"EnableSMTPOutRemoteDomain", &S::enableSMTPOutRemoteDomain, "SMTP local connector "},
        {"EnableNNTPPrecache", &S::enableNNTPPrecache, "NNTP precache "},
        {"EnableETRNClient", &S::enableETRNClient, "ETRN client service "},
        {"EnableETRNServer", &S::enableETRNServer, "ETRN server "},
        {"EnableTollivar", &S::enableTollivar, "Tollivar "},
        {"TollivarLocalMailFirst", &S::tollivarLocalMailFirst,
         "Tollivar runs local spoolers first "},
        {"PrePing", &S::prePing, "PrePing "},
        {"PendrakeEnabled", &S::pendrakeEnabled, "Pendrake "},
        {"EnableXStealth", &S::enableXStealth, "XStealth "},
        {"POPServerAllowBlankPasswords", &S::allowBlankPasswords,
         "POP server accepting blank passwords "},
        {"KeepSafeCopy", &S::keepSafeCopy, "Safe copy of messages from POP collection "},
        {"RemoveSafeFiles", &S::removeSafeFiles, "Safe directory cleanup "},
        {"Dedupe", &S::dedupe, "POP download message deduplication "},
        {"PasswordsShownInLog", &S::passwordsShownInLog, "Password display in log window "},
        {"AutoCreateUsers", &S::autoCreateUsers, "UserLink auto create users "},
        {"UserLinkWelcome", &S::userLinkWelcome, "UserLink create welcome message "},
        {"EnableUserLink", &S::enableUserLink, "UserLink system "},
        {"UserLinkCopyForward", &S::userLinkCopyForward, "UserLink keep copy when forwarding "},
        {"UserLinkForwardAttached", &S::userLinkForwardAttached,
         "UserLink forward messages as attachments "},
        {"UserLinkNotify", &S::userLinkNotify, "UserLink NetNotify "},
        {"ForceNetWarePasswordIntegration", &S::forceNetWarePasswordIntegration,
         "Global password integration "},
        {"IntegrateNetWareGroups", &S::integrateNetWareGroups, "NetWare group integration "},
        {"EnableHostNetNotify", &S::hostDomainNotification, "Host domain NetNotify "},
        {"EnableRemoteNetNotify", &S::remoteDomainNotification, "Remote domain NetNotify "},
        {"EnableHostNetNotifySubjectAppend", &S::hostIncludeSubject,
         "Host domain NetNotify message subject append "},
        {"EnableRemoteNetNotifySubjectAppend", &S::remoteIncludeSubject,
         "Remote domain NetNotify message subject append "},
        {"NetNotifyDedupeStations", &S::stationNotifyDeduplication, "NetNotify station dedupe "},
        {"DSNOverrideClient", &S::smtpNotifyOverrideClient, "DSN client override "},
        {"EnableManagerCC", &S::enableManagerCC, "ManagerCC "},
        {"EnableManagerDownloadCC", &S::enableManagerDownloadCC, "ManagerCC download activation "},
        {"EnableManagerLocalSMTPCC", &S::enableManagerLocalSMTPCC,
         "ManagerCC local SMTP activation "},
        {"EnableManagerOutboundCC", &S::enableManagerOutboundCC,
         "ManagerCC outbound SMTP activation "},
        {"EnableManagerInboundSMTPCC", &S::enableManagerInboundSMTPCC,
         "ManagerCC inbound SMTP activation "},
        {"ManagerCCAsAttachment", &S::managerCCAsAttachment, "ManagerCC forward as attachment "},
        {"EnableHousekeeperPurge", &S::enableHousekeeperPurge, "Housekeeping purger "},
        {"PurgeMSGFiles", &S::purgeMSGFiles, "Message file purging "},
        {"DNSQueryUseNetDB", &S::useNETDB, "DNS calls using NETDB.NLM "},
        {"EnableDNSCache", &S::enableDNSCache, "DNS cache "},
        {"EnableMXCache", &S::enableMXCache, "MX cache "},
        {"SendAudit", &S::sendAudit, "E-mail audit summary "},
        {"WrapLines", &S::wrapLines, "Printing line wrap "},
        {"HoldJobs", &S::holdJobs, "Printing job hold "},
        {"ResetPrinter", &S::resetPrinter, "Printer reset "},
        {"AllowExternalPriorityActivation", &S::allowExternalPriorityActivation,
         "External message priority activation "},
    };
    // Switch copies the member pointer and the message pointer, so the handlers do not refer back
    // to the row. No group is passed: these settings need no follow-up at the end of the file.
    for (const Row& row : kRows) t[FoldName(row.name)] = Switch(row.field, row.message);
    static const char* const kPriorityTexts[] = {
        "Scan for message priority 1 ", "Scan for message priority 2 ",
        "Scan for message priority 3 ", "Scan for message priority 4 ",
        "Scan for message priority 5 "};
    // PriorityLevel1Accepted to PriorityLevel5Accepted set elements 0 to 4; FlagAt is used because
    // the flags are array elements.
    for (int level = 0; level < 5; ++level)
        t[FoldName("PriorityLevel" + N(level + 1) + "Accepted")] =
            FlagAt([level](S& s) -> AtomicFlag& { return s.priorityLevelAccepted[level]; },
                   kPriorityTexts[level]);
}

// ---------------------------------------------------------------------------
// Firewalls and address rejection. A mode is applied to its list as soon as it
// is saved, as the list's own lines are: a firewall the console reports as
// saved and applied is in force without a restart. The IMAP, NNTP and HTTP
// firewalls are read by nothing in the server, at start or here.

template <class List>
struct SecurityListRow {
    const char* modeName;  // the SET name of the mode
    const char* kind;      // the ADD, MOD and DEL kind of the list's lines
    const char* service;   // the mode's log lines: "<service> security mode set to deny"
    const char* title;     // the list's log lines: "Added <title> entry: <value>"
    // Gives the list itself, owned by the engine state, or null if the state has none. Both the
    // mode handler and SecurityListChange test for null before using it.
    List* (*list)(EngineState&);
};

// Each row ties one list to its two ways of being changed: the mode through SET and the entries
// through ADD, MOD and DEL. Adding a row here serves both, because AddSecurityModeRows and
// SecurityListChange walk this same table.
const SecurityListRow<IpSecurityList> kIpFirewalls[] = {
    {"POPSecurityMode", "POPAddressSecurity", "POP", "POP firewall",
     [](EngineState& s) { return s.popAccess.get(); }},
    {"SMTPSecurityMode", "SMTPAddressSecurity", "SMTP", "SMTP firewall",
     [](EngineState& s) { return s.smtpAccess.get(); }},
    {"KavrinSecurityMode", "KavrinAddressSecurity", "Kavrin", "Kavrin firewall",
     [](EngineState& s) { return s.otherServiceAccess[3].get(); }},
    {"AntiRelaySecurityMode", "AntiRelayAddressSecurity", "Anti-relay", "anti-relay list",
     [](EngineState& s) { return s.antiRelay.get(); }},
};

// Kept apart from the firewalls because these lists hold addresses and domains without masks, and
// so have a different type and a different change function.
const SecurityListRow<AddressSecurityList> kRejectionLists[] = {
    {"MAILFROMSecurityMode", "MAILFROMRejectionAddress", "MAIL FROM", "MAIL FROM rejection",
     [](EngineState& s) { return s.senderRejection.get(); }},
    {"RCPTTOSecurityMode", "RCPTTORejectionAddress", "RCPT TO", "RCPT TO rejection",
     [](EngineState& s) { return s.recipientRejection.get(); }},
};

// The console sends the mode's position: 0 allow, 1 deny.
template <class List>
SetHandler SecurityModeOf(const SecurityListRow<List>& row) {
    // The row is captured by copy, which is cheap as it holds only pointers. The list is fetched
    // from the state at each call, so the handler does not hold on to a list.
    return [row](EngineContext& c, std::string_view v) {
        List* list = row.list(c.state);
        // A server without this list ignores the mode silently.
        if (!list) return kNoGroup;
        // Any nonzero number means deny, so only 0, or text that reads as 0, opens the list to the
        // allow mode.
        SecurityMode mode = ReadNumber(v) != 0 ? SecurityMode::Deny : SecurityMode::Allow;
        if (list->Mode() == mode) return kNoGroup;
        list->SetMode(mode);
        LogEvent(kLogLimited, std::string(row.service) + " security mode set to " +
                                  (mode == SecurityMode::Deny ? "deny" : "allow"));
        return kNoGroup;
    };
}

void AddSecurityModeRows(SetTable& t) {
    for (const auto& row : kIpFirewalls) t[FoldName(row.modeName)] = SecurityModeOf(row);
    for (const auto& row : kRejectionLists) t[FoldName(row.modeName)] = SecurityModeOf(row);
}

// For an ADD the result is not looked at and the text says "Added", so callers must call it only
// once the entry has gone in. For MOD and DEL the flag selects between the done text and the "No
// ... to modify" or "No ... to remove" text.
void LogListChange(char verb, const char* title, std::string_view value, bool done) {
    const std::string what = std::string(title) + " entry";
    std::string text;
    if (verb == 'A')
        text = "Added " + what + ": ";
    else if (verb == 'M')
        text = done ? "Modified " + what + ": " : "No " + what + " to modify: ";
    else
        text = done ? "Removed " + what + ": " : "No " + what + " to remove: ";
    LogEvent(kLogLimited, text + std::string(value));
}

// ADD "address,mask", MOD "address,new mask" (the first entry of the address),
// DEL "address" (its first entry).
void IpListChange(IpSecurityList& list, const char* title, char verb, std::string_view value) {
    // Without a comma the position is npos; substr then takes the whole value as the address, and
    // the mask is left empty. A value "a,b" gives the address "a" and the mask "b".
    const std::size_t comma = value.find(',');
    const std::string_view address = value.substr(0, comma);
    const std::string_view mask =
        comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    if (verb == 'A') {
        // A result of -2 marks a malformed address: it is logged at the level kLogNone and the
        // line is dropped without an "Added" line.
        if (list.AddIpSecurityAddress(address, mask) == -2) {
            LogEvent(kLogNone, "Warning!  Malformed security IP address, discarding");
            return;
        }
        LogListChange(verb, title, value, true);
    } else if (verb == 'M') {
        LogListChange(verb, title, value, list.ModifyIpSecurityEntry(address, mask) == 0);
    } else {
        // Only the address identifies the entry to remove; a mask behind a comma is ignored.
        LogListChange(verb, title, value, list.RemoveIpSecurityEntry(address) == 0);
    }
}

// ADD and DEL of one address or domain; the console writes no MOD for these.
void RejectionListChange(AddressSecurityList& list, const char* title, char verb,
                         std::string_view value) {
    // A refused ADD writes no line here, where a failed DEL does. A MOD matches neither branch and
    // changes nothing.
    if (verb == 'A' && list.AddAddressSecurityEntry(value) == 0)
        LogListChange(verb, title, value, true);
    else if (verb == 'D')
        LogListChange(verb, title, value, list.RemoveAddressSecurityEntry(value) == 0);
}

// The last stop for a list line whose kind ApplyListLine does not know itself. Both tables are
// searched, and a kind found in neither is dropped without a log line.
void SecurityListChange(EngineContext& c, std::string_view kind, char verb,
                        std::string_view value) {
    for (const auto& row : kIpFirewalls)
        if (sys::EqualsNoCase(kind, row.kind))
            if (IpSecurityList* list = row.list(c.state))
                IpListChange(*list, row.title, verb, value);
    for (const auto& row : kRejectionLists)
        if (sys::EqualsNoCase(kind, row.kind))
            if (AddressSecurityList* list = row.list(c.state))
                RejectionListChange(*list, row.title, verb, value);
}

// The table is built on the first SET line and then shared, read-only, by later calls; the
// language makes the initialisation of a local static safe when threads race for it. Rows are
// assigned by name, so if two builders used the same name the later one would win.
const SetTable& SetHandlers() {
    static const SetTable table = [] {
        SetTable t;
        AddListenerRows(t);
        AddLogRows(t);
        AddTimeoutRows(t);
        AddNumberRows(t);
        AddTextRows(t);
        AddOptionRows(t);
        AddSwitchRows(t);
        AddSecurityModeRows(t);
        return t;
    }();
    return table;
}

// ---------------------------------------------------------------------------
// Lists

bool SplitKind(std::string_view text, const char* verb, std::string_view& kind,
               std::string_view& value) {
    // Cuts at the first comma only, as the value may contain commas of its own: "ScanDir,A,B"
    // gives the kind "ScanDir" and the value "A,B". Both results are views into the caller's text
    // and are valid only as long as it is.
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        LogEvent(kLogLimited, std::string("Update file ") + verb + " variable contains no data");
        return false;
    }
    kind = text.substr(0, comma);
    value = text.substr(comma + 1);
    return true;
}

bool Is(std::string_view kind, std::string_view name) {
    return sys::EqualsNoCase(kind, name);
}

// The pattern doubles as the identity of a scan folder in ScanDirChange, so both sides must build
// it here. "SYS:MAIL" and "SYS:MAIL\" both give "SYS:MAIL\*.MSG", since the separator is added
// only when the folder does not end in one.
std::string ScanPatternOf(std::string_view folder) {
    std::string pattern(folder);
    char last = pattern.empty() ? '\0' : pattern.back();
    if (last != '\\' && last != '/') pattern += '\\';
    return pattern + "*.MSG";
}

// The fields are path, login name, encoded password and "Yes" for enabled. A server name is taken
// from the path if it has one, and the path itself is kept whole.
ScanFolder BuildScanFolder(std::string_view value) {
    auto f = SplitCommaFields(value, 4);
    ScanFolder folder;
    folder.path = f[0];
    folder.searchPattern = ScanPatternOf(folder.path);
    // A server name is present if a slash that is not the first character comes before a colon:
    // "SRV1/SYS:MAIL" gives "SRV1", while "SYS:MAIL/IN" has its colon before the slash and gives
    // none.
    std::size_t slash = folder.path.find_first_of("/\\");
    if (slash != std::string::npos && slash > 0 &&
        folder.path.find(':', slash + 1) != std::string::npos && !f[1].empty()) {
        // Reached only with a login name; without one the branch below keeps just the server name
        // and drops the password.
        folder.serverName = folder.path.substr(0, slash);
        folder.login = f[1];
        // Decoded first and then put in upper case, as for the other login password in this file.
        folder.password = Upper(common::DecodePasswordText(f[2]));
    } else if (slash != std::string::npos && slash > 0 &&
               folder.path.find(':', slash + 1) != std::string::npos) {
        folder.serverName = folder.path.substr(0, slash);
    }
    // Only the word "Yes", in any case, enables the folder; an empty field or any other word
    // leaves it disabled.
    folder.enabled = sys::EqualsNoCase(f[3], "Yes");
    return folder;
}

std::string_view FirstField(std::string_view value) {
    return value.substr(0, value.find(','));
}

// An ADD inserts without looking for an equal folder, while MOD and DEL act on the first folder
// whose search pattern matches the first field of the line.
void ScanDirChange(EngineContext& c, char verb, std::string_view value) {
    std::string folder_text(FirstField(value));
    if (verb == 'A') {
        ScanFolder folder = BuildScanFolder(value);
        // The entry is built before Write is called, so the list is held only for the insertion.
        // New folders go to the front.
        c.state.scanFolders.Write(
            [&folder](auto& list) { list.insert(list.begin(), std::move(folder)); });
        LogEvent(kLogLimited, "Added MailScan dir: " + folder_text);
        return;
    }
    // The comparison uses the pattern and not the path, so a folder is found whether or not its
    // line carries the trailing backslash.
    std::string pattern = ScanPatternOf(folder_text);
    bool found = c.state.scanFolders.Write([&](std::vector<ScanFolder>& list) {
        // The loop returns right after the change: erase invalidates the iterator, and only the
        // first match is meant to go.
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (!sys::EqualsNoCase(it->searchPattern, pattern)) continue;
            // A MOD replaces the whole entry, so fields missing from the line are not carried over
            // from the old one.
            if (verb == 'M')
                *it = BuildScanFolder(value);
            else
                list.erase(it);
            return true;
        }
        return false;
    });
    if (verb == 'M')
        LogEvent(found ? kLogNone : kLogLimited,
                 found ? "MailScan dir modified" : "MailScan dir not found for modification");
    else if (found)
        LogEvent(kLogLimited, "Removed MailScan dir: " + folder_text);
}

// One function serves hosted and remote domains, which differ in their parser and table calls. For
// a DEL the value is the bare name; for ADD and MOD it is a full domain line.
void DomainChange(EngineContext& c, char verb, bool hosted, std::string_view value) {
    DomainTable* table = c.state.domains.get();
    // Without a domain table the line is ignored silently.
    if (!table) return;
    if (verb == 'D') {
        std::string name(value);
        int rc = hosted ? table->RemoveHostedDomain(name) : table->RemoveRemoteDomain(name);
        if (rc == 0)
            LogEvent(kLogLimited,
                     (hosted ? "Removed hosted domain: " : "Removed remote domain: ") + name);
        else
            LogEvent(kLogLimited, hosted ? "Hosted domain not found for removal"
                                         : "Remote domain not found for removal");
        return;
    }
    DomainEntry entry = hosted ? ParseHostedDomainLine(value) : ParseRemoteDomainLine(value);
    // Copied before the entry is moved into the table, because the log lines below still need the
    // name.
    std::string name = entry.name;
    if (verb == 'A') {
        int rc = hosted ? table->AddHostedDomain(std::move(entry))
                        : table->AddRemoteDomain(std::move(entry));
        if (rc == 0)
            LogEventFormat(kLogDiagnostic,
                           hosted ? "Hosted domain '%s' added" : "Remote domain '%s' added", name);
        else
            LogEvent(kLogNone, hosted ? "Failed to add hosted domain index entry"
                                      : "Failed to add remote domain index entry");
    } else {
        int rc = hosted ? table->ModifyHostedDomain(std::move(entry))
                        : table->ModifyRemoteDomain(std::move(entry));
        if (rc == 0)
            LogEventFormat(kLogDiagnostic,
                           hosted ? "Hosted domain '%s' modified" : "Remote domain '%s' modified",
                           name);
        else
            LogEvent(kLogNone, hosted ? "Failed to modify hosted domain index entry"
                                      : "Failed to modify remote domain index entry");
    }
}

// For a DEL the whole value is the account name; for ADD and MOD it is an account line that is
// parsed into a record. A MOD hands over a complete record, so the line has to carry the full
// account and not only the changed fields.
void UserChange(EngineContext& c, char verb, std::string_view value) {
    UserDirectory* users = c.state.users.get();
    if (!users) return;
    if (verb == 'D') {
        std::string name(value);
        if (users->RemoveUserByName(name) == 0)
            LogEventFormat(kLogLimited, "User account '%s' removed", name);
        else
            LogEventFormat(kLogLimited, "Delete user failed, account '%s' not found", name);
        return;
    }
    UserRecord record = ParseUserAccountLine(value);
    // Saved here because the record is moved away before the outcome is logged.
    std::string name = record.accountName;
    if (verb == 'A') {
        if (users->AddUser(std::move(record)) == 0)
            LogEvent(kLogLimited, "Added account: " + name);
        else
            LogEvent(kLogNone, "Out of memory adding user: " + name);
    } else {
        if (users->ReplaceUser(std::move(record)) == 0)
            LogEvent(kLogLimited, "Modified account: " + name);
        else
            LogEventFormat(kLogNone, "User '%s' not found for modification", name);
    }
}

// A DEL takes the alias alone, so it is handled before the check for a comma, which only
// "alias,target" needs.
void AliasChange(EngineContext& c, char verb, std::string_view value) {
    UserDirectory* users = c.state.users.get();
    if (!users) return;
    if (verb == 'D') {
        std::string name(value);
        if (users->RemoveAlias(name) == 0)
            LogEventFormat(kLogLimited, "Removed alias entry - %s", name);
        else
            LogEventFormat(kLogLimited, "Alias entry '%s' not found", name);
        return;
    }
    std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) {
        LogEvent(kLogNone, verb == 'A' ? "Add alias failed, incorrect format"
                                       : "Mod alias failed, incorrect format");
        return;
    }
    std::string alias(value.substr(0, comma));
    // Everything behind the first comma is the target, further commas included.
    std::string target(value.substr(comma + 1));
    if (verb == 'A') {
        if (users->AddAlias(alias, target) == 0)
            LogEventFormat2(kLogLimited, "Added alias %s -> %s", alias, target);
        else
            LogEvent(kLogNone, "Memory failure or invalid alias entry adding alias");
    } else {
        if (users->ChangeAliasTarget(alias, target) == 0)
            LogEventFormat2(kLogLimited, "Modified alias %s -> %s", alias, target);
        else
            LogEvent(kLogNone, "Modify alias failed, either alias not found or low memory");
    }
}

// A DEL takes the bare name. ADD and MOD take "name,password,flags", where the flags may be
// missing.
void KavrinPasswordChange(EngineContext& c, char verb, std::string_view value) {
    if (verb == 'D') {
        if (value.empty()) {
            LogEvent(kLogNone, "Delete Kavrin password failed, incorrect format");
            return;
        }
        bool found = c.state.kavrinPasswords.Write([&](std::vector<KavrinPasswordEntry>& list) {
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (sys::EqualsNoCase(it->name, value)) {
                    // Returning at once is needed, because the iterator is no longer valid after
                    // the erase.
                    list.erase(it);
                    return true;
                }
            }
            return false;
        });
        LogEvent(kLogLimited,
                 (found ? "Deleted Kavrin password: " : "Kavrin password not found for delete: ") +
                     std::string(value));
        return;
    }
    std::size_t first = value.find(',');
    if (first == std::string_view::npos) {
        LogEvent(kLogNone, verb == 'A' ? "Add Kavrin password failed, incorrect format"
                                       : "Modify Kavrin password failed, incorrect format");
        return;
    }
    KavrinPasswordEntry entry;
    entry.name = std::string(value.substr(0, first));
    std::size_t second = value.find(',', first + 1);
    // Takes the text between the two commas, or the whole rest if there is no second one. For
    // "ann,xyz,1" first is 3 and second is 7, so three characters are taken from position 4.
    std::string stored(value.substr(
        first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
    // The decoded password is kept with its line end attached, so whatever compares it must use
    // the same form.
    entry.passwordLine = common::DecodePasswordText(stored) + "\r\n";
    if (second != std::string_view::npos) {
        std::string_view flags = value.substr(second + 1);
        // The character at position i sets bit i: "10100000" sets bits 0 and 2, which is 0x05.
        // Fewer than eight characters leave the privileges at their initial value, and characters
        // past the eighth are ignored.
        if (flags.size() >= 8)
            for (int i = 0; i < 8; ++i)
                if (flags[static_cast<std::size_t>(i)] == '1')
                    entry.privileges |= static_cast<std::uint8_t>(1U << i);
    }
    // Needed for the log lines, as the entry itself may be moved into the list.
    std::string name = entry.name;
    // A session reads the list under the reader lock, so an entry is never
    // replaced or freed under it. An ADD of a name already listed replaces it.
    bool replaced = c.state.kavrinPasswords.Write([&](std::vector<KavrinPasswordEntry>& list) {
        // An entry with the same name is replaced for both verbs, so an ADD does not create a
        // second entry for a name.
        for (auto& held : list) {
            if (sys::EqualsNoCase(held.name, entry.name)) {
                held = std::move(entry);
                return true;
            }
        }
        // Only an ADD inserts when no entry matched; for a MOD the false leads to the "entry not
        // found" line below.
        if (verb == 'A') list.insert(list.begin(), std::move(entry));
        return false;
    });
    if (verb == 'A')
        LogEvent(kLogLimited, "Added Kavrin password: " + name);
    else if (replaced)
        LogEvent(kLogLimited, "Modified Kavrin password: " + name);
    else
        LogEvent(kLogLimited, "Modify Kavrin password failed, entry not found");
}

// The fields are queue name, domain, destination host and the enabled word. The log lines print
// the domain first and the queue name second, the reverse of the order in the file.
void EtrnQueueChange(EngineContext& c, char verb, std::string_view value) {
    auto fields = SplitCommaFields(value, 4, true);
    std::size_t commas = 0;
    // Counted in the raw text, because the split fields alone do not show whether a field was
    // missing or empty.
    for (char ch : value) commas += ch == ',' ? 1 : 0;
    if (verb == 'D') {
        // The queue name and the domain name the queue that goes.
        bool removed = c.state.etrn.Write([&](EtrnTables& tables) {
            auto& list = tables.serverQueues;
            // With a queue name alone the first queue of that name goes; if the line has a comma,
            // the domain must match as well.
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (sys::EqualsNoCase((*it)->queueName, fields[0]) &&
                    (commas == 0 || sys::EqualsNoCase((*it)->domain, fields[1]))) {
                    list.erase(it);
                    // The tables keep an index beside the list, so Reindex has to follow each
                    // change of the list within the same Write call, before readers can see the
                    // two disagree.
                    tables.Reindex();
                    return true;
                }
            }
            return false;
        });
        if (removed)
            LogEventFormat2(kLogLimited, "Removed ETRN queue %s, %s", fields[1], fields[0]);
        return;
    }
    // Four fields need three commas; extra ones do not cause a refusal here.
    if (commas < 3) {
        LogEvent(kLogNone, verb == 'A' ? "Add ETRN server queue failed, incorrect format"
                                       : "Mod ETRN server queue failed, incorrect format");
        return;
    }
    // A new queue object is filled in completely before it enters the list. The entries are shared
    // pointers to constant queues, so code that still holds the old queue keeps an unchanged
    // object while the list moves on to this one.
    auto queue = std::make_shared<EtrnServerQueue>();
    queue->queueName = fields[0];
    queue->domain = fields[1];
    queue->destinationHost = fields[2];
    // Only the first letter counts: a word starting with E or e enables the queue, and an empty
    // field leaves it disabled.
    queue->enabled = !fields[3].empty() && (fields[3][0] == 'E' || fields[3][0] == 'e');
    c.state.etrn.Write([&](EtrnTables& tables) {
        auto& list = tables.serverQueues;
        auto match = [&](const std::shared_ptr<const EtrnServerQueue>& held) {
            // A MOD keeps the queue name, which identifies the queue.
            if (!sys::EqualsNoCase(held->queueName, queue->queueName)) return false;
            // A MOD is matched by queue name alone, so it may give the queue a new domain. An ADD
            // must match the domain too, which lets one queue name be listed for several domains.
            return verb == 'M' || sys::EqualsNoCase(held->domain, queue->domain);
        };
        for (auto& held : list) {
            if (match(held)) {
                // Replaces the pointer and not the contents, so holders of the old queue are not
                // affected.
                held = queue;
                tables.Reindex();
                return 0;
            }
        }
        // Reached when nothing matched, for a MOD as well as for an ADD: a MOD of an unknown queue
        // adds it and is logged as modified.
        list.insert(list.begin(), queue);
        tables.Reindex();
        return 0;
    });
    LogEventFormat2(kLogLimited,
                    verb == 'A' ? "Added ETRN queue %s, %s" : "Modified ETRN queue %s, %s",
                    queue->domain, queue->queueName);
}

// Handles the To and the From list with the same code. Only ADD and DEL have a branch; a MOD does
// nothing.
void ParseFieldChange(EngineContext& c, char verb, bool to, std::string_view value) {
    auto& target = to ? c.state.parseTo : c.state.parseFrom;
    std::string field(value);
    if (verb == 'A') {
        // Goes to the front without a check for an equal field, so adding a field twice lists it
        // twice, and a DEL then removes one of them.
        target.Write([&](std::vector<std::string>& list) { list.insert(list.begin(), field); });
        LogEvent(kLogLimited,
                 (to ? "Added parse To field - " : "Added parse From field - ") + field);
    } else if (verb == 'D') {
        bool removed = target.Write([&](std::vector<std::string>& list) {
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (sys::EqualsNoCase(*it, field)) {
                    list.erase(it);
                    return true;
                }
            }
            return false;
        });
        if (removed)
            LogEventFormat(kLogLimited,
                           to ? "Removing parse To field - %s" : "Removing parse From field - %s",
                           field);
    }
}

// The shared body of ADD, MOD and DEL. The verb travels as one letter that the change functions
// test, and its text is used only in the message about missing data. It always returns kNoGroup,
// because list changes are made directly and need no follow-up.
int ApplyListLine(EngineContext& c, std::string_view text, char verb, const char* verbText) {
    std::string_view kind, value;
    if (!SplitKind(text, verbText, kind, value)) return kNoGroup;
    if (Is(kind, "ScanDir"))
        ScanDirChange(c, verb, value);
    else if (Is(kind, "HostedDomain"))
        DomainChange(c, verb, true, value);
    else if (Is(kind, "RemoteDomain"))
        DomainChange(c, verb, false, value);
    else if (Is(kind, "UserAccount"))
        UserChange(c, verb, value);
    else if (Is(kind, "AliasEntry"))
        AliasChange(c, verb, value);
    else if (Is(kind, "KavrinPassword"))
        KavrinPasswordChange(c, verb, value);
    else if (Is(kind, "ETRNServerQueue"))
        EtrnQueueChange(c, verb, value);
    else if (Is(kind, "ParseToField"))
        ParseFieldChange(c, verb, true, value);
    else if (Is(kind, "ParseFromField"))
        ParseFieldChange(c, verb, false, value);
    else
        SecurityListChange(c, kind, verb, value);
    return kNoGroup;
}

}  // namespace

// The part before the first comma names the setting and the rest is its value, which may be empty
// or contain commas.
int ApplyUpdateSet(EngineContext& context, std::string_view text) {
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        LogEvent(kLogLimited, "Update file SET variable contains no data");
        return kNoGroup;
    }
    const SetTable& table = SetHandlers();
    auto it = table.find(FoldName(text.substr(0, comma)));
    // A name without a handler is skipped without a log line, so a delta file with unknown
    // settings still applies the ones that are known.
    if (it == table.end()) return kNoGroup;
    return it->second(context, text.substr(comma + 1));
}

int ApplyUpdateMod(EngineContext& context, std::string_view text) {
    return ApplyListLine(context, text, 'M', "MOD");
}
int ApplyUpdateAdd(EngineContext& context, std::string_view text) {
    return ApplyListLine(context, text, 'A', "ADD");
}
int ApplyUpdateDel(EngineContext& context, std::string_view text) {
    return ApplyListLine(context, text, 'D', "DEL");
}

// Takes one line apart: the verb before the first comma, compared without regard to case, and the
// rest for the verb's own function. The result is the group of the changed setting, or kNoGroup.
int ApplyUpdateLine(EngineContext& context, std::string_view line) {
    std::size_t comma = line.find(',');
    // ProcessUpdateFile has already refused lines without a comma; the test is repeated because
    // this function can also be called on its own.
    if (comma == std::string_view::npos) {
        LogEvent(kLogLimited, "Update file contains invalid line");
        return kNoGroup;
    }
    std::string_view verb = line.substr(0, comma);
    std::string_view rest = line.substr(comma + 1);
    if (sys::EqualsNoCase(verb, "SET")) return ApplyUpdateSet(context, rest);
    if (sys::EqualsNoCase(verb, "MOD")) return ApplyUpdateMod(context, rest);
    if (sys::EqualsNoCase(verb, "ADD")) return ApplyUpdateAdd(context, rest);
    if (sys::EqualsNoCase(verb, "DEL")) return ApplyUpdateDel(context, rest);
    // Other verbs are ignored without a message, which is how the SRC line at the head of the
    // console's files passes.
    return kNoGroup;
}

// ---------------------------------------------------------------------------
// Files

int LiveUpdate::ProcessUpdateFile(const std::string& path) {
    // Works in two passes: the first checks the whole file and collects its lines, the second
    // applies them. A file with one bad line is therefore refused as a whole with -1, before any
    // setting has changed.
    auto content = sys::ReadWholeFile(path);
    if (!content) {
        LogEvent(kLogLimited, "Failed to open update configuration file");
        return -1;
    }
    // The collected lines are views into this text, so it has to stay alive and unchanged until
    // the last line has been applied.
    const std::string& data = *content;
    // Check and split: a CR or a bare LF ends a line; runs of line ends are skipped.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Starts true so that the first byte needs no special case. As a result a file that begins
    // with a line end has an empty first line, which has no comma and makes the file invalid.
    bool in_line = true;
    for (std::size_t i = 0; i < data.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(data[i]);
        // Gives other threads a turn after each 66 bytes, so a large file does not hold up the
        // server during the check.
        if (i % 66 == 65) sys::YieldThread();
        if (byte == '\r' || byte == '\n') {
            // For a CR LF pair the CR closes the line and clears the flag, so the LF that follows
            // is skipped. Blank lines between two lines vanish in the same way.
            if (in_line) {
                std::string_view line(data.data() + start, i - start);
                if (line.find(',') == std::string_view::npos) {
                    LogEvent(kLogLimited, "Update file contains invalid line");
                    return -1;
                }
                lines.push_back(line);
                in_line = false;
            }
            continue;
        }
        // Only printable ASCII is accepted besides the line ends. A tab, a zero byte or a byte
        // above 0x7E makes the whole file invalid.
        if (byte < 0x20 || byte > 0x7E) {
            LogEvent(kLogLimited, "Update file contains invalid data");
            return -1;
        }
        if (!in_line) {
            in_line = true;
            start = i;
        }
    }
    // Collects a last line that has no line end. An empty file also arrives here, with an empty
    // line, and is refused for lack of a comma.
    if (in_line) {
        std::string_view line(data.data() + start, data.size() - start);
        if (line.find(',') == std::string_view::npos) {
            LogEvent(kLogLimited, "Update file contains invalid line");
            return -1;
        }
        lines.push_back(line);
    }
    // One mark for each group, so a group reported by several lines is still acted on once.
    bool groups[8] = {};
    for (std::string_view line : lines) {
        int group = ApplyUpdateLine(context_, line);
        // The bounds test drops kNoGroup and keeps the index inside the eight marks; a group
        // numbered 8 or above would need a larger array here and in RunGroupActions.
        if (group >= 0 && group < 8) groups[group] = true;
        sys::YieldThread();
    }
    // Runs only after the last line, so a listener comes back with all of the file's settings and
    // not with half of them. A line that had no effect does not stop the follow-ups or change the
    // result.
    RunGroupActions(groups);
    return 0;
}

// Closes the listener in any case and starts it again only if its service is still enabled and the
// server is not shutting down. A delta file that disables a service therefore closes its listener
// and leaves it closed. Both callbacks may be unset and are tested first.
void LiveUpdate::CloseAndRestartListener(ListenerIndex listener) {
    EngineServices& services = context_.services;
    if (services.closeListener[listener]) services.closeListener[listener]();
    sys::YieldThread();
    // A service still switched on comes back with its new settings; its new
    // listener waits for the old one to end.
    if (context_.state.serviceEnabled[listener].load() && !context_.runtime.shutDown.load() &&
        services.startListener[listener])
        services.startListener[listener]();
}

// Uses the deletion function given to the object if there is one, else the platform's. The result
// matters to ScanUpdateRequests, which must remember an applied file that could not be deleted.
bool LiveUpdate::Delete(const std::string& path) {
    return delete_ ? delete_(path) : sys::DeleteFile(path).ok();
}

// The log is reopened first, so what the later steps log goes to the log as newly configured.
// Groups without a step here cause no action.
void LiveUpdate::RunGroupActions(const bool (&groups)[8]) {
    if (groups[kLogFileGroup]) context_.log.Reopen();
    if (groups[kPopListenerGroup]) CloseAndRestartListener(kPopListener);
    if (groups[kSmtpListenerGroup]) CloseAndRestartListener(kSmtpListener);
    if (groups[kImapListenerGroup]) CloseAndRestartListener(kImapListener);
    if (groups[kAuditGroup]) RestartAuditAfterUpdate(context_);
}

// Each scan sorts the delta files into three kinds: applied but not yet deleted, refused before
// and unchanged since, and waiting. Only the waiting ones are processed. The two maps carry that
// knowledge from one scan to the next, and the scan must not run twice at once on the same object,
// since they are changed without a lock.
void LiveUpdate::ScanUpdateRequests() {
    const std::string& base = context_.state.folders[kBaseDir];
    // Without a base directory the pattern would be a bare "*.dlt" and would match in whatever
    // directory is current.
    if (base.empty()) return;
    auto found = sys::FindFiles(base + "*.dlt");
    // With no delta files found there is nothing left to remember, so both maps are emptied.
    if (!found || found->empty()) {
        failed_.clear();
        appliedKept_.clear();
        return;
    }
    std::vector<sys::FoundFile> waiting;
    // The maps are built afresh from the files found, so the entry of a file that has gone
    // disappears by itself.
    std::map<std::string, Seen> still_failed, still_kept;
    for (const sys::FoundFile& file : *found) {
        // Size and modification time stand for the version of a file. If either differs from what
        // was remembered, the file counts as new and is processed again under the same name.
        Seen seen{file.size, file.modified};
        auto kept = appliedKept_.find(file.name);
        if (kept != appliedKept_.end() && kept->second == seen) {
            // Applied already; only its deletion is tried again.
            if (!Delete(base + file.name)) still_kept[file.name] = seen;
            continue;
        }
        auto failed = failed_.find(file.name);
        if (failed != failed_.end() && failed->second == seen) {
            // The same version would fail again, so it is carried over without another attempt or
            // another log line.
            still_failed[file.name] = seen;
            continue;
        }
        waiting.push_back(file);
    }
    // Must happen before the processing loop, which adds its own entries to both maps; assigning
    // afterwards would wipe them out.
    failed_ = std::move(still_failed);
    appliedKept_ = std::move(still_kept);
    if (waiting.empty()) return;

    LogEvent(kLogLimited, "Configuration update request detected");
    for (const sys::FoundFile& file : waiting)
        LogEventFormat(kLogDiagnostic, "Submitted %s for processing", file.name);
    // Files are applied one after the other in the order FindFiles gave them, each with its own
    // follow-ups, so a later file can overwrite settings of an earlier one.
    for (const sys::FoundFile& file : waiting) {
        std::string path = base + file.name;
        LogEvent(kLogDiagnostic, "Processing update file " + file.name);
        // Taken from the scan and not read again after processing. If the file is rewritten in the
        // meantime, the next scan sees a different size or time and takes the new version.
        Seen seen{file.size, file.modified};
        if (ProcessUpdateFile(path) != 0) {
            failed_[file.name] = seen;
            continue;
        }
        LogEvent(kLogVerbose, "Completed updates from " + path);
        // A file that cannot be deleted is remembered as applied. Without this the next scan would
        // apply it again, and an ADD of a scan folder or a parse field would be listed twice.
        if (!Delete(path)) appliedKept_[file.name] = seen;
    }
}

// Removes delta files whose first 20 bytes are the console's own first line, without applying
// them. Other delta files are left for ScanUpdateRequests.
void LiveUpdate::CleanAdminUpdateFiles() {
    const std::string& base = context_.state.folders[kBaseDir];
    if (base.empty()) return;
    auto found = sys::FindFiles(base + "*.dlt");
    if (!found) return;
    for (const sys::FoundFile& file : *found) {
        std::string path = base + file.name;
        auto fd = sys::OpenFile(path, O_RDONLY);
        // A file that cannot be opened is left where it is, and the remaining files are still
        // looked at.
        if (!fd) continue;
        char head[20];
        std::size_t got = 0;
        // A read may return fewer bytes than asked for, so the loop goes on until the head is
        // full. End of file or an error leaves it short, and the length test below then keeps the
        // file.
        while (got < sizeof head) {
            ssize_t n = ::read(fd->get(), head + got, sizeof head - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // The descriptor is given up before the file is deleted.
        fd->reset();
        // The length is tested first, since a short read leaves the end of the buffer unset. The
        // comparison is exact, so a difference in case or a lone LF as the line end keeps the
        // file.
        if (got != sizeof head || std::string_view(head, sizeof head) != kAdminFirstLine) continue;
        LogEvent(kLogVerbose, "Removing Veltrane generated update file: " + file.name);
        (void)sys::DeleteFile(path);
    }
}

}  // namespace veltrane::engine
