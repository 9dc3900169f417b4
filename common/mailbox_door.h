// The mailbox door: the one library every program links for the files of a
// mailbox folder. It spells the store's file names, locks, marks and read
// marks, and handles each entry by its exact name relative to the folder's
// descriptor, so no listed name is ever read as a pattern or reaches past the
// folder. Its placing transaction (MailboxPlacing: the lock, held for as long
// as its writer lives, the receiving mark, the data, the flush, the commit,
// or everything taken back) places the console's welcome message and the
// mailbox manager's copies and moves; local delivery makes its messages by
// the same first steps (BeginPlacingAt: lock, mark, file), naming them and
// letting them go in the store (MessageSave::InMailbox). POP3 lists, marks
// and expunges here, and the server's start-up and its pass over the
// mailboxes recover what a writer that died left by the one RecoverMailbox.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/file.h"
#include "platform/sys/folder.h"
#include "platform/sys/result.h"

namespace veltrane::common {

// The files that stand beside a message, each with its name on disk. The
// receiving session and local delivery write their lists and priority in
// lower case, everything else in upper case: every reader looks without
// regard to case, and a file keeps the spelling its writer gave it, so two
// spellings of one name never stand side by side.
enum class Companion {
    kMessage,                    // MSG
    kLock,                       // LCK: the message is being made or worked on
    kReceivingMark,              // LCC: made before the data, gone once it is whole
    kRemoteList,                 // MSR: recipients sent to by SMTP
    kRemoteDomainList,           // MSL: recipients of a defined remote domain
    kPriority,                   // PRI: four bytes, least significant first
    kRemoteListLowerCase,        // msr: MSR as the receiving session and local delivery spell it
    kRemoteDomainListLowerCase,  // msl
    kPriorityLowerCase,          // pri
    kRoutingRecord,              // RTE: whom a routed message served, or has still to serve
    kRequeue,                    // REQ: the queue's retry record
    kFailureTranscript,          // TRF
    kSuccessTranscript,          // TRS
    kReadMark,                   // LST: a mailbox message was listed as read
    kHeldForFilter,              // RVH: whole, held for the filter; holds the rule's name
    kRefusalRecord,              // RFD: refusals of a remote-domain list still to be told
    kBatchRecord,                // BCR: the saves of a batch being let go as one
    kMoveRecord,                 // MVR: a moved message's source, removed once it is whole here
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

class MailboxDoor;

// The one hook for tests over the steps of making a message, in a mailbox
// and in every other folder of the store: first the steps of a placing, a
// copy and a move, in the order they come, where a test may stop the process
// dead (SetMailboxStepHook) to see what recovery makes of what is left; the
// point between a recovery's reading of the folder and its decisions, where
// a test lets a writer act; then the steps of the server's store, in any of
// its folders, where a test may also make a step fail. The running programs
// set no hook; a step then costs one atomic load.
enum class MailboxStep {
    kLocked,         // the new message's lock is taken
    kMarked,         // its receiving mark is made (a replacing placing makes none)
    kMade,           // its file is made, empty
    kWritten,        // its data is written, not yet flushed
    kFlushed,        // its data is on disk, the mark still stands
    kRecorded,       // a move: the record naming the source is on disk
    kCommitted,      // the mark is gone: the message is whole
    kSourceRemoved,  // a move: the source message is gone, its record not yet
    kDone,           // a move: the record is gone, the locks not yet
    kRecoveryRead,   // a recovery has read the folder and decided nothing yet
    kLockNaming,     // a lock made under a temporary name is held, not yet named
    // The steps of a store commit, in the order they come (a test walks them).
    kFlushData,
    kWriteCompanion,
    kFlushCompanion,
    kRemoveMark,
    kFlushFolder,
    kReleaseLock,
    kWriteBatchRecord,
    kRemoveBatchRecord,
    kTakeBack,  // a message that failed is about to be removed
    // A message was made durable: was it on disk before it was acknowledged?
    kMessageDurable,
    // A new message with a lock has one of its two files made, not yet both.
    kNamingMessage,
    // Every flush of the store's files and folders to disk: failing leaves
    // the flush out and counts it done. For the fuzz targets only, whose
    // store lives and dies with the process; a flush that fails has its own
    // step above.
    kLeaveOutFlush,
};
// True makes the step fail, where a step can fail; elsewhere it is ignored.
using MailboxStepHook = bool (*)(MailboxStep step);
// Tests only; nullptr takes the hook away.
void SetMailboxStepHook(MailboxStepHook hook);
// Passes a step to the hook: true when the hook makes it fail.
bool MailboxStepReached(MailboxStep step);

// A message's lock, held for as long as this object lives: the lock file,
// made exclusively with the lock content, and an advisory lock (flock) on it
// that its holder keeps until it removes the file. A mailbox lock file nobody
// holds so was left by a writer that died (LockHolder).
class MailboxLock {
  public:
    MailboxLock() = default;
    MailboxLock(MailboxLock&& other) noexcept = default;
    MailboxLock& operator=(MailboxLock&& other) noexcept;
    MailboxLock(const MailboxLock&) = delete;
    MailboxLock& operator=(const MailboxLock&) = delete;
    ~MailboxLock() { Release(); }

