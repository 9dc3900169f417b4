// Daily housekeeping: the next run and the safe-folder cleanup.
#include "server/engine/runtime/housekeeper.h"

namespace veltrane::engine {

// Runs the daily job on its own thread under a running flag, so a second start is refused while
// one is active. The run first sets its next due time, then has the store clean up, and logs last.
bool StartHousekeeper(EngineContext& context) {
    return StartFlaggedJob(context, context.runtime.housekeeperRunning, "Housekeeper",
                           [&context] { Housekeeper(context); });
}

void Housekeeper(EngineContext& context) {
    TimeValue now = context.clock.Now();
    // Counted from today's midnight, not from now: with the hour at 3, a run at 01:00 or at 15:00
    // gives 27 hours past midnight, 03:00 tomorrow.
    TimeValue next = StartOfLocalDay(context.clock, now) +
                     (static_cast<TimeValue>(context.state.houseKeeping.load()) + 24) * 3600;
    context.runtime.nextHousekeeping = next;
    if (context.state.removeSafeFiles.load() && context.services.cleanSafeFolder)
        context.services.cleanSafeFolder();
    LogEvent(kLogInformational,
             "Housekeeping complete, rescheduled for " + sys::CalendarText(next, context.clock));
}

}  // namespace veltrane::engine
