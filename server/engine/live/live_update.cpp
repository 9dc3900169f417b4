// Delta files: the scan, the check and split, each line handed to its verb's
// handler (live_settings.cpp, live_lists.cpp) and the group actions after the
// whole file (live_listeners.cpp restarts the listeners).
#include "server/engine/live/live_update.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/delta_format.h"
#include "platform/sys/file.h"
#include "platform/sys/folder.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/fault_seam.h"
#include "server/engine/live/live_listeners.h"
#include "server/engine/live/live_reread.h"
#include "server/engine/runtime/audit.h"

namespace veltrane::engine {

int ApplyUpdateLine(EngineContext& context, std::string_view line) {
    auto fields = common::SplitDeltaFields(line);
    if (!fields) {
        LogEvent(kLogLimited, "Update file contains invalid line");
        return kNoGroup;
    }
    const auto [verb, rest] = *fields;
    if (sys::EqualsNoCase(verb, common::kDeltaSet)) return ApplyUpdateSet(context, rest);
    if (sys::EqualsNoCase(verb, common::kDeltaMod)) return ApplyUpdateMod(context, rest);
    if (sys::EqualsNoCase(verb, common::kDeltaAdd)) return ApplyUpdateAdd(context, rest);
    if (sys::EqualsNoCase(verb, common::kDeltaDel)) return ApplyUpdateDel(context, rest);
    // A system message edited, a replacement rule moved: their file is read again.
    return RereadGroupOfVerb(verb);
}

// ---------------------------------------------------------------------------
// Files

int LiveUpdate::ApplyUpdateText(const std::string& data) {
    // Check and split: a CR or a bare LF ends a line; runs of line ends are skipped.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    bool in_line = true;
    for (std::size_t i = 0; i < data.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(data[i]);
        if (i % 66 == 65) sys::YieldThread();
        if (byte == '\r' || byte == '\n') {
            if (in_line) {
                std::string_view line(data.data() + start, i - start);
                if (line.find(',') == std::string_view::npos) {
                    LogEvent(kLogLimited, "Update file contains invalid line");
                    return -1;
                }
                lines.push_back(line);
                in_line = false;
            }
            continue;
        }
        // A line the console copies from a configuration file carries that
        // line's bytes as read (a tab, a Latin-1 or UTF-8 letter), as the
        // start-up reading takes them; other control bytes are no text.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            LogEvent(kLogLimited, "Update file contains invalid data");
            return -1;
        }
        if (!in_line) {
            in_line = true;
            start = i;
        }
    }
    if (in_line) {
        std::string_view line(data.data() + start, data.size() - start);
        if (line.find(',') == std::string_view::npos) {
            LogEvent(kLogLimited, "Update file contains invalid line");
            return -1;
        }
        lines.push_back(line);
    }
    bool groups[kGroupCount] = {};
    for (std::string_view line : lines) {
        int group = ApplyUpdateLine(context_, line);
        if (group >= 0 && group < kGroupCount) groups[group] = true;
        sys::YieldThread();
    }
    RunGroupActions(groups);
    return 0;
}

bool LiveUpdate::Delete(const sys::Folder& folder, const std::string& name) {
    return !FaultAt(FaultPoint::kDeleteDeltaFile) && folder.Remove(name).ok();
}

void LiveUpdate::RunGroupActions(const bool (&groups)[kGroupCount]) {
    if (groups[kLogFileGroup]) context_.log.Reopen();
    for (int group = kPopListenerGroup; group <= kKavrinListenerGroup; ++group)
        if (auto listener = ListenerRestartedBy(group); groups[group] && listener)
            RestartListenerAfterUpdate(context_, *listener);
    if (groups[kAuditGroup]) RestartAuditAfterUpdate(context_);
    for (int group = kFirstRereadGroup; group < kGroupCount; ++group)
        if (groups[group]) RereadAfterUpdate(context_, group);
}

void LiveUpdate::ScanUpdateRequests() {
    const std::string& base = context_.state.folders[kBaseDir];
    if (base.empty()) return;
    // The files are entries of the base folder, read and removed by name in
    // it: a name holding a separator, a link or a FIFO is never followed.
    auto folder = sys::Folder::Open(base);
    auto found = folder ? folder->List(common::DeltaFilePattern())
                        : sys::Result<std::vector<sys::FoundFile>>(folder.error());
    if (!found || found->empty()) {
        failed_.clear();
        appliedKept_.clear();
        return;
    }
    std::vector<sys::FoundFile> waiting;
    std::map<std::string, Seen> still_failed, still_kept;
    for (const sys::FoundFile& file : *found) {
        Seen seen{file.size, file.modified};
        auto kept = appliedKept_.find(file.name);
        if (kept != appliedKept_.end() && kept->second == seen) {
            // Applied already; only its deletion is tried again.
            if (!Delete(*folder, file.name)) still_kept[file.name] = seen;
            continue;
        }
        auto failed = failed_.find(file.name);
        if (failed != failed_.end() && failed->second == seen) {
            still_failed[file.name] = seen;
            continue;
        }
        waiting.push_back(file);
    }
    failed_ = std::move(still_failed);
    appliedKept_ = std::move(still_kept);
    if (waiting.empty()) return;

    LogEvent(kLogLimited, "Configuration update request detected");
    for (const sys::FoundFile& file : waiting)
        LogEventFormat(kLogDiagnostic, "Submitted %s for processing", file.name);
    for (const sys::FoundFile& file : waiting) {
        std::string path = sys::JoinPath(folder->path(), file.name);
        LogEvent(kLogDiagnostic, "Processing update file " + file.name);
        Seen seen{file.size, file.modified};
        auto content = folder->Read(file.name);
        if (!content) LogEvent(kLogLimited, "Failed to open update configuration file");
        if (!content || ApplyUpdateText(*content) != 0) {
            failed_[file.name] = seen;
            continue;
        }
        LogEvent(kLogVerbose, "Completed updates from " + path);
        if (!Delete(*folder, file.name)) appliedKept_[file.name] = seen;
    }
}

void LiveUpdate::CleanAdminUpdateFiles() {
    const std::string& base = context_.state.folders[kBaseDir];
    if (base.empty()) return;
    auto folder = sys::Folder::Open(base);
    if (!folder) return;
    auto found = folder->List(common::DeltaFilePattern());
    if (!found) return;
    for (const sys::FoundFile& file : *found) {
        auto fd = folder->OpenFile(file.name, O_RDONLY);
        if (!fd) continue;
        char head[common::kDeltaFirstLine.size()];
        std::size_t got = 0;
        while (got < sizeof head) {
            ssize_t n = ::read(fd->get(), head + got, sizeof head - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        fd->reset();
        if (got != sizeof head || std::string_view(head, sizeof head) != common::kDeltaFirstLine)
            continue;
        LogEvent(kLogVerbose, "Removing Veltrane generated update file: " + file.name);
        (void)folder->Remove(file.name);
    }
}

}  // namespace veltrane::engine
