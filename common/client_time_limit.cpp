// The overall limit of a client's exchange with a server.
#include "common/client_time_limit.h"

#include <charconv>
#include <cstdlib>

namespace veltrane::common {

std::chrono::milliseconds ClientTimeLimitFrom(std::optional<std::string_view> value) {
    if (value) {
        long seconds = 0;
        auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), seconds);
        if (ec == std::errc() && end == value->data() + value->size() && seconds >= 1 &&
            seconds <= 24L * 3600)
            return std::chrono::seconds(seconds);
    }
    return kClientTimeLimit;
}

std::chrono::milliseconds ClientTimeLimit() {
    const char* text = std::getenv(kClientTimeLimitVariable);
    return ClientTimeLimitFrom(text ? std::optional<std::string_view>(text) : std::nullopt);
}

}  // namespace veltrane::common