    bool held() const { return lock_.valid(); }
    const std::string& name() const { return name_; }
    // Removes the lock file, then lets the advisory lock go.
    void Release();

  private:
    friend class MailboxDoor;
    MailboxLock(sys::UniqueFd folder, std::string name, sys::UniqueFd lock)
        : folder_(std::move(folder)), name_(std::move(name)), lock_(std::move(lock)) {}

    sys::UniqueFd folder_;  // the mailbox folder, a descriptor of the lock's own
    std::string name_;
    sys::UniqueFd lock_;
};

// Makes the lock file name relative to the folder open as folderFd, as
// every program of the suite makes a mailbox lock: exclusively (code EEXIST
// when the name stands), mode 0600, holding the lock content and held by an
// advisory lock on the returned descriptor from the moment its name appears
// (made unnamed, held and filled, then named; where the file system makes
// no unnamed file, made under a temporary name of AtomicWriteTemplate's
// form, held and filled, then linked to its name, the temporary name going
// after). Its maker removes the file before it closes the descriptor.
sys::Result<sys::UniqueFd> MakeHeldLock(int folderFd, const std::string& name);
// Tests only: true makes every lock as on a file system without unnamed
// files.
void MakeLocksWithoutUnnamedFiles(bool without);

// The files the first steps of a placing made: the lock, held as
// MakeHeldLock holds it, and the message file, empty, open for reading and
// writing; its receiving mark stands beside it.
struct PlacingStart {
    sys::UniqueFd lock;
    sys::UniqueFd file;
};
// The first steps of placing a new message of exactly this name in the folder
// open as folderFd, in the one order every writer of a mailbox keeps: the
// lock lockName (MakeHeldLock), the receiving mark, the message file, each
// made exclusively. On failure what was made goes again, the mark while the
// lock still stands, so that a stop never leaves a mark beside a message
// that is not this placing's; with code EEXIST, standing (when given) tells
// which of the three stood. makeMark, when given, makes the mark (the name
// relative to folderFd, exclusively, holding kReceivingContent) and returns
// 0 or the error code, for a writer with a cheaper way to make one; by
// default it is a file of its own.
using MarkMaker = std::function<int(int folderFd, const std::string& name)>;
sys::Result<PlacingStart> BeginPlacingAt(int folderFd, const std::string& name,
                                         const std::string& lockName, Companion* standing = nullptr,
                                         const MarkMaker& makeMark = {});

// The commit step of a placing: its receiving mark, named relative to
// folderFd, goes, and with the folder's next flush the message is whole.
// True also when the mark was gone already (then gone is set). The
// placings of the door and the store's saves, alone or in a batch, commit
// by this step.
bool CommitMark(int folderFd, const std::string& markName, bool& gone);

// Who stands behind a lock file of a mailbox folder.
enum class LockHolder {
    kNone,    // no such lock file
    kWriter,  // a live writer holds it, or it is too new to tell
    kNobody,  // left by a writer that ended: stale
};

class MailboxDoor {
  public:
    // Opens the mailbox folder at path (resolved without regard to case).
    // base, the base directory the mailbox belongs to, is needed for moves:
    // a move record names its source relative to it, and only a mailbox
    // folder of it. A door opened without one records and finishes no move.
    static sys::Result<MailboxDoor> Open(std::string_view path, std::string_view base = {});

