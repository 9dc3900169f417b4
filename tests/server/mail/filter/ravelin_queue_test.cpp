#include "server/mail/filter/ravelin_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/server/mail/mail_fixture.h"
#include "tests/support/sys_wait.h"

namespace veltrane::mail {
namespace {

constexpr const char* kExeMessage =
    "From: a@b\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
    "--XX\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
    "--XX\r\nContent-Type: application/octet-stream; name=\"run.exe\"\r\n\r\nMZ\r\n--XX--\r\n";

// The filter thread over a fixture's state, with pauses the test controls:
// every pause is recorded, and pauses can be held until the test lets go.
struct QueueFixture : testing::MailFixture {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> pauses;
    bool holdPauses = false;
    std::thread thread;

    QueueFixture() {
        engine::CreateSemaphoresSecondBatch(runtime);
        engine::RavelinRuleDef rule;
        rule.name = "Block";
        engine::RavelinTypeSet set;
        set.ruleName = "Block";
        set.fileNamePatterns = {"*.exe"};
        set.remove = true;
        set.removalMethod = 0;
        rule.typeSets.push_back(set);
        state.ravelinRules.Write([&](auto& rules) { rules.push_back(rule); });
        folder.MakeFolder("box");
    }
    ~QueueFixture() {
        Stop();
        engine::ReleaseSemaphoresSecondBatch(runtime);
    }

