// The collector's POP3 client dialogue.

#include "server/mail/collect/collector_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/record_text.h"
#include "common/setting_reading.h"
#include "common/store_form.h"
#include "platform/sys/file.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/engine/config/audit_event_codes.h"
#include "server/mail/address/addresses.h"
#include "server/mail/collect/collector_delivery.h"
#include "server/mail/collect/message_digest.h"
#include "server/mail/collect/stored_record.h"
#include "server/mail/filter/ravelin_filter.h"
#include "server/mail/filter/ravelin_queue.h"
#include "server/mail/lists/auto_cc.h"
#include "server/mail/smtp_in/smtp_session.h"
#include "server/mail/store/message_batch.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

constexpr std::size_t kMaxLine = 2048;      // what is kept of a reply line
constexpr std::size_t kLongestLine = 8192;  // a longer one ends the session

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The most messages a listing may hold: the UID list's count is an int.
constexpr std::int64_t kMostMessages = std::numeric_limits<std::int32_t>::max();
// The largest size a listing may give, in bytes.
constexpr std::int64_t kLargestListed = 99999999999LL;

// The number after the given count of blanks, within [lowest, highest];
// none when it is missing, unreadable or outside.
std::optional<std::int64_t> NumberAfterBlanks(const std::string& line, int blanks,
                                              std::int64_t lowest, std::int64_t highest) {
    std::size_t at = 0;
    for (int i = 0; i < blanks; ++i) {
        at = line.find(' ', at);
        if (at == std::string::npos) return std::nullopt;
        ++at;
    }
    return common::ReadDecimalWithin(std::string_view(line).substr(at), lowest, highest);
}

// The unique id a UIDL reply gives ("+OK n id"), without the blanks around
// it; empty when there is none.
std::string UidOfReply(const std::string& reply) {
    std::string uid;
    const std::size_t first = reply.find(' ');
    const std::size_t second = first == std::string::npos ? first : reply.find(' ', first + 1);
    if (second != std::string::npos) {
        uid = reply.substr(second + 1);
        while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\t')) uid.pop_back();
        while (!uid.empty() && (uid.front() == ' ' || uid.front() == '\t')) uid.erase(0, 1);
    }
    return uid;
}

// How a message body read ended: whole; past the size limit, read to its
// end and dropped; or cut off (the line dropped, a write failed, or the
// connection was ended).
enum class BodyEnd { kWhole, kOverLimit, kFailed };

// A reply that passes the size limit is read on and dropped, so that the
// run goes on to the next message as it does past a message LIST shows too
// large; one that runs on for as much again (at least kDrainAtLeast) has the
// connection ended instead, so a server that never ends a reply costs no
// more than that.
constexpr long long kDrainAtLeast = 1024 * 1024;
// The header TOP brings is of a message known to pass the maximum, and may
// pass it itself where the maximum is small; it is bounded all the same.
constexpr long long kLargestHeader = 1024 * 1024;

struct BodyRead {
    int fd = -1;
    int safeFd = -1;
    long long limit = -1;             // bytes the message may have; -1: any
    bool timedAsReply = false;        // a TOP reply: whole within the reply time
    MessageDigest* digest = nullptr;  // fed what is stored
    std::function<void(long long)> progress;
};

class Dialogue {
  public:
    Dialogue(MailContext& context, CollectorConnection& connection, const std::string& id,
             const CollectorTimeLimits& limits)
        : context_(context),
          connection_(connection),
          limits_(limits),
          note_("[" + id + "] - "),
          sendPrefix_("[" + id + "] > "),
          receivePrefix_("[" + id + "] < ") {}

    const std::string& Note() const { return note_; }
    const std::string& SendPrefix() const { return sendPrefix_; }
    const std::string& ReceivePrefix() const { return receivePrefix_; }

    // After the connection was ended nothing more is sent: a QUIT would let
    // the server carry out the session's deletions.
    bool Send(const std::string& command, const std::string& logged = {}) {
        if (ended_) return false;
        LogEvent(engine::kLogInformational, sendPrefix_ + (logged.empty() ? command : logged));
        return connection_.Send(command + "\r\n");
    }

    // A reply line; a CR ends it as an LF does (a CR LF pair is one end).
    std::optional<std::string> ReadLine() {
        if (ended_) return std::nullopt;
        replyStart_.reset();
        if (!pending_.empty()) replyStart_ = Now();
        std::string line;
        for (std::size_t length = 0;; ++length) {
            if (length > kLongestLine) {
                LogEvent(engine::kLogLimited,
                         note_ + "Error occured while waiting for POP message");
                return std::nullopt;
            }
            if (pending_.empty() && !Fill()) return std::nullopt;
            const char c = pending_.front();
            pending_.erase(0, 1);
            if (c == '\n') break;
            if (c == '\r') {
                if (pending_.empty() && !Fill() && ended_) return std::nullopt;
                if (!pending_.empty() && pending_.front() == '\n') pending_.erase(0, 1);
                break;
            }
            if (line.size() < kMaxLine) line.push_back(c);
        }
        LogEvent(engine::kLogInformational, receivePrefix_ + line);
        return line;
    }

