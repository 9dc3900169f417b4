// Message files and their companions, made under unique names.
#include "server/mail/store/message_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/fifo_semaphore.h"
#include "server/engine/base/log.h"
#include "server/mail/fault_seam.h"
#include "server/mail/store/message_creation.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

constexpr int kMaxFailedCreates = 5;

}  // namespace

std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder.push_back('/');
    return folder;
}

namespace {

// The outbox, spool and mailbox name locks of the running engine; none in a
// bare test set-up.
engine::CFifoSemaphore* NameLock(MailContext& context, int which) {
    auto* second = context.runtime.second.get();
    if (!second) return nullptr;
    switch (which) {
        case 0:
            return second->outboxFileNames.get();
        case 1:
            return second->spoolFileNames.get();
        default:
            return second->mailboxFileNames.get();
    }
}

class NameLockGuard {
  public:
    explicit NameLockGuard(engine::CFifoSemaphore* lock) : lock_(lock) {
        engine::AcquireFifoSemaphore(lock_);
    }
    ~NameLockGuard() { engine::ReleaseFifoSemaphore(lock_); }
    NameLockGuard(const NameLockGuard&) = delete;
    NameLockGuard& operator=(const NameLockGuard&) = delete;

  private:
    engine::CFifoSemaphore* lock_;
};

// Makes a name exactly as spelled, never over an existing entry, relative
// to an open folder (AT_FDCWD: name is a path); the caller has already
// resolved the folder's spelling. errno tells why on failure.
sys::UniqueFd CreateExactAt(int folder, const char* name, int flags) {
    constexpr mode_t kMode = 0600;
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_CREAT | O_EXCL | O_CLOEXEC, kMode);
    } while (fd < 0 && errno == EINTR);
    sys::UniqueFd file(fd);
    if (file.valid() && ::fchmod(fd, kMode) != 0) {
        const int error = errno;
        file.reset();
        (void)::unlinkat(folder, name, 0);
        errno = error;
    }
    return file;
}

// An open folder, shared by the threads that make names in it: the creates,
// removals and flushes of a message and its companions are done relative to
// it, so the folder's path is not walked again for each of them. Only a few
// are kept open, and only while their folder is in use, so that they never
// eat into the descriptors kept in reserve for connections.
constexpr int kFolderHandlesKept = 16;
constexpr std::int64_t kFolderHandleIdleSeconds = 2;
std::atomic<int> openFolderHandles{0};

struct FolderHandle {
    sys::UniqueFd fd;
    dev_t device = 0;  // the file system it is on
    ~FolderHandle() {
        if (fd.valid()) openFolderHandles.fetch_sub(1);
    }
};

// The folder open, or null when too many are open already or it would not open.
std::shared_ptr<FolderHandle> OpenFolderHandle(const std::string& folder) {
    if (openFolderHandles.fetch_add(1) >= kFolderHandlesKept) {
        openFolderHandles.fetch_sub(1);
        return nullptr;
    }
    auto handle = std::make_shared<FolderHandle>();
    handle->fd.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!handle->fd.valid() || ::fstat(handle->fd.get(), &st) != 0) {
        if (!handle->fd.valid()) openFolderHandles.fetch_sub(1);
        return nullptr;
    }
    handle->device = st.st_dev;
    return handle;
}

// The three-byte marks (a lock, a receiving mark, a read mark) are made as
// further names of one unnamed file per file system that already holds their
// bytes, instead of as files of their own. A delivery makes and removes
// several of them: as names of one file they cost the file system a folder
// entry each and no new file, whose allocation grows slow where many files
// were removed lately. What they hold, their names and the exclusive making
// are the same; nothing reads their times.
struct MarkTemplate {
    dev_t device = 0;
    std::string content;
    sys::UniqueFd fd;
};

