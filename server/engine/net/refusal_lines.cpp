// The spacing of refused connections' log lines.
#include "server/engine/net/refusal_lines.h"

#include <sys/socket.h>
#include <unistd.h>

#include "server/engine/base/log.h"
#include "server/engine/net/socket_manager.h"

namespace veltrane::engine {

namespace {
constexpr std::int64_t kLineSpacingMs = 1000;
// Records kept at most. When they are full, records older than the spacing
// go (with their counts); beyond that a line is logged without one.
constexpr std::size_t kMaxRecords = 4096;
}  // namespace

void RefusalLines::Log(int level, const std::string& address, const std::string& line) {
    const std::int64_t now = clock_.SteadyMilliseconds();
    std::uint64_t unlogged = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = records_.find(address);
        if (found != records_.end()) {
            Record& record = found->second;
            if (now - record.loggedAt < kLineSpacingMs) {
                ++record.unlogged;
                return;
            }
            unlogged = record.unlogged;
            record = Record{now, 0};
        } else {
            if (records_.size() >= kMaxRecords)
                std::erase_if(records_, [now](const auto& item) {
                    return now - item.second.loggedAt >= kLineSpacingMs;
                });
            if (records_.size() < kMaxRecords) records_.emplace(address, Record{now, 0});
        }
    }
    if (unlogged == 0)
        LogEvent(level, line);
    else
        LogEvent(level, line + " (" + std::to_string(unlogged) + " " + leftOut_ + ")");
}

void RefuseConnection(RefusalLines& lines, int level, int socket, const std::string& peer,
                      const std::string& line, std::string_view reply) {
    lines.Log(level, peer, line);
    if (!reply.empty()) (void)SendSocketText(socket, reply);
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

}  // namespace veltrane::engine
