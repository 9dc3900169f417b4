// Job threads: started named, joined once ended.
#include "server/engine/base/job_threads.h"

#include <system_error>

#include "platform/sys/thread.h"

namespace veltrane::engine {

// Each job pairs a thread with a done flag that its body sets last, so ReapFinished can pick out
// ended threads without waiting on running ones. Start fills jobs_ under mutex_; ReapFinished and
// JoinAll move jobs out under it and join after letting it go. Jobs handed to starter_ do not
// enter jobs_, so Running does not count them.
JobThreads::~JobThreads() {
    JoinAll();
}

bool JobThreads::Start(const std::string& name, std::function<void()> body) {
    if (starter_) return starter_(name, std::move(body));
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    try {
        thread = sys::StartNamedThread(name, [body = std::move(body), done] {
            body();
            done->store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    jobs_.push_back(Job{std::move(thread), std::move(done)});
    return true;
}

void JobThreads::ReapFinished() {
    std::list<Job> ended;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            // The next position is taken first, because splice moves this node into ended.
            auto next = std::next(it);
            if (it->done->load(std::memory_order_acquire)) ended.splice(ended.end(), jobs_, it);
            it = next;
        }
    }
    for (Job& job : ended) job.thread.join();
}

void JobThreads::JoinAll() {
    // A job may start another while it is being joined, so this repeats until the list is empty.
    for (;;) {
        std::list<Job> all;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            all.swap(jobs_);
        }
        if (all.empty()) return;
        for (Job& job : all) job.thread.join();
    }
}

int JobThreads::Running() const {
    std::lock_guard<std::mutex> guard(mutex_);
    int running = 0;
    for (const Job& job : jobs_)
        if (!job.done->load(std::memory_order_acquire)) ++running;
    return running;
}

}  // namespace veltrane::engine
