// Delta files' MOD, ADD and DEL lines: the lists the running server holds in
// memory, changed as the console has changed their files. Runs on the window
// thread only.
#pragma once

#include <string_view>

#include "server/engine/services.h"

namespace veltrane::engine {

// Each given the text after the verb and its comma; always -1 (no update group).
int ApplyUpdateMod(EngineContext& context, std::string_view text);
int ApplyUpdateAdd(EngineContext& context, std::string_view text);
int ApplyUpdateDel(EngineContext& context, std::string_view text);

}  // namespace veltrane::engine
