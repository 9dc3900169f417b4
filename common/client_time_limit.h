// How long a client program of the suite lets one exchange with a server run
// in all (a list, a send, a log-on), however the server paces its bytes: a
// per-read time-out alone is renewed by every byte of a drip.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace veltrane::common {

inline constexpr std::chrono::seconds kClientTimeLimit{120};
// The environment value that shortens (or lengthens) the limit, in seconds.
inline constexpr const char* kClientTimeLimitVariable = "VELTRANE_CLIENT_TIME_LIMIT";

// The limit a value of that variable sets: a whole number of seconds from 1
// to a day; no value or any other text leaves kClientTimeLimit.
std::chrono::milliseconds ClientTimeLimitFrom(std::optional<std::string_view> value);

// The limit the process environment sets.
std::chrono::milliseconds ClientTimeLimit();

}  // namespace veltrane::common
