// How long a client program of the suite lets one exchange with a server run
// in all (a list, a send, a log-on), however the server paces its bytes: a
// per-read time-out alone is renewed by every byte of a drip.
#pragma once

#include <chrono>

namespace veltrane::common {

inline constexpr std::chrono::seconds kClientTimeLimit{120};
// The environment value that shortens (or lengthens) the limit, in seconds.
inline constexpr const char* kClientTimeLimitVariable = "VELTRANE_CLIENT_TIME_LIMIT";

// kClientTimeLimit, or the whole number of seconds (1 or more) the
// environment value holds.
std::chrono::milliseconds ClientTimeLimit();

}  // namespace veltrane::common
