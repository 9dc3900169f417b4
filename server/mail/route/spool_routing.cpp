// The spool, pick-up and outbox passes and the header router.
#include "server/mail/route/spool_routing.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/folder.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/mail/address/addresses.h"
#include "server/mail/delivery/delivery_notifications.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/delivery/self_service.h"
#include "server/mail/fault_seam.h"
#include "server/mail/store/file_copy.h"
#include "server/mail/store/header_readers.h"
#include "server/mail/store/message_batch.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"
#include "server/mail/store/routing_record.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// A recipient list line of a routed recipient.
std::string ListLineOf(const OutboundRecipient& recipient) {
    return ListLine(recipient.user + "@" + recipient.domain);
}

bool SameNoCase(const OutboundRecipient& a, const OutboundRecipient& b) {
    return sys::EqualsNoCase(a.user, b.user) && sys::EqualsNoCase(a.domain, b.domain);
}

// The envelope sender of a routed message: the originator, else the PostMaster.
std::string EnvelopeSender(MailContext& context, const std::string& originator) {
    AddressParts parts;
    if (LookupHeaderAddress(context, originator, &parts) != kInvalidRecipient)
        return parts.Address();
    return "PostMaster@" + context.PrimaryDomain();
}

// A pick-up message is plain text, where the store holds messages as they
// travel: dot-stuffed, and without the last line end, which the closing "."
// line gives back when the message is read or sent. Every copy of a pick-up
// message is made from this working copy in the store's form, so it reads
// back over POP3 and leaves over SMTP as mail that came in over SMTP does
// (copied as it stood, its last line came back with an empty line after
// it). An unnamed file beside the spool holds it; memory where the file
// system has no unnamed files. Invalid when it cannot be made.
sys::UniqueFd StoreFormCopy(MailContext& context, int fd) {
    sys::UniqueFd copy(
        ::open(context.Folder(engine::kSpoolDir).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!copy.valid()) copy.reset(::memfd_create("pick-up", MFD_CLOEXEC));
    if (!copy.valid()) return copy;
    (void)::lseek(fd, 0, SEEK_SET);
    if (CopyWithDotStuffing(context, copy.get(), fd) < 0) return sys::UniqueFd();
    const off_t end = ::lseek(copy.get(), 0, SEEK_END);
    char tail[2] = {0, 0};
    if (end >= 2 && ::pread(copy.get(), tail, 2, end - 2) == 2 && tail[0] == '\r' &&
        tail[1] == '\n' && ::ftruncate(copy.get(), end - 2) != 0)
        return sys::UniqueFd();
    (void)::lseek(copy.get(), 0, SEEK_SET);
    return copy;
}

// The header of a message file, up to and with its empty line (at most
// kHeaderCopyBytes), in the store's form: what a notice about a message too
// large to copy holds of it. Invalid when it cannot be made.
constexpr std::size_t kHeaderCopyBytes = 256 * 1024;

sys::UniqueFd HeaderCopy(MailContext& context, int fd) {
    std::string header;
    char buffer[16384];
    std::size_t end = std::string::npos;
    while (end == std::string::npos && header.size() < kHeaderCopyBytes) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(header.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return sys::UniqueFd();
        if (n == 0) break;
        header.append(buffer, static_cast<std::size_t>(n));
        const std::size_t crlf = header.find("\r\n\r\n");
        const std::size_t lf = header.find("\n\n");
        if (crlf != std::string::npos) end = crlf + 4;
        if (lf != std::string::npos && (end == std::string::npos || lf + 2 < end)) end = lf + 2;
    }
    if (end == std::string::npos) {
        // No end of the header in reach: its whole lines are kept.
        const std::size_t last = header.rfind('\n', kHeaderCopyBytes - 1);
        end = last == std::string::npos ? 0 : last + 1;
    }
    header.resize(std::min(end, header.size()));
    sys::UniqueFd plain(::memfd_create("pick-up header", MFD_CLOEXEC));
    if (!plain.valid() || !sys::WriteAll(plain.get(), header).ok()) return sys::UniqueFd();
    return StoreFormCopy(context, plain.get());
}

std::string AddressOf(const OutboundRecipient& recipient) {
    return recipient.user + "@" + recipient.domain;
}

// The PostMaster's copy of a message nobody is left for, as the routing
// record names it: without a user part, it is no recipient anybody has (a
// build that does not know it drops it as it drops any such line).
OutboundRecipient PostmasterCopy() {
    return {"", "postmaster"};
}

// The request to the server's own address a message carries, as the routing
// record names it while the request acts; no recipient either.
OutboundRecipient ServerRequest() {
    return {"", "self-service"};
}

// Makes a request's acts (its notice, its .upd lines) under a record that
// names them: after a stop before they stand, the lines are taken back and
// the next pass carries the request out; after one that comes later, the
// message is finished without acting again. before: the message's record
// (none: it had none), put back when the acts cannot be made.
bool CommitServerRequest(const sys::Folder& folder, const std::string& name, bool pickup,
                         const RoutingRecord* before, SelfServiceActs& acts) {
    const std::string request = AddressOf(ServerRequest());
    RoutingRecord acting;
    acting.kind = RoutingRecord::Kind::kPending;
    acting.pickup = pickup;
    acting.Add(request);
    if (before) acting.taken = before->taken;
    RoutingRecord::Commit commit{{request}, acts.messages.Paths(), std::nullopt};
    if (!acts.updLines.empty()) {
        struct stat st {};
        if (::fstat(acts.updFd, &st) != 0) return false;
        const auto from = static_cast<long long>(st.st_size);
        commit.appended = RoutingRecord::Appended{
            from, from + static_cast<long long>(acts.updLines.size()), acts.updPath};
    }
    acting.commits.push_back(std::move(commit));
    // Flushed on its own: the .upd lines go in before any commit of the
    // store's could carry it to disk.
    if (!ReplaceRoutingRecord(folder, name, acting)) {
        LogEvent(engine::kLogNone, "The routing record of " + sys::JoinPath(folder.path(), name) +
                                       " cannot be written: its request is kept");
        return false;
    }
    (void)FaultAt(FaultPoint::kRoutingCommitting);
    if (MakeSelfServiceActs(acts)) return true;
    // Nothing of the request stands (lines written are taken back): the
    // message is as it was before.
    if (acting.commits[0].appended) TakeBackAppended(*acting.commits[0].appended);
    if (!(before ? ReplaceRoutingRecord(folder, name, *before) : RemoveRoutingRecord(folder, name)))
        LogEvent(engine::kLogNone, "The routing record of " + sys::JoinPath(folder.path(), name) +
                                       " cannot be put back: its request is carried out alone");
    return false;
}

// The outside recipients of a pick-up message: one new Outbox message.
struct OutsideQueue {
    std::optional<MessageSave> message;
    std::string list;  // the lines gathered so far
};

// The recipients a message routed in part before has still to serve, as
// they were found then (postmasterOwed: its PostMaster copy is one of them;
// requestOwed: its request to the server has yet to act).
std::vector<OutboundRecipient> RecipientsStillOwed(MailContext& context,
                                                   const RoutingRecord& record,
                                                   bool& postmasterOwed, bool& requestOwed) {
    std::vector<OutboundRecipient> table;
    for (const auto& address : record.addresses) {
        if (address == AddressOf(PostmasterCopy())) {
            postmasterOwed = true;
            continue;
        }
        if (address == AddressOf(ServerRequest())) {
            requestOwed = true;
            continue;
        }
        const std::size_t at = address.rfind('@');
        OutboundRecipient r{address.substr(0, at), address.substr(at + 1)};
        // An account deleted since then has no mailbox left to wait for:
        // its recipient goes where an unknown one goes when first routed.
        engine::DomainEntry domain;
        if (context.state.domains &&
            context.state.domains->LookupDomain(r.domain, &domain) ==
                engine::DomainLookup::Hosted &&
            !(context.state.users && context.state.users->ResolveAlias(r.user)))
            ServeUnknownHostedRecipient(context, r, domain.action == engine::DomainAction::Discard);
        table.push_back(std::move(r));
    }
    return table;
}

// Drops the recipients without a user or a domain, sorts the rest by domain
// then user, and merges equal neighbours.
void CleanRecipientTable(std::vector<OutboundRecipient>& table) {
    table.erase(std::remove_if(
                    table.begin(), table.end(),
                    [](const OutboundRecipient& r) { return r.user.empty() || r.domain.empty(); }),
                table.end());
    std::stable_sort(table.begin(), table.end(),
                     [](const OutboundRecipient& a, const OutboundRecipient& b) {
                         if (!sys::EqualsNoCase(a.domain, b.domain))
                             return sys::LessNoCase(a.domain, b.domain);
                         return sys::LessNoCase(a.user, b.user);
                     });
    table.erase(std::unique(table.begin(), table.end(), SameNoCase), table.end());
}

// The commits of one pass over a message, which finish it recipient by
// recipient: one that could not be served now is kept (pending) to be served
// later, and every other one is served once. Ahead of each commit of copies
// the record is written again: the recipients still to serve, and those the
// commits under way serve with the copies each lets go. A crash at any point
// then serves each recipient once: the start after it finds from the copies
// which of those commits were made. The copies are made whole first and let
// go after one record names them all, a bounded number at a time.
class RoutingCommits {
  public:
    // done: something was served or answered already.
    RoutingCommits(const sys::Folder& folder, const std::string& name, const std::string& path,
                   bool sendOutside, const std::vector<OutboundRecipient>& table, bool done)
        : folder_(folder), name_(name), path_(path), done_(done) {
        progress_.kind = RoutingRecord::Kind::kPending;
        progress_.pickup = sendOutside;
        for (const auto& r : table) progress_.Add(AddressOf(r));
    }

    // Writes the record ahead of commits; false (logged) when it cannot be.
    bool WriteAhead(std::vector<RoutingRecord::Commit> commits) {
        progress_.commits = std::move(commits);
        // A hand-off to a peer has no commit of ours after it to carry the
        // record to disk: it is flushed on its own, so only this one group
        // may be handed off again after a crash.
        const bool handOff = progress_.commits.size() == 1 && progress_.commits[0].copies.empty();
        const bool written = handOff ? ReplaceRoutingRecord(folder_, name_, progress_)
                                     : WriteRoutingRecordAhead(folder_, name_, progress_);
        progress_.commits.clear();
        if (written) {
            (void)FaultAt(FaultPoint::kRoutingCommitting);
            return true;
        }
        LogEvent(engine::kLogNone,
                 "The routing record of " + path_ + " cannot be written: its recipients are kept");
        return false;
    }
    // The group is served: the record no longer names it.
    void Served(const std::vector<OutboundRecipient>& group) {
        for (const auto& r : group) progress_.Remove(AddressOf(r));
        done_ = true;
        (void)FaultAt(FaultPoint::kRoutingCommitted);
    }
    // Lets go the copies prepared so far, under one record.
    void CommitPrepared() {
        if (prepared_.empty()) return;
        std::vector<RoutingRecord::Commit> commits;
        for (const auto& p : prepared_) commits.push_back({Addresses(p.group), p.copies.Paths()});
        const bool recorded = WriteAhead(std::move(commits));
        for (auto& p : prepared_) {
            if (recorded && p.copies.Commit()) {
                Served(p.group);
            } else {
                p.copies.Discard();
                Keep(p.group);
            }
        }
        prepared_.clear();
    }
    // Holds the copies made whole for the group until a record names them.
    void Prepare(std::vector<OutboundRecipient> group, MessageBatch copies) {
        prepared_.push_back({std::move(group), std::move(copies)});
        if (prepared_.size() >= kPreparedAtOnce) CommitPrepared();
    }
    bool PrepareOne(MessageSave save, const std::vector<OutboundRecipient>& group) {
        MessageBatch batch;
        if (!batch.Add(std::move(save))) return false;
        Prepare(group, std::move(batch));
        return true;
    }
    // The PostMaster's copy (or the bad-message folder's) commits under the
    // record as a recipient's does: should a crash come before it is let go,
    // the record still names it and the next pass makes it; after, the
    // record no longer does, and the message is finished without a second.
    void PreparePostmasterCopy(MessageBatch copy) {
        progress_.Add(AddressOf(PostmasterCopy()));
        Prepare({PostmasterCopy()}, std::move(copy));
    }
    // A hand-off to the peer names no copy: should a crash come before the
    // record is written again, this group is the one that may be handed off
    // again.
    bool WriteAheadOfHandOff(const std::vector<OutboundRecipient>& group) {
        return WriteAhead({{Addresses(group), {}}});
    }
    // The peer has the group handed off: served, and recorded so at once.
    void HandedOff(const std::vector<OutboundRecipient>& group) {
        Served(group);
        if (!ReplaceRoutingRecord(folder_, name_, progress_))
            LogEvent(engine::kLogNone, "The routing record of " + path_ +
                                           " cannot be written: a stop now sends it again");
    }
    void Keep(const std::vector<OutboundRecipient>& group) {
        pending_.insert(pending_.end(), group.begin(), group.end());
    }
    void MarkDone() { done_ = true; }

    const std::vector<OutboundRecipient>& pending() const { return pending_; }
    bool done() const { return done_; }

  private:
    struct Prepared {
        std::vector<OutboundRecipient> group;
        MessageBatch copies;
    };
    // Copies made whole and held until one record names them: few enough
    // that their open files stay well within any limit.
    static constexpr std::size_t kPreparedAtOnce = 64;

    static std::vector<std::string> Addresses(const std::vector<OutboundRecipient>& group) {
        std::vector<std::string> listed;
        for (const auto& r : group) listed.push_back(AddressOf(r));
        return listed;
    }

    const sys::Folder& folder_;
    const std::string& name_;
    const std::string& path_;
    RoutingRecord progress_;
    std::vector<Prepared> prepared_;
    std::vector<OutboundRecipient> pending_;
    bool done_;
};

// Each recipient's copies (its mailbox, its forwards) are let go together,
// or taken back together when one fails.
void RouteHostedGroup(MailContext& context, const std::vector<OutboundRecipient>& group, int fd,
                      const std::string& originator, RoutingCommits& commits) {
    for (const auto& r : group) {
        (void)::lseek(fd, 0, SEEK_SET);
        MessageBatch copies;
        const LocalCopy stored =
            StoreLocalMessageInBatch(context, {{r.user, r.domain}}, fd, {}, originator, copies)
                .recipients[0];
        if (stored == LocalCopy::kStored) {
            commits.Prepare({r}, std::move(copies));
        } else {
            copies.Discard();
            commits.Keep({r});
        }
    }
}

// A defined remote domain's group goes to its host connector. What the
// connector did not take now is queued with a remote-domain list, which the
// Outbox processor tries again at each pass: neither lost nor routed twice.
void RouteRemoteGroup(MailContext& context, const RemoteDomainLinks& remote,
                      std::vector<OutboundRecipient>& group, const engine::DomainEntry& domain,
                      int fd, const std::string& originator, RoutingCommits& commits) {
    const std::string sender = EnvelopeSender(context, originator);
    (void)::lseek(fd, 0, SEEK_SET);
    // Copies made whole so far are let go first rather than held for as long
    // as the peer takes.
    commits.CommitPrepared();
    // The moment the peer has the message, the record no longer names the
    // group: a stop while the connection ends never hands it off again.
    const auto taken = [&] { commits.HandedOff(group); };
    const int sent = remote.sendToRemoteDomain && commits.WriteAheadOfHandOff(group)
                         ? remote.sendToRemoteDomain(group, sender, domain, fd, taken)
                         : -2;
    bool ok = sent == 0;
    if (ok) commits.Served(group);
    if (!ok) {
        (void)::lseek(fd, 0, SEEK_SET);
        auto out = MessageSave::InOutbox(context);
        ok = out && CopyFileData(context, out->fd(), fd) >= 0;
        if (ok) {
            std::string content = ListLine(sender);
            for (const auto& r : group) content += ListLineOf(r);
            out->Add(Companion::kRemoteDomainList, std::move(content));
            ok = commits.PrepareOne(std::move(*out), group);
        }
    }
    if (!ok) commits.Keep(group);
}

// The priority the message's header asks for, tagged on its Outbox copy when
// the settings accept that level.
void TagOutsidePriority(MailContext& context, int fd, MessageSave& message) {
    std::optional<std::string> value;
    for (const auto& name : context.state.priorityHeaderField.Snapshot()) {
        (void)::lseek(fd, 0, SEEK_SET);
        bool memoryFailed = false;
        std::string upper = sys::Upper(name);
        if (!upper.empty() && upper.back() != ':') upper += ':';
        value = HeaderLineScan(upper, fd, &memoryFailed);
        if (value || memoryFailed) break;
    }
    if (!value) return;
    engine::TrimTextInPlace(*value, 1);
    const long level = std::strtol(value->c_str(), nullptr, 10);
    if (level < 1 || level > 5) {
        engine::LogEventNumber(engine::kLogDiagnostic,
                               "Mailscan priority requested (%s) is out of bounds", level);
    } else if (context.state.priorityLevelAccepted[static_cast<std::size_t>(level - 1)].load()) {
        engine::LogEventNumber(engine::kLogDiagnostic, "Mailscan message priority is %s", level);
        message.Add(Companion::kPriority, PriorityFileContent(static_cast<std::int32_t>(level)));
    }
}

// The message's one Outbox copy for its outside recipients, made at the
// first of them; false when it could not be.
bool OpenOutsideQueue(MailContext& context, int fd, const std::string& originator,
                      OutsideQueue& outside) {
    outside.message = MessageSave::InOutbox(context);
    if (!outside.message) {
        LogEvent(engine::kLogLimited, "Failed to outbox file");
        return false;
    }
    (void)::lseek(fd, 0, SEEK_SET);
    if (CopyFileData(context, outside.message->fd(), fd) < 0) {
        outside.message.reset();
        return false;
    }
    outside.list = ListLine(EnvelopeSender(context, originator));
    TagOutsidePriority(context, fd, *outside.message);
    return true;
}

// The outside recipients a pass gathers: those queued on the Outbox copy, and
// those refused as the message is over the outbound limit.
struct OutsideRecipients {
    OutsideQueue queue;
    std::vector<OutboundRecipient> queued;
    std::vector<RecipientStatus> tooLarge;
    std::vector<OutboundRecipient> tooLargeRecipients;
};

// An outside domain's group joins the Outbox copy. The outbound limit holds
// for every message sent to an outside recipient, so a pick-up folder is no
// way round it: the recipients are refused with the notice SMTP's refusal
// gives, not relayed.
void RouteOutsideGroup(MailContext& context, const std::vector<OutboundRecipient>& group, int fd,
                       const std::string& originator, OutsideRecipients& outside,
                       RoutingCommits& commits) {
    struct stat st {};
    const std::int64_t limit = context.state.maxSMTPOutboundMessageSize.load();
    if (context.state.enforceMaxSMTPOutboundSize.load() && ::fstat(fd, &st) == 0 &&
        st.st_size > limit) {
        LogEvent(engine::kLogDiagnostic,
                 "User attempted to send mail with size greater than allowed");
        for (const auto& r : group)
            outside.tooLarge.push_back({r.user + "@" + r.domain, std::nullopt, kTooLargeOutbound});
        outside.tooLargeRecipients.insert(outside.tooLargeRecipients.end(), group.begin(),
                                          group.end());
        return;
    }
    if (!outside.queue.message && !OpenOutsideQueue(context, fd, originator, outside.queue)) {
        commits.Keep(group);
        return;
    }
    for (const auto& r : group) outside.queue.list += ListLineOf(r);
    outside.queued.insert(outside.queued.end(), group.begin(), group.end());
}

// The Outbox copy is prepared with its list, and the refused recipients'
// notice. The notice serves the recipients it refuses: it commits under the
// record as their copies would, and when the store cannot take it they stay
// to be refused, and told, at the next pass.
void FinishOutside(MailContext& context, int fd, const std::string& originator,
                   OutsideRecipients& outside, RoutingCommits& commits) {
    if (outside.queue.message) {
        // The list is written whole once, by the commit that makes the message durable.
        outside.queue.message->Add(Companion::kRemoteList, std::move(outside.queue.list));
        if (!commits.PrepareOne(std::move(*outside.queue.message), outside.queued))
            commits.Keep(outside.queued);
    }
    if (outside.tooLarge.empty()) return;
    (void)::lseek(fd, 0, SEEK_SET);
    MessageBatch notice;
    bool noticeFailed = false;
    (void)SendReturnNotification(context, EnvelopeSender(context, originator), outside.tooLarge, fd,
                                 std::nullopt, std::nullopt, false, -1, -1, &notice, &noticeFailed);
    if (noticeFailed) {
        commits.Keep(outside.tooLargeRecipients);
    } else if (notice.empty()) {
        commits.MarkDone();  // none is sent, as the options say
    } else {
        commits.Prepare(outside.tooLargeRecipients, std::move(notice));
    }
}

// Routes the table (sorted by domain) one domain at a time: hosted domains'
// recipients to their mailboxes, defined remote domains' to their host
// connectors, and outside ones, when sendOutside, through the Outbox.
void RouteByDomain(MailContext& context, const RemoteDomainLinks& remote,
                   const std::vector<OutboundRecipient>& table, int fd,
                   const std::string& originator, bool sendOutside, RoutingCommits& commits) {
    OutsideRecipients outside;
    for (std::size_t i = 0; i < table.size();) {
        std::size_t end = i + 1;
        while (end < table.size() && sys::EqualsNoCase(table[end].domain, table[i].domain)) ++end;
        std::vector<OutboundRecipient> group(table.begin() + static_cast<long>(i),
                                             table.begin() + static_cast<long>(end));
        i = end;
        sys::YieldThread();
        engine::DomainEntry domain;
        const engine::DomainLookup kind =
            context.state.domains ? context.state.domains->LookupDomain(group[0].domain, &domain)
                                  : engine::DomainLookup::Unknown;
        if (kind == engine::DomainLookup::Hosted)
            RouteHostedGroup(context, group, fd, originator, commits);
        else if (kind == engine::DomainLookup::Remote)
            RouteRemoteGroup(context, remote, group, domain, fd, originator, commits);
        else if (sendOutside)
            RouteOutsideGroup(context, group, fd, originator, outside, commits);
    }
    FinishOutside(context, fd, originator, outside, commits);
}

}  // namespace

