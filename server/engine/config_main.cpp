// VELTRANE.DAT: the log, the services and their ports, limits and time-outs,
// access lists, notification, DNS, audit, manager copies, the remote-console
// passwords and the trigger paths.
#include <array>
#include <memory>
#include <new>

#include "common/password_codec.h"
#include "platform/sys/path.h"
#include "server/engine/audit.h"
#include "server/engine/config_readers_internal.h"
#include "server/engine/log.h"

namespace veltrane::engine {

namespace config_detail {

namespace {

// One observer serves every table of the process. It is built on first use and stays empty until
// ObserveReaderKeys sets it, so Add tests it before calling.
ReaderKeyObserver& Observer() {
    static ReaderKeyObserver observer;
    return observer;
}

// Cuts a list such as "A|B" at the bars and hands over "A", then "B". An empty list makes no call,
// which suits settings without older names.
template <class F>
void ForEachName(std::string_view names, F&& take) {
    while (!names.empty()) {
        std::size_t bar = names.find('|');
        take(names.substr(0, bar));
        if (bar == std::string_view::npos) break;
        names.remove_prefix(bar + 1);
    }
}

}  // namespace

// Replaces the earlier observer. It hears only of keys added after this call, so it must be set
// before the tables are built.
void ObserveReaderKeys(ReaderKeyObserver observer) {
    Observer() = std::move(observer);
}

// Stores a copy of the handler under each chosen name, upper-cased. A name entered twice keeps the
// later handler. Because the copies are separate, handlers that must share data do so through a
// reference or shared pointer. The observer is told once per call, not once per name.
void KeyTable::Add(const common::Setting& setting, KeyHandler handler, NamesRead names) {
    auto enter = [&](std::string_view name) { handlers_[sys::Upper(name)] = handler; };
    if (names != NamesRead::kOnlyOlderNames) enter(setting.key);
    if (names != NamesRead::kNotOlderNames) ForEachName(setting.olderNames, enter);
    if (Observer()) Observer()(setting, names);
}

// Applies a whole file to one table and returns the reader's end code, which the caller must test
// for a corrupt file. The lower-case name serves the log lines alone.
int ReadSettings(std::FILE* file, const char* lowerName, const KeyTable& table, bool longValues) {
    const std::string prefix = std::string("Reading parameter - ") + lowerName + ": ";
    return ForEachConfigSetting(
        file,
        [&](const std::string& key, std::string& value) {
            // Logged before the handler runs, so the handler's own messages follow the key they
            // belong to. The value is left out, since it may be a password.
            LogEvent(4, prefix + key);
            table.Apply(key, value);
        },
        longValues);
}

// Splits at the first comma; later commas stay in the second part. A bad line costs a warning and
// nothing more: the caller gets no result, and reading goes on with the next line.
void AddIpListLine(IpSecurityList& list, std::string_view value) {
    auto comma = value.find(',');
    if (comma == std::string_view::npos) {
        LogEvent(0, "Warning!  Malformed security config line, discarding");
        return;
    }
    if (list.AddIpSecurityAddress(value.substr(0, comma), value.substr(comma + 1)) == -2) {
        LogEvent(0, "Warning!  Malformed security IP address, discarding");
    }
}

}  // namespace config_detail

using config_detail::InRangeOr;
using config_detail::KeyTable;
using config_detail::NamesRead;

namespace {

// Printable ASCII only, one pair of surrounding quotes dropped, at most 240 characters.
std::string NotificationText(std::string_view value) {
    // The order of the steps matters. Each byte outside the range becomes one space, so a two-byte
    // character leaves two. The quotes go before the cut, so a quoted text of 242 characters keeps
    // its full 240. A lone quote stays, because a pair needs at least two characters.
    std::string text(value);
    for (char& c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) c = ' ';
    }
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    if (text.size() > 240) text.resize(240);
    return text;
}

// These keys form a table of their own because LoadMainConfig applies them in a first pass, before
// the log is started, and skips them in the second. A log setting added to another table would
// arrive too late for StartLog.
void AddLogKeys(KeyTable& t, EngineState& s) {
    t.Add(settings::LogToConsole, [&s](std::string& v) {
        s.logToConsole = YRule(v);
        if (s.logToConsole) LogEvent(2, "All events will echo on the system console");
    });
    t.Add(settings::LogLevel, [&s](std::string& v) {
        // The first letter alone decides, in either case: "Debug" and "d" both give 4. Any letter
        // not listed gives 0.
        switch (FirstLetter(v)) {
            case 'D':
                s.log.level = 4;
                break;
            case 'V':
                s.log.level = 3;
                break;
            case 'I':
                s.log.level = 2;
                break;
            case 'L':
                s.log.level = 1;
                break;
            default:
                s.log.level = 0;
                break;
        }
    });
    t.Add(settings::LogToFile, [&s](std::string& v) { s.log.to_file = YRule(v); });
    // A relative log file path is taken under the base directory, not under
    // whatever folder the server happened to be started from.
    t.Add(settings::LogFile, [&s](std::string& v) {
        std::string path = sys::ToSlashes(v);
        // Reading the first character is valid because ForEachConfigSetting passes no empty value
        // to a handler; several handlers below rely on this. The folder is joined without a
        // separator, so the base directory must end in one.
        if (path[0] != '/' && !sys::NamesForeignVolume(path)) path = s.folders[kBaseDir] + path;
        s.log.file = path;
    });
    t.Add(settings::LogWriteMode, [&s](std::string& v) { s.log.write_mode = v[0] == '1' ? 1 : 0; });
    t.Add(settings::LogStartMode,
          [&s](std::string& v) { s.log.start_mode = FirstLetter(v) == 'A' ? 0 : 1; });
    t.Add(settings::LogTime, [&s](std::string& v) { s.log.time = YRule(v); });
    t.Add(settings::LogDate, [&s](std::string& v) { s.log.date = YRule(v); });
    t.Add(settings::RollLog, [&s](std::string& v) { s.log.roll = v[0] == 'Y'; });
    t.Add(settings::LogRollFrequency,
          [&s](std::string& v) { s.log.roll_frequency = v[0] == 'D' ? 0 : 1; });
    // A negative hour or weekday counts as 0, like one beyond the range.
    t.Add(settings::LogRollTime,
          [&s](std::string& v) { s.log.roll_time = InRangeOr(v, settings::LogRollTime); });
    t.Add(settings::LogRollDay,
          [&s](std::string& v) { s.log.roll_day = InRangeOr(v, settings::LogRollDay); });
    t.Add(settings::MaxOfflineLogMemory, [&s](std::string& v) {
        // The limit is read in kilobytes and compared in bytes. Zero stays zero, the same value
        // StartLog falls back to when memory runs out. Any other number below the minimum, a
        // negative one included, is raised to it.
        constexpr std::int64_t kSmallest = settings::MaxOfflineLogMemory.server.minimum * 1024;
        std::int64_t bytes = ParseConfigNumber(v) * 1024;
        if (bytes != 0 && bytes < kSmallest) bytes = kSmallest;
        s.log.max_offline_memory = bytes;
    });
}

// Ties a service's switch to its place in the listener arrays and to its two log texts. The index
// selects both serviceEnabled and listenStatus, so a wrong one would switch another service.
struct ServiceRow {
    const common::Setting* setting;
    NamesRead names;
    int listener;  // ListenerIndex
    const char* on;
    const char* off;
};

// The remote console's switch was never read under the console's older name.
constexpr ServiceRow kServices[] = {
    {&settings::EnablePOPServer, NamesRead::kAll, kPopListener, "POP server enabled",
     "POP server disabled"},
    {&settings::EnableSMTPServer, NamesRead::kAll, kSmtpListener, "SMTP server enabled",
     "SMTP server disabled"},
    {&settings::EnableIMAPServer, NamesRead::kAll, kImapListener, "IMAP server enabled",
     "IMAP server disabled"},
    {&settings::EnableNNTPServer, NamesRead::kAll, kNntpListener, "NNTP server enabled",
     "NNTP server disabled"},
    {&settings::EnableHTTPServer, NamesRead::kAll, kHttpListener, "HTTP server enabled",
     "HTTP server disabled"},
    {&settings::EnableKavrinServer, NamesRead::kNotOlderNames, kKavrinListener,
     "Kavrin server enabled", "Kavrin server disabled"},
};

void AddServiceKeys(KeyTable& t, EngineState& s) {
    for (const auto& row : kServices) {
        t.Add(
            *row.setting,
            [&s, row](std::string& v) {
                bool on = YRule(v);
                s.serviceEnabled[row.listener] = on;
                // The status is reset only for a service that is switched on; one switched off
                // keeps whatever status it had.
                if (on) s.listenStatus[row.listener] = 0;
                LogEvent(2, on ? row.on : row.off);
            },
            row.names);
    }
    // Unlike the plain switches further down, these log both outcomes. The flag is held by
    // reference, so it must outlive the table.
    auto logged = [](AtomicFlag& flag, const char* on, const char* off) {
        return [&flag, on, off](std::string& v) {
            flag = YRule(v);
            LogEvent(2, flag ? on : off);
        };
    };
    t.Add(settings::EnablePOPCollection,
          logged(s.enablePOPCollection, "POP connector enabled", "POP connector disabled"));
    t.Add(settings::EnableSMTPOutRemoteDomain,
          logged(s.enableSMTPOutRemoteDomain, "Local SMTP connector enabled",
                 "Local SMTP connector disabled"));
    t.Add(settings::EnableSMTPOutExternalDomain,
          logged(s.enableSMTPOutExternalDomain, "External Internet connector enabled",
                 "External Internet connector disabled"));
    t.Add(settings::EnableETRNServer, [&s](std::string& v) { s.enableETRNServer = YRule(v); });
    t.Add(settings::EnableETRNClient, [&s](std::string& v) { s.enableETRNClient = YRule(v); });
}

void AddLimitKeys(KeyTable& t, EngineState& s) {
    // The setting is held by reference and read again when the line arrives, so it has to be an
    // object that lives as long as the table. The setting itself supplies the range.
    auto limit = [&t](const common::Setting& setting, AtomicInt& field, const char* text) {
        t.Add(setting, [&setting, &field, text](std::string& v) {
            field = InRangeOr(v, setting);
            // Shows the text as it stands in the file, not the number stored, so the two can
            // differ when the range test replaced the value.
            LogEventFormat(2, text, v);
        });
    };
    limit(settings::MaxPOPClients, s.maxPOPClients, "Will listen for a maximum of %s POP clients");
    limit(settings::MaxSMTPClients, s.maxSMTPClients,
          "Will listen for a maximum of %s SMTP clients");
    limit(settings::MaxIMAPClients, s.maxIMAPClients,
          "Will listen for a maximum of %s IMAP clients");
    limit(settings::MaxNNTPClients, s.maxNNTPClients,
          "Will listen for a maximum of %s NNTP clients");
    limit(settings::MaxHTTPClients, s.maxHTTPClients,
          "Will listen for a maximum of %s HTTP clients");
    limit(settings::MaxKavrinClients, s.maxKavrinClients,
          "Will listen for a maximum of %s Kavrin clients");
    limit(settings::MaxPOPWorkers, s.maximumPOPCollectors, "Using a maximum of %s POP connections");
    limit(settings::MaxSMTPWorkers, s.maximumSMTPSendThreads,
          "Using a maximum of %s SMTP connections");
}

void AddPortKeys(KeyTable& t, EngineState& s) {
    auto port = [&t](const common::Setting& setting, AtomicPort& field, const char* text,
                     NamesRead names = NamesRead::kAll) {
        // Taken from the setting when the key is added and copied into the handler. It is used
        // when the lower 16 bits of the value are 0, as for "0" or text without digits.
        const auto fallback = static_cast<std::uint16_t>(setting.server.defaultValue);
        t.Add(
            setting,
            [&field, fallback, text](std::string& v) {
                field = ParseConfigPort(v, fallback);
                LogEventFormat(2, text, v);
            },
            names);
    };
    port(settings::POPServerListenPort, s.listenPort[kPopListener],
         "Listening on port %s for POP clients");
    port(settings::SMTPServerListenPort, s.listenPort[kSmtpListener],
         "Listening on port %s for SMTP clients");
    port(settings::IMAPServerListenPort, s.listenPort[kImapListener],
         "Listening on port %s for IMAP clients");
    port(settings::NNTPServerListenPort, s.listenPort[kNntpListener],
         "Listening on port %s for NNTP clients");
    port(settings::HTTPServerListenPort, s.listenPort[kHttpListener],
         "Listening on port %s for HTTP clients");
    port(settings::KavrinServerListenPort, s.listenPort[kKavrinListener],
         "Using port %s for Kavrin connection");
    port(settings::POPCollectionPort, s.popCollectionPort, "Using port %s for POP collection");
    port(settings::SMTPSendPort, s.smtpSendPort, "Using port %s for SMTP connection");
    port(settings::DNSQueryPort, s.dnsQueryPort, "Using port %s for DNS connection");

    // The same index picks the two keys and the two state fields, so kListenerSettings must stand
    // in the order of the listener arrays. The index is copied into the handlers because the loop
    // variable is gone when they run.
    for (int i = 0; i < kListenerCount; ++i) {
        t.Add(*kListenerSettings[i].bindAddress,
              [&s, i](std::string& v) { s.bindAddress[i].Set(v); });
        // A value that starts with "M" or "m" sets the flag and any other clears it. No range or
        // default applies.
        t.Add(*kListenerSettings[i].binding,
              [&s, i](std::string& v) { s.bindSpecific[i] = FirstLetter(v) == 'M'; });
    }
    // This line writes the flags of all listeners at once. Lines apply in file order, so a
    // listener's own binding line wins when it comes later and is overwritten when it comes
    // earlier.
    t.Add(settings::IP_Binding, [&s](std::string& v) {
        for (auto& flag : s.bindSpecific) flag = FirstLetter(v) == 'M';
    });
    // The older single line of the addresses the older binding line binds to.
    t.Add(settings::IP_Address, [&s](std::string& v) {
        // The order rule of the older binding line holds here too: one address is copied to every
        // listener, and a listener's own address line takes effect only after it.
        for (auto& address : s.bindAddress) address.Set(v);
    });
}

void AddTimeoutKeys(KeyTable& t, EngineState& s) {
    // Out-of-range time-outs are ignored, so the earlier value stays. The
    // client time-outs were never read under the console's ClientTimeOut.
    auto timeout = [&t](const common::Setting& setting, std::int32_t unit, AtomicInt& field,
                        NamesRead names, AtomicInt* alsoField = nullptr) {
        // The range is tested in the unit of the file and the product is stored in seconds. With
        // the minute unit, an accepted "10" is stored as 600; with unit 1 it stays 10. Changing a
        // unit therefore means changing the setting's minimum and maximum as well.
        t.Add(
            setting,
            [&setting, unit, &field, alsoField](std::string& v) {
                std::int64_t n = ParseConfigNumber(v);
                // Text without digits arrives here as 0 and is kept or dropped by the same test.
                // Returning early leaves both target fields untouched.
                if (n < setting.server.minimum || n > setting.server.maximum) return;
                field = static_cast<std::int32_t>(n * unit);
                // Copied from the stored field, so both time-outs hold the same number of seconds
                // after one line.
                if (alsoField) *alsoField = field.load();
            },
            names);
    };
    auto& to = s.timeouts;
    constexpr std::int32_t kMinute = kSecondsPerMinute;
    timeout(settings::POPClientTimeout, kMinute, to.popClient, NamesRead::kNotOlderNames);
    timeout(settings::SMTPClientTimeout, kMinute, to.smtpClient, NamesRead::kNotOlderNames);
    timeout(settings::IMAPClientTimeout, kMinute, to.imapClient, NamesRead::kNotOlderNames);
    timeout(settings::NNTPClientTimeout, kMinute, to.nntpClient, NamesRead::kNotOlderNames);
    // The one time-out here given in seconds; the others in this group are given in minutes.
    timeout(settings::HTTPClientTimeout, 1, to.httpClient, NamesRead::kNotOlderNames);
    timeout(settings::POPCollectorTimeout, kMinute, to.popCollector, NamesRead::kAll);
    timeout(settings::SMTPSendTimeout, kMinute, to.smtpSender, NamesRead::kAll);
    timeout(settings::NNTPPrecacheTimeout, kMinute, to.nntpPrecache, NamesRead::kAll);
    // One line sets both the DNS and the MX lookup time-out, as there is no separate key for the
    // second in this table.
    timeout(settings::DNSQueryTimeout, kMinute, to.dnsLookup, NamesRead::kAll, &to.mxLookup);
    t.Add(settings::WatchDogCycle,
          [&s](std::string& v) { s.watchdogCycle = InRangeOr(v, settings::WatchDogCycle); });
    t.Add(settings::SocketRetries, [&s](std::string& v) {
        s.socketRetries = InRangeOr(v, settings::SocketRetries);
        // Logs the number stored, after the range test, and not the text of the file as the client
        // limits do.
        LogEventNumber(3, "Socket connections will be retried up to %s times", s.socketRetries);
    });
    t.Add(settings::DNSQueryRetries, [&s](std::string& v) {
        s.dnsQueryRetries = InRangeOr(v, settings::DNSQueryRetries);
        LogEventNumber(3, "DNS queries will be retried up to %s times", s.dnsQueryRetries);
    });
}

void AddSmtpKeys(KeyTable& t, EngineState& s) {
    // The two helpers differ for unexpected text: "maybe" turns a "y" switch off but an "n" switch
    // on. Moving a key from one to the other changes what such values mean, so the choice belongs
    // to the key. Neither helper logs.
    auto y = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = YRule(v); }; };
    auto n = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = NRule(v); }; };
    t.Add(settings::AllowSMTPRelaying, y(s.allowSMTPRelaying));
    t.Add(settings::MaxRCPTTO,
          [&s](std::string& v) { s.maxRCPTTO = InRangeOr(v, settings::MaxRCPTTO); });
    t.Add(settings::RejectRecipientsAtRcptTo, y(s.rejectRecipientsAtRcptTo));
    t.Add(settings::DivertUnknownSMTPToPostMaster, y(s.divertUnknownSMTPToPostMaster));
    t.Add(settings::WriteHeaderAddresses, n(s.writeHeaderAddresses));
    t.Add(settings::ExpandListsInHeaders, y(s.expandListsInHeaders));
    t.Add(settings::DisableESMTP, y(s.disableESMTP));
    t.Add(settings::AllowInvalidESMTPOptions, y(s.allowInvalidESMTPOptions));
    t.Add(settings::AcceptFromForeignClients, y(s.acceptFromForeignClients));
    t.Add(settings::DoMailFromMXLookup, y(s.doMailFromMXLookup));
    t.Add(settings::DoRcptToMXLookup, y(s.doRcptToMXLookup));
    t.Add(settings::EnableMultiMessage, y(s.enableMultiMessage));
    t.Add(settings::EnableXStealth, y(s.enableXStealth));
    t.Add(settings::PasswordsShownInLog, y(s.passwordsShownInLog));
    t.Add(settings::MaxPOPPasswordAttempts, [&s](std::string& v) {
        s.maxPOPPasswordAttempts = InRangeOr(v, settings::MaxPOPPasswordAttempts);
    });
    t.Add(settings::POPServerAllowBlankPasswords, n(s.allowBlankPasswords));
    // The key may be repeated. Each folder goes to the front, so the lines "a" and then "b" leave
    // the list as "b", "a".
    t.Add(settings::SMTPToSpoolDir, [&s](std::string& v) {
        s.smtpToSpoolDir.Write([&v](auto& list) { list.insert(list.begin(), v); });
    });
    t.Add(settings::AlternateServerUsername,
          [&s](std::string& v) { s.alternateServerUsername.Set(v); });
    t.Add(settings::VeltraneServerScope, [&s](std::string& v) {
        // An unknown letter falls to Any, so a misspelt value does not keep the scope set by an
        // earlier line.
        switch (FirstLetter(v)) {
            case 'P':
                s.serverScope = ServerScope::Primary;
                break;
            case 'H':
                s.serverScope = ServerScope::Hosted;
                break;
            case 'R':
                s.serverScope = ServerScope::RoutedAndHosted;
                break;
            default:
                s.serverScope = ServerScope::Any;
                break;
        }
    });
    // Given in minutes and stored in seconds. The range test comes before the multiplication, so
    // the setting's limits are in minutes.
    t.Add(settings::SpoolRestartDelay, [&s](std::string& v) {
        s.spoolRestartDelay = InRangeOr(v, settings::SpoolRestartDelay) * kSecondsPerMinute;
    });
    t.Add(settings::CopyBufferSize, [&s](std::string& v) {
        // The number is a step that CopyBufferBytes turns into a size, not a byte count. The
        // unsigned cast makes a negative entry very large, so "-1" becomes 4294967295 and is then
        // cut to the largest step.
        auto raw = static_cast<std::uint32_t>(ParseConfigNumber(v));
        constexpr auto kLargest =
            static_cast<std::uint32_t>(settings::CopyBufferSize.server.maximum);
        std::uint32_t shift = raw > kLargest ? kLargest : raw;
        s.copyBufferSize = CopyBufferBytes(shift);
        // Logs the resulting size in bytes, since the entry in the file is only the step.
        LogEventNumber(4, "File copy buffer set to %s bytes", s.copyBufferSize);
    });
    t.Add(settings::TCPPacketSize,
          [&s](std::string& v) { s.tcpPacketSize = InRangeOr(v, settings::TCPPacketSize); });
    t.Add(settings::FakeSMTP, y(s.fakeSMTP));
}

