// The mailbox door: see mailbox_door.h.
#include "common/mailbox_door.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

#include "platform/sys/ascii.h"
#include "platform/sys/path.h"

namespace veltrane::common {

// Every spelling of the store's files is written in this file alone: the
// contents of the marks here, the extensions in ExtensionOf, the welcome
// message's name below.
const std::string_view kLockContent = "lck";
const std::string_view kReceivingContent = "lcc";
const std::string_view kReadMarkContent = "lst";

namespace {

// The welcome message a new account finds, under a name of its own rather
// than a numbered one, so that placing it again replaces the one there.
constexpr std::string_view kWelcomeStem = "welcome";
constexpr std::string_view kWelcomeLockExtension = "lck";

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

sys::Error NameError(const std::string& folder, std::string_view what, std::string_view name,
                     int code) {
    return sys::MakeError(
        std::string(what) + " " + sys::JoinPath(folder, name) + ": " + std::strerror(code), code);
}

sys::Status RemoveExact(const sys::Folder& folder, std::string_view name) {
    if (!sys::Folder::IsPlainName(name))
        return sys::MakeError("not a name of the folder: " + std::string(name), EINVAL);
    if (::unlinkat(folder.fd(), std::string(name).c_str(), 0) != 0)
        return NameError(folder.path(), "cannot delete", name, errno);
    return {};
}

}  // namespace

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

std::string_view ExtensionOf(Companion kind) {
    switch (kind) {
        case Companion::kMessage:
            return "MSG";
        case Companion::kLock:
            return "LCK";
        case Companion::kReceivingMark:
            return "LCC";
        case Companion::kRemoteList:
            return "MSR";
        case Companion::kRemoteDomainList:
            return "MSL";
        case Companion::kPriority:
            return "PRI";
        case Companion::kRemoteListLowerCase:
            return "msr";
        case Companion::kRemoteDomainListLowerCase:
            return "msl";
        case Companion::kPriorityLowerCase:
            return "pri";
        case Companion::kRoutingRecord:
            return "RTE";
        case Companion::kRequeue:
            return "REQ";
        case Companion::kFailureTranscript:
            return "TRF";
        case Companion::kSuccessTranscript:
            return "TRS";
        case Companion::kReadMark:
            return "LST";
        case Companion::kHeldForFilter:
            return "RVH";
        case Companion::kRefusalRecord:
            return "RFD";
        case Companion::kBatchRecord:
            return "BCR";
        case Companion::kMoveRecord:
            return "MVR";
    }
    return "MSG";
}

bool HasExtensionOf(std::string_view name, Companion kind) {
    const std::string_view extension = ExtensionOf(kind);
    return name.size() > extension.size() && name[name.size() - extension.size() - 1] == '.' &&
           sys::EqualsNoCase(name.substr(name.size() - extension.size()), extension);
}

std::string PatternOf(Companion kind) {
    return "*." + std::string(ExtensionOf(kind));
}

std::string CompanionName(std::string_view name, Companion kind) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    const std::size_t end =
        dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)
            ? name.size()
            : dot;
    std::string companion(name.substr(0, end));
    companion += '.';
    companion += ExtensionOf(kind);
    return companion;
}

sys::Result<MailboxDoor> MailboxDoor::Open(std::string_view path, std::string_view base) {
    sys::Result<sys::Folder> folder = sys::Folder::Open(path);
    if (!folder) return folder.error();
    return MailboxDoor(std::move(*folder), std::string(base));
}

