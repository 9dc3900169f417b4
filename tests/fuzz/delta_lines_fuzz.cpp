// The running server's reading of the console's delta files: every line
// (SET, MOD, ADD, DEL and anything else) applied to a fresh engine state.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "server/engine/live/live_update.h"
#include "tests/fuzz/engine_for_input.h"
#include "tests/fuzz/fuzz_input.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::EngineForInput f;
    engine::CreateGlobalStructures(f.state);
    // A CR or a LF ends a line, as in the file; the group actions (reopening
    // the log, restarting listeners) are left out, only the lines are read.
    const std::string_view text = fuzz::AsText(data, size);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
        if (i > start) {
            const int group = engine::ApplyUpdateLine(f.context, text.substr(start, i - start));
            if (group < engine::kNoGroup || group > engine::kAuditGroup)
                fuzz::PropertyFailed("update group out of range");
        }
        start = i + 1;
    }
    engine::FreeGlobalStructures(f.state);
    return 0;
}
