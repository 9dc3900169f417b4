// The quick mailer's message: plain text, or a multipart message whose first
// part is the text and whose further parts are files in base64.
#pragma once

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/mime_text.h"
#include "platform/sys/result.h"
#include "utilities/ludwell32/smtp_quick_send.h"

namespace veltrane::ludwell32 {

struct QuickMail {
    std::string subject;
    std::string text;
    // Paths in the order the message carries them.
    std::vector<std::string> attachments;
};

// The attachments dialog hands its items over last first: the file shown last
// is attached first.
std::vector<std::string> AttachmentListFromItems(const std::vector<std::string>& items);

// The name an attachment is sent under: the text after the last "\", "/" or ":".
std::string AttachmentFileName(std::string_view path);

// Attachments go out in base64, 72 characters a line.
using common::Base64LineEncoder;
using common::Base64Lines;

// Files opened before the connection is made, so that a file that cannot be
// read stops the send before anything goes out.
struct OpenAttachment {
    std::string path;
    std::string name;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
};
sys::Result<std::vector<OpenAttachment>> OpenAttachments(const std::vector<std::string>& paths);

// Header lines after From and To: subject ("[No Subject]" when empty), the date
// with weekday and the message id, and the MIME lines when files follow or
// the text is not plain ASCII.
std::string QuickMailHeader(const SenderSettings& settings,
                            const std::vector<std::string>& recipients, const QuickMail& mail,
                            std::time_t now, std::string_view mark, bool withAttachments);

// The typed text as the message carries it: folded, and in quoted-printable
// when it is not plain ASCII (the header then says so).
std::string QuickMailText(std::string_view text);

// Writes the whole message; a file that fails while it is read ends the send.
sys::Status WriteQuickMail(DataWriter& writer, const SenderSettings& settings,
                           const std::vector<std::string>& recipients, const QuickMail& mail,
                           std::vector<OpenAttachment>& files, std::time_t now,
                           std::string_view mark);

// Opens the attachments, then sends through SmtpQuickSend.
SendResult SendQuickMail(const SenderSettings& settings, std::string_view toText,
                         const QuickMail& mail, const StreamConnector& connect, std::time_t now,
                         int random, const SmtpTimeouts& timeouts = {},
                         const SendProgress& progress = {});

}  // namespace veltrane::ludwell32
