// Saving a message: its data and companions made durable, the receiving
// mark and the lock taken away as the moment it is let go, or everything it
// made removed; and a batch of saves let go as one, with the record that
// lets start-up recovery take back a batch a crash cut short.
#include "server/mail/store/message_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/path.h"
#include "server/engine/base/log.h"
#include "server/mail/store/message_creation.h"
#include "server/mail/store/message_naming.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// Flushes a folder: folderFd is the folder open, or -1 to open it by its
// path. Every thread flushes for itself, and the file system shares the work:
// with a journal a folder's flush is a commit of the journal, which carries
// every change made before it starts, and a flush called while one runs waits
// for it and then for the commit that holds its own change, if any is still
// to come. Threads that queued here behind a running flush, to start one
// together once it had ended, only came later: the commit that already
// carried their entries had often gone by the time they were woken, and
// theirs waited for the next.
bool FlushFolder(const std::string& folder, int folderFd) {
    if (common::MailboxStepReached(common::MailboxStep::kLeaveOutFlush)) return true;
    return folderFd >= 0 ? sys::FlushFile(folderFd).ok() : sys::FlushFolder(folder).ok();
}

// fdatasync, retried when interrupted: the contents and the size, which is
// all a reader of a new file needs.
bool SyncData(int fd) {
    if (common::MailboxStepReached(common::MailboxStep::kLeaveOutFlush)) return true;
    int result;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Puts a file's contents and size on disk no later than any change made after
// this returns. markFollows: the caller removes a mark next (and flushes the
// folder when the change must be durable at once). Where the journal keeps
// its order, writing the data out is then enough: the commit that carries the
// mark's removal carries the data's blocks and size before it, so a message
// costs one commit of the journal where a flush of its data and then one of
// its folder took two, each waiting for the commit under way to end first.
// Anywhere else, and with no change to follow, fdatasync.
bool FlushData(int fd, bool markFollows) {
    if (common::MailboxStepReached(common::MailboxStep::kLeaveOutFlush)) return true;
    if (markFollows && sys::JournalKeepsOrder(fd)) return sys::WriteOutData(fd).ok();
    return SyncData(fd);
}

// fdatasync of a message and of its companions, by their paths.
bool SyncMessageData(const std::string& messagePath, const std::vector<std::string>& companions) {
    auto message = sys::OpenFile(messagePath, O_RDONLY);
    if (!message.ok() || !SyncData(message->get())) return false;
    for (const auto& path : companions) {
        auto opened = sys::OpenFile(path, O_RDONLY);
        if (opened.ok() && !SyncData(opened->get())) return false;
    }
    return true;
}

// Removes a message's receiving mark: 0, also when it was gone already
// (then gone is set), or -1. folder: the message's folder, open, when known.
int RemoveMark(const std::string& messagePath, std::shared_ptr<FolderHandle>& folder, bool& gone) {
    const std::string mark = CompanionPath(messagePath, Companion::kReceivingMark);
    const std::optional<KnownName> known = KnownCompanion(mark);
    if (known) folder = known->folder;
    if (common::MailboxStepReached(common::MailboxStep::kRemoveMark)) return -1;
    return common::CommitMark(known ? known->At() : AT_FDCWD, known ? known->name : mark, gone)
               ? 0
               : -1;
}

// A mailbox message passes the steps of the mailbox door's placing: the
// door's step hook sees them.
void PassStep(const NewMessage& message, common::MailboxStep step) {
    if (message.lockHold.valid()) common::MailboxStepReached(step);
}

}  // namespace

