// The variables of the attachment filter's reply and alert templates: a
// variable is "%%" and a name (case ignored) that stands for the attachment's
// name or type, the originator or the recipients of the filtered message.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/mail/address/addresses.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

// Sorts a recipient table by domain, then user (case ignored), and merges
// neighbours with the same address.
void SortRecipientList(std::vector<OutboundRecipient>& table);

// Copies the template open as templateFd to out, block by block, with every
// variable filled in from the starting message (open as startingMessageFd,
// -1 for none; its read position is kept), the section's type text and the
// attachment's name. Text that is no variable is copied as it stands.
// blockSize 0 takes the configured copy buffer size.
void ExpandMetaVariables(MailContext& context, std::string& out, int templateFd,
                         int startingMessageFd, std::string_view type,
                         const std::optional<std::string>& attachmentName,
                         std::size_t blockSize = 0);

}  // namespace veltrane::mail
