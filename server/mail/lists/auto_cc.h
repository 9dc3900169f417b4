// server/mail/lists: AutoCC copies, mailing lists and subscriptions, auto-responders.
//
// Automatic copies and mailing lists: the expansion of a recipient through
// the AutoCC entries, the membership changes an auto-responder makes (kept in
// memory and appended to SUBSCRBE.DAT for the next start), and the manager
// copy of delivered, sent or downloaded mail.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/mail/address/addresses.h"
#include "server/mail/mail_context.h"
#include "server/mail/store/message_batch.h"

namespace veltrane::mail {

// The kinds of mail an AutoCC entry may apply to.
inline constexpr int kHeaderRoutedMail = 0;
inline constexpr int kSmtpMail = 1;

// Expands table[cursor] (the last record) through the AutoCC list: a mailing
// list's first usable target takes the recipient's place, every other target
// is appended behind it. 0, or -1 when the recipient is unusable.
int ApplyAutoCC(MailContext& context, std::vector<OutboundRecipient>& table, std::size_t cursor,
                int kind, bool externalSender, bool pickup = false);

// Expands one recipient of an SMTP session (an address, in angle brackets or
// not) through the AutoCC list: the recipient (or its replacement) first,
// then the copies, each as user@domain. Empty for an address without '@'.
std::vector<std::string> ExpandAutoCC(MailContext& context, const std::string& recipient,
                                      bool externalSender);

// One writer at a time appends to SUBSCRBE.DAT.
struct SubscriptionFile {
    std::mutex busy;
};

// Adds the member in front of the list's targets (unless it is there) and
// records the change in SUBSCRBE.DAT.
void SubscribeListMember(MailContext& context, SubscriptionFile& file, std::string_view list,
                         std::string_view member);
// Removes the member from the list and records the change.
void UnsubscribeListMember(MailContext& context, SubscriptionFile& file, std::string_view list,
                           std::string_view member);

// Manager copy kinds.
enum ManagerCCKind : int {
    kManagerLocal = 0,
    kManagerOutbound = 1,
    kManagerInbound = 2,
    kManagerDownload = 3,
};
// Copies the open message (read from its start) to the manager's mailbox when
// the settings ask for this kind. With a batch the copy joins it, to be
// committed with the message it copies; without one it is committed on its
// own. False only when a copy was owed and could not be made (nothing of it
// stays): a manager address that takes no copy is logged and owes none.
bool ApplyManagerCC(MailContext& context, int messageFd, int kind,
                    MessageBatch* batch = nullptr);

}  // namespace veltrane::mail
