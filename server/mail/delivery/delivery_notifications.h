// Delivery status notifications: one multipart/report message to the
// envelope sender of a message, built from per-recipient outcomes and the
// DSN parameters the client gave, stored in the sender's mailbox or queued.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/mail/mail_context.h"
#include "server/mail/store/message_batch.h"

namespace veltrane::mail {

enum DeliveryStatus : int {
    kDeliveredDsnHost = 0,
    kRelayedNonDsn = 1,
    kStoredLocally = 2,
    kNoMailbox = 3,
    kTooLargeOutbound = 6,
    kCriticalProblem = 7,
    kAccessDenied = 8,
    kNoRouting = 9,
    kRecipientRefused = 10,
    kNotDeliveredAfterRetries = 11,
};

struct RecipientStatus {
    std::string address;                    // user@domain
    std::optional<std::string> parameters;  // its RCPT TO parameters
    int status = kCriticalProblem;
};

// Sends the notification (or nothing, as the options say). Returns the path
// of the message made, or empty when none was made. With a batch the notice
// joins it, to be committed with the message it reports on. storeFailed,
// when given, is set when a notice was owed and the store could not take it
// (a caller keeps what it reports on, to make it again).
std::string SendReturnNotification(MailContext& context, const std::string& sender,
                                   const std::vector<RecipientStatus>& entries, int messageFd,
                                   const std::optional<std::string>& mailParameters,
                                   const std::optional<std::string>& noticeText = std::nullopt,
                                   bool delay = false, int failureTranscript = -1,
                                   int successTranscript = -1, MessageBatch* batch = nullptr,
                                   bool* storeFailed = nullptr);

}  // namespace veltrane::mail