void AddNotificationKeys(KeyTable& t, EngineState& s) {
    // The same two rules as for the SMTP keys: "y" needs a leading Y to switch on, "n" needs a
    // leading N to switch off.
    auto y = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = YRule(v); }; };
    auto n = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = NRule(v); }; };
    t.Add(settings::HostDomainNotification, y(s.hostDomainNotification));
    t.Add(settings::RemoteDomainNotification, y(s.remoteDomainNotification));
    t.Add(settings::HostIncludeSubject, y(s.hostIncludeSubject));
    t.Add(settings::RemoteIncludeSubject, y(s.remoteIncludeSubject));
    // Both message texts are cleaned by NotificationText before they are stored, so readers of the
    // state get printable ASCII of at most 240 characters.
    t.Add(settings::HostDomainMessage,
          [&s](std::string& v) { s.hostDomainMessage.Set(NotificationText(v)); });
    t.Add(settings::RemoteDomainMessage,
          [&s](std::string& v) { s.remoteDomainMessage.Set(NotificationText(v)); });
    t.Add(settings::NotifyConnections, [&s](std::string& v) {
        s.notifyConnections = InRangeOr(v, settings::NotifyConnections);
    });
    t.Add(settings::StationNotifyDeduplication, y(s.stationNotifyDeduplication));
    t.Add(settings::DisableSMTPReturnNotification, y(s.disableSMTPReturnNotification));
    t.Add(settings::SMTPNotifyAllowFullReturn, y(s.smtpNotifyAllowFullReturn));
    t.Add(settings::SMTPNotifyDefaultSuccess, y(s.smtpNotifyDefaultSuccess));
    // The two failure switches follow the "N" rule and the two success switches the "Y" rule. An
    // unclear value thus leaves failure reports on and success reports off.
    t.Add(settings::SMTPNotifyDefaultFailure, n(s.smtpNotifyDefaultFailure));
    t.Add(settings::SMTPNotifyDefaultSuccessFullMessage, y(s.smtpNotifyDefaultSuccessFullMessage));
    t.Add(settings::SMTPNotifyDefaultFailureFullMessage, n(s.smtpNotifyDefaultFailureFullMessage));
    t.Add(settings::SMTPNotifyOverrideClient, y(s.smtpNotifyOverrideClient));
}