    // The message data up to its terminator, written to the files in the
    // store's form (dot-stuffed, without CR LF "." CR LF; a bare CR or LF
    // becomes CR LF). The last five bytes are held back until more arrive,
    // so the terminator is never written. bytes: what was received of it.
    BodyEnd ReadMessage(const BodyRead& read, long long& bytes) {
        common::StoreFormWriter storeForm(common::StoreFormSource::kWireForm);
        std::string converted;
        bool over = false;  // past the limit: nothing more is written
        const auto put = [&](std::string_view data, bool last) {
            if (over) return true;
            converted.clear();
            storeForm.Add(data, converted);
            if (last) storeForm.Finish(converted);
            if (read.digest) read.digest->Add(converted);
            return Write(read.fd, read.safeFd, converted);
        };
        // The size LIST gives counts the message with its last line end and
        // without the "." CR LF that closes the reply.
        const auto passed = [&] { return read.limit >= 0 && bytes - 3 > read.limit; };
        std::string unwritten = std::move(pending_);
        pending_.clear();
        bytes = static_cast<long long>(unwritten.size());
        if (!read.timedAsReply) replyStart_.reset();
        std::int64_t windowStart = Now();
        long long windowBytes = bytes;
        bool wroteAny = false;
        int idle = 0;
        for (;;) {
            // While nothing is written, the CR LF that ended the status line
            // stands before the data, so that an empty message's lone
            // "." CR LF is seen as the terminator.
            const std::string probe = (wroteAny ? std::string() : std::string("\r\n")) + unwritten;
            const std::size_t at = probe.find("\r\n.\r\n");
            if (at != std::string::npos) {
                const std::size_t offset = wroteAny ? 0 : 2;
                const std::size_t dataEnd = at >= offset ? at - offset : 0;
                pending_ = probe.substr(at + 5);
                bytes -= static_cast<long long>(pending_.size());
                if (over || passed()) return BodyEnd::kOverLimit;
                return put(std::string_view(unwritten).substr(0, dataEnd), true) ? BodyEnd::kWhole
                                                                                 : BodyEnd::kFailed;
            }
            if (!over && passed()) {
                over = true;
                LogEvent(engine::kLogVerbose,
                         note_ + "Message passed the maximum message size, not stored");
            }
            if (over && bytes - 3 > read.limit + std::max(read.limit, kDrainAtLeast)) {
                End("Message data went on far past the maximum message size");
                return BodyEnd::kFailed;
            }
            if (unwritten.size() > 5) {
                const std::size_t out = unwritten.size() - 5;
                if (!put(std::string_view(unwritten).substr(0, out), false))
                    return BodyEnd::kFailed;
                unwritten.erase(0, out);
                wroteAny = true;
            }
            // Silence is held to the rate too: the wait ends with the window
            // (or with the reply's time), where nothing come is too slow.
            std::int64_t wait = windowStart + limits_.rateWindowSeconds * 1000 - Now();
            if (read.timedAsReply && replyStart_)
                wait = std::min(wait, *replyStart_ + limits_.replySeconds * 1000 + 1 - Now());
            char buffer[4096];
            int got =
                connection_.ReceiveWithin(buffer, sizeof buffer, std::max<std::int64_t>(0, wait));
            const bool silent = got == CollectorConnection::kNothingCame;
            if (silent) got = 0;
            if (got < 0) {
                LogEvent(engine::kLogInformational,
                         note_ + (context_.ShuttingDown()
                                      ? "Server stopping, message left on the POP server"
                                      : "POP collection connection dropped"));
                return BodyEnd::kFailed;
            }
            const std::int64_t now = Now();
            if (read.timedAsReply && replyStart_ && Late(*replyStart_, now))
                return BodyEnd::kFailed;
            if (now - windowStart >= limits_.rateWindowSeconds * 1000) {
                if (bytes + got - windowBytes < limits_.minimumRate * limits_.rateWindowSeconds) {
                    End("Message data came slower than " + std::to_string(limits_.minimumRate) +
                        " bytes a second");
                    return BodyEnd::kFailed;
                }
                windowStart = now;
                windowBytes = bytes + got;
            }
            if (got == 0) {
                if (!silent && ++idle > 21) {
                    LogEvent(engine::kLogInformational,
                             note_ + "POP Collect failed due to connection time out");
                    return BodyEnd::kFailed;
                }
                continue;
            }
            if (!replyStart_) replyStart_ = now;
            unwritten.append(buffer, static_cast<std::size_t>(got));
            bytes += got;
            if (read.progress) read.progress(bytes);
        }
    }

  private:
    std::int64_t Now() const {
        return (limits_.clock ? *limits_.clock : sys::SystemClock()).SteadyMilliseconds();
    }
    // True, with the connection ended, when the reply begun at start is
    // past its time.
    bool Late(std::int64_t start, std::int64_t now) {
        if (now - start <= limits_.replySeconds * 1000) return false;
        End("Reply not complete within " + std::to_string(limits_.replySeconds) + " seconds");
        return true;
    }
    // Gives up the connection, as if it had dropped.
    void End(const std::string& why) {
        ended_ = true;
        LogEvent(engine::kLogLimited, note_ + why + ", connection ended");
    }
    bool Fill() {
        if (ended_) return false;
        char buffer[4096];
        for (;;) {
            // A reply begun waits no longer than its time.
            const int got =
                replyStart_ ? connection_.ReceiveWithin(
                                  buffer, sizeof buffer,
                                  std::max<std::int64_t>(
                                      0, *replyStart_ + limits_.replySeconds * 1000 + 1 - Now()))
                            : connection_.Receive(buffer, sizeof buffer);
            if (got == CollectorConnection::kNothingCame) {
                if (Late(*replyStart_, Now())) return false;
                continue;
            }
            if (got <= 0) return false;
            const std::int64_t now = Now();
            if (!replyStart_)
                replyStart_ = now;
            else if (Late(*replyStart_, now))
                return false;
            pending_.append(buffer, static_cast<std::size_t>(got));
            return true;
        }
    }
    // The safe copy is a spare: a failure to write it loses nothing.
    static bool Write(int fd, int safeFd, const std::string& data) {
        if (data.empty()) return true;
        if (safeFd >= 0) (void)sys::WriteAll(safeFd, data);
        return sys::WriteAll(fd, data).ok();
    }

    MailContext& context_;
    CollectorConnection& connection_;
    const CollectorTimeLimits& limits_;
    std::string pending_;
    std::optional<std::int64_t> replyStart_;  // when the reply's first byte came
    bool ended_ = false;
    std::string note_, sendPrefix_, receivePrefix_;
};

void Audit(MailContext& context, engine::AuditEvent event, const std::string& a, std::string_view b,
           long long number) {
    if (context.hooks.audit) context.hooks.audit(event, a, b, number);
}

// The file a download goes into, by the entry's mode.
struct Target {
    std::optional<MessageSave> message;
    bool outbox = false;  // forward mode to an outside or remote-domain address
    bool mailbox = false;
    AddressParts recipient;  // the forward address, split
    RecipientClass cls = kExternalRecipient;
    std::optional<Companion> list;  // the Outbox recipient list, once added
};

Target MakeTarget(MailContext& context, const CollectorSettings& settings) {
    Target t;
    std::optional<engine::UserRecord> account;
    switch (settings.mode) {
        case kMailboxMode:
            if (!settings.mailboxAccount.empty())
                account = context.state.users->ResolveAlias(settings.mailboxAccount);
            break;
        case kForwardMode:
            t.cls = LookupRecipient(context, settings.forwardAddress, &t.recipient);
            if (t.cls == kExternalRecipient || t.cls == kRemoteRecipient) {
                t.outbox = true;
                t.message = MessageSave::InOutbox(context);
            } else if (t.cls == kLocalRecipient) {
                account = context.state.users->ResolveAlias(t.recipient.user);
            }
            break;
        default:
            t.message = MessageSave::InSpool(context, -1);
            break;
    }
    if (account) {
        t.message = MessageSave::InMailbox(context, *account);
        t.mailbox = true;
    }
    return t;
}

