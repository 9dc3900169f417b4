// The inbound SMTP dialogue: one session per accepted connection greets the
// client, takes HELO/EHLO, MAIL FROM, RCPT TO and DATA, stores the message in
// the Outbox with its Received header, and hands it to the recipient sorting.
// The session speaks through a small connection interface, so it runs the
// same over a socket and over a test's script.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/net/address_places.h"
#include "server/mail/address/addresses.h"
#include "server/mail/mail_context.h"
#include "server/mail/smtp_out/smtp_connection.h"
#include "server/mail/store/message_save.h"

namespace veltrane::mail {

class MessageBatch;

// The received data: the bytes of the transfer (terminator included), and
// how it ended.
struct ReceivedData {
    long long bytes = 0;
    // The message's size as SIZE counts it: its octets with their line ends,
    // without the closing "." line and without the dots that quote a line
    // beginning with ".".
    long long messageSize = 0;
    bool complete = false;     // the terminator was read
    bool tooLarge = false;     // the limit was passed: the rest was read, not stored
    bool writeFailed = false;  // the file could not take the data: the rest was read
    int hops = 0;              // the hops its header names (HopCounter)
};

class SmtpSession {
  public:
    SmtpSession(MailContext& context, SmtpConnection& connection);
    // Runs the dialogue until QUIT, a closed or failed connection, or an end
    // the dialogue decides.
    void Run();
    // The connection's place among those of its address not yet sending
    // mail, given back at the first accepted MAIL.
    void SetPendingPlace(engine::AddressPlaces::Place* place) { pendingPlace_ = place; }
    // Where a refusal for the service's total of clients is logged, spaced
    // per address with the listener's other refusals; none: each is logged.
    void SetRefusalLines(engine::RefusalLines* lines) { refusalLines_ = lines; }

    // The Received header block for the transaction held now (tests).
    std::string ReceivedHeader() const;

  private:
    enum class Step { Continue, End };

    // Reading: one line (its length with the line end, 0 closed, -1 error or
    // too long), and the message data after 354.
    int ReadLine(std::string& line);
    ReceivedData ReadData(int fd, long long limit);
    int Fill();

    bool Reply(std::string_view text);
    std::string Rotating(const char* a, const char* b, const char* c);
    void ResetTransaction();

    Step Quit();
    Step Helo(const std::string& line, bool extended);
    Step Etrn(const std::string& line);
    Step Mail(const std::string& line);
    Step Rcpt(const std::string& line);
    // The steps of RCPT TO. The forward-path of the command line, a local
    // name without a domain completed with the primary domain.
    std::string RecipientPathText(const std::string& line);
    // The recipient's class; an address naming nobody is invalid.
    RecipientClass ClassifyRecipient(const std::string& text, AddressParts& parts);
    // The reply that refuses the recipient, none when it is taken. An invalid
    // local name without a domain is taken with the primary domain.
    std::optional<std::string> RecipientRefusal(RecipientClass cls, AddressParts& parts,
                                                SmtpRecipient& recipient);
    // True when mail for an external domain would be relaying this client
    // may not do (the log says why).
    bool RelayRefused(const std::string& domain);
    // The recipient and the copies the AutoCC list makes of it.
    std::vector<SmtpRecipient> WithAutoCC(RecipientClass cls, const SmtpRecipient& recipient);
    // True when the recipient (the address AutoCC left in its place) would
    // be given a copy in a mailbox folder that is gone: an account here that
    // keeps its own copy, reached through no responder, spool name or
    // forward without a copy. Such a recipient is refused for now, alone:
    // taken, it would refuse the whole message at its DATA. The log names
    // the folder.
    bool MailboxFolderGoneFor(const std::string& address);
    Step AcceptRecipient(const SmtpRecipient& recipient, const std::vector<SmtpRecipient>& chain);
    Step Data(const std::string& line);
    // The steps of DATA once the message is received. A failed DATA ends the
    // transaction, and nothing of it stays on disk (a failed commit has
    // discarded the message already: letting go of the save discards it
    // only while it is still open).
    Step RefuseData(std::optional<MessageSave>& message, const char* text);
    // A message from the null sender without a From line takes a copy with
    // "FROM: MAILER-DAEMON" as its first line; without room for the copy it
    // goes on as it is. False when the copy could not be written.
    bool AddMailerDaemonFrom(std::optional<MessageSave>& message);
    // Runs the Ravelin rule the sender's class names over the message; what
    // the filter makes joins filterMessages. False when that could not be
    // stored.
    bool ScanWithFilter(MessageSave& message, MessageBatch& filterMessages);
    // Sorts the message to its recipients and commits it with every copy
    // made of it before its 250.
    Step QueueMessage(std::optional<MessageSave>& message, long long messageSize,
                      MessageBatch filterMessages);
    Step Help(const std::string& line);
    void ApplySizeException();
    // The MX check of a sender's (or a recipient's) domain: a domain without
    // an MX host passes when it is a direct SMTP host itself.
    bool DomainReachable(const std::string& domain, bool sender);

    MailContext& context_;
    SmtpConnection& connection_;
    std::string prefix_;  // "[id] "
    std::string peer_;
    std::string primary_;

    std::vector<char> buffer_;
    std::size_t bufferStart_ = 0;
    std::size_t bufferEnd_ = 0;

    std::string heloName_ = "Unknown";
    std::string sender_ = "Unidentified";
    bool greeted_ = false;
    bool extended_ = false;
    bool senderGiven_ = false;
    bool inTransaction_ = false;
    bool nullSender_ = false;
    RecipientClass senderClass_ = kInvalidRecipient;
    bool priorityPermitted_ = true;
    bool priorityAtConnect_ = true;
    long long sizeLimit_ = 0;
    std::optional<std::string> mailParameters_;
    std::vector<SmtpRecipient> recipients_;
    std::vector<SmtpRecipient> headerRecipients_;
    int recipientCount_ = 0;
    int emptyLines_ = 0;
    bool quit_ = false;
    engine::AddressPlaces::Place* pendingPlace_ = nullptr;
    engine::RefusalLines* refusalLines_ = nullptr;
};

// The text of a Received header for the given names and recipients, folded
// and split as the server writes it (exposed for tests).
std::string ComposeReceivedHeader(const MailContext& context, const std::string& helo,
                                  const std::string& ip, bool extended,
                                  const std::vector<std::string>& addresses);
// The same for a message that came by another way than SMTP: from names the
// peer it came from, protocol the way ("POP3" for collected mail).
std::string ComposeReceivedHeaderVia(const MailContext& context, const std::string& from,
                                     const std::string& ip, std::string_view protocol,
                                     const std::vector<std::string>& addresses);

}  // namespace veltrane::mail
