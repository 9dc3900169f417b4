// Composing the quick mailer's message and streaming its attachments.
#include "utilities/ludwell32/quick_mail.h"

#include <cerrno>
#include <cstring>

namespace veltrane::ludwell32 {
namespace {

// Composes a mail message and streams it, files included, through a DataWriter. SendQuickMail
// checks the recipients, opens the files, makes one mark and gives SmtpQuickSend a callback that
// runs WriteQuickMail once the server is ready for data. The mark serves as message id and as part
// boundary, so header and part ends must be built from the same one. The open files are read to
// their end in that callback, so one set of them serves one send.
std::string BoundaryLine(std::string_view mark) {
    // The header declares ten dashes and the mark as the boundary. A line between parts is that
    // boundary with two more dashes in front, hence twelve here; the two counts must change
    // together or readers no longer find the parts.
    return "------------" + std::string(mark);
}

}  // namespace

std::vector<std::string> AttachmentListFromItems(const std::vector<std::string>& items) {
    return std::vector<std::string>(items.rbegin(), items.rend());
}

std::string AttachmentFileName(std::string_view path) {
    // "C:\docs\a.txt" gives "a.txt"; a path without a separator is used whole, and one that ends
    // in a separator gives an empty name.
    const std::size_t cut = path.find_last_of("\\/:");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

sys::Result<std::vector<OpenAttachment>> OpenAttachments(const std::vector<std::string>& paths) {
    std::vector<OpenAttachment> files;
    for (const auto& path : paths) {
        OpenAttachment a;
        a.path = path;
        a.name = AttachmentFileName(path);
        a.file.reset(std::fopen(path.c_str(), "rb"));
        if (!a.file) {
            // The code is saved first because building the text below may change errno. Files
            // opened so far are closed when the vector goes away.
            const int code = errno;
            return sys::MakeError("The attached file " + path + " cannot be read (" +
                                      std::strerror(code) + "), the message has not been sent.",
                                  code);
        }
        files.push_back(std::move(a));
    }
    return files;
}

std::string QuickMailHeader(const SenderSettings& settings,
                            const std::vector<std::string>& recipients, const QuickMail& mail,
                            std::time_t now, std::string_view mark, bool withAttachments) {
    std::string h = FromLine(settings) + ToLines(recipients);
    // 9 is the length of "Subject: ". OneLine turns line breaks into blanks, so a subject with
    // several lines cannot begin a header line of its own.
    h += "Subject: " + (mail.subject.empty() ? std::string("[No Subject]")
                                             : common::EncodeHeaderText(OneLine(mail.subject), 9));
    h += "\r\n";
    h += DateLine(now, true);
    h += MessageIdLine(mark);
    const bool asciiText = common::IsAsciiText(mail.text);
    // The message id line comes without a line end, so both branches start with CR LF. The empty
    // line that ends the header is added in each.
    if (!withAttachments) {
        // Text of other bytes says what it is even without files.
        h += asciiText ? "\r\n" : "\r\nMime-Version: 1.00\r\n" + common::Utf8TextPartLines("plain");
        h += "\r\n";
        return h;
    }
    h += "\r\nMime-Version: 1.00\r\n";
    h += "Content-Type: multipart/mixed; boundary=\"----------" + std::string(mark) + "\"\r\n\r\n";
    h += "This is a multi-part message in MIME format.\r\n";
    h += "If you are reading this you should probably\r\n";
    h += "upgrade your mail reader.\r\n" + BoundaryLine(mark);
    h += "\r\n";
    h += asciiText ? "Content-Type: text/plain; charset=us-ascii\r\n"
                   : common::Utf8TextPartLines("plain");
    h += "\r\n";
    return h;
}

std::string QuickMailText(std::string_view text) {
    // Folding adds nothing but CR and LF, which are ASCII, so the test on the folded text agrees
    // with the header's test on the typed text.
    std::string folded = FoldBodyText(text);
    return common::IsAsciiText(folded) ? folded : common::QuotedPrintable(folded);
}

sys::Status WriteQuickMail(DataWriter& writer, const SenderSettings& settings,
                           const std::vector<std::string>& recipients, const QuickMail& mail,
                           std::vector<OpenAttachment>& files, std::time_t now,
                           std::string_view mark) {
    const bool multipart = !mail.attachments.empty();
    std::string piece = QuickMailHeader(settings, recipients, mail, now, mark, multipart);
    piece += QuickMailText(mail.text);
    if (auto s = writer.Write(piece); !s) return s;
    if (!multipart) return {};

    if (auto s = writer.Write("\r\n" + BoundaryLine(mark)); !s) return s;
    for (auto& a : files) {
        // Starts with CR LF because the boundary line before it was sent without a line end.
        const std::string head = "\r\nContent-Type: application/octet-stream" +
                                 common::MimeParameter("name", a.name) +
                                 "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: "
                                 "attachment" +
                                 common::MimeParameter("filename", a.name) + "\r\n\r\n";
        if (auto s = writer.Write(head); !s) return s;
        Base64LineEncoder encoder;
        std::string encoded;
        unsigned char buffer[4096];
        for (;;) {
            const std::size_t n = std::fread(buffer, 1, sizeof buffer, a.file.get());
            encoder.Add(buffer, n, encoded);
            // A short read is either the end or an error, and ferror tells which. A file of
            // exactly 4096 bytes needs a second read of 0 bytes to end the loop.
            if (n < sizeof buffer) {
                if (std::ferror(a.file.get())) {
                    return sys::MakeError("The attached file " + a.path +
                                              " could not be read to its end, the message has "
                                              "not been sent.",
                                          EIO);
                }
                break;
            }
            if (encoded.size() > 256) {
                if (auto s = writer.Write(encoded); !s) return s;
                encoded.clear();
            }
        }
        encoder.Finish(encoded);
        // The line after a file either opens the next part or, with the two dashes sent after the
        // loop, closes the message.
        encoded += "\r\n" + BoundaryLine(mark);
        if (auto s = writer.Write(encoded); !s) return s;
    }
    // The line end after these dashes comes from DataWriter::Finish.
    return writer.Write("--");
}

SendResult SendQuickMail(const SenderSettings& settings, std::string_view toText,
                         const QuickMail& mail, const StreamConnector& connect, std::time_t now,
                         int random, const SmtpTimeouts& timeouts, const SendProgress& progress) {
    SendResult result;
    // SmtpQuickSend checks the same again; doing it here as well reports a bad "To" line before an
    // unreadable file.
    if (auto checked = CheckAndBuildRecipients(settings, toText); checked.failure) {
        result.report = *checked.failure;
        return result;
    }
    auto files = OpenAttachments(mail.attachments);
    if (!files) {
        result.report.boxText = files.error().reason;
        result.report.boxTitle = "Attachment Not Readable";
        result.report.icon = SendReport::Icon::Exclamation;
        result.report.status = std::string(kStatusPrefix) + "Attachment could not be read";
        return result;
    }
    const std::string mark = MessageMark(now, random);
    return SmtpQuickSend(
        settings, toText, connect,
        [&](DataWriter& writer, const std::vector<std::string>& recipients) {
            // The references captured here stay valid because SmtpQuickSend calls the composer
            // before it returns.
            return WriteQuickMail(writer, settings, recipients, mail, *files, now, mark);
        },
        now, timeouts, progress);
}

}  // namespace veltrane::ludwell32
