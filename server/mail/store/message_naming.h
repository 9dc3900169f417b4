// The store's own naming, shared by its creators and its saves: the creation
// loop every creator runs, small files made exclusively, and what this thread
// knows of its newest messages' companions. Only server/mail/store includes
// this.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/file.h"
#include "server/engine/base/fifo_semaphore.h"
#include "server/mail/store/message_save.h"

namespace veltrane::mail {

// The outbox, spool and mailbox name locks (which: 0, 1, 2) of the running
// engine; none in a bare test set-up.
engine::CFifoSemaphore* NameLock(MailContext& context, int which);

// An open folder, shared by the threads that make names in it: the creates,
// removals and flushes of a message and its companions are done relative to
// it, so the folder's path is not walked again for each of them.
struct FolderHandle {
    sys::UniqueFd fd;
    dev_t device = 0;  // the file system it is on
    ~FolderHandle();
};

// Makes a small file exclusively: name relative to the folder (or a path
// when there is none), holding content. 0, or the errno of the failure
// (EEXIST: the name is taken).
int MakeSmallFile(const FolderHandle* folder, const char* name, std::string_view content);

// A companion of a message this thread made lately: whether the folder held
// that name, in any case, when the message was made, and the folder open.
struct KnownName {
    bool taken = false;
    std::shared_ptr<FolderHandle> folder;  // may be null
    std::string name;                      // the last component of the path
    // The folder's descriptor and the name relative to it, or the path itself.
    int At() const { return folder ? folder->fd.get() : AT_FDCWD; }
};
// Nothing when the path is not known here.
std::optional<KnownName> KnownCompanion(const std::string& path);

// The creation loop shared by every creator. A name whose message or lock
// exists in any letter case is passed over without counting, so two names
// that differ only in case never stand side by side; a create that fails
// counts. What is known of the folder's names says which names are taken in
// another spelling; the exclusive create under the exact name settles any
// race between our own threads, which all spell names alike, and its answer
// is added to what is known.
// heldLock: the lock is made as every program makes a mailbox lock, a file
// of its own held by its maker (common::MakeHeldLock), so that a lock left by
// a writer that died is known as stale while the server runs.
std::optional<NewMessage> CreateLoop(MailContext& context, engine::CFifoSemaphore* nameLock,
                                     const std::string& folder, Companion kind, bool withLock,
                                     const char* failedLine = nullptr, bool heldLock = false);

}  // namespace veltrane::mail