// The unnamed file holding content on the folder's file system, made anew
// when it is the one that failed (its last name went, so no further name can
// be given to it: with one message at a time that happens once per message,
// and still spares the other marks a file each); null when none can be made.
std::shared_ptr<MarkTemplate> TemplateFor(const FolderHandle& folder, std::string_view content,
                                          const MarkTemplate* failed) {
    static std::mutex mutex;
    static std::vector<std::shared_ptr<MarkTemplate>> templates;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = std::find_if(templates.begin(), templates.end(), [&](const auto& t) {
        return t->device == folder.device && t->content == content;
    });
    if (it != templates.end() && it->get() != failed) return *it;
    auto made = std::make_shared<MarkTemplate>();
    made->device = folder.device;
    made->content = std::string(content);
    made->fd.reset(::openat(folder.fd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    // Not flushed, as a mark written as a file of its own never was: a mark
    // counts by its name.
    if (!made->fd.valid() || ::fchmod(made->fd.get(), 0600) != 0 ||
        !sys::WriteAll(made->fd.get(), content).ok())
        return nullptr;
    if (it != templates.end())
        *it = made;
    else
        templates.push_back(made);
    return made;
}

bool IsMarkContent(std::string_view content) {
    return content == kLockContent || content == kReceivingContent || content == kReadMarkContent;
}

// Makes a small file exclusively: name relative to the folder (or a path
// when there is none), holding content. 0, or the errno of the failure
// (EEXIST: the name is taken).
int MakeSmallFile(const FolderHandle* folder, const char* name, std::string_view content) {
    const int at = folder ? folder->fd.get() : AT_FDCWD;
    if (folder && IsMarkContent(content)) {
        std::shared_ptr<MarkTemplate> failed;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::shared_ptr<MarkTemplate> mark = TemplateFor(*folder, content, failed.get());
            if (!mark) break;
            char source[32];
            std::snprintf(source, sizeof source, "/proc/self/fd/%d", mark->fd.get());
            if (::linkat(AT_FDCWD, source, at, name, AT_SYMLINK_FOLLOW) == 0) return 0;
            if (errno == EEXIST) return EEXIST;
            // ENOENT: the unnamed file lost its last name and takes no more;
            // anything else (no /proc, too many names): a file of its own.
            if (errno != ENOENT) break;
            failed = mark;
        }
    }
    sys::UniqueFd fd = CreateExactAt(at, name, O_WRONLY);
    if (!fd.valid()) return errno;
    if (!sys::WriteAll(fd.get(), content).ok() || !fd.Close().ok()) {
        const int error = errno ? errno : EIO;
        fd.reset();
        (void)::unlinkat(at, name, 0);
        return error;
    }
    return 0;
}

// A folder's entry names in upper case from one reading of it, grouped by
// the eight characters before the dot ("01LCVB00" -> ".MSG", ".LCK"); other
// names can never meet a message name and are left out.
using StemNames = std::unordered_map<std::string, std::vector<std::string>>;

StemNames ReadStemNames(const std::string& folder) {
    StemNames names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() < 9 || name[8] != '.') continue;
        const std::string folded = sys::Upper(name);
        names[folded.substr(0, 8)].push_back(folded.substr(8));
    }
    ::closedir(dir);
    return names;
}

// Runs of consecutive name values, first -> last.
using TakenRuns = std::map<std::uint32_t, std::uint32_t>;

// A companion's extension after its dot, as written ("." + ExtensionOf) and
// in upper case, as the names read from a folder are compared.
std::string DottedExtension(Companion kind) {
    return "." + std::string(ExtensionOf(kind));
}
const std::string kDottedLock = DottedExtension(Companion::kLock);
const std::string kFoldedMessage = sys::Upper(DottedExtension(Companion::kMessage));
const std::string kFoldedLock = sys::Upper(kDottedLock);
// What other programs leave beside a mailbox message: a new message never
// takes a name whose read mark, receiving mark or move record still stands.
const std::string kFoldedStanding[] = {sys::Upper(DottedExtension(Companion::kReadMark)),
                                       sys::Upper(DottedExtension(Companion::kReceivingMark)),
                                       sys::Upper(DottedExtension(Companion::kMoveRecord))};

// The value a stem in upper case names (the inverse of MessageFileName);
// nothing for a stem no value is written as.
std::optional<std::uint32_t> NameValueOf(std::string_view foldedStem) {
    if (foldedStem.size() != 8) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : foldedStem) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'V')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 32 + static_cast<std::uint64_t>(digit);
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

