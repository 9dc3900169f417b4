// The real clock and the calendar text.
#include "platform/sys/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace veltrane::sys {

namespace {

// Reads the machine's clocks and turns seconds into a calendar and a fixed-width text. Local and
// zone-free conversions both end in FromTm, which shifts the C library's year and month to
// ordinary numbering. The text functions take their calendar from the Clock they are given, so
// another clock changes the text without touching the formatting.
LocalCalendar FromTm(const std::tm& tm) {
    LocalCalendar c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
    c.weekday = tm.tm_wday;
    c.year_day = tm.tm_yday;
    // A negative tm_isdst means the library does not know, and counts as no daylight saving.
    c.daylight_saving = tm.tm_isdst > 0;
    c.utc_offset_seconds = tm.tm_gmtoff;
    return c;
}

}  // namespace

std::int64_t RealClock::Now() const {
    return static_cast<std::int64_t>(std::time(nullptr));
}

LocalCalendar RealClock::LocalTime(std::int64_t seconds) const {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // When the conversion fails, the seconds are read with no time zone applied.
    if (!::localtime_r(&t, &tm)) return CalendarFromSeconds(seconds);
    return FromTm(tm);
}

std::int64_t RealClock::SteadyMilliseconds() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const Clock& SystemClock() {
    // Built on the first call, which the language makes safe between threads.
    static const RealClock clock;
    return clock;
}

LocalCalendar CalendarFromSeconds(std::int64_t local_seconds) {
    std::time_t t = static_cast<std::time_t>(local_seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    LocalCalendar c = FromTm(tm);
    c.daylight_saving = false;
    c.utc_offset_seconds = 0;
    return c;
}

char* FormatTimeText(std::int64_t t, char* buffer, const Clock& clock) {
    static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    LocalCalendar c = clock.LocalTime(t);
    // The range checks protect the tables from a Clock that returns an odd calendar.
    const char* weekday = (c.weekday >= 0 && c.weekday < 7) ? kWeekdays[c.weekday] : "???";
    const char* month = (c.month >= 1 && c.month <= 12) ? kMonths[c.month - 1] : "???";
    // snprintf cuts a year beyond four digits rather than overrun the buffer.
    std::snprintf(buffer, kTimeTextSize, "%s %s %02d %02d:%02d:%02d %04d\n", weekday, month, c.day,
                  c.hour, c.minute, c.second, c.year);
    return buffer;
}

std::string CalendarText(std::int64_t t, const Clock& clock) {
    char buffer[kTimeTextSize];
    std::string text = FormatTimeText(t, buffer, clock);
    // The line feed has to be tested for: with the year 10000 the text is one character too long
    // and snprintf drops it.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace veltrane::sys
