// Local-time arithmetic shared by the log, the dispatcher, the housekeeper and
// the audit trail, over the platform clock. Times are seconds since 1970.
#pragma once

#include <cstdint>

#include "platform/sys/clock.h"

namespace veltrane::engine {

using TimeValue = std::int64_t;

// Weekday with Monday 0 to Sunday 6.
int WeekdayFromMonday(const sys::LocalCalendar& local);
// The local midnight that begins the day of t (seconds, minutes and hours of
// the local time taken off).
TimeValue StartOfLocalDay(const sys::Clock& clock, TimeValue t);

}  // namespace veltrane::engine
