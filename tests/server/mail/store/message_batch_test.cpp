// The saves one message needs together: made whole or taken back as one.
#include "server/mail/store/message_batch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/path.h"
#include "server/mail/store/store_upkeep.h"
#include "tests/server/mail/fault_points.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

struct BatchFixture : MailFixture {
    BatchFixture() { AddAccount("alice"); }
    ~BatchFixture() { testing::FailAtFaultPoint(FaultPoint::kNone); }
    // A mailbox copy and an Outbox copy with its list, added to the batch.
    void Fill(MessageBatch& batch) {
        engine::UserRecord alice;
        alice.accountName = "alice";
        alice.mailStoreDirectory = "alice";
        auto copy = MessageSave::InMailbox(context, alice);
        ASSERT_TRUE(copy);
        ASSERT_TRUE(sys::WriteAll(copy->fd(), "copy").ok());
        ASSERT_TRUE(batch.Add(std::move(*copy)));
        auto out = MessageSave::InOutbox(context);
        ASSERT_TRUE(out);
        ASSERT_TRUE(sys::WriteAll(out->fd(), "forward").ok());
        out->Add(Companion::kRemoteListLowerCase, "<a@b>\r\n<c@d>\r\n");
        ASSERT_TRUE(batch.Add(std::move(*out)));
    }
    std::vector<std::string> Extensions(const std::string& relative) const {
        std::vector<std::string> found;
        for (const auto& name : Files(relative)) found.push_back(name.substr(9));
        return found;
    }
};

// Until the commit each save is on disk behind its receiving mark and its
// lock: invisible to every reader, and a remnant for start-up recovery should
// the server die. The commit lets every one go.
TEST(MessageBatch, SavesStayMarkedAndLockedUntilTheBatchIsCommitted) {
    BatchFixture f;
    MessageBatch batch;
    f.Fill(batch);
    EXPECT_EQ(f.Extensions("users/alice"), (std::vector<std::string>{"LCC", "LCK", "MSG"}));
    EXPECT_EQ(f.Extensions("Outbox"), (std::vector<std::string>{"LCC", "LCK", "MSG", "msr"}));
    EXPECT_EQ(f.folder.ReadFile("Outbox/" + f.Files("Outbox")[3]), "<a@b>\r\n<c@d>\r\n");
    ASSERT_TRUE(batch.Commit());
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(f.Extensions("users/alice"), (std::vector<std::string>{"MSG"}));
    EXPECT_EQ(f.Extensions("Outbox"), (std::vector<std::string>{"MSG", "msr"}));
}

// A save held for the filter comes out of its batch's commit whole and
// still held (its lock and the mark naming the rule), alone or beside
// another that is let go; recovery after a stop hands it back to the filter.
TEST(MessageBatch, ASaveHeldForTheFilterStaysHeldThroughItsBatch) {
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside);
        BatchFixture f;
        MessageBatch batch;
        auto out = MessageSave::InOutbox(f.context);
        ASSERT_TRUE(out);
        ASSERT_TRUE(sys::WriteAll(out->fd(), "collected").ok());
        out->HoldForFilter("Strip");
        ASSERT_TRUE(batch.Add(std::move(*out)));
        if (beside) {
            auto copy = MessageSave::InSpool(f.context, -1);
            ASSERT_TRUE(copy);
            ASSERT_TRUE(batch.Add(std::move(*copy)));
        }
        ASSERT_TRUE(batch.Commit());
        EXPECT_EQ(f.Extensions("Outbox"), (std::vector<std::string>{"LCK", "MSG", "RVH"}));
        EXPECT_EQ(f.Extensions("spool"),
                  beside ? std::vector<std::string>{"MSG"} : std::vector<std::string>{});
        std::vector<std::string> handedBack;
        (void)RecoverStore(f.context, [&](const std::string&, const std::string& rule) {
            handedBack.push_back(rule);
        });
        EXPECT_EQ(handedBack, std::vector<std::string>{"Strip"});
    }
}

