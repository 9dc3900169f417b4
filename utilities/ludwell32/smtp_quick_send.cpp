// One message to one SMTP server: recipients, the common header lines, folded
// text, and a dialogue that checks every reply and never waits for ever.
#include "utilities/ludwell32/smtp_quick_send.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/mime_text.h"

namespace veltrane::ludwell32 {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

SendReport Box(std::string text, std::string title, SendReport::Icon icon,
               std::string_view status) {
    SendReport r;
    r.boxText = std::move(text);
    r.boxTitle = std::move(title);
    r.icon = icon;
    r.status = std::string(kStatusPrefix) + std::string(status);
    return r;
}

bool IsSeparator(char c) {
    return c == ' ' || c == ',' || c == ';' || static_cast<unsigned char>(c) < 0x20;
}

std::tm LocalTime(std::time_t now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

// Why the dialogue stopped, as box and status.
SendReport DialogueFailure(const sys::Error& error) {
    if (error.code == ETIMEDOUT) {
        return Box("The mail server did not answer in time, the message has not been sent.",
                   "Send Failed", SendReport::Icon::Exclamation, "Server did not answer");
    }
    return Box("The connection to the mail server was lost, the message has not been sent.",
               "Send Failed", SendReport::Icon::Exclamation, "Connection lost");
}

SendReport Refusal(std::string_view step, const SmtpReply& reply) {
    std::string text = "The mail server refused the ";
    text += step;
    text += ", the message has not been sent. It answered: ";
    std::string shown = reply.text;
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
    text += shown;
    return Box(std::move(text), "Message Refused", SendReport::Icon::Exclamation,
               "Message refused by server");
}

}  // namespace

RecipientList BuildRecipientList(std::string_view toText, std::string_view defaultDomain) {
    RecipientList result;
    std::string token;
    bool missingDomain = false;
    auto finish = [&] {
        if (token.empty()) return;
        if (token.find('@') == std::string::npos) {
            if (defaultDomain.empty()) missingDomain = true;
            token += '@';
            token += defaultDomain;
        }
        result.recipients.push_back(std::move(token));
        token.clear();
    };
    for (char c : toText) {
        if (IsSeparator(c)) {
            finish();
        } else {
            token += c;
        }
    }
    finish();
    if (missingDomain) {
        result.recipients.clear();
        result.failure =
            Box("You must specify a default domain under options to send mail to"
                "addresses without the domain name.",
                "No Default Domain", SendReport::Icon::Exclamation, "No default domain specified");
    } else if (result.recipients.empty()) {
        result.failure =
            Box("No valid e-mail addresses were found in your 'To' line, please"
                " specify at least one valid address.",
                "No Recipients Found", SendReport::Icon::Exclamation, "No valid e-mail addresses");
    }
    return result;
}

RecipientList CheckAndBuildRecipients(const SenderSettings& settings, std::string_view toText) {
    RecipientList result;
    if (settings.smtpHost.empty() || settings.fullName.empty() || settings.address.empty()) {
        result.failure = Box(
            "Not all of your options have been configured, mail sending has been disabled until "
            "these have been set.",
            "Incomplete Configuration", SendReport::Icon::Exclamation, "Options not configured");
        return result;
    }
    if (toText.empty()) {
        result.failure = Box("You must specify at least one recipient", "No recipients specified",
                             SendReport::Icon::Exclamation, "No recipients entered");
        return result;
    }
    return BuildRecipientList(toText, settings.defaultDomain);
}

std::string OneLine(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

std::string FromLine(const SenderSettings& settings) {
    std::string line = "From: " + common::EncodeDisplayName(OneLine(settings.fullName), 6);
    const std::string address = " <" + OneLine(settings.address) + ">";
    // Encoded words may fill their line; the address then goes on the next.
    if (!common::IsAsciiText(settings.fullName)) {
        const std::size_t lineEnd = line.rfind('\n');
        const std::size_t column =
            lineEnd == std::string::npos ? line.size() : line.size() - lineEnd - 1;
        if (column + address.size() > 76) line += "\r\n";
    }
    return line + address + "\r\n";
}

std::string ToLines(const std::vector<std::string>& recipients) {
    std::string out = "To: ";
    std::size_t count = 0;
    int folds = 0;
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        if (i > 0) out += ", ";
        count += recipients[i].size();
        if (count > 80 && i > 0) {
            ++folds;
            if (folds > 4) {
                out += "\r\nTo: ";
                folds = 0;
            } else {
                out += "\r\n ";
            }
            count = 0;
        }
        out += recipients[i];
    }
    out += "\r\n";
    return out;
}

std::string DateLine(std::time_t now, bool withWeekday) {
    const std::tm tm = LocalTime(now);
    long offset = tm.tm_gmtoff;  // local time less UTC, daylight saving included
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s%s%02d %s %04d %02d:%02d:%02d %c%02ld%02ld\r\n",
                  withWeekday ? kDays[tm.tm_wday] : "", withWeekday ? ", " : "", tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign,
                  offset / 3600, (offset % 3600) / 60);
    return std::string("Date: ") + buffer;
}

std::string MessageMark(std::time_t now, int random) {
    const auto seconds = static_cast<std::uint32_t>(now);
    const auto product = static_cast<std::uint32_t>(static_cast<std::uint32_t>(random) * seconds);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%x.%x", static_cast<unsigned>(seconds),
                  static_cast<unsigned>(product));
    return buffer;
}

std::string MessageIdLine(std::string_view mark) {
    return "Message-Id: <" + std::string(mark) + ">";
}

std::string CTimeText(std::time_t now) {
    const std::tm tm = LocalTime(now);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s %s %2d %02d:%02d:%02d %d", kDays[tm.tm_wday],
                  kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    return buffer;
}

