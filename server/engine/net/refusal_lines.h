// The log lines of refused connections, spaced per client address: the first
// refusal from an address is logged, then at most one a second, and a line
// logged after others were left out says how many. A flood of connections
// from one address so costs the log a line a second, not a line each. Only
// addresses refused lately are kept, and only so many.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/sys/clock.h"

namespace veltrane::engine {

class RefusalLines {
  public:
    // leftOut names the lines not logged, after their count.
    explicit RefusalLines(const sys::Clock& clock,
                          std::string leftOut = "more refused, not logged")
        : clock_(clock), leftOut_(std::move(leftOut)) {}
    RefusalLines(const RefusalLines&) = delete;
    RefusalLines& operator=(const RefusalLines&) = delete;

    // Logs line, about a connection from address that was refused, at level
    // unless a line for the address was logged less than a second ago.
    void Log(int level, const std::string& address, const std::string& line);

  private:
    struct Record {
        std::int64_t loggedAt = 0;  // steady ms
        std::uint64_t unlogged = 0;
    };

    const sys::Clock& clock_;
    const std::string leftOut_;
    std::mutex mutex_;
    std::unordered_map<std::string, Record> records_;
};

// Ends a connection refused before any session: sends reply (nothing when
// empty), logs line through lines, and shuts the socket down and closes it.
void RefuseConnection(RefusalLines& lines, int level, int socket, const std::string& peer,
                      const std::string& line, std::string_view reply = {});

}  // namespace veltrane::engine
