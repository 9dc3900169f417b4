// The POP3 dialogue: the fuzz input is what the client sends, through a
// socket pair into a session on a mailbox of three messages (put back before each
// input, so a QUIT's deletions do not carry over). Two accounts' names and
// passwords are known ("alice" "alice-secret", "bob" "bob-secret") so the
// seeds reach the transaction state.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/des.h"
#include "server/engine/net/socket_manager.h"
#include "server/mail/fault_seam.h"
#include "server/mail/pop3/pop3_session.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/reused_mail_fixture.h"
#include "tests/support/engine_fakes.h"

using namespace veltrane;

namespace {

// Blank lines and the close are paced for a real client; here the pauses
// would cost more than the rest of the dialogue.
class NoPauses final : public mail::FaultSeam {
  public:
    bool Fails(mail::FaultPoint) override { return false; }
    int Pause(mail::FaultPoint, int) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::InputScope scope;
    static NoPauses noPauses;
    mail::SetFaultSeam(&noPauses);
    const std::string_view input = fuzz::AsText(data, size);
    (void)mail::Pop3ArgumentNumber(input);
    // An input whose last byte is 0x04 (end of transmission) ends with the
    // client closing; any other gets a QUIT after it, so that the deletions
    // it asked for are carried out.
    std::string script(input);
    if (script.ends_with('\x04'))
        script.pop_back();
    else
        script += "\r\nQUIT\r\n";
    auto& f = fuzz::ReusedMailFixture::Get([](mail::testing::MailFixture& f) {
        f.state.enableMultiMessage = false;
        f.state.allowBlankPasswords = false;
        f.runtime.logOnThrottle.SetTimings(engine::testing::NoLogOnHold());
        for (const char* name : {"alice", "bob"}) {
            f.AddAccount(name);
            engine::UserRecord record = *f.state.users->FindUser(name);
            record.passwordText =
                common::MakeAccountPasswordText(name, std::string(name) + "-secret");
            f.state.users->ReplaceUser(record);
        }
        f.folder.WriteFile("users/alice/00000001.MSG", "Subject: one\r\n\r\nfirst\r\n.line\r\n");
        f.folder.WriteFile("users/alice/00000002.MSG", "Subject: two\r\n\r\n");
        f.folder.WriteFile("users/alice/00000003.MSG", "no header end");
        f.folder.WriteFile("users/alice/00000002.lst", "lst");
    });
    static engine::CSystemSocketManager manager{f.clock};

    // The client's side is written whole before the session starts and its
    // replies are left in the socket: no second thread. The session's side
    // may hold every reply a script of this size can ask for; should one not
    // fit, the send timeout ends the session instead of waiting for ever.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    const int room = 4 << 20;
    (void)::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    (void)::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    const ssize_t sent = ::send(pair[1], script.data(), script.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(pair[1], SHUT_WR);
    if (sent != static_cast<ssize_t>(script.size())) {
        ::close(pair[0]);
        ::close(pair[1]);
        return 0;
    }
    auto connection = manager.CreateConnection(engine::kPopClientKind, pair[0], "127.0.0.1");
    connection->SetSendTimeout(2000);
    {
        mail::Pop3Session session(f.context, *connection, manager.Count(engine::kPopClientKind));
        session.Run();
    }
    manager.DeregisterConnection(connection);
    connection.reset();
    ::close(pair[1]);
    return 0;
}
