// The ProcessAt schedule in week order (Monday first).
#include "server/engine/config/schedule_time_list.h"

#include <algorithm>
#include <cctype>

#include "platform/sys/ascii.h"

namespace veltrane::engine {

namespace {

int MinuteOfWeek(const ScheduleTime& entry) {
    return entry.weekday * 1440 + entry.hour * 60 + entry.minute;
}

int WeekdayFromLetters(std::string_view text) {
    char first = sys::Upper(text[0]);
    char second = sys::Upper(text[1]);
    if (first == 'F') return 4;
    if (first == 'S') return second == 'A' ? 5 : second == 'U' ? 6 : 0;
    if (first == 'T') return second == 'H' ? 3 : second == 'U' ? 1 : 0;
    if (first == 'W') return 2;
    return 0;
}

// Appends the entry of a valid text.
void AppendScheduleTime(std::vector<ScheduleTime>& list, std::string_view text) {
    if (text.size() != 8) return;
    auto digit = [&](std::size_t at) {
        return std::isdigit(static_cast<unsigned char>(text[at])) ? text[at] - '0' : 0;
    };
    ScheduleTime entry;
    entry.weekday = WeekdayFromLetters(text);
    entry.hour = digit(3) * 10 + digit(4);
    entry.minute = digit(6) * 10 + digit(7);
    list.push_back(entry);
}

}  // namespace

void AddScheduleTimes(std::vector<ScheduleTime>& list, const std::vector<std::string>& texts) {
    const auto held = static_cast<std::ptrdiff_t>(list.size());
    for (const std::string& text : texts) AppendScheduleTime(list, text);
    // Both sorts keep equal entries in the order they came, the held ones first.
    auto earlier = [](const ScheduleTime& a, const ScheduleTime& b) {
        return MinuteOfWeek(a) < MinuteOfWeek(b);
    };
    std::stable_sort(list.begin() + held, list.end(), earlier);
    std::inplace_merge(list.begin(), list.begin() + held, list.end(), earlier);
}

void AddScheduleTime(std::vector<ScheduleTime>& list, std::string_view text) {
    AddScheduleTimes(list, {std::string(text)});
}

TimeValue NextScheduledTime(const std::vector<ScheduleTime>& list, const sys::Clock& clock,
                            TimeValue now) {
    if (list.empty()) return 0;
    sys::LocalCalendar local = clock.LocalTime(now);
    int today = WeekdayFromMonday(local);
    int minute_of_day = local.hour * 60 + local.minute;

    const ScheduleTime* chosen = nullptr;
    for (const ScheduleTime& entry : list)
        if (entry.weekday == today && entry.hour * 60 + entry.minute > minute_of_day) {
            chosen = &entry;
            break;
        }
    for (int ahead = 1; !chosen && ahead < 7; ++ahead) {
        int day = (today + ahead) % 7;
        for (const ScheduleTime& entry : list)
            if (entry.weekday == day) {
                chosen = &entry;
                break;
            }
    }
    if (!chosen)
        for (const ScheduleTime& entry : list)
            if (entry.weekday == today) {
                chosen = &entry;
                break;
            }
    if (!chosen) return 0;  // cannot happen with a non-empty list

    int minutes = MinuteOfWeek(*chosen) - (today * 1440 + minute_of_day);
    if (minutes <= 0) minutes += 10080;
    return now + 60 * static_cast<TimeValue>(minutes);
}

}  // namespace veltrane::engine
