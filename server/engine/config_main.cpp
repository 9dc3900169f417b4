// VELTRANE.DAT: the log, the services and their ports, limits and time-outs,
// access lists, notification, DNS, audit, manager copies, the remote-console
// passwords and the trigger paths.
#include <new>

#include "common/password_codec.h"
#include "platform/sys/path.h"
#include "server/engine/config_readers_internal.h"
#include "server/engine/log.h"

namespace veltrane::engine {

namespace config_detail {

int ReadSettings(std::FILE* file, const char* lowerName, const KeyTable& table, bool longValues) {
    const std::string prefix = std::string("Reading parameter - ") + lowerName + ": ";
    return ForEachConfigSetting(
        file,
        [&](const std::string& key, std::string& value) {
            LogEvent(4, prefix + key);
            table.Apply(key, value);
        },
        longValues);
}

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

namespace {

// Printable ASCII only, one pair of surrounding quotes dropped, at most 240 characters.
std::string NotificationText(std::string_view value) {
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

void AddLogKeys(KeyTable& t, EngineState& s) {
    t.Add({"LogToConsole"}, [&s](std::string& v) {
        s.logToConsole = YRule(v);
        if (s.logToConsole) LogEvent(2, "All events will echo on the system console");
    });
    t.Add({"LogLevel"}, [&s](std::string& v) {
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
    t.Add({"LogToFile"}, [&s](std::string& v) { s.log.to_file = YRule(v); });
    // A relative log file path is taken under the base directory, not under
    // whatever folder the server happened to be started from.
    t.Add({"LogFile"}, [&s](std::string& v) {
        std::string path = sys::ToSlashes(v);
        if (path[0] != '/' && !sys::NamesForeignVolume(path)) path = s.folders[kBaseDir] + path;
        s.log.file = path;
    });
    t.Add({"LogWriteMode", "LogMethod"},
          [&s](std::string& v) { s.log.write_mode = v[0] == '1' ? 1 : 0; });
    t.Add({"LogStartMode"},
          [&s](std::string& v) { s.log.start_mode = FirstLetter(v) == 'A' ? 0 : 1; });
    t.Add({"LogTime"}, [&s](std::string& v) { s.log.time = YRule(v); });
    t.Add({"LogDate"}, [&s](std::string& v) { s.log.date = YRule(v); });
    t.Add({"RollLog"}, [&s](std::string& v) { s.log.roll = v[0] == 'Y'; });
    t.Add({"LogRollFrequency"},
          [&s](std::string& v) { s.log.roll_frequency = v[0] == 'D' ? 0 : 1; });
    // A negative hour or weekday counts as 0, like one beyond the range.
    t.Add({"LogRollTime"}, [&s](std::string& v) { s.log.roll_time = InRangeOr(v, 0, 23, 0); });
    t.Add({"LogRollDay"}, [&s](std::string& v) { s.log.roll_day = InRangeOr(v, 0, 6, 0); });
    t.Add({"MaxOfflineLogMemory"}, [&s](std::string& v) {
        std::int64_t bytes = ParseConfigNumber(v) * 1024;
        if (bytes != 0 && bytes < 10240) bytes = 10240;
        s.log.max_offline_memory = bytes;
    });
}

struct ServiceRow {
    const char* key;
    const char* oldKey;
    int listener;  // ListenerIndex, or -1 for the other switches
    const char* on;
    const char* off;
};

constexpr ServiceRow kServices[] = {
    {"EnablePOPServer", "AllowPOPClients", kPopListener, "POP server enabled",
     "POP server disabled"},
    {"EnableSMTPServer", "AllowSMTPClients", kSmtpListener, "SMTP server enabled",
     "SMTP server disabled"},
    {"EnableIMAPServer", "AllowIMAPClients", kImapListener, "IMAP server enabled",
     "IMAP server disabled"},
    {"EnableNNTPServer", nullptr, kNntpListener, "NNTP server enabled", "NNTP server disabled"},
    {"EnableHTTPServer", nullptr, kHttpListener, "HTTP server enabled", "HTTP server disabled"},
    {"EnableKavrinServer", nullptr, kKavrinListener, "Kavrin server enabled",
     "Kavrin server disabled"},
};

void AddServiceKeys(KeyTable& t, EngineState& s) {
    for (const auto& row : kServices) {
        auto handler = [&s, row](std::string& v) {
            bool on = YRule(v);
            s.serviceEnabled[row.listener] = on;
            if (on) s.listenStatus[row.listener] = 0;
            LogEvent(2, on ? row.on : row.off);
        };
        if (row.oldKey) {
            t.Add({row.key, row.oldKey}, handler);
        } else {
            t.Add({row.key}, handler);
        }
    }
    auto logged = [](AtomicFlag& flag, const char* on, const char* off) {
        return [&flag, on, off](std::string& v) {
            flag = YRule(v);
            LogEvent(2, flag ? on : off);
        };
    };
    t.Add({"EnablePOPCollection"},
          logged(s.enablePOPCollection, "POP connector enabled", "POP connector disabled"));
    t.Add({"EnableSMTPOutRemoteDomain", "EnableSMTPConnection"},
          logged(s.enableSMTPOutRemoteDomain, "Local SMTP connector enabled",
                 "Local SMTP connector disabled"));
    t.Add({"EnableSMTPOutExternalDomain", "EnableSMTPExternal"},
          logged(s.enableSMTPOutExternalDomain, "External Internet connector enabled",
                 "External Internet connector disabled"));
    t.Add({"EnableETRNServer"}, [&s](std::string& v) { s.enableETRNServer = YRule(v); });
    t.Add({"EnableETRNClient"}, [&s](std::string& v) { s.enableETRNClient = YRule(v); });
}

void AddLimitKeys(KeyTable& t, EngineState& s) {
    auto limit = [](AtomicInt& field, std::int64_t high, std::int32_t fallback, const char* text) {
        return [&field, high, fallback, text](std::string& v) {
            field = InRangeOr(v, 1, high, fallback);
            LogEventFormat(2, text, v);
        };
    };
    t.Add({"MaxPOPClients"},
          limit(s.maxPOPClients, 60000, 50, "Will listen for a maximum of %s POP clients"));
    t.Add({"MaxSMTPClients"},
          limit(s.maxSMTPClients, 60000, 50, "Will listen for a maximum of %s SMTP clients"));
    t.Add({"MaxIMAPClients"},
          limit(s.maxIMAPClients, 60000, 50, "Will listen for a maximum of %s IMAP clients"));
    t.Add({"MaxNNTPClients"},
          limit(s.maxNNTPClients, 60000, 256, "Will listen for a maximum of %s NNTP clients"));
    t.Add({"MaxHTTPClients"},
          limit(s.maxHTTPClients, 60000, 256, "Will listen for a maximum of %s HTTP clients"));
    t.Add({"MaxKavrinClients"},
          limit(s.maxKavrinClients, 256, 50, "Will listen for a maximum of %s Kavrin clients"));
    t.Add({"MaxPOPWorkers", "MaximumPOPCollectors"},
          limit(s.maximumPOPCollectors, 256, 5, "Using a maximum of %s POP connections"));
    t.Add({"MaxSMTPWorkers", "MaximumSMTPSendThreads"},
          limit(s.maximumSMTPSendThreads, 256, 5, "Using a maximum of %s SMTP connections"));
}

void AddPortKeys(KeyTable& t, EngineState& s) {
    auto port = [](AtomicPort& field, std::uint16_t def, const char* text) {
        return [&field, def, text](std::string& v) {
            field = ParseConfigPort(v, def);
            LogEventFormat(2, text, v);
        };
    };
    t.Add({"POPServerListenPort", "POP_Out"},
          port(s.listenPort[kPopListener], 110, "Listening on port %s for POP clients"));
    t.Add({"SMTPServerListenPort", "SMTP_In"},
          port(s.listenPort[kSmtpListener], 25, "Listening on port %s for SMTP clients"));
    t.Add({"IMAPServerListenPort", "IMAP_Out"},
          port(s.listenPort[kImapListener], 143, "Listening on port %s for IMAP clients"));
    t.Add({"NNTPServerListenPort"},
          port(s.listenPort[kNntpListener], 119, "Listening on port %s for NNTP clients"));
    t.Add({"HTTPServerListenPort", "HTTP_In"},
          port(s.listenPort[kHttpListener], 80, "Listening on port %s for HTTP clients"));
    t.Add({"KavrinServerListenPort", "RemoteManagePort"},
          port(s.listenPort[kKavrinListener], 13976, "Using port %s for Kavrin connection"));
    t.Add({"POPCollectionPort", "POP_In"},
          port(s.popCollectionPort, 110, "Using port %s for POP collection"));
    t.Add({"SMTPSendPort", "SMTP_Out"},
          port(s.smtpSendPort, 25, "Using port %s for SMTP connection"));
    t.Add({"DNSQueryPort", "DNSPort"},
          port(s.dnsQueryPort, 53, "Using port %s for DNS connection"));

    static constexpr const char* kBindAddress[kListenerCount] = {
        "IP_POPBindAddress",  "IP_SMTPBindAddress", "IP_IMAPBindAddress",
        "IP_NNTPBindAddress", "IP_HTTPBindAddress", "IP_KavrinBindAddress"};
    static constexpr const char* kBinding[kListenerCount] = {"IP_POPBinding",  "IP_SMTPBinding",
                                                             "IP_IMAPBinding", "IP_NNTPBinding",
                                                             "IP_HTTPBinding", "IP_KavrinBinding"};
    for (int i = 0; i < kListenerCount; ++i) {
        auto address = [&s, i](std::string& v) { s.bindAddress[i].Set(v); };
        if (i == kKavrinListener) {
            t.Add({kBindAddress[i], "RemoteBindIP"}, address);
        } else {
            t.Add({kBindAddress[i]}, address);
        }
        t.Add({kBinding[i]},
              [&s, i](std::string& v) { s.bindSpecific[i] = FirstLetter(v) == 'M'; });
    }
    t.Add({"IP_Binding"}, [&s](std::string& v) {
        for (auto& flag : s.bindSpecific) flag = FirstLetter(v) == 'M';
    });
}

void AddTimeoutKeys(KeyTable& t, EngineState& s) {
    // Out-of-range time-outs are ignored, so the earlier value stays.
    auto minutes = [](AtomicInt& field) {
        return [&field](std::string& v) {
            std::int64_t n = ParseConfigNumber(v);
            if (n >= 1 && n <= 99) field = static_cast<std::int32_t>(n * 60);
        };
    };
    auto& to = s.timeouts;
    t.Add({"POPClientTimeout"}, minutes(to.popClient));
    t.Add({"SMTPClientTimeout"}, minutes(to.smtpClient));
    t.Add({"IMAPClientTimeout"}, minutes(to.imapClient));
    t.Add({"NNTPClientTimeout"}, minutes(to.nntpClient));
    t.Add({"HTTPClientTimeout"}, [&to](std::string& v) {
        std::int64_t n = ParseConfigNumber(v);
        if (n >= 1 && n <= 600) to.httpClient = static_cast<std::int32_t>(n);
    });
    t.Add({"POPCollectorTimeout", "POPInTimeOut"}, minutes(to.popCollector));
    t.Add({"SMTPSendTimeout", "SMTPOutTimeOut"}, minutes(to.smtpSender));
    t.Add({"NNTPPrecacheTimeout"}, minutes(to.nntpPrecache));
    t.Add({"DNSQueryTimeout", "DNSTimeOut"}, [&to](std::string& v) {
        std::int64_t n = ParseConfigNumber(v);
        if (n >= 1 && n <= 99) {
            to.dnsLookup = static_cast<std::int32_t>(n * 60);
            to.mxLookup = static_cast<std::int32_t>(n * 60);
        }
    });
    t.Add({"WatchdogCycle"},
          [&s](std::string& v) { s.watchdogCycle = InRangeOr(v, 10, 86400, 15); });
    t.Add({"SocketRetries"}, [&s](std::string& v) {
        s.socketRetries = InRangeOr(v, 1, 99, 3);
        LogEventNumber(3, "Socket connections will be retried up to %s times", s.socketRetries);
    });
    t.Add({"DNSQueryRetries"}, [&s](std::string& v) {
        s.dnsQueryRetries = InRangeOr(v, 1, 99, 3);
        LogEventNumber(3, "DNS queries will be retried up to %s times", s.dnsQueryRetries);
    });
}

void AddSmtpKeys(KeyTable& t, EngineState& s) {
    auto y = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = YRule(v); }; };
    auto n = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = NRule(v); }; };
    t.Add({"AllowSMTPRelaying"}, y(s.allowSMTPRelaying));
    t.Add({"MaxRCPTTO"}, [&s](std::string& v) { s.maxRCPTTO = InRangeOr(v, 0, 16384, 0); });
    t.Add({"RejectRecipientsAtRcptTo"}, y(s.rejectRecipientsAtRcptTo));
    t.Add({"DivertUnknownSMTPToPostMaster", "RemoteToPostMaster"},
          y(s.divertUnknownSMTPToPostMaster));
    t.Add({"WriteHeaderAddresses"}, n(s.writeHeaderAddresses));
    t.Add({"ExpandListsInHeaders"}, y(s.expandListsInHeaders));
    t.Add({"DisableESMTP"}, y(s.disableESMTP));
    t.Add({"AllowInvalidESMTPOptions"}, y(s.allowInvalidESMTPOptions));
    t.Add({"AcceptFromForeignClients"}, y(s.acceptFromForeignClients));
    t.Add({"DoMailFromMXLookup"}, y(s.doMailFromMXLookup));
    t.Add({"DoRcptToMXLookup"}, y(s.doRcptToMXLookup));
    t.Add({"EnableMultiMessage"}, y(s.enableMultiMessage));
    t.Add({"EnableXStealth"}, y(s.enableXStealth));
    t.Add({"PasswordsShownInLog"}, y(s.passwordsShownInLog));
    t.Add({"MaxPOPPasswordAttempts"},
          [&s](std::string& v) { s.maxPOPPasswordAttempts = InRangeOr(v, 0, 65535, 0); });
    t.Add({"AllowBlankPasswords", "POPServerAllowBlankPasswords"}, n(s.allowBlankPasswords));
    t.Add({"SMTPToSpoolDir"}, [&s](std::string& v) {
        s.smtpToSpoolDir.Write([&v](auto& list) { list.insert(list.begin(), v); });
    });
    t.Add({"AlternateServerUsername"}, [&s](std::string& v) { s.alternateServerUsername.Set(v); });
    t.Add({"VeltraneServerScope"}, [&s](std::string& v) {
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
    t.Add({"SpoolRestartDelay"},
          [&s](std::string& v) { s.spoolRestartDelay = InRangeOr(v, 1, 240, 10) * 60; });
    t.Add({"CopyBufferSize"}, [&s](std::string& v) {
        auto raw = static_cast<std::uint32_t>(ParseConfigNumber(v));
        std::uint32_t shift = raw > 7 ? 7 : raw;
        s.copyBufferSize = static_cast<std::int32_t>(1024U << (shift + 2));
        LogEventNumber(4, "File copy buffer set to %s bytes", s.copyBufferSize);
    });
    t.Add({"TCPPacketSize"},
          [&s](std::string& v) { s.tcpPacketSize = InRangeOr(v, 8, 16384, 1024); });
    t.Add({"FakeSMTP"}, y(s.fakeSMTP));
}

void AddNotificationKeys(KeyTable& t, EngineState& s) {
    auto y = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = YRule(v); }; };
    auto n = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = NRule(v); }; };
    t.Add({"HostDomainNotification"}, y(s.hostDomainNotification));
    t.Add({"RemoteDomainNotification"}, y(s.remoteDomainNotification));
    t.Add({"HostIncludeSubject"}, y(s.hostIncludeSubject));
    t.Add({"RemoteIncludeSubject"}, y(s.remoteIncludeSubject));
    t.Add({"HostDomainMessage"},
          [&s](std::string& v) { s.hostDomainMessage.Set(NotificationText(v)); });
    t.Add({"RemoteDomainMessage"},
          [&s](std::string& v) { s.remoteDomainMessage.Set(NotificationText(v)); });
    t.Add({"NotifyConnections"},
          [&s](std::string& v) { s.notifyConnections = InRangeOr(v, 1, 255, 4); });
    t.Add({"StationNotifyDeduplication"}, y(s.stationNotifyDeduplication));
    t.Add({"DisableSMTPReturnNotification"}, y(s.disableSMTPReturnNotification));
    t.Add({"SMTPNotifyAllowFullReturn"}, y(s.smtpNotifyAllowFullReturn));
    t.Add({"SMTPNotifyDefaultSuccess"}, y(s.smtpNotifyDefaultSuccess));
    t.Add({"SMTPNotifyDefaultFailure"}, n(s.smtpNotifyDefaultFailure));
    t.Add({"SMTPNotifyDefaultSuccessFullMessage"}, y(s.smtpNotifyDefaultSuccessFullMessage));
    t.Add({"SMTPNotifyDefaultFailureFullMessage"}, n(s.smtpNotifyDefaultFailureFullMessage));
    t.Add({"SMTPNotifyOverrideClient"}, y(s.smtpNotifyOverrideClient));
}