void SpoolRouting::SetDue(engine::SpoolJob job, int interval) {
    context_.runtime.spoolDue[job] = context_.clock.Now() + interval;
}

void SpoolRouting::Stamp(engine::SpoolJob job) {
    context_.runtime.spoolLastIdle[job] = context_.clock.Now();
}

const PostmasterTexts kSpoolPostmasterTexts{
    "Failed to create message file for PostMaster", "Failed to queue message for PostMaster",
    "Failed to create remote recipient list for PostMaster", "Queued message for PostMaster",
    "No PostMaster defined, moving message to bad message folder"};

bool SpoolRouting::SendToPostmaster(int fd, const std::string& originator,
                                    std::vector<OutboundRecipient>& table, MessageBatch& copy) {
    const std::string postmaster = context_.state.postmasterAddress.Value();
    const std::string sender = EnvelopeSender(context_, originator);
    if (!postmaster.empty()) {
        AddressParts parts;
        const RecipientClass cls = LookupRecipient(context_, postmaster, &parts);
        if (cls == kRemoteRecipient) {
            // The PostMaster becomes the one recipient, routed to its domain
            // like any other.
            table.push_back({parts.user, parts.domain});
            return true;
        }
        if (cls == kLocalRecipient) {
            // Its mailbox is on this server: stored here, not sent out.
            (void)::lseek(fd, 0, SEEK_SET);
            if (StoreLocalMessageInBatch(context_, {parts}, fd, {}, sender, copy).recipients[0] ==
                LocalCopy::kStored)
                return true;
            copy.Discard();  // what a failed copy left, such as its forwards
        } else if (cls == kInvalidRecipient) {
            // A list line that is no address can never be sent, and the
            // notice about it would come back here: the copy is kept instead.
            LogEvent(engine::kLogNone,
                     "Could not decipher correct postmaster address, check config");
        } else if (QueueForPostmaster(context_, fd, postmaster, cls, sender, kSpoolPostmasterTexts,
                                      &copy)) {
            return true;
        }
    }
    return CopyToBadMessageFolder(context_, fd, kSpoolPostmasterTexts, &copy) == 0;
}

