// Starting jobs unless they run.
#include "server/engine/runtime/services.h"

#include "server/engine/base/log.h"

namespace veltrane::engine {

namespace {
// Starts background jobs so that each runs at most once at a time. A job's flag or run mark is
// taken on the caller's thread before the thread is started, and given back by the job when its
// work ends, or by the caller when no thread could be started. The names here are indexed by
// SpoolJob and must keep its order.
const char* const kSpoolJobNames[kSpoolJobCount] = {"Mail Spooler", "Outbox processor", "Mailscan"};
}

bool StartFlaggedJob(EngineContext& context, AtomicFlag& running, const std::string& name,
                     std::function<void()> work) {
    if (!work) return false;
    bool expected = false;
    // Test and set in one step: of two callers arriving together, only one sees false and goes on.
    if (!running.compare_exchange_strong(expected, true)) return false;
    AtomicFlag* flag = &running;
    if (!context.jobs.Start(name, [flag, work = std::move(work)] {
            work();
            flag->store(false);
        })) {
        // The work will not run, so nothing else would clear the flag and later starts would be
        // refused.
        running.store(false);
        return false;
    }
    return true;
}

bool StartSpoolJob(EngineContext& context, SpoolJob job) {
    const auto& work = context.services.spoolJob[job];
    if (!work) return false;
    RunMark& mark = context.runtime.spoolRunMarks[job];
    // A zero token means that the mark is already held.
    RunMark::Token token = mark.TryStart();
    if (token == 0) return false;
    // The work is copied into the thread's function, while the mark is held by reference and must
    // outlive the job.
    if (!context.jobs.Start(kSpoolJobNames[job], [&mark, token, work] {
            work();
            // After a forced release by the hang check this does nothing.
            mark.Release(token);
        })) {
        mark.Release(token);
        return false;
    }
    return true;
}

bool StartForcedSend(EngineContext& context) {
    auto& initiator = context.services.smtpInitiator;
    if (!context.state.enableSMTPOutExternalDomain.load() || !initiator) return false;
    AtomicFlag& running = context.runtime.smtpInitiatorRunning;
    if (StartFlaggedJob(context, running, "SMTP Initiator", [&initiator] { initiator(1); }))
        return true;
    // A thread that could not start leaves the flag clear: only a run in
    // progress is reported.
    if (running.load())
        LogEvent(kLogVerbose, "Cannot process outbound mail, spooler already active");
    return false;
}

void RequeueFailedMessages(EngineContext& context) {
    // Cleared before the send, so that the forced run starts with the retry files already gone.
    if (context.services.clearRequeueFiles) context.services.clearRequeueFiles();
    (void)StartForcedSend(context);
}

}  // namespace veltrane::engine
