// server/engine/live: live change of settings and lists through the console's delta files.
//
// Live configuration update: the console drops delta files ("*.DLT") into the
// base directory; on every dispatcher tick they are checked, applied line by
// line to the running server's settings and lists, followed by the
// re-initialisations the changed settings need, and deleted. Runs on the
// window thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/sys/folder.h"
#include "server/engine/live/live_lists.h"
#include "server/engine/live/live_settings.h"
#include "server/engine/runtime/services.h"

namespace veltrane::engine {

// Splits off the verb and calls its handler; the handler's group, or -1.
int ApplyUpdateLine(EngineContext& context, std::string_view line);

class LiveUpdate {
  public:
    explicit LiveUpdate(EngineContext& context) : context_(context) {}

    // ScanUpdateRequests: every waiting delta file, in name order.
    void ScanUpdateRequests();
    // CleanAdminUpdateFiles: at engine start, removes the console's leftover files.
    void CleanAdminUpdateFiles();

  private:
    struct Seen {
        std::int64_t size = 0;
        std::int64_t modified = 0;
        bool operator==(const Seen&) const = default;
    };
    // Checks one file's content and applies its lines: 0, or -1 when the
    // check failed (then nothing is applied).
    int ApplyUpdateText(const std::string& data);
    void RunGroupActions(const bool (&groups)[kGroupCount]);
    bool Delete(const sys::Folder& folder, const std::string& name);

    EngineContext& context_;
    // Files that failed, as they were when they failed: logged once per change.
    std::map<std::string, Seen> failed_;
    // Files applied whose deletion failed: never applied again.
    std::map<std::string, Seen> appliedKept_;
};

}  // namespace veltrane::engine
