// The header block of every message the server composes itself, its pieces
// (Message-Id value, date text, the MIME wrapper that attaches a message),
// and the choice of the address to answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/engine/config/system_message_slots.h"
#include "server/engine/config/user_directory.h"
#include "server/mail/mail_context.h"
#include "server/mail/store/message_save.h"

namespace veltrane::mail {

inline constexpr const char* kProductVersionText = "v4.00 Public Alpha 2.02";

// 'Sun, 06 Dec 2026 17:10:49 +0100' for the clock's current local time.
std::string DateHeaderText(const sys::Clock& clock);
// A Message-Id value, unique within the process: base-32 numbers from the
// process clock, the time and a running counter, "@" + the primary domain.
std::string MakeMessageId(const MailContext& context);

// The server's own sender address: "VeltraneServer" with "@" + the primary
// domain unless that is empty or "Veltrane".
std::string ServerSenderAddress(const MailContext& context);

// The header block. from: none for the server's own sender, "0" for no From
// line, anything else written as given.
std::string ServerMessageHeader(const MailContext& context, const std::string& to,
                                const std::optional<std::string>& subject,
                                const std::optional<std::string>& from, bool closeHeader,
                                int priority);
// The mailbox form: X-Priority before Date, always the server's sender, closed.
std::string MailboxMessageHeader(const MailContext& context, const engine::UserRecord& account,
                                 const std::optional<std::string>& subject, int priority);
// A new message with its header: in the Outbox when toOutbox, else in the spool.
std::optional<MessageSave> WriteServerMessageHeader(MailContext& context, const std::string& to,
                                                    const std::optional<std::string>& subject,
                                                    const std::optional<std::string>& from,
                                                    bool toOutbox, bool closeHeader = true,
                                                    int priority = 0);
std::optional<MessageSave> WriteMailboxMessageHeader(MailContext& context,
                                                     const engine::UserRecord& account,
                                                     const std::optional<std::string>& subject,
                                                     int priority = 0);

// A MIME boundary: lead, then the first twelve bytes of the message's id in
// hexadecimal.
std::string MimeBoundary(std::string_view lead, std::string_view id);
// The lines that introduce one attached message; the short form stops after
// the first delimiter line.
std::string MimeWrapperHeader(const std::string& boundary, bool full = true);
// The closing delimiter after the attached message.
std::string MimeWrapperClose(const std::string& boundary);

// user@domain of the Reply-To field, else of the originator field, else none.
// The file is rewound.
std::optional<std::string> GetReplyTo(MailContext& context, int fd);

// The subject and the body of the server's message template in `slot`, none
// where the template has none.
std::optional<std::string> TemplateSubject(MailContext& context, engine::SystemMessageSlot slot);
std::optional<std::string> TemplateBody(MailContext& context, engine::SystemMessageSlot slot);

// Text composed by the server in the store's form: every line end CR LF (a
// bare CR or LF of a file's text included), and a "." put in front of every
// line that begins with ".".
std::string DotStuff(const std::string& text);

}  // namespace veltrane::mail