// The messages stored from an outside mailbox whose fate there is not yet
// settled. A POP3 server carries out DELE only at the QUIT that ends the
// session, and a left message joins the UID list only after a complete pass:
// a line dropped before then leaves stored messages on the outside server as
// if never fetched. Each is recorded, ahead of the commit that stores it
// (stored_record.h), so that the next run deletes it there (or passes it
// over) instead of storing it again. The records live beside the UID list
// file, whose form stays as it is, in "<host>-<user>.stored": "UID=" and the
// server's unique id, or "Message-ID=" and the message's own id where the
// server gives no unique id. A run that removes the mail puts "Copy=", the
// digest of the stored message and a blank in front: ids are chosen by the
// outside server and by whoever mails it, so a message is deleted unstored
// only when it is the very same message again. Only records of earlier
// runs are matched: a run's own tell nothing about the rest of its listing.
// The run holds the earlier records in memory, and of its own only where
// their lines begin: what settles them is told by ranges of the file, so
// that a listing of any length costs no memory per message.
class UnsettledMessages {
  public:
    explicit UnsettledMessages(std::string path) : path_(std::move(path)) {
        if (path_.empty()) return;
        auto text = sys::ReadWholeFile(path_);
        if (!text.ok()) return;
        runStart_ = end_ = static_cast<std::int64_t>(text->size());
        for (auto& entry : ReadStoredRecords(*text).records)
            loaded_.insert(std::move(entry.record));
    }

    // True when an earlier run left this record and it is not yet claimed;
    // it is claimed.
    bool Claim(const std::string& record) {
        if (loaded_.count(record) <= claimed_.count(record)) return false;
        claimed_.insert(record);
        return true;
    }
    // An unclaimed record of an earlier run for key, with or without its
    // digest; it is claimed.
    std::optional<std::string> ClaimKey(const std::string& key) {
        for (const auto& record : loaded_)
            if (KeyOf(record) == key && Claim(record)) return record;
        return std::nullopt;
    }
    static std::string KeyOf(const std::string& record) {
        constexpr std::size_t kKeyAt = 5 + 64 + 1;  // "Copy=", the digest, a blank
        if (record.rfind("Copy=", 0) == 0 && record.size() > kKeyAt && record[kKeyAt - 1] == ' ')
            return record.substr(kKeyAt);
        return record;
    }

    // Ahead of the commit of the saves at paths; on disk before it returns.
    bool Committing(const std::string& record, const std::vector<std::string>& paths) {
        return Append(CommittingLine(record, paths), true).has_value();
    }
    // The commit written ahead failed. Flushed: its saves' names may be
    // given to other messages, whose commit must not stand for it.
    void Abandon(const std::string& record) { (void)Append(AbandonedLine(record), true); }
    // The record of a stored message after its commit: where its line
    // begins, or none when it could not be written. It needs no flush of its
    // own: lost with the machine, it leaves the commit's line untold, which
    // start-up tells from the saves. A message placed beyond the store has
    // no saves to tell it: its record is flushed.
    std::optional<std::int64_t> Add(const std::string& record, bool flush = false) {
        return Append(record, flush);
    }
    // Where the next line of the run begins.
    std::int64_t End() const { return end_; }

    // Earlier runs' records the outside server holds no longer (or the UID
    // list has now).
    void Settle(const std::vector<std::string>& records) {
        for (const auto& record : records) settledLoaded_.insert(record);
    }
    // The run's own records whose lines begin in [from, to), but those at
    // the offsets of kept.
    void SettleOwn(std::int64_t from, std::int64_t to, std::vector<std::int64_t> kept) {
        if (from < to) settledOwn_.push_back({from, to, std::move(kept)});
    }
    // After a complete pass that told every message apart: a record from an
    // earlier run that matched none names a message the server no longer has.
    void DropStale() {
        std::multiset<std::string> stale = loaded_;
        for (const auto& key : claimed_) {
            auto it = stale.find(key);
            if (it != stale.end()) stale.erase(it);
        }
        settledLoaded_.insert(stale.begin(), stale.end());
    }

    // At the end of the run: the file keeps what is not settled, and the
    // commits' lines go once their outcome is told.
    void Rewrite() {
        if (path_.empty() || (end_ == runStart_ && settledLoaded_.empty())) return;
        auto text = sys::ReadWholeFile(path_);
        if (!text.ok()) return;
        StoredRecords read = ReadStoredRecords(*text);
        std::multiset<std::string> settled = settledLoaded_;
        std::vector<StoredRecords::Entry> kept;
        bool changed = read.told;
        for (auto& entry : read.records) {
            bool gone = false;
            if (entry.offset < runStart_) {
                auto it = settled.find(entry.record);
                if (it != settled.end()) {
                    settled.erase(it);
                    gone = true;
                }
            } else {
                for (const auto& range : settledOwn_)
                    if (entry.offset >= range.from && entry.offset < range.to &&
                        std::find(range.kept.begin(), range.kept.end(), entry.offset) ==
                            range.kept.end())
                        gone = true;
            }
            if (gone)
                changed = true;
            else
                kept.push_back(std::move(entry));
        }
        if (!changed) return;
        if (kept.empty())
            (void)RemoveFileIfPresent(path_);
        else
            (void)sys::WriteFileAtomically(path_, FormatStoredRecords(kept));
    }

  private:
    // A line appended, and when asked flushed (the folder too when the file
    // is new): where it begins.
    std::optional<std::int64_t> Append(const std::string& line, bool flush) {
        if (path_.empty()) return std::nullopt;
        const bool made = !sys::PathExists(path_);
        auto file = sys::OpenFile(path_, O_WRONLY | O_APPEND | O_CREAT);
        if (!file.ok()) return std::nullopt;
        const off_t at = ::lseek(file->get(), 0, SEEK_END);
        if (at < 0 || !sys::WriteAll(file->get(), line + "\r\n").ok() ||
            (flush &&
             (!sys::FlushFile(file->get()).ok() || (made && !sys::FlushFolderOf(path_).ok()))))
            return std::nullopt;
        end_ = at + static_cast<std::int64_t>(line.size()) + 2;
        return at;
    }

    struct OwnRange {
        std::int64_t from, to;
        std::vector<std::int64_t> kept;
    };
    std::string path_;
    std::int64_t runStart_ = 0;  // where the run's own lines begin
    std::int64_t end_ = 0;
    std::multiset<std::string> loaded_, claimed_, settledLoaded_;
    std::vector<OwnRange> settledOwn_;
};

std::string UnsettledPath(const MailContext& context, const CollectorSettings& settings) {
    std::string path = UidListFilePath(context, settings.host, settings.user);
    if (path.size() < 4) return {};
    return path.substr(0, path.size() - 4) + ".stored";
}

// The message's own id, from the header of a downloaded message file.
std::string MessageIdOf(int fd) {
    std::string header;
    char buffer[4096];
    for (off_t at = 0; header.size() < 65536;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got <= 0) break;
        header.append(buffer, static_cast<std::size_t>(got));
        at += got;
        if (header.find("\n\r\n") != std::string::npos || header.find("\n\n") != std::string::npos)
            break;
    }
    for (const char* end : {"\n\r\n", "\n\n"})
        if (const std::size_t at = header.find(end); at != std::string::npos) header.resize(at + 1);
    std::string id = FindHeaderField(header, "Message-ID:").value_or("");
    while (!id.empty() && (id.back() == ' ' || id.back() == '\r' || id.back() == '\n'))
        id.pop_back();
    while (!id.empty() && id.front() == ' ') id.erase(0, 1);
    return id;
}

