// Lines on their way from any thread to one consumer thread (the log window's
// UI thread, a remote console's writer). The channel holds a bounded number of
// lines and bytes: a line that finds it full is dropped and counted, so a slow
// or stalled consumer never holds memory or a writer up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace veltrane::engine {

class LineChannel {
  public:
    LineChannel(std::size_t maxLines, std::size_t maxBytes);

    enum class PushResult { kQueued, kWake, kDropped };
    // kWake: queued, and the consumer has nothing pending yet (post one wake-up);
    // kQueued: queued behind lines the consumer will take anyway; kDropped: full.
    PushResult Push(std::string line);

    // Takes every held line; dropped receives the lines dropped since the
    // last take. The next push after a take asks for a wake-up again.
    std::deque<std::string> Take(std::uint64_t& dropped);
    // As Take, but waits up to timeoutMs for a line or for Close.
    std::deque<std::string> WaitTake(int timeoutMs, std::uint64_t& dropped);
    // Refuses further lines and wakes a waiting consumer.
    void Close();
    bool closed() const;

  private:
    const std::size_t maxLines_;
    const std::size_t maxBytes_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;
    bool wakePending_ = false;
    bool closed_ = false;
    std::uint64_t dropped_ = 0;  // since the last take
};

}  // namespace veltrane::engine
