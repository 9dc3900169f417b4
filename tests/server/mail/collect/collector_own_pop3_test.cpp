// The collector against this server's own POP3 session over a socket pair.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/des.h"
#include "server/mail/collect/collector_session.h"
#include "server/mail/pop3/pop3_session.h"
#include "tests/server/mail/pop3_fixture.h"

namespace veltrane::mail {
namespace {

class FdConnection : public CollectorConnection {
  public:
    explicit FdConnection(int fd) : fd_(fd) {}
    // Called with each command before it goes out.
    std::function<void(std::string_view)> onCommand;
    // The line drops once this many DELE commands were answered.
    int dropAfterDeletes = -1;

    bool Send(std::string_view text) override {
        if (dropAfterDeletes == 0) {
            ::shutdown(fd_, SHUT_RDWR);
            return false;
        }
        if (onCommand) onCommand(text);
        if (text.rfind("DELE", 0) == 0 && dropAfterDeletes > 0) --dropAfterDeletes;
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    int Receive(char* buffer, int size) override {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return -1;
        return static_cast<int>(::recv(fd_, buffer, static_cast<std::size_t>(size), 0));
    }

  private:
    int fd_;
};

struct OwnServerFixture : testing::Pop3Fixture {
    CollectorSettings settings;

    OwnServerFixture() {
        settings.host = "127.0.0.1";
        settings.user = "bob";
        settings.passwordText = common::EncryptCollectorPassword("bob-secret", "127.0.0.1");
        settings.enabled = true;
        settings.mode = kMailboxMode;
        settings.mailboxAccount = "alice";
        engine::PopCollectorEntry entry;
        entry.host = settings.host;
        entry.user = settings.user;
        state.popCollectors.Write([&](auto& list) { list = {entry}; });
    }
    std::function<void(std::string_view)> onCommand;
    int dropAfterDeletes = -1;

    CollectorRunResult Collect() {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        auto connection =
            manager.CreateConnection(engine::kPopClientKind, pair[0], std::string("127.0.0.1"));
        std::thread server([&] {
            {
                Pop3Session session(context, *connection, 1);
                session.Run();
            }
            manager.DeregisterConnection(connection);
        });
        FdConnection client(pair[1]);
        client.onCommand = onCommand;
        client.dropAfterDeletes = dropAfterDeletes;
        const auto known = state.popCollectors.Read([](const auto& l) { return l[0].uids; });
        auto result = RunCollectorSession(context, settings, client, known, "c");
        ::shutdown(pair[1], SHUT_RDWR);
        server.join();
        ::close(pair[1]);
        return result;
    }
    // The message files of a mailbox in name order, which is the server's
    // numbering.
    std::vector<std::string> Numbered(const std::string& user) {
        std::vector<std::string> contents;
        for (const auto& name : Files("users/" + user))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".MSG")
                contents.push_back(*sys::ReadWholeFile(folder.Path("users/" + user + "/" + name)));
        return contents;
    }
    std::vector<std::string> Messages(const std::string& user) {
        std::vector<std::string> contents;
        for (const auto& name : Files("users/" + user))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".MSG")
                contents.push_back(*sys::ReadWholeFile(folder.Path("users/" + user + "/" + name)));
        std::sort(contents.begin(), contents.end());
        return contents;
    }
};

TEST(CollectorOwnServer, CollectsLeftMailOnceThenRemovesIt) {
    OwnServerFixture f;
    const std::vector<std::string> mail = {"Subject: one\r\n\r\n..stuffed\r\nbody",
                                           "Subject: two\r\n\r\nsecond"};
    f.PutMessage("bob", "00000001.MSG", mail[0]);
    f.PutMessage("bob", "00000002.MSG", mail[1]);

    f.settings.removeAfterDownload = false;
    auto result = f.Collect();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(f.Messages("alice"), mail);
    EXPECT_EQ(f.Messages("bob"), mail);

    // The ids are remembered: nothing is fetched twice.
    result = f.Collect();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.stored, 0);
    EXPECT_EQ(f.Messages("alice").size(), 2u);

    // With removal on, ids are not checked: every message still on the
    // server is fetched, and each is deleted there.
    f.PutMessage("bob", "00000003.MSG", "Subject: three\r\n\r\nthird");
    f.settings.removeAfterDownload = true;
    result = f.Collect();
    EXPECT_EQ(result.stored, 3);
    EXPECT_EQ(result.deleted, 3);
    EXPECT_TRUE(f.Messages("bob").empty());
    EXPECT_EQ(f.Messages("alice").size(), 5u);
}

// The line drops after two RETR-DELE pairs, so the server never carries
// the deletions out: the next run removes those two without storing them
// again, and every message is stored exactly once.
TEST(CollectorOwnServer, ADroppedLineNeverStoresAMessageTwice) {
    OwnServerFixture f;
    std::vector<std::string> mail;
    for (int i = 1; i <= 4; ++i) {
        mail.push_back("Subject: m" + std::to_string(i) + "\r\nMessage-ID: <m" + std::to_string(i) +
                       "@far.test>\r\n\r\nbody " + std::to_string(i));
        f.PutMessage("bob", "0000000" + std::to_string(i) + ".MSG", mail.back());
    }
    // No message is deleted on the server before it is in alice's mailbox.
    f.onCommand = [&](std::string_view command) {
        if (command.rfind("DELE ", 0) != 0) return;
        const auto held = f.Numbered("bob");
        const std::size_t n = std::stoul(std::string(command.substr(5)));
        ASSERT_LE(n, held.size());
        const auto stored = f.Messages("alice");
        EXPECT_NE(std::find(stored.begin(), stored.end(), held[n - 1]), stored.end())
            << "deleted before it was stored: " << n;
    };

    f.dropAfterDeletes = 2;
    auto result = f.Collect();
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(f.Numbered("bob").size(), 4u);  // no QUIT: nothing removed

    f.dropAfterDeletes = -1;
    result = f.Collect();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(result.deleted, 4);
    EXPECT_TRUE(f.Numbered("bob").empty());
    EXPECT_EQ(f.Messages("alice"), mail);
    EXPECT_FALSE(sys::PathExists(f.folder.Path("UID/127.0.0.1-bob.stored")));
}

}  // namespace
}  // namespace veltrane::mail