// The key a record holds for an id from outside ("UID=", "Message-ID=" and
// the id): the id escaped, as our records hold fields, so that no id ends a
// line of the record.
std::string RecordKey(std::string_view name, std::string_view id) {
    return std::string(name) + common::EscapeRecordField(id);
}
// The same key as the build before wrote it, the id as it stood: another
// text only for an id holding a backslash. Empty when there is none.
std::string EarlierRecordKey(const std::string& key) {
    const std::size_t equals = key.find('=');
    if (equals == std::string::npos) return {};
    const std::string id = common::UnescapeRecordField(key.substr(equals + 1));
    const std::string earlier = key.substr(0, equals + 1) + id;
    return earlier == key || common::BreaksRecordLine(id) ? std::string() : earlier;
}

// The keys of a pass's messages, to tell when one comes again: a fixed table
// of bits, so that a listing of any length costs no more memory. While the
// table is far from full a key seems to come again when it did not about
// once in a hundred thousand keys; past kTrusted keys it is too full to tell,
// and nothing more is said.
class PassKeys {
  public:
    // True when key has come before in the pass, as far as the table tells.
    bool Repeated(const std::string& key) {
        if (bits_.empty()) bits_.assign(kBits / 64, 0);
        std::uint64_t h1 = std::hash<std::string>{}(key);
        std::uint64_t h2 = h1 * 0x9e3779b97f4a7c15ULL;
        h2 = (h2 ^ (h2 >> 31)) | 1;
        bool all = true;
        for (int i = 0; i < kProbes; ++i, h1 += h2) {
            const std::uint64_t bit = h1 % kBits;
            const std::uint64_t mask = 1ULL << (bit % 64);
            if ((bits_[bit / 64] & mask) == 0) all = false;
            bits_[bit / 64] |= mask;
        }
        return all && ++keys_ <= kTrusted;
    }
    void Clear() {
        bits_.clear();
        bits_.shrink_to_fit();
        keys_ = 0;
    }

  private:
    static constexpr std::uint64_t kBits = std::uint64_t{1} << 21;
    static constexpr int kProbes = 6;
    static constexpr long long kTrusted = 50000;
    std::vector<std::uint64_t> bits_;
    long long keys_ = 0;
};

class CollectorRun {
  public:
    CollectorRun(MailContext& context, const CollectorSettings& settings,
                 const std::set<std::string>& known, const CollectorLinks& links)
        : context_(context),
          settings_(settings),
          known_(known),
          links_(links),
          unsettled_(UnsettledPath(context, settings)),
          runOwnStart_(unsettled_.End()),
          connectionOwnStart_(runOwnStart_) {}

    CollectorRunResult Run(CollectorConnection& connection, const std::string& sessionId) {
        CollectorRunResult result = Passes(connection, sessionId);
        unsettled_.Rewrite();
        return result;
    }

  private:
    enum class Next { kMessage, kLogOut };

    CollectorRunResult Passes(CollectorConnection& connection, const std::string& sessionId) {
        connection_ = &connection;
        dialogue_.emplace(context_, connection, sessionId, links_.limits);
        for (;;) {
            if (!Pass()) return LogOut();
            ++result_.passes;
            if (settings_.doublePass && leftForSecondPass_ && !secondPass_) {
                Status("Logging out");
                Quit();
                connection_->SetStatusLines("Disconnected from server", settings_.host,
                                            std::nullopt);
                if (!links_.reconnect) return result_;
                auto next = links_.reconnect();
                if (!next || !next->connection) return result_;
                connection_ = next->connection;
                dialogue_.emplace(context_, *connection_, next->sessionId, links_.limits);
                secondPass_ = true;
                lastUnsupported_ = false;
                leftForSecondPass_ = false;
                current_ = 0;
                continue;
            }
            const auto plan = PlanUidListUpdate(known_, static_cast<int>(count_), seen_, stored_);
            if (ApplyUidListPlan(context_, settings_.host, settings_.user, plan, Talk().Note()) ==
                0) {
                // The UID list holds every message the run recorded.
                unsettled_.Settle(listed_);
                unsettled_.SettleOwn(runOwnStart_, unsettled_.End(), {});
            }
            result_.completed = true;
            return LogOut();
        }
    }

    Dialogue& Talk() { return *dialogue_; }
    const std::string& Note() { return dialogue_->Note(); }
    void Status(const std::string& text) { connection_->SetStatus(text); }
    std::string Of(long long n) const {
        return "(" + std::to_string(n) + " of " + std::to_string(count_) + ")";
    }

    std::optional<std::string> Exchange(const std::string& command,
                                        const std::string& logged = {}) {
        if (!Talk().Send(command, logged)) return std::nullopt;
        return Talk().ReadLine();
    }
    // "-ERR" and other non-"+OK" replies end the run.
    bool Accepted(const std::optional<std::string>& reply, const char* command) {
        if (!reply) return false;
        if (StartsWith(*reply, "+OK")) return true;
        if (StartsWith(*reply, "-ERR")) {
            LogEvent(engine::kLogVerbose, Note() + "Error while sending " + command + " command");
            // The peer's own words say why (a wrong password, a locked box).
            LogEvent(engine::kLogVerbose, Talk().ReceivePrefix() + *reply);
        } else
            LogEvent(engine::kLogVerbose,
                     Note() + "Remote POP host did not respond to " + command + " command");
        return false;
    }
    CollectorRunResult LogOut() {
        Status("Logging out");
        if (Quit() && result_.completed && unidentified_ == 0) unsettled_.DropStale();
        connection_->SetStatusLines("Disconnected from server", settings_.host, std::nullopt);
        return result_;
    }
    // True when the server answered QUIT with +OK: it has carried out the
    // session's deletions, whose records are settled now.
    bool Quit() {
        std::optional<std::string> reply;
        if (Talk().Send("QUIT")) reply = Talk().ReadLine();
        const bool committed = reply && StartsWith(*reply, "+OK");
        NoteOwn(std::nullopt);
        if (committed) {
            unsettled_.Settle(deletedLoaded_);
            // Removing the mail, every record of the connection's own is of
            // a message deleted now, but those whose DELE never came.
            if (settings_.removeAfterDownload)
                unsettled_.SettleOwn(connectionOwnStart_, unsettled_.End(), undeleted_);
        }
        deletedLoaded_.clear();
        undeleted_.clear();
        connectionOwnStart_ = unsettled_.End();
        return committed;
    }

