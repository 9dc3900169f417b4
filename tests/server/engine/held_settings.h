// The settings as the engine holds them, each read back in the catalogue's
// unit (the bound ones through their binding rows), and the text a
// configuration file holds for a value: what the tests that hold the readers
// and the live changes against the catalogue compare.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/settings_catalogue.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/config_line.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/config/plain_settings.h"

namespace veltrane::engine::testing {

using common::Setting;
using common::SettingKind;

inline std::string FirstName(std::string_view names) {
    return std::string(names.substr(0, names.find('|')));
}

// The value of a setting as the engine holds it, in the catalogue's unit.
struct Held {
    const Setting* setting;
    std::function<std::int64_t(const EngineState&)> value;
};

// A bound setting's value in the catalogue's unit (a switch as 0 or 1), and
// a bound text ("" when none is held).
inline std::int64_t BoundNumber(const SettingBinding& row, const EngineState& state) {
    auto& s = const_cast<EngineState&>(state);  // the accessors only hand out the member
    return std::visit(
        [&](auto at) -> std::int64_t {
            auto& member = at(s);
            if constexpr (std::is_same_v<std::remove_reference_t<decltype(member)>, SharedText>)
                return 0;
            else
                return static_cast<std::int64_t>(member.load()) / row.unit;
        },
        row.member);
}
inline std::string BoundText(const SettingBinding& row, const EngineState& state) {
    return std::get<TextAt>(row.member)(const_cast<EngineState&>(state)).Value();
}

inline std::vector<Held> HeldSettings() {
    namespace st = settings;
    using S = const EngineState&;
    std::vector<Held> held = {
        {&st::LogToConsole, [](S s) { return s.logToConsole.load(); }},
        {&st::LogToFile, [](S s) { return s.log.to_file; }},
        {&st::LogTime, [](S s) { return s.log.time; }},
        {&st::LogDate, [](S s) { return s.log.date; }},
        {&st::RollLog, [](S s) { return s.log.roll; }},
        {&st::LogRollFrequency, [](S s) { return s.log.roll_frequency; }},
        {&st::LogRollTime, [](S s) { return s.log.roll_time; }},
        {&st::LogRollDay, [](S s) { return s.log.roll_day; }},
        {&st::LogStartMode, [](S s) { return s.log.start_mode; }},
        {&st::LogLevel, [](S s) { return s.log.level; }},
        {&st::LogWriteMode, [](S s) { return s.log.write_mode; }},
        {&st::MaxOfflineLogMemory, [](S s) { return s.log.max_offline_memory / 1024; }},
        {&st::DNSQueryTimeout, [](S s) { return s.timeouts.mxLookup / kSecondsPerMinute; }},
        {&st::IP_Binding, [](S s) { return s.bindSpecific[kSmtpListener].load(); }},
        {&st::DNSTransport, [](S s) { return s.dnsTransport == 2 ? 0 : 1; }},
        {&st::DNSCacheMinimumAge, [](S s) { return s.dnsCacheMinimumAge.load(); }},
        {&st::DNSCacheMaximumAge, [](S s) { return s.dnsCacheMaximumAge.load(); }},
        {&st::MXCacheMinimumAge, [](S s) { return s.mxCacheMinimumAge.load(); }},
        {&st::MXCacheMaximumAge, [](S s) { return s.mxCacheMaximumAge.load(); }},
        {&st::AuditStoreMode, [](S s) { return s.auditStoreMode.load(); }},
        {&st::AuditDateFormat, [](S s) { return s.auditDateFormat.load(); }},
        {&st::AuditRolloverMode, [](S s) { return static_cast<int>(s.auditRolloverMode.load()); }},
        {&st::AuditEventStartup, [](S s) { return s.auditEventEnabled[0].load(); }},
        {&st::CopyBufferSize,
         [](S s) { return std::countr_zero(unsigned(s.copyBufferSize)) - 12; }},
        {&st::SMTPSendMethod, [](S s) { return s.relayMode ? 0 : 1; }},
        {&st::InboundMailScheduleType, [](S s) { return s.inboundMailScheduleType.load(); }},
        {&st::VeltraneServerScope, [](S s) { return static_cast<int>(s.serverScope.load()); }},
        {&st::POPSecurityMode, [](S s) { return static_cast<int>(s.popAccess->Mode()); }},
        {&st::SMTPSecurityMode, [](S s) { return static_cast<int>(s.smtpAccess->Mode()); }},
        {&st::IMAPSecurityMode,
         [](S s) { return static_cast<int>(s.otherServiceAccess[0]->Mode()); }},
        {&st::HTTPSecurityMode,
         [](S s) { return static_cast<int>(s.otherServiceAccess[2]->Mode()); }},
        {&st::KavrinSecurityMode,
         [](S s) { return static_cast<int>(s.otherServiceAccess[3]->Mode()); }},
        {&st::AntiRelaySecurityMode, [](S s) { return static_cast<int>(s.antiRelay->Mode()); }},
        {&st::MAILFROMSecurityMode,
         [](S s) { return static_cast<int>(s.senderRejection->Mode()); }},
        {&st::RCPTTOSecurityMode,
         [](S s) { return static_cast<int>(s.recipientRejection->Mode()); }},
        {&st::KavrinBandwidth, [](S s) { return s.managerBandwidth.load(); }},
        {&st::PriorityRestrictModeEMailAddress,
         [](S s) { return static_cast<int>(s.priorityRestrictEMail->Mode()); }},
        {&st::PriorityRestrictModeIPAddress,
         [](S s) { return static_cast<int>(s.priorityRestrictIP->Mode()); }},
        {&st::ClientDisconnectTime, [](S s) { return s.httpClientDisconnectTime.load(); }},
        {&st::MaxSMTPInboundMessageSize, [](S s) { return s.maxSMTPInboundMessageSize / 1024; }},
        {&st::MaxSMTPOutboundMessageSize, [](S s) { return s.maxSMTPOutboundMessageSize / 1024; }},
    };
    for (const SettingBinding& row : SettingBindings())
        if (!std::holds_alternative<TextAt>(row.member))
            held.push_back({row.setting, [&row](S s) { return BoundNumber(row, s); }});
    return held;
}

// Read without any effect, or held as "none" until a file gives a value.
inline bool HeldWithoutDefault(const Setting* s) {
    static const std::set<const Setting*> kNone = {
        &settings::AuditEventKavrin,          &settings::AuditEventInboundSMTP,
        &settings::AuditEventExternalSMTP,    &settings::AuditEventLocalSMTP,
        &settings::AuditEventLocalStore,      &settings::AuditEventPOPCollect,
        &settings::AuditEventUserUpdate,      &settings::AuditEventInvalidPassword,
        &settings::AuditEventMessagePrint,    &settings::MaxSMTPOutboundMessageSize,
        &settings::MaxSMTPInboundMessageSize,
    };
    return kNone.count(s) != 0;
}

// The text a file holds for a number, flag or option of the setting.
inline std::string FileText(const Setting& s, std::int64_t value) {
    switch (s.kind) {
        case SettingKind::kFlag:
            return value ? "Yes" : "No";
        case SettingKind::kOption: {
            std::string_view words = s.options;
            for (std::int64_t i = 0; i < value && words.find('|') != std::string_view::npos; ++i)
                words.remove_prefix(words.find('|') + 1);
            return FirstName(words);
        }
        default:
            // Held as a flag by the server, though the console writes a number.
            if (&s == &settings::RealTimeMonitorDisplay) return value ? "Yes" : "No";
            return std::to_string(value);
    }
}

// The text a file holds for the setting's server default.
inline std::string DefaultText(const Setting& s) {
    return FileText(s, s.server.defaultValue);
}

// The text settings as the engine holds them.
struct HeldText {
    const Setting* setting;
    std::function<std::string(const EngineState&)> value;
};

inline std::vector<HeldText> HeldTexts() {
    namespace st = settings;
    using S = const EngineState&;
    std::vector<HeldText> held = {
        {&st::LogFile, [](S s) { return s.log.file; }},
    };
    for (const SettingBinding& row : SettingBindings())
        if (std::holds_alternative<TextAt>(row.member))
            held.push_back({row.setting, [&row](S s) { return BoundText(row, s); }});
    return held;
}

// Every held setting of the engine, one line each: two states that read the
// same are the same as far as the settings go.
inline std::string HeldDump(const EngineState& state) {
    std::string dump;
    // A cache age not in force is no age: its seconds are whatever an earlier
    // line left, which nothing reads.
    const std::pair<const Setting*, bool> ages[] = {
        {&settings::DNSCacheMinimumAge, state.dnsCacheMinimumAgeInForce},
        {&settings::DNSCacheMaximumAge, state.dnsCacheMaximumAgeInForce},
        {&settings::MXCacheMinimumAge, state.mxCacheMinimumAgeInForce},
        {&settings::MXCacheMaximumAge, state.mxCacheMaximumAgeInForce}};
    for (const Held& h : HeldSettings()) {
        const auto age = std::find_if(std::begin(ages), std::end(ages),
                                      [&h](const auto& a) { return a.first == h.setting; });
        const bool off = age != std::end(ages) && !age->second;
        dump += std::string(h.setting->key) + "=" +
                (off ? std::string("off") : std::to_string(h.value(state))) + "\n";
    }
    for (const HeldText& h : HeldTexts())
        dump += std::string(h.setting->key) + "=" + h.value(state) + "\n";
    dump +=
        "MaxSMTPOutboundMessageSize=" + std::to_string(state.maxSMTPOutboundMessageSize.load()) +
        "\nMaxSMTPInboundMessageSize=" + std::to_string(state.maxSMTPInboundMessageSize.load()) +
        "\nDNSCacheMinimumAgeInForce=" + std::to_string(state.dnsCacheMinimumAgeInForce.load()) +
        "\nDNSCacheMaximumAgeInForce=" + std::to_string(state.dnsCacheMaximumAgeInForce.load()) +
        "\nMXCacheMinimumAgeInForce=" + std::to_string(state.mxCacheMinimumAgeInForce.load()) +
        "\nMXCacheMaximumAgeInForce=" + std::to_string(state.mxCacheMaximumAgeInForce.load()) +
        "\nDNSLookupTimeout=" + std::to_string(state.timeouts.dnsLookup.load()) + "\n";
    return dump;
}

// Where a row's file lies under the base directory, spelt as the fixture
// spells the files it writes.
inline std::string FilePath(const Setting& s) {
    std::string file = sys::Upper(s.file);
    std::replace(file.begin(), file.end(), '\\', '/');
    if (file.rfind("../", 0) == 0) return file.substr(3);
    return "config/" + file;
}

}  // namespace veltrane::engine::testing