void SpoolRouting::RefuseOnce(const std::string& path, const std::string& text) {
    std::lock_guard guard(refusedLock_);
    refusedThisPass_.insert(path);
    if (!refusedFiles_.contains(path)) LogEvent(engine::kLogNone, text);
}

bool SpoolRouting::RefusedBefore(const std::string& path) {
    std::lock_guard guard(refusedLock_);
    return refusedFiles_.contains(path);
}

bool SpoolRouting::RefuseTooLarge(const sys::Folder& folder, const std::string& name,
                                  const std::string& path, const sys::UniqueFd& file) {
    // The size the file gives itself, not what reading it finds: a sparse
    // file takes its full size in every copy made of it.
    struct stat st {};
    const std::int64_t limit = context_.state.maxSMTPInboundMessageSize.load();
    if (!context_.state.enforceMaxSMTPInboundSize.load() || ::fstat(file.get(), &st) != 0 ||
        st.st_size <= limit)
        return false;
    sys::UniqueFd header = HeaderCopy(context_, file.get());
    if (!header.valid()) {
        // Kept for the next pass.
        LogEvent(engine::kLogLimited, "Could not copy " + path + " for routing");
        return true;
    }
    LogEvent(engine::kLogNone, "Pick-up file " + path + " of " + std::to_string(st.st_size) +
                                   " bytes exceeds the inbound size limit of " +
                                   std::to_string(limit) +
                                   " bytes: not delivered, its sender is told");
    std::vector<OutboundRecipient> table;
    std::optional<std::string> originator;
    std::optional<std::string> messageId;
    if (GetRecipientList(context_, header.get(), table, originator, messageId, true) == 0) {
        std::vector<RecipientStatus> refused;
        for (const auto& r : table) {
            if (!r.user.empty() && !r.domain.empty())
                refused.push_back({r.user + "@" + r.domain, std::nullopt, kTooLargeOutbound});
        }
        (void)::lseek(header.get(), 0, SEEK_SET);
        bool noticeFailed = false;
        (void)SendReturnNotification(context_, EnvelopeSender(context_, *originator), refused,
                                     header.get(), std::nullopt, std::nullopt, false, -1, -1,
                                     nullptr, &noticeFailed);
        // Kept to be refused, and its sender told, at the next pass. The
        // notice is let go before the file goes: a crash between the two
        // tells the sender twice, the lesser evil beside not at all.
        if (noticeFailed) return true;
    }
    (void)folder.Remove(name);
    return true;
}

