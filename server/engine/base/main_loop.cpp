// The engine's own main loop and its shut-down signals.
#include "server/engine/base/main_loop.h"

#include <signal.h>
#include <time.h>

namespace veltrane::engine {

// Waking happens under the lock, so a loop that leaves and goes away right
// after the task cannot meet a late notify.
void EventLoop::Post(std::function<void()> task) {
    std::lock_guard<std::mutex> guard(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_one();
}

int EventLoop::SetTimer(int milliseconds, std::function<void()> callback) {
    std::lock_guard<std::mutex> guard(mutex_);
    int id = next_timer_++;
    std::chrono::milliseconds period(milliseconds);
    timers_[id] = Timer{period, Clock::now() + period, std::move(callback)};
    // Run may be asleep until a later timer, or with no deadline at all; waking it makes it work
    // out the next due time again.
    wake_.notify_one();
    return id;
}

void EventLoop::KillTimer(int id) {
    std::lock_guard<std::mutex> guard(mutex_);
    // No wake is needed: at worst Run wakes at the old time, finds nothing due and sleeps again.
    timers_.erase(id);
}

void EventLoop::Quit(int exitCode) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The first exit code stands when Quit is called again before Run returns.
    if (!quit_) exit_code_ = exitCode;
    quit_ = true;
    wake_.notify_one();
}

int EventLoop::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Tested before each task or tick, so tasks still queued at Quit stay queued, and a Quit made
    // before Run ends it at once.
    while (!quit_) {
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        auto now = Clock::now();
        auto next = Clock::time_point::max();
        int due_id = 0;
        for (auto& [id, timer] : timers_) {
            // On equal due times the lowest id wins, since the map is walked in id order.
            if (timer.due < next) {
                next = timer.due;
                due_id = id;
            }
        }
        if (due_id != 0 && next <= now) {
            Timer& timer = timers_[due_id];
            // A late tick is not made up: the next one is a full period on.
            timer.due = now + timer.period;
            // A copy, because the callback runs unlocked and may call KillTimer on its own id,
            // which destroys the stored one.
            auto callback = timer.callback;
            lock.unlock();
            callback();
            lock.lock();
            continue;
        }
        if (due_id != 0)
            wake_.wait_until(lock, next);
        else
            wake_.wait(lock);
    }
    quit_ = false;
    return exit_code_;
}

// New threads inherit the mask of the thread that starts them. One left unblocked could take the
// signal with its default action, ahead of sigtimedwait.
void ShutdownSignals::BlockShutdownSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ShutdownSignals::ShutdownSignals(std::function<void(int)> onFirst,
                                 std::function<void(int)> onSecond) {
    thread_ = std::thread([this, onFirst = std::move(onFirst), onSecond = std::move(onSecond)] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int seen = 0;
        while (!stop_.load()) {
            timespec wait{0, 200 * 1000 * 1000};
            int signal = sigtimedwait(&set, nullptr, &wait);
            // A timeout gives -1, so stop_ is looked at again about every 200 ms while no signal
            // comes.
            if (signal <= 0) continue;
            if (seen++ == 0)
                onFirst(signal);
            else
                onSecond(signal);
        }
    });
}

ShutdownSignals::~ShutdownSignals() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

}  // namespace veltrane::engine
