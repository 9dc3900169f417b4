// One message to one SMTP server: recipients, the common header lines, folded
// text, and a dialogue that checks every reply and never waits for ever.
#include "utilities/ludwell32/smtp_quick_send.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/mime_text.h"
#include "common/setting_reading.h"

namespace veltrane::ludwell32 {
namespace {

// Sends one message over one SMTP connection and turns the outcome into a SendReport.
// SmtpQuickSend checks settings and recipients, connects, then goes through HELO, MAIL FROM, RCPT
// TO and DATA, reading a reply before it sends the next command. A composer then writes the
// message through DataWriter, and Finish marks its end. One SendDeadline, started before
// connecting, bounds the sends and receives of the dialogue, and bytes received beyond a reply
// wait in one shared buffer. The remaining functions build header lines, fold text and prepare
// server replies for display.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The names are fixed here because library formatting may follow the locale, while mail dates need
// English. The order is that of tm_wday, with Sunday as 0.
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
    // Control characters separate too, so no CR or LF gets into an address and from there into a
    // RCPT TO command or the To line. The cast keeps UTF-8 bytes from counting as negative, and so
    // as below 0x20.
    return c == ' ' || c == ',' || c == ';' || static_cast<unsigned char>(c) < 0x20;
}

// localtime_r fills the caller's own struct, not a static one shared with other callers.
std::tm LocalTime(std::time_t now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

// A send the user ended: no box, the window does what the user asked.
SendReport Stopped() {
    SendReport r;
    r.status = std::string(kStatusPrefix) + "Send stopped";
    return r;
}

// Why the dialogue stopped, as box and status.
SendReport DialogueFailure(const sys::Error& error) {
    // The codes decide the report. Anything but a stop or a timeout, a malformed reply included,
    // is shown as a lost connection.
    if (error.code == ECANCELED) return Stopped();
    if (error.code == ETIMEDOUT) {
        return Box("The mail server did not answer in time, the message has not been sent.",
                   "Send Failed", SendReport::Icon::Exclamation, "Server did not answer");
    }
    return Box("The connection to the mail server was lost, the message has not been sent.",
               "Send Failed", SendReport::Icon::Exclamation, "Connection lost");
}

// What a reply is read into: its code, its start as far as a box may want
// it, and whether a bound ended it before its last line.
struct SmtpReply {
    int code = 0;
    std::string text;
    bool cut = false;
};

// Bytes of a reply kept for the box. Reading goes on beyond them up to the reply limits, without
// storing more text.
constexpr std::size_t kKeptReplyBytes = 4096;

SendReport Refusal(std::string_view step, const SmtpReply& reply) {
    std::string text = "The mail server refused the ";
    text += step;
    text += ", the message has not been sent. It answered: ";
    std::string_view shown = reply.text;
    // The kept text may have been cut between CR and LF, and TextForBox would show the lone CR as
    // \x0D.
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) {
        shown.remove_suffix(1);
    }
    text += TextForBox(shown);
    return Box(std::move(text), "Message Refused", SendReport::Icon::Exclamation,
               "Message refused by server");
}

SendReport TooLong(const SmtpReply& reply) {
    return Box(
        "The mail server's reply was too long, the connection was ended and the message "
        "has not been sent. It began: " +
            TextForBox(reply.text),
        "Send Failed", SendReport::Icon::Exclamation, "Reply too long");
}

// Carries ETIMEDOUT so that DialogueFailure shows the box for a server that did not answer in
// time.
sys::Error TookTooLong() {
    return sys::MakeError("the send took too long", ETIMEDOUT);
}

sys::Result<std::string> ReceiveBefore(ByteStream& stream, std::size_t maximum,
                                       const SendDeadline& deadline) {
    const std::chrono::milliseconds wait = deadline.ReplyWait();
    // A spent deadline ends the send here, before the stream is asked to wait.
    if (wait.count() <= 0) return TookTooLong();
    return stream.Receive(maximum, wait);
}

sys::Status SendBefore(ByteStream& stream, std::string_view bytes, const SendDeadline& deadline) {
    // Sending may use all the time that is left; the shorter reply limit applies to receiving.
    const std::chrono::milliseconds left = deadline.Left();
    if (left.count() <= 0) return TookTooLong();
    return stream.SendWithin(bytes, left);
}

// The three-digit code a reply line begins with; -1 when it has none.
int ReplyCode(std::string_view line) {
    if (line.size() < 3) return -1;
    int code = 0;
    for (char c : line.substr(0, 3)) {
        // The cast is needed because isdigit is undefined for negative values, which bytes above
        // 0x7F can be as plain char.
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        code = code * 10 + (c - '0');
    }
    return code;
}

// One reply with all its continuation lines, each line and the whole reply
// bounded; past a bound the reply comes back cut, the rest unread.
sys::Result<SmtpReply> ReadSmtpReply(ByteStream& stream, std::string& pending,
                                     const SendDeadline& deadline) {
    SmtpReply reply;
    std::size_t lines = 0;
    std::size_t bytes = 0;
    for (;;) {
        const std::size_t end = pending.find("\r\n");
        if (end == std::string::npos) {
            // Checked before more is received, so an endless line cannot make the buffer grow
            // without bound.
            if (pending.size() > kReplyLineLimit || bytes + pending.size() > kReplyBytesLimit) {
                // On a first line without its end the code comes from its first three characters.
                // No code becomes 0, which is neither 4xx nor 5xx, so the caller reports the
                // length and not a refusal. On later lines the code of the last whole line stays.
                if (lines == 0) reply.code = std::max(0, ReplyCode(pending));
                // Copies no more than the room left: with 4000 bytes kept already, 96 more.
                reply.text.append(pending, 0,
                                  kKeptReplyBytes - std::min(kKeptReplyBytes, reply.text.size()));
                reply.cut = true;
                return reply;
            }
            auto got = ReceiveBefore(stream, 4096, deadline);
            if (!got) return got.error();
            // An empty receive means that the server closed the connection in the middle of a
            // reply.
            if (got->empty()) return sys::MakeError("connection closed", ECONNRESET);
            pending += *got;
            continue;
        }
        // This view points into the buffer, so it must not be used after the erase below.
        const std::string_view line(pending.data(), end + 2);
        // Each line overwrites the code, so the last line decides.
        reply.code = ReplyCode(line);
        if (reply.code < 0) return sys::MakeError("malformed reply", EPROTO);
        if (reply.text.size() < kKeptReplyBytes) {
            reply.text.append(line.substr(0, kKeptReplyBytes - reply.text.size()));
        }
        // "250-SIZE" has a dash in fourth place and announces another line; "250 OK" is the last
        // one.
        const bool more = line.size() > 3 && line[3] == '-';
        bytes += line.size();
        ++lines;
        pending.erase(0, end + 2);
        // Tested before the bounds, so a reply whose last line just reaches a limit still counts
        // as complete. What follows that line stays in the buffer for the next reply.
        if (!more) return reply;
        if (lines >= kReplyLinesLimit || bytes >= kReplyBytesLimit) {
            reply.cut = true;
            return reply;
        }
    }
}

}  // namespace