// A spool message being routed: its file, what its routing record says, and
// the recipients it has still to serve.
struct SpoolRouting::Routing {
    const sys::Folder& folder;
    const std::string& name;
    const std::string& path;
    sys::UniqueFd& file;  // closed before the message is removed
    int fd;               // what is read: the file, or its copy in the store's form
    bool sendOutside;
    bool pickup = false;  // taken into the spool from a pick-up folder
    RoutingRecord record;
    bool hasRecord = false;
    bool continued = false;                 // routed in part before
    const RoutingRecord* served = nullptr;  // served in part by its transaction
    std::vector<OutboundRecipient> table;
    std::optional<std::string> originator;
    int rules = kRulesNothing;
    bool postmasterOwed = false;
};

void SpoolRouting::ParseMessage(const sys::Folder& folder, const std::string& name,
                                bool sendOutside, bool dotStuff, bool pickup) {
    const std::string path = sys::JoinPath(folder.path(), name);
    // Whoever can drop a file into a pick-up folder must not make the server
    // read another file through a link, or hold the pass on a FIFO: the
    // entry is opened by its name in the folder, and only a regular file
    // with one link is taken.
    auto opened = folder.OpenFile(name, O_RDONLY);
    if (!opened.ok()) {
        const int code = opened.error().code;
        if (pickup && (code == ELOOP || code == EINVAL || code == EMLINK))
            RefuseOnce(
                path, "Pick-up entry is not a plain file, left in place: " + opened.error().reason);
        return;
    }
    if (pickup && RefuseTooLarge(folder, name, path, *opened)) return;
    sys::UniqueFd working;
    if (dotStuff) {
        working = StoreFormCopy(context_, opened->get());
        if (!working.valid()) {
            // Kept for the next pass.
            LogEvent(engine::kLogLimited, "Could not copy " + path + " for routing");
            return;
        }
    }
    // Pick-up folders belong to the programs that fill them: nothing there
    // is taken for a record of ours, so a pick-up message is routed from the
    // spool, where its record is kept.
    if (pickup) {
        (void)TakeIntoSpool(folder, name, dotStuff ? working.get() : opened->get(), opened->get());
        return;
    }
    Routing routing{.folder = folder,
                    .name = name,
                    .path = path,
                    .file = *opened,
                    .fd = dotStuff ? working.get() : opened->get(),
                    .sendOutside = sendOutside};
    ReadRecord(routing);
    if (FindRecipients(routing)) ServeRecipients(routing);
}