void AddTakenValue(TakenRuns& runs, std::uint32_t value) {
    auto next = runs.upper_bound(value);
    if (next != runs.begin()) {
        auto previous = std::prev(next);
        if (previous->second >= value) return;
        if (previous->second + 1 == value) {
            previous->second = value;
            if (next != runs.end() && value != UINT32_MAX && next->first == value + 1) {
                previous->second = next->second;
                runs.erase(next);
            }
            return;
        }
    }
    if (next != runs.end() && value != UINT32_MAX && next->first == value + 1) {
        const std::uint32_t last = next->second;
        runs.erase(next);
        runs.emplace(value, last);
        return;
    }
    runs.emplace(value, value);
}

void NoteMessageOrLock(TakenRuns& runs, std::string_view foldedStem,
                       std::string_view foldedExtension) {
    if (foldedExtension != kFoldedMessage && foldedExtension != kFoldedLock) return;
    if (const auto value = NameValueOf(foldedStem)) AddTakenValue(runs, *value);
}

// The first value from value on that is in no run (it wraps past the largest).
std::uint32_t PastTakenRun(const TakenRuns& runs, std::uint32_t value) {
    for (;;) {
        auto after = runs.upper_bound(value);
        if (after == runs.begin()) return value;
        const auto run = std::prev(after);
        if (run->second < value) return value;
        if (run->second == UINT32_MAX && run->first == 0) return value;  // every value taken
        value = run->second + 1;
    }
}

// What this process knows of one folder's names, so that creating a name
// needs no reading of the whole folder: the folder is read at most once per
// clock second, and in between every exclusive create corrects the picture
// with its own answer: a name made here or found taken (EEXIST) is added.
// Entries deleted since the reading only make a name look taken, which costs
// one skipped value; an entry another program made since the reading in a
// spelling of its own is seen at the next reading.
struct FolderNames {
    std::mutex mutex;
    // The folder read: device, inode and birth time (an inode number is
    // soon given to a folder made anew).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t bornSeconds = 0;
    std::uint32_t bornNanoseconds = 0;
    bool read = false;
    bool reading = false;
    std::int64_t readAt = 0;  // the clock's second of the reading
    StemNames byStem;
    // The name values among byStem's stems that have a message or a lock,
    // as runs of consecutive values (first -> last). Past a thousand new
    // names a second in one folder the values of each second are used up,
    // and a creation starts among the names made ahead of the clock: it
    // passes over such a run at once instead of trying hundreds of names one
    // by one while it holds the folder's name lock.
    TakenRuns messageOrLock;
    std::shared_ptr<FolderHandle> handle;  // the folder read, open; null when it would not open

    // Callers hold mutex.
    bool Taken(const std::string& foldedStem, const std::string& foldedExtension) const {
        auto it = byStem.find(foldedStem);
        return it != byStem.end() &&
               std::find(it->second.begin(), it->second.end(), foldedExtension) != it->second.end();
    }
    void Add(const std::string& foldedStem, const std::string& foldedExtension) {
        auto& extensions = byStem[foldedStem];
        if (std::find(extensions.begin(), extensions.end(), foldedExtension) == extensions.end())
            extensions.push_back(foldedExtension);
        NoteMessageOrLock(messageOrLock, foldedStem, foldedExtension);
    }
};

constexpr std::size_t kKnownFoldersKept = 256;
constexpr std::int64_t kKnownFolderIdleSeconds = 60;

// The folder's known names, read again when the clock's second has moved on
// since the last reading or the folder is not the one read (made anew).
struct FolderRegistry {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<FolderNames>> folders;
};

FolderRegistry& KnownFolders() {
    static FolderRegistry registry;
    return registry;
}

