// Settings and lists the running server takes by reading their configuration
// file again: the start-up reader reads the file into a state of its own, and
// the running server takes that state's values of the file's settings and
// lists, each list in one step. A change read this way is read exactly as the
// next start would read it. Runs on the window thread, after the whole delta
// file, once per file however many lines named it.
#pragma once

#include <string_view>
#include <vector>

#include "server/engine/live/live_settings.h"

namespace veltrane::engine {

// The SET rows of the settings taken this way: each logs its change and asks
// for its file's group.
std::vector<LiveSetting> RereadSettingRows();

// The group of a list line's kind (or of a verb of its own, such as a system
// message's LOADSYSM or a replacement rule's MOVE) whose file is read again;
// kNoGroup when the kind has a handler of its own or none at all.
int RereadGroupOfList(std::string_view kind);
int RereadGroupOfVerb(std::string_view verb);

// Reads the group's file again and hands the running server its values.
void RereadAfterUpdate(EngineContext& context, int group);

}  // namespace veltrane::engine
