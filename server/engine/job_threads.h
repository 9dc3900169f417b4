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
    JobThreads() = default;
    ~JobThreads();  // joins whatever still runs
    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;

    // Starts body on a thread carrying name; false when no thread could be made.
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
    mutable std::mutex mutex_;
    std::list<Job> jobs_;
};

}  // namespace veltrane::engine
