// SCHEDULE.DAT: the dispatcher's timers, the weekly inbound schedule, the
// SMTP initiator's triggers, message priorities and the link monitor.
#include <algorithm>

#include "common/password_codec.h"
#include "server/engine/config_readers_internal.h"
#include "server/engine/log.h"
#include "server/engine/setting_bindings.h"
#include "server/engine/schedule_time_list.h"

namespace veltrane::engine {

using config_detail::KeyTable;

namespace {

// A plain range comparison accepts a negative char as well, which std::isdigit does not.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Reads a fixed eight-character form: two day letters in either case, a separator, then HH:MM. "We
// 14:35" gives day 2, hour 14, minute 35, as days count from Monday = 0. Anything else gives
// nullopt.
std::optional<ScheduleTime> ParseProcessAt(std::string_view value) {
    static constexpr const char* kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    // The length test comes first, because the indexing below relies on it.
    if (value.size() != 8 || value[5] != ':') return std::nullopt;
    if (!IsDigit(value[3]) || !IsDigit(value[4]) || !IsDigit(value[6]) || !IsDigit(value[7])) {
        return std::nullopt;
    }
    int hour = (value[3] - '0') * 10 + (value[4] - '0');
    int minute = (value[6] - '0') * 10 + (value[7] - '0');
    // Minutes must fall on a five-minute step, so 14:35 passes and 14:37 is refused.
    if (hour > 23 || minute > 59 || (value[7] != '0' && value[7] != '5')) return std::nullopt;
    std::string day = sys::Upper(value.substr(0, 2));
    for (int d = 0; d < 7; ++d) {
        if (day == kDays[d]) return ScheduleTime{d, hour, minute};
    }
    return std::nullopt;
}

// Returns 0 on success and -1 when the file cannot be opened or reading ends on an overlong line.
// Handlers write to the state as lines are read, so settings applied before such a line stay in
// force.
int LoadScheduleDat(ConfigContext& context) {
    EngineState& s = context.state;
    const std::string path = context.ConfigPath("SCHEDULE.DAT");
    ConfigFile file = OpenConfigFile(path);
    if (!file) {
        LogEventFormat(0, "Veltrane: Could not open %s\n", path);
        return -1;
    }
    // Gathered locally and stored after the read, so other threads never see a half-filled list.
    std::vector<std::string> headerFields;  // newest first
    bool headerFieldsWritten = false;

    KeyTable t;
    AddBoundKeys(t, s, "SCHEDULE.DAT");
    t.Add(settings::InboundMailScheduleType, [&s](std::string& v) {
        bool schedule = FirstLetter(v) == 'S';
        s.inboundMailScheduleType = schedule ? 0 : 1;
        LogEvent(2, schedule ? "Will use schedule for collecting POP/ETRN mail"
                             : "Will use polled interval for collecting POP/ETRN mail");
    });
    t.Add(settings::ProcessAt, [&s](std::string& v) {
        // Only a value that passes every test goes into the schedule.
        if (!ParseProcessAt(v)) return;
        s.processAt.Write([&v](auto& list) { AddScheduleTime(list, v); });
    });
    // Inserting at the front puts the last line of the file first.
    t.Add(settings::PriorityHeaderField,
          [&headerFields](std::string& v) { headerFields.insert(headerFields.begin(), v); });
    // The value is ignored; the key's presence alone marks an empty header list as intended.
    t.Add(settings::HeaderFieldsWritten,
          [&headerFieldsWritten](std::string&) { headerFieldsWritten = true; });
    t.Add(settings::PriorityRestrictModeIPAddress,
          [&s](std::string& v) { s.priorityRestrictIP->SetMode(ParseSecurityMode(v)); });
    t.Add(settings::PriorityRestrictIPAddress,
          [&s](std::string& v) { config_detail::AddIpListLine(*s.priorityRestrictIP, v); });
    t.Add(settings::PriorityRestrictEMailAddress,
          [&s](std::string& v) { s.priorityRestrictEMail->AddNameSecurityEntry(v); });
    // Any value not starting with D means allow. The number and the list's own mode are set
    // together and must agree.
    t.Add(settings::PriorityRestrictModeEMailAddress, [&s](std::string& v) {
        s.priorityRestrictModeEMailAddress = FirstLetter(v) == 'D' ? 1 : 0;
        s.priorityRestrictEMail->SetMode(s.priorityRestrictModeEMailAddress.load() == 1
                                             ? SecurityMode::Deny
                                             : SecurityMode::Allow);
    });

    int last = config_detail::ReadSettings(file.get(), "schedule.dat", t);
    file.reset();

    // The default applies only when the file has neither header fields nor the marker key.
    if (headerFields.empty() && !headerFieldsWritten) headerFields.push_back("X-PRIORITY:");
    s.priorityHeaderField.Write([&headerFields](auto& list) { list = std::move(headerFields); });

    if (last == kConfigLineTooLong) {
        LogEvent(0, "Veltrane: SCHEDULE.DAT initialization file is corrupt\n");
        return -1;
    }
    return 0;
}

}  // namespace veltrane::engine
