#include "server/mail/filter/ravelin_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using namespace std::chrono_literals;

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
    // Queues once the thread takes items (bounded).
    bool Queue(const std::string& path) {
        for (int i = 0; i < 500; ++i) {
            if (QueueRavelinFile(context, path, "block") == 1) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // A locked message in the box folder; its path.
    std::string LockedMessage(const std::string& name, const char* content) {
        if (content) folder.WriteFile("box/" + name + ".MSG", content);
        folder.WriteFile("box/" + name + ".LCK", "lck");
        return folder.Path("box/" + name + ".MSG");
    }
    bool Locked(const std::string& name) {
        return ::access(folder.Path("box/" + name + ".LCK").c_str(), F_OK) == 0;
    }
    bool WaitUnlocked(const std::string& name) {
        for (int i = 0; i < 500 && Locked(name); ++i) std::this_thread::sleep_for(10ms);
        return !Locked(name);
    }
};

TEST(RavelinQueue, FiltersQueuedMessagesAndReleasesEveryLock) {
    QueueFixture fixture;
    const std::string filtered = fixture.LockedMessage("00000001", kExeMessage);
    const std::string missing = fixture.LockedMessage("00000002", nullptr);
    fixture.Start();
    // The collector's path may carry another extension: the message is taken.
    ASSERT_TRUE(fixture.Queue(fixture.folder.Path("box/00000001.TMP")));
    ASSERT_TRUE(fixture.WaitUnlocked("00000001"));
    EXPECT_EQ(fixture.folder.ReadFile("box/00000001.MSG").find("run.exe"), std::string::npos);
    EXPECT_TRUE(fixture.Logged("Ravelining " + filtered));

    // A message that never opens: 17 tries with growing pauses, then released.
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
    ASSERT_EQ(fixture.pauses.size(), 34u);
    EXPECT_EQ(fixture.pauses[0], 200);
    EXPECT_EQ(fixture.pauses[1], 500);
    EXPECT_EQ(fixture.pauses[32], 1800);
    EXPECT_TRUE(fixture.Logged("Ravelin shutdown"));
    EXPECT_FALSE(fixture.runtime.attachmentFilterRunning.load());
    // Nothing is queued once the thread has ended: the caller keeps its lock.
    EXPECT_EQ(QueueRavelinFile(fixture.context, filtered, "block"), 0);
}

TEST(RavelinQueue, ShutDownReleasesWhatIsStillQueued) {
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
        ASSERT_TRUE(fixture.changed.wait_for(guard, 5s, [&] { return !fixture.pauses.empty(); }));
    }
    ASSERT_EQ(QueueRavelinFile(fixture.context, waiting1, "block"), 1);
    ASSERT_EQ(QueueRavelinFile(fixture.context, waiting2, "block"), 1);
    fixture.Stop();
    EXPECT_FALSE(fixture.Locked("00000003"));
    EXPECT_FALSE(fixture.Locked("00000004"));
    EXPECT_FALSE(fixture.Locked("00000005"));
    // The busy message got one try; the waiting ones went back unfiltered.
    EXPECT_TRUE(fixture.Logged("(Attempt 15) Open " + busy + " failed for ravelin"));
    EXPECT_FALSE(fixture.Logged("(Attempt 14)"));
    EXPECT_NE(fixture.folder.ReadFile("box/00000004.MSG").find("run.exe"), std::string::npos);
    EXPECT_TRUE(fixture.Logged("Ravelin cleaing up resources"));
    EXPECT_TRUE(fixture.Logged("Ravelin clean up complete"));
    EXPECT_EQ(QueueRavelinFile(fixture.context, waiting1, "block"), 0);
}

}  // namespace
}  // namespace veltrane::mail
