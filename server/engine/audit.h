// The audit trail: one audit file per day in the audit folder, rolled over
// when the weekday changes, the day's counters and peaks, and the summary
// report composed at each roll-over.
#pragma once

#include <string>
#include <string_view>

#include "server/engine/services.h"

namespace veltrane::engine {

// Called wherever something auditable happens; records nothing.
void AuditEventHook(int eventCode, std::string_view userOrAddress, std::string_view detail,
                    long long number);

// The audit file's name for the time t: the audit folder, the date or weekday
// stem, ".txt" or ".csv".
std::string AuditFileName(const EngineContext& context, TimeValue t);
// daily true: the roll-over at a day change; false: the start or a restart.
void RollAuditFile(EngineContext& context, bool daily);
void ResetAuditCounters(EngineRuntime& runtime);
void CloseAuditFile(EngineRuntime& runtime);
// After a live change of the audit settings.
void RestartAuditAfterUpdate(EngineContext& context);
// The day's summary report as composed at a daily roll-over.
std::string ComposeAuditSummary(const EngineContext& context, TimeValue now);

}  // namespace veltrane::engine
