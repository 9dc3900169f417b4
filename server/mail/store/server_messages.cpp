// Server-made message headers.
#include "server/mail/store/server_messages.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "common/base32_text.h"
#include "common/store_form.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "server/engine/base/text_utils.h"
#include "server/mail/address/addresses.h"
#include "server/mail/store/header_readers.h"

namespace veltrane::mail {

namespace {

// Starts at zero in each process. The atomic increment gives every call its own number, so two
// threads composing messages in the same millisecond still get different values.
std::atomic<std::uint64_t> g_messageIdCounter{0};
// Set once while the program's statics are initialised, before any Message-Id is made, and never
// written again. It is the zero point for the elapsed part of the ids.
const std::int64_t g_processStart = sys::SystemClock().SteadyMilliseconds();

}  // namespace

std::string DateHeaderText(const sys::Clock& clock) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const sys::LocalCalendar c = clock.LocalTime(clock.Now());
    // The offset is handled in whole minutes, and its sign is taken before the value is made
    // positive. For -12600 seconds this gives -210, then '-' and 210, printed as 210 / 60 = 03 and
    // 210 % 60 = 30: "-0330". Taking the sign from the hours instead would lose it for offsets
    // such as -30 minutes, which must print as "-0030".
    long offset = c.utc_offset_seconds / 60;
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char text[64];
    // Months count from 1, so (month + 11) % 12 turns 1 into index 0 (Jan) and 12 into index 11
    // (Dec). Weekday 0 is Sunday, and the modulo makes 7 Sunday too instead of reading past the
    // table.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[c.weekday % 7], c.day, kMonths[(c.month + 11) % 12], c.year, c.hour,
                  c.minute, c.second, sign, offset / 60, offset % 60);
    return text;
}

std::string MakeMessageId(const MailContext& context) {
    const std::int64_t steady = context.clock.SteadyMilliseconds();
    // A steady reading below the start value is used as it is, because the negative difference
    // would turn into a huge number when cast to unsigned.
    const auto elapsed =
        static_cast<std::uint64_t>(steady >= g_processStart ? steady - g_processStart : steady);
    const auto now = static_cast<std::uint64_t>(context.clock.Now());
    const std::uint64_t number = g_messageIdCounter.fetch_add(1);
    // Elapsed time and wall time may repeat between two quick calls; the counter ahead of the dot
    // is the part that tells such ids apart.
    std::string id =
        common::Base32Text(elapsed) + common::Base32Text(now) + common::Base32Text(number) + "." +
        common::Base32Text(elapsed) + common::Base32Text(now);
    const std::string primary = context.PrimaryDomain();
    // Without a primary domain the id ends after its last number, with no "@".
    if (!primary.empty()) id += "@" + primary;
    return id;
}

std::string ServerSenderAddress(const MailContext& context) {
    const std::string primary = context.PrimaryDomain();
    // The comparison ignores case, so "VELTRANE" gives the bare name as well.
    if (primary.empty() || sys::EqualsNoCase(primary, "Veltrane")) return "VeltraneServer";
    return "VeltraneServer@" + primary;
}

namespace {

std::string XMailerLine(const MailContext& context) {
    return std::string("X-Mailer: Veltrane Server ") + kProductVersionText + "." +
           context.state.programBuildNumber + "\r\n";
}

}  // namespace

std::string ServerMessageHeader(const MailContext& context, const std::string& to,
                                const std::optional<std::string>& subject,
                                const std::optional<std::string>& from, bool closeHeader,
                                int priority) {
    std::string header = "Message-Id: <" + MakeMessageId(context) + ">\r\n";
    header += XMailerLine(context);
    header += "Date: " + DateHeaderText(context.clock) + "\r\n";
    if (priority != 0) header += "X-Priority: " + std::to_string(priority) + "\r\n";
    // An absent value and the text "0" mean different things: the first writes the server's own
    // sender, the second leaves the From line out.
    if (!from)
        header += "From: \"Veltrane Server\" <" + ServerSenderAddress(context) + ">\r\n";
    else if (*from != "0")
        header += "From: " + *from + "\r\n";
    header += "To: " + to + "\r\n";
    // An absent subject writes no line, while an empty one still writes "Subject: " with nothing
    // after it.
    if (subject) header += "Subject: " + *subject + "\r\n";
    // The blank line ends the header. A caller that passes false can add more fields but has to
    // write the blank line itself before any body.
    if (closeHeader) header += "\r\n";
    return header;
}

std::string MailboxMessageHeader(const MailContext& context, const engine::UserRecord& account,
                                 const std::optional<std::string>& subject, int priority) {
    std::string header = "Message-Id: <" + MakeMessageId(context) + ">\r\n";
    header += XMailerLine(context);
    if (priority != 0) header += "X-Priority: " + std::to_string(priority) + "\r\n";
    header += "Date: " + DateHeaderText(context.clock) + "\r\n";
    header += "From: \"Veltrane Server\" <" + ServerSenderAddress(context) + ">\r\n";
    const std::string primary = context.PrimaryDomain();
    // The recipient is the account name at the primary domain, or the account name alone when
    // there is no primary domain.
    header +=
        "To: " + account.accountName + (primary.empty() ? std::string() : "@" + primary) + "\r\n";
    if (subject) header += "Subject: " + *subject + "\r\n";
    header += "\r\n";
    return header;
}

