// "+EXPORT": the log file copied, atomically and privately, as EXPORT.LOG.
#include "server/engine/runtime/log_export.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/sys/folder.h"
#include "platform/sys/path.h"

namespace veltrane::engine {

namespace {

// Copies the log on a job thread while the server may still be appending to it. The length is
// fixed when the log is opened, the copy stops at that length, and the result replaces the earlier
// export only once it is complete. Errors travel back as values to the job, which logs the
// outcome.
constexpr std::string_view kExportName = "EXPORT.LOG";
constexpr std::size_t kChunk = 64 * 1024;

// Copies the first size bytes of from into to.
sys::Status CopyPrefix(int from, std::int64_t size, int to) {
    std::vector<char> buffer(kChunk);
    std::int64_t done = 0;
    while (done < size) {
        // A log of 100000 bytes is read as 65536 and then 34464; lines appended meanwhile lie past
        // size and are not copied.
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - done, kChunk));
        // Reads at an explicit offset, so the copy does not depend on the descriptor's own file
        // position.
        const ssize_t got = ::pread(from, buffer.data(), want, done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return sys::MakeError("cannot read the log file", errno);
        // Only a restart that empties the log makes it shorter than it stood.
        if (got == 0) return sys::MakeError("the log file became shorter during the export", EIO);
        if (sys::Status written =
                sys::WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            !written)
            return written;
        // Moves on by what was read, not by what was asked for, since a read may return less.
        done += got;
    }
    return {};
}

}  // namespace

// The size returned is also the number of bytes written, because CopyPrefix succeeds only after
// reaching it. An empty log skips the loop and gives an empty export with size 0.
sys::Result<std::int64_t> ExportLog(const ServerLog& log, const std::string& folder) {
    auto source = log.OpenFileAsItStands();
    if (!source) return source.error();
    auto base = sys::Folder::Open(folder);
    if (!base) return base.error();
    sys::Status written = base->WriteAtomically(
        kExportName, [&source](int fd) { return CopyPrefix(source->file.get(), source->size, fd); });
    if (!written) return written.error();
    return source->size;
}

bool StartLogExport(EngineContext& context) {
    return StartFlaggedJob(context, context.runtime.logExportRunning, "Log export", [&context] {
        // Held by reference on the job thread, so the context must outlive the job.
        const std::string& folder = context.state.folders[kBaseDir];
        auto exported = ExportLog(context.log, folder);
        if (exported)
            LogEvent(kLogLimited, "Log exported to " + sys::JoinPath(folder, kExportName) + " (" +
                                      std::to_string(*exported) + " bytes)");
        else
            LogEvent(kLogNone, "Log export failed: " + exported.error().reason);
    });
}

}  // namespace veltrane::engine