void AddDnsKeys(KeyTable& t, EngineState& s) {
    t.Add({"DNSServer1"}, [&s](std::string& v) { s.dnsServer[0].Set(v); });
    t.Add({"DNSServer2"}, [&s](std::string& v) { s.dnsServer[1].Set(v); });
    t.Add({"DNSServer3"}, [&s](std::string& v) { s.dnsServer[2].Set(v); });
    t.Add({"DNSTransport"},
          [&s](std::string& v) { s.dnsTransport = FirstLetter(v) == 'T' ? 1 : 2; });
    t.Add({"EnableDNSCache"}, [&s](std::string& v) { s.enableDNSCache = NRule(v); });
    t.Add({"EnableMXCache"}, [&s](std::string& v) { s.enableMXCache = NRule(v); });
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
    t.Add({"DNSCacheMinimumAge"}, age(s.dnsCacheMinimumAge, s.dnsCacheMinimumAgeInForce));
    t.Add({"DNSCacheMaximumAge"}, age(s.dnsCacheMaximumAge, s.dnsCacheMaximumAgeInForce));
    t.Add({"MXCacheMinimumAge"}, age(s.mxCacheMinimumAge, s.mxCacheMinimumAgeInForce));
    t.Add({"MXCacheMaximumAge"}, age(s.mxCacheMaximumAge, s.mxCacheMaximumAgeInForce));
}