    const std::string& path() const { return folder_.path(); }
    const std::string& base() const { return base_; }
    const sys::Folder& folder() const { return folder_; }

    enum class Detail {
        kStatus,   // names, sizes and marks, in the folder's order
        kWithIds,  // as well the unique ids, in creation-time order
    };
    // The messages of the mailbox (regular files only), with their locks and
    // read marks. The folder is read once; the entries are looked at by name
    // relative to it, on a few helper threads in a large mailbox.
    sys::Result<std::vector<MailboxMessage>> List(Detail detail) const;

    // Removes the message of exactly this name with its read mark, the mark
    // first: a stop in between leaves an unread message, never a mark that a
    // later message of the name would inherit. A read mark listed with it is
    // found without regard to case; one that was not can only be one this
    // program made, in the door's spelling.
    sys::Status Expunge(std::string_view name, bool readMarkListed) const;
    // Writes the read mark of the message (a mark not listed before, so made
    // in the door's spelling). A mark that is a further name of another file
    // is left as it is and reported (code EMLINK).
    sys::Status MarkRead(std::string_view name) const;
    // Makes the entries made and removed survive a crash.
    sys::Status Flush() const { return folder_.Flush(); }

    // Places a new account's welcome message by the placing transaction:
    // whole, replacing an older one, or not at all. A welcome lock that
    // stands is another writer's: nothing is written (code EEXIST).
    sys::Status PlaceWelcome(std::string_view content) const;

    // The name the door gives the message file of a stem, the extension in
    // lower case ("0a1b2c3d" -> "0a1b2c3d.msg"); every reader finds a
    // message whatever case its extension has.
    static std::string MessageName(std::string_view stem);
    // Whether an entry of the name exists (in any letter case).
    bool Exists(std::string_view name) const { return folder_.Exists(name); }
    // Whether a name is free for a new message: neither it nor any of its
    // companions (lock, receiving mark, read mark, move record) stands.
    bool NameFree(std::string_view name) const;
    // Whether the message's lock exists (in any letter case).
    bool IsLocked(std::string_view name) const;
    // Takes the message's lock: made exclusively, holding the lock content,
    // held while the object lives; code EEXIST when any lock of the name
    // stands already.
    sys::Result<MailboxLock> Lock(std::string_view name) const;
    // Whether the lock file of the message is held by a live writer, by the
    // one rule for mailbox locks (kLockMarginSeconds).
    LockHolder LockHolderOf(std::string_view name) const;
    // Opens the message of exactly this name for reading, as Folder::OpenEntry
    // checks it: never through a symbolic link, and only a regular file with
    // one link (code ELOOP, EINVAL, EMLINK otherwise).
    sys::Result<sys::UniqueFd> OpenMessage(std::string_view name) const;
    // Removes the entry of exactly this name.
    sys::Status Remove(std::string_view name) const;

  private:
    friend class MailboxPlacing;
    MailboxDoor(sys::Folder folder, std::string base)
        : folder_(std::move(folder)), base_(std::move(base)) {}
    sys::Result<MailboxLock> LockAs(std::string_view lockName) const;
    // The lock file lockName, made and held through lock, as a MailboxLock;
    // on failure the file goes.
    sys::Result<MailboxLock> HoldLock(const std::string& lockName, sys::UniqueFd lock) const;

    sys::Folder folder_;
    std::string base_;
};

// One message placed in a mailbox, the one protocol of every program: its
// lock is taken (and held), its receiving mark made, its file made, the data
// written through fd(), then Commit flushes the data, takes the mark away and
// flushes the folder: from then on the message is whole, and start-up
// recovery keeps it. Until then recovery takes a message whose mark stands
// away as cut short. A placing neither committed nor kept is taken back when
// it is destroyed: the message, then the lock, then the mark. The lock goes
// when the object does (or at Release), after the commit.
class MailboxPlacing {
  public:
    // Begins placing the message of exactly this name, which must be free
    // (NameFree; code EEXIST otherwise). With replace, a message of the name
    // that stands (a regular file with one link, as every open checks) is
    // replaced at the commit: the new one is written under a temporary name
    // (sys::AtomicWriteTemplate's form, which no reader takes for a message
    // and recovery removes) without a receiving mark, and renamed over it.
    static sys::Result<MailboxPlacing> Begin(const MailboxDoor& door, std::string_view name,
                                             bool replace = false);

