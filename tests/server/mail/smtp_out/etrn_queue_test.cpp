// ETRN queue runs and the activator, with the sender replaced by a recorder.

#include "server/mail/smtp_out/etrn_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/file.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

struct EtrnFixture : testing::MailFixture {
    std::mutex recordLock;
    std::vector<OutboxExecArgument> handed;
    EtrnPassLocks passes;
    EtrnLinks links;

    EtrnFixture() {
        state.enableSMTPOutExternalDomain = true;  // held mail leaves by SMTP
        // The recorder behaves as the sender after a delivery: the list and
        // the message go, the lock goes.
        links.exec = [this](const OutboxExecArgument& argument) {
            {
                std::lock_guard<std::mutex> guard(recordLock);
                handed.push_back(argument);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::string stem = argument.listPath.substr(0, argument.listPath.size() - 3);
            (void)sys::DeleteFile(stem + "MSR");
            (void)sys::DeleteFile(stem + "MSG");
            (void)sys::DeleteFile(stem + "LCK");
        };
    }
    void AddQueue(const std::string& name, const std::string& domain, const std::string& host,
                  bool enabled) {
        state.etrn.Write([&](engine::EtrnTables& tables) {
            auto queue = std::make_shared<engine::EtrnServerQueue>();
            queue->queueName = name;
            queue->domain = domain;
            queue->destinationHost = host;
            queue->enabled = enabled;
            tables.serverQueues.insert(tables.serverQueues.begin(), queue);
            tables.Reindex();
        });
    }
    void Hold(const std::string& queue, const std::string& stem, const char* listExtension) {
        folder.MakeFolder("ETRN");
        folder.MakeFolder("ETRN/" + queue);
        folder.WriteFile("ETRN/" + queue + "/" + stem + ".MSG", "Subject: x\r\n\r\nbody\r\n");
        folder.WriteFile("ETRN/" + queue + "/" + stem + "." + listExtension,
                         "<a@example.com>\r\n<b@remote.test>\r\n");
    }
};

TEST(EtrnQueue, RunsTheConfiguredFolderForAnyCaseAndPassesOverLockedMessages) {
    EtrnFixture f;
    f.AddQueue("Work", "remote.test", "mx.remote.test", true);
    f.Hold("Work", "00000001", "MSR");
    f.Hold("Work", "00000002", "msr");  // as the recipient sorting stores it
    f.Hold("Work", "00000003", "MSR");
    f.folder.WriteFile("ETRN/Work/00000003.LCK", "lck");

    EXPECT_EQ(RunEtrnQueue(f.context, f.links, f.passes, "work"), 2);
    ASSERT_EQ(f.handed.size(), 2u);
    for (const auto& argument : f.handed) {
        EXPECT_EQ(argument.method, 2);
        EXPECT_EQ(argument.host, "mx.remote.test");
        EXPECT_NE(argument.listPath.find("/ETRN/Work/"), std::string::npos);
        EXPECT_EQ(argument.listPath.substr(argument.listPath.size() - 4), ".MSR");
    }
    // The locked message and its lock stay as they were.
    EXPECT_EQ(f.Files("ETRN/Work"),
              (std::vector<std::string>{"00000003.LCK", "00000003.MSG", "00000003.MSR"}));
}

// A queue's messages are names in its folder: an entry "sub\\<n>.MSG" beside
// a link "sub" to a folder elsewhere is no message of the queue.
TEST(EtrnQueue, NamesHoldingASeparatorAreNotFollowed) {
    EtrnFixture f;
    f.AddQueue("Work", "remote.test", "mx.remote.test", true);
    f.Hold("outside", "00000001", "MSR");
    f.Hold("Work", "sub\\00000001", "MSR");
    ASSERT_EQ(
        ::symlink(f.folder.Path("ETRN/outside").c_str(), f.folder.Path("ETRN/Work/sub").c_str()),
        0);
    f.Hold("Work", "00000002", "MSR");

    EXPECT_EQ(RunEtrnQueue(f.context, f.links, f.passes, "Work"), 1);
    ASSERT_EQ(f.handed.size(), 1u);
    EXPECT_EQ(f.handed[0].listPath, f.folder.Path("ETRN/Work/00000002.MSR"));
    EXPECT_EQ(f.Files("ETRN/outside"), (std::vector<std::string>{"00000001.MSG", "00000001.MSR"}));
}

TEST(EtrnQueue, UnknownDisabledAndUnsendableQueuesOnlyLog) {
    EtrnFixture f;
    f.AddQueue("Off", "off.test", "mx.off.test", false);
    f.Hold("Off", "00000001", "MSR");
    EXPECT_EQ(RunEtrnQueue(f.context, f.links, f.passes, "nothere"), -1);
    EXPECT_TRUE(f.Logged("Requested ETRN queue is not configured"));
    EXPECT_EQ(RunEtrnQueue(f.context, f.links, f.passes, "OFF"), -1);
    EXPECT_TRUE(f.Logged("Requested ETRN queue is disabled"));
    EXPECT_FALSE(EtrnQueueRunnable(f.context, "off"));
    EXPECT_TRUE(f.handed.empty());

    f.AddQueue("Empty", "e.test", "mx.e.test", true);
    EXPECT_TRUE(EtrnQueueRunnable(f.context, "empty"));
    EXPECT_EQ(RunEtrnQueue(f.context, f.links, f.passes, "empty"), 0);
    EXPECT_TRUE(f.Logged("No files to process for this queue"));

    // With outside sending off nothing could leave: nothing is handed over,
    // and the log says why.
    f.AddQueue("Work", "remote.test", "mx.remote.test", true);
    f.Hold("Work", "00000001", "MSR");
    f.state.enableSMTPOutExternalDomain = false;
    EXPECT_FALSE(EtrnQueueRunnable(f.context, "work"));
    EXPECT_EQ(RunEtrnQueue(f.context, f.links, f.passes, "work"), -1);
    EXPECT_TRUE(f.Logged("ETRN queue Work not run: sending to outside domains is off"));
    EXPECT_TRUE(f.handed.empty());
    EXPECT_EQ(f.Files("ETRN/Work").size(), 2u);
}

TEST(EtrnQueue, TwoEtrnCommandsAtOnceDeliverEachMessageOnce) {
    EtrnFixture f;
    f.AddQueue("Work", "remote.test", "mx.remote.test", true);
    for (int i = 1; i <= 6; ++i) f.Hold("Work", "0000000" + std::to_string(i), "MSR");

    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { (void)RunEtrnQueue(f.context, f.links, f.passes, "WORK"); });
    for (auto& t : threads) t.join();

