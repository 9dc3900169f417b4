// The collector's POP3 client dialogue.

#include "server/mail/collector_session.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/sys/file.h"
#include "platform/sys/thread.h"
#include "server/engine/log.h"
#include "server/mail/message_store.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// Speaks the client side of POP3 over a CollectorConnection and stores what it fetches. Dialogue
// owns the bytes received but not yet used: ReadLine takes replies from them and ReadMessage takes
// message data, so both must go through the same object or bytes are lost between them.
// RunCollectorSession drives it in a fixed order, log-on, STAT, an optional LAST, then a loop over
// the message numbers. Exits before the loop's end go through logOut and skip the UID list update.
// Ids gather in two sets of notes, seen and stored, which feed that update at the end.
constexpr std::size_t kMaxLine = 2048;

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The number behind the given count of blanks: "+OK 2 1200" with 2 gives 1200. Too few blanks give
// -1, and text that is no number gives 0, so a caller that needs a positive value can test for
// both at once.
long long NumberAfterBlanks(const std::string& line, int blanks) {
    std::size_t at = 0;
    for (int i = 0; i < blanks; ++i) {
        at = line.find(' ', at);
        if (at == std::string::npos) return -1;
        ++at;
    }
    return std::strtoll(line.c_str() + at, nullptr, 10);
}

class Dialogue {
  public:
    Dialogue(MailContext& context, CollectorConnection& connection, const std::string& id)
        : context_(context),
          connection_(connection),
          note_("[" + id + "] - "),
          sendPrefix_("[" + id + "] > "),
          receivePrefix_("[" + id + "] < ") {}

    const std::string& Note() const { return note_; }

    // logged, when not empty, stands in for the command in the log while the real command still
    // goes out; the PASS command uses it to keep the password out.
    bool Send(const std::string& command, const std::string& logged = {}) {
        LogEvent(2, sendPrefix_ + (logged.empty() ? command : logged));
        return connection_.Send(command + "\r\n");
    }

    // A reply line; a CR ends it as an LF does (a CR LF pair is one end).
    std::optional<std::string> ReadLine() {
        std::string line;
        for (;;) {
            // Running out of input before the line end loses the partial line: the caller gets
            // nullopt, not a short reply.
            if (pending_.empty() && !Fill()) return std::nullopt;
            const char c = pending_.front();
            pending_.erase(0, 1);
            if (c == '\n') break;
            if (c == '\r') {
                // The LF of a pair may still be on its way when the CR was the last byte held. It
                // has to be taken here, or the next ReadLine would return an empty line. A failed
                // read is ignored, since the line itself is complete.
                if (pending_.empty()) (void)Fill();
                if (!pending_.empty() && pending_.front() == '\n') pending_.erase(0, 1);
                break;
            }
            // Bytes beyond the limit are dropped but still read, so the next reply starts at its
            // own first byte.
            if (line.size() < kMaxLine) line.push_back(c);
        }
        LogEvent(2, receivePrefix_ + line);
        return line;
    }

    // The message data up to its terminator, written to fd as received
    // (dot-stuffed, without CR LF "." CR LF). The last five bytes are held
    // back until more arrive, so the terminator is never written.
    bool ReadMessage(int fd, int safeFd, long long& bytes) {
        // Message data often arrives in the same read as the status line, so what ReadLine left
        // over is the start of the message.
        std::string unwritten = std::move(pending_);
        // A moved-from string has no guaranteed content, and later reads append to this one.
        pending_.clear();
        bytes = static_cast<long long>(unwritten.size());
        bool wroteAny = false;
        int idle = 0;
        for (;;) {
            // While nothing is written, the CR LF that ended the status line
            // stands before the data, so that an empty message's lone
            // "." CR LF is seen as the terminator.
            const std::string probe = (wroteAny ? std::string() : std::string("\r\n")) + unwritten;
            // With "Hi" CR LF "." CR LF as the first data, the probe has the extra CR LF in front
            // and the match is at 4; taking off the offset of 2 gives a dataEnd of 2, and "Hi" is
            // written. For an empty message the match is at 0 and nothing is written.
            const std::size_t at = probe.find("\r\n.\r\n");
            if (at != std::string::npos) {
                const std::size_t offset = wroteAny ? 0 : 2;
                const std::size_t dataEnd = at >= offset ? at - offset : 0;
                // Bytes behind the terminator belong to the next reply. They go back to pending_
                // and out of the count, while the terminator's own bytes stay counted: 7 for the
                // "Hi" above.
                pending_ = probe.substr(at + 5);
                bytes -= static_cast<long long>(pending_.size());
                return Write(fd, safeFd, unwritten.substr(0, dataEnd));
            }
            // A terminator split over two reads has at most four of its bytes here, so a tail of
            // five is enough to find it whole next time. Up to five bytes in all are not written
            // yet, and the probe keeps its extra CR LF.
            if (unwritten.size() > 5) {
                const std::size_t out = unwritten.size() - 5;
                if (!Write(fd, safeFd, unwritten.substr(0, out))) return false;
                unwritten.erase(0, out);
                wroteAny = true;
            }
            char buffer[4096];
            const int got = connection_.Receive(buffer, sizeof buffer);
            if (got < 0) {
                LogEvent(2, note_ + "POP collection connection dropped");
                return false;
            }
            if (got == 0) {
                // idle is not reset by data, so it counts the empty receives over the whole
                // message; the 22nd ends the read.
                if (++idle > 21) {
                    LogEvent(2, note_ + "POP Collect failed due to connection time out");
                    return false;
                }
                continue;
            }
            unwritten.append(buffer, static_cast<std::size_t>(got));
            bytes += got;
        }
    }