std::shared_ptr<FolderNames> KnownFolder(const std::string& base, std::int64_t now) {
    std::mutex& registryMutex = KnownFolders().mutex;
    auto& registry = KnownFolders().folders;
    struct statx sx {};
    if (::statx(AT_FDCWD, base.c_str(), 0, STATX_INO | STATX_BTIME, &sx) != 0) sx = {};
    const std::uint64_t device = (std::uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
    if (!(sx.stx_mask & STATX_BTIME)) sx.stx_btime = {};
    std::shared_ptr<FolderNames> known;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        // Once a second: folders no longer in use give their descriptor back,
        // and when many are known the long unused ones are forgotten.
        static std::int64_t sweptAt = 0;
        if (sweptAt != now) {
            sweptAt = now;
            const bool forget = registry.size() > kKnownFoldersKept;
            for (auto it = registry.begin(); it != registry.end();) {
                std::unique_lock<std::mutex> entry(it->second->mutex, std::try_to_lock);
                const bool unused = entry.owns_lock() && !it->second->reading;
                if (unused && now - it->second->readAt > kFolderHandleIdleSeconds)
                    it->second->handle.reset();
                const bool idle =
                    unused && forget && now - it->second->readAt > kKnownFolderIdleSeconds;
                entry = {};
                it = idle ? registry.erase(it) : std::next(it);
            }
        }
        auto& slot = registry[base];
        if (!slot) slot = std::make_shared<FolderNames>();
        known = slot;
    }
    std::unique_lock<std::mutex> lock(known->mutex);
    const bool sameFolder = known->device == device && known->inode == sx.stx_ino &&
                            known->bornSeconds == sx.stx_btime.tv_sec &&
                            known->bornNanoseconds == sx.stx_btime.tv_nsec;
    if (known->read && sameFolder && (known->readAt == now || known->reading)) return known;
    if (known->reading) {
        // Another thread reads a folder made anew; wait for its picture.
        lock.unlock();
        while (true) {
            sys::WaitMilliseconds(1);
            lock.lock();
            if (!known->reading) return known;
            lock.unlock();
        }
    }
    known->reading = true;
    const bool reopen = !(known->read && sameFolder && known->handle);
    lock.unlock();
    StemNames names = ReadStemNames(base);
    TakenRuns runs;
    for (const auto& [stem, extensions] : names)
        for (const auto& extension : extensions) NoteMessageOrLock(runs, stem, extension);
    std::shared_ptr<FolderHandle> handle;
    if (reopen) handle = OpenFolderHandle(base);
    lock.lock();
    // Threads that still use the folder opened before keep it open.
    if (reopen) known->handle = std::move(handle);
    // Names this process added while the folder was being read may be
    // missing from the new picture; an exclusive create then finds them.
    known->byStem = std::move(names);
    known->messageOrLock = std::move(runs);
    known->device = device;
    known->inode = sx.stx_ino;
    known->bornSeconds = sx.stx_btime.tv_sec;
    known->bornNanoseconds = sx.stx_btime.tv_nsec;
    known->readAt = now;
    known->read = true;
    known->reading = false;
    return known;
}

// The stems this thread gave its newest messages, with the entries of the
// folder that shared each stem (in upper case) when it was chosen. A
// companion of such a message (<stem>.LCC, .msr, .LST ...) then needs no
// further reading of the folder: a name that was not there in any case can
// only be there now in the spelling this server writes. Kept for a few
// messages and a short time only, as companions are written and removed by
// the thread that made the message, right after making it.
struct RecentStem {
    std::string base;                      // the folder, with its separator
    std::string stem;                      // eight characters, as spelled
    std::vector<std::string> taken;        // the extensions, ".MSR"
    std::shared_ptr<FolderHandle> folder;  // base, open; may be null
    std::chrono::steady_clock::time_point made;
};
constexpr std::size_t kRecentStems = 8;
constexpr auto kRecentStemLife = std::chrono::seconds(30);
thread_local std::array<RecentStem, kRecentStems> recentStems;
thread_local std::size_t nextRecentStem = 0;