RecipientList BuildRecipientList(std::string_view toText, std::string_view defaultDomain) {
    RecipientList result;
    std::string token;
    bool missingDomain = false;
    auto finish = [&] {
        if (token.empty()) return;
        if (token.find('@') == std::string::npos) {
            // Only noted here; after the loop the whole list is dropped, so the message does not
            // go to just some of the people named.
            if (defaultDomain.empty()) missingDomain = true;
            token += '@';
            token += defaultDomain;
        }
        result.recipients.push_back(std::move(token));
        // A moved-from string has no certain content, so it is emptied before the next address is
        // gathered.
        token.clear();
    };
    for (char c : toText) {
        if (IsSeparator(c)) {
            finish();
        } else {
            token += c;
        }
    }
    // The last address has no separator behind it and is still in the token.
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
    // Catches only a line with nothing in it. One made of blanks or commas passes and fails in
    // BuildRecipientList with the other text.
    if (toText.empty()) {
        result.failure = Box("You must specify at least one recipient", "No recipients specified",
                             SendReport::Icon::Exclamation, "No recipients entered");
        return result;
    }
    return BuildRecipientList(toText, settings.defaultDomain);
}

// Each CR or LF becomes one blank, so the length stays the same. Values from the settings pass
// through here before they enter a header or command line, where a line break would start a new
// line.
std::string OneLine(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

std::string FromLine(const SenderSettings& settings) {
    // 6 is the length of "From: ".
    std::string line = "From: " + common::EncodeDisplayName(OneLine(settings.fullName), 6);
    // The blank in front also makes the address a valid continuation line when a line end is put
    // before it.
    const std::string address = " <" + OneLine(settings.address) + ">";
    // Encoded words may fill their line; the address then goes on the next.
    if (!common::IsAsciiText(settings.fullName)) {
        const std::size_t lineEnd = line.rfind('\n');
        const std::size_t column =
            lineEnd == std::string::npos ? line.size() : line.size() - lineEnd - 1;
        // With 60 characters on the last line and an address part of 20, the sum of 80 is over 76
        // and the address moves to the next line.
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
        // Counts the addresses without the ", " between them. With three addresses of 50
        // characters the count reaches 100 at the second, which goes on a new line; it restarts at
        // 0 there, so the third follows on the same line.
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
    // The sign is taken first so that the divisions work on a positive number: -12600 seconds give
    // "-", 3 hours and 30 minutes, written as -0330.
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
    // Multiplied as unsigned 32-bit numbers, so an overflow wraps in a defined way. With now 16
    // and random 3 the mark is "10.30", both halves in hexadecimal; the same two inputs give the
    // same mark.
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
    // The day is padded with a blank and there is no line end, unlike the text of ctime.
    std::snprintf(buffer, sizeof buffer, "%s %s %2d %02d:%02d:%02d %d", kDays[tm.tm_wday],
                  kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    return buffer;
}

std::string FoldBodyText(std::string_view text) {
    std::string out;
    // Room for one CR LF per 80 characters.
    out.reserve(text.size() + text.size() / 40);
    int count = 0;
    bool breakWanted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Every line end goes out as CR LF, also a bare LF or CR from an editor.
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // Skips the LF of a CR LF pair, which would otherwise become a second line end.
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
        // From the 81st character on, the line breaks at the next blank, which the line end
        // replaces, or after the next comma, dash or dot, which stays on the old line.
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
            // No place to break came up, so the 101st character starts a new line and counts as
            // its first: 120 letters in a row become lines of 100 and 20.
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

SmtpTimeouts TimeoutsFromEnvironment(const EnvLookup& env) {
    SmtpTimeouts timeouts;
    const std::optional<std::string> value = env(common::kClientTimeLimitVariable);
    // Only the limit for the whole send comes from the environment; the other limits keep their
    // defaults.
    timeouts.whole = common::ClientTimeLimitFrom(value);
    return timeouts;
}

// `characters` counts what is shown: an escape such as \x09 or a line end counts as one, although
// it takes up more bytes in the result.
std::string TextForBox(std::string_view text, std::size_t characters, std::size_t lines) {
    std::string out;
    std::size_t shown = 0;
    std::size_t line = 1;
    std::size_t i = 0;
    auto escape = [&](unsigned char byte) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
        out += buffer;
    };
    while (i < text.size() && shown < characters) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (text.substr(i, 2) == "\r\n") {
            // Stops with the index still on this line end, which the test at the bottom recognizes
            // as nothing left out.
            if (i + 2 == text.size()) break;  // a last line end shows nothing
            // Stops before the line end that would open one line too many, so the rest is marked
            // with dots.
            if (++line > lines) break;
            out += "\r\n";
            i += 2;
            ++shown;
            continue;
        }
        // A CR or LF on its own ends up here too, as only the pair counts as a line end.
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
            ++i;
            ++shown;
            continue;
        }
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            ++shown;
            continue;
        }
        // A whole UTF-8 character outside the C1 controls shows as it is;
        // any other byte is escaped.
        const std::size_t length = byte >= 0xF0 && byte <= 0xF4   ? 4
                                   : byte >= 0xE0 && byte <= 0xEF ? 3
                                   : byte >= 0xC2 && byte <= 0xDF ? 2
                                                                  : 0;
        // The length is compared with the end of the text before the following bytes are read.
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (whole) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // C2 80 to C2 9F are the control characters U+0080 to U+009F.
            const bool c1 = byte == 0xC2 && second < 0xA0;
            // These second bytes would spell a character below U+0800 in three bytes, or one below
            // U+10000 in four, which UTF-8 does not allow.
            const bool overlong =
                (byte == 0xE0 && second < 0xA0) || (byte == 0xF0 && second < 0x90);
            // ED A0 and up are the surrogates U+D800 to U+DFFF, and F4 90 and up lie beyond
            // U+10FFFF; neither is a character.
            const bool surrogate = byte == 0xED && second >= 0xA0;
            const bool beyond = byte == 0xF4 && second >= 0x90;
            whole = !c1 && !overlong && !surrogate && !beyond;
        }
        if (whole) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only the first byte is escaped and the next one is looked at afresh: the bytes C3 28
            // show as \xC3 followed by an opening parenthesis.
            escape(byte);
            ++i;
        }
        ++shown;
    }
    if (i < text.size() && text.substr(i) != "\r\n") out += "...";
    return out;
}

