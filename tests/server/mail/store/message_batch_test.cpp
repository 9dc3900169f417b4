// The saves one message needs together: made whole or taken back as one.
#include "server/mail/store/message_batch.h"

#include <gtest/gtest.h>

#include "platform/sys/path.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

struct BatchFixture : MailFixture {
    BatchFixture() { AddAccount("alice"); }
    ~BatchFixture() { FailCommitStepForTest(CommitStep::kNone); }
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
        out->Add(Companion::kSessionRemoteList, "<a@b>\r\n<c@d>\r\n");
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

// Taken back, left alone, or failing at the commit: nothing of any save stays.
TEST(MessageBatch, ABatchNotCommittedWholeLeavesNothing) {
    const struct {
        const char* name;
        CommitStep failing;  // at the commit; kNone: discarded, or dropped
        bool discard;
    } cases[] = {
        {"discarded", CommitStep::kNone, true},
        {"dropped", CommitStep::kNone, false},
        {"folder flush fails", CommitStep::kFlushFolder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchFixture f;
        {
            MessageBatch batch;
            f.Fill(batch);
            if (c.discard) batch.Discard();
            if (c.failing != CommitStep::kNone) {
                FailCommitStepForTest(c.failing);
                EXPECT_FALSE(batch.Commit());
                FailCommitStepForTest(CommitStep::kNone);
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
    out->Add(Companion::kSessionLocalList, "<a@b>\r\n<c@d>\r\n");
    FailCommitStepForTest(CommitStep::kFlushCompanion);
    EXPECT_FALSE(batch.Add(std::move(*out)));
    FailCommitStepForTest(CommitStep::kNone);
    EXPECT_EQ(batch.Paths().size(), 2u);
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(f.Extensions("Outbox"), (std::vector<std::string>{"MSG", "msr"}));
}

}  // namespace
}  // namespace veltrane::mail
