// The dispatcher's timers: the intervals of its jobs and the inbound run's
// next due time, which a live change of an interval moves at once.
#pragma once

#include <array>

#include "server/engine/runtime/services.h"

namespace veltrane::engine {

// Each spool job's interval, in seconds.
std::array<int, kSpoolJobCount> SpoolIntervals(const EngineState& state);

// The next due time of the inbound run: the polled interval from now, or the
// schedule's next time.
TimeValue NextInboundDueTime(EngineContext& context, TimeValue now);

// After the schedule or the watchdog cycle changed while the server runs:
// each timer falls due by its new interval from now at the latest, and the
// inbound run by the new schedule, so a change counts at once rather than
// after the old interval.
void RearmTimers(EngineContext& context);

}  // namespace veltrane::engine
