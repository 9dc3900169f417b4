// The dispatcher's timers: the intervals of its jobs and the inbound run's
// next due time, which a live change of an interval moves at once.
#include "server/engine/runtime/dispatcher_timers.h"

#include <algorithm>

#include "server/engine/config/schedule_time_list.h"

namespace veltrane::engine {

TimeValue NextInboundDueTime(EngineContext& context, TimeValue now) {
    const EngineState& state = context.state;
    if (state.inboundMailScheduleType.load() == 1) return now + state.processRemote.load();
    TimeValue next = state.processAt.Read(
        [&](const ScheduleTimeList& list) { return NextScheduledTime(list, context.clock, now); });
    return next != 0 ? next : now + 900;
}

std::array<int, kSpoolJobCount> SpoolIntervals(const EngineState& state) {
    std::array<int, kSpoolJobCount> intervals{};
    intervals[kMailSpooler] = state.processLocal.load();
    intervals[kOutboxProcessor] = state.processOutbox.load();
    intervals[kMailscan] = state.processMailscanDirs.load();
    return intervals;
}

namespace {

void NoLaterThan(AtomicTime& due, TimeValue latest) {
    if (due.load() > latest) due = latest;
}

}  // namespace

void RearmTimers(EngineContext& context) {
    EngineRuntime& runtime = context.runtime;
    const TimeValue now = context.clock.Now();
    const auto intervals = SpoolIntervals(context.state);
    for (int job = 0; job < kSpoolJobCount; ++job) NoLaterThan(runtime.spoolDue[job], now + intervals[job]);
    NoLaterThan(runtime.watchdogDue, now + context.state.watchdogCycle.load());
    // A schedule changed from polling to fixed times may fall due later: the
    // inbound run follows the schedule as it now stands.
    runtime.inboundDue = std::min(runtime.inboundDue.load(), NextInboundDueTime(context, now));
}

}  // namespace veltrane::engine