    // Log-on to the end of the message loop; false when the run logs out.
    bool Pass() {
        const std::string& host = settings_.host;
        Status("Authenticating to " + host);
        auto greeting = Talk().ReadLine();
        if (!greeting) return false;
        if (!StartsWith(*greeting, "+OK")) {
            LogEvent(engine::kLogLimited,
                     Note() + "Invalid greeting from POP host, contact ISP if this continues");
            Audit(context_, engine::kAuditCollectionFailed, host, "Greeting incorrect (IP Port?)",
                  0);
            return false;
        }
        if (context_.ShuttingDown()) return false;
        Audit(context_, engine::kAuditCollectionConnected, host, "", 0);

        if (!Accepted(Exchange("USER " + settings_.user), "USER")) return false;
        if (context_.ShuttingDown()) return false;
        connection_->SetStatusLines("Username accepted", host, settings_.user);
        Status("User " + settings_.user + "accepted by server " + host);

        const std::string password = settings_.Password();
        auto passReply = Exchange("PASS " + password, context_.state.passwordsShownInLog.load()
                                                          ? std::string()
                                                          : std::string("PASS ******"));
        if (passReply && StartsWith(*passReply, "-ERR"))
            Audit(context_, engine::kAuditCollectionFailed, host, "Password failed", 0);
        if (!Accepted(passReply, "PASS")) return false;
        if (context_.ShuttingDown()) return false;
        Status("Authenticated to " + host + "Username: " + settings_.user);

        Status("Requesting mailbox status");
        auto stat = Exchange("STAT");
        if (!Accepted(stat, "STAT")) return false;
        // A count the run cannot hold ends it before anything is fetched.
        const auto count = NumberAfterBlanks(*stat, 1, 0, kMostMessages);
        if (!count) {
            LogEvent(engine::kLogLimited,
                     Note() + "Remote POP host gave a message count the collector cannot take: " +
                         *stat);
            return false;
        }
        count_ = *count;
        current_ = 0;
        unidentified_ = 0;
        passKeys_.Clear();
        if (context_.ShuttingDown()) return false;

        if (settings_.useLast) {
            Status("Asking server for last message number");
            auto last = Exchange("LAST");
            if (!last) return false;
            if (StartsWith(*last, "-ERR")) {
                LogEvent(engine::kLogDiagnostic,
                         Note() + "Host does not support LAST, will use UIDL if supported");
                lastUnsupported_ = true;
            } else if (StartsWith(*last, "+OK")) {
                LogEvent(engine::kLogDiagnostic,
                         Note() + "LAST command accepted, reading from last message");
                // The messages it passes over are of the count.
                const auto passed = NumberAfterBlanks(*last, 1, 0, count_);
                if (!passed) {
                    const std::string why = "Remote POP host gave a last message number past ";
                    LogEvent(engine::kLogLimited, Note() + why + "its count: " + *last);
                    return false;
                }
                current_ = *passed;
            }
        }
        if (context_.ShuttingDown()) return false;
        Status("Retrieving messages");
        connection_->SetStatusLines(std::nullopt, std::nullopt,
                                    "Server has " + std::to_string(count_) + " messages");

        while (current_ < count_ && !context_.ShuttingDown()) {
            ++current_;
            sys::YieldThread();
            identified_ = false;
            if (Message(current_) == Next::kLogOut) return false;
            if (!identified_) ++unidentified_;
        }
        // A loop cut short by the shut-down leaves the UID list alone.
        return current_ >= count_;
    }

    Next Message(long long n) {
        std::string uid;
        // A run that removes the mail asks for the unique id too: it is how
        // a message stored by a session whose QUIT never came is known again.
        if (uidlUsable_ &&
            (settings_.removeAfterDownload || !settings_.useLast || lastUnsupported_)) {
            if (const std::optional<Next> next = AskUid(n, uid)) return *next;
        }
        if (context_.ShuttingDown()) return Next::kLogOut;
        const std::optional<long long> size = AskSize(n);
        if (!size) return Next::kLogOut;
        const bool oversize = settings_.enforceMaximum && *size > settings_.maximumSize;
        if (const std::optional<Next> next = PassOver(n, *size, oversize, uid)) return *next;
        if (context_.ShuttingDown()) return Next::kLogOut;
        return Download(n, *size, oversize, uid);
    }

    // UIDL: the message's unique id into uid (left empty where there is
    // none). A message the UID list or this run holds already is passed
    // over. What comes next when the message's turn ends here; none to go on.
    std::optional<Next> AskUid(long long n, std::string& uid) {
        const bool removing = settings_.removeAfterDownload;
        Status("Requesting message ID " + Of(n));
        auto reply = Exchange("UIDL " + std::to_string(n));
        if (!reply) return Next::kLogOut;
        if (StartsWith(*reply, "-ERR")) {
            uidlUsable_ = false;
            LogEvent(engine::kLogVerbose,
                     Note() + "Remote POP host does not support UIDL, disabling");
            return std::nullopt;
        }
        if (!StartsWith(*reply, "+OK")) {
            LogEvent(engine::kLogVerbose,
                     Note() + "Remote POP host did not respond to UIDL command");
            return Next::kLogOut;
        }
        if (!removing)
            LogEvent(engine::kLogDiagnostic,
                     Note() + "Examining UID list for host " + settings_.host);
        uid = UidOfReply(*reply);
        identified_ = !uid.empty();
        if (uid.empty()) return std::nullopt;
        if (removing) {
            if (passKeys_.Repeated(RecordKey("UID=", uid))) Ambiguous(n, "unique id " + uid);
            return std::nullopt;
        }
        if (LookUpUid(uid)) return Next::kMessage;
        return std::nullopt;
    }

    // Looks the unique id up in what earlier runs and this one collected:
    // true when the message is collected already.
    bool LookUpUid(const std::string& uid) {
        seen_.push_back(uid);
        LogEvent(engine::kLogDiagnostic, Note() + "Looking up UID " + uid);
        // Stored by a session that ended before the UID list was
        // written: collected, though the list does not say so yet.
        const std::string key = RecordKey("UID=", uid);
        auto record = unsettled_.ClaimKey(key);
        if (const std::string earlier = EarlierRecordKey(key); !record && !earlier.empty())
            record = unsettled_.ClaimKey(earlier);
        if (record) {
            stored_.insert(uid);
            listed_.push_back(*record);
        }
        // Also what the first pass of this run collected: the
        // second pass must not fetch it again.
        if (known_.count(uid) != 0 || stored_.count(uid) != 0) {
            LogEvent(engine::kLogDiagnostic, "Skipping, duplicate message");
            return true;
        }
        return false;
    }

    // LIST: the message's size; none when the run logs out.
    std::optional<long long> AskSize(long long n) {
        Status("Requesting message specifications " + Of(n));
        auto list = Exchange("LIST " + std::to_string(n));
        if (!Accepted(list, "LIST")) return std::nullopt;
        const auto listed = NumberAfterBlanks(*list, 2, 0, kLargestListed);
        if (!listed) {
            LogEvent(
                engine::kLogLimited,
                Note() + "Remote POP host gave a message size the collector cannot take: " + *list);
            return std::nullopt;
        }
        return *listed;
    }

