// The mailbox door: see mailbox_door.h.
#include "common/mailbox_door.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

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

// The spelling of the welcome message a new account finds, lower case as the
// console has always written it.
constexpr std::string_view kWelcomeStem = "welcome";
constexpr std::string_view kWelcomeExtension = "msg";
constexpr std::string_view kWelcomeLockExtension = "lck";

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

sys::Error NameError(const std::string& folder, std::string_view what, std::string_view name,
                     int code) {
    return sys::MakeError(
        std::string(what) + " " + sys::JoinPath(folder, name) + ": " + std::strerror(code), code);
}

// Opens (creating when asked) the entry of exactly this name: never through
// a link, never waiting on a FIFO. oneLink: only a file with no other name
// is taken, so that a name given to a file elsewhere (outside the mailbox)
// never passes for a message.
sys::Result<sys::UniqueFd> OpenExact(const sys::Folder& folder, std::string_view name, int flags,
                                     bool oneLink = false) {
    if (!sys::Folder::IsPlainName(name))
        return sys::MakeError("not a name of the folder: " + std::string(name), EINVAL);
    const std::string entry(name);
    int fd;
    do {
        fd = ::openat(folder.fd(), entry.c_str(),
                      flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ELOOP)
        return NameError(folder.path(), "not following the symbolic link", name, ELOOP);
    if (fd < 0) return NameError(folder.path(), "cannot open", name, errno);
    sys::UniqueFd opened(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) return NameError(folder.path(), "cannot examine", name, errno);
    if (!S_ISREG(st.st_mode)) return NameError(folder.path(), "not a regular file", name, EINVAL);
    if (oneLink && st.st_nlink != 1)
        return NameError(folder.path(), "a file with more than one link", name, EMLINK);
    if ((flags & O_CREAT) && ::fchmod(fd, 0600) != 0)
        return NameError(folder.path(), "cannot set the mode of", name, errno);
    const int blocking = ::fcntl(fd, F_GETFL);
    if (blocking < 0 || ::fcntl(fd, F_SETFL, blocking & ~O_NONBLOCK) != 0)
        return NameError(folder.path(), "cannot open", name, errno);
    return opened;
}

sys::Status RemoveExact(const sys::Folder& folder, std::string_view name) {
    if (!sys::Folder::IsPlainName(name))
        return sys::MakeError("not a name of the folder: " + std::string(name), EINVAL);
    if (::unlinkat(folder.fd(), std::string(name).c_str(), 0) != 0)
        return NameError(folder.path(), "cannot delete", name, errno);
    return {};
}

sys::Status WriteWhole(sys::UniqueFd& fd, std::string_view content) {
    sys::Status written = sys::WriteAll(fd.get(), content);
    if (written) written = sys::FlushFile(fd.get());
    sys::Status closed = fd.Close();
    return !written ? written : closed;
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
        case Companion::kSessionRemoteList:
            return "msr";
        case Companion::kSessionRemoteDomainList:
            return "msl";
        case Companion::kSessionPriority:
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

sys::Result<MailboxDoor> MailboxDoor::Open(std::string_view path) {
    sys::Result<sys::Folder> folder = sys::Folder::Open(path);
    if (!folder) return folder.error();
    return MailboxDoor(std::move(*folder));
}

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
    struct Found {
        MailboxMessage message;
        std::string folded;  // in upper case: the order and the companions
        bool regular = true;
    };
    // Each message is looked at by its name relative to the folder (the
    // entry itself, never what a link names; only the times and the size).
    // In a large mailbox these lookups, not the reading of the folder, are
    // what a log-on waits for: they start on a few helper threads while the
    // folder is still being read, a batch of names at a time.
    // The extensions looked for, in upper case as the names are compared:
    // whatever case a writer gave them, a file is found.
    const std::string messageExtension = "." + sys::Upper(ExtensionOf(Companion::kMessage));
    const std::string lockExtension = "." + sys::Upper(ExtensionOf(Companion::kLock));
    const std::string readMarkExtension = "." + sys::Upper(ExtensionOf(Companion::kReadMark));
    const auto look = [withIds, stemEnd = messageExtension.size()](std::vector<Found>& batch,
                                                                   int folder) {
        for (Found& found : batch) {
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
            const std::string modified = ToBase(static_cast<std::uint64_t>(message.modified), 16);
            const std::string size = ToBase(static_cast<std::uint64_t>(message.size), 18);
            const std::size_t stem = message.name.size() - stemEnd;
            message.uniqueId.reserve(modified.size() + size.size() + stem);
            message.uniqueId.append(modified).append(size).append(message.name, 0, stem);
        }
    };
    constexpr std::size_t kBatch = 512;
    constexpr std::size_t kPerHelper = 4096;  // names read before each further helper starts
    constexpr std::size_t kMaxHelpers = 5;
    std::deque<std::vector<Found>> batches;  // in the folder's order; never moved once added
    std::mutex batchMutex;
    std::condition_variable batchReady;
    std::size_t published = 0;  // batches ready to be looked at
    std::size_t taken = 0;      // of those, taken by a thread
    bool allRead = false;
    const auto work = [&](int folder) {
        std::unique_lock<std::mutex> lock(batchMutex);
        while (true) {
            batchReady.wait(lock, [&] { return taken < published || allRead; });
            if (taken == published) return;
            std::vector<Found>& batch = batches[taken++];
            lock.unlock();
            look(batch, folder);
            lock.lock();
        }
    };
    const auto publish = [&](std::vector<Found>&& batch, bool last) {
        {
            std::lock_guard<std::mutex> lock(batchMutex);
            if (!batch.empty()) {
                batches.push_back(std::move(batch));
                ++published;
            }
            allRead = last;
        }
        if (last)
            batchReady.notify_all();
        else
            batchReady.notify_one();
    };
    std::unordered_set<std::string> marks;  // locks and read marks, in upper case
    {
        // Each helper looks through a descriptor of its own: threads sharing
        // one would contend for its count on every lookup. Declared before
        // the threads, so that they are joined before their descriptors close.
        std::vector<sys::UniqueFd> folders;
        std::vector<std::jthread> helpers;
        std::vector<Found> batch;
        batch.reserve(kBatch);
        std::size_t read = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name.size() < messageExtension.size()) continue;
            std::string folded = sys::Upper(name);
            if (EndsWith(folded, lockExtension) || EndsWith(folded, readMarkExtension)) {
                marks.insert(std::move(folded));
                continue;
            }
            // Only regular files are messages; the entry says so where the
            // file system fills in the type, the look at the file where not.
            if (!EndsWith(folded, messageExtension) ||
                (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN))
                continue;
            Found found;
            found.message.name = std::string(name);
            found.folded = std::move(folded);
            batch.push_back(std::move(found));
            if (batch.size() < kBatch) continue;
            publish(std::move(batch), false);
            batch = {};
            batch.reserve(kBatch);
            read += kBatch;
            if (read % kPerHelper != 0 || helpers.size() >= kMaxHelpers) continue;
            try {
                sys::UniqueFd helperFd(
                    ::openat(::dirfd(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (!helperFd.valid()) continue;
                folders.push_back(std::move(helperFd));
                helpers.emplace_back(work, folders.back().get());
            } catch (const std::exception&) {
                // No thread to be had: the threads running look at the rest.
            }
        }
        publish(std::move(batch), true);
        work(::dirfd(dir));
    }
    (void)::closedir(dir);
    // The sort's key: the creation time, then the first eight letters of the
    // name in upper case read as one number (the same order as comparing
    // them), which settles nearly every tie without comparing the texts.
    struct Order {
        std::int64_t created;
        std::uint64_t head;
        Found* found;
    };
    std::vector<Order> listed;
    std::string companion;
    for (std::vector<Found>& batch : batches) {
        for (Found& found : batch) {
            if (!found.regular) continue;
            if (!marks.empty()) {
                const std::size_t stem = found.folded.size() - messageExtension.size();
                companion.assign(found.folded, 0, stem).append(lockExtension);
                found.message.locked = marks.count(companion) != 0;
                companion.assign(found.folded, 0, stem).append(readMarkExtension);
                found.message.readMark = marks.count(companion) != 0;
            }
            std::uint64_t head = 0;
            if (withIds) {
                for (std::size_t k = 0; k < 8; ++k)
                    head = (head << 8) |
                           (k < found.folded.size() ? static_cast<unsigned char>(found.folded[k])
                                                    : 0u);
            }
            listed.push_back({found.message.created, head, &found});
        }
    }
    // By creation time; files made in the same second in the order a search
    // of the folder gives (its names without regard to case).
    if (withIds) {
        std::sort(listed.begin(), listed.end(), [](const Order& a, const Order& b) {
            if (a.created != b.created) return a.created < b.created;
            if (a.head != b.head) return a.head < b.head;
            if (const int c = a.found->folded.compare(b.found->folded); c != 0) return c < 0;
            return a.found->message.name < b.found->message.name;
        });
    }
    std::vector<MailboxMessage> messages;
    messages.reserve(listed.size());
    for (const Order& order : listed) messages.push_back(std::move(order.found->message));
    return messages;
}

sys::Status MailboxDoor::Expunge(std::string_view name, bool readMarkListed) const {
    // The very entry the listing gave: a name is never a pattern here, so a
    // message called "x*.MSG" takes no other message with it.
    sys::Status removed = RemoveExact(folder_, name);
    if (!removed) return removed;
    const std::string mark = CompanionName(name, Companion::kReadMark);
    if (readMarkListed)
        (void)folder_.Remove(mark);
    else
        (void)RemoveExact(folder_, mark);
    return {};
}

sys::Status MailboxDoor::MarkRead(std::string_view name) const {
    sys::Result<sys::UniqueFd> mark =
        OpenExact(folder_, CompanionName(name, Companion::kReadMark), O_WRONLY | O_CREAT | O_TRUNC);
    if (!mark) return mark.error();
    sys::Status written = sys::WriteAll(mark->get(), kReadMarkContent);
    sys::Status closed = mark->Close();
    return !written ? written : closed;
}

sys::Status MailboxDoor::PlaceWelcome(std::string_view content) const {
    const std::string lockName =
        std::string(kWelcomeStem) + "." + std::string(kWelcomeLockExtension);
    const std::string messageName =
        std::string(kWelcomeStem) + "." + std::string(kWelcomeExtension);
    sys::Result<sys::UniqueFd> lock = folder_.OpenFile(lockName, O_WRONLY | O_CREAT | O_TRUNC);
    if (!lock) return lock.error();
    sys::Status placed;
    sys::Result<sys::UniqueFd> message =
        folder_.OpenFile(messageName, O_WRONLY | O_CREAT | O_TRUNC);
    if (!message)
        placed = message.error();
    else
        placed = WriteWhole(*message, content);
    if (placed) placed = folder_.Flush();
    (void)lock->Close();
    (void)folder_.Remove(lockName);
    return placed;
}

std::string MailboxDoor::MessageName(std::string_view stem) {
    return std::string(stem) + "." + std::string(ExtensionOf(Companion::kMessage));
}

bool MailboxDoor::IsLocked(std::string_view name) const {
    return folder_.Exists(CompanionName(name, Companion::kLock));
}

sys::Status MailboxDoor::Lock(std::string_view name) const {
    const std::string lockName = CompanionName(name, Companion::kLock);
    sys::Result<sys::UniqueFd> lock = folder_.OpenFile(lockName, O_WRONLY | O_CREAT | O_EXCL);
    if (!lock) return lock.error();
    // A lock that failed is taken away: the caller holds none to release.
    sys::Status made = sys::WriteAll(lock->get(), kLockContent);
    if (made) made = lock->Close();
    if (!made) {
        lock->reset();
        (void)RemoveExact(folder_, lockName);
    }
    return made;
}

void MailboxDoor::Unlock(std::string_view name) const {
    (void)folder_.Remove(CompanionName(name, Companion::kLock));
}

sys::Result<sys::UniqueFd> MailboxDoor::CreateMessage(std::string_view name) const {
    return folder_.OpenFile(name, O_RDWR | O_CREAT | O_EXCL);
}

sys::Result<sys::UniqueFd> MailboxDoor::OpenMessage(std::string_view name) const {
    return OpenExact(folder_, name, O_RDONLY, true);
}

sys::Status MailboxDoor::Remove(std::string_view name) const {
    return RemoveExact(folder_, name);
}

}  // namespace veltrane::common
