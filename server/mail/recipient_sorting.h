// The recipient sorting after a message has been received: it stores the
// local copies, spools or holds for ETRN what is listed so, and writes the
// outbound recipient lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/mail/addresses.h"
#include "server/mail/file_copy.h"
#include "server/mail/mail_context.h"
#include "server/mail/message_store.h"

namespace veltrane::mail {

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
