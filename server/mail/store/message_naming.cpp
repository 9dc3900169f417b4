// The store's naming of new files: message names from the clock and a
// counter, what this process knows of each folder's names so a free one is
// found without reading the folder each time, and the exclusive making of
// a message, its lock and its small companions under their exact names.
#include "server/mail/store/message_naming.h"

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
#include "server/mail/store/message_creation.h"

namespace veltrane::mail {

namespace {

constexpr int kMaxFailedCreates = 5;

}  // namespace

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

namespace {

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

// Only a few folders are kept open, and only while they are in use, so that
// they never eat into the descriptors kept in reserve for connections.
constexpr int kFolderHandlesKept = 16;
constexpr std::int64_t kFolderHandleIdleSeconds = 2;
std::atomic<int> openFolderHandles{0};

}  // namespace

FolderHandle::~FolderHandle() {
    if (fd.valid()) openFolderHandles.fetch_sub(1);
}

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

std::optional<NewMessage> CreateLoop(MailContext& context, engine::CFifoSemaphore* nameLock,
                                     const std::string& folder, Companion kind, bool withLock,
                                     const char* failedLine, bool heldLock) {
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
        NewMessage message;
        if (heldLock) {
            // A mailbox message is placed by the mailbox door's first steps,
            // as every program places one: its lock, its receiving mark,
            // its file.
            Companion standing = Companion::kMessage;
            // The mark as the store makes its marks: a further name of a
            // file that holds its bytes.
            const common::MarkMaker mark = [&folderHandle](int, const std::string& name) {
                return MakeSmallFile(folderHandle.get(), name.c_str(), kReceivingContent);
            };
            auto start = common::BeginPlacingAt(at, messageName, lockName, &standing, mark);
            if (!start) {
                if (start.error().code != EEXIST) {
                    if (failedLine)
                        engine::LogEventFormat(engine::kLogDiagnostic, failedLine, messagePath);
                    ++failed;
                } else if (standing == Companion::kMessage) {
                    noteTaken(foldedStem, foldedExtension);
                } else {
                    noteTaken(foldedStem, sys::Upper(DottedExtension(standing)));
                }
                continue;
            }
            noteTaken(foldedStem, kFoldedLock);
            message.lockHold = std::move(start->lock);
            message.file = std::move(start->file);
            message.marked = true;
        } else {
            if (withLock) {
                const int made = MakeSmallFile(folderHandle.get(), lockName.c_str(), kLockContent);
                if (made != 0) {
                    if (made == EEXIST)
                        noteTaken(foldedStem, kFoldedLock);
                    else
                        ++failed;
                    continue;
                }
                noteTaken(foldedStem, kFoldedLock);
                (void)common::MailboxStepReached(common::MailboxStep::kNamingMessage);
            }
            message.file = CreateExactAt(at, messageName.c_str(), O_RDWR);
            if (!message.file.valid()) {
                const int code = errno;
                // The name is given up with the lock made for it.
                if (withLock) (void)::unlinkat(at, lockName.c_str(), 0);
                if (code == EEXIST) {
                    noteTaken(foldedStem, foldedExtension);
                    continue;
                }
                if (failedLine)
                    engine::LogEventFormat(engine::kLogDiagnostic, failedLine, messagePath);
                ++failed;
                continue;
            }
        }
        noteTaken(foldedStem, foldedExtension);
        message.messagePath = messagePath;
        if (withLock) message.lockPath = lockPath;
        RememberStem(base, stem, std::move(stemTaken), std::move(folderHandle));
        return message;
    }
    return std::nullopt;
}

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

std::string CompanionPath(std::string_view path, Companion kind) {
    return common::CompanionName(path, kind);
}

std::string CompanionPattern(const std::string& folder, Companion kind) {
    return folder + common::PatternOf(kind);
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

}  // namespace veltrane::mail
