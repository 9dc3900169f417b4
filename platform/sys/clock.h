// The clock the system reads: seconds since 1970, the local calendar and a
// steady millisecond count, behind an interface so tests can set the time.
// FormatTimeText writes the calendar text the logs and the status use.
#pragma once

#include <cstdint>
#include <string>

namespace veltrane::sys {

// Broken-down local time.
struct LocalCalendar {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0;
    int second = 0;
    int weekday = 4;   // 0 Sunday to 6 Saturday
    int year_day = 0;  // 0 to 365
    bool daylight_saving = false;
    long utc_offset_seconds = 0;  // east of UTC
};

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since 1970 (UTC).
    virtual std::int64_t Now() const = 0;
    // The local calendar at a given time.
    virtual LocalCalendar LocalTime(std::int64_t seconds) const = 0;
    // Milliseconds from an arbitrary start; never goes back.
    virtual std::int64_t SteadyMilliseconds() const = 0;
};

// The machine's clock and time zone.
class RealClock final : public Clock {
  public:
    std::int64_t Now() const override;
    LocalCalendar LocalTime(std::int64_t seconds) const override;
    std::int64_t SteadyMilliseconds() const override;
};

// One RealClock for the whole process.
const Clock& SystemClock();

// The calendar from seconds already shifted to local time (no time zone
// applied); fakes build their LocalTime on it.
LocalCalendar CalendarFromSeconds(std::int64_t local_seconds);

// 24 characters, a line feed and a terminating zero.
constexpr int kTimeTextSize = 26;

// "Sat Dec 05 17:18:53 2026\n" for the local time of t: English weekday and
// month whatever the locale, day with a leading zero. buffer holds at least
// kTimeTextSize bytes; returns buffer.
char* FormatTimeText(std::int64_t t, char* buffer, const Clock& clock = SystemClock());
// The same 24 characters without the line feed.
std::string CalendarText(std::int64_t t, const Clock& clock = SystemClock());

}  // namespace veltrane::sys
