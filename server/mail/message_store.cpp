// Message files and their companions, made under unique names.
#include "server/mail/message_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/fifo_semaphore.h"
#include "server/engine/log.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

constexpr int kMaxFailedCreates = 5;

std::string ToBase(std::uint64_t value, unsigned base) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (value == 0) return "0";
    std::string text;
    while (value > 0) {
        text.push_back(kDigits[value % base]);
        value /= base;
    }
    std::reverse(text.begin(), text.end());
    return text;
}

std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder.push_back('/');
    return folder;
}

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

// Makes path exactly as spelled, never over an existing entry; the caller
// has already resolved the folder's spelling. errno tells why on failure.
sys::UniqueFd CreateExact(const std::string& path, int flags) {
    constexpr mode_t kMode = 0600;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, kMode);
    } while (fd < 0 && errno == EINTR);
    sys::UniqueFd file(fd);
    if (file.valid() && ::fchmod(fd, kMode) != 0) {
        const int error = errno;
        file.reset();
        (void)::unlink(path.c_str());
        errno = error;
    }
    return file;
}

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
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
        const std::string folded = Folded(name);
        names[folded.substr(0, 8)].push_back(folded.substr(8));
    }
    ::closedir(dir);
    return names;
}

// What this process knows of one folder's names. Creating a name used to
// mean reading the whole folder; now the folder is read at most once per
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
    }
};

constexpr std::size_t kKnownFoldersKept = 256;
constexpr std::int64_t kKnownFolderIdleSeconds = 60;