    MailboxPlacing(MailboxPlacing&& other) noexcept;
    MailboxPlacing& operator=(MailboxPlacing&& other) noexcept = delete;
    MailboxPlacing(const MailboxPlacing&) = delete;
    MailboxPlacing& operator=(const MailboxPlacing&) = delete;
    ~MailboxPlacing();

    int fd() const { return file_.get(); }
    const std::string& name() const { return name_; }
    // Writes to the message.
    sys::Status Write(std::string_view data);
    // Flushes the data (the mark still stands).
    sys::Status Flush();
    // Writes, beside the message and flushed with its folder, a record that
    // names a source message of another (or this) mailbox of the same base:
    // once the commit lets this message go, recovery finishes the move by
    // removing that source, so that the message ends in exactly one of the
    // two mailboxes. The target's door must know its base.
    sys::Status RecordMove(const MailboxDoor& source, std::string_view sourceName);
    // Makes the message whole: data flushed, mark removed (or, replacing,
    // the temporary renamed over the name), folder flushed.
    // On failure the message is taken back.
    sys::Status Commit();
    // A committed move: removes the source's read mark and message (only
    // the file the record names), then the record.
    sys::Status FinishMove();
    // Takes back a placing not committed.
    void TakeBack();
    // The move record's content: "base", the source mailbox folder relative
    // to the base ("users/<mailbox>" or "domain/<domain>/<mailbox>"), the
    // source's name, its size and its modification time in whole seconds,
    // each behind a NUL: what a copy of the base keeps, so that a copy finds
    // its own source and never the original's. An earlier build wrote the
    // source folder's absolute path, the name and the inode number; such a
    // record is honoured only when it names a mailbox folder of this base.
    static std::string MoveRecordText(std::string_view relativeFolder, std::string_view name,
                                      std::int64_t size, std::int64_t modified);
    // Lets the lock go (a committed placing is visible from then on).
    void Release() { lock_.Release(); }

  private:
    friend class MailboxDoor;
    static sys::Result<MailboxPlacing> BeginAs(const MailboxDoor& door, std::string_view name,
                                               const std::string& lockName, bool replace);
    MailboxPlacing(const MailboxDoor& door, std::string name, MailboxLock lock)
        : door_(&door), name_(std::move(name)), lock_(std::move(lock)) {}