void RememberStem(const std::string& base, const std::string& stem, std::vector<std::string> taken,
                  std::shared_ptr<FolderHandle> folder) {
    // A name made again after its message went replaces what was known of it.
    for (RecentStem& older : recentStems)
        if (older.stem == stem && older.base == base) older.stem.clear();
    RecentStem& recent = recentStems[nextRecentStem++ % kRecentStems];
    recent.base = base;
    recent.stem = stem;
    recent.taken = std::move(taken);
    recent.folder = std::move(folder);
    recent.made = std::chrono::steady_clock::now();
}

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
std::optional<KnownName> KnownCompanion(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.size() - slash - 1 != 12 || path[slash + 9] != '.')
        return std::nullopt;
    const std::string_view name = std::string_view(path).substr(slash + 1);
    const auto now = std::chrono::steady_clock::now();
    for (const RecentStem& recent : recentStems) {
        if (recent.stem.empty() || now - recent.made > kRecentStemLife) continue;
        if (name.substr(0, 8) != recent.stem || recent.base.size() != slash + 1 ||
            path.compare(0, slash + 1, recent.base) != 0)
            continue;
        const std::string folded = sys::Upper(name.substr(8));
        KnownName known;
        known.taken =
            std::find(recent.taken.begin(), recent.taken.end(), folded) != recent.taken.end();
        known.folder = recent.folder;
        known.name = known.folder ? std::string(name) : path;
        return known;
    }
    return std::nullopt;
}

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
                                     const char* failedLine = nullptr, bool heldLock = false) {
    auto resolved = sys::ResolvePath(WithSeparator(folder));
    const std::string base = WithSeparator(resolved ? *resolved : folder);
    const std::string dottedExtension = DottedExtension(kind);
    const std::string foldedExtension = sys::Upper(dottedExtension);
    const std::shared_ptr<FolderNames> known = KnownFolder(base, context.clock.Now());
    std::shared_ptr<FolderHandle> folderHandle;
    {
        std::lock_guard<std::mutex> lock(known->mutex);
        folderHandle = known->handle;
    }
    // Names relative to the open folder; paths when it would not open.
    const int at = folderHandle ? folderHandle->fd.get() : AT_FDCWD;
    const auto noteTaken = [&known](const std::string& foldedStem, const std::string& ext) {
        std::lock_guard<std::mutex> lock(known->mutex);
        known->Add(foldedStem, ext);
    };

    NameLockGuard guard(nameLock);
    std::uint32_t value = FirstNameValue(context);
    int failed = 0;
    // A message made with its lock passes over a name with either, so the
    // runs of such names are passed over whole.
    const bool passRuns = withLock && foldedExtension == kFoldedMessage;
    while (failed < kMaxFailedCreates) {
        if (context.ShuttingDown()) break;
        std::string stem;
        std::string foldedStem;
        std::vector<std::string> stemTaken;
        {
            std::lock_guard<std::mutex> lock(known->mutex);
            if (passRuns) value = PastTakenRun(known->messageOrLock, value);
            stem = MessageFileName(value++);
            foldedStem = sys::Upper(stem);
            if (known->Taken(foldedStem, foldedExtension) ||
                (withLock && known->Taken(foldedStem, kFoldedLock)) ||
                (heldLock && std::any_of(std::begin(kFoldedStanding), std::end(kFoldedStanding),
                                         [&](const std::string& standing) {
                                             return known->Taken(foldedStem, standing);
                                         })))
                continue;
            if (auto it = known->byStem.find(foldedStem); it != known->byStem.end())
                stemTaken = it->second;
        }
        const std::string messagePath = base + stem + dottedExtension;
        const std::string lockPath = base + stem + kDottedLock;
        // A lock of this exact spelling is found by the lock's own exclusive
        // create below, which then gives the name up: no lookup before it.
        const std::string messageName = folderHandle ? stem + dottedExtension : messagePath;
        const std::string lockName = folderHandle ? stem + kDottedLock : lockPath;
        // The lock comes first: a pass that lists the folder (the spool's,
        // beside the pick-up pass that makes spool copies) takes a message
        // file whose lock it does not find, so a message file never stands
        // without its lock while it is being made. A kill between the two
        // leaves a lock without its message, which start-up removes.
        sys::UniqueFd lockHold;
        if (withLock) {
            int made = 0;
            if (heldLock) {
                auto held = common::MakeHeldLock(at, lockName);
                if (held)
                    lockHold = std::move(*held);
                else
                    made = held.error().code ? held.error().code : EIO;
            } else {
                made = MakeSmallFile(folderHandle.get(), lockName.c_str(), kLockContent);
            }
            if (made != 0) {
                if (made == EEXIST)
                    noteTaken(foldedStem, kFoldedLock);
                else
                    ++failed;
                continue;
            }
            noteTaken(foldedStem, kFoldedLock);
            (void)FaultAt(FaultPoint::kNamingMessage);
        }
        sys::UniqueFd created = CreateExactAt(at, messageName.c_str(), O_RDWR);
        if (!created.valid()) {
            const int code = errno;
            // The name is given up with the lock made for it.
            if (withLock) (void)::unlinkat(at, lockName.c_str(), 0);
            if (code == EEXIST) {
                noteTaken(foldedStem, foldedExtension);
                continue;
            }
            if (failedLine) engine::LogEventFormat(engine::kLogDiagnostic, failedLine, messagePath);
            ++failed;
            continue;
        }
        noteTaken(foldedStem, foldedExtension);
        NewMessage message;
        message.file = std::move(created);
        message.messagePath = messagePath;
        if (withLock) message.lockPath = lockPath;
        message.lockHold = std::move(lockHold);
        RememberStem(base, stem, std::move(stemTaken), std::move(folderHandle));
        return message;
    }
    return std::nullopt;
}

}  // namespace

