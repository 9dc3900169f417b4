// The outbound queue: one "Outbox file exec" run per attempt at a queued
// message with external recipients (<n>.MSR). It decides whether a retry is
// due, sends to the recipients still listed (through one relay host or to
// each domain's mail hosts), blanks the lines of the recipients that reached
// a final state, counts failed attempts in <n>.REQ, tells the sender about
// delays and failures, and removes the message's files when it is done.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "server/mail/mail_context.h"
#include "server/mail/smtp_out/smtp_sender.h"

namespace veltrane::mail {

// Words the sender threads share: the SMTP delay flag (one thread waits for
// a POP collection to get going) and the mark that a collection has been
// started in the current run of the SMTP initiator.
struct OutboundShared {
    std::atomic<bool> smtpDelay{false};
    std::atomic<bool> popStartedThisRun{false};
};

struct OutboundLinks {
    SmtpSenderLinks& sender;
    OutboundShared& shared;
    std::function<void()> startPopController;  // empty: no collection is started
};

// What a run is asked to do: the recipient list, and for an ETRN queue run
// the send method (1 or 2: every recipient through host) and the host.
struct OutboxExecArgument {
    std::string listPath;
    int method = -1;  // -1: SMTPSendMethod
    std::string host;
};

// ProcessRemoteRecipientList's results.
inline constexpr int kListFinished = 0;
inline constexpr int kListPermanentFailure = -1;
inline constexpr int kListTryAgain = -2;
inline constexpr int kListMoreRemain = -3;

// One attempt at one message; always 0. The message's .LCK (made by the
// initiator) is deleted at the end whatever happened.
int OutboxFileExec(MailContext& context, OutboundLinks& links, const OutboxExecArgument& argument);

// Where the next direct attempt at each domain goes on in the domain's list
// of mail hosts, when an attempt's caps ended it before the list did: the
// domain in lower case, the place in the list. Kept in the message's .REQ,
// behind the count of attempts.
using MxResumeTable = std::map<std::string, std::size_t>;

// Sends to the recipients still listed in the .MSR at listPath; resume (when
// given) is read and brought up to date for each domain sent to directly.
int ProcessRemoteRecipientList(MailContext& context, SmtpSenderLinks& links,
                               const std::string& listPath, int method, const std::string& host,
                               MxResumeTable* resume = nullptr);

// ProcessDomainRecipientList's results.
inline constexpr int kDomainListFinished = 1;
inline constexpr int kDomainListTryAgain = 0;

// Delivers an Outbox .MSL list to the defined remote domains it names, one
// recipient at a time through the domain's host connector; each recipient
// sent (or refused for good, or of a domain no longer defined, which the
// sender is told) is blanked. Accounts
// of a domain that looks its users up locally and forward are forwarded
// first, and sent on only when they keep a copy. 1 the list is finished, 0
// something must be tried again at the next pass.
int ProcessDomainRecipientList(MailContext& context, SmtpSenderLinks& links,
                               const std::string& listPath);

// The body of a delay notice after attempts failed attempts.
std::string DelayNoticeText(int attempts, int limit, int intervalMinutes);
// The notice text of a returned message.
std::string FailureNoticeText(int attempts, bool permanent);

}  // namespace veltrane::mail
