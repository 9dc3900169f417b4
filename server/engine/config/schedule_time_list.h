// The weekly ProcessAt times of the inbound schedule: adding an entry in week
// order and finding the next due time.
#pragma once

#include <string_view>

#include "platform/sys/clock.h"
#include "server/engine/base/time_text.h"
#include "server/engine/config/feature_lists.h"

namespace veltrane::engine {

// Adds one "Mo HH:MM" entry (exactly 8 characters; weekday letters without
// regard to case) after any equal entries. Other texts are ignored.
void AddScheduleTime(ScheduleTimeList& list, std::string_view text);

// The next due time from the list after the current minute, with the seconds
// of the current minute kept; 0 when the list is empty.
TimeValue NextScheduledTime(const ScheduleTimeList& list, const sys::Clock& clock, TimeValue now);

}  // namespace veltrane::engine
