// The collector against this server's own POP3 session over a socket pair.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
    bool Send(std::string_view text) override {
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
        const auto known = state.popCollectors.Read([](const auto& l) { return l[0].uids; });
        auto result = RunCollectorSession(context, settings, client, known, "c");
        ::shutdown(pair[1], SHUT_RDWR);
        server.join();
        ::close(pair[1]);
        return result;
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

}  // namespace
}  // namespace veltrane::mail
