// The fake clock for tests.
#include "tests/support/sys_fake_clock.h"

namespace veltrane::test {

// Holds one wall count in milliseconds and derives whole seconds from it.
std::int64_t FakeClock::Now() const {
    std::int64_t ms = wall_ms_.load();
    // Rounds down, where plain division rounds toward zero: -1 ms gives -1 s and 1999 ms gives 1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

sys::LocalCalendar FakeClock::LocalTime(std::int64_t seconds) const {
    long offset = offset_.load();
    sys::LocalCalendar calendar = sys::CalendarFromSeconds(seconds + offset);
    calendar.utc_offset_seconds = offset;
    return calendar;
}

void FakeClock::AdvanceMilliseconds(std::int64_t ms) {
    wall_ms_ += ms;
    steady_ms_ += ms;
}

}  // namespace veltrane::test