void AddDnsKeys(KeyTable& t, EngineState& s) {
    // The three keys fill fixed places, so their order in the file has no bearing on which server
    // comes first.
    t.Add(settings::DNSServer1, [&s](std::string& v) { s.dnsServer[0].Set(v); });
    t.Add(settings::DNSServer2, [&s](std::string& v) { s.dnsServer[1].Set(v); });
    t.Add(settings::DNSServer3, [&s](std::string& v) { s.dnsServer[2].Set(v); });
    // A leading "T" in either case stores 1. Everything else stores 2, so a misspelt value ends up
    // there as well.
    t.Add(settings::DNSTransport,
          [&s](std::string& v) { s.dnsTransport = FirstLetter(v) == 'T' ? 1 : 2; });
    t.Add(settings::EnableDNSCache, [&s](std::string& v) { s.enableDNSCache = NRule(v); });
    t.Add(settings::EnableMXCache, [&s](std::string& v) { s.enableMXCache = NRule(v); });
    // Each age has two parts, a number of seconds and a flag that says whether it counts. A value
    // that starts with "D" clears the flag and leaves the number alone; "300" sets the flag and
    // stores 300. The number has no range test, and text without digits stores 0 with the flag
    // set.
    auto age = [](AtomicInt& seconds, AtomicFlag& inForce) {
        return [&seconds, &inForce](std::string& v) {
            if (FirstLetter(v) == 'D') {
                inForce = false;
            } else {
                inForce = true;
                seconds = static_cast<std::int32_t>(ParseConfigNumber(v));
            }
        };
    };
    t.Add(settings::DNSCacheMinimumAge, age(s.dnsCacheMinimumAge, s.dnsCacheMinimumAgeInForce));
    t.Add(settings::DNSCacheMaximumAge, age(s.dnsCacheMaximumAge, s.dnsCacheMaximumAgeInForce));
    t.Add(settings::MXCacheMinimumAge, age(s.mxCacheMinimumAge, s.mxCacheMinimumAgeInForce));
    t.Add(settings::MXCacheMaximumAge, age(s.mxCacheMaximumAge, s.mxCacheMaximumAgeInForce));
}

