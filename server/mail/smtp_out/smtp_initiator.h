// The SMTP initiator: the outbound scheduler. Each run looks at the Outbox,
// decides whether sending is due, takes up to 100 messages, orders them by
// priority, locks each one that has external recipients (<n>.MSR) and no
// lock, and starts one "Outbox file exec" run per message, pacing itself by
// the free sender slots.
#pragma once

#include <functional>

#include "platform/sys/folder.h"
#include "server/mail/mail_context.h"
#include "server/mail/smtp_out/outbound_queue.h"

namespace veltrane::mail {

struct SmtpInitiatorLinks {
    // Starts an "Outbox file exec" thread; false when none could be started.
    std::function<bool(const OutboxExecArgument&)> startExec;
    // The SMTP Sender connections registered now (empty: none).
    std::function<int()> senderCount;
    // The idle time-out of the SMTP Sender registry, in seconds.
    std::function<int()> senderIdleTimeout;
    OutboundShared& shared;
    // The pause after each start, which lets a sender register its slot.
    int startPauseMs = 100;
};

// Claims the message of that name in folder for one queue run: its lock,
// made exclusively, so that of two runs that meet the message only the one
// that made it goes on. False when the lock exists (in any case) or could
// not be made whole.
bool ClaimQueuedMessage(const sys::Folder& folder, const std::string& messageName);

// One run; forced (1) sends without the due test. Returns 0.
int SmtpInitiator(MailContext& context, SmtpInitiatorLinks& links, int forced);

// Start-up, before any thread runs: a lock left in an ETRN queue folder by a
// run that ended with the server belongs to nobody and is removed, so the
// message goes out again. Returns the number removed.
int RemoveStaleEtrnLocks(MailContext& context);

}  // namespace veltrane::mail