void ForgetFolderNames() {
    {
        std::lock_guard<std::mutex> lock(KnownFolders().mutex);
        KnownFolders().folders.clear();
    }
    recentStems = {};
    nextRecentStem = 0;
}

std::string MessageFileName(std::uint32_t value) {
    std::string digits = ToBase(value, 32);
    if (digits.size() > 8) digits = digits.substr(digits.size() - 8);
    return std::string(8 - digits.size(), '0') + digits;
}

std::uint32_t FirstNameValue(MailContext& context) {
    const auto now = static_cast<std::uint32_t>(context.clock.Now());
    auto& counter = context.runtime.messageNameCounter;
    int old = counter.load();
    while (!counter.compare_exchange_weak(old, old > 1000 ? 0 : old + 1)) {
    }
    return static_cast<std::uint32_t>(old) + now * 1000u;
}

std::string NewMessage::Companion(common::Companion kind) const {
    return CompanionPath(messagePath, kind);
}

std::optional<NewMessage> GetFreeOutBoxFile(MailContext& context, Companion kind) {
    std::optional<NewMessage> message;
    message = CreateLoop(context, NameLock(context, 0), context.Folder(engine::kOutboxDir), kind,
                         true, "GetFreeOutBoxFile failed on %s");
    if (!message) {
        engine::LogEventFormat(engine::kLogDiagnostic, "Spooling inbound message to %s",
                               context.Folder(engine::kOutboxDir));
        return std::nullopt;
    }
    engine::LogEventFormat(engine::kLogDiagnostic, "Spooling inbound message to %s",
                           message->messagePath);
    return message;
}

std::optional<NewMessage> FreeSpoolFile(MailContext& context, int socket) {
    std::string prefix = "[Server] ";
    if (socket != -1) {
        prefix.assign(1, '[');
        prefix += ToBase(static_cast<std::uint32_t>(socket), 32);
        prefix += "] ";
    }
    std::optional<NewMessage> message;
    message = CreateLoop(context, NameLock(context, 1), context.Folder(engine::kSpoolDir),
                         Companion::kMessage, true);
    if (!message) return std::nullopt;
    LogEvent(engine::kLogDiagnostic, prefix + "Creating lock file " + message->lockPath);
    LogEvent(engine::kLogInformational, prefix + "Spooling message to " + message->messagePath);
    return message;
}

std::optional<NewMessage> GetFreeMessageFile(MailContext& context, const std::string& folder,
                                             bool withLock, Companion kind) {
    return CreateLoop(context, nullptr, folder, kind, withLock);
}

std::string MailboxFolder(const MailContext& context, const engine::UserRecord& account) {
    return WithSeparator(context.Folder(engine::kUsersDir) + account.mailStoreDirectory);
}

std::optional<std::string> MailStoreDirectoryRefusal(const engine::UserRecord& account) {
    const std::string& directory = account.mailStoreDirectory;
    if (directory.find("..") != std::string::npos)
        return "Mail store directory " + directory + " of " + account.accountName +
               " leaves the users folder";
    if (sys::NamesForeignVolume(directory))
        return "Mail store directory " + directory + " of " + account.accountName +
               " names a drive or volume";
    return std::nullopt;
}

