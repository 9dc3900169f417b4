// The engine state's defaults before any configuration file is read.
#include "server/engine/config/engine_state.h"

#include <gtest/gtest.h>

namespace veltrane::engine {
namespace {

TEST(EngineStateTest, DefaultsBeforeConfiguration) {
    EngineState state;
    // The second argument becomes startTime, so a fixed number keeps the test independent of the
    // clock.
    ASSERT_EQ(InitEngineState(state, 1'700'000'000), 0);
    EXPECT_EQ(state.startTime.load(), 1'700'000'000);
    EXPECT_EQ(state.maxPOPClients.load(), 50);
    EXPECT_EQ(state.maxKavrinClients.load(), 50);
    EXPECT_EQ(state.houseKeeping.load(), 22);
    EXPECT_EQ(state.dedupeTimeout.load(), 14400);
    EXPECT_EQ(state.listenPort[kKavrinListener].load(), 13976);
    EXPECT_EQ(state.listenPort[kHttpListener].load(), 80);
    EXPECT_EQ(state.listenPort[kSmtpListener].load(), 25);
    EXPECT_EQ(state.listenStatus[kImapListener].load(), 6);
    // Held in bytes: 51200 is 50 * 1024.
    EXPECT_EQ(state.log.max_offline_memory, 51200);
    EXPECT_EQ(state.log.level, 4);
    EXPECT_EQ(state.copyBufferSize.load(), 4096);
    EXPECT_EQ(state.serverScope.load(), ServerScope::Any);
    EXPECT_EQ(state.auditRolloverMode.load(), AuditRolloverMode::KeepAllLogs);
    EXPECT_EQ(EngineState::kAuditEventCodes[24], 1101);
    EXPECT_STREQ(state.programBuildNumber, "3454");
    // Relaying stays off unless the configuration switches it on.
    EXPECT_FALSE(state.allowSMTPRelaying.load());
    // The cache age limits are not in force until a key sets one.
    EXPECT_FALSE(state.dnsCacheMinimumAgeInForce.load());
    EXPECT_FALSE(state.mxCacheMaximumAgeInForce.load());
    EXPECT_TRUE(state.dnsCache.Reversed());
    EXPECT_FALSE(state.primaryDomain.IsSet());
    ASSERT_NE(state.users, nullptr);
    ASSERT_NE(state.domains, nullptr);
    ASSERT_NE(state.antiRelay, nullptr);
    EXPECT_EQ(state.users->UserCount(), 0u);
}

// The EngineState object outlives this call, so the pointers have to be null afterwards: code that
// still holds the state can then test a pointer instead of following it to freed memory.
TEST(EngineStateTest, FreeGlobalStructuresLeavesEveryPointerNull) {
    EngineState state;
    ASSERT_EQ(InitEngineState(state, 0), 0);
    FreeGlobalStructures(state);
    EXPECT_EQ(state.users, nullptr);
    EXPECT_EQ(state.domains, nullptr);
    EXPECT_EQ(state.recipientRejection, nullptr);
    EXPECT_EQ(state.otherServiceAccess[3], nullptr);
}

TEST(EngineStateTest, SharedTextSnapshotSurvivesReplacement) {
    SharedText text;
    text.Set("first");
    // Set puts a new text in place instead of changing the old one, so the holder of this pointer
    // goes on reading "first" while Value gives the current text.
    auto snapshot = text.Get();
    text.Set("second");
    EXPECT_EQ(*snapshot, "first");
    EXPECT_EQ(text.Value(), "second");
    text.Clear();
    // After Clear both calls still work: IsSet tells that nothing is held, and Value gives an
    // empty string instead of failing.
    EXPECT_FALSE(text.IsSet());
    EXPECT_EQ(text.Value(), "");
}

// Seven steps bring the counter back to 0 and the eighth makes it 1. InitEngineState is not needed
// here, as a newly constructed state already has the rotation switched on.
TEST(EngineStateTest, ReplyRotationWrapsAfterSeven) {
    EngineState state;
    for (int i = 0; i < 7; ++i) AdvanceReplyRotation(state);
    EXPECT_EQ(state.replyWordingCounter.load(), 0);
    AdvanceReplyRotation(state);
    EXPECT_EQ(state.replyWordingCounter.load(), 1);
    // Switching the flag off freezes the counter where it is, at 1; it does not reset it.
    state.enableMultiMessage = false;
    AdvanceReplyRotation(state);
    EXPECT_EQ(state.replyWordingCounter.load(), 1);
}

}  // namespace
}  // namespace veltrane::engine
