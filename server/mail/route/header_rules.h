// Mail that arrives without an envelope is routed by its header: the
// recipient table read from the header fields named in PARSE.DAT (with the
// AutoCC expansion of each recipient), the duplicate check by Message-Id, and
// the rules walk over the table (responders, outside recipients, forwarding
// for remote domains, the server's own address, unknown local users).
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/mail/address/addresses.h"
#include "server/mail/delivery/self_service.h"
#include "server/mail/mail_context.h"
#include "server/mail/store/routing_record.h"

namespace veltrane::mail {

// The originator of a message whose header names none.
inline constexpr const char* kUnknownOriginator =
    "Veltrane mailer: Unknown Sender, check parser rules";

// 0, -1 when the header could not be read (the message has been moved to the
// bad-message folder), -2 on memory failure or when it could not be read nor
// moved aside (it stays where it is). The table receives the header's
// recipients in order, each followed by its AutoCC targets. A recipient the
// served record lists (as written or as the rules rewrite it) is left out
// with its AutoCC targets: its transaction served it already.
int GetRecipientList(MailContext& context, int fd, std::vector<OutboundRecipient>& table,
                     std::optional<std::string>& originator, std::optional<std::string>& messageId,
                     bool pickup, const RoutingRecord* served = nullptr);

// RunRules results.
inline constexpr int kRulesFailed = -1;
inline constexpr int kRulesNothing = 0;
inline constexpr int kRulesConsumed = 1;
inline constexpr int kRulesServerAddress = 2;

// Walks the table once; a removed recipient has empty parts. keepOutside
// keeps recipients of unknown domains (pick-up folders). The responders'
// replies are let go together at the end; kRulesFailed when one could not be
// made or they could not be let go: none of them stays, and the message is
// kept for the next pass. A request to the server's own address makes its
// acts through serverRequest (when given); kRulesFailed when they could not
// be made.
int RunRules(MailContext& context, std::vector<OutboundRecipient>& table, int fd,
             const std::string& originator, bool keepOutside,
             const SelfServiceCommit& serverRequest = {});

// A recipient of a hosted domain that has no account: removed when discard
// is set (the domain discards such mail), otherwise given to the PostMaster.
void ServeUnknownHostedRecipient(MailContext& context, OutboundRecipient& record, bool discard);

// Message-Ids seen lately, newest first.
class DedupeList {
  public:
    // 1 when another file carried the id within the time-out (its entry is
    // kept alive); 0 otherwise, and then the id is remembered when asked.
    int CheckDuplicateMessage(MailContext& context, const std::optional<std::string>& id,
                              const std::string& path, bool remember);
    std::size_t Size() const;

  private:
    struct Entry {
        std::string id;
        std::string path;
        std::int64_t expiry = 0;
    };
    mutable std::mutex lock_;
    std::list<Entry> entries_;
};

}  // namespace veltrane::mail
