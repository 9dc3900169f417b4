// The server's reading of its configuration files at start-up. The first
// byte picks the file the rest of the input becomes; every other file holds
// the smallest set that reads, so the whole reading runs over the chosen one.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <string>

#include "server/engine/config_files.h"
#include "server/engine/engine_state.h"
#include "server/engine/log.h"
#include "tests/fuzz/folder_snapshot.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/sys_fake_clock.h"
#include "tests/support/sys_temp_folder.h"

using namespace veltrane;

namespace {

// Relative to the base directory. The UID list is read for the collector
// line of CONNECT.DAT.
constexpr const char* kFiles[] = {
    "config/PARSE.DAT",    "config/VELTRANE.DAT", "config/CONNECT.DAT",     "config/SCHEDULE.DAT",
    "config/DOMAIN.DAT",   "config/USERS.DAT",    "config/ALIAS.DAT",      "config/REPLACE.DAT",
    "config/AUTOCC.DAT",   "config/RESPOND.DAT",  "config/MAILSCAN.DAT",   "config/ACCESS.DAT",
    "config/ETRN.DAT",     "config/RAVELIN.DAT",  "config/SUBSCRBE.DAT",   "HTTP/RES/HTTP.DAT",
    "HTTP/RES/TYPES.DAT",  "config/SYSM0003",     "config/SYSM0007.TXT",   "UID/pop.test-joe.dat",
};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

// The base directory with the smallest set that reads and a log, made once;
// the files go back to that set before each input. The templates the
// chosen files do not name are there as an installed server has them: a
// missing one is looked for without regard to case under both its names,
// which cost more than the rest of the reading.
struct Fixture {
    test::TempFolder base;
    test::FakeClock clock{1'700'000'000};
    engine::ServerLog log{clock};
    fuzz::FolderSnapshot files;

    Fixture() {
        base.WriteFile("config/PARSE.DAT", "");
        base.WriteFile("config/VELTRANE.DAT",
                       "PrimaryDomain=veltrane.test\r\nPostmasterAddress=postmaster@veltrane.test\r\n");
        base.WriteFile("config/CONNECT.DAT", "POPCollector=pop.test (provider),joe,Enabled\r\n");
        base.WriteFile("config/SCHEDULE.DAT", "");
        base.WriteFile("config/DOMAIN.DAT", "HostedDomain=veltrane.test,Enabled,Postmaster\r\n");
        for (int number = 1; number <= engine::kSystemMessageCount; ++number) {
            const std::string name = "config/SYSM" + std::string(number < 10 ? "000" : "00") +
                                     std::to_string(number);
            if (std::find(std::begin(kFiles), std::end(kFiles), name) != std::end(kFiles) ||
                std::find(std::begin(kFiles), std::end(kFiles), name + ".TXT") != std::end(kFiles))
                continue;
            base.WriteFile(name, "Notice\r\nEnabled=Yes\r\nSubject=Notice " +
                                     std::to_string(number) + "\r\nText\r\n");
        }
        engine::LogSettings settings;
        settings.max_offline_memory = 1 << 16;
        log.Configure(settings);
        // A first reading makes the working folders, which then stay.
        Read();
        files = fuzz::FolderSnapshot(base.path());
    }
    void Read() {
        engine::SetServerLog(&log);
        {
            engine::EngineState state;
            if (engine::InitEngineState(state, 1'700'000'000) == 0)
                (void)engine::ReadSystemConfiguration(state, base.path());
        }
        engine::SetServerLog(nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, content] = fuzz::TakeChoice(data, size);
    static Fixture f;
    f.files.Restore();
    f.base.WriteFile(kFiles[choice % kFileCount], content);
    f.Read();
    return 0;
}