// Taken back, left alone, or failing at the commit: nothing of any save stays.
TEST(MessageBatch, ABatchNotCommittedWholeLeavesNothing) {
    const struct {
        const char* name;
        std::optional<common::MailboxStep> failing;  // at the commit; none: discarded, or dropped
        bool discard;
    } cases[] = {
        {"discarded", std::nullopt, true},
        {"dropped", std::nullopt, false},
        {"folder flush fails", common::MailboxStep::kFlushFolder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchFixture f;
        {
            MessageBatch batch;
            f.Fill(batch);
            if (c.discard) batch.Discard();
            if (c.failing) {
                testing::FailAtFaultPoint(*c.failing);
                EXPECT_FALSE(batch.Commit());
                testing::FailAtFaultPoint(FaultPoint::kNone);
            }
        }
        EXPECT_TRUE(f.Files("users/alice").empty());
        EXPECT_TRUE(f.Files("Outbox").empty());
    }
}

// A save that cannot be made durable as it is added is refused and gone;
// what the batch held already stays in it.
TEST(MessageBatch, ASaveThatCannotBeMadeDurableIsRefused) {
    BatchFixture f;
    MessageBatch batch;
    f.Fill(batch);
    auto out = MessageSave::InOutbox(f.context);
    ASSERT_TRUE(out);
    out->Add(Companion::kRemoteDomainListLowerCase, "<a@b>\r\n<c@d>\r\n");
    testing::FailAtFaultPoint(common::MailboxStep::kFlushCompanion);
    EXPECT_FALSE(batch.Add(std::move(*out)));
    testing::FailAtFaultPoint(FaultPoint::kNone);
    EXPECT_EQ(batch.Paths().size(), 2u);
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(f.Extensions("Outbox"), (std::vector<std::string>{"MSG", "msr"}));
}

// A batch of three saves in three folders, as a message delivered to a
// mailbox, forwarded and spooled makes one. Whether each was added whole.
bool FillThree(MailFixture& f, MessageBatch& batch) {
    engine::UserRecord alice;
    alice.accountName = "alice";
    alice.mailStoreDirectory = "alice";
    bool added = true;
    const auto add = [&](std::optional<MessageSave> save, const char* text, const char* list) {
        if (!save || !sys::WriteAll(save->fd(), text).ok()) {
            added = false;
            return;
        }
        if (list) save->Add(Companion::kRemoteListLowerCase, list);
        added = batch.Add(std::move(*save)) && added;
    };
    add(MessageSave::InMailbox(f.context, alice), "copy", nullptr);
    add(MessageSave::InOutbox(f.context), "forward", "<a@b>\r\n<c@d>\r\n");
    add(MessageSave::InSpool(f.context, -1), "spooled", nullptr);
    return added;
}

// What each folder holds of the batch: its files' extensions and the
// message's text, or nothing.
std::vector<std::string> Held(const MailFixture& f, const std::string& folder) {
    std::vector<std::string> held;
    for (const auto& name : f.Files(folder)) {
        held.push_back(name.substr(9));
        if (name.ends_with(".MSG")) held.push_back(f.folder.ReadFile(folder + "/" + name));
    }
    return held;
}

// The names of testing::kCommitSteps, in their order.
constexpr const char* kStepNames[std::size(testing::kCommitSteps)] = {
    "data flush",   "companion write",    "companion flush", "mark removal", "folder flush",
    "lock release", "batch record write", "record removal",  "take-back"};

const char* StepName(common::MailboxStep step) {
    for (std::size_t i = 0; i < std::size(testing::kCommitSteps); ++i)
        if (testing::kCommitSteps[i] == step) return kStepNames[i];
    return "another step";
}

// Killed at any pass through any step of its making or its commit, or failing
// at any step, a batch leaves after the next start's recovery either every
// save whole and let go, or none of them.
TEST(MessageBatch, AfterACrashOrAFailureAtAnyStepAllOrNoneOfItsSavesStay) {
    using Held3 = std::vector<std::vector<std::string>>;
    const Held3 all = {{"MSG", "copy"}, {"MSG", "forward", "msr"}, {"MSG", "spooled"}};
    const Held3 none = {{}, {}, {}};
    const auto held = [](const MailFixture& f) {
        return Held3{Held(f, "users/alice"), Held(f, "Outbox"), Held(f, "spool")};
    };
    // Every pass a whole batch makes through each step.
    std::vector<std::pair<common::MailboxStep, int>> passes;
    {
        BatchFixture f;
        MessageBatch batch;
        testing::KillAtFaultPoint(FaultPoint::kNone, 0);
        ASSERT_TRUE(FillThree(f, batch));
        ASSERT_TRUE(batch.Commit());
        for (const common::MailboxStep step : testing::kCommitSteps)
            for (int pass = 1; pass <= testing::FaultPointPasses(step); ++pass)
                passes.emplace_back(step, pass);
        ASSERT_EQ(held(f), all);
    }
    // A process killed where the table says; failing at a step first, it is
    // killed as it takes back what it made, if it does.
    const auto killedThenStarted = [&](common::MailboxStep step, int pass,
                                       std::optional<common::MailboxStep> failing) {
        BatchFixture f;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            testing::KillAtFaultPoint(step, pass);
            if (failing) testing::FailAtFaultPoint(*failing);
            MessageBatch batch;
            if (FillThree(f, batch)) (void)batch.Commit();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!failing) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed";
        }
        (void)RecoverStore(f.context, {});
        const Held3 after = held(f);
        EXPECT_TRUE(after == all || after == none) << ::testing::PrintToString(after);
    };
    for (const auto& [step, pass] : passes) {
        SCOPED_TRACE(std::string("killed at ") + StepName(step) + ", pass " + std::to_string(pass));
        killedThenStarted(step, pass, std::nullopt);
    }
    for (const common::MailboxStep step : testing::kCommitSteps) {
        SCOPED_TRACE(std::string("failing at ") + StepName(step));
        killedThenStarted(common::MailboxStep::kTakeBack, 1, step);
        BatchFixture f;
        bool committed;
        {
            MessageBatch batch;
            testing::FailAtFaultPoint(step);
            committed = FillThree(f, batch) && batch.Commit();
            testing::FailAtFaultPoint(FaultPoint::kNone);
        }
        if (!committed) {
            EXPECT_EQ(held(f), none);
        }
        (void)RecoverStore(f.context, {});
        EXPECT_EQ(held(f), committed ? all : none);
    }
}

}  // namespace
}  // namespace veltrane::mail