void AddAuditAndManagerKeys(KeyTable& t, EngineState& s) {
    auto y = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = YRule(v); }; };
    t.Add({"EnableAudit"}, y(s.enableAudit));
    t.Add({"SendAudit"}, y(s.sendAudit));
    t.Add({"SendAuditTo"}, [&s](std::string& v) {
        if (v[0] == '@') LogEvent(0, "Audit file recipient is invalid");
        s.sendAuditTo.Set(v);
    });
    t.Add({"AuditStoreMode"}, [&s](std::string& v) {
        char c = FirstLetter(v);
        s.auditStoreMode = c == 'F' ? 0 : c == 'C' ? 1 : 2;
    });
    t.Add({"AuditRolloverMode"}, [&s](std::string& v) {
        s.auditRolloverMode =
            FirstLetter(v) == 'S' ? AuditRolloverMode::SevenDay : AuditRolloverMode::KeepAllLogs;
    });
    t.Add({"AuditDateFormat"},
          [&s](std::string& v) { s.auditDateFormat = FirstLetter(v) == 'D' ? 1 : 0; });
    t.Add({"AuditEventStartup"}, y(s.auditEventEnabled[0]));
    t.Add({"AuditEventKavrin", "AuditEventInboundSMTP", "AuditEventExternalSMTP",
           "AuditEventLocalSMTP", "AuditEventLocalStore", "AuditEventPOPCollect",
           "AuditEventUserUpdate", "AuditEventInvalidPassword", "AuditEventMessagePrint"},
          [](std::string&) {});

    t.Add({"EnableManagerCC"}, y(s.enableManagerCC));
    t.Add({"EnableManagerInboundSMTPCC"}, y(s.enableManagerInboundSMTPCC));
    t.Add({"EnableManagerOutboundCC"}, y(s.enableManagerOutboundCC));
    t.Add({"EnableManagerLocalSMTPCC"}, y(s.enableManagerLocalSMTPCC));
    t.Add({"EnableManagerDownloadCC"}, y(s.enableManagerDownloadCC));
    t.Add({"ManagerCCAsAttachment"}, y(s.managerCCAsAttachment));
    t.Add({"ManagerCCMailbox"}, [&s](std::string& v) {
        if (v[0] == '@') LogEvent(0, "ManagerCC recipient is invalid - enter full e-mail address");
        s.managerCCMailbox.Set(v);
    });
    t.Add({"ManagerCCSubject"}, [&s](std::string& v) { s.managerCCSubject.Set(v); });
}