void SpoolRouting::ReadRecord(Routing& routing) {
    std::string why;
    const RecordState state = ReadRoutingRecord(routing.folder, routing.name,
                                                RoutingRecordReach(context_), routing.record, &why);
    if (state == RecordState::kUnreadable) {
        LogEvent(engine::kLogNone, "The routing record of " + routing.path +
                                       " cannot be read: the message is routed whole");
        LogEvent(engine::kLogNone, "The routing record of " + routing.path + ": " + why);
    }
    routing.hasRecord = state == RecordState::kRead;
    if (!routing.hasRecord) return;
    const RoutingRecord& record = routing.record;
    // A commit whose outcome the record does not tell yet (its record could
    // not be written again after it): the copies on disk tell.
    (void)SettleCommit(routing.record);
    // A pick-up message taken into the spool is routed as it would have been
    // from its folder.
    if (record.kind == RoutingRecord::Kind::kPickedUp) {
        routing.pickup = true;
        routing.sendOutside = true;
    }
    // A message routed in part before: only the recipients still to serve
    // are served, as they were found then; the rules ran then and do not run
    // again, so no responder answers twice and nothing is forwarded twice.
    routing.continued = record.kind == RoutingRecord::Kind::kPending;
    if (routing.continued && record.pickup) routing.sendOutside = true;
    if (record.kind == RoutingRecord::Kind::kServed) routing.served = &record;
}

