// The 500 ms dispatcher tick.
#include "server/engine/app/dispatcher.h"

#include <array>

#include "platform/sys/thread.h"
#include "server/engine/runtime/audit.h"
#include "server/engine/runtime/housekeeper.h"
#include "server/engine/runtime/trigger_files.h"

namespace veltrane::engine {

namespace {
// Turns one timer on the main loop into the server's periodic work. Start calls Init to set the
// housekeeping time and idle marks, and each Tick then compares a single clock reading with the
// due times in EngineRuntime. Running flags and run marks there keep a job from being started over
// itself, while EngineState says what is switched on and EngineServices supplies the work. Stop
// kills the timer, waits out a running tick and calls Shutdown, which takes back the live-thread
// count that Init added.
constexpr int kTickMilliseconds = 500;
}

// Has no due time of its own, so Tick asks on every pass and smtpInitiatorRunning keeps a second
// run from starting beside the first. The job captures the service function by reference, so the
// services must outlive it.
bool StartOutboundRun(EngineContext& context) {
    EngineState& state = context.state;
    if (!state.enableSMTPOutExternalDomain.load() ||
        !(state.outboundMailSentOnMailboxLimit.load() || state.outboundMailSentOnMailAge.load()) ||
        !context.services.smtpInitiator)
        return false;
    auto& initiator = context.services.smtpInitiator;
    return StartFlaggedJob(context, context.runtime.smtpInitiatorRunning, "SMTP Initiator",
                           [&initiator] { initiator(0); });
}

void Dispatcher::Init() {
    EngineRuntime& runtime = context_.runtime;
    TimeValue now = context_.clock.Now();
    ++runtime.liveThreads;
    runtime.dispatcherRunning = true;
    // Counts hours from the start of today, so the first run falls on the next day: houseKeeping 2
    // gives 26 hours, which is 02:00 tomorrow on a day of 24 hours.
    runtime.nextHousekeeping =
        StartOfLocalDay(context_.clock, now) +
        (static_cast<TimeValue>(context_.state.houseKeeping.load()) + 24) * 3600;
    // Hang detection measures from these marks, so they begin at start-up time.
    for (auto& idle : runtime.spoolLastIdle) idle = now;
    std::lock_guard<std::mutex> guard(runtime.audit.lock);
    // Recording today's text keeps the first tick from seeing a day change. Tick reads and
    // replaces it under the same lock.
    runtime.audit.dayText = sys::CalendarText(now, context_.clock);
}

void Dispatcher::Shutdown() {
    EngineRuntime& runtime = context_.runtime;
    bool running = true;
    // The exchange succeeds only while the flag is set, so the count drops once however often this
    // is called, and not at all without Init.
    if (runtime.dispatcherRunning.compare_exchange_strong(running, false)) --runtime.liveThreads;
}

void Dispatcher::Start(MainLoop& loop) {
    Init();
    loop_ = &loop;
    timer_ = loop.SetTimer(kTickMilliseconds, [this] { Tick(); });
    LogEvent(kLogDiagnostic, "Dispatcher engine started");
}

void Dispatcher::Stop() {
    if (loop_ && timer_ != 0) loop_->KillTimer(timer_);
    timer_ = 0;
    while (context_.runtime.tickRunning.load()) sys::WaitMilliseconds(50);
    Shutdown();
}

TimeValue Dispatcher::NextDueTime(TimeValue now) const {
    return NextInboundDueTime(context_, now);
}

// A free mark refreshes the job's idle time, so the age of that time tells how long a run has been
// holding the mark. With a delay of 600 and last idle at 1000, a run is still accepted at 1600 and
// counts as hung at 1601. A delay of 0 switches detection off, but idle times are still kept
// current.
void Dispatcher::CheckSpoolerHang(TimeValue now) {
    EngineRuntime& runtime = context_.runtime;
    int delay = context_.state.spoolRestartDelay.load();
    for (int job = 0; job < kSpoolJobCount; ++job) {
        if (runtime.spoolRunMarks[job].IsFree()) {
            runtime.spoolLastIdle[job] = now;
            continue;
        }
        if (delay == 0 || runtime.spoolLastIdle[job].load() + delay >= now) continue;
        LogEvent(kLogNone, "Spooler hang has been detected, starting new spool thread");
        LogEvent(kLogNone, "Problem message will be isolated, see documentation on handling");
        LogEvent(kLogNone, "a hung message spooler");
        // Restarting the measure gives the replacement run a full delay of its own.
        runtime.spoolLastIdle[job] = now;
        // Frees the mark for a new run; the hung run's own release later does nothing.
        runtime.spoolRunMarks[job].ForceRelease();
        if (context_.services.notifySpoolerCrash) context_.services.notifySpoolerCrash();
    }
}

void Dispatcher::Tick() {
    EngineRuntime& runtime = context_.runtime;
    EngineState& state = context_.state;
    EngineServices& services = context_.services;
    bool idle = false;
    // A tick that overlaps a running one returns at once. Every later way out of this function
    // must clear tickRunning, or no tick would run again and Stop would wait forever.
    if (!runtime.tickRunning.compare_exchange_strong(idle, true)) return;
    TimeValue now = context_.clock.Now();
    context_.jobs.ReapFinished();

    // Socket watchdog.
    if (now >= runtime.watchdogDue.load()) {
        StartFlaggedJob(context_, runtime.socketWatchdogRunning, "Socket Watchdog",
                        services.socketWatchdog);
        // The due time moves on whether or not the job started, so a run still in progress skips
        // this turn instead of being retried on each tick.
        runtime.watchdogDue = now + state.watchdogCycle.load();
    }

    // The mailbox sweep.
    if (now >= runtime.mailboxSweepDue.load()) {
        StartFlaggedJob(context_, runtime.mailboxSweepRunning, "Mailbox sweep",
                        services.mailboxSweep);
        runtime.mailboxSweepDue = now + kMailboxSweepSeconds;
    }

    // Housekeeper: a run still going at its due time moves the next one 10 minutes on.
    if (now >= runtime.nextHousekeeping.load()) {
        // The postponement counts from the old due time, not from now. If the due time is 1500
        // seconds past and every start is refused, three ticks add 600 each before it lies ahead
        // again.
        if (StartHousekeeper(context_))
            sys::YieldThread();
        else
            runtime.nextHousekeeping = runtime.nextHousekeeping.load() + 600;
    }

    // Audit day change.
    if (runtime.audit.open.load()) {
        std::string today = sys::CalendarText(now, context_.clock);
        bool changed;
        {
            std::lock_guard<std::mutex> guard(runtime.audit.lock);
            // Only the first three characters decide whether the day changed. The new text is
            // stored at once, so the file rolls once per change, and that happens after the lock
            // is released.
            changed = today.compare(0, 3, runtime.audit.dayText, 0, 3) != 0;
            if (changed) runtime.audit.dayText = today;
        }
        if (changed) RollAuditFile(context_, true);
    }

    // Log roll-over.
    if (context_.log.Settings().roll && now > context_.log.NextRollover()) context_.log.Roll();

    // Inbound: POP collection and ETRN activation.
    if (now >= runtime.inboundDue.load()) {
        if (state.enablePOPCollection.load() &&
            StartFlaggedJob(context_, runtime.popCollectionRunning, "POP Controller",
                            services.popController))
            sys::YieldThread();
        if (state.enableETRNClient.load() &&
            StartFlaggedJob(context_, runtime.etrnActivatorRunning, "ETRN activator",
                            services.etrnActivator))
            sys::YieldThread();
        runtime.inboundDue = NextDueTime(now);
    }

    // Outbound: the initiator decides itself whether anything is to be sent.
    if (StartOutboundRun(context_)) {
        sys::YieldThread();
        sys::YieldThread();
    }

    // Spool jobs.
    const auto intervals = SpoolIntervals(state);
    for (int job = 0; job < kSpoolJobCount; ++job) {
        TimeValue due = runtime.spoolDue[job].load();
        if (now < due) continue;
        if (runtime.spoolRunMarks[job].IsFree()) {
            if (StartSpoolJob(context_, static_cast<SpoolJob>(job))) sys::YieldThread();
        } else {
            // A job still busy at its due time skips one interval: due 100 with interval 30
            // becomes 130.
            runtime.spoolDue[job] = due + intervals[job];
        }
    }

    // Comes after the spool loop, so a mark freed here can get a new run on the next tick at the
    // earliest.
    CheckSpoolerHang(now);

    liveUpdate_.ScanUpdateRequests();
    if (state.enableTollivar.load()) ScanTriggerFiles(context_);
    if (services.hasRemoteConsoles && services.sendRemoteStatus && services.hasRemoteConsoles())
        services.sendRemoteStatus();

    sys::YieldThread();
    runtime.tickRunning = false;
}

}  // namespace veltrane::engine