  private:
    // Unlike ReadMessage, which tolerates some empty receives, this takes 0 as a failure just like
    // -1.
    bool Fill() {
        char buffer[4096];
        const int got = connection_.Receive(buffer, sizeof buffer);
        if (got <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    // The safe copy is a spare: a failure to write it loses nothing.
    static bool Write(int fd, int safeFd, const std::string& data) {
        if (data.empty()) return true;
        // A descriptor of -1 means that no safe copy is kept.
        if (safeFd >= 0) (void)sys::WriteAll(safeFd, data);
        return sys::WriteAll(fd, data).ok();
    }

    MailContext& context_;
    CollectorConnection& connection_;
    std::string pending_;
    std::string note_, sendPrefix_, receivePrefix_;
};

void Audit(MailContext& context, int event, const std::string& a, std::string_view b,
           long long number) {
    if (context.hooks.audit) context.hooks.audit(event, a, b, number);
}

}  // namespace

CollectorRunResult RunCollectorSession(MailContext& context, const CollectorSettings& settings,
                                       CollectorConnection& connection,
                                       const std::set<std::string>& known,
                                       const std::string& sessionId) {
    CollectorRunResult result;
    Dialogue d(context, connection, sessionId);
    const std::string& note = d.Note();
    // Ids the server listed in this run, those skipped as known included.
    std::vector<std::string> seen;
    // Ids that count as collected by this run: messages stored, and oversize ones left on the
    // server.
    std::set<std::string> stored;

    // Sends a command and reads its reply; nullopt on a send or read failure.
    auto exchange = [&](const std::string& command,
                        const std::string& logged = {}) -> std::optional<std::string> {
        if (!d.Send(command, logged)) return std::nullopt;
        return d.ReadLine();
    };
    // Returns a copy of result as it stands at the call, so its fields must be set before. QUIT is
    // tried even after a failed exchange, and its reply decides nothing.
    auto logOut = [&]() {
        if (d.Send("QUIT")) (void)d.ReadLine();
        return result;
    };
    // "-ERR" and other non-"+OK" replies of the log-on commands end the run.
    auto accepted = [&](const std::optional<std::string>& reply, const char* command) {
        // A lost connection is refused without a log line here; the two messages below are for
        // replies that did arrive.
        if (!reply) return false;
        if (StartsWith(*reply, "+OK")) return true;
        if (StartsWith(*reply, "-ERR"))
            LogEvent(3, note + "Error while sending " + command + " command");
        else
            LogEvent(3, note + "Remote POP host did not respond to " + command + " command");
        return false;
    };

    auto greeting = d.ReadLine();
    if (!greeting) return logOut();
    if (!StartsWith(*greeting, "+OK")) {
        LogEvent(1, note + "Invalid greeting from POP host, contact ISP if this continues");
        Audit(context, 602, settings.host, "Greeting incorrect (IP Port?)", 0);
        return logOut();
    }
    if (context.ShuttingDown()) return logOut();
    Audit(context, 600, settings.host, "", 0);

    if (!accepted(exchange("USER " + settings.user), "USER")) return logOut();
    if (context.ShuttingDown()) return logOut();

    const std::string password = settings.Password();
    // An empty second argument makes Send log the command as it is, so the password shows in the
    // log only when the state flag asks for it.
    auto passReply = exchange("PASS " + password, context.state.passwordsShownInLog.load()
                                                      ? std::string()
                                                      : std::string("PASS ******"));
    if (passReply && StartsWith(*passReply, "-ERR"))
        Audit(context, 602, settings.host, "Password failed", 0);
    if (!accepted(passReply, "PASS")) return logOut();
    if (context.ShuttingDown()) return logOut();

    auto stat = exchange("STAT");
    if (!accepted(stat, "STAT")) return logOut();
    // The number starts behind "+OK ": "+OK 3 1200" gives 3. The minimum keeps the pointer inside
    // a shorter reply; a bare "+OK" is read at its terminating zero and gives 0, so the loop does
    // not run.
    const long long count =
        std::strtoll(stat->c_str() + std::min<std::size_t>(4, stat->size()), nullptr, 10);
    long long current = 0;
    if (context.ShuttingDown()) return logOut();

    bool lastUnsupported = false;
    if (settings.useLast) {
        auto last = exchange("LAST");
        if (!last) return logOut();
        if (StartsWith(*last, "-ERR")) {
            LogEvent(4, note + "Host does not support LAST, will use UIDL if supported");
            lastUnsupported = true;
        } else if (StartsWith(*last, "+OK")) {
            LogEvent(4, note + "LAST command accepted, reading from last message");
            // The loop adds one before it uses current, so a LAST of 5 starts the run at message
            // 6.
            current =
                std::strtoll(last->c_str() + std::min<std::size_t>(4, last->size()), nullptr, 10);
        }
    }

    bool uidlUsable = true;
    while (current < count && !context.ShuttingDown()) {
        // Raised before anything else in the pass, so that each continue below moves on to the
        // next message.
        ++current;
        sys::YieldThread();
        const std::string number = std::to_string(current);
        std::string uid;

        // Without a UIDL exchange uid stays empty, and the uses of it below are guarded for that.
        // Runs that delete after download do not ask for ids.
        if (uidlUsable && !settings.removeAfterDownload && (!settings.useLast || lastUnsupported)) {
            auto reply = exchange("UIDL " + number);
            if (!reply) return logOut();
            if (StartsWith(*reply, "-ERR")) {
                // One refusal switches the command off for the rest of the run; this message
                // carries on without an id.
                uidlUsable = false;
                LogEvent(3, note + "Remote POP host does not support UIDL, disabling");
            } else if (!StartsWith(*reply, "+OK")) {
                LogEvent(3, note + "Remote POP host did not respond to UIDL command");
                return logOut();
            } else {
                // The id is what follows the second blank: "+OK 2 abc" gives "abc". Extra blanks
                // or tabs around it are trimmed, so that the same id compares equal from run to
                // run.
                const std::size_t first = reply->find(' ');
                const std::size_t second =
                    first == std::string::npos ? first : reply->find(' ', first + 1);
                if (second != std::string::npos) {
                    uid = reply->substr(second + 1);
                    while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\t'))
                        uid.pop_back();
                    while (!uid.empty() && (uid.front() == ' ' || uid.front() == '\t'))
                        uid.erase(0, 1);
                }
                if (!uid.empty()) {
                    // Noted before the test against known, so that skipped messages are reported
                    // to the list update as well.
                    seen.push_back(uid);
                    LogEvent(4, note + "Looking up UID " + uid);
                    if (known.count(uid) != 0) {
                        LogEvent(4, "Skipping, duplicate message");
                        continue;
                    }
                }
            }
        }

        if (context.ShuttingDown()) return logOut();
        auto list = exchange("LIST " + number);
        if (!accepted(list, "LIST")) return logOut();
        // A reply without a second number gives -1, which the test for a size of zero or less
        // below turns into the end of the run.
        const long long size = NumberAfterBlanks(*list, 2);

        if (settings.enforceMaximum && size > settings.maximumSize) {
            // Left on the server; its id counts as collected so that a later
            // run passes it over.
            LogEvent(3, note + "Message that exceeded max message size was left on the server");
            if (!uid.empty()) stored.insert(uid);
            continue;
        }
        if (size <= 0) {
            LogEvent(1, note + "POP server reported zero byte message, contact your ISP!");
            return logOut();
        }

        std::optional<NewMessage> target;
        // An empty or unresolved mailbox account, or a mode other than these two, leaves target
        // unset, and the run ends before RETR is sent.
        if (settings.mode == kMailboxMode) {
            auto account = context.state.users->ResolveAlias(settings.mailboxAccount);
            if (!settings.mailboxAccount.empty() && account)
                target = FreeMailFile(context, *account);
        } else if (settings.mode == kHeaderRouting) {
            target = FreeSpoolFile(context, -1);
        }
        if (!target) {
            LogEvent(2, note + "Error opening temporary spool file: ");
            return logOut();
        }

        // Not done through exchange, because the new message file has to be discarded when the
        // command cannot be sent.
        if (!d.Send("RETR " + number)) {
            DiscardMessage(*target);
            return logOut();
        }
        auto status = d.ReadLine();
        bool ok = status.has_value();
        if (ok && StartsWith(*status, "-ERR")) {
            LogEvent(1, note + "Message download failed, error reported on RETR command");
            ok = false;
        }
        std::optional<NewMessage> safe;
        // A missing safe copy costs a warning only; the download goes on without it.
        if (ok && context.state.keepSafeCopy.load()) {
            safe = ReplicateInbound(context);
            if (!safe) LogEvent(0, "Warning: Failed to create safe file");
        }
        long long bytes = 0;
        ok = ok && d.ReadMessage(target->fd(), safe ? safe->fd() : -1, bytes);
        if (safe) safe->file.reset();
        // Runs before the flush, while the message file is still open and its lock file still in
        // place.
        if (ok && !settings.ravelinRule.empty() && context.hooks.ravelinRuleLookup) {
            LogEvent(2, "Submitting inbound message to ravelin");
            context.hooks.ravelinRuleLookup(target->fd(), target->messagePath,
                                            settings.ravelinRule);
        }
        // On disk before the server is told to delete it.
        ok = ok && FlushMessage(target->fd(), target->messagePath) == 0;
        if (!ok) {
            LogEvent(4, note + "Removing partial message " + target->messagePath);
            DiscardMessage(*target);
            // The message stays on the server and is fetched again later.
            if (!status) return logOut();
            // A server may give two messages the same id. If an earlier one put it into stored, it
            // is taken out again, since this message was not collected.
            if (!uid.empty()) stored.erase(uid);
        } else {
            Audit(context, 601, settings.host, "", bytes);
            // The file is closed before its lock file goes, so this run no longer holds the
            // message open once the lock is gone.
            target->file.reset();
            LogEvent(4, note + "Removing lock file " + target->messagePath);
            (void)RemoveFileIfPresent(target->lockPath);
            if (!uid.empty()) stored.insert(uid);
            ++result.stored;
        }

        if (context.ShuttingDown()) return logOut();
        // Sent after failed downloads too. When the connection has broken or the reply is "-ERR",
        // the run ends here, ahead of any DELE.
        auto noop = exchange("NOOP");
        if (!noop) return logOut();
        if (StartsWith(*noop, "-ERR")) {
            LogEvent(3, note + "Error while sending NOOP command");
            return logOut();
        }
        if (!StartsWith(*noop, "+OK"))
            LogEvent(3, note + "Remote POP host did not respond to NOOP command?");
        // ok is still true only for a message that was read to its terminator and flushed, so a
        // failed one is never deleted on the server.
        if (ok && settings.removeAfterDownload) {
            auto dele = exchange("DELE " + number);
            if (!dele) return logOut();
            if (StartsWith(*dele, "-ERR")) {
                LogEvent(3, note + "Error while sending DELE command");
                return logOut();
            }
            if (!StartsWith(*dele, "+OK")) {
                LogEvent(3, note + "Remote POP host did not respond to DELE command?");
                return logOut();
            }
            ++result.deleted;
        }
    }

    // A stop of the server also ends the loop, but with messages unvisited; the list is then left
    // alone and completed stays false. A mailbox with no messages does reach the update.
    if (!context.ShuttingDown()) {
        const auto plan = PlanUidListUpdate(known, static_cast<int>(count), seen, stored);
        (void)ApplyUidListPlan(context, settings.host, settings.user, plan, note);
        // Has to come before logOut, which copies the result.
        result.completed = true;
    }
    return logOut();
}

}  // namespace veltrane::mail
