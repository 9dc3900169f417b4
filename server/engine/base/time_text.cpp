// Local-time arithmetic over the platform clock.
#include "server/engine/base/time_text.h"

namespace veltrane::engine {

int WeekdayFromMonday(const sys::LocalCalendar& local) {
    return (local.weekday + 6) % 7;
}

TimeValue StartOfLocalDay(const sys::Clock& clock, TimeValue t) {
    sys::LocalCalendar local = clock.LocalTime(t);
    return t - local.second - local.minute * 60 - local.hour * 3600;
}

}  // namespace veltrane::engine
