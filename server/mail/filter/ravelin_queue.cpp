#include "server/mail/filter/ravelin_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/mail/filter/ravelin_filter.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"

namespace veltrane::mail {

namespace {

constexpr int kOpenTries = 17;
constexpr int kFirstAttemptCount = 15;

using QueueItem = std::pair<std::string, std::string>;  // message path, held mark

// The mail flow takes a message that was meant for the filter and was not
// filtered: the one place that lets one go, so that each is on record.
void ReleaseUnfiltered(const std::string& messagePath) {
    engine::LogEventFormat(engine::kLogNone, "Ravelin released %s unfiltered", messagePath);
    ReleaseHeld(messagePath);
}

// Opens the queued message for reading (the filter replaces it and never
// writes it): a few tries with growing pauses, since another thread may still
// hold it for a moment. Fewer tries once the server stops.
int OpenQueuedMessage(MailContext& context, const std::string& path,
                      const std::function<void(int)>& wait) {
    int attemptCount = kFirstAttemptCount;
    for (int tries = 0; tries < kOpenTries; ++tries) {
        if (tries > 0 && context.ShuttingDown()) break;
        wait(200 + 100 * tries);
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
        engine::LogEventFormat2(engine::kLogNone, "(Attempt %s) Open %s failed for ravelin",
                                std::to_string(attemptCount), path);
        --attemptCount;
        wait(500);
    }
    return -1;
}

std::optional<QueueItem> TakeNext(engine::EngineRuntime& runtime) {
    auto& queue = runtime.attachmentFilterItems;
    std::lock_guard<std::mutex> guard(queue.lock);
    if (queue.items.empty()) return std::nullopt;
    QueueItem item = std::move(queue.items.front());
    queue.items.pop_front();
    return item;
}

// Filters one message and lets it go. A message that could not be opened
// because the server stops goes back to the head of the queue, still held.
void FilterQueuedMessage(MailContext& context, QueueItem item,
                         const std::function<void(int)>& pause) {
    const auto& [path, rule] = item;
    const int fd = OpenQueuedMessage(context, path, pause);
    if (fd < 0 && context.ShuttingDown()) {
        auto& queue = context.runtime.attachmentFilterItems;
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.items.push_front(std::move(item));
        return;
    }
    if (fd < 0) {
        ReleaseUnfiltered(path);
        return;
    }
    engine::LogEvent(engine::kLogVerbose, "Ravelining " + path);
    const bool known = FindRavelinRule(context, HeldRavelinRule(rule)).has_value();
    const RavelinOutcome outcome = FilterHeldMessage(context, fd, path, rule);
    ::close(fd);
    // Kept held, it waits for the next start, whose recovery queues it again.
    if (outcome == RavelinOutcome::kKeptHeld) return;
    if (known)
        ReleaseHeld(path);
    else
        ReleaseUnfiltered(path);
}

}  // namespace

int QueueRavelinFile(MailContext& context, const std::string& path, const std::string& rule) {
    engine::EngineRuntime& runtime = context.runtime;
    const std::string messagePath = CompanionPath(path, Companion::kMessage);
    try {
        std::lock_guard<std::mutex> guard(runtime.attachmentFilterItems.lock);
        runtime.attachmentFilterItems.items.emplace_back(messagePath, rule);
    } catch (const std::bad_alloc&) {
        engine::LogEventFormat(engine::kLogNone,
                               "Out of memory queueing %s for ravelin, it waits for the next start",
                               messagePath);
        return 0;
    }
    // Before the thread's start there is no signal yet: the thread looks at
    // the queue before it first waits.
    if (runtime.second && runtime.second->attachmentFilterQueue)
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
    // The signal carries a permit per queued item and one for the stop; the
    // queue itself says whether there is work, so a spare permit only wakes
    // the thread once more.
    while (signal && !context.ShuttingDown()) {
        std::optional<QueueItem> item = TakeNext(runtime);
        if (item)
            FilterQueuedMessage(context, std::move(*item), pause);
        else
            engine::AcquireFifoSemaphore(signal);
    }

    engine::LogEvent(engine::kLogNone, "Ravelin shutdown");
    // A stop is no reason to pass the filter by: what is still queued stays
    // held, and the next start's recovery queues it again.
    std::size_t left;
    {
        std::lock_guard<std::mutex> guard(runtime.attachmentFilterItems.lock);
        left = runtime.attachmentFilterItems.items.size();
    }
    if (left > 0)
        engine::LogEventFormat(engine::kLogNone,
                               "Ravelin keeps %s queued messages held for the next start",
                               std::to_string(left));
    runtime.attachmentFilterRunning = false;
}

}  // namespace veltrane::mail
