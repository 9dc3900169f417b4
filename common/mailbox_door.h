// The mailbox door: the one way into and out of a mailbox folder for every
// program (the server's POP3, the console, the mailbox manager). It spells the
// store's file names, locks, marks and read marks, and handles each entry by
// its exact name relative to the folder's descriptor, so no listed name is
// ever read as a pattern or reaches past the folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/file.h"
#include "platform/sys/folder.h"
#include "platform/sys/result.h"

namespace veltrane::common {

// The files that stand beside a message, each with its name on disk. The
// receiving session and local delivery have always written their lists and
// priority in lower case, everything else in upper case; every reader looks
// without regard to case, and a name keeps the spelling its writer gave it
// so that what stands on disk stays as it was.
enum class Companion {
    kMessage,                  // MSG
    kLock,                     // LCK: the message is being made or worked on
    kReceivingMark,            // LCC: made before the data, gone once it is whole
    kRemoteList,               // MSR: recipients sent to by SMTP
    kRemoteDomainList,         // MSL: recipients of a defined remote domain
    kPriority,                 // PRI: four bytes, least significant first
    kSessionRemoteList,        // msr: MSR as the receiving side spells it
    kSessionRemoteDomainList,  // msl
    kSessionPriority,          // pri
    kRoutingRecord,            // RTE: whom a routed message served, or has still to serve
    kRequeue,                  // REQ: the queue's retry record
    kFailureTranscript,        // TRF
    kSuccessTranscript,        // TRS
    kReadMark,                 // LST: a mailbox message was listed as read
    kHeldForFilter,            // RVH: whole, held for the filter; holds the rule's name
    kRefusalRecord,            // RFD: refusals of a remote-domain list still to be told
    kBatchRecord,              // BCR: the saves of a batch being let go as one
};

// The companion contents, written without a line end ("lck", "lcc", "lst").
extern const std::string_view kLockContent;
extern const std::string_view kReceivingContent;
extern const std::string_view kReadMarkContent;

// The extension of a companion, as spelled on disk.
std::string_view ExtensionOf(Companion kind);
// Whether a file name or path ends in ".<extension>" of the kind, in any
// letter case: every reader finds a file whatever case its writer gave it.
bool HasExtensionOf(std::string_view name, Companion kind);
// "*.<extension>": every file of the kind in a folder (Windows matching,
// without regard to case).
std::string PatternOf(Companion kind);
// The name (or path) with its extension replaced by the companion's; a name
// without an extension gets one.
std::string CompanionName(std::string_view name, Companion kind);

// The digits of a value in a base up to 36 (lower-case letters past 9),
// without leading zeros: message names, unique ids.
std::string ToBase(std::uint64_t value, unsigned base);

// One message of a mailbox as its listing saw it.
struct MailboxMessage {
    std::string name;  // as the folder spells it
    std::int64_t size = 0;
    std::int64_t created = 0;  // birth time where kept, else modified
    std::int64_t modified = 0;
    std::string uniqueId;    // with kWithIds, for a message that is not empty
    bool statusRead = true;  // false when the entry's status could not be read
    bool locked = false;     // its lock exists: being made or worked on
    bool readMark = false;   // its read mark exists
};

class MailboxDoor {
  public:
    // Opens the mailbox folder at path (resolved without regard to case).
    static sys::Result<MailboxDoor> Open(std::string_view path);

    const std::string& path() const { return folder_.path(); }

    enum class Detail {
        kStatus,   // names, sizes and marks, in the folder's order
        kWithIds,  // as well the unique ids, in creation-time order
    };
    // The messages of the mailbox (regular files only), with their locks and
    // read marks. The folder is read once; the entries are looked at by name
    // relative to it, on a few helper threads in a large mailbox.
    sys::Result<std::vector<MailboxMessage>> List(Detail detail) const;

    // Removes the message of exactly this name, and its read mark. A read
    // mark listed with it is found without regard to case; one that was not
    // can only be one this program made, in the door's spelling.
    sys::Status Expunge(std::string_view name, bool readMarkListed) const;
    // Writes the read mark of the message (a mark not listed before, so made
    // in the door's spelling).
    sys::Status MarkRead(std::string_view name) const;
    // Makes the entries made and removed survive a crash.
    sys::Status Flush() const { return folder_.Flush(); }

    // Places a new account's welcome message: written under its lock,
    // flushed with the folder, then the lock goes.
    sys::Status PlaceWelcome(std::string_view content) const;

    // The name of the message file of a stem ("0a1b2c3d" -> "0a1b2c3d.MSG").
    static std::string MessageName(std::string_view stem);
    // Whether an entry of the name exists (in any letter case).
    bool Exists(std::string_view name) const { return folder_.Exists(name); }
    // Whether the message's lock exists (in any letter case).
    bool IsLocked(std::string_view name) const;
    // Takes the message's lock: made exclusively, holding the lock content;
    // code EEXIST when someone holds it already.
    sys::Status Lock(std::string_view name) const;
    void Unlock(std::string_view name) const;
    // Makes the message file of exactly this name, never replacing one that
    // matches it in any letter case (code EEXIST).
    sys::Result<sys::UniqueFd> CreateMessage(std::string_view name) const;
    // Opens the message of exactly this name for reading, as Folder::OpenFile
    // checks it: never through a symbolic link, and only a regular file with
    // one link (code ELOOP, EINVAL, EMLINK otherwise).
    sys::Result<sys::UniqueFd> OpenMessage(std::string_view name) const;
    // Removes the entry of exactly this name.
    sys::Status Remove(std::string_view name) const;

  private:
    explicit MailboxDoor(sys::Folder folder) : folder_(std::move(folder)) {}

    sys::Folder folder_;
};

}  // namespace veltrane::common
