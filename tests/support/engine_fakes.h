// Test helpers for the server engine: a recorder of the lines a log
// destination receives, and small file helpers.
#pragma once

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace veltrane::engine::testing {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Collects the lines one destination receives.
class LineRecorder {
  public:
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }
    bool Contains(const std::string& text) const {
        for (const auto& line : Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace veltrane::engine::testing

#include "server/engine/base/job_threads.h"
#include "server/engine/base/log.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/runtime/engine_runtime.h"
#include "server/engine/runtime/services.h"
#include "tests/support/sys_fake_clock.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::engine::testing {

// An engine on a fake clock with a base directory in a temporary folder and
// a log whose lines (every level) are recorded.
struct EngineFixture {
    static constexpr std::int64_t kStart = 1797415200;  // Wed Dec 16 10:00:00 2026 UTC

    test::TempFolder folder;
    test::FakeClock clock{kStart};
    EngineState state;
    EngineRuntime runtime{clock};
    ServerLog log{clock};
    EngineServices services;
    JobThreads jobs;
    LineRecorder lines;
    EngineContext context{state, runtime, log, clock, services, jobs};

    EngineFixture() {
        state.startTime = kStart;
        for (const char* name : {"Safe", "audit", "Outbox", "spool"}) folder.MakeFolder(name);
        state.folders[kBaseDir] = folder.path() + "/";
        state.folders[kSafeDir] = folder.Path("Safe") + "/";
        state.folders[kAuditDir] = folder.Path("audit") + "/";
        state.folders[kOutboxDir] = folder.Path("Outbox") + "/";
        state.folders[kSpoolDir] = folder.Path("spool") + "/";
        LogOutputs outputs;
        outputs.has_remote_consoles = [] { return true; };
        outputs.send_to_remote_consoles = [this](const std::string& line) {
            lines.Add(line.substr(0, line.size() - 2));
        };
        log.SetOutputs(outputs);
        SetServerLog(&log);
    }
    ~EngineFixture() {
        runtime.shutDown = true;
        jobs.JoinAll();
        SetServerLog(nullptr);
    }
    bool Logged(const std::string& text) const { return lines.Contains(text); }
};

// The log-on throttle's timings that hold nothing and refuse nothing, for
// tests of the sessions' other rules.
inline LogOnThrottle::Timings NoLogOnHold() {
    LogOnThrottle::Timings timings;
    timings.firstHoldMs = 0;
    timings.maxHoldMs = 0;
    timings.spacingMs = 0;
    return timings;
}

}  // namespace veltrane::engine::testing
