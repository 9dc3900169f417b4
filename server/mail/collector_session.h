// One collection run against an outside POP3 mailbox: log-on, STAT, LAST,
// the unique-id check, LIST, RETR into a new message file, release, DELE,
// and the UID list update after a complete pass. Reply lines end at LF or at
// a CR (a stray CR is a line end); message data is stored as received, in
// wire form without its terminator, and flushed before DELE is sent.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "server/mail/collector_entry.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

// The outside server's connection as the run uses it.
class CollectorConnection {
  public:
    virtual ~CollectorConnection() = default;
    virtual bool Send(std::string_view text) = 0;
    // Bytes received (> 0), 0 when the peer has closed, -1 on failure.
    virtual int Receive(char* buffer, int size) = 0;
};

struct CollectorRunResult {
    bool completed = false;  // the pass ended normally and the UID list was updated
    int stored = 0;          // messages placed in the store
    int deleted = 0;         // DELE accepted by the server
};

// Runs the dialogue from the greeting to QUIT. known: the ids collected
// before (shared by every line of the host and user).
CollectorRunResult RunCollectorSession(MailContext& context, const CollectorSettings& settings,
                                       CollectorConnection& connection,
                                       const std::set<std::string>& known,
                                       const std::string& sessionId);

}  // namespace veltrane::mail