std::optional<NewMessage> FreeMailFile(MailContext& context, const engine::UserRecord& account) {
    if (account.mailStoreDirectory.empty()) return std::nullopt;
    if (context.state.users && context.state.users->UserCount() == 0 &&
        !context.state.enableUserLink.load())
        return std::nullopt;
    if (const auto refusal = MailStoreDirectoryRefusal(account)) {
        LogEvent(engine::kLogNone, *refusal);
        return std::nullopt;
    }
    const std::string folder = MailboxFolder(context, account);
    std::optional<NewMessage> message;
    message = CreateLoop(context, NameLock(context, 2), folder, Companion::kMessage, true, nullptr,
                         true);
    engine::LogEventFormat(engine::kLogDiagnostic, "Spooling mail to %s",
                           message ? message->messagePath : folder);
    return message;
}

std::optional<NewMessage> ReplicateInbound(MailContext& context) {
    auto message =
        CreateLoop(context, nullptr, context.Folder(engine::kSafeDir), Companion::kMessage, false);
    if (message)
        engine::LogEventFormat(engine::kLogVerbose, "Replicating inbound message to %s",
                               message->messagePath);
    return message;
}

int WriteCompanionFile(const std::string& path, std::string_view content) {
    // A name known to be free is made as spelled; one that looked taken is
    // looked up again, since what was known may be older than the folder.
    const std::optional<KnownName> known = KnownCompanion(path);
    if (known && !known->taken)
        return MakeSmallFile(known->folder.get(), known->name.c_str(), content) == 0 ? 0 : -1;
    auto created = sys::CreateFileExclusive(path, O_WRONLY);
    if (!created.ok()) return -1;
    sys::UniqueFd fd = std::move(*created);
    if (!sys::WriteAll(fd.get(), content).ok()) {
        fd.reset();
        (void)sys::DeleteFile(path);
        return -1;
    }
    if (!fd.Close().ok()) {
        (void)sys::DeleteFile(path);
        return -1;
    }
    return 0;
}

std::string PriorityFileContent(std::int32_t priority) {
    const auto v = static_cast<std::uint32_t>(priority);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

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
    if (FaultAt(FaultPoint::kLeaveOutFlush)) return true;
    return folderFd >= 0 ? sys::FlushFile(folderFd).ok() : sys::FlushFolder(folder).ok();
}

// fdatasync, retried when interrupted: the contents and the size, which is
// all a reader of a new file needs.
bool SyncData(int fd) {
    if (FaultAt(FaultPoint::kLeaveOutFlush)) return true;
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
    if (FaultAt(FaultPoint::kLeaveOutFlush)) return true;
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
    if (FaultAt(FaultPoint::kRemoveMark)) return -1;
    const int removed =
        known ? ::unlinkat(known->At(), known->name.c_str(), 0) : ::unlink(mark.c_str());
    if (removed != 0 && errno != ENOENT) return -1;
    gone = removed != 0;
    return 0;
}

}  // namespace