void AddAccountAndManagementKeys(KeyTable& t, EngineState& s) {
    auto y = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = YRule(v); }; };
    t.Add({"EnableUserLink", "UseNetWareAccounts"}, y(s.enableUserLink));
    t.Add({"KeepSafeCopy"}, y(s.keepSafeCopy));
    t.Add({"RemoveSafeFiles"}, y(s.removeSafeFiles));
    t.Add({"SafeFileTTL"}, [&s](std::string& v) { s.safeFileTTL = InRangeOr(v, 1, 365, 14); });
    t.Add({"Dedupe"}, [&s](std::string& v) { s.dedupe = NRule(v); });
    t.Add({"DedupeTimeout"},
          [&s](std::string& v) { s.dedupeTimeout = InRangeOr(v, 1, 1440, 240) * 60; });

    t.Add({"KavrinPassword"}, [&s](std::string& v) {
        auto first = v.find(',');
        if (first == std::string::npos) {
            LogEvent(1, "KavrinPassword entry invalid");
            return;
        }
        KavrinPasswordEntry entry;
        entry.name = v.substr(0, first);
        auto second = v.find(',', first + 1);
        std::string stored = v.substr(
            first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        std::string password = common::DecodePasswordText(stored);
        // An entry without a password would let an empty password line log on.
        if (password.empty()) return;
        entry.passwordLine = password + "\r\n";
        if (second != std::string::npos) {
            std::string privileges = v.substr(second + 1);
            if (privileges.size() >= 8) {
                for (int i = 0; i < 8; ++i) {
                    if (privileges[i] == '1')
                        entry.privileges |= static_cast<std::uint8_t>(1U << i);
                }
            }
        }
        s.kavrinPasswords.Write(
            [&entry](auto& list) { list.insert(list.begin(), std::move(entry)); });
    });
    t.Add({"SolvanePassword"}, [&s](std::string& v) { s.solvanePassword.Set(v); });

    t.Add({"EnableTollivar"}, y(s.enableTollivar));
    t.Add({"TollivarLocalMailFirst"}, y(s.tollivarLocalMailFirst));
    t.Add({"TollivarPath"}, [&s](std::string& v) {
        auto comma = v.find(',');
        if (comma == std::string::npos) return;
        TollivarPathEntry entry;
        entry.path = v.substr(0, comma);
        std::string options = v.substr(comma + 1, 8);
        options.resize(8, '0');
        for (int i = 0; i < 4; ++i) {
            entry.defaults[i] = options[i] == '1';
            char o = options[i + 4];
            entry.overrides[i] = o == '1' ? 1 : o == '2' ? 2 : 0;
        }
        s.tollivarPaths.Write(
            [&entry](auto& list) { list.insert(list.begin(), std::move(entry)); });
    });
}

