// Composing the telephone pad's message, plain or as an HTML card.
#include "utilities/fennick32/phone_message.h"

#include <cstdio>

#include "common/mime_text.h"
#include "utilities/ludwell32/settings_file.h"

namespace veltrane::fennick32 {
namespace {

using ludwell32::FoldBodyText;
using ludwell32::OneLine;

// Turns a filled-in telephone pad into a mail message and sends it. SendPhoneMessage hands the
// quick-send dialogue a callback; when that runs, ComposePhoneMessage joins the header lines,
// builds the plain or HTML body and picks the transfer encoding from the bytes the body holds. The
// remaining functions serve the pad itself: its time text, its state after a send, and the
// settings-file lines that change its preferences. They share no state, so each result depends on
// the arguments, and for the time text on the local time zone.
constexpr const char* kCrLf = "\r\n";

// The box is a Wingdings glyph: &thorn; is character 254, a ticked box, and &uml; is 168, an empty
// one. Writing them as entities keeps the markup in ASCII, so the boxes alone never push the card
// into quoted-printable. A ticked detail also gets a bold label.
std::string DetailCell(const PhoneMessage& m, Detail d) {
    const std::string label = kDetailLabels[d];
    if (m.details[d]) {
        return "<TD><FONT FACE=\"Wingdings\">&thorn;</FONT></TD>\r\n\r\n<TD><B>" + label +
               "</B></TD>\r\n";
    }
    return "<TD><FONT FACE=\"Wingdings\">&uml;</FONT></TD>\r\n\r\n<TD>" + label + "</TD>\r\n";
}

std::string PriorityCell(bool checked, const char* label) {
    if (checked) {
        return std::string("<TD><FONT FACE=\"Wingdings\">&thorn;</FONT><B>") + label + "</B></TD>";
    }
    return std::string("<TD><FONT FACE=\"Wingdings\">&uml;</FONT>") + label + "</TD>";
}

}  // namespace

// Works in one pass over the input, so the ampersands it writes are not escaped again: "a<b & c"
// becomes "a&lt;b &amp; c". Bytes of UTF-8 characters pass through unchanged, and the reserved
// size is just a starting point.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string SubjectLine(const PhoneMessage& m) {
    std::string subject =
        m.priority == Priority::Urgent ? "Urgent message from: " : "Message from: ";
    subject += OneLine(m.caller);
    if (!m.organisation.empty()) subject += " of " + OneLine(m.organisation);
    // 9 is the length of "Subject: ", which already stands on the line before the encoded text.
    return "Subject: " + common::EncodeHeaderText(subject, 9) + kCrLf;
}

std::string PriorityLine(const PhoneMessage& m) {
    switch (m.priority) {
        case Priority::Urgent:
            return "X-Priority: 1 (Urgent)\r\n";
        case Priority::Low:
            return "X-Priority: 5 (Low)\r\n";
        // Takes Normal and also a value outside the enum, just as the card ticks Normal whenever
        // the priority is neither Urgent nor Low.
        default:
            return "X-Priority: 3 (Normal)\r\n";
    }
}

std::string PlainBody(const PhoneMessage& m) {
    std::string b;
    if (!m.phone.empty()) b += "Phone: " + m.phone + kCrLf;
    if (!m.time.empty()) b += "Time:  " + m.time + kCrLf;
    b += "\r\nDetails of call:\r\n";
    for (int d = 0; d < kDetailCount; ++d) {
        // Ticked details alone are listed here, whereas the card shows all six with a box each.
        if (m.details[d]) b += std::string("  ") + kDetailLabels[d] + kCrLf;
    }
    b += "\r\nNotes:\r\n\r\n";
    b += m.note.empty() ? std::string("[None]\r\n") : FoldBodyText(m.note);
    return b;
}