// The folder's known names, read again when the clock's second has moved on
// since the last reading or the folder is not the one read (made anew).
std::shared_ptr<FolderNames> KnownFolder(const std::string& base, std::int64_t now) {
    static std::mutex registryMutex;
    static std::unordered_map<std::string, std::shared_ptr<FolderNames>> registry;
    struct statx sx {};
    if (::statx(AT_FDCWD, base.c_str(), 0, STATX_INO | STATX_BTIME, &sx) != 0) sx = {};
    const std::uint64_t device = (std::uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
    if (!(sx.stx_mask & STATX_BTIME)) sx.stx_btime = {};
    std::shared_ptr<FolderNames> known;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        if (registry.size() > kKnownFoldersKept) {
            for (auto it = registry.begin(); it != registry.end();) {
                std::unique_lock<std::mutex> entry(it->second->mutex, std::try_to_lock);
                const bool idle = entry.owns_lock() && !it->second->reading &&
                                  now - it->second->readAt > kKnownFolderIdleSeconds;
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
    lock.unlock();
    StemNames names = ReadStemNames(base);
    lock.lock();
    // Names this process added while the folder was being read may be
    // missing from the new picture; an exclusive create then finds them.
    known->byStem = std::move(names);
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
    std::string base;                // the folder, with its separator
    std::string stem;                // eight characters, as spelled
    std::vector<std::string> taken;  // the extensions, ".MSR"
    std::chrono::steady_clock::time_point made;
};
constexpr std::size_t kRecentStems = 8;
constexpr auto kRecentStemLife = std::chrono::seconds(30);
thread_local std::array<RecentStem, kRecentStems> recentStems;
thread_local std::size_t nextRecentStem = 0;

void RememberStem(const std::string& base, const std::string& stem,
                  std::vector<std::string> taken) {
    // A name made again after its message went replaces what was known of it.
    for (RecentStem& older : recentStems)
        if (older.stem == stem && older.base == base) older.stem.clear();
    RecentStem& recent = recentStems[nextRecentStem++ % kRecentStems];
    recent.base = base;
    recent.stem = stem;
    recent.taken = std::move(taken);
    recent.made = std::chrono::steady_clock::now();
}

// For a companion of a message this thread made lately: whether the folder
// held that name, in any case, when the message was made. Nothing when the
// path is not known here.
std::optional<bool> KnownCompanion(const std::string& path) {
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
        const std::string folded = Folded(name.substr(8));
        return std::find(recent.taken.begin(), recent.taken.end(), folded) != recent.taken.end();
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
std::optional<NewMessage> CreateLoop(MailContext& context, engine::CFifoSemaphore* nameLock,
                                     const std::string& folder, std::string_view extension,
                                     bool withLock, const char* failedLine = nullptr) {
    auto resolved = sys::ResolvePath(WithSeparator(folder));
    const std::string base = WithSeparator(resolved ? *resolved : folder);
    std::string dottedExtension(1, '.');
    dottedExtension += extension;
    const std::string foldedExtension = Folded(dottedExtension);
    const std::string foldedLock = ".LCK";
    const std::shared_ptr<FolderNames> known = KnownFolder(base, context.clock.Now());
    const auto noteTaken = [&known](const std::string& foldedStem, const std::string& ext) {
        std::lock_guard<std::mutex> lock(known->mutex);
        known->Add(foldedStem, ext);
    };

    NameLockGuard guard(nameLock);
    std::uint32_t value = FirstNameValue(context);
    int failed = 0;
    while (failed < kMaxFailedCreates) {
        if (context.ShuttingDown()) break;
        const std::string stem = MessageFileName(value++);
        const std::string foldedStem = Folded(stem);
        std::vector<std::string> stemTaken;
        {
            std::lock_guard<std::mutex> lock(known->mutex);
            if (known->Taken(foldedStem, foldedExtension) ||
                (withLock && known->Taken(foldedStem, foldedLock)))
                continue;
            if (auto it = known->byStem.find(foldedStem); it != known->byStem.end())
                stemTaken = it->second;
        }
        const std::string messagePath = base + stem + dottedExtension;
        const std::string lockPath = base + stem + ".LCK";
        struct stat st;
        if (withLock && ::lstat(lockPath.c_str(), &st) == 0) {
            noteTaken(foldedStem, foldedLock);
            continue;
        }
        sys::UniqueFd created = CreateExact(messagePath, O_RDWR);
        if (!created.valid()) {
            if (errno == EEXIST) {
                noteTaken(foldedStem, foldedExtension);
                continue;
            }
            if (failedLine) engine::LogEventFormat(4, failedLine, messagePath);
            ++failed;
            continue;
        }
        noteTaken(foldedStem, foldedExtension);
        NewMessage message;
        message.file = std::move(created);
        message.messagePath = messagePath;
        if (withLock) {
            sys::UniqueFd lock = CreateExact(lockPath, O_WRONLY);
            if (!lock.valid() || !sys::WriteAll(lock.get(), kLockContent).ok() ||
                !lock.Close().ok()) {
                const bool lockTaken = !lock.valid() && errno == EEXIST;
                lock.reset();
                if (!lockTaken) (void)::unlink(lockPath.c_str());
                message.file.reset();
                (void)::unlink(messagePath.c_str());
                if (lockTaken) noteTaken(foldedStem, foldedLock);
                if (!lockTaken) ++failed;
                continue;
            }
            message.lockPath = lockPath;
            noteTaken(foldedStem, foldedLock);
        }
        RememberStem(base, stem, std::move(stemTaken));
        return message;
    }
    return std::nullopt;
}

}  // namespace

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

std::string NewMessage::Companion(std::string_view extension) const {
    const std::size_t dot = messagePath.rfind('.');
    return messagePath.substr(0, dot + 1) + std::string(extension);
}

std::optional<NewMessage> GetFreeOutBoxFile(MailContext& context, std::string_view extension) {
    std::optional<NewMessage> message;
    message = CreateLoop(context, NameLock(context, 0), context.Folder(engine::kOutboxDir),
                         extension, true, "GetFreeOutBoxFile failed on %s");
    if (!message) {
        engine::LogEventFormat(4, "Spooling inbound message to %s",
                               context.Folder(engine::kOutboxDir));
        return std::nullopt;
    }
    engine::LogEventFormat(4, "Spooling inbound message to %s", message->messagePath);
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
    message =
        CreateLoop(context, NameLock(context, 1), context.Folder(engine::kSpoolDir), "MSG", true);
    if (!message) return std::nullopt;
    LogEvent(4, prefix + "Creating lock file " + message->lockPath);
    LogEvent(2, prefix + "Spooling message to " + message->messagePath);
    return message;
}

std::optional<NewMessage> GetFreeMessageFile(MailContext& context, const std::string& folder,
                                             bool withLock, std::string_view extension) {
    return CreateLoop(context, nullptr, folder, extension, withLock);
}

std::string MailboxFolder(const MailContext& context, const engine::UserRecord& account) {
    return WithSeparator(context.Folder(engine::kUsersDir) + account.mailStoreDirectory);
}

std::optional<NewMessage> FreeMailFile(MailContext& context, const engine::UserRecord& account) {
    if (account.mailStoreDirectory.empty()) return std::nullopt;
    if (context.state.users && context.state.users->UserCount() == 0 &&
        !context.state.enableUserLink.load())
        return std::nullopt;
    // A directory field must stay inside the users folder.
    if (account.mailStoreDirectory.find("..") != std::string::npos ||
        sys::NamesForeignVolume(account.mailStoreDirectory))
        return std::nullopt;
    const std::string folder = MailboxFolder(context, account);
    std::optional<NewMessage> message;
    message = CreateLoop(context, NameLock(context, 2), folder, "MSG", true);
    engine::LogEventFormat(4, "Spooling mail to %s", message ? message->messagePath : folder);
    return message;
}

std::optional<NewMessage> ReplicateInbound(MailContext& context) {
    auto message = CreateLoop(context, nullptr, context.Folder(engine::kSafeDir), "MSG", false);
    if (message)
        engine::LogEventFormat(3, "Replicating inbound message to %s", message->messagePath);
    return message;
}

int WriteCompanionFile(const std::string& path, std::string_view content) {
    sys::UniqueFd fd;
    // A name known to be free is made as spelled; one that looked taken is
    // looked up again, since what was known may be older than the folder.
    if (const std::optional<bool> known = KnownCompanion(path); known && !*known) {
        fd = CreateExact(path, O_WRONLY);
        if (!fd.valid()) return -1;
    } else {
        auto created = sys::CreateFileExclusive(path, O_WRONLY);
        if (!created.ok()) return -1;
        fd = std::move(*created);
    }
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

std::atomic<std::uint64_t> durableMessages{0};

// One folder's flushes, shared between the threads that wait for them: a
// flush that starts after a thread's entries were made covers them, so the
// threads that arrive while one runs share the next one instead of each
// queueing a flush of its own.
struct SharedFolderFlush {
    std::mutex mutex;
    std::condition_variable done;
    std::uint64_t requested = 0;  // callers so far
    std::uint64_t covered = 0;    // callers whose entries a finished flush covers
    bool running = false;
};

bool FlushFolderShared(const std::string& folder) {
    static std::mutex registryMutex;
    static std::unordered_map<std::string, std::unique_ptr<SharedFolderFlush>> registry;
    SharedFolderFlush* shared;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto& slot = registry[folder];
        if (!slot) slot = std::make_unique<SharedFolderFlush>();
        shared = slot.get();
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    const std::uint64_t mine = ++shared->requested;
    while (shared->covered < mine) {
        if (shared->running) {
            shared->done.wait(lock);
            continue;
        }
        shared->running = true;
        const std::uint64_t upTo = shared->requested;
        lock.unlock();
        const bool flushed = sys::FlushFolder(folder).ok();
        lock.lock();
        shared->running = false;
        if (flushed && upTo > shared->covered) shared->covered = upTo;
        shared->done.notify_all();
        // The callers it would have covered try again with a flush of their own.
        if (!flushed) return false;
    }
    return true;
}

// fdatasync, retried when interrupted: the contents and the size, which is
// all a reader of a new file needs.
bool FlushData(int fd) {
    int result;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

int FlushMessage(int fd, const std::string& messagePath,
                 const std::vector<std::string>& companions) {
    // The data of every file first, then each folder once: one folder flush
    // makes the names of the message and all its companions durable together.
    if (fd >= 0 && !FlushData(fd)) return -1;
    std::vector<std::string> folders{sys::FolderOf(messagePath)};
    for (const auto& path : companions) {
        auto opened = sys::OpenFile(path, O_RDONLY);
        if (!opened.ok()) continue;
        if (!FlushData(opened->get())) return -1;
        std::string folder = sys::FolderOf(path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    // With its data on disk the copy is whole, so its receiving mark goes now,
    // ahead of the folder flush that then makes its removal durable as well:
    // start-up recovery must never take a stored message for a cut-short one.
    if (!messagePath.empty()) {
        const std::size_t dot = messagePath.rfind('.');
        const std::string mark =
            (dot == std::string::npos ? messagePath : messagePath.substr(0, dot)) + ".LCC";
        if (::unlink(mark.c_str()) != 0 && errno != ENOENT) return -1;
    }
    for (const auto& folder : folders)
        if (!FlushFolderShared(folder)) return -1;
    durableMessages.fetch_add(1);
    return 0;
}

std::uint64_t DurableMessageCount() {
    return durableMessages.load();
}

int RemoveFileIfPresent(const std::string& path) {
    if (path.empty()) return 0;
    // The exact spelling first; only a miss needs the look without regard to case.
    if (::unlink(path.c_str()) == 0) return 0;
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    if (const std::optional<bool> known = KnownCompanion(path); known && !*known) return 0;
    if (!sys::PathExists(path)) return 0;
    return sys::DeleteFile(path).ok() ? 0 : -1;
}

void DiscardMessage(NewMessage& message) {
    message.file.reset();
    if (message.messagePath.empty()) return;
    for (const char* ext : {"msr", "msl", "pri", "LCC"})
        (void)RemoveFileIfPresent(message.Companion(ext));
    (void)RemoveFileIfPresent(message.messagePath);
    if (!message.lockPath.empty()) (void)RemoveFileIfPresent(message.lockPath);
    message.lockPath.clear();
}

int GetMailBoxStatus(MailContext& context, const engine::UserRecord& account,
                     MailboxListing& listing, bool statusOnly) {
    listing.entries.clear();
    if (context.state.users && context.state.users->UserCount() == 0) {
        LogEvent(2, "No POP clients configured on this server");
        return -1;
    }
    if (account.mailStoreDirectory.empty()) {
        LogEvent(2, "No mail store found for " + account.accountName);
        return -1;
    }
    const std::string folder = MailboxFolder(context, account);
    if (!sys::IsFolder(folder)) {
        engine::LogEventFormat(2, "Directory %s not found", folder);
        return -1;
    }
    // One reading of the folder gives the messages and the names of their
    // locks and read marks; each message is then looked at relative to the
    // folder's descriptor, so the path is walked once, not once per message.
    auto resolved = sys::ResolvePath(folder);
    const std::string base = WithSeparator(resolved ? *resolved : folder);
    DIR* dir = ::opendir(base.c_str());
    if (!dir) {
        LogEvent(2, "Dir failed for " + folder + "*.MSG");
        return -1;
    }
    struct Found {
        std::string name;    // as the folder spells it
        std::string folded;  // in upper case: the order and the companions
        std::int64_t created = 0;
        std::int64_t modified = 0;
        std::int64_t size = 0;
    };
    std::vector<Found> messages;
    std::unordered_set<std::string> marks;  // locks and read marks, in upper case
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() < 4) continue;
        std::string folded = Folded(name);
        const std::string_view extension = std::string_view(folded).substr(folded.size() - 4);
        if (extension == ".LCK" || extension == ".LST")
            marks.insert(std::move(folded));
        else if (extension == ".MSG")
            messages.push_back({std::string(name), std::move(folded)});
    }
    // The status of each message not being written. A large mailbox is
    // looked at by a few threads at once: the lookups, not the reading of
    // the folder, are what a log-on waits for.
    std::string companion;
    std::vector<Found*> visible;
    visible.reserve(messages.size());
    for (Found& found : messages) {
        companion.assign(found.folded, 0, found.folded.size() - 3).append("LCK");
        if (!marks.count(companion)) visible.push_back(&found);
    }
    std::vector<int> outcome(visible.size(), 0);  // 0 listed, 1 no status, 2 not a file
    const auto look = [&visible, &outcome, fd = ::dirfd(dir)](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            Found& found = *visible[i];
            struct statx sx;
            if (::statx(fd, found.name.c_str(), 0,
                        STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
                outcome[i] = 1;
                continue;
            }
            if (!S_ISREG(sx.stx_mode)) {
                outcome[i] = 2;
                continue;
            }
            found.size = static_cast<std::int64_t>(sx.stx_size);
            found.modified = sx.stx_mtime.tv_sec;
            found.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : found.modified;
        }
    };
    constexpr std::size_t kPerHelper = 4096;
    constexpr std::size_t kMaxHelpers = 3;
    const std::size_t helpers = std::min(kMaxHelpers, visible.size() / kPerHelper);
    {
        std::vector<std::jthread> threads;
        const std::size_t slice = visible.size() / (helpers + 1);
        std::size_t started = 0;
        try {
            for (; started < helpers; ++started)
                threads.emplace_back(look, started * slice, (started + 1) * slice);
        } catch (const std::system_error&) {
            // No thread to be had: this one looks at the rest itself.
        }
        look(started * slice, visible.size());
    }
    std::vector<const Found*> listed;
    listed.reserve(visible.size());
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const Found& found = *visible[i];
        if (outcome[i] == 1) {
            LogEvent(1, "Failed to get file details for " + folder + found.name);
            continue;
        }
        if (outcome[i] == 2) continue;
        if (found.size == 0) {
            LogEvent(4, "Skipping zero byte message file");
            continue;
        }
        listing.octets += found.size;
        ++listing.count;
        if (!statusOnly) listed.push_back(&found);
    }
    ::closedir(dir);
    // By creation time; files made in the same second in the order a search
    // of the folder gives (its names without regard to case).
    std::sort(listed.begin(), listed.end(), [](const Found* a, const Found* b) {
        if (a->created != b->created) return a->created < b->created;
        if (a->folded != b->folded) return a->folded < b->folded;
        return a->name < b->name;
    });
    listing.entries.reserve(listed.size());
    for (const Found* found : listed) {
        MailboxEntry entry;
        entry.fileName = found->name;
        entry.size = found->size;
        companion.assign(found->folded, 0, found->folded.size() - 3).append("LST");
        entry.readMark = marks.count(companion) != 0;
        entry.uniqueId = ToBase(static_cast<std::uint64_t>(found->modified), 16) +
                         ToBase(static_cast<std::uint64_t>(found->size), 18) +
                         found->name.substr(0, found->name.size() - 4);
        listing.entries.push_back(std::move(entry));
    }
    return 0;
}

int RecoverOutbox(MailContext& context) {
    const std::string outbox = WithSeparator(context.Folder(engine::kOutboxDir));
    int removed = 0;
    auto marks = sys::FindFiles(outbox + "*.LCC");
    if (marks.ok()) {
        for (const auto& mark : *marks) {
            const std::string stem = outbox + mark.name.substr(0, mark.name.size() - 3);
            for (const char* ext : {"MSG", "MSR", "MSL", "PRI", "REQ", "TRS", "TRF", "LCK"})
                (void)RemoveFileIfPresent(stem + ext);
            (void)RemoveFileIfPresent(outbox + mark.name);
            engine::LogEventFormat(1, "Removed unacknowledged inbound message %s", stem + "MSG");
            ++removed;
        }
    }
    // No thread runs yet, so every lock left here belongs to a run that ended.
    auto locks = sys::FindFiles(outbox + "*.LCK");
    if (locks.ok())
        for (const auto& lock : *locks) (void)RemoveFileIfPresent(outbox + lock.name);
    // A crash right after a message file was made, before anything was
    // written to it, leaves it empty and without a list: nothing to deliver.
    auto messages = sys::FindFiles(outbox + "*.MSG");
    if (messages.ok()) {
        for (const auto& message : *messages) {
            if (message.size != 0) continue;
            const std::string stem = outbox + message.name.substr(0, message.name.size() - 3);
            if (sys::PathExists(stem + "MSR") || sys::PathExists(stem + "MSL")) continue;
            for (const char* ext : {"PRI", "REQ", "TRS", "TRF"})
                (void)RemoveFileIfPresent(stem + ext);
            (void)RemoveFileIfPresent(outbox + message.name);
            engine::LogEventFormat(1, "Removed empty message file %s", stem + "MSG");
            ++removed;
        }
    }
    (void)sys::FlushFolder(outbox);
    // A mailbox copy that still carries its mark was cut short.
    auto mailboxes = sys::FindFolders(WithSeparator(context.Folder(engine::kUsersDir)) + "*");
    if (mailboxes.ok()) {
        for (const auto& mailbox : *mailboxes) {
            const std::string folder =
                WithSeparator(context.Folder(engine::kUsersDir)) + mailbox.name + "/";
            auto cut = sys::FindFiles(folder + "*.LCC");
            if (!cut.ok()) continue;
            for (const auto& mark : *cut) {
                const std::string stem = folder + mark.name.substr(0, mark.name.size() - 3);
                (void)RemoveFileIfPresent(stem + "MSG");
                (void)RemoveFileIfPresent(stem + "LCK");
                (void)RemoveFileIfPresent(folder + mark.name);
                engine::LogEventFormat(1, "Removed incomplete mailbox message %s", stem + "MSG");
                ++removed;
            }
        }
    }
    return removed;
}

}  // namespace veltrane::mail
