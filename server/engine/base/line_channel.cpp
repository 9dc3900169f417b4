// A bounded channel of lines between threads.
#include "server/engine/base/line_channel.h"

#include <chrono>

namespace veltrane::engine {

// Push adds lines under mutex_ and tells the producer when a wake-up is due; Take empties the
// channel in one swap and arms the next wake-up. WaitTake sleeps on ready_ first. Lines held at
// Close can still be taken.
LineChannel::LineChannel(std::size_t maxLines, std::size_t maxBytes)
    : maxLines_(maxLines), maxBytes_(maxBytes) {}

LineChannel::PushResult LineChannel::Push(std::string line) {
    std::lock_guard<std::mutex> guard(mutex_);
    // With maxBytes_ 10 and 8 bytes held, a line of 2 fits and one of 3 is dropped. Lines pushed
    // after Close count as dropped too.
    if (closed_ || lines_.size() >= maxLines_ || bytes_ + line.size() > maxBytes_) {
        ++dropped_;
        return PushResult::kDropped;
    }
    bytes_ += line.size();
    lines_.push_back(std::move(line));
    ready_.notify_one();
    if (wakePending_) return PushResult::kQueued;
    wakePending_ = true;
    return PushResult::kWake;
}

std::deque<std::string> LineChannel::Take(std::uint64_t& dropped) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::deque<std::string> taken;
    taken.swap(lines_);
    bytes_ = 0;
    wakePending_ = false;
    dropped = dropped_;
    dropped_ = 0;
    return taken;
}

std::deque<std::string> LineChannel::WaitTake(int timeoutMs, std::uint64_t& dropped) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [this] { return !lines_.empty() || closed_; });
    }
    // Take locks mutex_ itself, so the wait's lock has ended by here. A timeout gives an empty
    // deque.
    return Take(dropped);
}

void LineChannel::Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    closed_ = true;
    ready_.notify_all();
}

bool LineChannel::closed() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return closed_;
}

}  // namespace veltrane::engine
