// SCHEDULE.DAT: the dispatcher's timers, the weekly inbound schedule, the
// SMTP initiator's triggers, message priorities and the link monitor.
#include <algorithm>

#include "common/password_codec.h"
#include "server/engine/base/log.h"
#include "server/engine/config/config_readers_internal.h"
#include "server/engine/config/plain_settings.h"
#include "server/engine/config/schedule_time_list.h"

namespace veltrane::engine {

using config_detail::KeyTable;

// Reads the dispatcher's schedule file in a single pass through a key table made for this call.
// Plain settings, modes and access entries go straight into the engine state, while the process
// times and priority header fields are gathered in local lists and handed over once the reading
// has ended. A file that cannot be opened or that stops at an overlong line gives -1, and any
// other outcome gives 0.
int LoadScheduleDat(ConfigContext& context) {
    EngineState& s = context.state;
    const std::string path = context.ConfigPath("SCHEDULE.DAT");
    ConfigFile file = OpenConfigFile(path);
    if (!file) {
        LogEventFormat(kLogNone, "Veltrane: Could not open %s\n", path);
        return -1;
    }
    std::vector<std::string> headerFields;  // in file order until the end of the reading
    ScheduleTimeList processAt;
    bool headerFieldsWritten = false;

    KeyTable t;
    AddBoundKeys(t, s, "SCHEDULE.DAT");
    t.Add(settings::InboundMailScheduleType, [&s](std::string& v) {
        // Option 0 selects the schedule and any other the polled interval, held as 0 and 1.
        bool schedule = common::ReadOption(settings::InboundMailScheduleType, v) == 0;
        s.inboundMailScheduleType = schedule ? 0 : 1;
        LogEvent(kLogInformational, schedule
                                        ? "Will use schedule for collecting POP/ETRN mail"
                                        : "Will use polled interval for collecting POP/ETRN mail");
    });
    t.Add(settings::ProcessAt, [&processAt](std::string& v) {
        // Only a value that passes every test goes into the schedule.
        if (ParseProcessAt(v)) AddScheduleTime(processAt, v);
    });
    t.Add(settings::PriorityHeaderField,
          [&headerFields](std::string& v) { headerFields.push_back(v); });
    // The value is ignored: the mere presence of this line keeps an empty list of header fields
    // empty, where the default would otherwise be put in.
    t.Add(settings::HeaderFieldsWritten,
          [&headerFieldsWritten](std::string&) { headerFieldsWritten = true; });
    t.Add(settings::PriorityRestrictModeIPAddress, [&s](std::string& v) {
        s.priorityRestrictIP->SetMode(static_cast<SecurityMode>(
            common::ReadOption(settings::PriorityRestrictModeIPAddress, v)));
    });
    t.Add(settings::PriorityRestrictIPAddress,
          [&s](std::string& v) { config_detail::AddIpListLine(*s.priorityRestrictIP, v); });
    t.Add(settings::PriorityRestrictEMailAddress,
          [&s](std::string& v) { s.priorityRestrictEMail->AddNameSecurityEntry(v); });
    t.Add(settings::PriorityRestrictModeEMailAddress, [&s](std::string& v) {
        s.priorityRestrictEMail->SetMode(static_cast<SecurityMode>(
            common::ReadOption(settings::PriorityRestrictModeEMailAddress, v)));
    });

    int last = config_detail::ReadSettings(file.get(), "schedule.dat", t);
    file.reset();
    s.processAt.Write([&processAt](auto& list) { list.merge(processAt); });
    // With 0 entries held before, this simply reverses the list: a, b, c becomes c, b, a.
    config_detail::TurnAppendedToFront(headerFields, 0);  // newest first

    if (headerFields.empty() && !headerFieldsWritten)
        headerFields.push_back(settings::kDefaultPriorityHeaderField);
    // The new list replaces the held one, so header fields from an earlier reading do not linger.
    s.priorityHeaderField.Write([&headerFields](auto& list) { list = std::move(headerFields); });

    // Tested after the lists are handed over, so what was read before the overlong line is in the
    // state even when -1 is returned.
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: SCHEDULE.DAT initialization file is corrupt\n");
        return -1;
    }
    return 0;
}

}  // namespace veltrane::engine