std::optional<MessageSave> WriteServerMessageHeader(MailContext& context, const std::string& to,
                                                    const std::optional<std::string>& subject,
                                                    const std::optional<std::string>& from,
                                                    bool toOutbox, bool closeHeader, int priority) {
    auto message = toOutbox ? MessageSave::InOutbox(context) : MessageSave::InSpool(context, -1);
    if (!message) return std::nullopt;
    // The header goes straight to the message's descriptor, so what the caller writes there next
    // follows it. A failed write returns none, just as a failed creation does.
    if (!sys::WriteAll(message->fd(),
                       ServerMessageHeader(context, to, subject, from, closeHeader, priority))
             .ok())
        return std::nullopt;
    return message;
}

std::optional<MessageSave> WriteMailboxMessageHeader(MailContext& context,
                                                     const engine::UserRecord& account,
                                                     const std::optional<std::string>& subject,
                                                     int priority) {
    auto message = MessageSave::InMailbox(context, account);
    if (!message) return std::nullopt;
    if (!sys::WriteAll(message->fd(), MailboxMessageHeader(context, account, subject, priority))
             .ok())
        return std::nullopt;
    return message;
}

std::string MimeBoundary(std::string_view lead, std::string_view id) {
    std::string boundary(lead);
    // An id shorter than twelve bytes gives a shorter boundary. Each byte becomes two hex digits,
    // so "AB" adds "4142", and characters such as "@" or "." in the id never reach the boundary.
    for (std::size_t i = 0; i < 12 && i < id.size(); ++i) {
        char hex[2];
        engine::ByteToHex(hex, static_cast<std::uint8_t>(id[i]));
        // The two digits carry no terminating zero, so their length is given explicitly.
        boundary.append(hex, 2);
    }
    return boundary;
}

std::string MimeWrapperHeader(const std::string& boundary, bool full) {
    std::string text = "Mime-Version: 1.00\r\n";
    // The ten dashes are part of the declared boundary. A delimiter line puts two more in front,
    // hence the twelve written below and in MimeWrapperClose; changing one count without the
    // others would stop readers from finding the parts.
    text += "Content-Type: multipart/mixed; boundary=\"----------" + boundary + "\"\r\n";
    text += "\r\nThis is a multi-part message in MIME format.\r\n";
    text += "If you are reading this you should probably\r\nupgrade your mail reader.\r\n";
    text += "------------" + boundary;
    // The full form ends with the blank line that closes the part's header, so the attached
    // message can follow at once. The short form ends only the delimiter line, leaving the part's
    // own header fields to the caller.
    if (full)
        text +=
            "\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: "
            "7bit\r\nContent-Disposition: inline\r\n\r\n";
    else
        text += "\r\n";
    return text;
}

std::string MimeWrapperClose(const std::string& boundary) {
    // The leading CR LF puts the delimiter on a line of its own even when the attached text has no
    // final line end. The boundary must be the one given to MimeWrapperHeader.
    return "\r\n------------" + boundary + "--\r\n";
}

std::optional<std::string> GetReplyTo(MailContext& context, int fd) {
    (void)::lseek(fd, 0, SEEK_SET);
    bool memoryFailed = false;
    auto value = HeaderLineScan("REPLY-TO:", fd, &memoryFailed);
    // A missing field, a scan that ran out of memory and an address the lookup rejects all lead on
    // to the originator field.
    if (value && !memoryFailed) {
        std::string text = *value;
        engine::TrimTextInPlace(text, 1);
        AddressParts parts;
        if (LookupHeaderAddress(context, text, &parts) != kInvalidRecipient) {
            (void)::lseek(fd, 0, SEEK_SET);
            return parts.Address();
        }
    }
    auto from = ScanForFromLine(context, fd);
    (void)::lseek(fd, 0, SEEK_SET);
    // The descriptor is already back at the start here, so the caller finds it rewound whether or
    // not an address is returned.
    if (from) {
        std::string text = *from;
        engine::TrimTextInPlace(text, 1);
        AddressParts parts;
        if (LookupHeaderAddress(context, text, &parts) != kInvalidRecipient) return parts.Address();
    }
    return std::nullopt;
}

std::optional<std::string> TemplateSubject(MailContext& context, engine::SystemMessageSlot slot) {
    // The lambda returns a copy of the subject, so the result stays valid after Read has finished
    // with the messages.
    return context.state.systemMessages.Read(
        [slot](const auto& messages) { return engine::SystemMessageAt(messages, slot).subject; });
}

std::optional<std::string> TemplateBody(MailContext& context, engine::SystemMessageSlot slot) {
    return context.state.systemMessages.Read(
        [slot](const auto& messages) { return engine::SystemMessageAt(messages, slot).body; });
}

std::string DotStuff(const std::string& text) {
    // For example, ".end" followed by a bare LF becomes "..end" followed by CR LF.
    return common::ToStoreForm(text, common::StoreFormSource::kPlainText);
}

}  // namespace veltrane::mail