int FlushMessage(int fd, const std::string& messagePath,
                 const std::vector<std::string>& companions, bool marked,
                 bool companionsFlushed) {
    // The data of every file first, then each folder once: one folder flush
    // makes the names of the message and all its companions durable together.
    if (fd >= 0 && (FaultAt(FaultPoint::kFlushData) || !FlushData(fd, marked))) return -1;
    std::vector<std::string> folders{sys::FolderOf(messagePath)};
    for (const auto& path : companions) {
        if (!companionsFlushed) {
            auto opened = sys::OpenFile(path, O_RDONLY);
            if (!opened.ok()) continue;
            if (FaultAt(FaultPoint::kFlushCompanion) || !FlushData(opened->get(), marked))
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
        if (FaultAt(FaultPoint::kFlushFolder) || !FlushFolder(folder, folderFd)) return -1;
    }
    (void)FaultAt(FaultPoint::kMessageDurable);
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
    for (const Companion kind :
         {Companion::kSessionRemoteList, Companion::kSessionRemoteDomainList, Companion::kSessionPriority})
        (void)RemoveFileIfPresent(message.Companion(kind));
    (void)FaultAt(FaultPoint::kTakeBack);
    // The receiving mark last: should the process end in between, what is
    // left is still a remnant to start-up recovery, never a message.
    (void)RemoveFileIfPresent(message.messagePath);
    if (!message.lockPath.empty()) (void)RemoveFileIfPresent(message.lockPath);
    message.lockHold.reset();
    (void)RemoveFileIfPresent(message.Companion(Companion::kReceivingMark));
    message.lockPath.clear();
}

std::string CompanionPath(std::string_view path, Companion kind) {
    return common::CompanionName(path, kind);
}

std::string CompanionPattern(const std::string& folder, Companion kind) {
    return folder + common::PatternOf(kind);
}

std::optional<MessageSave> MessageSave::Receiving(std::optional<NewMessage> made) {
    if (!made) return std::nullopt;
    MessageSave save(std::move(*made));
    // Every message made under a lock is marked while it is written, by the
    // store whoever makes it: a crash then never leaves part of one to be
    // taken for whole. The mark is a further name of a file, as the lock is,
    // and its removal is made durable by the commit's one folder flush.
    if (!save.message_.lockPath.empty() &&
        WriteCompanionFile(save.CompanionPath(Companion::kReceivingMark), kReceivingContent) != 0)
        return std::nullopt;  // the save, still open, is discarded
    return save;
}

std::optional<MessageSave> MessageSave::InOutbox(MailContext& context) {
    return Receiving(GetFreeOutBoxFile(context));
}

std::optional<MessageSave> MessageSave::InSpool(MailContext& context, int socket) {
    return Receiving(FreeSpoolFile(context, socket));
}

std::optional<MessageSave> MessageSave::InMailbox(MailContext& context,
                                                  const engine::UserRecord& account) {
    return Receiving(FreeMailFile(context, account));
}

std::optional<MessageSave> MessageSave::InFolder(MailContext& context, const std::string& folder,
                                                 bool withLock) {
    return Receiving(GetFreeMessageFile(context, folder, withLock));
}

std::optional<MessageSave> MessageSave::InSafe(MailContext& context) {
    return Receiving(ReplicateInbound(context));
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

bool MessageSave::CommitHeld(std::string filterRule) {
    HoldForFilter(std::move(filterRule));
    return Commit();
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
    bool whole = !FaultAt(FaultPoint::kFlushData) && (fd() < 0 || FlushData(fd(), Marked()));
    for (const auto& [kind, content] : companions_) {
        if (!whole) break;
        std::string companion = CompanionPath(kind);
        if (FaultAt(FaultPoint::kWriteCompanion) || WriteCompanionFile(companion, content) != 0) {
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
    bool whole = WriteWhole(written);
    for (const auto& companion : written) {
        if (!whole) break;
        auto opened = sys::OpenFile(companion, O_RDONLY);
        whole = opened.ok() && !FaultAt(FaultPoint::kFlushCompanion) &&
                FlushData(opened->get(), Marked());
    }
    if (!whole) {
        Discard();
        return false;
    }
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
    bool whole = prepared_ || WriteWhole(written);
    whole = whole &&
            FlushMessage(-1, message_.messagePath, written, Marked(), prepared_) == 0 &&
            message_.file.Close().ok();
    if (!whole) {
        Discard();
        return false;
    }
    open_ = false;
    if (keepLock) return true;
    if (!message_.lockPath.empty() && !FaultAt(FaultPoint::kReleaseLock))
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
        if (FaultAt(FaultPoint::kFlushFolder) || !FlushFolder(folder, -1)) return false;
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
    bool recorded =
        !FaultAt(FaultPoint::kWriteBatchRecord) && WriteCompanionFile(record, text) == 0;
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
    const bool recordGone =
        whole && !FaultAt(FaultPoint::kRemoveBatchRecord) && RemoveFileIfPresent(record) == 0;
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
        (void)FaultAt(FaultPoint::kMessageDurable);
        save.open_ = false;
        // One held for the filter keeps its lock: the filter lets it go.
        save.held_ = save.holding_;
        if (save.held_) continue;
        if (!save.message_.lockPath.empty() && !FaultAt(FaultPoint::kReleaseLock))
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
        for (const auto& held : companions_)
            (void)RemoveFileIfPresent(CompanionPath(held.first));
        DiscardMessage(message_);
    }
    open_ = false;
}

}  // namespace veltrane::mail
