// The job threads the engine starts. Each ends by itself; the engine joins
// the ended ones on every tick and all of them at shut-down, before what they
// use is freed.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace veltrane::engine {

class JobThreads {
  public:
    // Takes a job in place of a thread: true when it was taken. The server
    // has none and starts threads; a fixture that runs jobs itself, one after
    // another, gives one.
    using Starter = std::function<bool(const std::string& name, std::function<void()> body)>;

    JobThreads() = default;
    explicit JobThreads(Starter starter) : starter_(std::move(starter)) {}
    ~JobThreads();  // joins whatever still runs
    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;

    // Starts body on a thread carrying name (or hands it to the starter);
    // false when no thread could be made.
    bool Start(const std::string& name, std::function<void()> body);
    // Joins the threads that have ended.
    void ReapFinished();
    // Joins every thread; never call from a job thread.
    void JoinAll();
    // Threads whose body has not ended yet.
    int Running() const;

  private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    const Starter starter_;
    mutable std::mutex mutex_;
    std::list<Job> jobs_;
};

}  // namespace veltrane::engine
