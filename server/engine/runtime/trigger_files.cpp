// Trigger files written by the remote activation tool.
#include "server/engine/runtime/trigger_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/sys/folder.h"
#include "platform/sys/path.h"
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

sys::Result<sys::UniqueFd> OpenTriggerFile(const sys::Folder& folder, std::string_view name) {
    return folder.OpenFile(name, O_RDONLY);
}

bool ScanTriggerFiles(EngineContext& context, TriggerFileOpener open) {
    std::array<bool, 4> marks{};
    bool found = false;
    std::set<std::string> refused;
    auto entries = context.state.tollivarPaths.Snapshot();
    for (const TollivarPathEntry& entry : entries) {
        if (entry.path.empty()) continue;
        // Users write into the trigger folder, and this runs on the
        // dispatcher's tick: the file is opened by its name in the folder
        // (whose own path may pass through links), never through a link of
        // its own and never waiting on a FIFO, and only a regular file with
        // one link is read and deleted.
        auto folder = sys::Folder::Open(sys::FolderOf(entry.path));
        if (!folder) continue;
        const std::string name(sys::FileNameOf(entry.path));
        if (!folder->Exists(name)) continue;
        auto file = open(*folder, name);
        if (!file) {
            // A folder at the path (the older meaning of the setting) is no
            // trigger and no fault; a file that cannot be opened now is
            // tried again on the next tick.
            const int code = file.error().code;
            if (code == ELOOP || code == EINVAL || code == EMLINK) {
                refused.insert(entry.path);
                if (!context.runtime.refusedTriggerFiles.contains(entry.path))
                    LogEvent(kLogNone, "Trigger file is not a plain file, left in place: " +
                                           file.error().reason);
            }
            continue;
        }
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
        (void)folder->Remove(name);  // the file's own name only, never as a pattern
        found = true;
    }
    context.runtime.refusedTriggerFiles = std::move(refused);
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
