/*
 * Checks how schedule texts become a week-ordered list and how the next run is found in it.
 * AddScheduleTime parses one text and inserts it in order. NextScheduledTime then takes the first
 * entry after the current minute and goes round to the next week when none is left. Times are in
 * seconds, and weekdays count from Monday as 0.
 */
#include "server/engine/config/schedule_time_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/sys_fake_clock.h"

namespace veltrane::engine {
namespace {

constexpr TimeValue kMonday0900 = 1797238800;  // Mon Dec 14 09:00:00 2026 UTC
constexpr TimeValue kMinute = 60, kHour = 3600, kDay = 86400;

TEST(ScheduleTimeList, AddKeepsWeekOrderAndIgnoresBadTexts) {
    ScheduleTimeList list;
    // The last two texts are dropped and the repeated Monday 08:00 is kept twice, so ten texts
    // give eight entries. 23:59 is accepted here, though ParseProcessAt drops a minute such as
    // 08:32.
    for (const char* text : {"We 17:30", "mo 08:00", "Su 23:59", "Th 01:00", "Tu 12:00", "Sa 06:00",
                             "Fr 10:00", "Mo 08:00", "Mo 8:00", "Monday 08:00"})
        AddScheduleTime(list, text);
    ASSERT_EQ(list.size(), 8u);
    const std::vector<ScheduleTime> expected = {{0, 8, 0}, {0, 8, 0},  {1, 12, 0}, {2, 17, 30},
                                                {3, 1, 0}, {4, 10, 0}, {5, 6, 0},  {6, 23, 59}};
    EXPECT_EQ(std::vector<ScheduleTime>(list.begin(), list.end()), expected);
}

TEST(ScheduleTimeList, NextTimeIsTheFirstEntryAfterTheCurrentMinute) {
    test::FakeClock clock(0);
    const ScheduleTimeList list = {{0, 8, 0}, {2, 17, 30}};  // Monday 08:00, Wednesday 17:30
    const TimeValue monday = kMonday0900 - 9 * kHour;
    const TimeValue wednesday1730 = monday + 2 * kDay + 17 * kHour + 30 * kMinute;
    struct Case {
        TimeValue now, expected;
        const char* what;
    };
    // An entry in the current minute counts as past, and the seconds carry over: 07:59:30 leads to
    // 08:00:30.
    const Case cases[] = {
        {kMonday0900, wednesday1730, "Monday 09:00 -> Wednesday 17:30"},
        {monday + 8 * kHour, wednesday1730, "Monday 08:00 exactly -> Wednesday 17:30"},
        {monday + 2 * kDay + 18 * kHour, monday + 7 * kDay + 8 * kHour,
         "Wednesday 18:00 -> next Monday 08:00"},
        {monday + 7 * kHour + 59 * kMinute + 30, monday + 8 * kHour + 30,
         "seconds of the current minute kept"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextScheduledTime(list, clock, c.now), c.expected) << c.what;

    const ScheduleTimeList only_today = {{0, 8, 0}};
    EXPECT_EQ(NextScheduledTime(only_today, clock, kMonday0900), monday + 7 * kDay + 8 * kHour);
    // An empty list has no next time, which is reported as 0.
    EXPECT_EQ(NextScheduledTime({}, clock, kMonday0900), 0);
}

}  // namespace
}  // namespace veltrane::engine
