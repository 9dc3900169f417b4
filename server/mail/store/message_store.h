// server/mail/store: message files, their companions and readers, the server's own texts.
//
// The mail store: message files named by the eight-character base-32 rule,
// their companion files (lock, receiving mark, recipient lists, priority,
// read mark), and the five creators of new messages.
// Every new file is made exclusively: a name that exists is passed over,
// never overwritten.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/file.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

// The companion contents, written without a line end.
inline constexpr std::string_view kLockContent = "lck";
inline constexpr std::string_view kReceivingContent = "lcc";
inline constexpr std::string_view kReadMarkContent = "lst";

// The eight-character name of a value: base 32 (0-9, a-v), leading zeros.
std::string MessageFileName(std::uint32_t value);

// The first value of a creation: the counter plus the time times 1000, in
// 32-bit arithmetic. The counter moves on by one per creation, running 0 to
// 1001 and starting again, so names made in one second follow each other;
// each further try of the same creation takes the next value.
std::uint32_t FirstNameValue(MailContext& context);

// A message file just made, open for reading and writing at position 0,
// with its lock when the creator makes one.
struct NewMessage {
    sys::UniqueFd file;
    std::string messagePath;
    std::string lockPath;  // empty when no lock was made

    int fd() const { return file.get(); }
    // The path of a companion: the message path with its extension replaced.
    std::string Companion(std::string_view extension) const;
};

// Outbox\<n>.<extension> with <n>.LCK, under the outbox-name lock.
std::optional<NewMessage> GetFreeOutBoxFile(MailContext& context,
                                            std::string_view extension = "MSG");
// spool\<n>.MSG with <n>.LCK, under the spool-name lock. socket -1 logs as "[Server] ".
std::optional<NewMessage> FreeSpoolFile(MailContext& context, int socket);
// <folder><n>.<extension>, with a lock only when asked; the folder ends in a separator.
std::optional<NewMessage> GetFreeMessageFile(MailContext& context, const std::string& folder,
                                             bool withLock, std::string_view extension = "MSG");
// The account's mailbox, under the mailbox-name lock.
std::optional<NewMessage> FreeMailFile(MailContext& context, const engine::UserRecord& account);
// Safe\<n>.MSG, no lock.
std::optional<NewMessage> ReplicateInbound(MailContext& context);

// The mailbox folder of an account (with a trailing separator).
std::string MailboxFolder(const MailContext& context, const engine::UserRecord& account);

// Writes a small companion file exclusively (a file of that name is never
// replaced). 0, or -1 when it could not be made whole.
int WriteCompanionFile(const std::string& path, std::string_view content);
// The four bytes of a priority, least significant first.
std::string PriorityFileContent(std::int32_t priority);

// Makes a message durable: flushes the data of the file and of every path
// given (recipient lists), removes the message's receiving mark (<n>.LCC),
// then flushes each folder once, so that the names and the mark's removal
// are on disk together. 0, or -1.
int FlushMessage(int fd, const std::string& messagePath,
                 const std::vector<std::string>& companions = {});
// How many FlushMessage calls have succeeded in this process: lets a caller
// see that a message was made durable before it was acknowledged.
std::uint64_t DurableMessageCount();
// Deletes a file when it exists; 0, or -1 when it could not be removed.
int RemoveFileIfPresent(const std::string& path);
// Removes a message that was never completed: its file, its lock and its
// other companions (MSR, MSL, PRI, LCC).
void DiscardMessage(NewMessage& message);
// Drops what the store knows of folders' names, and this thread's newest
// names, as at the start of the process: for a program that puts a base
// directory back under the store between runs (the fuzz targets), so that
// what one run taught the store does not outlive it.
void ForgetFolderNames();

// The digits of a value in a base up to 36 (lower-case letters past 9),
// without leading zeros: message names, unique ids.
std::string ToBase(std::uint64_t value, unsigned base);
// A folder path with its closing separator.
std::string WithSeparator(std::string folder);

// Start-up, before any thread runs: an Outbox message that still carries its
// receiving mark was never acknowledged and is removed with its companions;
// a lock left in the Outbox by a stopped run is removed so that the message
// is sent; a mailbox copy that still carries its mark was cut short and goes.
// Returns the number of messages removed.
int RecoverOutbox(MailContext& context);

}  // namespace veltrane::mail
