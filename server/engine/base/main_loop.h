// The main thread's loop behind a small interface: any thread posts work to
// it, timers fire on it, and leaving it yields an exit code. The window layer
// takes its place later; the engine runs on EventLoop until then, and tests
// drive ticks directly.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace veltrane::engine {

class MainLoop {
  public:
    virtual ~MainLoop() = default;
    // Runs task on the loop's thread; callable from any thread.
    virtual void Post(std::function<void()> task) = 0;
    // A periodic timer on the loop's thread; returns its id (never 0).
    virtual int SetTimer(int milliseconds, std::function<void()> callback) = 0;
    virtual void KillTimer(int id) = 0;
    // Leaves Run with the exit code; callable from any thread.
    virtual void Quit(int exitCode) = 0;
    virtual int Run() = 0;
};

class EventLoop final : public MainLoop {
  public:
    void Post(std::function<void()> task) override;
    int SetTimer(int milliseconds, std::function<void()> callback) override;
    void KillTimer(int id) override;
    void Quit(int exitCode) override;
    int Run() override;

  private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        std::chrono::milliseconds period;
        Clock::time_point due;
        std::function<void()> callback;
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::map<int, Timer> timers_;
    int next_timer_ = 1;
    bool quit_ = false;
    int exit_code_ = 0;
};

// Watches SIGINT and SIGTERM on a thread of its own. The first signal calls
// onFirst (which leaves the loop); any later one calls onSecond (which ends
// the process at once). Block the two signals in every thread first: call
// BlockShutdownSignals before the first thread starts.
class ShutdownSignals {
  public:
    static void BlockShutdownSignals();

    ShutdownSignals(std::function<void(int)> onFirst, std::function<void(int)> onSecond);
    ~ShutdownSignals();
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace veltrane::engine
