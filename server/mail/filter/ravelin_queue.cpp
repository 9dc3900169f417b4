#include "server/mail/filter/ravelin_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <utility>

#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/mail/filter/ravelin_filter.h"
#include "server/mail/store/message_store.h"

namespace veltrane::mail {

namespace {

constexpr int kOpenTries = 17;
constexpr int kFirstAttemptCount = 15;

// The lock a queued message came with is the filter's claim on it, taken
// over from the collector with its held mark; releasing both hands the
// message to the mail flow.
void ReleaseMessage(const std::string& messagePath) {
    ReleaseHeld(messagePath);
}

// Opens the queued message for reading and writing: a few tries with growing
// pauses, since another thread may still hold it for a moment.
int OpenQueuedMessage(MailContext& context, const std::string& path,
                      const std::function<void(int)>& wait) {
    int attemptCount = kFirstAttemptCount;
    for (int tries = 0; tries < kOpenTries; ++tries) {
        if (tries > 0 && context.ShuttingDown()) break;
        wait(200 + 100 * tries);
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
        engine::LogEventFormat2(engine::kLogNone, "(Attempt %s) Open %s failed for ravelin",
                                std::to_string(attemptCount), path);
        --attemptCount;
        wait(500);
    }
    return -1;
}

}  // namespace

int QueueRavelinFile(MailContext& context, const std::string& path, const std::string& rule) {
    engine::EngineRuntime& runtime = context.runtime;
    if (!runtime.second || !runtime.second->attachmentFilterQueue) return 0;
    {
        std::lock_guard<std::mutex> guard(runtime.attachmentFilterItems.lock);
        if (!runtime.attachmentFilterItems.open || context.ShuttingDown()) return 0;
        runtime.attachmentFilterItems.items.emplace_back(CompanionPath(path, Companion::kMessage),
                                                         rule);
    }
    engine::ReleaseFifoSemaphore(runtime.second->attachmentFilterQueue.get());
    return 1;
}

void PopRavelin(MailContext& context, const std::function<void(int)>& wait) {
    engine::EngineRuntime& runtime = context.runtime;
    std::function<void(int)> pause = wait;
    if (!pause)
        pause = [&runtime](int milliseconds) {
            (void)sys::WaitWatchingStop(milliseconds, runtime.shutDown);
        };
    runtime.attachmentFilterRunning = true;
    engine::CFifoSemaphore* signal =
        runtime.second ? runtime.second->attachmentFilterQueue.get() : nullptr;
    auto& queue = runtime.attachmentFilterItems;
    if (signal) {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.open = true;
    }
    while (signal) {
        engine::AcquireFifoSemaphore(signal);
        if (context.ShuttingDown()) break;
        std::pair<std::string, std::string> item;
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            if (queue.items.empty()) continue;
            item = std::move(queue.items.front());
            queue.items.pop_front();
        }
        const std::string& path = item.first;
        const int fd = OpenQueuedMessage(context, path, pause);
        if (fd >= 0) {
            engine::LogEvent(engine::kLogVerbose, "Ravelining " + path);
            (void)RavelinRuleLookup(context, fd, path, item.second);
            ::close(fd);
        }
        ReleaseMessage(path);
    }

    engine::LogEvent(engine::kLogNone, "Ravelin shutdown");
    // Whatever is still queued goes back to the mail flow unfiltered: its
    // lock is released, and nothing more is taken once the queue is closed.
    std::deque<std::pair<std::string, std::string>> left;
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.open = false;
        left.swap(queue.items);
    }
    if (!left.empty()) {
        engine::LogEvent(engine::kLogNone, "Ravelin cleaing up resources");
        for (const auto& item : left) ReleaseMessage(item.first);
        engine::LogEvent(engine::kLogNone, "Ravelin clean up complete");
    }
    runtime.attachmentFilterRunning = false;
}

}  // namespace veltrane::mail