void AddAuditAndManagerKeys(KeyTable& t, EngineState& s) {
    auto y = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = YRule(v); }; };
    t.Add(settings::EnableAudit, y(s.enableAudit));
    t.Add(settings::SendAudit, y(s.sendAudit));
    t.Add(settings::SendAuditTo, [&s](std::string& v) {
        // The test only adds a log line; the value is stored in either case. The manager copy
        // mailbox below is handled in the same way.
        if (v[0] == '@') LogEvent(0, "Audit file recipient is invalid");
        s.sendAuditTo.Set(v);
    });
    t.Add(settings::AuditStoreMode, [&s](std::string& v) {
        // "F" stores 0 and "C" stores 1, in either case; any other letter stores 2.
        char c = FirstLetter(v);
        s.auditStoreMode = c == 'F' ? 0 : c == 'C' ? 1 : 2;
    });
    t.Add(settings::AuditRolloverMode, [&s](std::string& v) {
        // Only a leading "S" selects the seven-day mode. Any other value keeps all logs, so a
        // mistyped line does not choose the shorter mode.
        s.auditRolloverMode =
            FirstLetter(v) == 'S' ? AuditRolloverMode::SevenDay : AuditRolloverMode::KeepAllLogs;
    });
    t.Add(settings::AuditDateFormat,
          [&s](std::string& v) { s.auditDateFormat = FirstLetter(v) == 'D' ? 1 : 0; });
    // The console writes one AuditEvent=<name>,Enabled|Disabled line per event.
    // A console keeps the older keys it does not know beside its own lines, so
    // an older key never overrides a switch an AuditEvent line has set.
    auto byLine = std::make_shared<std::array<bool, kAuditEventNameCount>>();
    // The shared array starts out all false and belongs to this table, so a new reading begins
    // without marks. It makes the result independent of line order: an older key after this line
    // is ignored, and one before it is overwritten.
    t.Add(settings::AuditEvent, [&s, byLine](std::string& v) {
        // The last comma separates name and switch, so a name may itself contain commas. Lines
        // without a comma and names without an index are ignored without a log entry. The
        // character right after the comma decides: "E" or "e" is on, anything else off.
        size_t comma = v.rfind(',');
        if (comma == std::string::npos) return;
        int index = AuditEventNameIndex(std::string_view(v).substr(0, comma));
        if (index < 0) return;
        s.auditEventEnabled[index] = FirstLetter(v.substr(comma + 1)) == 'E';
        (*byLine)[index] = true;
    });
    // Older files switch the events by separate keys.
    const std::pair<const common::Setting*, int> olderKeys[] = {
        {&settings::AuditEventStartup, 0},         {&settings::AuditEventKavrin, 6},
        {&settings::AuditEventInboundSMTP, 7},     {&settings::AuditEventExternalSMTP, 8},
        {&settings::AuditEventLocalSMTP, 9},       {&settings::AuditEventLocalStore, 10},
        {&settings::AuditEventPOPCollect, 11},     {&settings::AuditEventUserUpdate, 12},
        {&settings::AuditEventInvalidPassword, 14}, {&settings::AuditEventMessagePrint, 15}};
    for (const auto& older : olderKeys) {
        // Copied because the list of older keys is local to this function and no longer exists
        // when a line is read. The number must be the one AuditEventNameIndex gives for the same
        // event, since both kinds of line write to the same array.
        const auto index = older.second;
        t.Add(*older.first, [&s, byLine, index](std::string& v) {
            // The mark is looked up when the line is read, not when the key is added, so it
            // reflects the AuditEvent lines seen so far.
            if (!(*byLine)[index]) s.auditEventEnabled[index] = YRule(v);
        });
    }

    t.Add(settings::EnableManagerCC, y(s.enableManagerCC));
    t.Add(settings::EnableManagerInboundSMTPCC, y(s.enableManagerInboundSMTPCC));
    t.Add(settings::EnableManagerOutboundCC, y(s.enableManagerOutboundCC));
    // Never read under the console's older names.
    t.Add(settings::EnableManagerLocalSMTPCC, y(s.enableManagerLocalSMTPCC),
          NamesRead::kNotOlderNames);
    t.Add(settings::EnableManagerDownloadCC, y(s.enableManagerDownloadCC),
          NamesRead::kNotOlderNames);
    t.Add(settings::ManagerCCAsAttachment, y(s.managerCCAsAttachment));
    t.Add(settings::ManagerCCMailbox, [&s](std::string& v) {
        if (v[0] == '@') LogEvent(0, "ManagerCC recipient is invalid - enter full e-mail address");
        s.managerCCMailbox.Set(v);
    });
    t.Add(settings::ManagerCCSubject, [&s](std::string& v) { s.managerCCSubject.Set(v); });
}

