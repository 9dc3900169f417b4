// The POP3 dialogue: the fuzz input is what the client sends, over a socket
// pair into a session on a mailbox of three messages. Two accounts' names and
// passwords are known ("alice" "alice-secret", "bob" "bob-secret") so the
// seeds reach the transaction state.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "common/des.h"
#include "server/engine/socket_manager.h"
#include "server/mail/pop3_session.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/server/mail/mail_fixture.h"

using namespace veltrane;

namespace {

std::size_t CountBlankLines(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string_view::npos; at += 2)
        if (at == 0 || text[at - 1] == '\n') ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script = fuzz::AsText(data, size);
    // A blank line waits a little before its reply; a few cover that path.
    if (CountBlankLines(script) > 4) return 0;

    mail::testing::MailFixture f;
    f.state.enableMultiMessage = false;
    f.state.allowBlankPasswords = false;
    for (const char* name : {"alice", "bob"}) {
        f.AddAccount(name);
        engine::UserRecord record = *f.state.users->FindUser(name);
        record.passwordText = common::MakeAccountPasswordText(name, std::string(name) + "-secret");
        f.state.users->ReplaceUser(record);
    }
    f.folder.WriteFile("users/alice/00000001.MSG", "Subject: one\r\n\r\nfirst\r\n.line\r\n");
    f.folder.WriteFile("users/alice/00000002.MSG", "Subject: two\r\n\r\n");
    f.folder.WriteFile("users/alice/00000003.MSG", "no header end");
    f.folder.WriteFile("users/alice/00000002.lst", "lst");

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    engine::CSystemSocketManager manager{f.clock};
    auto connection = manager.CreateConnection(engine::kPopClientKind, pair[0], "127.0.0.1");
    // The client's side: all of the input, then the end; the replies are drained.
    std::thread client([fd = pair[1], script] {
        for (std::size_t at = 0; at < script.size();) {
            const ssize_t n = ::send(fd, script.data() + at, script.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char buffer[4096];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    });
    {
        mail::Pop3Session session(f.context, *connection, manager.Count(engine::kPopClientKind));
        session.Run();
    }
    manager.DeregisterConnection(connection);
    connection.reset();
    client.join();
    (void)mail::Pop3ArgumentNumber(script);
    return 0;
}