    ASSERT_EQ(f.handed.size(), 6u);
    std::set<std::string> lists;
    for (const auto& argument : f.handed) lists.insert(argument.listPath);
    EXPECT_EQ(lists.size(), 6u);
    EXPECT_TRUE(f.Files("ETRN/Work").empty());
}

TEST(EtrnQueue, RequestsWhileARunGoesAreFoldedIntoOneMorePass) {
    EtrnFixture f;
    f.AddQueue("Work", "remote.test", "mx.remote.test", true);
    f.Hold("Work", "00000001", "MSR");
    EtrnRuns runs;
    ASSERT_TRUE(runs.Request("WORK"));
    EXPECT_TRUE(runs.Request("OTHER"));  // each queue has its own run

    // While the first message is on its way, many more ETRNs come, and a
    // message arrives: one more pass sends it.
    auto exec = f.links.exec;
    int requestsFolded = 0;
    f.links.exec = [&](const OutboxExecArgument& argument) {
        if (f.handed.empty()) {
            for (int i = 0; i < 500; ++i) requestsFolded += runs.Request("WORK") ? 0 : 1;
            f.Hold("Work", "00000002", "MSR");
        }
        exec(argument);
    };
    RunEtrnQueuePasses(f.context, f.links, f.passes, runs, "work");
    EXPECT_EQ(requestsFolded, 500);
    ASSERT_EQ(f.handed.size(), 2u);
    EXPECT_TRUE(f.Files("ETRN/Work").empty());
    // The run has ended: the next ETRN starts one again.
    EXPECT_TRUE(runs.Request("WORK"));

    // A stop drops what waits.
    EXPECT_FALSE(runs.Request("WORK"));
    EXPECT_FALSE(runs.NextPass("WORK", true));
    EXPECT_TRUE(runs.Request("WORK"));
}

TEST(EtrnActivator, AsksEveryEnabledPeerLastConfiguredFirst) {
    EtrnFixture f;
    std::vector<std::string> asked;
    f.links.sendRequest = [&](const std::string& queue, const std::string& host) {
        asked.push_back(queue + "@" + host);
    };
    EXPECT_EQ(EtrnActivator(f.context, f.links), 0);  // nothing configured
    EXPECT_FALSE(f.Logged("Activating ETRN queues"));

    f.state.etrn.Write([](engine::EtrnTables& tables) {
        // newest first, as the reader builds the list
        tables.activators = {
            {"c.test", "third", true}, {"b.test", "second", false}, {"a.test", "first", true}};
    });
    EXPECT_EQ(EtrnActivator(f.context, f.links), 2);
    EXPECT_EQ(asked, (std::vector<std::string>{"third@c.test", "first@a.test"}));
    EXPECT_TRUE(f.Logged("Activating ETRN queues"));

    asked.clear();
    f.runtime.shutDown = true;
    EXPECT_EQ(EtrnActivator(f.context, f.links), 0);
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace veltrane::mail
