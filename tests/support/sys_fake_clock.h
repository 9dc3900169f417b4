// A clock for tests: the time stands still until the test moves it, and the
// local time is UTC shifted by a fixed offset, whatever the machine's zone.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sys/clock.h"

namespace veltrane::test {

class FakeClock final : public sys::Clock {
  public:
    explicit FakeClock(std::int64_t now = 0, long utc_offset_seconds = 0)
        : wall_ms_(now * 1000), offset_(utc_offset_seconds) {}

    std::int64_t Now() const override;
    sys::LocalCalendar LocalTime(std::int64_t seconds) const override;
    std::int64_t SteadyMilliseconds() const override { return steady_ms_.load(); }

    void SetNow(std::int64_t seconds) { wall_ms_ = seconds * 1000; }
    void SetUtcOffset(long seconds) { offset_ = seconds; }
    // Moves both the wall clock and the steady count forward.
    void AdvanceMilliseconds(std::int64_t ms);
    void AdvanceSeconds(std::int64_t seconds) { AdvanceMilliseconds(seconds * 1000); }

  private:
    std::atomic<std::int64_t> wall_ms_;
    std::atomic<std::int64_t> steady_ms_{0};
    std::atomic<long> offset_;
};

}  // namespace veltrane::test