bool SpoolRouting::FindRecipients(Routing& routing) {
    std::vector<OutboundRecipient>& table = routing.table;
    std::optional<std::string> messageId;
    const int read = GetRecipientList(context_, routing.fd, table, routing.originator, messageId,
                                      routing.pickup, routing.served);
    if (read != 0) {
        LogEvent(engine::kLogLimited,
                 "An error occurred while parsing a message in the spool queue");
        routing.file.reset();
        if (read == -1) FinishRouted(routing.folder, routing.name);
        return false;
    }
    std::string trimmedId;
    if (messageId) {
        trimmedId = *messageId;
        engine::TrimTextInPlace(trimmedId, 1);
    }
    // A message continued from a pick-up folder is in the spool under a new
    // name: the same Message-Id is no sign of a second message.
    if (!routing.continued &&
        dedupe_.CheckDuplicateMessage(context_, messageId ? std::optional(trimmedId) : std::nullopt,
                                      routing.path, true) == 1) {
        LogEvent(engine::kLogDiagnostic, "Discarding duplicate message");
        routing.file.reset();
        FinishRouted(routing.folder, routing.name);
        return false;
    }
    const RoutingRecord* served = routing.served;
    const auto dropServed = [&] {
        for (auto& r : table) {
            if (!served || !served->Lists(r.user + "@" + r.domain)) continue;
            r.user.clear();
            r.domain.clear();
        }
    };
    // A request to the server's own address acts once, its acts recorded
    // with the message.
    const SelfServiceCommit serverRequest = [&](SelfServiceActs& acts) {
        return CommitServerRequest(routing.folder, routing.name, routing.sendOutside,
                                   routing.hasRecord ? &routing.record : nullptr, acts);
    };
    if (routing.continued) {
        bool requestOwed = false;
        table = RecipientsStillOwed(context_, routing.record, routing.postmasterOwed, requestOwed);
        if (requestOwed) {
            if (!HandleServerAddressedMail(context_, routing.fd, {}, {}, serverRequest))
                return false;
            routing.rules = kRulesServerAddress;
        }
    } else {
        // An AutoCC target the transaction served already is left out too,
        // before a responder is asked for it, and so is what the rules turn
        // a recipient into.
        dropServed();
        (void)::lseek(routing.fd, 0, SEEK_SET);
        routing.rules = RunRules(context_, table, routing.fd, *routing.originator,
                                 routing.sendOutside, serverRequest);
        if (routing.rules < 0) return false;
        dropServed();
    }
    CleanRecipientTable(table);
    return true;
}

