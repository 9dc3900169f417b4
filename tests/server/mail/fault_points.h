// The tests' side of the mail handling's fault seam: a step made to fail, the
// process killed at a given pass through a point, the passes counted, a
// watcher told of every point reached (set in a forked child that dies
// there), and waits shortened: the store's steps through the one hook of
// the message steps (common::MailboxStep), the rest through the mail seam.
// Every test program that includes this arms both before main.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/mailbox_door.h"
#include "server/mail/fault_seam.h"

namespace veltrane::mail::testing {

using common::MailboxStep;

// The store's commit steps, in the order they come.
inline constexpr MailboxStep kCommitSteps[] = {
    MailboxStep::kFlushData,        MailboxStep::kWriteCompanion,    MailboxStep::kFlushCompanion,
    MailboxStep::kRemoveMark,       MailboxStep::kFlushFolder,       MailboxStep::kReleaseLock,
    MailboxStep::kWriteBatchRecord, MailboxStep::kRemoveBatchRecord, MailboxStep::kTakeBack,
};

class FaultScript final : public FaultSeam {
  public:
    static constexpr std::size_t kPoints = static_cast<std::size_t>(FaultPoint::kCount);
    static constexpr std::size_t kSteps = static_cast<std::size_t>(MailboxStep::kLeaveOutFlush) + 1;

    static FaultScript& Get() {
        static FaultScript script;
        return script;
    }
    bool Fails(FaultPoint point) override {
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
    // The store's steps, through the one hook of the message steps.
    static bool Step(MailboxStep step) {
        FaultScript& s = Get();
        if (step == MailboxStep::kMessageDurable) s.durable.fetch_add(1);
        if (s.stepWatcher) s.stepWatcher(step);
        const auto at = static_cast<std::size_t>(step);
        if (s.counting.load(std::memory_order_relaxed)) {
            const int pass = s.stepPasses[at].fetch_add(1) + 1;
            if (s.killingStep.load() == static_cast<int>(at) && pass == s.killingPass.load())
                (void)::kill(::getpid(), SIGKILL);
        }
        return s.failingStep.load(std::memory_order_relaxed) == static_cast<int>(at);
    }

    std::atomic<FaultPoint> failing{FaultPoint::kNone};
    std::atomic<int> failingStep{-1};
    std::atomic<bool> counting{false};
    std::atomic<FaultPoint> killing{FaultPoint::kNone};
    std::atomic<int> killingStep{-1};
    std::atomic<int> killingPass{0};
    std::array<std::atomic<int>, kPoints> passes{};
    std::array<std::atomic<int>, kSteps> stepPasses{};
    std::array<std::atomic<int>, kPoints> pauses{};  // 0: the product's own
    std::atomic<std::uint64_t> durable{0};
    std::function<void(FaultPoint)> watcher;       // set only in a child about to die
    std::function<void(MailboxStep)> stepWatcher;  // the same
};

inline const bool kFaultSeamArmed =
    (SetFaultSeam(&FaultScript::Get()), common::SetMailboxStepHook(&FaultScript::Step), true);

// Every pass through point fails from now on; kNone: no point and no step.
inline void FailAtFaultPoint(FaultPoint point) {
    FaultScript::Get().failing.store(point);
    if (point == FaultPoint::kNone) FaultScript::Get().failingStep.store(-1);
}
// Every pass through the store's step fails from now on.
inline void FailAtFaultPoint(MailboxStep step) {
    FaultScript::Get().failingStep.store(static_cast<int>(step));
}
// Counts every pass through each point and step from now on; the process is
// killed (SIGKILL) at the given pass (from 1) of point, none when point is
// kNone.
inline void KillAtFaultPoint(FaultPoint point, int pass) {
    FaultScript& s = FaultScript::Get();
    for (auto& passes : s.passes) passes.store(0);
    for (auto& passes : s.stepPasses) passes.store(0);
    s.killingPass.store(pass);
    s.killing.store(point);
    s.killingStep.store(-1);
    s.counting.store(true);
}
inline void KillAtFaultPoint(MailboxStep step, int pass) {
    KillAtFaultPoint(FaultPoint::kNone, pass);
    FaultScript::Get().killingStep.store(static_cast<int>(step));
}
inline int FaultPointPasses(FaultPoint point) {
    return FaultScript::Get().passes[static_cast<std::size_t>(point)].load();
}
inline int FaultPointPasses(MailboxStep step) {
    return FaultScript::Get().stepPasses[static_cast<std::size_t>(step)].load();
}
// Told of every point or step reached; for a forked child only.
inline void WatchFaultPoints(std::function<void(FaultPoint)> watcher) {
    FaultScript::Get().watcher = std::move(watcher);
}
inline void WatchFaultPoints(std::function<void(MailboxStep)> watcher) {
    FaultScript::Get().stepWatcher = std::move(watcher);
}
// A point of the mail seam or a step of the store, for a test that walks both.
struct StopPoint {
    StopPoint(FaultPoint p) : point(p) {}  // NOLINT: either converts
    StopPoint(MailboxStep s) : step(s) {}  // NOLINT
    bool None() const { return !step && point == FaultPoint::kNone; }
    std::string Name() const {
        return step ? "store step " + std::to_string(static_cast<int>(*step))
                    : "point " + std::to_string(static_cast<int>(point));
    }
    FaultPoint point = FaultPoint::kNone;
    std::optional<MailboxStep> step;
};
inline void FailAtFaultPoint(const StopPoint& stop) {
    if (stop.step)
        FailAtFaultPoint(*stop.step);
    else
        FailAtFaultPoint(stop.point);
}
inline void KillAtFaultPoint(const StopPoint& stop, int pass) {
    if (stop.step)
        KillAtFaultPoint(*stop.step, pass);
    else
        KillAtFaultPoint(stop.point, pass);
}
// In a forked child only: the process is killed at the nth pass through stop.
inline void KillInChildAt(const StopPoint& stop, int nth) {
    static int seen = 0;
    static StopPoint at = FaultPoint::kNone;
    static int killAt = 0;
    seen = 0;
    at = stop;
    killAt = nth;
    if (stop.step) {
        WatchFaultPoints([](MailboxStep step) {
            if (step == *at.step && ++seen == killAt) (void)::raise(SIGKILL);
        });
    } else {
        WatchFaultPoints([](FaultPoint point) {
            if (point == at.point && ++seen == killAt) (void)::raise(SIGKILL);
        });
    }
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
