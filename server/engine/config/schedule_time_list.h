// The weekly ProcessAt times of the inbound schedule: adding an entry in week
// order and finding the next due time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/clock.h"
#include "server/engine/base/time_text.h"
#include "server/engine/config/feature_lists.h"

namespace veltrane::engine {

// Adds one "Mo HH:MM" entry (exactly 8 characters; weekday letters without
// regard to case) after any equal entries, keeping the list in week order.
// Other texts are ignored.
void AddScheduleTime(std::vector<ScheduleTime>& list, std::string_view text);
// As AddScheduleTime for each text in turn, with one sort of the new entries
// and one merge instead of a search and a move per text (a file may hold many).
void AddScheduleTimes(std::vector<ScheduleTime>& list, const std::vector<std::string>& texts);

// The next due time from the list after the current minute, with the seconds
// of the current minute kept; 0 when the list is empty.
TimeValue NextScheduledTime(const std::vector<ScheduleTime>& list, const sys::Clock& clock,
                            TimeValue now);

}  // namespace veltrane::engine
