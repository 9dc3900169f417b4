// The trigger-file scan: while the trigger tool is enabled, every configured
// trigger file that exists is read (its first four "1"/"0" flags) and
// deleted, and the flags start collection, sending, local processing and the
// requeue of failed messages.
#pragma once

#include <array>
#include <string_view>

#include "platform/sys/file.h"
#include "platform/sys/folder.h"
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

// Opens a trigger file, the entry name of its folder, for reading: for the
// server Folder::OpenFile, which takes only a regular file with one link and
// never follows a link or waits on a FIFO. The scan takes the opener as a
// parameter so that a test can stand for a file the server may not read:
// root, as the server often runs, reads any file whatever its mode.
using TriggerFileOpener = sys::Result<sys::UniqueFd> (*)(const sys::Folder& folder,
                                                         std::string_view name);
sys::Result<sys::UniqueFd> OpenTriggerFile(const sys::Folder& folder, std::string_view name);

// Returns whether any trigger file was found and read; one that cannot be
// opened is left for the next tick, and one that is no plain file (a link,
// a FIFO, a file with more than one link) is left in place and logged on the
// tick that first meets it.
bool ScanTriggerFiles(EngineContext& context, TriggerFileOpener open = OpenTriggerFile);
// A Mail Spooler pass on this thread, then the SMTP initiator.
void LocalThenSend(EngineContext& context);

}  // namespace veltrane::engine
