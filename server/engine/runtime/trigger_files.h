// The trigger-file scan: while the trigger tool is enabled, every configured
// trigger file that exists is read (its first four "1"/"0" flags) and
// deleted, and the flags start collection, sending, local processing and the
// requeue of failed messages.
#pragma once

#include <array>
#include <string_view>

#include "server/engine/runtime/services.h"

namespace veltrane::engine {

enum TriggerAction : int {
    kTriggerCollect = 0,
    kTriggerSend = 1,
    kTriggerLocal = 2,
    kTriggerRequeue = 3
};

// The marks one entry sets for a file holding content (only its first four
// characters count; missing ones are "0").
std::array<bool, 4> TriggerMarks(const TollivarPathEntry& entry, std::string_view content);

// Returns whether any trigger file was found.
bool ScanTriggerFiles(EngineContext& context);
// A Mail Spooler pass on this thread, then the SMTP initiator.
void LocalThenSend(EngineContext& context);

}  // namespace veltrane::engine
