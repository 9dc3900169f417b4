// server/mail/address: looking up, rewriting and classifying addresses.
//
// Addresses: the one parser that splits an address into its user and domain
// parts and classes it, the rewrite rules, the reduction of header address
// items, the lines of the recipient lists, and an outbound recipient with the
// outcome of its delivery.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/config/feature_lists.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

struct AddressParts {
    std::string user;
    std::string domain;
    std::string Address() const { return user + "@" + domain; }
};

enum RecipientClass : int {
    kExternalRecipient = 0,
    kLocalRecipient = 1,
    kRemoteRecipient = 2,
    kInvalidRecipient = 3,
    kServerRecipient = 4,
};

// Whether a text holds a byte below 0x20, which would split a list line or a
// header line.
bool HasControlByte(std::string_view text);

// Classes an address and fills its parts when asked.
RecipientClass LookupRecipient(const MailContext& context, std::string_view address,
                               AddressParts* parts = nullptr);

// The text after an address in angle brackets, two characters after the
// closing ">" (one separator skipped); none when there is nothing.
std::optional<std::string> GetAddressParameters(std::string_view line);

// Rewrite rules. Codes: 0 matched (output holds the result), -1 no match,
// -2 rule ignored, -3 bad placeholder, -4 no rules.
int ApplyReplaceRule(std::string_view address, std::string& output, std::string_view replacement,
                     std::string_view pattern);
int RunReplaceRules(const MailContext& context, std::string_view address, std::string& output);
int RunReplaceRules(const std::vector<engine::ReplaceRule>& rules, std::string_view address,
                    std::string& output);
// Rewrites the address and splits it at its first "@": 1 when it has a user
// part and a domain, else 0.
int ApplyReplaceRules(const MailContext& context, AddressParts& parts, std::string& address);

// The class of the address a recipient is delivered to: user@domain of
// `given` rewritten by the rules (kept when no rule matches), parsed again
// into `parts`. A rule that leaves an address reaching nobody is logged.
RecipientClass LookupRewrittenRecipient(const MailContext& context, const AddressParts& given,
                                        AddressParts& parts);
// A recipient as RCPT TO takes it, where the sorting of the received message
// will deliver it: its class and address after the rules. None when it is no
// address, or when an enabled auto-responder is set on it (which takes the
// recipient before the rules are applied).
struct RuledRecipient {
    RecipientClass cls;
    AddressParts parts;
};
std::optional<RuledRecipient> RecipientAfterRules(const MailContext& context,
                                                  std::string_view address);
// True when the rules turn `address` (a recipient as RCPT TO takes it) into an
// address that reaches nobody, and no auto-responder takes the recipient
// before the rules are applied: the session refuses it rather than accept
// mail for nobody.
bool RulesLoseRecipient(const MailContext& context, std::string_view address);

// One item of an address header reduced to the bare address; empty where it
// names none (a quoted name alone).
int ReduceToAddress(std::string& text);
// A header value split into its items at commas outside parentheses and
// double quotes.
std::vector<std::string> SplitAddressItems(std::string_view value);
// The address a header field names (Reply-To, From), classed as
// LookupRecipient classes it. A quoted string belongs to the display name, so
// a value holding one is read as a header recipient is: its first item,
// reduced to the bare address. Any other value goes to LookupRecipient as it
// stands.
RecipientClass LookupHeaderAddress(const MailContext& context, std::string_view value,
                                   AddressParts* parts = nullptr);

// A recipient of an inbound transaction.
struct SmtpRecipient {
    std::string address;                    // user@domain (brackets in one case)
    std::optional<std::string> parameters;  // what followed the address on RCPT TO
};

// The one line of a recipient list: "<address>", the parameters after one
// blank when there are any, CRLF. "<>" for an empty address (the null sender).
std::string ListLine(std::string_view address,
                     const std::optional<std::string>& parameters = std::nullopt);
// The line of one address in a recipient list: "<user@domain>" and the
// parameters after one blank.
std::string RecipientListLine(const AddressParts& parts,
                              const std::optional<std::string>& parameters);
// The sender line: "<>" for the null sender.
std::string SenderListLine(const AddressParts& parts, bool nullSender,
                           const std::optional<std::string>& parameters);

// The outcome of one recipient, set by SmtpSend.
enum OutboundResult : int {
    kNoFinalOutcome = 0,       // not tried, or the dialogue failed: send again later
    kAcceptedWithDsn = 1,      // 250/251 from a peer that announced DSN
    kAcceptedWithoutDsn = 2,   // 250/251 from a peer without DSN
    kTemporaryRefusal = 3,     // 4xx or an unknown reply not beginning with "5"
    kRefusedAccessDenied = 4,  // 550
    kWillNotRoute = 5,         // 551
    kTooLarge = 6,             // 552, or larger than the peer's SIZE
    kMailboxDisallowed = 7,    // 553
    kPermanentRefusal = 8,     // 500, 501, 503 or another 5xx
};

struct OutboundRecipient {
    std::string user;  // an entry whose user part is empty is skipped
    std::string domain;
    std::optional<std::string> parameters;  // NOTIFY, ORCPT: sent only to a DSN-aware peer
    int result = kNoFinalOutcome;
};

}  // namespace veltrane::mail