void AddGeneralKeys(KeyTable& t, EngineState& s) {
    t.Add({"PrimaryDomain"}, [&s](std::string& v) { s.primaryDomain.Set(v); });
    t.Add({"HouseKeeping"}, [&s](std::string& v) { s.houseKeeping = InRangeOr(v, 0, 23, 22); });
    t.Add({"PostmasterAddress", "RemotePostMasterName"},
          [&s](std::string& v) { s.postmasterAddress.Set(v); });
    t.Add({"RCPTTORejectionAddress"},
          [&s](std::string& v) { s.recipientRejection->AddAddressSecurityEntry(v); });
    t.Add({"RCPTTOSecurityMode"},
          [&s](std::string& v) { s.recipientRejection->SetMode(ParseSecurityMode(v)); });
    t.Add({"MAILFROMRejectionAddress"},
          [&s](std::string& v) { s.senderRejection->AddAddressSecurityEntry(v); });
    t.Add({"MAILFROMSecurityMode"},
          [&s](std::string& v) { s.senderRejection->SetMode(ParseSecurityMode(v)); });
    t.Add({"POPSecurityMode"},
          [&s](std::string& v) { s.popAccess->SetMode(ParseSecurityMode(v)); });
    t.Add({"SMTPSecurityMode"},
          [&s](std::string& v) { s.smtpAccess->SetMode(ParseSecurityMode(v)); });
    t.Add({"AntiRelaySecurityMode"},
          [&s](std::string& v) { s.antiRelay->SetMode(ParseSecurityMode(v)); });
    t.Add({"POPAddressSecurity"},
          [&s](std::string& v) { config_detail::AddIpListLine(*s.popAccess, v); });
    t.Add({"SMTPAddressSecurity"},
          [&s](std::string& v) { config_detail::AddIpListLine(*s.smtpAccess, v); });
    t.Add({"AntiRelayAddressSecurity"},
          [&s](std::string& v) { config_detail::AddIpListLine(*s.antiRelay, v); });
    // The remote console's firewall, applied like those of POP3 and SMTP.
    t.Add({"KavrinSecurityMode"},
          [&s](std::string& v) { s.otherServiceAccess[3]->SetMode(ParseSecurityMode(v)); });
    t.Add({"KavrinAddressSecurity"},
          [&s](std::string& v) { config_detail::AddIpListLine(*s.otherServiceAccess[3], v); });
}

