// The ProcessAt schedule in week order (Monday first).
#include "server/engine/config/schedule_time_list.h"

#include <cctype>

#include "platform/sys/ascii.h"

namespace veltrane::engine {

namespace {

int WeekdayFromLetters(std::string_view text) {
    char first = sys::Upper(text[0]);
    char second = sys::Upper(text[1]);
    if (first == 'F') return 4;
    if (first == 'S') return second == 'A' ? 5 : second == 'U' ? 6 : 0;
    if (first == 'T') return second == 'H' ? 3 : second == 'U' ? 1 : 0;
    if (first == 'W') return 2;
    return 0;
}

}  // namespace

void AddScheduleTime(ScheduleTimeList& list, std::string_view text) {
    if (text.size() != 8) return;
    auto digit = [&](std::size_t at) {
        return std::isdigit(static_cast<unsigned char>(text[at])) ? text[at] - '0' : 0;
    };
    ScheduleTime entry;
    entry.weekday = WeekdayFromLetters(text);
    entry.hour = digit(3) * 10 + digit(4);
    entry.minute = digit(6) * 10 + digit(7);
    list.insert(entry);
}

TimeValue NextScheduledTime(const ScheduleTimeList& list, const sys::Clock& clock, TimeValue now) {
    if (list.empty()) return 0;
    sys::LocalCalendar local = clock.LocalTime(now);
    const ScheduleTime current{WeekdayFromMonday(local), local.hour, local.minute};
    // The first entry after the current minute in week order; when the week
    // holds none later, the week's first entry, a week on.
    auto chosen = list.upper_bound(current);
    if (chosen == list.end()) chosen = list.begin();
    int minutes = InWeekOrder::MinuteOfWeek(*chosen) - InWeekOrder::MinuteOfWeek(current);
    if (minutes <= 0) minutes += 10080;
    return now + 60 * static_cast<TimeValue>(minutes);
}

}  // namespace veltrane::engine
