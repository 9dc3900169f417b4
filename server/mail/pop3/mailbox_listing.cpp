// The mailbox listing: one reading of the folder, the messages looked at on a
// few helper threads, then sorted by creation time.
#include "server/mail/pop3/mailbox_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "server/engine/base/log.h"
#include "server/mail/store/message_store.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

int GetMailBoxStatus(MailContext& context, const engine::UserRecord& account,
                     MailboxListing& listing, bool statusOnly) {
    listing.entries.clear();
    if (context.state.users && context.state.users->UserCount() == 0) {
        LogEvent(engine::kLogInformational, "No POP clients configured on this server");
        return -1;
    }
    if (account.mailStoreDirectory.empty()) {
        LogEvent(engine::kLogInformational, "No mail store found for " + account.accountName);
        return -1;
    }
    // POP3 deletes what it serves: a folder delivery would refuse is never read.
    if (const auto refusal = MailStoreDirectoryRefusal(account)) {
        LogEvent(engine::kLogNone, *refusal);
        return -1;
    }
    const std::string folder = MailboxFolder(context, account);
    if (!sys::IsFolder(folder)) {
        engine::LogEventFormat(engine::kLogInformational, "Directory %s not found", folder);
        return -1;
    }
    // One reading of the folder gives the messages and the names of their
    // locks and read marks; each message is then looked at relative to the
    // folder's descriptor, so the path is walked once, not once per message.
    auto resolved = sys::ResolvePath(folder);
    const std::string base = WithSeparator(resolved ? *resolved : folder);
    DIR* dir = ::opendir(base.c_str());
    if (!dir) {
        LogEvent(engine::kLogInformational,
                 "Dir failed for " + CompanionPattern(folder, Companion::kMessage));
        return -1;
    }
    struct Found {
        std::string name;    // as the folder spells it
        std::string folded;  // in upper case: the order and the companions
        std::string uniqueId;
        std::int64_t created = 0;
        std::int64_t modified = 0;
        std::int64_t size = 0;
        int outcome = 0;  // 0 looked at, 1 no status, 2 not a regular file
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
    const auto look = [statusOnly, stemEnd = messageExtension.size()](std::vector<Found>& batch,
                                                                      int folder) {
        for (Found& found : batch) {
            struct statx sx;
            if (::statx(folder, found.name.c_str(), AT_SYMLINK_NOFOLLOW,
                        STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
                found.outcome = 1;
                continue;
            }
            if (!S_ISREG(sx.stx_mode)) {
                found.outcome = 2;
                continue;
            }
            found.size = static_cast<std::int64_t>(sx.stx_size);
            found.modified = sx.stx_mtime.tv_sec;
            found.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : found.modified;
            if (statusOnly || found.size == 0) continue;
            const std::string modified = ToBase(static_cast<std::uint64_t>(found.modified), 16);
            const std::string size = ToBase(static_cast<std::uint64_t>(found.size), 18);
            const std::size_t stem = found.name.size() - stemEnd;
            found.uniqueId.reserve(modified.size() + size.size() + stem);
            found.uniqueId.append(modified).append(size).append(found.name, 0, stem);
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
            batch.push_back({std::string(name), std::move(folded)});
            if (batch.size() < kBatch) continue;
            publish(std::move(batch), false);
            batch = {};
            batch.reserve(kBatch);
            read += kBatch;
            if (read % kPerHelper != 0 || helpers.size() >= kMaxHelpers) continue;
            try {
                sys::UniqueFd own(::openat(::dirfd(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (!own.valid()) continue;
                folders.push_back(std::move(own));
                helpers.emplace_back(work, folders.back().get());
            } catch (const std::exception&) {
                // No thread to be had: the threads running look at the rest.
            }
        }
        publish(std::move(batch), true);
        work(::dirfd(dir));
    }
    ::closedir(dir);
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
            // A message still being written is left out.
            if (!marks.empty()) {
                companion.assign(found.folded, 0, found.folded.size() - messageExtension.size())
                    .append(lockExtension);
                if (marks.count(companion)) continue;
            }
            if (found.outcome == 1) {
                LogEvent(engine::kLogLimited,
                         "Failed to get file details for " + folder + found.name);
                continue;
            }
            if (found.outcome == 2) continue;
            if (found.size == 0) {
                LogEvent(engine::kLogDiagnostic, "Skipping zero byte message file");
                continue;
            }
            listing.octets += found.size;
            ++listing.count;
            if (statusOnly) continue;
            std::uint64_t head = 0;
            for (std::size_t k = 0; k < 8; ++k)
                head = (head << 8) |
                       (k < found.folded.size() ? static_cast<unsigned char>(found.folded[k]) : 0u);
            listed.push_back({found.created, head, &found});
        }
    }
    // By creation time; files made in the same second in the order a search
    // of the folder gives (its names without regard to case).
    std::sort(listed.begin(), listed.end(), [](const Order& a, const Order& b) {
        if (a.created != b.created) return a.created < b.created;
        if (a.head != b.head) return a.head < b.head;
        if (const int c = a.found->folded.compare(b.found->folded); c != 0) return c < 0;
        return a.found->name < b.found->name;
    });
    listing.entries.resize(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        Found& found = *listed[i].found;
        MailboxEntry& entry = listing.entries[i];
        entry.size = found.size;
        if (!marks.empty()) {
            companion.assign(found.folded, 0, found.folded.size() - messageExtension.size())
                .append(readMarkExtension);
            entry.readMark = marks.count(companion) != 0;
        }
        entry.fileName = std::move(found.name);
        entry.uniqueId = std::move(found.uniqueId);
    }
    return 0;
}

}  // namespace veltrane::mail
