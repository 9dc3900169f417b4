// The SMTP sender's reading of a peer's replies: the fuzz input (after a
// byte that picks the mode and the piece size) is everything the peer says,
// greeting first, whatever it is sent; the message goes to two recipients
// through a relay, or as an ETRN request.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/mail/smtp_out/smtp_sender.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/reused_mail_fixture.h"
#include "tests/fuzz/scripted_connection.h"

using namespace veltrane;

namespace {

class Peer : public mail::SmtpSenderChannel {
  public:
    Peer(std::string_view replies, std::size_t piece) : bytes_(replies, piece) {}
    bool Connect(const std::string&, std::uint16_t) override { return true; }
    int Send(std::string_view) override { return 0; }
    int Receive(char* buffer, std::size_t size) override { return bytes_.Take(buffer, size); }
    int Id() const override { return 9; }

  private:
    fuzz::ScriptedBytes bytes_;
};

class Links : public mail::SmtpSenderLinks {
  public:
    Links(std::string_view replies, std::size_t piece) : replies_(replies), piece_(piece) {}
    int SenderCount() override { return 0; }
    // A second connection (to the next MX host) hears the same replies again.
    std::unique_ptr<mail::SmtpSenderChannel> OpenSender() override {
        return std::make_unique<Peer>(replies_, piece_);
    }
    std::vector<mail::MxHostRecord> LookupMX(const std::string&, bool) override { return {}; }

  private:
    std::string_view replies_;
    std::size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::InputScope scope;
    const auto [choice, replies] = fuzz::TakeChoice(data, size);
    auto& f = fuzz::ReusedMailFixture::Get(
        [](mail::testing::MailFixture& f) { f.state.smtpSendPort = 2525; });
    Links links(replies, 1 + (choice >> 2) * 5);
    if (choice & 1) {
        (void)mail::SendEtrnRequest(f.context, links, "queue.test", "relay.test");
        return 0;
    }
    const int message = f.OpenMessage("Outbox/1.MSG", "Subject: fuzz\r\n\r\nbody\r\n.dot\r\n");
    const int transcript = ::open(f.folder.Path("Outbox/1.TRF").c_str(),
                                  O_RDWR | O_CREAT | O_TRUNC, 0600);
    std::vector<mail::OutboundRecipient> recipients(2);
    recipients[0].user = "bob";
    recipients[0].domain = "far.test";
    recipients[0].parameters = "NOTIFY=FAILURE";
    recipients[1].user = "carol";
    recipients[1].domain = "far.test";
    mail::SmtpSendRequest request;
    request.recipients = &recipients;
    request.count = 2;
    request.sender = "<alice@example.com>";
    request.host = "relay.test";
    request.messageFd = message;
    request.mailParameters = (choice & 2) ? std::optional<std::string>("RET=HDRS") : std::nullopt;
    request.relayMode = true;
    request.failureTranscript = transcript;
    (void)mail::SmtpSend(f.context, links, request);
    for (const auto& recipient : recipients)
        if (recipient.result < mail::kNoFinalOutcome || recipient.result > mail::kPermanentRefusal)
            fuzz::PropertyFailed("a recipient's result is out of range");
    ::close(message);
    ::close(transcript);
    return 0;
}