std::string HtmlBody(const PhoneMessage& m) {
    std::string h;
    h += "<CENTER><TABLE BORDER COLS=1 WIDTH=\"440\" BGCOLOR=\"#FFFF00\" >\r\n";
    h += "<TR>\r\n<TH>\r\n";
    h += "<CENTER><FONT SIZE=+2>Fennick Message</FONT></CENTER>\r\n\r\n";
    h += "<CENTER>&nbsp;</CENTER>\r\n";
    // The link jumps to the anchor named "Message" further down, so the two names must stay the
    // same. Without a note there is nothing to jump to.
    if (!m.note.empty()) {
        h += "<DIV ALIGN=right><FONT FACE=\"Wingdings\"><FONT SIZE=+2><A "
             "HREF=\"#Message\">+</A></FONT></FONT></DIV>";
    }
    h += "\r\n<CENTER><TABLE WIDTH=\"100%\" >\r\n<TR>\r\n";
    h += "<TD WIDTH=\"30\">Caller</TD>\r\n\r\n<TD WIDTH=\"280\"><B>" + HtmlEscape(m.caller) +
         "</B></TD>\r\n</TR>\r\n\r\n<TR>\r\n";
    h += "<TD WIDTH=\"30\">Organization</TD>\r\n\r\n<TD><B>" + HtmlEscape(m.organisation) +
         "</B></TD>\r\n</TR>\r\n";
    h += "\r\n<TR>\r\n<TD WIDTH=\"30\">Phone</TD>\r\n\r\n<TD><B>" + HtmlEscape(m.phone) +
         "</B></TD>\r\n</TR>\r\n";
    // The time row is dropped when empty; the caller, organisation and phone rows stay even when
    // they have no value.
    if (!m.time.empty()) {
        h += "\r\n<TR>\r\n<TD WIDTH=\"30\">Time</TD>\r\n\r\n<TD><B>" + HtmlEscape(m.time) +
             "</B></TD>\r\n</TR>\r\n";
    }
    h += "</TABLE></CENTER>\r\n&nbsp;\r\n";
    h += "<TABLE COLS=4 WIDTH=\"100%\" >\r\n<TR>\r\n<TD>Priority</TD>\r\n\r\n";
    h += PriorityCell(m.priority == Priority::Urgent, " Urgent") + "\r\n\r\n";
    h += PriorityCell(m.priority != Priority::Urgent && m.priority != Priority::Low, " Normal") +
         "\r\n\r\n";
    h += PriorityCell(m.priority == Priority::Low, " Low") + "\r\n";
    h += "</TR>\r\n</TABLE>\r\n&nbsp;</TH>\r\n</TR>\r\n\r\n<TR>\r\n<TD>\r\n";
    h += "<CENTER><TABLE CELLSPACING=7 >\r\n<TR>\r\n";
    // Each row pairs a detail with the one three places later in Detail: 0 with 3, 1 with 4 and 2
    // with 5. The enum therefore runs down the left column and then down the right one.
    h += DetailCell(m, kCalled) + "\r\n<TD WIDTH=\"40\"></TD>\r\n\r\n" +
         DetailCell(m, kReturnedCall) + "</TR>\r\n\r\n<TR>\r\n";
    h += DetailCell(m, kPleaseCall) + "\r\n<TD></TD>\r\n\r\n" + DetailCell(m, kCameToSee) +
         "</TR>\r\n\r\n<TR>\r\n";
    h += DetailCell(m, kWillPhone) + "\r\n<TD></TD>\r\n\r\n" + DetailCell(m, kWishesToSee) +
         "</TR>\r\n";
    h += "</TABLE></CENTER>\r\n&nbsp;</TD>\r\n</TR>\r\n\r\n<TR>\r\n";
    h += "<TD><CENTER><A NAME=\"Message\"></A><B><FONT "
         "SIZE=+1>Message</FONT></B></CENTER>\r\n\r\n<P>";
    // Escaping comes before folding because it lengthens the text, one "<" becoming four
    // characters; folding then works on the text as it is sent.
    h += m.note.empty() ? std::string("[None]\r\n") : FoldBodyText(HtmlEscape(m.note));
    h += "</TD>\r\n</TR>\r\n</TABLE></CENTER>\r\n&nbsp;</HTML>\r\n";
    return h;
}

std::string ComposePhoneMessage(const ludwell32::SenderSettings& settings,
                                const std::vector<std::string>& recipients, const PhoneMessage& m,
                                bool asHtml, std::time_t now, std::string_view mark) {
    std::string msg = ludwell32::FromLine(settings) + ludwell32::ToLines(recipients);
    msg += SubjectLine(m);
    msg += PriorityLine(m);
    msg += ludwell32::DateLine(now, false);
    msg += ludwell32::MessageIdLine(mark);
    // The body is built before the remaining header lines because its bytes decide which of them
    // are needed.
    const std::string body = asHtml ? HtmlBody(m) : PlainBody(m);
    if (!common::IsAsciiText(body)) {
        // The card or the text holds other bytes: UTF-8, said so.
        msg += "\r\nMime-Version: 1.00\r\n" + common::Utf8TextPartLines(asHtml ? "html" : "plain");
        return msg + kCrLf + common::QuotedPrintable(body);
    }
    // Plain ASCII text goes out without MIME lines, since that is what mail without them is taken
    // to be.
    if (asHtml) {
        msg +=
            "\r\nMime-Version: 1.00\r\nContent-Type: text/html; "
            "charset=us-ascii\r\nContent-Transfer-Encoding: 7bit";
    }
    // The first CR LF ends the last header line, which the HTML branch leaves open after "7bit";
    // the second makes the empty line between headers and body.
    msg += "\r\n\r\n";
    return msg + body;
}

