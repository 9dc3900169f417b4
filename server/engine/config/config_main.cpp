// VELTRANE.DAT: the log, access lists, DNS, audit, the remote-console
// passwords and the trigger paths; its plain settings (services, ports,
// limits, time-outs, switches) are read through the binding rows.
#include <array>
#include <memory>
#include <new>

#include "common/address_entry.h"
#include "common/main_list_lines.h"
#include "common/setting_reading.h"
#include "platform/sys/path.h"
#include "server/engine/base/log.h"
#include "server/engine/config/audit_event_codes.h"
#include "server/engine/config/config_readers_internal.h"
#include "server/engine/config/plain_settings.h"

namespace veltrane::engine {

namespace config_detail {

int ReadSettings(std::FILE* file, const char* lowerName, const KeyTable& table, bool longValues) {
    table.Announce();
    const std::string prefix = std::string("Reading parameter - ") + lowerName + ": ";
    return ForEachConfigSetting(
        file,
        [&](const std::string& key, std::string& value) {
            LogEvent(kLogDiagnostic, prefix + key);
            table.Apply(key, value);
        },
        longValues);
}

// A bad line is logged and dropped, so it costs only itself and the reading goes on. The first
// test catches a line without a comma, the second an address or mask that the list itself turns
// down with -2.
void AddIpListLine(IpSecurityList& list, std::string_view value) {
    std::string address, mask;
    if (common::ReadAddressLine(value, &address, &mask).no_comma) {
        LogEvent(kLogNone, "Warning!  Malformed security config line, discarding");
        return;
    }
    if (list.AddIpSecurityAddress(address, mask) == -2) {
        LogEvent(kLogNone, "Warning!  Malformed security IP address, discarding");
    }
}

}  // namespace config_detail

using config_detail::KeyTable;
using config_detail::NamesRead;
using config_detail::StateKeyTable;

namespace {

// These keys have a table of their own because LoadMainConfig applies them in its first pass,
// before StartLog. The second pass recognises them through Knows and skips them, so a key added
// here is not applied twice in one reading.
void AddLogKeys(StateKeyTable& t) {
    t.Add(settings::LogToConsole, [](EngineState& s, std::string& v) {
        s.logToConsole = common::ReadSwitch(settings::LogToConsole, v);
        if (s.logToConsole)
            LogEvent(kLogInformational, "All events will echo on the system console");
    });
    // The words are in the order of the levels, None (0) first.
    t.Add(settings::LogLevel, [](EngineState& s, std::string& v) {
        s.log.level = static_cast<int>(common::ReadOption(settings::LogLevel, v));
    });
    t.Add(settings::LogToFile, [](EngineState& s, std::string& v) {
        s.log.to_file = common::ReadSwitch(settings::LogToFile, v);
    });
    // A relative log file path is taken under the base directory, not under
    // whatever folder the server happened to be started from.
    t.Add(settings::LogFile, [](EngineState& s, std::string& v) {
        std::string path = sys::ToSlashes(v);
        // The base directory is put in front without a separator, so it must end in one: "/srv/v/"
        // and "logs/a.log" give "/srv/v/logs/a.log". The test for "/" works only because the
        // slashes were converted on the line before.
        if (path[0] != '/' && !sys::NamesForeignVolume(path)) path = s.folders[kBaseDir] + path;
        s.log.file = path;
    });
    t.Add(settings::LogWriteMode, [](EngineState& s, std::string& v) {
        s.log.write_mode = static_cast<int>(*common::ReadSettingNumber(settings::LogWriteMode, v));
    });
    t.Add(settings::LogStartMode, [](EngineState& s, std::string& v) {
        s.log.start_mode = static_cast<int>(common::ReadOption(settings::LogStartMode, v));
    });
    t.Add(settings::LogTime, [](EngineState& s, std::string& v) {
        s.log.time = common::ReadSwitch(settings::LogTime, v);
    });
    t.Add(settings::LogDate, [](EngineState& s, std::string& v) {
        s.log.date = common::ReadSwitch(settings::LogDate, v);
    });
    t.Add(settings::RollLog, [](EngineState& s, std::string& v) {
        s.log.roll = common::ReadSwitch(settings::RollLog, v);
    });
    t.Add(settings::LogRollFrequency, [](EngineState& s, std::string& v) {
        s.log.roll_frequency = static_cast<int>(common::ReadOption(settings::LogRollFrequency, v));
    });
    // A negative hour or weekday counts as 0, like one beyond the range.
    t.Add(settings::LogRollTime, [](EngineState& s, std::string& v) {
        s.log.roll_time = static_cast<int>(*common::ReadSettingNumber(settings::LogRollTime, v));
    });
    t.Add(settings::LogRollDay, [](EngineState& s, std::string& v) {
        s.log.roll_day = static_cast<int>(*common::ReadSettingNumber(settings::LogRollDay, v));
    });
    t.Add(settings::MaxOfflineLogMemory, [](EngineState& s, std::string& v) {
        constexpr std::int64_t kSmallest = settings::MaxOfflineLogMemory.server.minimum * 1024;
        std::int64_t bytes = common::ReadConfigNumber(v) * 1024;
        // The line is multiplied by 1024 to give bytes. Zero passes as it stands, while any other
        // amount below the minimum, a negative one included, is raised to it: if the minimum were
        // 16, a line of 5 would give 5120 and then 16384.
        if (bytes != 0 && bytes < kSmallest) bytes = kSmallest;
        s.log.max_offline_memory = bytes;
    });
}

// The older binding lines: one switch and one address for every listener.
void AddOlderBindingKeys(StateKeyTable& t) {
    t.Add(settings::IP_Binding, [](EngineState& s, std::string& v) {
        const bool manual = common::ReadOption(settings::IP_Binding, v) != 0;
        // Option 0 clears the flag of every listener and any other option sets it, whatever the
        // flags held before.
        for (auto& flag : s.bindSpecific) flag = manual;
    });
    t.Add(settings::IP_Address, [](EngineState& s, std::string& v) {
        // The address is stored whatever IP_Binding says, so the two lines may come in either
        // order.
        for (auto& address : s.bindAddress) address.Set(v);
    });
}

// Read like the other time-outs, and held for the MX lookups as well.
void AddDnsKeys(StateKeyTable& t) {
    t.Add(settings::DNSQueryTimeout, [](EngineState& s, std::string& v) {
        auto minutes = common::ReadSettingNumber(settings::DNSQueryTimeout, v);
        // A value that gives no number leaves both time-outs as they were. Otherwise minutes
        // become seconds, so 3 is held as 180.
        if (!minutes) return;
        s.timeouts.dnsLookup = static_cast<std::int32_t>(*minutes * kSecondsPerMinute);
        s.timeouts.mxLookup = s.timeouts.dnsLookup.load();
    });
    t.Add(settings::DNSTransport, [](EngineState& s, std::string& v) {
        // Option 1 is kept as 1 and every other option becomes 2, so no third value can come from
        // this line.
        s.dnsTransport = common::ReadOption(settings::DNSTransport, v) == 1 ? 1 : 2;
    });
    // Makes the handler for one age from two member pointers, captured by value because the
    // handler outlives this call. The number and its flag are separate fields: when a value gives
    // no age, the flag is cleared and the former number stays behind it, so code that uses the
    // number must look at the flag first.
    auto age = [](AtomicInt EngineState::*seconds, AtomicFlag EngineState::*inForce) {
        return [seconds, inForce](EngineState& s, std::string& v) {
            // A negative age is no age in force, as the console shows it.
            const auto age = common::ReadCacheAge(v);
            s.*inForce = age.has_value();
            if (age) s.*seconds = static_cast<std::int32_t>(*age);
        };
    };
    t.Add(settings::DNSCacheMinimumAge,
          age(&EngineState::dnsCacheMinimumAge, &EngineState::dnsCacheMinimumAgeInForce));
    t.Add(settings::DNSCacheMaximumAge,
          age(&EngineState::dnsCacheMaximumAge, &EngineState::dnsCacheMaximumAgeInForce));
    t.Add(settings::MXCacheMinimumAge,
          age(&EngineState::mxCacheMinimumAge, &EngineState::mxCacheMinimumAgeInForce));
    t.Add(settings::MXCacheMaximumAge,
          age(&EngineState::mxCacheMaximumAge, &EngineState::mxCacheMaximumAgeInForce));
}

void AddSmtpKeys(StateKeyTable& t) {
    t.Add(settings::SMTPToSpoolDir, [](EngineState& s, std::string& v) {
        // Newest first once the reading ends (LoadMainConfig), as the other lists here.
        s.smtpToSpoolDir.Write([&v](auto& list) { list.push_back(v); });
    });
    t.Add(settings::VeltraneServerScope, [](EngineState& s, std::string& v) {
        // The words are in the order of the scopes, Primary (0) first.
        s.serverScope =
            static_cast<ServerScope>(common::ReadOption(settings::VeltraneServerScope, v));
    });
    t.Add(settings::CopyBufferSize, [](EngineState& s, std::string& v) {
        // The cast to unsigned comes before the comparison, so a small negative number turns into
        // a huge one: -1 becomes 4294967295 and is cut to the maximum like other values beyond it.
        auto raw = static_cast<std::uint32_t>(common::ReadConfigNumber(v));
        constexpr auto kLargest =
            static_cast<std::uint32_t>(settings::CopyBufferSize.server.maximum);
        std::uint32_t shift = raw > kLargest ? kLargest : raw;
        // The state holds the byte count worked out by CopyBufferBytes, not the number from the
        // line, and the message below shows that count.
        s.copyBufferSize = CopyBufferBytes(shift);
        LogEventNumber(kLogDiagnostic, "File copy buffer set to %s bytes", s.copyBufferSize);
    });
}

// The index of the option found is stored as it comes, so the order of the words in each setting's
// row must agree with the numbers and enumerators the state uses.
void AddAuditKeys(StateKeyTable& t) {
    t.Add(settings::AuditStoreMode, [](EngineState& s, std::string& v) {
        s.auditStoreMode = static_cast<int>(common::ReadOption(settings::AuditStoreMode, v));
    });
    t.Add(settings::AuditRolloverMode, [](EngineState& s, std::string& v) {
        s.auditRolloverMode =
            static_cast<AuditRolloverMode>(common::ReadOption(settings::AuditRolloverMode, v));
    });
    t.Add(settings::AuditDateFormat, [](EngineState& s, std::string& v) {
        s.auditDateFormat = static_cast<int>(common::ReadOption(settings::AuditDateFormat, v));
    });
}

// The audit events' switches: AuditEvent=<name>,Enabled|Disabled lines and
// the older per-event keys, one reading of them each time the file is read
// (an older key never overrides a switch a line has set).
void AddAuditEventKeys(KeyTable& t, EngineState& s) {
    // Shared ownership keeps this object alive in the handlers after the function returns. All of
    // them must use the same one, or an older key could not tell that a line has already set its
    // switch. Making it here, once per call, keeps one reading's memory out of the next.
    auto reading = std::make_shared<common::AuditEventReading>();
    // An empty result decides nothing and leaves the switch alone. The state is captured by
    // reference, so the table filled here must not outlive it.
    auto apply = [&s](std::optional<common::AuditSwitchSet> set) {
        if (set) s.auditEventEnabled[set->index] = set->enabled;
    };
    t.Add(settings::AuditEvent,
          [reading, apply](std::string& v) { apply(reading->Line(v)); });
    for (const common::OlderAuditSwitch& older : common::OlderAuditSwitches()) {
        // The reference is bound to the row itself and not to the loop variable, so the handler
        // can still use it after the loop has moved on.
        const common::Setting& row = *older.row;
        t.Add(row, [reading, apply, &row](std::string& v) { apply(reading->Older(row, v)); });
    }
}

void AddAccessKeys(StateKeyTable& t) {
    t.Add(settings::KavrinPassword, [](EngineState& s, std::string& v) {
        const common::KavrinPasswordLine line = common::ReadKavrinPasswordLine(v);
        if (line.noComma) {
            LogEvent(kLogLimited, "KavrinPassword entry invalid");
            return;
        }
        // Unlike a missing comma, a line with something left in notRead is dropped without a
        // message. An entry is made from a wholly read line or not at all.
        if (!line.notRead.empty()) return;
        KavrinPasswordEntry entry;
        entry.name = line.name;
        // The line end is stored with the password, so whatever is compared with it must still
        // carry its own "\r\n".
        entry.passwordLine = line.password + "\r\n";
        entry.privileges = line.PrivilegeBits();
        s.kavrinPasswords.Write([&entry](auto& list) { list.push_back(std::move(entry)); });
    });
    t.Add(settings::TollivarPath, [](EngineState& s, std::string& v) {
        const common::TollivarPathLine line = common::ReadTollivarPathLine(v);
        if (!line.notRead.empty()) return;
        TollivarPathEntry entry;
        entry.path = line.path;
        // The flags are matched by position alone, and the 4 has to fit the arrays of both the
        // line and the entry.
        for (std::size_t i = 0; i < 4; ++i) {
            entry.defaults[i] = line.defaults[i];
            entry.overrides[i] = line.overrides[i];
        }
        s.tollivarPaths.Write([&entry](auto& list) { list.push_back(std::move(entry)); });
    });
}

// An address list's mode: its row's option, Allow (0) or Deny (1).
SecurityMode ModeRead(const common::Setting& row, std::string_view v) {
    return static_cast<SecurityMode>(common::ReadOption(row, v));
}

// Each list is served by two keys, one for its mode and one for its entries. The IP lists take
// their entries through AddIpListLine and its warnings, while the recipient and sender lists are
// given the text as it stands.
void AddGeneralKeys(StateKeyTable& t) {
    t.Add(settings::RCPTTORejectionAddress,
          [](EngineState& s, std::string& v) { s.recipientRejection->AddAddressSecurityEntry(v); });
    t.Add(settings::RCPTTOSecurityMode, [](EngineState& s, std::string& v) {
        s.recipientRejection->SetMode(ModeRead(settings::RCPTTOSecurityMode, v));
    });
    t.Add(settings::MAILFROMRejectionAddress,
          [](EngineState& s, std::string& v) { s.senderRejection->AddAddressSecurityEntry(v); });
    t.Add(settings::MAILFROMSecurityMode, [](EngineState& s, std::string& v) {
        s.senderRejection->SetMode(ModeRead(settings::MAILFROMSecurityMode, v));
    });
    t.Add(settings::POPSecurityMode, [](EngineState& s, std::string& v) {
        s.popAccess->SetMode(ModeRead(settings::POPSecurityMode, v));
    });
    t.Add(settings::SMTPSecurityMode, [](EngineState& s, std::string& v) {
        s.smtpAccess->SetMode(ModeRead(settings::SMTPSecurityMode, v));
    });
    t.Add(settings::AntiRelaySecurityMode, [](EngineState& s, std::string& v) {
        s.antiRelay->SetMode(ModeRead(settings::AntiRelaySecurityMode, v));
    });
    t.Add(settings::POPAddressSecurity,
          [](EngineState& s, std::string& v) { config_detail::AddIpListLine(*s.popAccess, v); });
    t.Add(settings::SMTPAddressSecurity,
          [](EngineState& s, std::string& v) { config_detail::AddIpListLine(*s.smtpAccess, v); });
    t.Add(settings::AntiRelayAddressSecurity,
          [](EngineState& s, std::string& v) { config_detail::AddIpListLine(*s.antiRelay, v); });
    // The firewalls of the remote console and of the IMAP and HTTP listeners,
    // applied like those of POP3 and SMTP.
    const std::pair<const common::Setting*, const common::Setting*> kOtherFirewalls[] = {
        {&settings::IMAPSecurityMode, &settings::IMAPAddressSecurity},
        {nullptr, nullptr},  // NNTP: no listener
        {&settings::HTTPSecurityMode, &settings::HTTPAddressSecurity},
        {&settings::KavrinSecurityMode, &settings::KavrinAddressSecurity}};
    // The index is both the place in the table above and the place in otherServiceAccess. The
    // empty NNTP row therefore has to stay: without it HTTP would slip from 2 to 1 and the remote
    // console from 3 to 2.
    for (std::size_t i = 0; i < std::size(kOtherFirewalls); ++i) {
        const common::Setting* mode = kOtherFirewalls[i].first;
        const common::Setting* list = kOtherFirewalls[i].second;
        // Only the mode is tested, so a row must name both settings or neither.
        if (!mode) continue;
        // The pointer is captured by value because the local array is gone by the time the handler
        // runs, while the setting it points to remains.
        t.Add(*mode, [i, mode](EngineState& s, std::string& v) {
            s.otherServiceAccess[i]->SetMode(ModeRead(*mode, v));
        });
        t.Add(*list, [i](EngineState& s, std::string& v) {
            config_detail::AddIpListLine(*s.otherServiceAccess[i], v);
        });
    }
}

// Lists held without any effect in the server, and the remote console's bandwidth.
void AddHeldKeys(StateKeyTable& t) {
    // Makes an appending handler for the list named by a member pointer. Every list passed to it
    // needs its own NewestFirstReading in LoadMainConfig, or its new lines would stay at the end
    // in file order.
    auto list = [](Guarded<std::vector<std::string>> EngineState::*target) {
        return [target](EngineState& s, std::string& v) {
            (s.*target).Write([&v](auto& l) { l.push_back(v); });
        };
    };
    t.Add(settings::PersistentLogin, list(&EngineState::persistentLogin));
    t.Add(settings::NetNotifyServer, list(&EngineState::netNotifyServer));
    t.Add(settings::PrintDisplayType, list(&EngineState::printDisplayType));
    t.Add(settings::PrintSuppressType, list(&EngineState::printSuppressType));
    // The console writes "High" or "Low" under the key; the older name holds Yes or No.
    t.Add(settings::KavrinBandwidth, [](EngineState& s, std::string& v) {
        // Either reading can turn it on: option 1 settles the matter, and otherwise the same text
        // is tried as a switch, so that Yes counts under the older name.
        s.managerBandwidth = common::ReadOption(settings::KavrinBandwidth, v) == 1 ||
                             common::ReadSwitch(settings::KavrinBandwidth, v);
    });
}

// Hands the log settings to the log and opens the log file.
void StartLog(EngineState& s) {
    ServerLog* log = CurrentServerLog();
    if (!log) return;
    try {
        log->Configure(s.log);
    } catch (const std::bad_alloc&) {
        LogEvent(kLogNone,
                 "Veltrane: Offline log could not be activated due to insufficient memory\n");
        // The second attempt asks for no offline memory, so the other log settings still take
        // effect. Clearing the amount in the state keeps it in step with what the log was given. A
        // failure of this second attempt is not caught here.
        s.log.max_offline_memory = 0;
        log->Configure(s.log);
    }
    // The file is opened only after the log has its settings, and needs both the switch and a
    // path.
    if (s.log.to_file && !s.log.file.empty()) log->OpenAtStartup();
}

// VELTRANE.DAT's tables, made once for the process: their handlers are
// handed the state they read into, and every reading reads them.
const StateKeyTable& LogKeys() {
    // A local static is built on first use, and only once even if several threads arrive together.
    // The table can be shared because its handlers hold no state and are given one at each Apply.
    static const StateKeyTable table = [] {
        StateKeyTable t;
        AddLogKeys(t);
        return t;
    }();
    return table;
}

const StateKeyTable& MainKeys() {
    static const StateKeyTable table = [] {
        StateKeyTable t;
        // The plain settings go in first, so a handler entered below under the same current key
        // replaces the plain one. Moving this line down would reverse that.
        AddBoundKeys(t, "VELTRANE.DAT");
        AddGeneralKeys(t);
        AddOlderBindingKeys(t);
        AddDnsKeys(t);
        AddSmtpKeys(t);
        AddAuditKeys(t);
        AddAccessKeys(t);
        AddHeldKeys(t);
        return t;
    }();
    return table;
}

}  // namespace

// Returns 0, or -1 when the file cannot be opened or rewound, a required setting is missing or the
// reading stopped at an overlong line. A -1 takes nothing back: the values read until then stay in
// the state.
int LoadMainConfig(ConfigContext& context) {
    EngineState& s = context.state;
    const std::string path = context.ConfigPath("VELTRANE.DAT");
    ConfigFile file = OpenConfigFile(path);
    if (!file) {
        LogEventFormat(kLogNone, "Veltrane: Could not open %s\n", path);
        LogEventFormat(kLogNone, "Could not open %s\n", path);
        return -1;
    }
    const StateKeyTable& logKeys = LogKeys();
    logKeys.Announce();
    // The returned code is not kept, because an overlong line is met again in the second pass,
    // where the code is tested.
    ForEachConfigSetting(file.get(), [&](const std::string& key, std::string& value) {
        logKeys.Apply(key, s, value);
    });
    // On a rereading the new values reach s.log, but the log is neither configured nor opened
    // again here.
    if (!context.hooks.rereading) StartLog(s);

    // The first pass leaves the handle at the end of what it read. Going back also clears the
    // end-of-file mark, which could otherwise stop the second pass at once.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        LogEvent(kLogNone, "Veltrane: Failed to reposition file pointer in veltrane.dat\n");
        return -1;
    }
    const StateKeyTable& keys = MainKeys();
    keys.Announce();
    KeyTable auditEventKeys;
    AddAuditEventKeys(auditEventKeys, s);
    auditEventKeys.Announce();
    const std::string prefix = "Reading parameter - veltrane.dat: ";
    int last;
    {
        // The lists whose handlers above append (held newest first).
        config_detail::NewestFirstReading spool(s.smtpToSpoolDir);
        config_detail::NewestFirstReading kavrin(s.kavrinPasswords);
        config_detail::NewestFirstReading tollivar(s.tollivarPaths);
        config_detail::NewestFirstReading persistent(s.persistentLogin);
        config_detail::NewestFirstReading notify(s.netNotifyServer);
        config_detail::NewestFirstReading display(s.printDisplayType);
        config_detail::NewestFirstReading suppress(s.printSuppressType);
        last = ForEachConfigSetting(file.get(), [&](const std::string& key, std::string& value) {
            LogEvent(kLogDiagnostic, prefix + key);
            // Log keys are skipped, the main table is tried next and the audit events' table last,
            // so a key known to the main table does not reach the audit handlers. A key that none
            // of them knows has no effect beyond the diagnostic message.
            if (!logKeys.Knows(key) && !keys.Apply(key, s, value)) auditEventKeys.Apply(key, value);
        });
    }
    file.reset();

