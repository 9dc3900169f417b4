// Mail to the server's own address: the fuzz input is the whole message, whose
// Subject line carries the request ('account' 'password' 'OPTION' 'value')
// and whose body may carry a remote-control block. The account "alice" with
// the password "secret" exists, so requests reach every option.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/des.h"
#include "server/mail/delivery/self_service.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/reused_mail_fixture.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::InputScope scope;
    auto& f = fuzz::ReusedMailFixture::Get([](mail::testing::MailFixture& f) {
        f.AddHostedDomain("example.com");
        f.AddAccount("alice");
        engine::UserRecord record = *f.state.users->FindUser("alice");
        record.passwordText = common::MakeAccountPasswordText("alice", "secret");
        record.userUpdate = true;
        f.state.users->ReplaceUser(record);
        f.state.users->AddAlias("ally", "alice");
        f.state.allowBlankPasswords = false;
    });

    const int fd = f.OpenMessage("work/request.MSG", std::string(fuzz::AsText(data, size)));
    if (fd < 0) return 0;
    mail::HandleServerAddressedMail(f.context, fd, mail::SelfServiceWait{1, 0});
    ::close(fd);
    return 0;
}
