// One collection run against an outside POP3 mailbox: log-on, STAT, LAST,
// the unique-id check, LIST, RETR (or TOP for the header of an oversize
// message) into a new message file placed by the entry's mode, release,
// DELE, an optional second pass for the large messages on a new connection,
// and the UID list update after a complete last pass. Reply lines end at LF or at
// a CR (a stray CR is a line end); message data is stored as received, in
// wire form without its terminator, and flushed before DELE is sent. A
// message stored by a session that never completed its QUIT (or its UID list
// update) is recorded beside the UID list file, so that the next run deletes
// it on the server when it finds the very same message again, or passes it
// over, instead of storing it a second time. The entry's maximum size is
// held against the bytes that arrive, and every reply against a time limit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/clock.h"
#include "server/mail/collect/collector_entry.h"
#include "server/mail/mail_context.h"
#include "server/mail/smtp_out/smtp_sender.h"

namespace veltrane::mail {

// The outside server's connection as the run uses it.
class CollectorConnection {
  public:
    virtual ~CollectorConnection() = default;
    virtual bool Send(std::string_view text) = 0;
    // Bytes received (> 0), 0 when the peer has closed, -1 on failure (a
    // stop of the server ends a wait as a failure).
    virtual int Receive(char* buffer, int size) = 0;
    // As Receive, waiting no longer than milliseconds for the first byte:
    // kNothingCame when none came in that time.
    static constexpr int kNothingCame = -2;
    virtual int ReceiveWithin(char* buffer, int size, std::int64_t /*milliseconds*/) {
        return Receive(buffer, size);
    }
    // The outside server's address, as the trace line of mail sent on
    // names it; empty when unknown.
    virtual std::string PeerAddress() const { return {}; }
    // The connection's status display.
    virtual void SetStatus(const std::string& /*text*/) {}
    virtual void SetStatusLines(std::optional<std::string> /*line1*/,
                                std::optional<std::string> /*line2*/,
                                std::optional<std::string> /*line3*/) {}
};

// How long the outside server may take. A reply line is complete within
// replySeconds of its first byte, a TOP reply whole within that time too; a
// message body keeps up at least minimumRate bytes a second over each
// rateWindowSeconds, a window in which nothing comes at all included. A peer
// past either has the connection ended, as if the line had dropped.
struct CollectorTimeLimits {
    const sys::Clock* clock = nullptr;  // none: the machine's
    std::int64_t replySeconds = 300;
    std::int64_t minimumRate = 1024;
    std::int64_t rateWindowSeconds = 60;
};

// What a run reaches beyond its connection. Empty members: no redirect over
// SMTP (the message stays in the spool), no second connection.
struct CollectorLinks {
    SmtpSenderLinks* sender = nullptr;
    struct Reconnected {
        CollectorConnection* connection = nullptr;  // owned by the caller
        std::string sessionId;
    };
    // Closes the present connection and opens a new one for the second
    // pass; none when no connection could be made.
    std::function<std::optional<Reconnected>()> reconnect;
    CollectorTimeLimits limits;
};

struct CollectorRunResult {
    bool completed = false;  // the pass ended normally and the UID list was updated
    int stored = 0;          // messages placed in the store
    int deleted = 0;         // DELE accepted by the server
    int passes = 0;          // connections that reached the message loop
};

// Runs the dialogue from the greeting to QUIT. known: the ids collected
// before (shared by every line of the host and user).
CollectorRunResult RunCollectorSession(MailContext& context, const CollectorSettings& settings,
                                       CollectorConnection& connection,
                                       const std::set<std::string>& known,
                                       const std::string& sessionId,
                                       const CollectorLinks& links = {});

// Hands a collected message, committed and held for the filter, to the filter
// thread's queue with the entry's rule. True when it was queued: the filter
// thread releases it when it is done. False: it stays held, and the next
// start queues it again.
bool SubmitToRavelin(MailContext& context, const std::string& messagePath, const std::string& rule);

}  // namespace veltrane::mail
