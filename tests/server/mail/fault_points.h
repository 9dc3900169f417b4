// The tests' side of the mail handling's fault seam: a step made to fail, the
// process killed at a given pass through a point, the passes counted, a
// watcher told of every point reached (set in a forked child that dies
// there), and waits shortened. Every test program that includes this arms
// the seam before main.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "server/mail/fault_seam.h"

namespace veltrane::mail::testing {

// The store's commit steps are the points from 1 up to this one, exclusive.
inline constexpr int kCommitSteps = static_cast<int>(FaultPoint::kTakeBack) + 1;

class FaultScript final : public FaultSeam {
  public:
    static constexpr std::size_t kPoints = static_cast<std::size_t>(FaultPoint::kCount);

    static FaultScript& Get() {
        static FaultScript script;
        return script;
    }
    bool Fails(FaultPoint point) override {
        if (point == FaultPoint::kMessageDurable) durable.fetch_add(1);
        if (watcher) watcher(point);
        if (counting.load(std::memory_order_relaxed)) {
            const int pass = passes[static_cast<std::size_t>(point)].fetch_add(1) + 1;
            if (killing.load() == point && pass == killingPass.load())
                (void)::kill(::getpid(), SIGKILL);
        }
        return failing.load(std::memory_order_relaxed) == point;
    }
    int Pause(FaultPoint point, int milliseconds) override {
        const int shortened = pauses[static_cast<std::size_t>(point)].load();
        return shortened > 0 ? shortened : milliseconds;
    }

    std::atomic<FaultPoint> failing{FaultPoint::kNone};
    std::atomic<bool> counting{false};
    std::atomic<FaultPoint> killing{FaultPoint::kNone};
    std::atomic<int> killingPass{0};
    std::array<std::atomic<int>, kPoints> passes{};
    std::array<std::atomic<int>, kPoints> pauses{};  // 0: the product's own
    std::atomic<std::uint64_t> durable{0};
    std::function<void(FaultPoint)> watcher;  // set only in a child about to die
};

inline const bool kFaultSeamArmed = (SetFaultSeam(&FaultScript::Get()), true);

// Every pass through point fails from now on; kNone: none.
inline void FailAtFaultPoint(FaultPoint point) {
    FaultScript::Get().failing.store(point);
}
// Counts every pass through each point from now on; the process is killed
// (SIGKILL) at the given pass (from 1) of point, none when point is kNone.
inline void KillAtFaultPoint(FaultPoint point, int pass) {
    FaultScript& s = FaultScript::Get();
    for (auto& passes : s.passes) passes.store(0);
    s.killingPass.store(pass);
    s.killing.store(point);
    s.counting.store(true);
}
inline int FaultPointPasses(FaultPoint point) {
    return FaultScript::Get().passes[static_cast<std::size_t>(point)].load();
}
// Told of every point reached; for a forked child only.
inline void WatchFaultPoints(std::function<void(FaultPoint)> watcher) {
    FaultScript::Get().watcher = std::move(watcher);
}
// The wait at point lasts this long (0: as the product has it).
inline void ShortenPause(FaultPoint point, int milliseconds) {
    FaultScript::Get().pauses[static_cast<std::size_t>(point)].store(milliseconds);
}
// How many messages have been made durable in this process: lets a test see
// that a message was on disk before it was acknowledged.
inline std::uint64_t DurableMessageCount() {
    return FaultScript::Get().durable.load();
}

}  // namespace veltrane::mail::testing