int FlushMessage(int fd, const std::string& messagePath, const std::vector<std::string>& companions,
                 bool marked, bool companionsFlushed) {
    // The data of every file first, then each folder once: one folder flush
    // makes the names of the message and all its companions durable together.
    if (fd >= 0 &&
        (common::MailboxStepReached(common::MailboxStep::kFlushData) || !FlushData(fd, marked)))
        return -1;
    std::vector<std::string> folders{sys::FolderOf(messagePath)};
    for (const auto& path : companions) {
        if (!companionsFlushed) {
            auto opened = sys::OpenFile(path, O_RDONLY);
            if (!opened.ok()) continue;
            if (common::MailboxStepReached(common::MailboxStep::kFlushCompanion) ||
                !FlushData(opened->get(), marked))
                return -1;
        }
        std::string folder = sys::FolderOf(path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    // With its data on disk the copy is whole, so its receiving mark goes now,
    // ahead of the folder flush that then makes its removal durable as well:
    // start-up recovery must never take a stored message for a cut-short one.
    std::shared_ptr<FolderHandle> messageFolder;
    if (!messagePath.empty()) {
        bool gone = false;
        if (RemoveMark(messagePath, messageFolder, gone) != 0) return -1;
        // A mark already gone orders nothing: the data written out so far is
        // flushed for itself.
        if (gone && marked && !SyncMessageData(messagePath, companions)) return -1;
    }
    for (const auto& folder : folders) {
        const int folderFd =
            messageFolder && folder == folders.front() ? messageFolder->fd.get() : -1;
        if (common::MailboxStepReached(common::MailboxStep::kFlushFolder) ||
            !FlushFolder(folder, folderFd))
            return -1;
    }
    (void)common::MailboxStepReached(common::MailboxStep::kMessageDurable);
    return 0;
}

int RemoveFileIfPresent(const std::string& path) {
    if (path.empty()) return 0;
    // The exact spelling first; only a miss needs the look without regard to case.
    const std::optional<KnownName> known = KnownCompanion(path);
    const int removed =
        known ? ::unlinkat(known->At(), known->name.c_str(), 0) : ::unlink(path.c_str());
    if (removed == 0) return 0;
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    if (known && !known->taken) return 0;
    if (!sys::PathExists(path)) return 0;
    return sys::DeleteFile(path).ok() ? 0 : -1;
}

void DiscardMessage(NewMessage& message) {
    message.file.reset();
    if (message.messagePath.empty()) return;
    // Removed as every message is, the receiving mark last: should the
    // process end in between, what is left is still a remnant to start-up
    // recovery, never a message. The lock goes while it is still held.
    // Within the folder the name was made in when it is still known, else
    // by paths.
    const std::optional<KnownName> known = KnownCompanion(message.messagePath);
    const bool within = known && known->folder;
    const auto named = [within](const std::string& path) {
        return within ? sys::FileNameOf(path) : path;
    };
    std::vector<std::string> files;
    for (const Companion kind :
         {Companion::kRemoteListLowerCase, Companion::kRemoteDomainListLowerCase,
          Companion::kPriorityLowerCase, Companion::kReceivingMark})
        files.emplace_back(named(message.Companion(kind)));
    files.emplace_back(named(message.messagePath));
    if (!message.lockPath.empty()) files.emplace_back(named(message.lockPath));
    common::RemoveMessageWithCompanions(within ? known->At() : AT_FDCWD, files, [] {
        (void)common::MailboxStepReached(common::MailboxStep::kTakeBack);
    });
    message.lockHold.reset();
    message.lockPath.clear();
}

MessageSave::MessageSave(NewMessage message) : message_(std::move(message)), open_(true) {}

MessageSave::MessageSave(MessageSave&& other) noexcept
    : message_(std::move(other.message_)),
      companions_(std::move(other.companions_)),
      held_(std::exchange(other.held_, false)),
      holding_(std::exchange(other.holding_, false)),
      prepared_(other.prepared_),
      open_(std::exchange(other.open_, false)) {}

MessageSave& MessageSave::operator=(MessageSave&& other) noexcept {
    if (this != &other) {
        if (open_) Discard();
        message_ = std::move(other.message_);
        companions_ = std::move(other.companions_);
        held_ = std::exchange(other.held_, false);
        holding_ = std::exchange(other.holding_, false);
        prepared_ = other.prepared_;
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

MessageSave::~MessageSave() {
    if (open_) Discard();
}

std::string MessageSave::CompanionPath(Companion kind) const {
    return mail::CompanionPath(message_.messagePath, kind);
}

void MessageSave::Add(Companion kind, std::string content) {
    for (auto& [held, text] : companions_) {
        if (held == kind) {
            text = std::move(content);
            return;
        }
    }
    companions_.emplace_back(kind, std::move(content));
}

bool MessageSave::Has(Companion kind) const {
    return std::any_of(companions_.begin(), companions_.end(),
                       [kind](const auto& held) { return held.first == kind; });
}

bool MessageSave::Commit() {
    const bool whole = Complete(holding_);
    held_ = whole && holding_;
    return whole;
}

void MessageSave::HoldForFilter(std::string filterRule) {
    Add(Companion::kHeldForFilter, std::move(filterRule));
    holding_ = true;
}

void MessageSave::Release() {
    if (open_ || message_.lockPath.empty()) return;
    if (held_) (void)RemoveFileIfPresent(CompanionPath(Companion::kHeldForFilter));
    held_ = false;
    (void)RemoveFileIfPresent(message_.lockPath);
    message_.lockHold.reset();
    message_.lockPath.clear();
}

void ReleaseHeld(const std::string& messagePath) {
    const std::string message = mail::CompanionPath(messagePath, Companion::kMessage);
    // What the filter wrote reaches the disk before the mark that would send
    // the message back to it after a crash goes.
    if (auto opened = sys::OpenFile(message, O_RDONLY); opened.ok())
        (void)FlushData(opened->get(), true);
    if (RemoveFileIfPresent(mail::CompanionPath(message, Companion::kHeldForFilter)) != 0)
        LogEvent(engine::kLogNone, "Could not remove the filter mark of " + message);
    (void)RemoveFileIfPresent(mail::CompanionPath(message, Companion::kLock));
}

bool MessageSave::WriteWhole(std::vector<std::string>& written) {
    bool whole = !common::MailboxStepReached(common::MailboxStep::kFlushData) &&
                 (fd() < 0 || FlushData(fd(), Marked()));
    for (const auto& [kind, content] : companions_) {
        if (!whole) break;
        std::string companion = CompanionPath(kind);
        if (common::MailboxStepReached(common::MailboxStep::kWriteCompanion) ||
            WriteCompanionFile(companion, content) != 0) {
            whole = false;
            break;
        }
        written.push_back(std::move(companion));
    }
    return whole;
}

bool MessageSave::Prepare() {
    if (!open_) return false;
    if (prepared_) return true;
    std::vector<std::string> written;
    PassStep(message_, common::MailboxStep::kWritten);
    bool whole = WriteWhole(written);
    for (const auto& companion : written) {
        if (!whole) break;
        auto opened = sys::OpenFile(companion, O_RDONLY);
        whole = opened.ok() && !common::MailboxStepReached(common::MailboxStep::kFlushCompanion) &&
                FlushData(opened->get(), Marked());
    }
    if (!whole) {
        Discard();
        return false;
    }
    PassStep(message_, common::MailboxStep::kFlushed);
    prepared_ = true;
    return true;
}

bool MessageSave::Complete(bool keepLock) {
    if (!open_) return false;
    // The order is the one the receiving mark needs. The data is flushed
    // first, then the companions are written and flushed: everything a
    // reader of the message opens is on disk before the mark goes. The
    // mark's removal and every new name then reach the disk together with
    // one flush of the folder. Only then does the lock go, so no queue run
    // takes up a message that a crash could still cut short, and a failure
    // at any step leaves the message to be discarded whole. A prepared save
    // has its data and companions on disk already.
    std::vector<std::string> written;
    // A prepared save names its companions too: their data may only have
    // been written out, and should the mark be gone already, nothing in the
    // folder's flush would carry it to the disk.
    if (prepared_)
        for (const auto& held : companions_) written.push_back(CompanionPath(held.first));
    if (!prepared_) PassStep(message_, common::MailboxStep::kWritten);
    bool whole = prepared_ || WriteWhole(written);
    if (whole && !prepared_) PassStep(message_, common::MailboxStep::kFlushed);
    whole = whole && FlushMessage(-1, message_.messagePath, written, Marked(), prepared_) == 0 &&
            message_.file.Close().ok();
    if (!whole) {
        Discard();
        return false;
    }
    PassStep(message_, common::MailboxStep::kCommitted);
    open_ = false;
    if (keepLock) return true;
    if (!message_.lockPath.empty() &&
        !common::MailboxStepReached(common::MailboxStep::kReleaseLock))
        (void)RemoveFileIfPresent(message_.lockPath);
    message_.lockHold.reset();
    message_.lockPath.clear();
    return true;
}

namespace {

// The record of a batch: for each save its message path and the inode
// number of its file, each ended by a NUL, which no path holds.
std::string BatchRecordText(const std::vector<std::pair<std::string, ino_t>>& messages) {
    std::string text;
    for (const auto& [path, inode] : messages) {
        text += path;
        text.push_back('\0');
        text += std::to_string(inode);
        text.push_back('\0');
    }
    return text;
}

// Flushes each folder once; false at the first that fails.
bool FlushFolders(const std::vector<std::string>& folders) {
    for (const auto& folder : folders)
        if (common::MailboxStepReached(common::MailboxStep::kFlushFolder) ||
            !FlushFolder(folder, -1))
            return false;
    return true;
}

void AddFolderOf(std::vector<std::string>& folders, const std::string& path) {
    std::string folder = sys::FolderOf(path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(std::move(folder));
}

}  // namespace

bool CommitSaves(std::vector<MessageSave>& saves) {
    const auto takeBack = [&saves] {
        // Newest first: a forwarded copy's list goes before the copies made ahead of it.
        for (auto it = saves.rbegin(); it != saves.rend(); ++it) it->Discard();
    };
    std::vector<std::pair<std::string, ino_t>> messages;
    std::vector<std::string> folders;
    bool oneDevice = true;
    dev_t device = 0;
    for (auto& save : saves) {
        struct stat st;
        if (!save.Prepare() || ::fstat(save.fd(), &st) != 0) {
            takeBack();
            return false;
        }
        oneDevice = oneDevice && (messages.empty() || st.st_dev == device);
        device = st.st_dev;
        messages.emplace_back(save.path(), st.st_ino);
        AddFolderOf(folders, save.path());
        for (const auto& held : save.companions_)
            AddFolderOf(folders, save.CompanionPath(held.first));
    }
    // The record is on disk before any mark goes. Where the journal keeps
    // its order and every save is on its file system, the commit that carries
    // the first mark's removal carries the record before it; anywhere else
    // the record and its folder are flushed first.
    const std::string record = saves.front().CompanionPath(Companion::kBatchRecord);
    const std::string recordFolder = sys::FolderOf(record);
    const std::string text = BatchRecordText(messages);
    bool ordered = false;
    bool recorded = !common::MailboxStepReached(common::MailboxStep::kWriteBatchRecord) &&
                    WriteCompanionFile(record, text) == 0;
    if (recorded) {
        auto opened = sys::OpenFile(record, O_RDONLY);
        ordered = opened.ok() && oneDevice && sys::JournalKeepsOrder(opened->get());
        recorded = opened.ok() && FlushData(opened->get(), ordered) &&
                   (ordered || FlushFolder(recordFolder, -1));
    }
    if (!recorded) {
        takeBack();
        (void)RemoveFileIfPresent(record);
        return false;
    }
    bool whole = true;
    for (auto& save : saves) {
        if (!save.Marked()) continue;
        std::shared_ptr<FolderHandle> folder;
        bool gone = false;
        if (RemoveMark(save.path(), folder, gone) != 0) {
            whole = false;
            break;
        }
    }
    // The marks' removal is durable before the record's: ordered by the
    // journal, or else by flushing their folders first. The flush of the
    // folders after the record's removal is the moment of the commit.
    whole = whole && (ordered || FlushFolders(folders));
    const bool recordGone = whole &&
                            !common::MailboxStepReached(common::MailboxStep::kRemoveBatchRecord) &&
                            RemoveFileIfPresent(record) == 0;
    whole = recordGone;
    if (whole) {
        std::vector<std::string> last = ordered ? folders : std::vector<std::string>{};
        AddFolderOf(last, record);
        whole = FlushFolders(last);
    }
    for (auto& save : saves) whole = save.message_.file.Close().ok() && whole;
    if (!whole) {
        // Taken back as one: should the process end while the saves go, the
        // record, written again if it went, has the next start take back the
        // rest.
        if (recordGone && WriteCompanionFile(record, text) == 0)
            (void)FlushFolder(recordFolder, -1);
        takeBack();
        (void)RemoveFileIfPresent(record);
        (void)FlushFolders(folders);
        return false;
    }
    for (auto& save : saves) {
        (void)common::MailboxStepReached(common::MailboxStep::kMessageDurable);
        PassStep(save.message_, common::MailboxStep::kCommitted);
        save.open_ = false;
        // One held for the filter keeps its lock: the filter lets it go.
        save.held_ = save.holding_;
        if (save.held_) continue;
        if (!save.message_.lockPath.empty() &&
            !common::MailboxStepReached(common::MailboxStep::kReleaseLock))
            (void)RemoveFileIfPresent(save.message_.lockPath);
        save.message_.lockHold.reset();
        save.message_.lockPath.clear();
    }
    return true;
}

int RollBackBatch(const std::string& recordPath) {
    auto content = sys::ReadWholeFile(recordPath);
    int removed = 0;
    std::vector<std::string> folders;
    const std::string_view text = content.ok() ? std::string_view(*content) : std::string_view();
    // A record cut short names fewer saves, and the ones it does not name
    // still carry their marks: recovery has removed them as remnants.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t pathEnd = text.find('\0', at);
        if (pathEnd == std::string_view::npos) break;
        const std::size_t inodeEnd = text.find('\0', pathEnd + 1);
        if (inodeEnd == std::string_view::npos) break;
        const std::string path(text.substr(at, pathEnd - at));
        const std::string inode(text.substr(pathEnd + 1, inodeEnd - pathEnd - 1));
        at = inodeEnd + 1;
        if (path.empty() || !HasExtensionOf(path, Companion::kMessage)) continue;
        struct stat st;
        const bool present = ::stat(path.c_str(), &st) == 0;
        if (present && std::to_string(st.st_ino) != inode) continue;
        // Its lists and other companions, then the message, its lock and its mark.
        for (int kind = 0; kind < static_cast<int>(Companion::kBatchRecord); ++kind) {
            const auto companion = static_cast<Companion>(kind);
            if (companion != Companion::kMessage && companion != Companion::kLock &&
                companion != Companion::kReceivingMark)
                (void)RemoveFileIfPresent(mail::CompanionPath(path, companion));
        }
        for (const Companion last :
             {Companion::kMessage, Companion::kLock, Companion::kReceivingMark})
            (void)RemoveFileIfPresent(mail::CompanionPath(path, last));
        if (present) {
            engine::LogEventFormat(engine::kLogLimited, "Removed message %s of a batch cut short",
                                   path);
            ++removed;
        }
        AddFolderOf(folders, path);
    }
    (void)FlushFolders(folders);
    if (RemoveFileIfPresent(recordPath) == 0) (void)FlushFolder(sys::FolderOf(recordPath), -1);
    return removed;
}

bool SavesLetGo(const std::vector<std::string>& paths) {
    if (paths.empty() ||
        sys::PathExists(mail::CompanionPath(paths.front(), Companion::kBatchRecord)))
        return false;
    return std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
        return sys::PathExists(path) &&
               !sys::PathExists(mail::CompanionPath(path, Companion::kReceivingMark));
    });
}

void MessageSave::Discard() {
    message_.file.reset();
    if (!message_.messagePath.empty()) {
        // List files before their message, so that a queue run that looks in
        // between finds no list and leaves the message alone.
        for (const auto& held : companions_) (void)RemoveFileIfPresent(CompanionPath(held.first));
        DiscardMessage(message_);
    }
    open_ = false;
}

}  // namespace veltrane::mail