namespace {

// A message the listing found. Only regular files are messages: an entry
// whose look finds another kind of file is left out.
struct FoundMessage {
    MailboxMessage message;
    std::string folded;  // in upper case: the order and the companions
    bool regular = true;
};

// The extensions looked for, in upper case as the names are compared:
// whatever case a writer gave them, a file is found.
struct ListedExtensions {
    const std::string message = "." + sys::Upper(ExtensionOf(Companion::kMessage));
    const std::string lock = "." + sys::Upper(ExtensionOf(Companion::kLock));
    const std::string readMark = "." + sys::Upper(ExtensionOf(Companion::kReadMark));
};

// The unique id of a message that is not empty: its time and size in
// bases of their own, then its name without the extension.
void GiveUniqueId(MailboxMessage& message, std::size_t extensionSize) {
    const std::string modified = ToBase(static_cast<std::uint64_t>(message.modified), 16);
    const std::string size = ToBase(static_cast<std::uint64_t>(message.size), 18);
    const std::size_t stem = message.name.size() - extensionSize;
    message.uniqueId.reserve(modified.size() + size.size() + stem);
    message.uniqueId.append(modified).append(size).append(message.name, 0, stem);
}

// Each message is looked at by its name relative to the folder (the entry
// itself, never what a link names; only the times and the size).
void LookAtBatch(std::vector<FoundMessage>& batch, int folder, bool withIds,
                 std::size_t extensionSize) {
    for (FoundMessage& found : batch) {
        MailboxMessage& message = found.message;
        struct statx sx;
        if (::statx(folder, message.name.c_str(), AT_SYMLINK_NOFOLLOW,
                    STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
            message.statusRead = false;
            continue;
        }
        if (!S_ISREG(sx.stx_mode)) {
            found.regular = false;
            continue;
        }
        message.size = static_cast<std::int64_t>(sx.stx_size);
        message.modified = sx.stx_mtime.tv_sec;
        message.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : message.modified;
        if (!withIds || message.size == 0) continue;
        GiveUniqueId(message, extensionSize);
    }
}

// The reading of a folder's names. In a large mailbox the looks at the
// messages, not the reading of the folder, are what a log-on waits for:
// they start on a few helper threads while the folder is still being read,
// a batch of names at a time.
class FolderReading {
  public:
    FolderReading(bool withIds, const ListedExtensions& extensions)
        : withIds_(withIds), extensions_(extensions) {}

    // Reads the folder to its end and looks at every message found; the
    // reading thread takes its share of the looks at the end.
    void Read(DIR* dir) {
        // Each helper looks through a descriptor of its own: threads sharing
        // one would contend for its count on every lookup. Declared before
        // the threads, so that they are joined before their descriptors close.
        std::vector<sys::UniqueFd> folders;
        std::vector<std::jthread> helpers;
        std::vector<FoundMessage> batch;
        batch.reserve(kBatch);
        std::size_t read = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (!Take(*entry, batch)) continue;
            if (batch.size() < kBatch) continue;
            Publish(std::move(batch), false);
            batch = {};
            batch.reserve(kBatch);
            read += kBatch;
            if (read % kPerHelper != 0 || helpers.size() >= kMaxHelpers) continue;
            StartHelper(dir, folders, helpers);
        }
        Publish(std::move(batch), true);
        Work(::dirfd(dir));
    }

    // The messages found, in batches in the folder's order; never moved
    // once added.
    std::deque<std::vector<FoundMessage>>& Batches() { return batches_; }
    // The locks and read marks found, in upper case.
    const std::unordered_set<std::string>& Marks() const { return marks_; }

  private:
    static constexpr std::size_t kBatch = 512;
    static constexpr std::size_t kPerHelper = 4096;  // names read before each further helper
    static constexpr std::size_t kMaxHelpers = 5;

    // Notes a mark, or adds a message to the batch (true); passes over
    // any other name.
    bool Take(const dirent& entry, std::vector<FoundMessage>& batch) {
        const std::string_view name = entry.d_name;
        if (name.size() < extensions_.message.size()) return false;
        std::string folded = sys::Upper(name);
        if (EndsWith(folded, extensions_.lock) || EndsWith(folded, extensions_.readMark)) {
            marks_.insert(std::move(folded));
            return false;
        }
        // Only regular files are messages; the entry says so where the
        // file system fills in the type, the look at the file where not.
        if (!EndsWith(folded, extensions_.message) ||
            (entry.d_type != DT_REG && entry.d_type != DT_UNKNOWN))
            return false;
        FoundMessage found;
        found.message.name = std::string(name);
        found.folded = std::move(folded);
        batch.push_back(std::move(found));
        return true;
    }

    void StartHelper(DIR* dir, std::vector<sys::UniqueFd>& folders,
                     std::vector<std::jthread>& helpers) {
        try {
            sys::UniqueFd helperFd(::openat(::dirfd(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!helperFd.valid()) return;
            folders.push_back(std::move(helperFd));
            helpers.emplace_back([this](int folder) { Work(folder); }, folders.back().get());
        } catch (const std::exception&) {
            // No thread to be had: the threads running look at the rest.
        }
    }

    // Looks at batches as they are published, until all are taken.
    void Work(int folder) {
        std::unique_lock<std::mutex> lock(batchMutex_);
        while (true) {
            batchReady_.wait(lock, [&] { return taken_ < published_ || allRead_; });
            if (taken_ == published_) return;
            std::vector<FoundMessage>& batch = batches_[taken_++];
            lock.unlock();
            LookAtBatch(batch, folder, withIds_, extensions_.message.size());
            lock.lock();
        }
    }

    void Publish(std::vector<FoundMessage>&& batch, bool last) {
        {
            std::lock_guard<std::mutex> lock(batchMutex_);
            if (!batch.empty()) {
                batches_.push_back(std::move(batch));
                ++published_;
            }
            allRead_ = last;
        }
        if (last)
            batchReady_.notify_all();
        else
            batchReady_.notify_one();
    }

    const bool withIds_;
    const ListedExtensions& extensions_;
    std::deque<std::vector<FoundMessage>> batches_;
    std::mutex batchMutex_;
    std::condition_variable batchReady_;
    std::size_t published_ = 0;  // batches ready to be looked at
    std::size_t taken_ = 0;      // of those, taken by a thread
    bool allRead_ = false;
    std::unordered_set<std::string> marks_;
};

// The sort's key: the creation time, then the first eight letters of the
// name in upper case read as one number (the same order as comparing
// them), which settles nearly every tie without comparing the texts.
struct ListOrder {
    std::int64_t created;
    std::uint64_t head;
    FoundMessage* found;
};

std::uint64_t HeadOf(const std::string& folded) {
    std::uint64_t head = 0;
    for (std::size_t k = 0; k < 8; ++k)
        head = (head << 8) | (k < folded.size() ? static_cast<unsigned char>(folded[k]) : 0u);
    return head;
}

// The regular files among the messages found, each told whether its lock
// and its read mark were found, in the folder's order.
std::vector<ListOrder> RegularMessages(FolderReading& reading, const ListedExtensions& extensions,
                                       bool withIds) {
    const std::unordered_set<std::string>& marks = reading.Marks();
    std::vector<ListOrder> listed;
    std::string companion;
    for (std::vector<FoundMessage>& batch : reading.Batches()) {
        for (FoundMessage& found : batch) {
            if (!found.regular) continue;
            if (!marks.empty()) {
                const std::size_t stem = found.folded.size() - extensions.message.size();
                companion.assign(found.folded, 0, stem).append(extensions.lock);
                found.message.locked = marks.count(companion) != 0;
                companion.assign(found.folded, 0, stem).append(extensions.readMark);
                found.message.readMark = marks.count(companion) != 0;
            }
            listed.push_back({found.message.created, withIds ? HeadOf(found.folded) : 0, &found});
        }
    }
    return listed;
}

// By creation time; files made in the same second in the order a search
// of the folder gives (its names without regard to case).
void SortByCreation(std::vector<ListOrder>& listed) {
    std::sort(listed.begin(), listed.end(), [](const ListOrder& a, const ListOrder& b) {
        if (a.created != b.created) return a.created < b.created;
        if (a.head != b.head) return a.head < b.head;
        if (const int c = a.found->folded.compare(b.found->folded); c != 0) return c < 0;
        return a.found->message.name < b.found->message.name;
    });
}

}  // namespace

sys::Result<std::vector<MailboxMessage>> MailboxDoor::List(Detail detail) const {
    const bool withIds = detail == Detail::kWithIds;
    // A descriptor of the listing's own: readdir moves its position.
    const int own = ::openat(folder_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return sys::MakeError("cannot read the folder " + path(), errno);
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        const int code = errno;
        (void)::close(own);
        return sys::MakeError("cannot read the folder " + path(), code);
    }
    const ListedExtensions extensions;
    FolderReading reading(withIds, extensions);
    reading.Read(dir);
    (void)::closedir(dir);
    std::vector<ListOrder> listed = RegularMessages(reading, extensions, withIds);
    if (withIds) SortByCreation(listed);
    std::vector<MailboxMessage> messages;
    messages.reserve(listed.size());
    for (const ListOrder& order : listed) messages.push_back(std::move(order.found->message));
    return messages;
}

sys::Status MailboxDoor::Expunge(std::string_view name, bool readMarkListed) const {
    // The very entry the listing gave: a name is never a pattern here, so a
    // message called "x*.MSG" takes no other message with it. Its read mark
    // goes first, so that no mark is ever left to a later message of the name.
    if (!sys::Folder::IsPlainName(name))
        return sys::MakeError("not a name of the folder: " + std::string(name), EINVAL);
    const std::string mark = CompanionName(name, Companion::kReadMark);
    if (readMarkListed)
        (void)folder_.Remove(mark);
    else
        (void)RemoveExact(folder_, mark);
    return RemoveExact(folder_, name);
}

sys::Status MailboxDoor::MarkRead(std::string_view name) const {
    sys::Result<sys::UniqueFd> mark = folder_.OpenEntry(CompanionName(name, Companion::kReadMark),
                                                        O_WRONLY | O_CREAT | O_TRUNC);
    if (!mark) return mark.error();
    sys::Status written = sys::WriteAll(mark->get(), kReadMarkContent);
    sys::Status closed = mark->Close();
    return !written ? written : closed;
}

sys::Status MailboxDoor::PlaceWelcome(std::string_view content) const {
    const std::string messageName = MessageName(kWelcomeStem);
    const std::string lockName =
        std::string(kWelcomeStem) + "." + std::string(kWelcomeLockExtension);
    sys::Result<MailboxPlacing> placing =
        MailboxPlacing::BeginAs(*this, messageName, lockName, true);
    if (!placing) return placing.error();
    sys::Status placed = placing->Write(content);
    if (placed) placed = placing->Commit();
    return placed;
}

std::string MailboxDoor::MessageName(std::string_view stem) {
    return std::string(stem) + "." + sys::Lower(ExtensionOf(Companion::kMessage));
}

bool MailboxDoor::IsLocked(std::string_view name) const {
    return folder_.Exists(CompanionName(name, Companion::kLock));
}

bool MailboxDoor::NameFree(std::string_view name) const {
    if (!sys::Folder::IsPlainName(name)) return false;
    // One reading of the folder for the message and every companion.
    const std::string stem = CompanionName(name, Companion::kMessage);
    sys::Result<std::vector<sys::FoundFile>> found =
        folder_.List(stem.substr(0, stem.size() - ExtensionOf(Companion::kMessage).size()) + "*");
    if (!found) return false;
    for (const sys::FoundFile& file : *found) {
        for (const Companion kind : {Companion::kMessage, Companion::kLock,
                                     Companion::kReceivingMark, Companion::kReadMark,
                                     Companion::kMoveRecord})
            if (sys::EqualsNoCase(file.name, CompanionName(name, kind))) return false;
    }
    return !folder_.Exists(name);
}

sys::Result<MailboxLock> MailboxDoor::Lock(std::string_view name) const {
    return LockAs(CompanionName(name, Companion::kLock));
}

namespace {

// Whether the process's umask takes a bit of 0600 away, read once from
// /proc, never by setting the mask, which every thread shares.
bool UmaskTakesOwnerBits() {
    static const bool takes = [] {
        std::FILE* status = std::fopen("/proc/self/status", "re");
        if (!status) return true;
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        (void)std::fclose(status);
        return !found || (mask & 0600u) != 0;
    }();
    return takes;
}

// Holds the lock file open as fd (flock) and writes the lock content into
// it: 0 or the error code. A file system without advisory locks keeps the
// lock file alone: nobody can then tell it stale, so it is never taken.
int HoldAndFill(int fd, bool setMode) {
    if ((setMode && ::fchmod(fd, 0600) != 0) ||
        (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP))
        return errno;
    if (sys::Status written = sys::WriteAll(fd, kLockContent); !written)
        return written.error().code ? written.error().code : EIO;
    return 0;
}

}  // namespace

namespace {

std::atomic<bool> unnamedLocks{true};

void Step(MailboxStep step);

// The lock made under a temporary name of its own (AtomicWriteTemplate's
// form), held and filled, then given its name by a second link to the same
// file, which keeps the advisory lock; the temporary name goes after.
sys::Result<sys::UniqueFd> MakeHeldLockByLink(int folderFd, const std::string& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> sequence{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^
                        static_cast<unsigned>(std::time(nullptr)) ^
                        (sequence.fetch_add(1) * 40503u);
        temporary = sys::AtomicWriteTemplate(name);
        for (std::size_t i = temporary.size() - 6; i < temporary.size(); ++i) {
            temporary[i] = kLetters[seed % (sizeof kLetters - 1)];
            seed = seed / (sizeof kLetters - 1) + seed * 7u + 13u;
        }
        do {
            fd = ::openat(folderFd, temporary.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return sys::MakeError("cannot make the lock " + name, errno);
    sys::UniqueFd lock(fd);
    int code = HoldAndFill(fd, true);
    if (code == 0) {
        Step(MailboxStep::kLockNaming);
        if (::linkat(folderFd, temporary.c_str(), folderFd, name.c_str(), 0) != 0) code = errno;
    }
    (void)::unlinkat(folderFd, temporary.c_str(), 0);
    if (code != 0) return sys::MakeError("cannot make the lock " + name, code);
    return lock;
}

}  // namespace

void MakeLocksWithoutUnnamedFiles(bool without) {
    unnamedLocks.store(!without);
}

sys::Result<sys::UniqueFd> MakeHeldLock(int folderFd, const std::string& name) {
    // Made unnamed in its folder (or under a temporary name), held and
    // filled, and only then given its name, exclusively: no program ever
    // sees a lock file its maker does not hold yet, so one that nobody holds
    // is a dead writer's whatever its age.
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : name.substr(0, slash);
    int fd = -1;
    if (unnamedLocks.load()) {
        do {
            fd = ::openat(folderFd, folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd >= 0) {
        sys::UniqueFd lock(fd);
        if (const int code = HoldAndFill(fd, UmaskTakesOwnerBits()); code != 0)
            return sys::MakeError("cannot make the lock " + name, code);
        char source[32];
        std::snprintf(source, sizeof source, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, source, folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return lock;
        if (errno != ENOENT && errno != EOPNOTSUPP && errno != EPERM && errno != EXDEV)
            return sys::MakeError("cannot make the lock " + name, errno);
        // No /proc to name it through: made by a temporary name below.
    }
    return MakeHeldLockByLink(folderFd, name);
}

sys::Result<MailboxLock> MailboxDoor::LockAs(std::string_view lockName) const {
    if (!sys::Folder::IsPlainName(lockName))
        return sys::MakeError("not a name of the folder: " + std::string(lockName), EINVAL);
    // A lock of the name in any letter case stands: someone holds the message.
    if (const std::optional<std::string> standing = folder_.Spelling(lockName))
        return NameError(folder_.path(), "cannot create", *standing, EEXIST);
    const std::string name(lockName);
    sys::Result<sys::UniqueFd> lock = MakeHeldLock(folder_.fd(), name);
    if (!lock) return lock.error();
    return HoldLock(name, std::move(*lock));
}

sys::Result<MailboxLock> MailboxDoor::HoldLock(const std::string& lockName,
                                               sys::UniqueFd lock) const {
    const int own = ::fcntl(folder_.fd(), F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        const int code = errno;
        (void)RemoveExact(folder_, lockName);
        return NameError(folder_.path(), "cannot hold the lock", lockName, code);
    }
    return MailboxLock(sys::UniqueFd(own), lockName, std::move(lock));
}

namespace {

sys::UniqueFd MakeExclusive(int folderFd, const std::string& name) {
    int fd;
    do {
        fd = ::openat(folderFd, name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    sys::UniqueFd file(fd);
    // The umask may have taken bits away; the mode is meant to be exact.
    if (file.valid() && ::fchmod(fd, 0600) != 0) {
        const int code = errno;
        file.reset();
        (void)::unlinkat(folderFd, name.c_str(), 0);
        errno = code;
    }
    return file;
}

}  // namespace

bool CommitMark(int folderFd, const std::string& markName, bool& gone) {
    const bool removed = ::unlinkat(folderFd, markName.c_str(), 0) == 0;
    if (!removed && errno != ENOENT) return false;
    gone = !removed;
    return true;
}

sys::Result<PlacingStart> BeginPlacingAt(int folderFd, const std::string& name,
                                         const std::string& lockName, Companion* standing,
                                         const MarkMaker& makeMark) {
    const auto stood = [standing](Companion kind, int code) {
        if (standing && code == EEXIST) *standing = kind;
    };
    PlacingStart start;
    sys::Result<sys::UniqueFd> lock = MakeHeldLock(folderFd, lockName);
    if (!lock) {
        stood(Companion::kLock, lock.error().code);
        return lock.error();
    }
    start.lock = std::move(*lock);
    Step(MailboxStep::kLocked);
    const auto giveUp = [&](const std::string& what, Companion kind, int code,
                            const std::string* mark) -> sys::Error {
        stood(kind, code);
        if (mark) (void)::unlinkat(folderFd, mark->c_str(), 0);
        (void)::unlinkat(folderFd, lockName.c_str(), 0);
        return sys::MakeError("cannot make " + what + ": " + std::strerror(code), code);
    };
    // The receiving mark: until the commit takes it away, whatever stands
    // under the name is a message cut short.
    const std::string mark = CompanionName(name, Companion::kReceivingMark);
    if (makeMark) {
        if (const int code = makeMark(folderFd, mark); code != 0)
            return giveUp(mark, Companion::kReceivingMark, code, nullptr);
    } else {
        sys::UniqueFd marked = MakeExclusive(folderFd, mark);
        if (!marked.valid()) return giveUp(mark, Companion::kReceivingMark, errno, nullptr);
        if (sys::Status written = sys::WriteAll(marked.get(), kReceivingContent); !written)
            return giveUp(mark, Companion::kReceivingMark, written.error().code, &mark);
    }
    Step(MailboxStep::kMarked);
    start.file = MakeExclusive(folderFd, name);
    if (!start.file.valid()) return giveUp(name, Companion::kMessage, errno, &mark);
    Step(MailboxStep::kMade);
    return start;
}

namespace {

// The one rule that judges a mailbox lock, at start and in the sweep alike:
// stale when nobody holds it and it is older than kLockMarginSeconds.
// Opens the lock file to look at who holds it, never through a link and
// never waiting; kNobody leaves the advisory lock held through held, so that
// no writer can come between the look and what the caller does about it.
LockHolder ProbeLock(const sys::Folder& folder, const std::string& lockName,
                     sys::UniqueFd& held) {
    held.reset();
    const std::optional<std::string> spelled = folder.Spelling(lockName);
    if (!spelled) return LockHolder::kNone;
    sys::UniqueFd fd(::openat(folder.fd(), spelled->c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return errno == ENOENT ? LockHolder::kNone : LockHolder::kWriter;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return LockHolder::kWriter;
    if (kLockMarginSeconds > 0 && std::time(nullptr) - st.st_mtim.tv_sec < kLockMarginSeconds)
        return LockHolder::kWriter;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return LockHolder::kWriter;
    // Still the file of that name: one that went meanwhile and was made anew
    // belongs to its new writer.
    struct stat now;
    if (::fstatat(folder.fd(), spelled->c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_ino != st.st_ino || now.st_dev != st.st_dev)
        return LockHolder::kWriter;
    held = std::move(fd);
    return LockHolder::kNobody;
}

// ".~" and the six letters of a temporary name.
constexpr std::size_t kTemporaryTail = 8;

// A temporary of the door's own: a message or a move record being written
// whole before its rename, or a lock being made under a name of its own.
bool IsDoorTemporary(std::string_view name) {
    if (!sys::IsAtomicWriteTemporary(name) || name.size() <= kTemporaryTail) return false;
    const std::string_view target = name.substr(0, name.size() - kTemporaryTail);
    return HasExtensionOf(target, Companion::kMessage) ||
           HasExtensionOf(target, Companion::kMoveRecord) ||
           HasExtensionOf(target, Companion::kLock);
}

std::atomic<MailboxStepHook> stepHook{nullptr};

void Step(MailboxStep step) {
    if (const MailboxStepHook hook = stepHook.load(std::memory_order_relaxed)) (void)hook(step);
}

// The path of an open folder as the system knows it (links resolved), for a
// record another program reads from another working folder.
std::string CanonicalPath(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// A move record: which source message of the base a committed copy leaves
// behind for recovery to remove (MoveRecordText's two forms).
constexpr std::string_view kRelativeForm = "base";
constexpr std::string_view kUsersFolder = "users";
constexpr std::string_view kDomainFolder = "domain";

struct MoveRecord {
    std::vector<std::string> folder;  // the source mailbox folder below the base
    std::string name;
    bool byInode = false;  // an earlier build's record: the source told by its inode
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;
};

// A record read, or why it is kept unread.
struct MoveRecordRead {
    std::optional<MoveRecord> record;
    std::string refusal;
};

// The components of a mailbox folder of a base, given relative to it:
// "users/<mailbox>" or "domain/<domain>/<mailbox>" (the first in any letter
// case), each a plain name. None for anything else.
std::optional<std::vector<std::string>> MailboxFolderBelowBase(std::string_view relative) {
    std::vector<std::string> parts;
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        parts.emplace_back(relative.substr(0, slash));
        if (!sys::Folder::IsPlainName(parts.back())) return std::nullopt;
        relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
    }
    const bool users = parts.size() == 2 && sys::EqualsNoCase(parts[0], kUsersFolder);
    const bool domain = parts.size() == 3 && sys::EqualsNoCase(parts[0], kDomainFolder);
    if (!users && !domain) return std::nullopt;
    return parts;
}

// The base's path as the system knows it (links resolved), or empty.
std::string CanonicalBase(const std::string& base) {
    if (base.empty()) return {};
    sys::Result<sys::Folder> opened = sys::Folder::Open(base);
    return opened ? CanonicalPath(opened->fd()) : std::string();
}

// The folder of a canonical path below the canonical base, or none when it
// is not below it.
std::optional<std::string_view> BelowBase(std::string_view path, const std::string& base) {
    if (base.empty() || path.size() <= base.size() + 1 || path.substr(0, base.size()) != base ||
        path[base.size()] != '/')
        return std::nullopt;
    return path.substr(base.size() + 1);
}

bool ReadNumber(std::string_view text, std::uint64_t& number) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    number = std::stoull(std::string(text));
    return true;
}

// The move record of the folder; base is the door's base.
MoveRecordRead ReadMoveRecord(const sys::Folder& folder, const std::string& name,
                              const std::string& base) {
    MoveRecordRead read;
    sys::Result<std::string> text = folder.Read(name);
    if (!text) {
        read.refusal = "it cannot be read";
        return read;
    }
    std::vector<std::string_view> fields;
    for (std::string_view rest = *text;;) {
        const std::size_t nul = rest.find('\0');
        fields.push_back(rest.substr(0, nul));
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    MoveRecord record;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::optional<std::vector<std::string>> below;
    if (fields.size() == 5 && fields[0] == kRelativeForm) {
        below = MailboxFolderBelowBase(fields[1]);
        record.name = std::string(fields[2]);
        if (!ReadNumber(fields[3], size) || !ReadNumber(fields[4], modified)) {
            read.refusal = "it does not parse";
            return read;
        }
        if (!below) {
            read.refusal = "it names no mailbox folder of the base";
            return read;
        }
    } else if (fields.size() == 3 && !fields[0].empty() && fields[0].front() == '/') {
        // An earlier build's: honoured only for a mailbox folder of this base.
        record.byInode = true;
        record.name = std::string(fields[1]);
        if (!ReadNumber(fields[2], record.inode)) {
            read.refusal = "it does not parse";
            return read;
        }
        const std::optional<std::string_view> relative = BelowBase(fields[0], CanonicalBase(base));
        if (relative) below = MailboxFolderBelowBase(*relative);
        if (!below) {
            read.refusal =
                base.empty() ? "no base is known" : "it names no mailbox folder of the base";
            return read;
        }
    } else {
        read.refusal = "it does not parse";
        return read;
    }
    if (!sys::Folder::IsPlainName(record.name)) {
        read.refusal = "it names no message";
        return read;
    }
    if (base.empty()) {
        read.refusal = "no base is known";
        return read;
    }
    record.folder = std::move(*below);
    record.size = static_cast<std::int64_t>(size);
    record.modified = static_cast<std::int64_t>(modified);
    read.record = std::move(record);
    return read;
}

// The source as the record names it, for a log line.
std::string SourceNamed(const sys::Folder& folder, const std::string& name) {
    sys::Result<std::string> text = folder.Read(name);
    if (!text) return "(unread)";
    std::string shown;
    for (const char c : text->substr(0, 512))
        shown += c == '\0' ? ' ' : (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return shown;
}

// The source mailbox folder a record names, opened below the base and never
// through a link. An error with ENOENT when it is gone.
sys::Result<sys::Folder> OpenSourceFolder(const MoveRecord& record, const std::string& base) {
    sys::Result<sys::Folder> folder = sys::Folder::Open(base);
    for (const std::string& part : record.folder) {
        if (!folder) return folder;
        const std::optional<std::string> spelled = folder->Spelling(part);
        if (!spelled)
            return sys::MakeError("no folder " + sys::JoinPath(folder->path(), part), ENOENT);
        folder = folder->Subfolder(*spelled);
    }
    return folder;
}

// Whether the entry is the very source the record names: its inode (an
// earlier build's record), or what a copy of the base keeps of it.
bool IsNamedSource(const MoveRecord& record, const struct stat& st) {
    if (record.byInode) return static_cast<std::uint64_t>(st.st_ino) == record.inode;
    return S_ISREG(st.st_mode) && static_cast<std::int64_t>(st.st_size) == record.size &&
           static_cast<std::int64_t>(st.st_mtim.tv_sec) == record.modified;
}

// Removes the source a move record names (its read mark first), when it is
// still the file the record names, and, with staleLock (not the mover
// itself, which lets its own lock go), a lock over it nobody holds. True
// when the source is gone (or was never to be found again); false, with
// refusal set, when the record's folder cannot be followed.
bool RemoveMovedSource(const MoveRecord& record, const std::string& base, bool staleLock,
                       std::string* refusal = nullptr) {
    sys::Result<sys::Folder> source = OpenSourceFolder(record, base);
    if (!source) {
        if (source.error().code == ENOENT) return true;
        if (refusal) *refusal = "its source folder cannot be opened";
        return false;
    }
    struct stat st;
    const std::string& name = record.name;
    if (::fstatat(source->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        IsNamedSource(record, st)) {
        (void)source->Remove(CompanionName(name, Companion::kReadMark));
        if (::unlinkat(source->fd(), name.c_str(), 0) != 0 && errno != ENOENT) return false;
    }
    // The mover's lock on its source: stale once the mover has ended.
    sys::UniqueFd held;
    const std::string lock = CompanionName(name, Companion::kLock);
    if (staleLock && ProbeLock(*source, lock, held) == LockHolder::kNobody)
        (void)source->Remove(lock);
    return source->Flush().ok();
}

}  // namespace

void SetMailboxStepHook(MailboxStepHook hook) {
    stepHook.store(hook);
}

bool MailboxStepReached(MailboxStep step) {
    const MailboxStepHook hook = stepHook.load(std::memory_order_relaxed);
    return hook != nullptr && hook(step);
}

LockHolder MailboxDoor::LockHolderOf(std::string_view name) const {
    sys::UniqueFd held;
    return ProbeLock(folder_, CompanionName(name, Companion::kLock), held);
}

sys::Result<sys::UniqueFd> MailboxDoor::OpenMessage(std::string_view name) const {
    return folder_.OpenEntry(name, O_RDONLY);
}

sys::Status MailboxDoor::Remove(std::string_view name) const {
    return RemoveExact(folder_, name);
}

MailboxLock& MailboxLock::operator=(MailboxLock&& other) noexcept {
    if (this != &other) {
        Release();
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        lock_ = std::move(other.lock_);
    }
    return *this;
}

void MailboxLock::Release() {
    if (!lock_.valid()) return;
    // The file goes while it is still held, and only when the name is still
    // this lock's own.
    struct stat mine;
    struct stat named;
    if (folder_.valid() && ::fstat(lock_.get(), &mine) == 0 &&
        ::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
        (void)::unlinkat(folder_.get(), name_.c_str(), 0);
    lock_.reset();
    folder_.reset();
}

sys::Result<MailboxPlacing> MailboxPlacing::Begin(const MailboxDoor& door, std::string_view name,
                                                  bool replace) {
    return BeginAs(door, name, CompanionName(name, Companion::kLock), replace);
}

sys::Result<MailboxPlacing> MailboxPlacing::BeginAs(const MailboxDoor& door, std::string_view name,
                                                    const std::string& lockName, bool replace) {
    if (!sys::Folder::IsPlainName(name))
        return sys::MakeError("not a name of the folder: " + std::string(name), EINVAL);
    const sys::Folder& folder = door.folder_;
    if (!replace) {
        if (!door.NameFree(name)) return NameError(door.path(), "a name in use:", name, EEXIST);
        const std::string exact(name);
        sys::Result<PlacingStart> start = BeginPlacingAt(folder.fd(), exact, lockName);
        if (!start) return start.error();
        sys::Result<MailboxLock> held = door.HoldLock(lockName, std::move(start->lock));
        if (!held) {
            start->file.reset();
            (void)::unlinkat(folder.fd(), exact.c_str(), 0);
            (void)::unlinkat(folder.fd(), CompanionName(name, Companion::kReceivingMark).c_str(),
                             0);
            return held.error();
        }
        MailboxPlacing placing(door, exact, std::move(*held));
        placing.file_ = std::move(start->file);
        placing.marked_ = true;
        placing.made_ = true;
        return placing;
    }
    sys::Result<MailboxLock> lock = door.LockAs(lockName);
    if (!lock) return lock.error();
    MailboxPlacing placing(door, std::string(name), std::move(*lock));
    Step(MailboxStep::kLocked);
    // The new message is made under a name no reader takes for a message and
    // renamed over the older one at the commit: until then the older one is
    // served whole. It is replaced in its spelling on disk, and only as a
    // regular file with one link, never written through.
    if (const std::optional<std::string> older = folder.Spelling(name)) {
        sys::Result<sys::UniqueFd> checked = folder.OpenEntry(*older, O_RDONLY);
        if (!checked) return checked.error();
        placing.name_ = *older;
    }
    sys::Result<sys::UniqueFd> file = folder.MakeTemporaryFor(placing.name_, placing.temporary_);
    if (!file) return file.error();
    placing.file_ = std::move(*file);
    placing.made_ = true;
    Step(MailboxStep::kMade);
    return placing;
}

MailboxPlacing::MailboxPlacing(MailboxPlacing&& other) noexcept
    : door_(std::exchange(other.door_, nullptr)),
      name_(std::move(other.name_)),
      lock_(std::move(other.lock_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)),
      made_(std::exchange(other.made_, false)),
      flushed_(std::exchange(other.flushed_, false)),
      marked_(std::exchange(other.marked_, false)),
      recorded_(std::exchange(other.recorded_, false)),
      committed_(std::exchange(other.committed_, false)) {}

MailboxPlacing::~MailboxPlacing() {
    if (door_ && !committed_) TakeBack();
}

sys::Status MailboxPlacing::Write(std::string_view data) {
    if (!file_.valid()) return sys::MakeError("the message is not open", EBADF);
    flushed_ = false;
    return sys::WriteAll(file_.get(), data);
}

sys::Status MailboxPlacing::Flush() {
    if (!file_.valid()) return sys::MakeError("the message is not open", EBADF);
    if (flushed_) return {};
    Step(MailboxStep::kWritten);
    sys::Status flushed = sys::FlushFile(file_.get());
    if (!flushed) return flushed;
    flushed_ = true;
    Step(MailboxStep::kFlushed);
    return {};
}

std::string MailboxPlacing::MoveRecordText(std::string_view relativeFolder, std::string_view name,
                                           std::int64_t size, std::int64_t modified) {
    std::string text(kRelativeForm);
    const std::string numbers[] = {std::to_string(size), std::to_string(modified)};
    for (const std::string_view field :
         {relativeFolder, name, std::string_view(numbers[0]), std::string_view(numbers[1])}) {
        text.push_back('\0');
        text += field;
    }
    return text;
}

sys::Status MailboxPlacing::RecordMove(const MailboxDoor& source, std::string_view sourceName) {
    if (committed_ || !door_) return sys::MakeError("the message is not being placed", EINVAL);
    if (sys::Status flushed = Flush(); !flushed) return flushed;
    struct stat st;
    const std::string name(sourceName);
    if (!sys::Folder::IsPlainName(name) ||
        ::fstatat(source.folder_.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return NameError(source.path(), "cannot examine", name, errno ? errno : EINVAL);
    // The source is named relative to the base, so that a copy of the base
    // finishes the move within itself.
    const std::string folder = CanonicalPath(source.folder_.fd());
    const std::optional<std::string_view> relative = BelowBase(folder, CanonicalBase(door_->base_));
    if (!relative || !MailboxFolderBelowBase(*relative))
        return sys::MakeError("the source " + source.path() + " is no mailbox folder of the base " +
                                  (door_->base_.empty() ? "(none given)" : door_->base_),
                              EINVAL);
    // Written whole and flushed with its folder before the mark goes.
    sys::Status recorded = door_->folder_.WriteAtomically(
        CompanionName(name_, Companion::kMoveRecord),
        MoveRecordText(*relative, name, static_cast<std::int64_t>(st.st_size),
                       static_cast<std::int64_t>(st.st_mtim.tv_sec)));
    if (!recorded) return recorded;
    recorded_ = true;
    Step(MailboxStep::kRecorded);
    return {};
}

sys::Status MailboxPlacing::Commit() {
    if (committed_ || !door_) return sys::MakeError("the message is not being placed", EINVAL);
    sys::Status whole = Flush();
    if (whole) whole = file_.Close();
    if (whole && !temporary_.empty()) {
        // A message replaced loses its read mark with its old content.
        const sys::Folder& folder = door_->folder_;
        (void)folder.Remove(CompanionName(name_, Companion::kReadMark));
        if (::renameat(folder.fd(), temporary_.c_str(), folder.fd(), name_.c_str()) != 0)
            whole = NameError(folder.path(), "cannot rename over", name_, errno);
        else
            made_ = false;  // the temporary is the message now
    } else if (whole) {
        const std::string mark = CompanionName(name_, Companion::kReceivingMark);
        bool gone = false;
        if (!CommitMark(door_->folder_.fd(), mark, gone) || gone)
            whole = NameError(door_->path(), "cannot delete", mark, gone ? ENOENT : errno);
    }
    if (whole) whole = door_->folder_.Flush();
    if (!whole) {
        TakeBack();
        return whole;
    }
    marked_ = false;
    committed_ = true;
    Step(MailboxStep::kCommitted);
    return {};
}

sys::Status MailboxPlacing::FinishMove() {
    if (!committed_ || !recorded_) return sys::MakeError("no move was committed", EINVAL);
    const std::string record = CompanionName(name_, Companion::kMoveRecord);
    const MoveRecordRead named = ReadMoveRecord(door_->folder_, record, door_->base_);
    if (!named.record || !RemoveMovedSource(*named.record, door_->base_, false))
        return sys::MakeError("cannot finish the move of " + name_, EIO);
    Step(MailboxStep::kSourceRemoved);
    sys::Status done = door_->folder_.Remove(record);
    if (done) done = door_->folder_.Flush();
    if (done) recorded_ = false;
    Step(MailboxStep::kDone);
    return done;
}

void MailboxPlacing::TakeBack() {
    if (!door_ || committed_) return;
    const sys::Folder& folder = door_->folder_;
    file_.reset();
    // Removed as every message is, the mark last: a stop in between leaves
    // the mark, so recovery finishes the taking back. The lock goes while it
    // is still held.
    std::vector<std::string> files;
    if (made_) files.push_back(temporary_.empty() ? name_ : temporary_);
    if (recorded_) files.push_back(CompanionName(name_, Companion::kMoveRecord));
    if (lock_.held()) files.push_back(lock_.name());
    if (marked_) files.push_back(CompanionName(name_, Companion::kReceivingMark));
    RemoveMessageWithCompanions(folder, files);
    made_ = recorded_ = marked_ = false;
    lock_.Release();
    (void)folder.Flush();
    door_ = nullptr;
}

std::string HeldRule(const sys::Folder& folder, const std::string& mark) {
    sys::Result<std::string> content = folder.Read(mark);
    std::string rule = content ? *content : std::string();
    while (!rule.empty() && (rule.back() == '\r' || rule.back() == '\n')) rule.pop_back();
    return rule;
}

void RemoveMessageWithCompanions(int folderFd, const std::vector<std::string>& files,
                                 const std::function<void()>& beforeMessage) {
    const auto rank = [](const std::string& file) {
        if (HasExtensionOf(file, Companion::kReceivingMark)) return 3;
        if (HasExtensionOf(file, Companion::kLock)) return 2;
        if (HasExtensionOf(file, Companion::kMessage)) return 1;
        return 0;
    };
    std::vector<const std::string*> ordered;
    for (const std::string& file : files) ordered.push_back(&file);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const auto* a, const auto* b) { return rank(*a) < rank(*b); });
    bool companionsGone = false;
    for (const std::string* file : ordered) {
        if (!companionsGone && rank(*file) > 0) {
            companionsGone = true;
            if (beforeMessage) beforeMessage();
        }
        // The names given are the very entries: another spelling is another
        // file, and a companion never made is not searched for in a folder
        // of thousands at every message.
        (void)::unlinkat(folderFd, file->c_str(), 0);
    }
    if (!companionsGone && beforeMessage) beforeMessage();
}

void RemoveMessageWithCompanions(const sys::Folder& folder, const std::vector<std::string>& files,
                                 const std::function<void()>& beforeMessage) {
    std::vector<std::string> plain;
    for (const std::string& file : files)
        if (sys::Folder::IsPlainName(file)) plain.push_back(file);
    RemoveMessageWithCompanions(folder.fd(), plain, beforeMessage);
}

std::vector<std::string> PendingMoveSources(const MailboxDoor& door) {
    std::vector<std::string> sources;
    sys::Result<std::vector<sys::FoundFile>> records =
        door.folder().List(PatternOf(Companion::kMoveRecord));
    if (!records) return sources;
    for (const sys::FoundFile& file : *records) {
        if (!HasExtensionOf(file.name, Companion::kMoveRecord)) continue;
        const MoveRecordRead read = ReadMoveRecord(door.folder(), file.name, door.base());
        if (!read.record) continue;
        // Named as the recovery of that folder names its own messages.
        sys::Result<sys::Folder> folder = OpenSourceFolder(*read.record, door.base());
        if (folder)
            sources.push_back(sys::JoinPath(CanonicalPath(folder->fd()), read.record->name));
    }
    return sources;
}

namespace {

// The files of each message, by the name before the extension in upper case,
// from one reading of the folder (no entry is looked at: the pass runs
// often); only the names with a companion, which alone can need anything,
// unless the lone messages are asked for too.
// The door's temporaries (sys::AtomicWriteTemplate's form) are set apart:
// a replacing placing's message and a move record written whole; so are
// the temporaries of other rewrites and the store's batch records.
std::optional<std::map<std::string, std::vector<std::string>>> ReadNamesWithCompanions(
    const sys::Folder& folder, bool withLoneMessages, std::vector<std::string>& temporaries,
    std::vector<std::string>& others, std::vector<std::string>& batchRecords) {
    std::map<std::string, std::vector<std::string>> stems;
    const int own = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0) (void)::close(own);
        return std::nullopt;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        const std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || !sys::Folder::IsPlainName(name) ||
            entry->d_type == DT_DIR)
            continue;
        if (IsDoorTemporary(name)) {
            temporaries.emplace_back(name);
            continue;
        }
        if (sys::IsAtomicWriteTemporary(name)) {
            others.emplace_back(name);
            continue;
        }
        if (HasExtensionOf(name, Companion::kBatchRecord)) {
            batchRecords.emplace_back(name);
            continue;
        }
        stems[sys::Upper(name.substr(0, dot))].emplace_back(name);
    }
    (void)::closedir(dir);
    if (withLoneMessages) return stems;
    std::erase_if(stems, [](const auto& stem) {
        return std::none_of(stem.second.begin(), stem.second.end(), [](const std::string& file) {
            return !HasExtensionOf(file, Companion::kMessage);
        });
    });
    return stems;
}

// Removes the door's temporaries whose writer has ended: older than
// ageSeconds, and the lock of their message held by nobody (the writer
// holds it from before the temporary is made until after its rename).
void RemoveTemporaries(const sys::Folder& folder, const std::vector<std::string>& temporaries,
                       std::int64_t ageSeconds, MailboxRecovery& done) {
    const std::int64_t now = std::time(nullptr);
    for (const std::string& temporary : temporaries) {
        struct stat st;
        if (::fstatat(folder.fd(), temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            (ageSeconds > 0 && now - st.st_mtim.tv_sec < ageSeconds))
            continue;
        const std::string_view target =
            std::string_view(temporary).substr(0, temporary.size() - kTemporaryTail);
        sys::UniqueFd held;
        if (ProbeLock(folder, CompanionName(target, Companion::kLock), held) == LockHolder::kWriter)
            continue;
        if (::unlinkat(folder.fd(), temporary.c_str(), 0) == 0) ++done.temporariesRemoved;
    }
}

// The entries of the folder whose name before the extension is that of name
// (in any letter case), as they stand now; the temporaries and batch records
// left out, as a reading of the folder sets them apart.
std::vector<std::string> FilesOfNameNow(const sys::Folder& folder, const std::string& name) {
    std::vector<std::string> now;
    const std::size_t dot = name.rfind('.');
    const std::string stem = sys::Upper(std::string_view(name).substr(0, dot));
    sys::Result<std::vector<sys::FoundFile>> found = folder.List(name.substr(0, dot) + ".*");
    if (!found) return now;
    for (sys::FoundFile& file : *found) {
        const std::size_t at = file.name.rfind('.');
        if (at == std::string::npos ||
            sys::Upper(std::string_view(file.name).substr(0, at)) != stem ||
            !sys::Folder::IsPlainName(file.name) || IsDoorTemporary(file.name) ||
            sys::IsAtomicWriteTemporary(file.name) ||
            HasExtensionOf(file.name, Companion::kBatchRecord))
            continue;
        now.push_back(std::move(file.name));
    }
    return now;
}

// Whether the message of exactly this name is empty and has no lists: made,
// but nothing written to it before its writer ended.
bool EmptyWithoutLists(const sys::Folder& folder, const std::string& message,
                       const std::vector<std::string>& files) {
    for (const std::string& file : files)
        if (HasExtensionOf(file, Companion::kRemoteList) ||
            HasExtensionOf(file, Companion::kRemoteDomainList))
            return false;
    struct stat st;
    return ::fstatat(folder.fd(), message.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_size == 0;
}

// What a dead writer left of one name, recovered: files are its files as
// the folder's reading showed them. Whether anything was removed.
bool RecoverName(const sys::Folder& folder, const std::vector<std::string>& read,
                 const MailboxRecoveryOptions& options, const std::string& self,
                 const std::string& base, MailboxRecovery& done) {
    std::vector<std::string> files = read;
    const std::string* message = nullptr;
    const std::string* lock = nullptr;
    const std::string* mark = nullptr;
    const std::string* record = nullptr;
    const std::string* readMark = nullptr;
    const std::string* heldMark = nullptr;
    const auto find = [&] {
        const auto of = [&files](Companion kind) -> const std::string* {
            for (const std::string& file : files)
                if (HasExtensionOf(file, kind)) return &file;
            return nullptr;
        };
        message = of(Companion::kMessage);
        lock = of(Companion::kLock);
        mark = of(Companion::kReceivingMark);
        record = of(Companion::kMoveRecord);
        readMark = of(Companion::kReadMark);
        heldMark = of(Companion::kHeldForFilter);
    };
    find();
    // Held for the filter, which may be at work on it: left alone unless the
    // recovery hands held messages back.
    if (heldMark && !options.heldForFilter) return false;
    sys::UniqueFd held;
    if (lock || mark || record || heldMark) {
        // The reading is older than what a writer did since: its lock is
        // asked now, whether the reading showed it or not, and only once no
        // writer is left on the name is it decided on, from what stands then
        // (a copy committed since is whole, a record written since counts).
        const std::string lockName = lock ? *lock : CompanionName(files.front(), Companion::kLock);
        const LockHolder holder = ProbeLock(folder, lockName, held);
        // A lock gone since the reading: its writer has just ended, and the
        // next pass sees what it left.
        if (holder == LockHolder::kWriter || (holder == LockHolder::kNone && lock)) return false;
        files = FilesOfNameNow(folder, files.front());
        find();
        // Nobody holds the lock that stands, so nobody can take the name; or
        // there was none, and one made since is a new writer's.
        if (files.empty() || (holder == LockHolder::kNone && lock)) return false;
        if (heldMark && !options.heldForFilter) return false;
    }
    const auto removeAll = [&] {
        RemoveMessageWithCompanions(folder, files);
        if (!message) return;
        ++done.removed;
        done.removedNames.push_back(*message);
    };
    if (mark) {
        // Cut short: everything of the name goes (a move record too: the
        // source stays, and the move is undone whole).
        removeAll();
        return true;
    }
    bool changed = false;
    if (heldMark) {
        if (message) {
            // Whole and held: back to the filter, still held under its lock,
            // never on unfiltered.
            if (!lock) {
                (void)MakeHeldLock(folder.fd(), CompanionName(*message, Companion::kLock));
            }
            options.heldForFilter(*message, HeldRule(folder, *heldMark));
            return false;
        }
        // Left by a stop between the two removals.
        (void)folder.Remove(*heldMark);
        changed = true;
    }
    if (record) {
        MoveRecordRead named = ReadMoveRecord(folder, *record, base);
        if (message && named.record &&
            !RemoveMovedSource(*named.record, base, true, &named.refusal)) {
            if (named.refusal.empty()) return false;  // tried again at the next pass, still locked
            named.record.reset();
        }
        if (message && !named.record) {
            // Kept as it stands, nothing it names touched: the copy stays, and
            // so does the source it names, if it is there.
            done.refusedMoves.push_back("Move record kept unread (" + named.refusal +
                                        "): " + sys::JoinPath(folder.path(), *record));
            done.refusedMoves.push_back(
                "Both kept: its copy " + sys::JoinPath(folder.path(), *message) +
                " and the source it names, " + SourceNamed(folder, *record));
        } else {
            (void)folder.Remove(*record);
            if (message) ++done.movesFinished;
            if (!message) ++done.marksRemoved;
            changed = true;
        }
    }
    const std::vector<std::string>& skip = options.skipSources;
    if (lock && message &&
        std::find(skip.begin(), skip.end(), sys::JoinPath(self, *message)) != skip.end())
        return changed;  // a move still to be finished removes it
    // An empty message an older writer made before its mark; never one a
    // move record names as its copy.
    if (message && !record && (lock || (options.emptyAlone && files.size() == 1)) &&
        EmptyWithoutLists(folder, *message, files)) {
        done.emptyNames.push_back(*message);
        removeAll();
        return true;
    }
    if (lock) {
        (void)folder.Remove(*lock);
        if (message) {
            ++done.released;
            done.releasedNames.push_back(*message);
        }
        changed = true;
    }
    if (readMark && !message) {
        (void)folder.Remove(*readMark);
        ++done.marksRemoved;
        changed = true;
    }
    return changed;
}

}  // namespace

MailboxRecovery RecoverMailbox(const MailboxDoor& door, const MailboxRecoveryOptions& options) {
    MailboxRecovery done;
    const sys::Folder& folder = door.folder();
    std::vector<std::string> temporaries;
    std::vector<std::string> others;
    std::vector<std::string> batchRecords;
    const auto stems =
        ReadNamesWithCompanions(folder, options.emptyAlone, temporaries, others, batchRecords);
    if (!stems) return done;
    if (options.batchRecords)
        options.batchRecords->insert(options.batchRecords->end(), batchRecords.begin(),
                                     batchRecords.end());
    Step(MailboxStep::kRecoveryRead);
    const std::string self = CanonicalPath(folder.fd());
    bool changed = false;
    for (const auto& entry : *stems)
        changed |= RecoverName(folder, entry.second, options, self, door.base(), done);
    RemoveTemporaries(folder, temporaries, options.temporaryAgeSeconds, done);
    if (options.everyTemporary)
        for (const std::string& other : others)
            if (::unlinkat(folder.fd(), other.c_str(), 0) == 0) ++done.temporariesRemoved;
    changed |= done.temporariesRemoved > 0;
    if (changed) (void)folder.Flush();
    return done;
}

MailboxRecovery RecoverMailbox(const MailboxDoor& door, std::int64_t temporaryAgeSeconds,
                               const std::vector<std::string>& skipSources) {
    MailboxRecoveryOptions options;
    options.temporaryAgeSeconds = temporaryAgeSeconds;
    options.skipSources = skipSources;
    return RecoverMailbox(door, options);
}

}  // namespace veltrane::common
