// Delta files' MOD, ADD and DEL lines: the lists the running server holds in
// memory, changed as the console has changed their files. Runs on the window
// thread only.
#pragma once

#include <string_view>

#include "server/engine/runtime/services.h"

namespace veltrane::engine {

// Each given the text after the verb and its comma: -1, or the group of the
// file read again for a list without a line handler of its own.
int ApplyUpdateMod(EngineContext& context, std::string_view text);
int ApplyUpdateAdd(EngineContext& context, std::string_view text);
int ApplyUpdateDel(EngineContext& context, std::string_view text);

}  // namespace veltrane::engine
