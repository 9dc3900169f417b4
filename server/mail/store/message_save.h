// A message made whole or not at all: made under a new name and its lock,
// written, given its companions, then committed (whole, durable and let go
// to its reader) or discarded (every file it made goes); several saves let
// go as one, and what start-up recovery takes back of them. Every file a
// save makes is made exclusively: a name that exists is passed over, never
// overwritten.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/file.h"
#include "server/mail/mail_context.h"
#include "server/mail/store/message_files.h"

namespace veltrane::mail {

// A message file just made, open for reading and writing at position 0,
// with its lock when the creator makes one: what a MessageSave holds. The
// creators that make one are the store's own (message_creation.h); outside
// the store a message is made through MessageSave.
struct NewMessage {
    sys::UniqueFd file;
    std::string messagePath;
    std::string lockPath;  // empty when no lock was made
    // A mailbox lock is held (MakeHeldLock) for as long as its message is
    // made: closed once the lock file is removed. Elsewhere none.
    sys::UniqueFd lockHold;
    // The receiving mark is made already: a mailbox message, placed by the
    // mailbox door's first steps.
    bool marked = false;

    int fd() const { return file.get(); }
    // The path of a companion: the message path with its extension replaced.
    std::string Companion(common::Companion kind) const;
};

// One message being made, with the life of a save: made under its name and
// lock (and, with the lock, its receiving mark: until the commit takes the
// mark away, start-up recovery treats the message as cut short), written
// through fd(), given its companions, then either committed,
// when it becomes whole and durable and is let go, or discarded, when every
// file it made goes. A save that is neither committed nor released when it
// is destroyed is discarded, so no early return leaves half a message or a
// lock behind.
class MessageSave {
  public:
    // Where a message is made, each place with its own log lines (they tell
    // the operator where a message went); nothing when no name could be made.
    static std::optional<MessageSave> InOutbox(MailContext& context);
    // socket -1 logs as "[Server] ".
    static std::optional<MessageSave> InSpool(MailContext& context, int socket);
    static std::optional<MessageSave> InMailbox(MailContext& context,
                                                const engine::UserRecord& account);
    // <folder><n>.MSG, with a lock only when asked (an ETRN queue, the bad
    // message folder); the folder ends in a separator.
    static std::optional<MessageSave> InFolder(MailContext& context, const std::string& folder,
                                               bool withLock);
    // Safe\<n>.MSG, no lock.
    static std::optional<MessageSave> InSafe(MailContext& context);

    MessageSave(MessageSave&& other) noexcept;
    MessageSave& operator=(MessageSave&& other) noexcept;
    MessageSave(const MessageSave&) = delete;
    MessageSave& operator=(const MessageSave&) = delete;
    ~MessageSave();

    // The message file, open for reading and writing; -1 once committed.
    int fd() const { return message_.fd(); }
    const std::string& path() const { return message_.messagePath; }
    std::string CompanionPath(Companion kind) const;

    // A companion written by the commit: a recipient list (its lines made by
    // ListLine), a priority. A kind added twice holds the later content.
    void Add(Companion kind, std::string content);
    bool Has(Companion kind) const;

    // The first half of a commit, for saves that become whole together
    // (MessageBatch): the data and the companions reach the disk, and the
    // receiving mark and the lock stay, so a crash before the commit leaves a
    // remnant that start-up recovery removes. Commit then only takes the mark
    // and the lock away. False, and the save discarded, on any failure.
    bool Prepare();
    // Makes the message whole and lets it go; on any failure it is
    // discarded instead, so it is either whole and ready for its reader or
    // gone. False when it was discarded.
    bool Commit();
    // Has the commit to come, the save's own or its batch's, keep the lock:
    // the message is whole and durable and is handed on still held for the
    // attachment filter, and the commit writes with it, as durably, the mark
    // that says so, holding the filter rule's name. After a crash the mark
    // tells start-up recovery to hand the message back to the filter rather
    // than let it go unfiltered. Asked before the save is prepared (added to
    // a batch), as the mark goes to disk with it. ReleaseHeld lets the
    // message go once filtered; Release() when no filter took it.
    void HoldForFilter(std::string filterRule);
    void Release();
    // Removes the message and everything made beside it.
    void Discard();

  private:
    friend bool CommitSaves(std::vector<MessageSave>& saves);
    explicit MessageSave(NewMessage message);
    // The save of a message just made, marked as being received when it has
    // a lock; nothing when none was made or the mark could not be.
    static std::optional<MessageSave> Receiving(std::optional<NewMessage> made);
    bool Complete(bool keepLock);
    bool WriteWhole(std::vector<std::string>& written);
    // Carries a receiving mark: every save made under a lock does.
    bool Marked() const { return !message_.lockPath.empty(); }

    NewMessage message_;
    std::vector<std::pair<Companion, std::string>> companions_;
    bool held_ = false;      // committed held for the filter, not released yet
    bool holding_ = false;   // to be committed held for the filter
    bool prepared_ = false;  // data and companions on disk; mark and lock kept
    bool open_ = false;      // neither committed nor discarded yet
};

// Lets several saves go as one (MessageBatch::Commit): each is prepared,
// then a record naming them all is written beside the first, their marks go,
// and the record's removal, made durable, is the moment they are let go
// together; their locks go last. A crash before that moment leaves the record,
// and start-up recovery takes every save it names back (RollBackBatch); a
// failure takes them all back at once. Saves made without a mark are let go
// as soon as they are written and are taken back only by the record. True
// when every save is whole and let go; false when none is left.
bool CommitSaves(std::vector<MessageSave>& saves);
// Takes back every save a batch record left by a crash names, then the record
// itself: a message whose file is no longer the one the record names (made
// anew under the name since) is left alone. The number of messages removed.
int RollBackBatch(const std::string& recordPath);
// Whether the saves of one commit (their message paths, the batch's in the
// order added) are let go as start-up recovery leaves them: all or none. None
// while a batch's record stands beside the first, as recovery takes every
// save it names back; otherwise all once one of them stands whole (its
// message there, its receiving mark gone). Asked before recovery runs.
bool SavesLetGo(const std::vector<std::string>& paths);

// Lets a message committed held for the filter go: its data is flushed (the
// filter may have rewritten it), then its held mark goes and then its lock,
// which hands it to the mail flow. The path is the message's or any of its
// companions'.
void ReleaseHeld(const std::string& messagePath);

}  // namespace veltrane::mail
