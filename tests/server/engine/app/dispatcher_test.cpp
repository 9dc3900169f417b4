/*
 * Drives one Dispatcher by hand: a test sets engine state and service hooks, moves the clock and
 * calls Tick. A tick starts jobs on other threads, so what a job does is read only after
 * jobs.JoinAll or a wait on HeldJob's counters. What a tick decided shows in the runtime's due
 * times and run marks, in counters kept by the hooks and in log lines. Several tests tick just
 * before an event and again at it, so the exact second of each comparison is pinned.
 */
#include "server/engine/app/dispatcher.h"

#include <gtest/gtest.h>

#include "server/engine/runtime/audit.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/sys_wait.h"

namespace veltrane::engine {
namespace {

using testing::EngineFixture;

// A job body the test releases by hand, counting its starts. It outlives
// its bodies: a body still waiting when the test ends would otherwise poll a
// flag that is gone, and the job thread it runs on would never end.
struct HeldJob {
    std::atomic<int> starts{0};
    std::atomic<int> running{0};
    std::atomic<bool> release{false};
    ~HeldJob() {
        release = true;
        test::WaitUntil([this] { return running.load() == 0; });
    }
    std::function<void()> Body() {
        return [this] {
            // running goes up before starts, so once WaitForStarts returns, the destructor sees
            // the body and waits for it. The decrement is the body's last use of the object, which
            // may be gone right after it.
            ++running;
            ++starts;
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
        };
    }
    void WaitForStarts(int n) {
        test::WaitUntil([this, n] { return starts.load() >= n; });
        // Fails on too many starts as well as too few. On failure ASSERT_EQ leaves only this
        // helper; the calling test goes on.
        ASSERT_EQ(starts.load(), n);
    }
};

class DispatcherTest : public ::testing::Test, public EngineFixture {
  protected:
    Dispatcher dispatcher{context};
    void TickAfter(int seconds) {
        clock.AdvanceSeconds(seconds);
        dispatcher.Tick();
    }
};

TEST_F(DispatcherTest, BusySpoolerIsNotStartedTwiceAndItsDueTimeMovesOn) {
    state.processLocal = 60;
    HeldJob spooler;
    services.spoolJob[kMailSpooler] = spooler.Body();
    dispatcher.Init();
    dispatcher.Tick();  // due at once
    spooler.WaitForStarts(1);
    TimeValue due = runtime.spoolDue[kMailSpooler].load();

    // Each tick finds the spooler due but its mark taken, so it starts nothing and only moves the
    // due time on, to due + 180 after three ticks.
    for (int minute = 1; minute <= 3; ++minute) {
        TickAfter(60);
        EXPECT_EQ(runtime.spoolDue[kMailSpooler].load(), due + 60 * minute);
    }
    EXPECT_EQ(spooler.starts.load(), 1);

    spooler.release = true;
    // The body's end and the freeing of its mark are separate steps on the job thread. A tick
    // between them would still find the mark taken, so the test waits for the mark.
    test::WaitUntil([this] { return runtime.spoolRunMarks[kMailSpooler].IsFree(); });
    TickAfter(1);
    spooler.WaitForStarts(2);  // the first tick after the release starts the next run
}

TEST_F(DispatcherTest, HungSpoolerIsReleasedOnceTheDelayHasPassed) {
    // The check is strict: with a delay of 600, a run 600 s old is left alone and one 601 s old
    // counts as hung.
    state.spoolRestartDelay = 600;
    std::atomic<int> crash_notes{0};
    services.notifySpoolerCrash = [&] { ++crash_notes; };
    HeldJob spooler;
    services.spoolJob[kMailSpooler] = spooler.Body();
    dispatcher.Init();
    dispatcher.Tick();
    spooler.WaitForStarts(1);

    TickAfter(600);  // exactly the delay: not yet
    EXPECT_EQ(crash_notes.load(), 0);
    TickAfter(1);
    EXPECT_EQ(crash_notes.load(), 1);
    EXPECT_TRUE(Logged("Spooler hang has been detected, starting new spool thread"));
    EXPECT_TRUE(Logged("Problem message will be isolated, see documentation on handling"));
    EXPECT_TRUE(Logged("a hung message spooler"));

    // A new spooler starts at the next due time beside the hung one, and the
    // hung one finishing later does not free the new run's mark.
    runtime.spoolDue[kMailSpooler] = 0;
    TickAfter(1);
    spooler.WaitForStarts(2);
    EXPECT_FALSE(runtime.spoolRunMarks[kMailSpooler].IsFree());
    // Both bodies wait on this one flag, so both end here, and the join makes sure that their
    // marks are settled before the check.
    spooler.release = true;
    jobs.JoinAll();
    EXPECT_TRUE(runtime.spoolRunMarks[kMailSpooler].IsFree());
    EXPECT_EQ(crash_notes.load(), 1);
}

TEST_F(DispatcherTest, ZeroRestartDelayDisablesTheHangCheck) {
    // Read as a length of time, 0 would make the run count as hung almost at once; it switches the
    // check off instead, even after 100000 s.
    state.spoolRestartDelay = 0;
    std::atomic<int> crash_notes{0};
    services.notifySpoolerCrash = [&] { ++crash_notes; };
    HeldJob spooler;
    services.spoolJob[kMailSpooler] = spooler.Body();
    dispatcher.Init();
    dispatcher.Tick();
    spooler.WaitForStarts(1);
    TickAfter(100000);
    EXPECT_EQ(crash_notes.load(), 0);
    spooler.release = true;
}

TEST_F(DispatcherTest, InboundDueTimeFollowsTheScheduleType) {
    // Type 1 is a plain interval of processRemote seconds. Type 0 goes by the ProcessAt list and
    // falls back to the interval while that list is empty.
    state.processRemote = 900;
    state.inboundMailScheduleType = 1;
    EXPECT_EQ(dispatcher.NextDueTime(kStart), kStart + 900);

    state.inboundMailScheduleType = 0;
    EXPECT_EQ(dispatcher.NextDueTime(kStart), kStart + 900);  // no ProcessAt entries
    // The nearest coming entry wins, not the first in the list: day 2 at 17:30 is the same
    // Wednesday, 27000 s after kStart.
    state.processAt.Write([](ScheduleTimeList& list) { list = {{0, 8, 0}, {2, 17, 30}}; });
    // Wednesday 10:00 -> Wednesday 17:30.
    EXPECT_EQ(dispatcher.NextDueTime(kStart), kStart + 7 * 3600 + 30 * 60);
}

TEST_F(DispatcherTest, InboundStartsCollectionAndEtrnWhenEnabled) {
    state.enablePOPCollection = true;
    state.enableETRNClient = false;
    std::atomic<int> collections{0}, activations{0};
    services.popController = [&] { ++collections; };
    services.etrnActivator = [&] { ++activations; };
    dispatcher.Init();
    dispatcher.Tick();
    jobs.JoinAll();
    EXPECT_EQ(collections.load(), 1);
    EXPECT_EQ(activations.load(), 0);
    EXPECT_EQ(runtime.inboundDue.load(), kStart + 900);
    // The first tick collected at once and set the next run 900 s on. 899 s is too early, while
    // the due second itself already counts.
    TickAfter(899);
    jobs.JoinAll();
    EXPECT_EQ(collections.load(), 1);
    TickAfter(1);
    jobs.JoinAll();
    EXPECT_EQ(collections.load(), 2);
    EXPECT_FALSE(runtime.popCollectionRunning.load());
}

TEST_F(DispatcherTest, HousekeeperDueRules) {
    state.houseKeeping = 22;
    dispatcher.Init();
    // Tomorrow at 22:00.
    const TimeValue tomorrow22 = kStart - 10 * 3600 + 86400 + 22 * 3600;
    EXPECT_EQ(runtime.nextHousekeeping.load(), tomorrow22);

    // Still running at its due time: the next run moves 600 s on, repeatedly.
    runtime.housekeeperRunning = true;
    clock.SetNow(tomorrow22);
    dispatcher.Tick();
    EXPECT_EQ(runtime.nextHousekeeping.load(), tomorrow22 + 600);
    TickAfter(600);
    EXPECT_EQ(runtime.nextHousekeeping.load(), tomorrow22 + 1200);

    runtime.housekeeperRunning = false;
    // This tick falls on tomorrow22 + 1200, the twice postponed time. The following run is set by
    // the 22:00 hour and not by the late start, so postponements do not add up.
    TickAfter(600);
    jobs.JoinAll();
    EXPECT_TRUE(Logged("Housekeeping complete, rescheduled for Fri Dec 18 22:00:00 2026"));
    EXPECT_EQ(runtime.nextHousekeeping.load(), tomorrow22 + 86400);
}

TEST_F(DispatcherTest, WatchdogAndInitiatorStartOnTheirCycles) {
    state.watchdogCycle = 15;
    state.enableSMTPOutExternalDomain = true;
    std::atomic<int> watchdogs{0}, initiator_runs{0};
    std::atomic<int> last_argument{-1};
    services.socketWatchdog = [&] { ++watchdogs; };
    services.smtpInitiator = [&](int argument) {
        ++initiator_runs;
        last_argument = argument;
    };
    dispatcher.Init();
    dispatcher.Tick();
    jobs.JoinAll();
    EXPECT_EQ(watchdogs.load(), 1);
    EXPECT_EQ(initiator_runs.load(), 1);
    EXPECT_EQ(last_argument.load(), 0);
    TickAfter(14);
    jobs.JoinAll();
    EXPECT_EQ(watchdogs.load(), 1);
    EXPECT_EQ(initiator_runs.load(), 2);  // every tick while sending is triggered
    TickAfter(1);
    jobs.JoinAll();
    EXPECT_EQ(watchdogs.load(), 2);

    // The tick at 15 s made the third initiator run, so a count still at 3 shows that this tick
    // started none.
    state.outboundMailSentOnMailboxLimit = false;
    TickAfter(1);
    jobs.JoinAll();
    EXPECT_EQ(initiator_runs.load(), 3);
}

TEST_F(DispatcherTest, TickIsNotReentered) {
    std::atomic<int> checks{0};
    // The inner Tick must return without doing its round; otherwise it would reach this hook again
    // and recurse without end.
    services.hasRemoteConsoles = [&] {
        ++checks;
        dispatcher.Tick();  // a tick that pumps messages meets the next timer
        return false;
    };
    services.sendRemoteStatus = [] {};
    dispatcher.Init();
    dispatcher.Tick();
    EXPECT_EQ(checks.load(), 1);
    // The guard has to be down after the tick, or the next one would be dropped as nested.
    EXPECT_FALSE(runtime.tickRunning.load());
}

// The dispatcher applies the console's delta files itself: no hook stands
// between a tick and the engine's live update.
TEST_F(DispatcherTest, TickAppliesWaitingDeltaFiles) {
    state.log.time = false;
    folder.WriteFile("00000001.dlt", "SRC,Veltrane Admin\r\nSET,LogTime,1\r\n");
    dispatcher.Init();
    dispatcher.Tick();
    EXPECT_TRUE(state.log.time);
    EXPECT_TRUE(Logged("Time logging enabled"));
    EXPECT_FALSE(folder.Exists("00000001.dlt"));
}

TEST_F(DispatcherTest, AuditRollsOverWhenTheWeekdayChanges) {
    state.enableAudit = true;
    state.auditRolloverMode = AuditRolloverMode::SevenDay;
    state.auditStoreMode = 0;
    dispatcher.Init();
    RollAuditFile(context, false);
    ASSERT_TRUE(folder.Exists("audit/Wed.txt"));
    TickAfter(13 * 3600);  // Wednesday 23:00
    EXPECT_FALSE(Logged("A new day has started, audit file rolling over"));
    TickAfter(3600);  // Thursday
    EXPECT_TRUE(Logged("A new day has started, audit file rolling over"));
    EXPECT_TRUE(folder.Exists("audit/Thu.txt"));
    EXPECT_TRUE(runtime.audit.startedAtMidnight.load());
    CloseAuditFile(runtime);
}

TEST_F(DispatcherTest, LogRollsOverOnTheTickOnceScheduled) {
    LogSettings settings;
    settings.to_file = true;
    settings.file = folder.Path("VELTRANE.LOG");
    settings.roll = true;
    settings.roll_frequency = 0;
    settings.roll_time = 3;
    log.Configure(settings);
    log.OpenAtStartup();
    dispatcher.Init();
    dispatcher.Tick();  // schedules only
    EXPECT_TRUE(Logged("Log rollover scheduled for Thu Dec 17 03:00:00 2026"));
    // From Wednesday 10:00 it is 17 h to 03:00. Unlike the inbound due time, the rollover time
    // must have passed: the exact second does nothing, the next one rolls the log and schedules
    // the following day.
    TickAfter(17 * 3600);  // Thursday 03:00: not later yet
    EXPECT_FALSE(Logged("Current log rolling over to "));
    TickAfter(1);
    EXPECT_TRUE(Logged("Current log rolling over to "));
    EXPECT_TRUE(Logged("Log rollover scheduled for Fri Dec 18 03:00:00 2026"));
    log.Close();
}

TEST_F(DispatcherTest, InitAndShutdownCountTheDispatcherAsALiveThread) {
    dispatcher.Init();
    EXPECT_EQ(runtime.liveThreads.load(), 1);
    EXPECT_TRUE(runtime.dispatcherRunning.load());
    dispatcher.Shutdown();
    // The second call must not count down again, which would take liveThreads from 0 to -1.
    dispatcher.Shutdown();
    EXPECT_EQ(runtime.liveThreads.load(), 0);
    EXPECT_FALSE(runtime.dispatcherRunning.load());
}

}  // namespace
}  // namespace veltrane::engine