    const MailboxDoor* door_;
    std::string name_;
    MailboxLock lock_;
    std::string temporary_;  // a replacing placing's file until the commit
    sys::UniqueFd file_;
    bool made_ = false;  // the message file is this placing's own
    bool flushed_ = false;
    bool marked_ = false;
    bool recorded_ = false;
    bool committed_ = false;
};

// The one rule for a mailbox lock, the same at the server's start, in its
// sweep and in every program: stale when nobody holds it and it is older
// than this margin, which covers a writer between making the lock file and
// holding it. Every lock is held before it is named (MakeHeldLock, on every
// file system), so no writer is ever in that gap and the margin is nil: a
// lock nobody holds is a dead writer's whatever its age.
inline constexpr std::int64_t kLockMarginSeconds = 0;
// The age from which the sweep takes a temporary of the door's (a move
// record's, a replacing placing's, a lock's) whose lock nobody holds.
inline constexpr std::int64_t kStaleTemporarySeconds = 60;

// What the recovery of a mailbox folder did.
struct MailboxRecovery {
    int removed = 0;        // messages cut short, taken away
    int released = 0;       // stale locks over whole messages removed
    int movesFinished = 0;  // sources of committed moves removed
    int marksRemoved = 0;   // read marks and records whose message is gone
    int temporariesRemoved = 0;  // temporaries of placings and move records that ended
    // Move records kept unread (one that does not parse, names no mailbox
    // folder of the base or the door knows no base), with their copies and
    // the sources they name, all left as they are: the lines to log.
    std::vector<std::string> refusedMoves;
    // By name: the messages cut short taken away, the empty ones among them
    // (made, but nothing written before their writer ended), and the whole
    // messages whose stale lock went.
    std::vector<std::string> removedNames;
    std::vector<std::string> emptyNames;
    std::vector<std::string> releasedNames;
};

// How a recovery runs: the server's start and its sweep differ only here.
struct MailboxRecoveryOptions {
    // A temporary of the door's whose lock nobody holds goes from this age.
    std::int64_t temporaryAgeSeconds = kStaleTemporarySeconds;
    // Messages of this folder that a pending move record of another mailbox
    // still names (PendingMoveSources), whose locks stay until the move is
    // finished.
    std::vector<std::string> skipSources;
    // A whole message held for the attachment filter (its held mark stands
    // and names the filter's rule) goes back to the filter, under its lock
    // (made again when it went), with its name and the rule. Without it held
    // messages are left alone, as while the server runs the filter may be at
    // work on them; with it a held mark whose message is gone goes.
    std::function<void(const std::string& name, const std::string& rule)> heldForFilter;
    // Every temporary of an interrupted whole-file rewrite goes, not only the
    // door's own (at start, as other rewrites in the folder are the server's).
    bool everyTemporary = false;
    // An empty message that stands alone goes too (at start, where every
    // message is looked at once; the sweep reads no sizes).
    bool emptyAlone = false;
    // The names of the batch records found, which the recovery never touches
    // (the store takes their batches back once every folder is recovered).
    std::vector<std::string>* batchRecords = nullptr;
};

// The one recovery of a mailbox folder from writers that ended (a crash, a
// kill), run at the server's start and by its sweep, one message at a time
// under its lock when that is stale (LockHolderOf's one rule): a message
// whose receiving mark stands was cut short and goes with its companions
// (its move record too: the source stays, so the move is undone whole); a
// committed move's record has its source removed, then goes (one the door
// cannot read, or that names no mailbox folder of its base, is kept and
// reported, and nothing it names is touched); a stale lock over a whole
// message goes, so the message is served again, unless the message is empty
// (made before the mark was, by an older writer) and has no lists: then it
// goes too (with emptyAlone also without a lock). A read mark whose message
// is gone goes. A temporary of a replacing placing, a move record or a lock
// (AtomicWriteTemplate's form of their names) goes once it is the options'
// temporaryAgeSeconds old and its message's lock is held by nobody.
MailboxRecovery RecoverMailbox(const MailboxDoor& door, const MailboxRecoveryOptions& options);
// The same with the options' other members left as they are.
MailboxRecovery RecoverMailbox(const MailboxDoor& door, std::int64_t temporaryAgeSeconds,
                               const std::vector<std::string>& skipSources = {});
// The filter rule a held mark (of the folder) names, without a line end a
// hand may have added.
std::string HeldRule(const sys::Folder& folder, const std::string& mark);

// Removes a message with everything of its name: files are the entries of
// one name in the folder (a message, its lock, its receiving mark, its
// companions), spelled exactly, in any order; a name not there is passed
// over, never looked for under another case. The companions go first, then
// the message and its lock, the receiving mark last, so that a stop in
// between leaves a remnant the next recovery takes for cut short and
// finishes. Every recovery of the suite's folders, and every writer taking
// back a message it failed to make, removes a message so. beforeMessage,
// when given, runs once the companions are gone, before the message.
void RemoveMessageWithCompanions(const sys::Folder& folder, const std::vector<std::string>& files,
                                 const std::function<void()>& beforeMessage = {});
// The same in the folder open as folderFd, or by paths with AT_FDCWD.
void RemoveMessageWithCompanions(int folderFd, const std::vector<std::string>& files,
                                 const std::function<void()>& beforeMessage = {});

// The source messages (folder path with its separator, then name) that move
// records of this mailbox name, those the door can read and follow.
std::vector<std::string> PendingMoveSources(const MailboxDoor& door);

}  // namespace veltrane::common