    // A message not fetched now for its size: left on the server when too
    // large, or for the second pass. What comes next when it is passed
    // over; none to fetch it.
    std::optional<Next> PassOver(long long n, long long size, bool oversize,
                                 const std::string& uid) {
        if (oversize && !settings_.headerOnlyOversize) {
            Status("Skipping oversize message " + Of(n));
            // Left on the server; its id counts as collected so that a later
            // run passes it over.
            LogEvent(engine::kLogVerbose,
                     Note() + "Message that exceeded max message size was left on the server");
            if (!uid.empty() && !settings_.removeAfterDownload) stored_.insert(uid);
            return Next::kMessage;
        }
        if (size <= 0) {
            Status("Skipping zero byte message " + Of(n));
            LogEvent(engine::kLogLimited,
                     Note() + "POP server reported zero byte message, contact your ISP!");
            return Next::kLogOut;
        }
        if (settings_.doublePass && size > settings_.cutOff) {
            if (!secondPass_) {
                Status("Leaving message for second pass download " + Of(n));
                LogEvent(engine::kLogVerbose, Note() + std::to_string(size / 1024) +
                                                  "Kb Message left on server for second pass");
                leftForSecondPass_ = true;
                return Next::kMessage;
            }
        } else if (settings_.doublePass && secondPass_ && uid.empty() &&
                   !settings_.removeAfterDownload) {
            // A small message still on the server was the first pass's;
            // without an id to tell, it is not fetched a second time.
            return Next::kMessage;
        }
        return std::nullopt;
    }

    // Fetches the message into the file its entry's mode asks for, and
    // keeps it there or removes it.
    Next Download(long long n, long long size, bool oversize, const std::string& uid) {
        Target target = MakeTarget(context_, settings_);
        if (!target.message) {
            LogEvent(engine::kLogInformational,
                     Talk().SendPrefix() + "Error opening temporary spool file: ");
            return Next::kLogOut;
        }
        MessageSave& file = *target.message;
        if (!Trace(target, file)) return Next::kLogOut;
        bool headerOnly = false;
        const std::optional<std::string> status = RequestMessage(n, oversize, headerOnly);
        if (!status) return Next::kLogOut;
        bool ok = true;
        if (!headerOnly && StartsWith(*status, "-ERR")) {
            LogEvent(engine::kLogLimited,
                     Note() + "Message download failed, error reported on RETR command");
            ok = false;
        }
        // The safe copy is let go with the message's own file.
        std::optional<MessageSave> safe;
        long long bytes = 0;
        MessageDigest digest;
        const BodyEnd end =
            ok ? ReceiveBody(n, size, file, headerOnly, safe, digest, bytes) : BodyEnd::kFailed;
        ok = end == BodyEnd::kWhole;
        if (ok) Audit(context_, engine::kAuditCollectionReceived, settings_.host, "", bytes);
        if (end == BodyEnd::kOverLimit) {
            LogEvent(engine::kLogVerbose,
                     Note() + "Message that exceeded max message size was left on the server");
            if (!uid.empty() && !settings_.removeAfterDownload) stored_.insert(uid);
        }
        if (ok && target.outbox)
            target.list = AddCollectedRecipientList(context_, file, target.recipient, target.cls);
        return Keep(n, file, target, headerOnly, ok, uid, digest);
    }

    // RETR, or TOP for the header of an oversize message (RETR where the
    // server has no TOP; headerOnly tells that TOP was answered): the
    // status line, none when the run logs out.
    std::optional<std::string> RequestMessage(long long n, bool oversize, bool& headerOnly) {
        const std::string number = std::to_string(n);
        std::optional<std::string> status;
        if (oversize) {
            LogEvent(engine::kLogVerbose, Note() + "Retrieving header of oversize message");
            Status("Retrieving oversize message header " + Of(n));
            if (Talk().Send("TOP " + number + " 0")) status = Talk().ReadLine();
            if (status && StartsWith(*status, "-ERR")) {
                LogEvent(engine::kLogLimited,
                         Note() + "Host does not support TOP, attempting full download");
                status.reset();
                if (Talk().Send("RETR " + number)) status = Talk().ReadLine();
            } else {
                headerOnly = status.has_value();
            }
        } else {
            Status("Retrieving message " + Of(n));
            if (Talk().Send("RETR " + number)) status = Talk().ReadLine();
        }
        return status;
    }

    // Reads the message's body into file, and into a safe copy where one is
    // kept (committed only of a whole download); bytes counts what arrived.
    BodyEnd ReceiveBody(long long n, long long size, MessageSave& file, bool headerOnly,
                        std::optional<MessageSave>& safe, MessageDigest& digest, long long& bytes) {
        if (context_.state.keepSafeCopy.load()) {
            safe = MessageSave::InSafe(context_);
            if (!safe) LogEvent(engine::kLogNone, "Warning: Failed to create safe file");
        }
        BodyRead read;
        read.fd = file.fd();
        read.safeFd = safe ? safe->fd() : -1;
        // The size counted is what arrives, whatever LIST said.
        read.limit = !settings_.enforceMaximum ? -1
                     : headerOnly ? std::max<long long>(settings_.maximumSize, kLargestHeader)
                                  : settings_.maximumSize;
        read.timedAsReply = headerOnly;
        // What a record of it holds.
        read.digest = settings_.removeAfterDownload ? &digest : nullptr;
        read.progress = [&](long long received) {
            Status("Retrieving message - " +
                   std::to_string(std::min(100LL, received * 100 / size)) + "% complete " + Of(n));
        };
        const BodyEnd end = Talk().ReadMessage(read, bytes);
        // A safe copy is of a whole download; of any other nothing is kept.
        if (safe) {
            if (end == BodyEnd::kWhole)
                (void)safe->Commit();
            else
                safe->Discard();
        }
        return end;
    }

    // Places a whole download (or removes one that is not), with the
    // record that tells it again in a later run; then NOOP and DELE.
    Next Keep(long long n, MessageSave& file, const Target& target, bool headerOnly, bool ok,
              const std::string& uid, MessageDigest& digest) {
        const bool removing = settings_.removeAfterDownload;
        const std::string key = KeyOf(n, file, uid, ok && removing);
        std::string record = key;
        if (ok && removing && !key.empty()) {
            record = "Copy=" + digest.Hex() + " " + key;
            const std::string earlier = EarlierRecordKey(key);
            const std::string earlierRecord =
                earlier.empty() ? std::string() : "Copy=" + digest.Hex() + " " + earlier;
            if (unsettled_.Claim(record)) {
                file.Discard();
                return RemoveStored(n, record);
            }
            if (!earlierRecord.empty() && unsettled_.Claim(earlierRecord)) {
                file.Discard();
                return RemoveStored(n, earlierRecord);
            }
        }
        // Place writes the record ahead of the commit that stores the
        // message, and the outcome follows here.
        ahead_ = ok ? record : std::string();
        aheadAt_.reset();
        taken_ = false;
        if (!ok)
            Remove(file);
        else if (!Place(file, target, headerOnly, ok)) {
            if (aheadAt_) unsettled_.Abandon(record);
            return Next::kLogOut;
        }
        if (aheadAt_ && !ok) unsettled_.Abandon(record);
        NoteOwn(ok ? CountStored(uid, record) : std::nullopt);
        return Finish(n, ok && removing, {});
    }