// The time runs from construction, so the object is made when the send begins. The clock pointer
// is used without a test and must be set.
SendDeadline::SendDeadline(const SmtpTimeouts& timeouts)
    : timeouts_(timeouts), start_(timeouts.clock->SteadyMilliseconds()) {}

void SendDeadline::AllowMessageBytes(std::size_t bytes) {
    messageBytes_ += static_cast<std::int64_t>(bytes);
}

// With 60000 ms for the whole, 10000 message bytes and a floor of 1000 bytes a second, 70000 ms
// are allowed; after 65000 ms there are 5000 left. The message thus earns time by its size. A
// floor of 0 counts as 1 to avoid a division by zero, and the result does not go below 0.
std::chrono::milliseconds SendDeadline::Left() const {
    const std::int64_t allowed =
        timeouts_.whole.count() +
        messageBytes_ * 1000 / std::max<std::int64_t>(1, timeouts_.floorBytesPerSecond);
    const std::int64_t spent = timeouts_.clock->SteadyMilliseconds() - start_;
    return std::chrono::milliseconds(std::max<std::int64_t>(0, allowed - spent));
}

std::chrono::milliseconds SendDeadline::ReplyWait() const {
    return std::min(Left(), timeouts_.reply);
}

sys::Status DataWriter::Send(std::string_view bytes) {
    // Without a deadline the bytes go out with no time limit from this class.
    if (!deadline_) return stream_.SendAll(bytes);
    // Added before the send, so these bytes already count towards the time they may take.
    deadline_->AllowMessageBytes(bytes.size());
    return SendBefore(stream_, bytes, *deadline_);
}

