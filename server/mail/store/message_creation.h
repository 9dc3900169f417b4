// The store's own: the creators under the MessageSave door, and the flush
// and discard of a NewMessage. Only server/mail/store and its tests include
// this; everything else makes a message through MessageSave.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/mail/store/message_save.h"

namespace veltrane::mail {

// Outbox\<n>.<extension> with <n>.LCK, under the outbox-name lock.
std::optional<NewMessage> GetFreeOutBoxFile(MailContext& context,
                                            Companion kind = Companion::kMessage);
// spool\<n>.MSG with <n>.LCK, under the spool-name lock. socket -1 logs as "[Server] ".
std::optional<NewMessage> FreeSpoolFile(MailContext& context, int socket);
// <folder><n>.<extension>, with a lock only when asked; the folder ends in a separator.
std::optional<NewMessage> GetFreeMessageFile(MailContext& context, const std::string& folder,
                                             bool withLock, Companion kind = Companion::kMessage);
// The account's mailbox, under the mailbox-name lock.
std::optional<NewMessage> FreeMailFile(MailContext& context, const engine::UserRecord& account);
// Safe\<n>.MSG, no lock.
std::optional<NewMessage> ReplicateInbound(MailContext& context);

// Makes a message durable: flushes the data of the file and of every path
// given (recipient lists), removes the message's receiving mark (<n>.LCC),
// then flushes each folder once, so that the names and the mark's removal
// are on disk together. marked: the message has its mark, whose removal then
// orders the data ahead of it (see FlushData). companionsFlushed: the
// companions' data was flushed already (a prepared save); they are named for
// their folders and in case the mark is found gone. 0, or -1.
int FlushMessage(int fd, const std::string& messagePath,
                 const std::vector<std::string>& companions = {}, bool marked = false,
                 bool companionsFlushed = false);
// Removes a message that was never completed: its lists and priority, its
// file, its lock and, last, its receiving mark (LCC).
void DiscardMessage(NewMessage& message);

}  // namespace veltrane::mail
