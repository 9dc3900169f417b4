// The audit trail: one audit file per day in the audit folder, rolled over
// when the weekday changes, the day's counters and peaks, and the summary
// report composed at each roll-over.
#pragma once

#include <string>
#include <string_view>

#include "server/engine/config/audit_event_codes.h"
#include "server/engine/runtime/services.h"

namespace veltrane::engine {

// Called wherever something auditable happens, with its AuditEvent: when the
// trail of the context set by SetAuditContext is open and the event's switch
// is on, appends one line to the day's file. Never fails its caller.
void AuditEventHook(int eventCode, std::string_view userOrAddress, std::string_view detail,
                    long long number);
// The engine whose trail the hook writes to; nullptr detaches it.
void SetAuditContext(EngineContext* context);
// Detaches the context only if it is still the one set.
void DetachAuditContext(EngineContext* context);
// One audit line, without its line end, in the form of the store mode.
std::string FormatAuditLine(int storeMode, std::string_view when, int eventCode,
                            std::string_view userOrAddress, std::string_view detail,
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