void AddAccountAndManagementKeys(KeyTable& t, EngineState& s) {
    auto y = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = YRule(v); }; };
    t.Add(settings::EnableUserLink, y(s.enableUserLink));
    t.Add(settings::KeepSafeCopy, y(s.keepSafeCopy));
    t.Add(settings::RemoveSafeFiles, y(s.removeSafeFiles));
    t.Add(settings::SafeFileTTL,
          [&s](std::string& v) { s.safeFileTTL = InRangeOr(v, settings::SafeFileTTL); });
    t.Add(settings::Dedupe, [&s](std::string& v) { s.dedupe = NRule(v); });
    // Minutes in the file, seconds in the state, with the range applied to the minutes.
    t.Add(settings::DedupeTimeout, [&s](std::string& v) {
        s.dedupeTimeout = InRangeOr(v, settings::DedupeTimeout) * kSecondsPerMinute;
    });

    // The value has the form name,password or name,password,privileges. The key may be repeated,
    // one entry per line. A line without any comma is logged and dropped, whereas one with an
    // empty password is dropped without a message.
    t.Add(settings::KavrinPassword, [&s](std::string& v) {
        auto first = v.find(',');
        if (first == std::string::npos) {
            LogEvent(1, "KavrinPassword entry invalid");
            return;
        }
        KavrinPasswordEntry entry;
        entry.name = v.substr(0, first);
        auto second = v.find(',', first + 1);
        // With a second comma the length is the gap between the two: for "ab,cd,1" the commas are
        // at 2 and 5, which gives 5 - 2 - 1 = 2 characters, "cd". Without one, the rest of the
        // line is the password.
        std::string stored = v.substr(
            first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        std::string password = common::DecodePasswordText(stored);
        // An entry without a password would let an empty password line log on.
        if (password.empty()) return;
        // Held with its line ending, so a comparison has to use a received line that still carries
        // the carriage return and line feed.
        entry.passwordLine = password + "\r\n";
        if (second != std::string::npos) {
            std::string privileges = v.substr(second + 1);
            // Character i sets bit i, counted from the lowest: "10100000" sets bits 0 and 2, which
            // adds up to 5. A text shorter than eight characters sets no bit at all, rather than
            // the bits it has, and characters after the eighth are ignored.
            if (privileges.size() >= 8) {
                for (int i = 0; i < 8; ++i) {
                    if (privileges[i] == '1')
                        entry.privileges |= static_cast<std::uint8_t>(1U << i);
                }
            }
        }
        // New entries go to the front, so a search from the start meets the last line of the file
        // first. The entry is moved from here and must not be used again.
        s.kavrinPasswords.Write(
            [&entry](auto& list) { list.insert(list.begin(), std::move(entry)); });
    });
    t.Add(settings::SolvanePassword, [&s](std::string& v) { s.solvanePassword.Set(v); });

    t.Add(settings::EnableTollivar, y(s.enableTollivar));
    t.Add(settings::TollivarLocalMailFirst, y(s.tollivarLocalMailFirst));
    // The value is a path, a comma and up to eight option characters. A line without the comma is
    // ignored without a message, even if it holds a usable path.
    t.Add(settings::TollivarPath, [&s](std::string& v) {
        auto comma = v.find(',');
        if (comma == std::string::npos) return;
        TollivarPathEntry entry;
        entry.path = v.substr(0, comma);
        // Longer text is cut to eight characters and shorter text filled with "0", which makes the
        // fixed indexes below valid. "11" becomes "11000000".
        std::string options = v.substr(comma + 1, 8);
        options.resize(8, '0');
        // The first four characters are on or off defaults and the next four are their overrides
        // in the same order. "10010200" gives defaults on, off, off, on and overrides 0, 2, 0, 0.
        // An override character other than "1" or "2" counts as 0.
        for (int i = 0; i < 4; ++i) {
            entry.defaults[i] = options[i] == '1';
            char o = options[i + 4];
            entry.overrides[i] = o == '1' ? 1 : o == '2' ? 2 : 0;
        }
        // As with the passwords, the last line of the file ends up first in the list.
        s.tollivarPaths.Write(
            [&entry](auto& list) { list.insert(list.begin(), std::move(entry)); });
    });
}