void SpoolRouting::ServeRecipients(Routing& routing) {
    // failed: the message as a whole could not be placed.
    bool failed = false;
    // Only a message that reaches nobody at all goes to the PostMaster: one
    // whose transaction served its envelope recipients, or one that has
    // served all it had still to serve, is finished. Its copy is served as a
    // recipient is (below), under a name no address has.
    MessageBatch postmasterCopy;
    if ((routing.table.empty() && routing.rules == kRulesNothing && !routing.served &&
         !routing.continued) ||
        routing.postmasterOwed) {
        if (!routing.postmasterOwed)
            LogEvent(engine::kLogVerbose, "No users survived message parsing");
        failed = !SendToPostmaster(routing.fd, *routing.originator, routing.table, postmasterCopy);
    }

    RoutingCommits commits(routing.folder, routing.name, routing.path, routing.sendOutside,
                           routing.table, routing.rules != kRulesNothing);
    if (!postmasterCopy.empty()) commits.PreparePostmasterCopy(std::move(postmasterCopy));
    if (routing.rules != kRulesServerAddress)
        RouteByDomain(context_, remote_, routing.table, routing.fd, *routing.originator,
                      routing.sendOutside, commits);
    commits.CommitPrepared();
    if (failed) return;  // kept whole for the next pass
    if (commits.pending().empty()) {
        routing.file.reset();
        FinishRouted(routing.folder, routing.name);
        return;
    }
    if (!commits.done()) {
        // Nothing was served or answered: the message stays as it is and is
        // routed as it stands at the next pass.
        return;
    }
    KeepPending(routing.folder, routing.name, commits.pending(), routing.sendOutside);
}

void SpoolRouting::FinishRouted(const sys::Folder& folder, const std::string& name) {
    const std::string path = sys::JoinPath(folder.path(), name);
    // The message goes first: a message left with its record after a crash
    // is routed as its record says (every recipient it names is served
    // already), while one left without it would be routed whole again. A
    // record left without its message is removed at the next start.
    (void)FaultAt(FaultPoint::kRoutingRemoving);
    if (const sys::Status removed = folder.Remove(name); !removed) {
        LogEvent(engine::kLogNone, "Could not remove the routed message " + path);
        return;
    }
    (void)FaultAt(FaultPoint::kRoutingRemovingRecord);
    if (!RemoveRoutingRecord(folder, name))
        LogEvent(engine::kLogNone, "The routing record of " + path + " cannot be removed");
}

void SpoolRouting::KeepPending(const sys::Folder& folder, const std::string& name,
                               const std::vector<OutboundRecipient>& pending, bool sendOutside) {
    const std::string path = sys::JoinPath(folder.path(), name);
    RoutingRecord still;
    still.kind = RoutingRecord::Kind::kPending;
    still.pickup = sendOutside;
    std::string names;
    for (const auto& r : pending) {
        still.Add(r.user + "@" + r.domain);
        names += (names.empty() ? "" : ", ") + r.user + "@" + r.domain;
    }
    if (!ReplaceRoutingRecord(folder, name, still)) {
        // The record it had stays: the next pass serves what it names.
        LogEvent(engine::kLogNone, "The routing record of " + path + " cannot be written");
        return;
    }
    LogEvent(engine::kLogLimited, "Message " + path + " kept for " + names);
}

bool SpoolRouting::TakeIntoSpool(const sys::Folder& folder, const std::string& name, int fd,
                                 int original) {
    const std::string path = sys::JoinPath(folder.path(), name);
    RoutingRecord taken;
    taken.kind = RoutingRecord::Kind::kPickedUp;
    // Should a crash come before the file leaves its folder, the start
    // after it removes the file, as long as it is still the very one taken.
    taken.taken = TakenFileIdentity(original, path);
    auto spool = MessageSave::InSpool(context_, -1);
    bool moved = spool.has_value() && !taken.taken.empty();
    if (moved) {
        (void)::lseek(fd, 0, SEEK_SET);
        moved = CopyFileData(context_, spool->fd(), fd) >= 0;
    }
    if (moved) {
        spool->Add(Companion::kRoutingRecord, FormatRoutingRecord(taken));
        moved = spool->Commit();
    }
    if (!moved) {
        LogEvent(engine::kLogLimited, "Could not copy " + path + " for routing");
        return false;
    }
    (void)FaultAt(FaultPoint::kRoutingTakenIntoSpool);
    if (!folder.Remove(name).ok())
        LogEvent(engine::kLogNone, "Could not remove " + path + " once taken into the spool");
    const std::string spoolPath = spool->path();
    auto spoolFolder = sys::Folder::Open(sys::FolderOf(spoolPath));
    if (!spoolFolder.ok()) return true;  // routed by the next spool pass
    std::lock_guard guard(routeLock_);
    ParseMessage(*spoolFolder, std::string(sys::FileNameOf(spoolPath)), true, false, false);
    return true;
}

