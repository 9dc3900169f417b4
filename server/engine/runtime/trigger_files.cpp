// Trigger files written by the remote activation tool.
#include "server/engine/runtime/trigger_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/sys/thread.h"

namespace veltrane::engine {

std::array<bool, 4> TriggerMarks(const TollivarPathEntry& entry, std::string_view content) {
    std::array<bool, 4> marks{};
    for (int action = 0; action < 4; ++action) {
        bool file_flag =
            static_cast<std::size_t>(action) < content.size() && content[action] == '1';
        int mode = entry.overrides[action];
        marks[action] = mode == 1 || (mode == 2 && (entry.defaults[action] || file_flag));
    }
    return marks;
}

void LocalThenSend(EngineContext& context) {
    LogEvent(kLogNone, "Tollivar -> Initiate local processor");
    const auto& spooler = context.services.spoolJob[kMailSpooler];
    if (spooler) {
        // One pass on this thread, under the spooler's run mark like any other run.
        RunMark& mark = context.runtime.spoolRunMarks[kMailSpooler];
        RunMark::Token token = 0;
        while ((token = mark.TryStart()) == 0 && !context.runtime.shutDown.load())
            sys::WaitMilliseconds(50);
        if (token != 0) {
            spooler();
            mark.Release(token);
        }
    }
    sys::YieldThread();
    LogEvent(kLogNone, "Tollivar -> Initiate send");
    (void)StartForcedSend(context);
}

sys::Result<sys::UniqueFd> OpenTriggerFile(std::string_view path) {
    return sys::OpenFile(path, O_RDONLY);
}

bool ScanTriggerFiles(EngineContext& context, TriggerFileOpener open) {
    std::array<bool, 4> marks{};
    bool found = false;
    auto entries = context.state.tollivarPaths.Snapshot();
    for (const TollivarPathEntry& entry : entries) {
        // Only a regular file is a trigger: an entry that still names a folder
        // (the older meaning of the setting) must not fire on every tick.
        if (entry.path.empty()) continue;
        auto info = sys::GetFileInfo(entry.path);
        if (!info || !info->is_regular) continue;
        auto file = open(entry.path);
        if (!file) continue;  // tried again on the next tick
        char buffer[4];
        std::size_t got = 0;
        while (got < sizeof buffer) {
            ssize_t n = ::read(file->get(), buffer + got, sizeof buffer - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        file->reset();
        std::array<bool, 4> entry_marks = TriggerMarks(entry, std::string_view(buffer, got));
        for (int action = 0; action < 4; ++action)
            marks[action] = marks[action] || entry_marks[action];
        (void)sys::DeleteFile(entry.path);  // the file's own name only, never as a pattern
        found = true;
    }
    if (!found) return false;

    EngineState& state = context.state;
    bool send_enabled = state.enableSMTPOutExternalDomain.load();
    bool send_left_to_thread = false;
    if (marks[kTriggerLocal]) {
        if (marks[kTriggerSend] && send_enabled && state.tollivarLocalMailFirst.load()) {
            send_left_to_thread =
                context.jobs.Start("Tollivar local", [&context] { LocalThenSend(context); });
        } else {
            LogEvent(kLogNone, "Tollivar -> Initiate local processor");
            StartSpoolJob(context, kMailSpooler);
        }
    }
    if (!send_left_to_thread && marks[kTriggerSend] && send_enabled) {
        LogEvent(kLogNone, "Tollivar -> Initiate send");
        (void)StartForcedSend(context);
        sys::YieldThread();
    }
    if (marks[kTriggerCollect]) {
        LogEvent(kLogNone, "Tollivar -> Initiate collect");
        if (state.enablePOPCollection.load() &&
            StartFlaggedJob(context, context.runtime.popCollectionRunning, "POP Controller",
                            context.services.popController))
            sys::YieldThread();
        if (state.enableETRNClient.load() &&
            StartFlaggedJob(context, context.runtime.etrnActivatorRunning, "ETRN activator",
                            context.services.etrnActivator))
            sys::YieldThread();
    }
    if (marks[kTriggerRequeue]) {
        LogEvent(kLogNone, "Tollivar -> Recycle requeue files");
        RequeueFailedMessages(context);
    }
    return true;
}

}  // namespace veltrane::engine