void AddGeneralKeys(KeyTable& t, EngineState& s) {
    t.Add(settings::PrimaryDomain, [&s](std::string& v) { s.primaryDomain.Set(v); });
    t.Add(settings::HouseKeeping,
          [&s](std::string& v) { s.houseKeeping = InRangeOr(v, settings::HouseKeeping); });
    t.Add(settings::PostmasterAddress, [&s](std::string& v) { s.postmasterAddress.Set(v); });
    // Mode and address lines have separate handlers that work on the same list object. An address
    // line may be repeated, and every one adds to the list instead of replacing it.
    t.Add(settings::RCPTTORejectionAddress,
          [&s](std::string& v) { s.recipientRejection->AddAddressSecurityEntry(v); });
    t.Add(settings::RCPTTOSecurityMode,
          [&s](std::string& v) { s.recipientRejection->SetMode(ParseSecurityMode(v)); });
    t.Add(settings::MAILFROMRejectionAddress,
          [&s](std::string& v) { s.senderRejection->AddAddressSecurityEntry(v); });
    t.Add(settings::MAILFROMSecurityMode,
          [&s](std::string& v) { s.senderRejection->SetMode(ParseSecurityMode(v)); });
    t.Add(settings::POPSecurityMode,
          [&s](std::string& v) { s.popAccess->SetMode(ParseSecurityMode(v)); });
    t.Add(settings::SMTPSecurityMode,
          [&s](std::string& v) { s.smtpAccess->SetMode(ParseSecurityMode(v)); });
    t.Add(settings::AntiRelaySecurityMode,
          [&s](std::string& v) { s.antiRelay->SetMode(ParseSecurityMode(v)); });
    // IP lists go through AddIpListLine, which logs lines it cannot use; the address lists above
    // are given the whole value unsplit.
    t.Add(settings::POPAddressSecurity,
          [&s](std::string& v) { config_detail::AddIpListLine(*s.popAccess, v); });
    t.Add(settings::SMTPAddressSecurity,
          [&s](std::string& v) { config_detail::AddIpListLine(*s.smtpAccess, v); });
    t.Add(settings::AntiRelayAddressSecurity,
          [&s](std::string& v) { config_detail::AddIpListLine(*s.antiRelay, v); });
    // The firewalls of the remote console and of the IMAP and HTTP listeners,
    // applied like those of POP3 and SMTP.
    const std::pair<const common::Setting*, const common::Setting*> kOtherFirewalls[] = {
        {&settings::IMAPSecurityMode, &settings::IMAPAddressSecurity},
        {nullptr, nullptr},  // NNTP: no listener
        {&settings::HTTPSecurityMode, &settings::HTTPAddressSecurity},
        {&settings::KavrinSecurityMode, &settings::KavrinAddressSecurity}};
    // The position in the table is also the index into otherServiceAccess. The empty pair keeps
    // HTTP at 2 and the remote console at 3, so removing it would tie their keys to the wrong
    // lists.
    for (std::size_t i = 0; i < std::size(kOtherFirewalls); ++i) {
        const auto [mode, list] = kOtherFirewalls[i];
        if (!mode) continue;
        // The handlers hold a reference to the list object itself, so that object must not be
        // replaced while the table is in use.
        IpSecurityList& access = *s.otherServiceAccess[i];
        t.Add(*mode, [&access](std::string& v) { access.SetMode(ParseSecurityMode(v)); });
        t.Add(*list, [&access](std::string& v) { config_detail::AddIpListLine(access, v); });
    }
}

