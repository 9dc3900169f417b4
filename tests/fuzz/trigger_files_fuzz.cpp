// The trigger files: the server's scan reads each configured file (the fuzz
// input after a byte that picks each action's mode) and starts the jobs its
// flags ask for; the activation tool's command line is read from the same
// text. The jobs run after the scan, one after another, with services that
// only count; once they have ended no job is left marked as running.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/engine/runtime/trigger_files.h"
#include "tests/fuzz/engine_for_input.h"
#include "tests/fuzz/fuzz_input.h"
#include "utilities/tollivar/trigger_file.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, content] = fuzz::TakeChoice(data, size);
    fuzz::EngineForInput f(fuzz::EngineForInput::Jobs::kQueued);
    f.state.enableTollivar = true;
    f.state.enableSMTPOutExternalDomain = true;
    f.state.enablePOPCollection = true;
    f.state.enableETRNClient = true;
    std::atomic<int> started{0};
    f.services.popController = [&started] { ++started; };
    f.services.etrnActivator = [&started] { ++started; };
    f.services.smtpInitiator = [&started](int) { ++started; };
    f.services.clearRequeueFiles = [&started] { ++started; };
    f.services.spoolJob[engine::kMailSpooler] = [&started] { ++started; };

    engine::TollivarPathEntry entry;
    entry.path = f.folder.Path("~POLL.TMP");
    for (int action = 0; action < 4; ++action) {
        entry.overrides[action] = (choice >> (2 * action)) % 3;
        entry.defaults[action] = ((choice >> (2 * action)) & 3) == 3;
    }
    f.state.tollivarPaths.Write([&](auto& list) { list = {entry}; });
    f.folder.WriteFile("~POLL.TMP", content);
    if (!engine::ScanTriggerFiles(f.context)) fuzz::PropertyFailed("a trigger file was not found");
    if (f.folder.Exists("~POLL.TMP")) fuzz::PropertyFailed("a trigger file was left after its scan");
    (void)f.RunQueuedJobs();
    if (f.runtime.popCollectionRunning || f.runtime.etrnActivatorRunning ||
        f.runtime.smtpInitiatorRunning || !f.runtime.spoolRunMarks[engine::kMailSpooler].IsFree())
        fuzz::PropertyFailed("a job that ended is still marked as running");

    (void)tollivar::ParseTollivarCommandLine(content);
    return 0;
}