// SMTP ends the data at a line with a single dot, so a dot at a line start is doubled and the
// receiver takes one away: ".a" goes out as "..a". The line-start flag lasts from one call to the
// next, so a message may be cut into pieces anywhere.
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
    sys::Status sent = Send(out);
    // Stays set once a send has failed. SmtpQuickSend uses it to tell a broken connection from an
    // error of the composer, such as an unreadable file.
    connectionFailed_ = connectionFailed_ || !sent;
    return sent;
}

sys::Status DataWriter::Finish() {
    // Goes past Write, which would double the dot. The first CR LF ends the message's last line,
    // so a composer need not do so.
    return Send("\r\n.\r\n");
}

// The composer runs once, after the server has agreed to DATA, and gets the checked recipient
// list. `sent` becomes true only after the server has accepted the whole message.
SendResult SmtpQuickSend(const SenderSettings& settings, std::string_view toText,
                         const StreamConnector& connect, const MessageComposer& compose,
                         std::time_t now, const SmtpTimeouts& timeouts,
                         const SendProgress& progress) {
    SendResult result;
    // Done before connecting, so a mistake in the settings or the "To" line causes no network
    // traffic.
    RecipientList list = CheckAndBuildRecipients(settings, toText);
    if (list.failure) {
        result.report = *list.failure;
        return result;
    }
    auto showStatus = [&](std::string_view doing) {
        if (progress) progress(std::string(kSendingStatus) + " " + std::string(doing));
    };
    // The connection's own time counts as well.
    SendDeadline deadline(timeouts);
    const int port = common::ReadWholeNumber(settings.smtpPort);
    // The connector makes the socket and connects in one, so a socket that
    // cannot be made shows "Failed Connection" too, not "Failed TCP/IP Init";
    // and the message is composed into a string that grows as needed, so
    // there is no fixed message area whose allocation could fail with "Out
    // Of Memory".
    showStatus("connecting to " + OneLine(settings.smtpHost));
    auto stream = connect(settings.smtpHost, port);
    // Tested before the general failure, so a user who stops the send gets no box about the
    // connection.
    if (!stream && stream.error().code == ECANCELED) {
        result.report = Stopped();
        return result;
    }
    if (!stream) {
        result.report =
            Box("Failed to create connection to host, check SMTP server configuration and TCP/IP "
                "settings",
                "Failed Connection", SendReport::Icon::None, "Connection failure");
        return result;
    }
    ByteStream& s = **stream;
    // Shared by all steps because one receive may bring the end of one reply together with the
    // start of the next; a buffer for each step would lose those bytes.
    std::string pending;

    // One command and its reply; false ends the send with the report set.
    // `waitsFor` tells the status line what the reply is to.
    auto step = [&](const std::string& line, std::string_view what, int expectedFirstDigit,
                    std::string_view waitsFor) {
        showStatus(waitsFor);
        // An empty line sends nothing and just reads a reply, as needed for the greeting and after
        // the end of the message.
        if (!line.empty()) {
            if (auto sent = SendBefore(s, line + "\r\n", deadline); !sent) {
                result.report = DialogueFailure(sent.error());
                return false;
            }
        }
        auto reply = ReadSmtpReply(s, pending, deadline);
        if (!reply) {
            result.report = DialogueFailure(reply.error());
            return false;
        }
        if (reply->cut) {
            // Past its bounds a reply ends the connection unread; a refusal
            // is still shown as one.
            const bool refused = reply->code / 100 == 4 || reply->code / 100 == 5;
            result.report = refused ? Refusal(what, *reply) : TooLong(*reply);
            return false;
        }
        // Only the first digit counts: 250 and 251 both pass where 2 is expected, while DATA needs
        // a 3, as in 354.
        if (reply->code / 100 != expectedFirstDigit) {
            // The report is complete before QUIT goes out, so the outcome of that last command
            // cannot change it.
            result.report = Refusal(what, *reply);
            (void)SendBefore(s, "QUIT\r\n", deadline);
            return false;
        }
        return true;
    };

    // The server speaks first; HELO has to wait for its greeting.
    if (!step("", "connection", 2, "waiting for the server's greeting")) return result;
    if (!step("HELO " + OneLine(settings.address), "greeting", 2,
              "waiting for the answer to HELO")) {
        return result;
    }
    if (!step("MAIL FROM:<" + OneLine(settings.address) + ">", "sender", 2,
              "waiting for the answer to MAIL FROM")) {
        return result;
    }
    // One refused recipient ends the send before DATA, so none of the others gets the message
    // either.
    for (const auto& recipient : list.recipients) {
        if (!step("RCPT TO:<" + recipient + ">", "recipient " + recipient, 2,
                  "waiting for the answer to RCPT TO")) {
            return result;
        }
    }
    if (!step("DATA", "message", 3, "waiting for the answer to DATA")) return result;

    showStatus("passing the message to the server");
    // With the deadline passed in, each piece written extends the time allowed for the send.
    DataWriter writer(s, &deadline);
    if (auto composed = compose(writer, list.recipients); !composed) {
        // The data is not ended with ".", so the server keeps nothing of it.
        result.report = writer.ConnectionFailed()
                            ? DialogueFailure(composed.error())
                            : Box(composed.error().reason, "Send Failed",
                                  SendReport::Icon::Exclamation, "Message not sent");
        return result;
    }
    if (auto finished = writer.Finish(); !finished) {
        result.report = DialogueFailure(finished.error());
        return result;
    }
    // The server's answer to the final dot decides whether it has taken the message, so success is
    // not reported before it.
    if (!step("", "message", 2, "waiting for the server to take the message")) return result;
    // The message is taken; the answer to QUIT changes nothing.
    showStatus("waiting for the answer to QUIT");
    if (SendBefore(s, "QUIT\r\n", deadline)) (void)ReadSmtpReply(s, pending, deadline);

    result.sent = true;
    // The time shown is the caller's `now`, not the moment of the server's answer.
    result.report.status =
        std::string(kStatusPrefix) + "Message successfully delivered on " + CTimeText(now);
    return result;
}

}  // namespace veltrane::ludwell32