    // The key a record of the message holds: its unique id. Without one, a
    // message whose download the run removes is told by its own id. Mail
    // left on the server without unique ids gets no key: nothing tells it
    // apart from new mail, so every run fetches it again.
    std::string KeyOf(long long n, const MessageSave& file, const std::string& uid,
                      bool removingWhole) {
        std::string key = uid.empty() ? std::string() : RecordKey("UID=", uid);
        if (removingWhole && key.empty()) {
            identified_ = true;
            const std::string id = MessageIdOf(file.fd());
            if (!id.empty()) {
                key = RecordKey("Message-ID=", id);
                if (passKeys_.Repeated(key)) Ambiguous(n, "Message-ID");
            }
        }
        return key;
    }

    // Counts a stored message and records it, unless its redirect did: the
    // offset of its record, none when it has none.
    std::optional<std::int64_t> CountStored(const std::string& uid, const std::string& record) {
        if (!uid.empty() && !settings_.removeAfterDownload) stored_.insert(uid);
        ++result_.stored;
        if (taken_) return takenAt_;
        return Record(record, false);
    }

    // Writes the record of the message in hand: where it begins, none when
    // it has none.
    std::optional<std::int64_t> Record(const std::string& record, bool flush) {
        if (record.empty()) return std::nullopt;
        std::optional<std::int64_t> own = unsettled_.Add(record, flush);
        if (!own && !aheadAt_)
            LogEvent(engine::kLogNone,
                     Note() + "Failed to record a stored message, duplication may occur");
        // A commit's line untold stands for its record.
        if (!own) own = aheadAt_;
        return own;
    }

    // The run's own record of the message in hand (none: it has none),
    // whose DELE is yet to come.
    void NoteOwn(std::optional<std::int64_t> offset) {
        if (lastOwn_ && !lastOwnDeleted_) undeleted_.push_back(*lastOwn_);
        lastOwn_ = offset;
        lastOwnDeleted_ = false;
    }

    // Ahead of the commit of the saves batch holds: the record they lead to.
    void WriteAhead(const MessageBatch& batch) {
        const std::vector<std::string> paths = batch.Paths();
        if (ahead_.empty() || paths.empty()) return;
        const std::int64_t at = unsettled_.End();
        if (unsettled_.Committing(ahead_, paths))
            aheadAt_ = at;
        else
            LogEvent(engine::kLogNone,
                     Note() + "Failed to record a stored message, duplication may occur");
    }

    // Mail that leaves the server again, forwarded outside (by the entry or
    // by the account's forwarding) or redirected, carries the hop it made
    // here as mail taken in over SMTP does, so that the hop limits of the
    // servers on a loop's way stop it. A copy that stays in a mailbox is
    // kept as it came. False when it cannot be written.
    bool Trace(const Target& target, MessageSave& file) {
        std::string to;
        if (target.outbox)
            to = settings_.forwardAddress;
        else if (settings_.mode == kRedirectMode && !settings_.redirectServer.empty() &&
                 !settings_.redirectRecipient.empty())
            to = settings_.redirectRecipient;
        else
            return true;
        if (sys::WriteAll(file.fd(), TraceLine(to)).ok()) return true;
        LogEvent(engine::kLogInformational,
                 Talk().SendPrefix() + "Error opening temporary spool file: " + file.path());
        return false;
    }

    // The Received header of this collection, for mail sent on to.
    std::string TraceLine(const std::string& to) {
        return ComposeReceivedHeaderVia(context_, settings_.host, connection_->PeerAddress(),
                                        "POP3", {to});
    }

    // An id that names two messages of one listing tells neither apart:
    // each is stored (a copy too many costs less than a message lost), and
    // only a copy of the very same message stored by an earlier session is
    // deleted without being stored again.
    void Ambiguous(long long n, const std::string& what) {
        LogEvent(engine::kLogLimited, Note() + "Message " + std::to_string(n) + " shares its " +
                                          what + " with an earlier message of the listing");
    }

    // A message an earlier session stored and could not delete: deleted
    // now, not stored again.
    Next RemoveStored(long long n, const std::string& record) {
        LogEvent(engine::kLogVerbose,
                 Note() + "Message " + std::to_string(n) +
                     " was stored by an earlier session, removing it from the server");
        NoteOwn(std::nullopt);
        return Finish(n, true, record);
    }

    // NOOP, and DELE when remove is set. earlier: the record of an earlier
    // run the message was known by; none: the run's own, if any.
    Next Finish(long long n, bool remove, const std::string& earlier) {
        const std::string number = std::to_string(n);
        if (context_.ShuttingDown()) return Next::kLogOut;
        auto noop = Exchange("NOOP");
        if (!noop) return Next::kLogOut;
        if (StartsWith(*noop, "-ERR")) {
            LogEvent(engine::kLogVerbose, Note() + "Error while sending NOOP command");
            return Next::kLogOut;
        }
        if (!StartsWith(*noop, "+OK"))
            LogEvent(engine::kLogVerbose,
                     Note() + "Remote POP host did not respond to NOOP command?");
        if (remove) {
            Status("Removing message from server " + Of(n));
            auto dele = Exchange("DELE " + number);
            if (!dele) return Next::kLogOut;
            if (StartsWith(*dele, "-ERR")) {
                LogEvent(engine::kLogVerbose, Note() + "Error while sending DELE command");
                return Next::kLogOut;
            }
            if (!StartsWith(*dele, "+OK")) {
                LogEvent(engine::kLogVerbose,
                         Note() + "Remote POP host did not respond to DELE command?");
                return Next::kLogOut;
            }
            ++result_.deleted;
            if (!earlier.empty())
                deletedLoaded_.push_back(earlier);
            else if (lastOwn_)
                lastOwnDeleted_ = true;
        }
        return Next::kMessage;
    }

    // A download that is not kept.
    void Remove(MessageSave& file) {
        LogEvent(engine::kLogDiagnostic, Note() + "Removing partial message " + file.path());
        file.Discard();
    }