    void Start() {
        thread = std::thread([this] {
            PopRavelin(context, [this](int milliseconds) {
                std::unique_lock<std::mutex> guard(lock);
                pauses.push_back(milliseconds);
                changed.notify_all();
                changed.wait(guard, [this] { return !holdPauses; });
            });
        });
    }
    void Stop() {
        if (!thread.joinable()) return;
        runtime.shutDown = true;
        engine::ReleaseFifoSemaphore(runtime.second->attachmentFilterQueue.get());
        {
            std::lock_guard<std::mutex> guard(lock);
            holdPauses = false;
        }
        changed.notify_all();
        thread.join();
    }
    bool Queue(const std::string& path, const char* rule = "block") {
        return QueueRavelinFile(context, path, rule) == 1;
    }
    // A message in the box folder held for the filter (its lock and its held
    // mark); its path.
    std::string LockedMessage(const std::string& name, const char* content) {
        if (content) folder.WriteFile("box/" + name + ".MSG", content);
        folder.WriteFile("box/" + name + ".LCK", "lck");
        folder.WriteFile("box/" + name + ".RVH", "block");
        return folder.Path("box/" + name + ".MSG");
    }
    bool Locked(const std::string& name) {
        return ::access(folder.Path("box/" + name + ".LCK").c_str(), F_OK) == 0;
    }
    bool Marked(const std::string& name) {
        return ::access(folder.Path("box/" + name + ".RVH").c_str(), F_OK) == 0;
    }
    bool WaitUnlocked(const std::string& name) {
        return test::WaitUntil([&] { return !Locked(name); });
    }
};

TEST(RavelinQueue, FiltersQueuedMessagesAndReleasesEveryLock) {
    QueueFixture fixture;
    const std::string filtered = fixture.LockedMessage("00000001", kExeMessage);
    const std::string missing = fixture.LockedMessage("00000002", nullptr);
    const std::string unruled = fixture.LockedMessage("00000006", kExeMessage);
    fixture.Start();
    // The collector's path may carry another extension: the message is taken.
    ASSERT_TRUE(fixture.Queue(fixture.folder.Path("box/00000001.TMP")));
    ASSERT_TRUE(fixture.WaitUnlocked("00000001"));
    EXPECT_EQ(fixture.folder.ReadFile("box/00000001.MSG").find("run.exe"), std::string::npos);
    EXPECT_TRUE(fixture.Logged("Ravelining " + filtered));
    EXPECT_FALSE(fixture.Marked("00000001"));
    EXPECT_FALSE(fixture.Logged("unfiltered"));

    // A rule that is not configured any more lets the message go unfiltered,
    // on record.
    ASSERT_TRUE(fixture.Queue(unruled, "gone"));
    ASSERT_TRUE(fixture.WaitUnlocked("00000006"));
    EXPECT_TRUE(fixture.Logged("Ravelin released " + unruled + " unfiltered"));

    // A message that never opens: 17 tries with growing pauses, then released
    // unfiltered, on record.
    {
        std::lock_guard<std::mutex> guard(fixture.lock);
        fixture.pauses.clear();
    }
    ASSERT_TRUE(fixture.Queue(missing));
    ASSERT_TRUE(fixture.WaitUnlocked("00000002"));
    fixture.Stop();
    EXPECT_TRUE(fixture.Logged("(Attempt 15) Open " + missing + " failed for ravelin"));
    EXPECT_TRUE(fixture.Logged("(Attempt -1) Open " + missing + " failed for ravelin"));
    EXPECT_FALSE(fixture.Logged("(Attempt -2)"));
    EXPECT_TRUE(fixture.Logged("Ravelin released " + missing + " unfiltered"));
    ASSERT_EQ(fixture.pauses.size(), 34u);
    EXPECT_EQ(fixture.pauses[0], 200);
    EXPECT_EQ(fixture.pauses[1], 500);
    EXPECT_EQ(fixture.pauses[32], 1800);
    EXPECT_TRUE(fixture.Logged("Ravelin shutdown"));
    EXPECT_FALSE(fixture.runtime.attachmentFilterRunning.load());
}

TEST(RavelinQueue, AStopKeepsWhatIsStillQueuedHeld) {
    QueueFixture fixture;
    const std::string busy = fixture.LockedMessage("00000003", nullptr);
    const std::string waiting1 = fixture.LockedMessage("00000004", kExeMessage);
    const std::string waiting2 = fixture.LockedMessage("00000005", kExeMessage);
    fixture.holdPauses = true;
    fixture.Start();
    ASSERT_TRUE(fixture.Queue(busy));
    {
        // The thread is in its first pause before opening the busy message.
        std::unique_lock<std::mutex> guard(fixture.lock);
        ASSERT_TRUE(fixture.changed.wait_for(guard, test::kEventDeadline,
                                             [&] { return !fixture.pauses.empty(); }));
    }
    ASSERT_TRUE(fixture.Queue(waiting1));
    ASSERT_TRUE(fixture.Queue(waiting2));
    fixture.Stop();
    // The busy message got one try. Neither it nor the waiting ones were
    // filtered or let go: each waits, held, for the next start.
    EXPECT_TRUE(fixture.Logged("(Attempt 15) Open " + busy + " failed for ravelin"));
    EXPECT_FALSE(fixture.Logged("(Attempt 14)"));
    EXPECT_TRUE(fixture.Locked("00000003") && fixture.Marked("00000003"));
    for (const char* name : {"00000004", "00000005"}) {
        EXPECT_TRUE(fixture.Locked(name) && fixture.Marked(name)) << name;
        EXPECT_NE(fixture.folder.ReadFile(std::string("box/") + name + ".MSG").find("run.exe"),
                  std::string::npos)
            << name;
    }
    EXPECT_TRUE(fixture.Logged("Ravelin keeps 3 queued messages held for the next start"));
    EXPECT_FALSE(fixture.Logged("unfiltered"));
    EXPECT_FALSE(fixture.Logged("Ravelin cleaing up resources"));
    const auto& left = fixture.runtime.attachmentFilterItems.items;
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left.front().first, busy);
}

TEST(RavelinQueue, MessagesQueuedBeforeTheThreadStartsAreFilteredOnceItRuns) {
    QueueFixture fixture;
    // At start the recovery queues what an earlier run left held, before the
    // work signal exists.
    engine::ReleaseSemaphoresSecondBatch(fixture.runtime);
    const std::string first = fixture.LockedMessage("00000007", kExeMessage);
    const std::string second = fixture.LockedMessage("00000008", kExeMessage);
    ASSERT_TRUE(fixture.Queue(first));
    ASSERT_TRUE(fixture.Queue(second));
    engine::CreateSemaphoresSecondBatch(fixture.runtime);
    fixture.Start();
    for (const char* name : {"00000007", "00000008"}) {
        ASSERT_TRUE(fixture.WaitUnlocked(name)) << name;
        EXPECT_EQ(fixture.folder.ReadFile(std::string("box/") + name + ".MSG").find("run.exe"),
                  std::string::npos)
            << name;
    }
}

}  // namespace
}  // namespace veltrane::mail