// Keys held without any effect in the server.
void AddHeldKeys(KeyTable& t, EngineState& s) {
    auto y = [](AtomicFlag& flag) { return [&flag](std::string& v) { flag = YRule(v); }; };
    auto list = [](Guarded<std::vector<std::string>>& target) {
        return
            [&target](std::string& v) { target.Write([&v](auto& l) { l.insert(l.begin(), v); }); };
    };
    t.Add({"RealTimeMonitorDisplay"}, y(s.realTimeMonitorDisplay));
    t.Add({"PersistentLogin"}, list(s.persistentLogin));
    t.Add({"NetNotifyServer"}, list(s.netNotifyServer));
    t.Add({"PrintDisplayType"}, list(s.printDisplayType));
    t.Add({"PrintSuppressType"}, list(s.printSuppressType));
    t.Add({"PrintLogin"}, [&s](std::string& v) { s.printLogin.Set(v); });
    t.Add({"PrintPassword"},
          [&s](std::string& v) { s.printPassword.Set(common::DecodePasswordText(v)); });
    t.Add({"LineWrapAt"},
          [&s](std::string& v) { s.lineWrapAt = static_cast<std::int32_t>(ParseConfigNumber(v)); });
    t.Add({"LineWrapEnd"}, [&s](std::string& v) {
        s.lineWrapEnd = static_cast<std::int32_t>(ParseConfigNumber(v));
    });
    t.Add({"ResetPrinter"}, y(s.resetPrinter));
    t.Add({"WrapLines"}, y(s.wrapLines));
    t.Add({"HoldJobs"}, y(s.holdJobs));
    t.Add({"PrintBanner"}, y(s.printBanner));
    t.Add({"PrintConfigured"}, y(s.printConfigured));
    t.Add({"RemoteVersionCheck"}, y(s.remoteVersionCheck));
    t.Add({"RemoteCheckFullUpgrade"}, y(s.remoteCheckFullUpgrade));
    t.Add({"RemoteVersionRecipientAddress"},
          [&s](std::string& v) { s.remoteVersionRecipientAddress.Set(v); });
    t.Add({"ManagerBandwidth"}, y(s.managerBandwidth));
    t.Add({"UserLinkNotify"}, y(s.userLinkNotify));
    t.Add({"UserLinkWelcome"}, y(s.userLinkWelcome));
    t.Add({"UserLinkCopyForward"}, y(s.userLinkCopyForward));
    t.Add({"UserLinkForwardAttached"}, y(s.userLinkForwardAttached));
    t.Add({"AutoCreateUsers"}, y(s.autoCreateUsers));
    t.Add({"IntegrateNetWareGroups"}, y(s.integrateNetWareGroups));
    t.Add({"ForceNetWarePasswordIntegration", "GlobalPasswords"},
          y(s.forceNetWarePasswordIntegration));
    t.Add({"PurgeMSGFiles"}, y(s.purgeMSGFiles));
    t.Add({"EnableHousekeeperPurge"}, y(s.enableHousekeeperPurge));
    t.Add({"UseNETDB"}, y(s.useNETDB));
    t.Add({"EnableNNTPPrecache"}, y(s.enableNNTPPrecache));
}

