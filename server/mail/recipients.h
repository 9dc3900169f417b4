// Addresses: the one parser that splits an address into its user and domain
// parts and classes it, the rewrite rules, the reduction of header address
// items, and the recipient sorting after a message has been received, which
// stores local copies and writes the outbound recipient lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/feature_lists.h"
#include "server/mail/file_copy.h"
#include "server/mail/mail_context.h"
#include "server/mail/message_store.h"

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
// True when the rules turn `address` (a recipient as RCPT TO takes it) into an
// address that reaches nobody, and no auto-responder takes the recipient
// before the rules are applied: the session refuses it rather than accept
// mail for nobody.
bool RulesLoseRecipient(const MailContext& context, std::string_view address);

// One item of an address header reduced to the bare address.
int ReduceToAddress(std::string& text);

// A recipient of an inbound transaction.
struct SmtpRecipient {
    std::string address;                    // user@domain (brackets in one case)
    std::optional<std::string> parameters;  // what followed the address on RCPT TO
};

// The line of one address in a recipient list: "<user@domain>" and the
// parameters after one blank.
std::string RecipientListLine(const AddressParts& parts,
                              const std::optional<std::string>& parameters);
// The sender line: "<>" for the null sender.
std::string SenderListLine(const AddressParts& parts, bool nullSender,
                           const std::optional<std::string>& parameters);

// The name of the enabled ETRN server queue that holds mail for the domain
// (as the client gave it), or empty when none does or the ETRN server is off.
std::string EtrnQueueHolding(MailContext& context, std::string_view domain);

// Copies the message to the spool folder when the user part is one of the
// names of SMTPToSpoolDir: 1 taken, else 0.
int SpoolIfListedName(MailContext& context, std::string_view user, int messageFd, int socket);

// What the sorting did, beyond its result code.
struct RecipientSorting {
    // 0 queued, 1 nothing queued, 2 too large, -1 failure, -2 a copy it owed
    // could not be stored (a full disk): the copies it made are taken back
    // and the sender is to try again later
    int result = 1;
    bool placed = false;                 // some copy was stored, spooled, held or queued
    std::vector<std::string> listFiles;  // lists written (for the caller's flush)
};

// Sorts the recipients of a received message (message.messagePath names the
// companions). Every file it writes is flushed before it returns.
RecipientSorting BuildRecipientListFiles(MailContext& context, NewMessage& message,
                                         const std::vector<SmtpRecipient>& recipients,
                                         const std::string& sender, int socket,
                                         const std::optional<std::string>& mailParameters,
                                         bool nullSender, bool priorityPermitted,
                                         const CopyActivity& activity = {});

}  // namespace veltrane::mail