// Keys held without any effect in the server.
void AddHeldKeys(KeyTable& t, EngineState& s) {
    auto y = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = YRule(v); }; };
    // Builds a handler for keys that may be repeated: each value goes to the front, so the last
    // line of the file comes first.
    auto list = [](Guarded<std::vector<std::string>>& target) {
        return
            [&target](std::string& v) { target.Write([&v](auto& l) { l.insert(l.begin(), v); }); };
    };
    t.Add(settings::RealTimeMonitorDisplay, y(s.realTimeMonitorDisplay));
    t.Add(settings::PersistentLogin, list(s.persistentLogin));
    t.Add(settings::NetNotifyServer, list(s.netNotifyServer));
    t.Add(settings::PrintDisplayType, list(s.printDisplayType));
    t.Add(settings::PrintSuppressType, list(s.printSuppressType));
    t.Add(settings::PrintLogin, [&s](std::string& v) { s.printLogin.Set(v); });
    // Stored in decoded form, unlike the login next to it, which is kept as read.
    t.Add(settings::PrintPassword,
          [&s](std::string& v) { s.printPassword.Set(common::DecodePasswordText(v)); });
    // Neither wrap position has a range test, and the two lines may come in either order.
    // LoadMainConfig brings them into line once the whole file is read.
    t.Add(settings::LineWrapAt,
          [&s](std::string& v) { s.lineWrapAt = static_cast<std::int32_t>(ParseConfigNumber(v)); });
    t.Add(settings::LineWrapEnd, [&s](std::string& v) {
        s.lineWrapEnd = static_cast<std::int32_t>(ParseConfigNumber(v));
    });
    t.Add(settings::ResetPrinter, y(s.resetPrinter));
    t.Add(settings::WrapLines, y(s.wrapLines));
    t.Add(settings::HoldJobs, y(s.holdJobs));
    t.Add(settings::PrintBanner, y(s.printBanner));
    t.Add(settings::PrintConfigured, y(s.printConfigured));
    t.Add(settings::RemoteVersionCheck, y(s.remoteVersionCheck));
    // These two are held under their older names only, never the console's keys.
    t.Add(settings::RemoteVersionCheckRequestUpgrade, y(s.remoteCheckFullUpgrade),
          NamesRead::kOnlyOlderNames);
    t.Add(settings::RemoteVersionRecipientAddress,
          [&s](std::string& v) { s.remoteVersionRecipientAddress.Set(v); });
    // The console writes "High" or "Low" under the key; the older name holds Yes or No.
    t.Add(settings::KavrinBandwidth, [&s](std::string& v) {
        // "High", "h", "Yes" and "y" switch it on. "Low", "No" and any other text switch it off,
        // so one handler can serve both names.
        s.managerBandwidth = FirstLetter(v) == 'H' || YRule(v);
    });
    t.Add(settings::UserLinkNotify, y(s.userLinkNotify));
    t.Add(settings::UserLinkWelcome, y(s.userLinkWelcome));
    t.Add(settings::UserLinkCopyForward, y(s.userLinkCopyForward));
    t.Add(settings::UserLinkForwardAttached, y(s.userLinkForwardAttached));
    t.Add(settings::AutoCreateUsers, y(s.autoCreateUsers));
    t.Add(settings::IntegrateNetWareGroups, y(s.integrateNetWareGroups));
    t.Add(settings::ForceNetWarePasswordIntegration, y(s.forceNetWarePasswordIntegration));
    t.Add(settings::PurgeMSGFiles, y(s.purgeMSGFiles));
    t.Add(settings::EnableHousekeeperPurge, y(s.enableHousekeeperPurge));
    t.Add(settings::UseNETDB, y(s.useNETDB));
    t.Add(settings::EnableNNTPPrecache, y(s.enableNNTPPrecache));
}

