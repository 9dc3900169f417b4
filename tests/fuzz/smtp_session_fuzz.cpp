// The inbound SMTP dialogue over a scripted connection: command lines, their
// addresses and ESMTP parameters, and the DATA reader, with a hosted domain,
// one account and relaying allowed, so every command reaches its handling.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "server/mail/address/addresses.h"
#include "server/mail/smtp_in/smtp_session.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/reused_mail_fixture.h"
#include "tests/fuzz/scripted_connection.h"

using namespace veltrane;

namespace {

class Connection : public mail::SmtpConnection {
  public:
    Connection(std::string_view input, std::size_t piece) : bytes_(input, piece) {}
    int Send(std::string_view) override { return 0; }
    int Receive(char* buffer, std::size_t size) override { return bytes_.Take(buffer, size); }
    std::string PeerAddress() const override { return "127.0.0.1"; }
    int Id() const override { return 7; }

  private:
    fuzz::ScriptedBytes bytes_;
};

// How many inputs made a message durable, told when the process ends: the
// dialogue is meant to reach the store's commit, and the corpus replay's test
// holds it to that.
struct CommitTally {
    unsigned long long inputs = 0, committing = 0;
    ~CommitTally() {
        std::fprintf(stderr, "%llu of %llu inputs committed a message\n", committing, inputs);
    }
};
CommitTally tally;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::InputScope scope;
    const auto [choice, script] = fuzz::TakeChoice(data, size);
    // The address readers alone, on every line.
    for (std::string_view line : fuzz::SplitAt(script, '\n')) {
        (void)mail::GetAddressParameters(line);
        std::string address(line);
        (void)mail::ReduceToAddress(address);
    }

    auto& f = fuzz::ReusedMailFixture::Get([](mail::testing::MailFixture& f) {
        f.AddHostedDomain("example.com");
        f.AddAccount("alice");
        f.state.serverScope = engine::ServerScope::Primary;
        f.state.antiRelay->AddIpSecurityAddress("127.0.0.1", "");
    });
    f.state.enableMultiMessage = (choice & 0x80) != 0;
    Connection connection(script, 1 + (choice & 0x7F) * 13);
    const std::uint64_t committedBefore = fuzz::StoreWithoutFlushes::Get().Committed();
    mail::SmtpSession session(f.context, connection);
    session.Run();
    ++tally.inputs;
    if (fuzz::StoreWithoutFlushes::Get().Committed() != committedBefore) ++tally.committing;
    return 0;
}