std::string FoldBodyText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 40);
    int count = 0;
    bool breakWanted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Every line end goes out as CR LF, also a bare LF or CR from an editor.
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            count = 0;
            breakWanted = false;
            continue;
        }
        // The rest of a UTF-8 character stays with its first byte: the
        // counter counts characters, and no break falls inside one.
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {
            out += c;
            continue;
        }
        ++count;
        if (count > 80) breakWanted = true;
        if (breakWanted && c == ' ') {
            out += "\r\n";
            count = 0;
            breakWanted = false;
        } else if (breakWanted && (c == ',' || c == '-' || c == '.')) {
            out += c;
            out += "\r\n";
            count = 0;
            breakWanted = false;
        } else if (count > 100) {
            out += "\r\n";
            out += c;
            count = 1;
            breakWanted = false;
        } else {
            out += c;
        }
    }
    return out;
}

sys::Status DataWriter::Write(std::string_view piece) {
    std::string out;
    out.reserve(piece.size() + 8);
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (atLineStart_ && c == '.') out += '.';
        out += c;
        // A line starts after LF; a CR LF split across pieces is still one line end.
        atLineStart_ = (c == '\n');
    }
    if (out.empty()) return {};
    return stream_.SendAll(out);
}

sys::Status DataWriter::Finish() {
    return stream_.SendAll("\r\n.\r\n");
}

sys::Result<SmtpReply> ReadSmtpReply(ByteStream& stream, std::string& pending,
                                     std::chrono::milliseconds timeout) {
    SmtpReply reply;
    for (;;) {
        const std::size_t end = pending.find("\r\n");
        if (end == std::string::npos) {
            if (pending.size() > 65536) return sys::MakeError("reply line too long", EPROTO);
            auto got = stream.Receive(4096, timeout);
            if (!got) return got.error();
            if (got->empty()) return sys::MakeError("connection closed", ECONNRESET);
            pending += *got;
            continue;
        }
        std::string line = pending.substr(0, end + 2);
        pending.erase(0, end + 2);
        reply.text += line;
        const bool digits = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                            std::isdigit(static_cast<unsigned char>(line[1])) &&
                            std::isdigit(static_cast<unsigned char>(line[2]));
        if (!digits) return sys::MakeError("malformed reply", EPROTO);
        reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        if (line.size() > 3 && line[3] == '-') continue;  // more lines follow
        return reply;
    }
}

SendResult SmtpQuickSend(const SenderSettings& settings, std::string_view toText,
                         const StreamConnector& connect, const MessageComposer& compose,
                         std::time_t now, const SmtpTimeouts& timeouts) {
    SendResult result;
    RecipientList list = CheckAndBuildRecipients(settings, toText);
    if (list.failure) {
        result.report = *list.failure;
        return result;
    }
    const int port = std::atoi(settings.smtpPort.c_str());
    // The connector makes the socket and connects in one, so a socket that
    // cannot be made shows "Failed Connection" too, not "Failed TCP/IP Init";
    // and the message is composed into a string that grows as needed, so
    // there is no fixed message area whose allocation could fail with "Out
    // Of Memory".
    auto stream = connect(settings.smtpHost, port);
    if (!stream) {
        result.report =
            Box("Failed to create connection to host, check SMTP server configuration and TCP/IP "
                "settings",
                "Failed Connection", SendReport::Icon::None, "Connection failure");
        return result;
    }
    ByteStream& s = **stream;
    std::string pending;

    // One command and its reply; false ends the send with the report set.
    auto step = [&](const std::string& line, std::string_view what, int expectedFirstDigit,
                    std::chrono::milliseconds timeout) {
        if (!line.empty()) {
            if (auto sent = s.SendAll(line + "\r\n"); !sent) {
                result.report = DialogueFailure(sent.error());
                return false;
            }
        }
        auto reply = ReadSmtpReply(s, pending, timeout);
        if (!reply) {
            result.report = DialogueFailure(reply.error());
            return false;
        }
        if (reply->code / 100 != expectedFirstDigit) {
            result.report = Refusal(what, *reply);
            (void)s.SendAll("QUIT\r\n");
            return false;
        }
        return true;
    };

    if (!step("", "connection", 2, timeouts.reply)) return result;
    if (!step("HELO " + OneLine(settings.address), "greeting", 2, timeouts.reply)) return result;
    if (!step("MAIL FROM:<" + OneLine(settings.address) + ">", "sender", 2, timeouts.reply)) {
        return result;
    }
    for (const auto& recipient : list.recipients) {
        if (!step("RCPT TO:<" + recipient + ">", "recipient " + recipient, 2, timeouts.reply)) {
            return result;
        }
    }
    if (!step("DATA", "message", 3, timeouts.reply)) return result;

    DataWriter writer(s);
    if (auto composed = compose(writer, list.recipients); !composed) {
        // The data is not ended with ".", so the server keeps nothing of it.
        result.report = Box(composed.error().reason, "Send Failed", SendReport::Icon::Exclamation,
                            "Message not sent");
        return result;
    }
    if (auto finished = writer.Finish(); !finished) {
        result.report = DialogueFailure(finished.error());
        return result;
    }
    if (!step("", "message", 2, timeouts.dataEnd)) return result;
    // The message is taken; the answer to QUIT changes nothing.
    if (s.SendAll("QUIT\r\n")) (void)ReadSmtpReply(s, pending, timeouts.reply);

    result.sent = true;
    result.report.status =
        std::string(kStatusPrefix) + "Message successfully delivered on " + CTimeText(now);
    return result;
}

}  // namespace veltrane::ludwell32
