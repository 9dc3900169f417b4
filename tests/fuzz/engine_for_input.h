// An engine for one fuzz input: a fresh state, run-time record, services and
// jobs for every input, over a base directory, a fake clock and a log
// made once per process (the base directory put back before each input).
// The engine state is what an input changes; the folder and the log's
// in-memory record cost more to make than most inputs take to run.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "server/engine/base/job_threads.h"
#include "server/engine/base/log.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/runtime/engine_runtime.h"
#include "server/engine/runtime/services.h"
#include "tests/fuzz/folder_snapshot.h"
#include "tests/support/sys_fake_clock.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::fuzz {

struct EngineForInput {
    static constexpr std::int64_t kStart = 1797415200;  // Wed Dec 16 10:00:00 2026 UTC

    struct Shared {
        test::TempFolder folder;
        test::FakeClock clock{kStart};
        // The offline log is kept small: a value the machine could just hold
        // would still pass the fuzzer's memory limit.
        engine::ServerLog log{clock, 1 << 24};
        FolderSnapshot snapshot;

        Shared() {
            for (const char* name : {"Safe", "audit", "Outbox", "spool"}) folder.MakeFolder(name);
            engine::LogSettings settings;
            settings.level = engine::kLogDiagnostic;
            settings.max_offline_memory = 1 << 16;
            log.Configure(settings);
            // Lines go to a remote console as well, as in the server; here
            // they are dropped.
            engine::LogOutputs outputs;
            outputs.has_remote_consoles = [] { return true; };
            outputs.send_to_remote_consoles = [](const std::string&) {};
            log.SetOutputs(outputs);
            snapshot = FolderSnapshot(folder.path());
        }
    };
    static Shared& Process() {
        static Shared shared;
        return shared;
    }

    // How the engine's jobs run: on threads, as in the server, or queued and
    // run one after another by RunQueuedJobs on the input's own thread (a
    // thread per job costs more than most inputs take to run).
    enum class Jobs { kThreads, kQueued };

    Shared& shared = Process();
    const test::TempFolder& folder = shared.folder;
    engine::EngineState state;
    engine::EngineRuntime runtime;
    engine::EngineServices services;
    std::deque<std::pair<std::string, std::function<void()>>> queued;
    engine::JobThreads jobs;
    engine::EngineContext context{state, runtime, shared.log, shared.clock, services, jobs};

    explicit EngineForInput(Jobs run = Jobs::kThreads)
        : jobs(run == Jobs::kThreads ? engine::JobThreads::Starter()
                                     : [this](const std::string& name, std::function<void()> body) {
                                           queued.emplace_back(name, std::move(body));
                                           return true;
                                       }) {
        shared.snapshot.Restore();
        shared.clock.SetNow(kStart);
        state.startTime = kStart;
        state.folders[engine::kBaseDir] = folder.path() + "/";
        state.folders[engine::kSafeDir] = folder.Path("Safe") + "/";
        state.folders[engine::kAuditDir] = folder.Path("audit") + "/";
        state.folders[engine::kOutboxDir] = folder.Path("Outbox") + "/";
        state.folders[engine::kSpoolDir] = folder.Path("spool") + "/";
        engine::SetServerLog(&shared.log);
    }
    // Runs the queued jobs in the order they were started, with those they
    // start in turn; the names of the jobs run.
    std::vector<std::string> RunQueuedJobs() {
        std::vector<std::string> names;
        while (!queued.empty()) {
            auto [name, body] = std::move(queued.front());
            queued.pop_front();
            names.push_back(std::move(name));
            body();
        }
        return names;
    }

    ~EngineForInput() {
        runtime.shutDown = true;
        jobs.JoinAll();
        engine::SetServerLog(nullptr);
    }
    EngineForInput(const EngineForInput&) = delete;
    EngineForInput& operator=(const EngineForInput&) = delete;
};

}  // namespace veltrane::fuzz