void SpoolRouting::MailSpoolerPass() {
    auto folder = sys::Folder::Open(context_.Folder(engine::kSpoolDir));
    auto found = folder.ok() ? folder->List(CompanionPattern("", Companion::kMessage))
                             : sys::Result<std::vector<sys::FoundFile>>(folder.error());
    if (found.ok() && !found->empty()) {
        LogEvent(engine::kLogInformational, "Processing local spool files");
        for (const auto& file : *found) {
            if (context_.ShuttingDown()) break;
            Stamp(engine::kMailSpooler);
            if (!HasExtensionOf(file.name, Companion::kMessage) ||
                !sys::Folder::IsPlainName(file.name))
                continue;
            LogEvent(engine::kLogDiagnostic, "Found message file, checking lock status");
            const std::string lock = CompanionPath(file.name, Companion::kLock);
            if (folder->Exists(lock)) {
                LogEvent(engine::kLogDiagnostic,
                         "Message file locked by " + sys::JoinPath(folder->path(), lock));
                continue;
            }
            LogEvent(engine::kLogInformational,
                     "Processing " + sys::JoinPath(folder->path(), file.name));
            {
                std::lock_guard guard(routeLock_);
                ParseMessage(*folder, file.name, false, false, false);
            }
            sys::YieldThread();
        }
    }
    SetDue(engine::kMailSpooler, context_.state.processLocal.load());
}

void SpoolRouting::MailscanPass() {
    SetDue(engine::kMailscan, context_.state.processMailscanDirs.load());
    const auto folders = context_.state.scanFolders.Snapshot();
    for (const auto& scan : folders) {
        if (context_.ShuttingDown()) break;
        Stamp(engine::kMailscan);
        sys::YieldThread();
        auto pattern = sys::NormalizePath(scan.searchPattern);
        if (!scan.serverName.empty() || !pattern.ok()) {
            std::lock_guard guard(refusedLock_);
            if (refusedFolders_.insert(scan.searchPattern).second)
                LogEvent(
                    engine::kLogNone,
                    "Pick-up folder on a network volume cannot be scanned, skipped: " + scan.path);
            continue;
        }
        // The folder is opened once, following the links on its own path;
        // each entry it lists is then only ever a name inside it.
        auto folder = sys::Folder::Open(sys::FolderOf(*pattern));
        if (!folder.ok()) continue;
        auto found = folder->List(sys::FileNameOf(*pattern));
        if (!found.ok()) continue;
        for (const auto& file : *found) {
            if (context_.ShuttingDown()) break;
            if (!HasExtensionOf(file.name, Companion::kMessage)) continue;
            const std::string path = sys::JoinPath(folder->path(), file.name);
            if (!sys::Folder::IsPlainName(file.name)) {
                RefuseOnce(path,
                           "Pick-up entry name is not a plain file name, left in place: " + path);
                continue;
            }
            if (folder->Exists(CompanionPath(file.name, Companion::kLock))) continue;
            sys::YieldThread();
            // An entry refused by the last pass is tried again quietly.
            if (!RefusedBefore(path)) LogEvent(engine::kLogInformational, "Processing " + path);
            ParseMessage(*folder, file.name, true, true, true);
            sys::YieldThread();
        }
    }
    {
        std::lock_guard guard(refusedLock_);
        refusedFiles_ = std::move(refusedThisPass_);
        refusedThisPass_.clear();
    }
    SetDue(engine::kMailscan, context_.state.processMailscanDirs.load());
}

void SpoolRouting::OutboxProcessorPass() {
    SetDue(engine::kOutboxProcessor, context_.state.processOutbox.load());
    auto folder = sys::Folder::Open(context_.Folder(engine::kOutboxDir));
    if (!folder.ok()) return;
    auto found = folder->List(CompanionPattern("", Companion::kMessage));
    if (!found.ok()) return;
    std::vector<std::string> names;
    for (const auto& file : *found) {
        if (context_.ShuttingDown()) break;
        Stamp(engine::kOutboxProcessor);
        names.push_back(file.name);
        sys::YieldThread();
    }
    for (const auto& name : names) {
        if (context_.ShuttingDown()) break;
        if (!HasExtensionOf(name, Companion::kMessage) || !sys::Folder::IsPlainName(name)) continue;
        const std::string lock = CompanionPath(name, Companion::kLock);
        if (const auto held = folder->Spelling(lock)) {
            engine::LogEventFormat(engine::kLogDiagnostic, "Message file %s already processing",
                                   sys::JoinPath(folder->path(), *held));
            continue;
        }
        const auto msl = folder->Spelling(CompanionPath(name, Companion::kRemoteDomainList));
        int result = 1;
        if (msl) {
            sys::YieldThread();
            LogEvent(engine::kLogInformational,
                     "Processing " + sys::JoinPath(folder->path(), name));
            result = remote_.processDomainRecipientList
                         ? remote_.processDomainRecipientList(sys::JoinPath(folder->path(), *msl))
                         : 0;
        }
        if (result == 1) {
            if (msl) (void)folder->Remove(*msl);
            // The lock is looked at again: the initiator may have taken the
            // message since.
            if (!folder->Exists(CompanionPath(name, Companion::kRemoteList)) &&
                !folder->Exists(lock))
                (void)folder->Remove(name);
        }
        sys::YieldThread();
    }
    SetDue(engine::kOutboxProcessor, context_.state.processOutbox.load());
}

void SpoolRouting::Install(engine::EngineServices& services) {
    services.spoolJob[engine::kMailSpooler] = [this] { MailSpoolerPass(); };
    services.spoolJob[engine::kOutboxProcessor] = [this] { OutboxProcessorPass(); };
    services.spoolJob[engine::kMailscan] = [this] { MailscanPass(); };
}

}  // namespace veltrane::mail
