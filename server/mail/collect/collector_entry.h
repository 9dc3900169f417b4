// One outside POP3 mailbox as the collector reads it: the twenty fields of
// its POPCollector line turned into flags, numbers and texts, the stored
// password decoded, and the list of unique ids already collected with the
// rule that keeps its file in step with the mailbox.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "server/engine/config/feature_lists.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

enum CollectorMode : int {
    kHeaderRouting = 0,
    kMailboxMode = 1,
    kForwardMode = 2,
    kRedirectMode = 3
};

struct CollectorSettings {
    std::string host;  // without a " (" comment
    std::string user;
    std::string passwordText;  // upper-case hex of the DES-encrypted password
    bool enabled = false;
    bool removeAfterDownload = true;
    bool useLast = false;
    std::int64_t maximumSize = 0;  // bytes (kilobytes on the line), compared with LIST's size
    bool enforceMaximum = false;
    bool headerOnlyOversize = false;
    bool tellSender = false;
    bool doublePass = false;
    std::int64_t cutOff = 0;  // bytes (kilobytes on the line)
    int mode = kHeaderRouting;
    std::string mailboxAccount;
    std::string forwardAddress;
    std::string redirectServer;
    std::string redirectSender;
    std::string redirectRecipient;
    bool leaveOnRedirectFailure = false;
    std::string ravelinRule;

    // Reads the fields of a POPCollector line (a missing one is empty).
    static CollectorSettings Parse(const std::array<std::string, 20>& fields);
    // The password in the clear (keyed by the host name).
    std::string Password() const;
};

// The UID list file of a host and user: "<host>-<user>.dat" in the UID
// folder. Empty when either name holds a path separator or is "..", so that
// no configured name can reach a file outside the folder.
std::string UidListFilePath(const MailContext& context, const std::string& host,
                            const std::string& user);

// What a completed run does to the list of collected ids and its file.
struct UidListPlan {
    enum Action { kKeep, kDelete, kRewrite, kAppend };
    Action action = kKeep;
    std::vector<std::string> lines;  // the ids to write (all of them for kRewrite)
    std::set<std::string> ids;       // the list after the run
    int discarded = 0;               // collected ids no longer on the server
    bool cleanUp = false;            // the known ids were checked against the server's
};

// known: the ids collected before the run; messageCount: what STAT said;
// seen: every id UIDL gave in the run; stored: the ids of the messages the
// run stored (or passed over on purpose, as oversize ones). An id whose
// download failed is in seen only and therefore is never written: the file
// holds the known ids still on the server and the stored ones.
UidListPlan PlanUidListUpdate(const std::set<std::string>& known, int messageCount,
                              const std::vector<std::string>& seen,
                              const std::set<std::string>& stored);

// Carries the plan out on the file (a rewrite replaces the file whole and
// atomically; an append adds lines) and on every entry of the engine state
// for the same host and user. 0, or -1 when the file could not be written.
int ApplyUidListPlan(MailContext& context, const std::string& host, const std::string& user,
                     const UidListPlan& plan, const std::string& logPrefix);

}  // namespace veltrane::mail
