/*
 * Turns the text of a weekly time into weekday, hour and minute, refusing the whole value as soon
 * as one test fails.
 */
#include "common/process_at.h"

#include "platform/sys/ascii.h"

namespace veltrane::common {

std::optional<WeeklyTime> ParseProcessAt(std::string_view value) {
    static constexpr const char* kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length test comes first so that the fixed indexes below are in range; value[2] is not
    // tested, so "Mo-08:30" gives {0, 8, 30} too.
    if (value.size() != 8 || value[5] != ':') return std::nullopt;
    if (!digit(value[3]) || !digit(value[4]) || !digit(value[6]) || !digit(value[7]))
        return std::nullopt;
    int hour = (value[3] - '0') * 10 + (value[4] - '0');
    int minute = (value[6] - '0') * 10 + (value[7] - '0');
    if (hour > 23 || minute > 59 || (value[7] != '0' && value[7] != '5')) return std::nullopt;
    const std::string day = sys::Upper(value.substr(0, 2));
    for (int d = 0; d < 7; ++d) {
        if (day == kDays[d]) return WeeklyTime{d, hour, minute};
    }
    return std::nullopt;
}

}  // namespace veltrane::common
