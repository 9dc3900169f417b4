// The server's reading of its configuration files at start-up. The first
// byte picks the file the rest of the input becomes; every other file holds
// the smallest set that reads. Each input runs the reader of the chosen file
// (after the readers whose results it builds on) over a fresh engine state;
// when that reader fails, the whole start-up reading runs over the set, so
// the way a failure ends the start-up is fuzzed too. The main file is the
// exception: the start-up reads it after PARSE.DAT alone, which it does not
// build on, and stops at its failure, so the whole reading would only repeat
// the reading that just failed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "server/engine/base/log.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "tests/fuzz/folder_snapshot.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/sys_fake_clock.h"
#include "tests/support/sys_temp_folder.h"

using namespace veltrane;

namespace {

using Reader = int (*)(engine::ConfigContext&);

// A file of the set, relative to the base directory, and the readers an
// input in it runs, its own last.
struct FileRow {
    const char* name;
    std::vector<Reader> readers;
};

// Aliases name accounts; the subscription changes are applied to the lists
// of AUTOCC.DAT; the UID list is read for the collector line of CONNECT.DAT.
const FileRow kFiles[] = {
    {"config/PARSE.DAT", {engine::LoadParseDat}},
    {"config/VELTRANE.DAT", {engine::LoadMainConfig}},
    {"config/CONNECT.DAT", {engine::LoadConnectDat}},
    {"config/SCHEDULE.DAT", {engine::LoadScheduleDat}},
    {"config/DOMAIN.DAT", {engine::LoadDomainDat}},
    {"config/USERS.DAT", {engine::LoadDomainDat, engine::LoadUsersDat}},
    {"config/ALIAS.DAT", {engine::LoadDomainDat, engine::LoadUsersDat, engine::LoadAliasDat}},
    {"config/REPLACE.DAT", {engine::LoadReplaceDat}},
    {"config/AUTOCC.DAT", {engine::LoadAutoCCDat}},
    {"config/RESPOND.DAT", {engine::LoadRespondDat}},
    {"config/MAILSCAN.DAT", {engine::LoadMailScanDat}},
    {"config/ACCESS.DAT", {engine::LoadAccessDat}},
    {"config/ETRN.DAT", {engine::LoadEtrnDat}},
    {"config/RAVELIN.DAT", {engine::LoadRavelinDat}},
    {"config/SUBSCRBE.DAT", {engine::LoadAutoCCDat}},
    {"HTTP/RES/HTTP.DAT", {engine::LoadHttpDat}},
    {"HTTP/RES/TYPES.DAT", {engine::LoadTypesDat}},
    {"config/SYSM0003", {engine::LoadSystemMessages}},
    {"config/SYSM0007.TXT", {engine::LoadSystemMessages}},
    {"UID/pop.test-joe.dat", {engine::LoadConnectDat}},
};
constexpr std::size_t kFileCount = std::size(kFiles);

// The base directory with the smallest set that reads and a log, made once;
// the files go back to that set after each input. The templates the
// chosen files do not name are there as an installed server has them: a
// missing one is looked for without regard to case under both its names,
// which cost more than the rest of the reading.
struct Fixture {
    test::TempFolder base;
    test::FakeClock clock{1'700'000'000};
    // The offline log is kept small: a value the machine could just hold
    // would still pass the fuzzer's memory limit.
    engine::ServerLog log{clock, 1 << 24};
    fuzz::FolderSnapshot files;
    // The working folders as the start-up reading sets them.
    decltype(engine::EngineState::folders) folders;
    // Each chosen file's content in the set; none when it is missing there.
    std::optional<std::string> original[kFileCount];

    Fixture() {
        base.WriteFile("config/PARSE.DAT", "");
        base.WriteFile(
            "config/VELTRANE.DAT",
            "PrimaryDomain=veltrane.test\r\nPostmasterAddress=postmaster@veltrane.test\r\n");
        base.WriteFile("config/CONNECT.DAT", "POPCollector=pop.test (provider),joe,Enabled\r\n");
        base.WriteFile("config/SCHEDULE.DAT", "");
        base.WriteFile("config/DOMAIN.DAT", "HostedDomain=veltrane.test,Enabled,Postmaster\r\n");
        base.WriteFile("config/AUTOCC.DAT",
                       "AutoCC=list@veltrane.test,100000000,a@veltrane.test|b@veltrane.test\r\n");
        for (int number = 1; number <= engine::kSystemMessageCount; ++number) {
            const std::string name =
                "config/SYSM" + std::string(number < 10 ? "000" : "00") + std::to_string(number);
            const auto named = [&](const FileRow& row) {
                return row.name == name || row.name == name + ".TXT";
            };
            if (std::any_of(std::begin(kFiles), std::end(kFiles), named)) continue;
            base.WriteFile(name, "Notice\r\nEnabled=Yes\r\nSubject=Notice " +
                                     std::to_string(number) + "\r\nText\r\n");
        }
        engine::LogSettings settings;
        settings.max_offline_memory = 1 << 16;
        log.Configure(settings);
        // A first whole reading makes the working folders, which then stay.
        engine::SetServerLog(&log);
        {
            engine::EngineState state;
            if (engine::InitEngineState(state, 1'700'000'000) == 0) {
                (void)engine::ReadSystemConfiguration(state, base.path());
                folders = state.folders;
            }
        }
        EndReading();
        files = fuzz::FolderSnapshot(base.path());
        for (std::size_t i = 0; i < kFileCount; ++i)
            if (base.Exists(kFiles[i].name)) original[i] = base.ReadFile(kFiles[i].name);
    }

    // The reading of the main file opens the log file and leaves it open, as
    // the server keeps it; here it is closed, and removed when it is in the
    // base directory (the next restore would remove it too, after reading
    // it whole), or every input would add to it.
    void EndReading() {
        engine::SetServerLog(nullptr);
        const std::string file = log.Settings().file;
        log.Close();
        if (file.starts_with(base.path() + "/")) (void)std::remove(file.c_str());
    }

    // Reads what an input in the file reaches; true when the whole reading
    // ran, which may have changed any file of the set.
    bool Read(const FileRow& file) {
        engine::SetServerLog(&log);
        bool failed = false;
        {
            engine::EngineState state;
            if (engine::InitEngineState(state, 1'700'000'000) == 0) {
                state.folders = folders;
                const engine::ConfigHooks hooks;
                engine::ConfigContext context{state, hooks};
                for (Reader reader : file.readers) {
                    const int read = reader(context);
                    failed = failed || (read != 0 && read != engine::kConfigFileMissing);
                }
            }
        }
        if (failed && file.readers.back() != &engine::LoadMainConfig) {
            engine::EngineState state;
            if (engine::InitEngineState(state, 1'700'000'000) == 0)
                (void)engine::ReadSystemConfiguration(state, base.path());
        }
        EndReading();
        return failed;
    }

    // The chosen file as the set has it, after a reading of its own: the
    // readers change no other file. Cheaper than a restore of the tree,
    // which would list the folder an input made a file in.
    void PutBack(std::size_t chosen) {
        if (original[chosen])
            base.WriteFile(kFiles[chosen].name, *original[chosen]);
        else
            (void)std::remove(base.Path(kFiles[chosen].name).c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, content] = fuzz::TakeChoice(data, size);
    static Fixture f;
    const std::size_t chosen = choice % kFileCount;
    f.base.WriteFile(kFiles[chosen].name, content);
    if (f.Read(kFiles[chosen]))
        f.files.Restore();
    else
        f.PutBack(chosen);
    return 0;
}