ludwell32::SendResult SendPhoneMessage(const ludwell32::SenderSettings& settings,
                                       std::string_view toText, const PhoneMessage& m, bool asHtml,
                                       const ludwell32::StreamConnector& connect, std::time_t now,
                                       int random, const ludwell32::SmtpTimeouts& timeouts,
                                       const ludwell32::SendProgress& progress) {
    // Made once, outside the callback, from the same time that the date line uses. The callback
    // holds its captures by reference, so it must run before SmtpQuickSend returns.
    const std::string mark = ludwell32::MessageMark(now, random);
    return ludwell32::SmtpQuickSend(
        settings, toText, connect,
        [&](ludwell32::DataWriter& writer, const std::vector<std::string>& recipients) {
            return writer.Write(ComposePhoneMessage(settings, recipients, m, asHtml, now, mark));
        },
        now, timeouts, progress);
}

std::string TimeFieldText(std::time_t now) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::tm tm{};
    localtime_r(&now, &tm);
    // Hour 18 becomes 6 and is marked pm; 12 stays 12 and is pm as well, because the suffix is
    // chosen from the 24-hour value.
    const int hour = tm.tm_hour > 12 ? tm.tm_hour - 12 : tm.tm_hour;
    // The longest text, such as "Wed Sep 30, 12:59pm ", has 20 characters, so it fits with its
    // terminator.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s %s %d, %d:%02d%s", kDays[tm.tm_wday],
                  kMonths[tm.tm_mon], tm.tm_mday, hour, tm.tm_min, tm.tm_hour < 12 ? "am " : "pm ");
    return buffer;
}

PhoneMessage FreshPad(const FennickSettings& settings) {
    PhoneMessage m;
    for (int d = 0; d < kDetailCount; ++d) m.details[d] = settings.detailDefaults[d];
    m.priority = settings.defaultPriority;
    return m;
}

// Changes just the field its key names, so values read earlier stand unless a line overrides them,
// and a repeated key takes its last value. kDetailKeys must follow the order of Detail, because
// its index selects the check box.
void ApplyFennickSetting(FennickSettings& s, const std::string& key, const std::string& value) {
    using ludwell32::IsYes;
    using ludwell32::KeyIs;
    static constexpr const char* kDetailKeys[kDetailCount] = {
        "Default-Called",          "Default-Please Call",
        "Default-Will Phone",      "Default-Returned Your Call",
        "Default-Came To See You", "Default-Wishes To See You"};
    if (KeyIs(key, "SMTP Server")) {
        s.sender.smtpHost = value;
    } else if (KeyIs(key, "Full Name")) {
        s.sender.fullName = value;
    } else if (KeyIs(key, "EMail Address")) {
        s.sender.address = value;
    } else if (KeyIs(key, "Default Domain")) {
        s.sender.defaultDomain = value;
    } else if (KeyIs(key, "SMTP Port")) {
        s.sender.smtpPort = value;
    } else if (KeyIs(key, "Minimize on send")) {
        s.minimizeOnSend = IsYes(value);
    } else if (KeyIs(key, "Send as HTML")) {
        s.sendAsHtml = IsYes(value);
    } else if (KeyIs(key, "Default-Priority")) {
        // The first letter decides, in either case: "urgent" gives Urgent and "High" gives Normal.
        // An empty value is read as a zero character and so also gives Normal.
        const char c = value.empty() ? '\0' : value[0];
        s.defaultPriority = (c == 'U' || c == 'u')   ? Priority::Urgent
                            : (c == 'L' || c == 'l') ? Priority::Low
                                                     : Priority::Normal;
    } else {
        for (int d = 0; d < kDetailCount; ++d) {
            if (KeyIs(key, kDetailKeys[d])) s.detailDefaults[d] = IsYes(value);
        }
    }
}

}  // namespace veltrane::fennick32