    // The end of the wrap may not lie before its start: 80 and 60 become 80 and 80. This waits
    // until the whole file is read because the two lines may come in either order.
    if (s.lineWrapEnd < s.lineWrapAt) s.lineWrapEnd = s.lineWrapAt.load();
    if (!s.postmasterAddress.IsSet()) {
        LogEvent(kLogNone, "Veltrane: No postmaster defined, use Admin to correct this problem\n");
        return -1;
    }
    if (!s.primaryDomain.IsSet()) {
        LogEvent(kLogNone,
                 "Veltrane: No primary domain defined, use Admin to correct this problem\n");
        return -1;
    }
    // Comes after the checks for the required settings, so the audit is not started when one is
    // missing. A rereading starts it as well if the hook is set.
    if (s.enableAudit && context.hooks.startAudit) context.hooks.startAudit();
    // Tested after the required settings, so a file that breaks off before its postmaster line is
    // reported as having no postmaster.
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: VELTRANE.DAT initialization file is corrupt\n");
        return -1;
    }
    if (context.hooks.rereading) return 0;

    // Settings that open the server to abuse are announced at every start.
    if (s.allowSMTPRelaying) {
        LogEvent(kLogNone,
                 "Warning!  SMTP relaying is allowed for outside senders (AllowSMTPRelaying)");
    }
    // Both conditions must hold: an empty list in deny mode, or a filled one in allow mode, gives
    // no warning.
    if (s.antiRelay->Mode() == SecurityMode::Allow && s.antiRelay->Size() == 0) {
        LogEvent(kLogNone,
                 "Warning!  The anti-relay list is empty in allow mode: any client that names a "
                 "local sender may relay");
    }
    if (s.passwordsShownInLog) {
        LogEvent(kLogNone, "Warning!  Passwords will be shown in the log (PasswordsShownInLog)");
    }
    return 0;
}

}  // namespace veltrane::engine
