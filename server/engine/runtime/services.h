// The engine's doors to the parts that come with the mail handling and the
// socket layer: listeners, the socket watchdog, the mail jobs, the remote
// console and the attachment filter. Each is a hook that does
// nothing (or is absent) until its part fills it in; the engine starts the
// job threads itself and sets and clears their running flags and run marks
// around the hook, so a hook is only the job's work.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "server/engine/base/job_threads.h"
#include "server/engine/base/log.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/runtime/engine_runtime.h"

namespace veltrane::engine {

// The connection registries shut-down waits on.
enum class ConnectionKind : int {
    kSmtpClient,
    kPopClient,
    kImapClient,
    kNntpClient,
    kHttpClient,
    kPopCollect,
    kKavrin,
};

inline constexpr int kMailboxSweepSeconds = 30;

struct EngineServices {
    // Starts a listener thread (by ListenerIndex); the listener counts itself
    // in liveThreads and sets its listenerRunning flag while it runs.
    std::array<std::function<void()>, kListenerCount> startListener;
    // Closes a listener's socket so that its thread ends.
    std::array<std::function<void()>, kListenerCount> closeListener;

    // Job work, run on a thread the engine starts.
    std::function<void()> socketWatchdog;  // one watchdog run
    std::function<void()> watchdogPass;    // one pass inline, during the shut-down wait
    std::function<void()> popController;
    std::function<void()> etrnActivator;
    std::function<void(int requestedFromOutside)> smtpInitiator;
    // Mail Spooler, Outbox processor, Mailscan. Each moves its own due time
    // (EngineRuntime::spoolDue) on.
    std::array<std::function<void()>, kSpoolJobCount> spoolJob;
    // Waits on the attachment-filter signal until shut-down.
    std::function<void()> attachmentFilter;

    // Clears the retry files so that failed messages go again at once.
    std::function<void()> clearRequeueFiles;
    // Run once at engine start, before the listeners, the dispatcher and the
    // filter thread: the moment to clear what a crash left behind.
    std::function<void()> beforeServicesStart;
    // The store's recovery of what a crash or a stop left in its folders, run
    // once at engine start before any thread that routes, sends or filters.
    std::function<void()> recoverStore;
    // The store's pass over the mailbox folders while the server runs, every
    // kMailboxSweepSeconds: what a writer that died (another program of the
    // suite) left behind its lock is recovered, so that its lock hides no
    // message for long.
    std::function<void()> mailboxSweep;
    // The housekeeper's removal of expired safe copies, done by the store.
    std::function<void()> cleanSafeFolder;
    // Remote consoles: whether any is connected, and the status record send.
    std::function<bool()> hasRemoteConsoles;
    std::function<void()> sendRemoteStatus;
    // Ends the remote-console sessions logged on through the access item of
    // that name, which has just been removed or changed.
    std::function<void(const std::string& item)> endRemoteConsoleSessions;
    // Mails the spooler-hang explanation to the postmaster.
    std::function<void()> notifySpoolerCrash;
    // Receives the audit summary composed at the daily roll-over.
    std::function<void(const std::string& recipient, const std::string& report)> postAuditSummary;
    // Connections open in a registry.
    std::function<int(ConnectionKind)> connectionCount;
};

// What every engine routine reaches the running server through.
struct EngineContext {
    EngineState& state;
    EngineRuntime& runtime;
    ServerLog& log;
    const sys::Clock& clock;
    EngineServices& services;
    JobThreads& jobs;
};

// Starts work on a job thread unless the job runs: the running flag is taken
// by one compare-and-swap and cleared when the work ends. False when the job
// runs, has no work, or its thread cannot be started.
bool StartFlaggedJob(EngineContext& context, AtomicFlag& running, const std::string& name,
                     std::function<void()> work);
// The same for a spool job under its run mark.
bool StartSpoolJob(EngineContext& context, SpoolJob job);
// A send asked for now (a trigger file, the remote console, the menu): the
// SMTP initiator forced, while sending to outside domains is on. A run in
// progress is logged and not doubled. True when it started.
bool StartForcedSend(EngineContext& context);
// "Requeue failed messages" (a trigger file, the remote console, the menu):
// the retry files go, and the waiting messages are sent at once by a forced
// send rather than left to a run the schedule may not start for hours.
void RequeueFailedMessages(EngineContext& context);

}  // namespace veltrane::engine