    // What follows a download: the oversize treatment, the manager copy, the
    // account's forwarding, the redirect, and the commit and release of the
    // file (or its removal when the message is not to be kept). ok turns
    // false when the message is to stay on the outside server; false when
    // the session is to end.
    bool Place(MessageSave& file, const Target& target, bool headerOnly, bool& ok) {
        const int fd = file.fd();
        // The copies the message brings about (the notice to its sender, the
        // account's forwards, the manager's copy) are let go with it, in one
        // batch, before the server is told to delete it; a copy that cannot
        // be made keeps the message on the server for the next run, stored
        // nowhere, so that no copy is made twice nor any missed.
        MessageBatch batch;
        if (headerOnly) {
            if (settings_.tellSender) {
                Status("Responding to oversize message " + Of(current_));
                if (!SendOversizeNotice(context_, fd, settings_.maximumSize, batch)) {
                    LogEvent(engine::kLogLimited,
                             Note() + "Oversize notice failed, message will be left on POP server");
                    ok = false;
                }
            }
            if (ok && CompleteOversizeHeader(context_, fd) != 0) ok = false;
        }
        if (ok) {
            (void)::lseek(fd, 0, SEEK_SET);
            if (!ApplyManagerCC(context_, fd, kManagerDownload, &batch)) {
                LogEvent(engine::kLogLimited,
                         Note() + "ManagerCC copy failed, message will be left on POP server");
                ok = false;
            }
            (void)::lseek(fd, 0, SEEK_END);
        }

        bool dropCopy = false;
        if (ok && settings_.mode == kMailboxMode) {
            auto account = context_.state.users->ResolveAlias(settings_.mailboxAccount);
            const CollectedForward forward =
                account ? ForwardCollectedMessage(context_, *account, fd, batch,
                                                  TraceLine(account->forwardTo))
                        : CollectedForward::kKeepCopy;
            if (forward == CollectedForward::kFailed) {
                LogEvent(engine::kLogLimited,
                         Note() + "Forwarding failed, message will be left on POP server");
                ok = false;
            }
            dropCopy = forward == CollectedForward::kForwardedOnly;
            (void)::lseek(fd, 0, SEEK_END);
        }
        if (ok && settings_.mode == kRedirectMode && !settings_.redirectServer.empty() &&
            !settings_.redirectRecipient.empty()) {
            const std::string sender = settings_.redirectSender.empty()
                                           ? "PostMaster@" + context_.PrimaryDomain()
                                           : settings_.redirectSender;
            // The message is placed the moment the redirect server has it,
            // before QUIT goes: its record on disk first, so that a kill
            // from then on never redirects it again (a kill before its
            // copies are let go loses them rather than doubling it), then
            // its copies.
            const auto taken = [&] {
                taken_ = true;
                takenAt_ = Record(ahead_, true);
                if (!batch.Commit())
                    LogEvent(engine::kLogNone,
                             Note() + "Copies of a redirected message could not be stored");
            };
            if (links_.sender &&
                RedirectCollectedMessage(context_, *links_.sender, fd, settings_.redirectServer,
                                         sender, settings_.redirectRecipient, Note(), taken)) {
                dropCopy = true;
            } else if (settings_.leaveOnRedirectFailure) {
                LogEvent(engine::kLogLimited,
                         Note() + "Redirection failed, message will be left on POP server");
                ok = false;
            } else {
                LogEvent(engine::kLogLimited,
                         Note() + "Redirection failed, storing message to spooler");
            }
        }

        // On disk before the server is told to delete it. A message for the
        // filter stays locked past the commit: the filter thread releases it.
        const bool filter = !dropCopy && !settings_.ravelinRule.empty();
        const std::string path = file.path();
        const std::string list = target.list ? file.CompanionPath(*target.list) : std::string();
        if (ok && !dropCopy) {
            if (filter) file.HoldForFilter(settings_.ravelinRule);
            // The batch lets the message go, its lock too unless it is held.
            ok = batch.Add(std::move(file));
            if (ok) {
                WriteAhead(batch);
                ok = batch.Commit();
            }
            // The commit writes the Outbox copy's list: a copy that cannot be
            // made whole is met as a list that cannot be written, and ends
            // the session with the message still on the server.
            if (!ok && target.list) {
                LogEvent(engine::kLogInformational,
                         Talk().SendPrefix() + "Error opening recipient list file: " + list);
                return false;
            }
            if (!ok) {
                LogEvent(engine::kLogDiagnostic, Note() + "Removing partial message " + path);
                return true;
            }
        } else if (ok && !taken_) {
            WriteAhead(batch);
            if (!batch.Commit()) {
                LogEvent(engine::kLogLimited,
                         Note() + "Copies failed, message will be left on POP server");
                ok = false;
            }
        }
        if (!ok) {
            Remove(file);
            return true;
        }

        // A message for the filter stays held whether or not the queue took
        // it: it reaches its reader only filtered, if need be after the next
        // start, whose recovery queues it again.
        if (filter) {
            Status("Submitting message to ravelin");
            LogEvent(engine::kLogInformational, "Submitting inbound message to ravelin");
            (void)SubmitToRavelin(context_, path, settings_.ravelinRule);
            return true;
        }
        LogEvent(engine::kLogDiagnostic, Note() + "Removing lock file " + path);
        if (dropCopy) file.Discard();
        return true;
    }

    MailContext& context_;
    const CollectorSettings& settings_;
    const std::set<std::string>& known_;
    const CollectorLinks& links_;
    CollectorConnection* connection_ = nullptr;
    std::optional<Dialogue> dialogue_;
    CollectorRunResult result_;
    std::vector<std::string> seen_;
    std::set<std::string> stored_;
    long long count_ = 0;
    long long current_ = 0;
    UnsettledMessages unsettled_;
    const std::int64_t runOwnStart_;          // where the run's own records begin
    std::int64_t connectionOwnStart_;         // and those of the present connection
    std::optional<std::int64_t> lastOwn_;     // the record of the message in hand
    bool lastOwnDeleted_ = false;             // its DELE was accepted
    std::vector<std::int64_t> undeleted_;     // own records of the connection without DELE
    std::string ahead_;                       // the record Place writes ahead of its commit
    std::optional<std::int64_t> aheadAt_;     // where it was written
    bool taken_ = false;                      // the redirect server took the message in hand
    std::optional<std::int64_t> takenAt_;     // where its record was written then
    std::vector<std::string> deletedLoaded_;  // earlier records whose DELE the server accepted
    std::vector<std::string> listed_;  // earlier records the UID list takes at the end of the run
    PassKeys passKeys_;                // keys of the pass's messages, removing the mail
    bool identified_ = false;          // the current message's key is known
    int unidentified_ = 0;             // messages of the pass whose key is not
    bool uidlUsable_ = true;
    bool lastUnsupported_ = false;
    bool leftForSecondPass_ = false;
    bool secondPass_ = false;
};

}  // namespace

bool SubmitToRavelin(MailContext& context, const std::string& messagePath,
                     const std::string& rule) {
    return QueueRavelinFile(context, messagePath, rule) == 1;
}

CollectorRunResult RunCollectorSession(MailContext& context, const CollectorSettings& settings,
                                       CollectorConnection& connection,
                                       const std::set<std::string>& known,
                                       const std::string& sessionId, const CollectorLinks& links) {
    return CollectorRun(context, settings, known, links).Run(connection, sessionId);
}

}  // namespace veltrane::mail
