// Daily housekeeping: the next run and the safe-folder cleanup.
#include "server/engine/runtime/housekeeper.h"

#include "platform/sys/file.h"
#include "platform/sys/thread.h"

namespace veltrane::engine {

bool StartHousekeeper(EngineContext& context) {
    return StartFlaggedJob(context, context.runtime.housekeeperRunning, "Housekeeper",
                           [&context] { Housekeeper(context); });
}

void Housekeeper(EngineContext& context) {
    TimeValue now = context.clock.Now();
    TimeValue next = StartOfLocalDay(context.clock, now) +
                     (static_cast<TimeValue>(context.state.houseKeeping.load()) + 24) * 3600;
    context.runtime.nextHousekeeping = next;
    if (context.state.removeSafeFiles.load()) CleanSafeFolder(context);
    LogEvent(kLogInformational,
             "Housekeeping complete, rescheduled for " + sys::CalendarText(next, context.clock));
}

void CleanSafeFolder(EngineContext& context) {
    const std::string& safe = context.state.folders[kSafeDir];
    LogEvent(kLogVerbose, "Scanning safe directory for outdated files");
    LogEvent(kLogDiagnostic, "Using: " + safe);
    TimeValue cutoff =
        context.clock.Now() - static_cast<TimeValue>(context.state.safeFileTTL.load()) * 86400;

    auto found = sys::FindFiles(safe + "*.msg");
    if (!found || found->empty()) {
        LogEvent(kLogVerbose, "No files have expired in safe directory");
    } else {
        for (const sys::FoundFile& file : *found) {
            std::string path = safe + file.name;
            auto info = sys::GetFileInfo(path);
            if (!info) {
                LogEvent(kLogLimited, "Failed to get file details for " + path);
            } else if (info->created < cutoff) {
                (void)sys::DeleteFile(path);
                LogEvent(kLogDiagnostic, "Removed expired safe file " + path);
            }
            sys::YieldThread();
        }
    }
    LogEvent(kLogInformational, "Completed safe directory cleanup");
}

}  // namespace veltrane::engine
