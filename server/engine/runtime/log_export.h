// The log export the remote console's "+EXPORT" asks for: a copy of the log
// file as it stands, written as EXPORT.LOG in the base folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sys/result.h"
#include "server/engine/runtime/services.h"

namespace veltrane::engine {

// Starts the export on a job thread unless one runs; false when one runs (or
// no thread could be started). The thread logs what it did.
bool StartLogExport(EngineContext& context);

// The copy itself: the log's first bytes up to its length at the call, as a
// new private file renamed over EXPORT.LOG (its spelling on disk, else that)
// in folder, so that a reader sees a whole export or the one before it. The
// bytes written, or why nothing was.
sys::Result<std::int64_t> ExportLog(const ServerLog& log, const std::string& folder);

}  // namespace veltrane::engine
