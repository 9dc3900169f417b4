// server/mail/store: what the store does for the running server beside making
// messages: the recovery at start of what a crash or a stop left in its
// folders, the expiry of safe copies, and the copy into the bad-message folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "server/mail/mail_context.h"
#include "server/mail/store/message_batch.h"

namespace veltrane::mail {

// Hands a message committed held for the filter back to it, its lock kept.
using BackToFilter = std::function<void(const std::string& messagePath, const std::string& rule)>;

// Start-up, before any thread that routes, sends or filters runs, over the
// Outbox, the spool, the ETRN queues, the bad-message folder and every
// mailbox (never a pick-up folder, whose locks belong to other programs):
// a message that still carries its receiving mark was cut short and goes
// with its companions, and so does an empty one without a list; a whole
// message held for the filter goes to backToFilter; any other whole message
// loses a stale lock, and so is routed, sent or offered. The temporary file
// of a whole-file rewrite cut short (sys::IsAtomicWriteTemporary) goes too,
// there and in the work folder, the UID folder and the configuration (one
// that has stood a minute: the console may be writing there now); so do
// the filter's witnesses in the work folder that no held mark names. A
// mailbox is recovered by the one recovery the sweep runs too
// (common::RecoverMailbox), where a lock a live writer holds keeps
// everything of its name.
// Returns the number of messages removed.
int RecoverStore(MailContext& context, const BackToFilter& backToFilter);

// The pass over every mailbox while the server runs (common::RecoverMailbox):
// a lock that is stale by the one rule the start keeps too (nobody holds
// it: common::kLockMarginSeconds) was left by a writer that died, and what
// stands behind it is recovered (a message cut short goes, a move is
// finished, a whole message is served again), and the door's temporaries
// at least temporaryAgeSeconds old that a writer that died left go. A live
// writer's lock is never taken, however long it is held. Returns the number
// of messages and temporaries recovered.
int SweepMailboxes(MailContext& context, std::int64_t temporaryAgeSeconds);

// The housekeeper's removal of the safe copies older than SafeFileTTL days.
void CleanSafeFolder(MailContext& context);

// Copies a message (from its start) into the bad-message folder whole, or
// makes nothing there: true when the copy is whole and durable, or, with a
// batch, whole on disk and held in it, to be let go with the other saves
// that finish the message. The caller keeps the original when it is false.
// The message's position is at its start afterwards.
bool CopyToBadMessages(MailContext& context, int messageFd, MessageBatch* batch = nullptr);

}  // namespace veltrane::mail
