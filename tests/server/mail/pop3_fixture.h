// A POP3 session under test: the mail fixture with accounts, and clients that
// each run one session on its own thread over a socket pair.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/des.h"
#include "server/engine/net/socket_manager.h"
#include "server/mail/pop3/pop3_session.h"
#include "tests/server/mail/mail_fixture.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/sys_wait.h"

namespace veltrane::mail::testing {

// The test's end of one session.
class Pop3Client {
  public:
    Pop3Client(MailFixture& fixture, engine::CSystemSocketManager& manager,
               const std::string& address = "127.0.0.1") {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        fd_ = pair[1];
        connection_ = manager.CreateConnection(engine::kPopClientKind, pair[0], address);
        const int count = manager.Count(engine::kPopClientKind);
        thread_ = std::thread([&fixture, &manager, this, count] {
            {
                Pop3Session session(fixture.context, *connection_, count);
                session.Run();
            }
            manager.DeregisterConnection(connection_);
        });
    }
    ~Pop3Client() {
        Drop();
        if (thread_.joinable()) thread_.join();
    }

    void Send(const std::string& bytes) {
        (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // One reply line without its CR LF; "<closed>" or "<timeout>" otherwise.
    std::string Line() {
        for (;;) {
            const std::size_t end = pending_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 2);
                return line;
            }
            if (!Fill()) return closed_ ? "<closed>" : "<timeout>";
        }
    }
    std::string Command(const std::string& line) {
        Send(line + "\r\n");
        return Line();
    }
    // The bytes up to and including the next CR LF "." CR LF.
    std::string UpToTerminator() {
        for (;;) {
            const std::size_t end = pending_.find("\r\n.\r\n");
            if (end != std::string::npos) {
                std::string text = pending_.substr(0, end + 5);
                pending_.erase(0, end + 5);
                return text;
            }
            if (!Fill()) return pending_ + "<incomplete>";
        }
    }
    // True when the server closes the connection within the time-out.
    bool Closed() {
        while (!closed_)
            if (!Fill()) break;
        return closed_;
    }
    // Ends the connection without QUIT and waits for the session to end.
    void Drop() {
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RDWR);
            ::close(fd_);
            fd_ = -1;
        }
        if (thread_.joinable()) thread_.join();
    }
    // Waits until the session thread has ended.
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    bool LogOn(const std::string& user, const std::string& password) {
        if (Line().rfind("+OK", 0) != 0) return false;
        if (Command("USER " + user).rfind("+OK", 0) != 0) return false;
        return Command("PASS " + password).rfind("+OK I have", 0) == 0;
    }

  private:
    bool Fill() {
        pollfd p{fd_, POLLIN, 0};
        const auto deadline = std::chrono::milliseconds(test::kEventDeadline);
        if (::poll(&p, 1, static_cast<int>(deadline.count())) <= 0) return false;
        char buffer[8192];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool closed_ = false;
    std::string pending_;
    engine::ConnectionPtr connection_;
    std::thread thread_;
};

struct Pop3Fixture : MailFixture {
    engine::CSystemSocketManager manager{clock};

    Pop3Fixture() {
        state.enableMultiMessage = false;  // every rotating reply in its first wording
        state.allowBlankPasswords = false;
        // Failed log-ons hold nothing here but in the tests of that hold.
        runtime.logOnThrottle.SetTimings(engine::testing::NoLogOnHold());
        AddPop3Account("alice", "alice-secret");
        AddPop3Account("bob", "bob-secret");
    }
    void AddPop3Account(const std::string& name, const std::string& password) {
        AddAccount(name);
        engine::UserRecord record = *state.users->FindUser(name);
        record.passwordText = common::MakeAccountPasswordText(name, password);
        state.users->ReplaceUser(record);
    }
    std::unique_ptr<Pop3Client> Connect(const std::string& address = "127.0.0.1") {
        return std::make_unique<Pop3Client>(*this, manager, address);
    }
    // A message in the store's form, named so that mailbox order is name order.
    void PutMessage(const std::string& user, const std::string& name, const std::string& content) {
        folder.WriteFile("users/" + user + "/" + name, content);
    }
    bool InUse(const std::string& user) const { return state.users->FindUser(user)->inUse; }
};

}  // namespace veltrane::mail::testing