// Hands the log settings to the log and opens the log file.
void StartLog(EngineState& s) {
    ServerLog* log = CurrentServerLog();
    if (!log) return;
    try {
        log->Configure(s.log);
    } catch (const std::bad_alloc&) {
        LogEvent(0, "Veltrane: Offline log could not be activated due to insufficient memory\n");
        s.log.max_offline_memory = 0;
        log->Configure(s.log);
    }
    if (s.log.to_file && !s.log.file.empty()) log->OpenAtStartup();
}

}  // namespace

int LoadMainConfig(ConfigContext& context) {
    EngineState& s = context.state;
    const std::string path = context.ConfigPath("VELTRANE.DAT");
    ConfigFile file = OpenConfigFile(path);
    if (!file) {
        LogEventFormat(0, "Veltrane: Could not open %s\n", path);
        LogEventFormat(0, "Could not open %s\n", path);
        return -1;
    }
    s.socketRetries = 3;
    s.dnsQueryRetries = 3;

    KeyTable logKeys;
    AddLogKeys(logKeys, s);
    ForEachConfigSetting(
        file.get(), [&](const std::string& key, std::string& value) { logKeys.Apply(key, value); });
    StartLog(s);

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
    int last = ForEachConfigSetting(file.get(), [&](const std::string& key, std::string& value) {
        LogEvent(4, prefix + key);
        if (!logKeys.Knows(key)) keys.Apply(key, value);
    });
    file.reset();

    if (s.lineWrapEnd < s.lineWrapAt) s.lineWrapEnd = s.lineWrapAt.load();
    if (!s.postmasterAddress.IsSet()) {
        LogEvent(0, "Veltrane: No postmaster defined, use Admin to correct this problem\n");
        return -1;
    }
    if (!s.primaryDomain.IsSet()) {
        LogEvent(0, "Veltrane: No primary domain defined, use Admin to correct this problem\n");
        return -1;
    }
    if (s.enableAudit && context.hooks.startAudit) context.hooks.startAudit();
    if (last == kConfigLineTooLong) {
        LogEvent(0, "Veltrane: VELTRANE.DAT initialization file is corrupt\n");
        return -1;
    }

    // Settings that open the server to abuse are announced at every start.
    if (s.allowSMTPRelaying) {
        LogEvent(0, "Warning!  SMTP relaying is allowed for outside senders (AllowSMTPRelaying)");
    }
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
