// A ProcessAt value of the schedule file, "Mo 08:30": a weekday of two
// letters in either case, one character of any kind, the hour, ":" and the
// minute, which ends in 0 or 5. The server and the console read it alike.
#pragma once

#include <compare>
#include <optional>
#include <string_view>

namespace veltrane::common {

struct WeeklyTime {
    int weekday = 0;  // 0 Monday .. 6 Sunday
    int hour = 0;
    int minute = 0;
    auto operator<=>(const WeeklyTime&) const = default;
};

// None for a value that fails any test.
std::optional<WeeklyTime> ParseProcessAt(std::string_view value);

}  // namespace veltrane::common
