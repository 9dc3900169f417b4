// The collector's reading of an outside POP3 server's replies: the fuzz input
// (after a byte that picks the entry's options) is everything the server
// says, whatever the collector asks, cut into pieces of a chosen size.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "common/des.h"
#include "server/mail/collect/collector_session.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/reused_mail_fixture.h"
#include "tests/fuzz/scripted_connection.h"

using namespace veltrane;

namespace {

class Server : public mail::CollectorConnection {
  public:
    Server(std::string_view replies, std::size_t piece) : bytes_(replies, piece) {}
    bool Send(std::string_view) override { return true; }
    int Receive(char* buffer, int size) override {
        return size < 1 ? -1 : bytes_.Take(buffer, static_cast<std::size_t>(size) + 1);
    }

  private:
    fuzz::ScriptedBytes bytes_;
};

// The sizes the replies are cut into. Each is small enough against the
// five-byte end of a message, or odd enough against a line's CR LF, that
// the cuts fall inside them at some offset: the reassembly across reads is
// fuzzed without one write of the message file per byte received.
constexpr std::size_t kPieces[] = {2, 3, 7, 61};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::InputScope scope;
    const auto [choice, replies] = fuzz::TakeChoice(data, size);
    auto& f = fuzz::ReusedMailFixture::Get([](mail::testing::MailFixture& f) {
        f.AddHostedDomain("example.com");
        f.AddAccount("alice");
        f.state.parseFrom.Write([](auto& fields) { fields = {"FROM:"}; });
    });

    mail::CollectorSettings settings;
    settings.host = "pop.test";
    settings.user = "jane";
    settings.passwordText = common::EncryptCollectorPassword("pw", "pop.test");
    settings.enabled = true;
    settings.mode = choice & 3;
    settings.mailboxAccount = "alice";
    settings.forwardAddress = "alice@example.com";
    settings.removeAfterDownload = (choice & 4) != 0;
    settings.useLast = (choice & 8) != 0;
    settings.enforceMaximum = (choice & 16) != 0;
    settings.headerOnlyOversize = (choice & 32) != 0;
    settings.maximumSize = settings.enforceMaximum ? 40 : 0;
    settings.doublePass = (choice & 64) != 0;
    engine::PopCollectorEntry entry;
    entry.host = settings.host;
    entry.user = settings.user;
    entry.uids = {"known-1", "known-2"};
    f.state.popCollectors.Write([&](auto& list) { list = {entry}; });

    // The option byte has one bit left; the length's parity gives the other.
    Server server(replies, kPieces[(choice >> 7) * 2 + replies.size() % 2]);
    (void)mail::RunCollectorSession(f.context, settings, server, entry.uids, "1a");
    return 0;
}