// Hands the log settings to the log and opens the log file.
void StartLog(EngineState& s) {
    // Without a current log there is nothing to configure, and the function leaves the settings as
    // they are.
    ServerLog* log = CurrentServerLog();
    if (!log) return;
    // Configure can fail for lack of memory when a large offline log is asked for. The second call
    // then runs with that memory set to 0, and the state is changed as well, so it shows what is
    // in force. Startup goes on instead of ending for the sake of the offline log.
    try {
        log->Configure(s.log);
    } catch (const std::bad_alloc&) {
        LogEvent(0, "Veltrane: Offline log could not be activated due to insufficient memory\n");
        s.log.max_offline_memory = 0;
        log->Configure(s.log);
    }
    // Done after Configure, so the file is opened under the settings just handed over. It needs
    // both the switch and a path; with one of them missing the log runs without a file.
    if (s.log.to_file && !s.log.file.empty()) log->OpenAtStartup();
}

}  // namespace

// Reads the same file twice: the log keys first, so that the log can be started, then the rest
// with the log running. It returns 0 on success and -1 if the file cannot be used or lacks a
// required setting. Values applied before a failure stay in the state.
int LoadMainConfig(ConfigContext& context) {
    EngineState& s = context.state;
    const std::string path = context.ConfigPath("VELTRANE.DAT");
    ConfigFile file = OpenConfigFile(path);
    if (!file) {
        LogEventFormat(0, "Veltrane: Could not open %s\n", path);
        LogEventFormat(0, "Could not open %s\n", path);
        return -1;
    }
    // Set before reading, so a missing line gives the default. On a rereading this also brings the
    // default back when the line has been removed since.
    s.socketRetries = static_cast<std::int32_t>(settings::SocketRetries.server.defaultValue);
    s.dnsQueryRetries = static_cast<std::int32_t>(settings::DNSQueryRetries.server.defaultValue);

    KeyTable logKeys;
    AddLogKeys(logKeys, s);
    // The end code is not used here, because the second pass meets the same lines and its code is
    // tested at the end. The keys are not logged either, as the log has yet to be started.
    ForEachConfigSetting(
        file.get(), [&](const std::string& key, std::string& value) { logKeys.Apply(key, value); });
    // A rereading stores new log settings in the state but does not configure or reopen the log
    // with them.
    if (!context.hooks.rereading) StartLog(s);

    // Returns to the first byte and clears the end-of-file mark left by the first pass. Without it
    // the second pass would find no settings.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        LogEvent(0, "Veltrane: Failed to reposition file pointer in veltrane.dat\n");
        return -1;
    }
    KeyTable keys;
    AddGeneralKeys(keys, s);
    AddServiceKeys(keys, s);
    AddLimitKeys(keys, s);
    AddPortKeys(keys, s);
    AddTimeoutKeys(keys, s);
    AddSmtpKeys(keys, s);
    AddNotificationKeys(keys, s);
    AddDnsKeys(keys, s);
    AddAuditAndManagerKeys(keys, s);
    AddAccountAndManagementKeys(keys, s);
    AddHeldKeys(keys, s);
    const std::string prefix = "Reading parameter - veltrane.dat: ";
    // Runs its own loop instead of ReadSettings because the log keys have to be left out.
    int last = ForEachConfigSetting(file.get(), [&](const std::string& key, std::string& value) {
        LogEvent(4, prefix + key);
        // The log keys were applied in the first pass. They are named in the log like any other
        // key but not applied again, so their handlers do not log twice.
        if (!logKeys.Knows(key)) keys.Apply(key, value);
    });
    file.reset();

    // Checked after the whole file, when both numbers are final. A start of 80 with an end of 60
    // gives an end of 80, so the end does not lie before the start.
    if (s.lineWrapEnd < s.lineWrapAt) s.lineWrapEnd = s.lineWrapAt.load();
    // These two required settings are tested before the end code. A file cut short by an overlong
    // line above its postmaster line is therefore reported as having no postmaster.
    if (!s.postmasterAddress.IsSet()) {
        LogEvent(0, "Veltrane: No postmaster defined, use Admin to correct this problem\n");
        return -1;
    }
    if (!s.primaryDomain.IsSet()) {
        LogEvent(0, "Veltrane: No primary domain defined, use Admin to correct this problem\n");
        return -1;
    }
    // The hook is optional and is called only once both required settings are present. It runs at
    // a rereading too, so whatever is installed there has to accept repeated calls.
    if (s.enableAudit && context.hooks.startAudit) context.hooks.startAudit();
    if (last == kConfigLineTooLong) {
        LogEvent(0, "Veltrane: VELTRANE.DAT initialization file is corrupt\n");
        return -1;
    }
    // A rereading ends here, which limits the warnings below to a start.
    if (context.hooks.rereading) return 0;

    // Settings that open the server to abuse are announced at every start.
    if (s.allowSMTPRelaying) {
        LogEvent(0, "Warning!  SMTP relaying is allowed for outside senders (AllowSMTPRelaying)");
    }
    // Both conditions are needed: one entry in the list, or any other mode, keeps this warning
    // silent. The size is final here because the whole file has been read.
    if (s.antiRelay->Mode() == SecurityMode::Allow && s.antiRelay->Size() == 0) {
        LogEvent(0,
                 "Warning!  The anti-relay list is empty in allow mode: any client that names a "
                 "local sender may relay");
    }
    if (s.passwordsShownInLog) {
        LogEvent(0, "Warning!  Passwords will be shown in the log (PasswordsShownInLog)");
    }
    return 0;
}

}  // namespace veltrane::engine
