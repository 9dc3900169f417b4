// The overall limit of a client's exchange with a server.
#include "common/client_time_limit.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace veltrane::common {

std::chrono::milliseconds ClientTimeLimit() {
    if (const char* text = std::getenv(kClientTimeLimitVariable)) {
        const std::string_view value(text);
        long seconds = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // The whole text must be a number from 1 to 86400: "90" gives 90 seconds, while "90s", "
        // 90", "0" or an overflowing number leaves the default of 120 seconds.
        if (ec == std::errc() && end == value.data() + value.size() && seconds >= 1 &&
            seconds <= 24L * 3600)
            return std::chrono::seconds(seconds);
    }
    return kClientTimeLimit;
}

}  // namespace veltrane::common
