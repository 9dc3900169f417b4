// Sending one message straight to an SMTP server, as the telephone pad and the
// quick mailer do: the checks before sending, the recipient list, the header
// lines both write, the folding of typed text, and the SMTP dialogue.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/client_time_limit.h"
#include "platform/sys/clock.h"
#include "platform/sys/result.h"
#include "utilities/ludwell32/byte_stream.h"
#include "utilities/ludwell32/settings_file.h"

namespace veltrane::ludwell32 {

struct SenderSettings {
    std::string smtpHost;
    std::string smtpPort = "25";  // text; read with the C library's decimal conversion
    std::string fullName;
    std::string address;
    std::string defaultDomain;
};

// A message box the window shows, and the status line text it sets.
struct SendReport {
    enum class Icon { None, Exclamation };
    std::string boxText;  // empty: no box
    std::string boxTitle;
    Icon icon = Icon::None;
    std::string status;
};

inline constexpr std::string_view kStatusPrefix = "Last status message:  ";

// Splits the To text at blanks, "," and ";" (control characters separate too,
// so no recipient can carry a line end into the dialogue); a token without "@"
// gets "@" and the default domain. On failure the report says why.
struct RecipientList {
    std::vector<std::string> recipients;
    std::optional<SendReport> failure;
};
RecipientList BuildRecipientList(std::string_view toText, std::string_view defaultDomain);

// The checks of steps 1 to 3, in order: configuration, empty To text, list.
RecipientList CheckAndBuildRecipients(const SenderSettings& settings, std::string_view toText);

// "From: " line with its CR LF; a name that is not plain ASCII goes out in
// encoded words, one with specials as a quoted string.
std::string FromLine(const SenderSettings& settings);
// "To: " line(s), folded after a running length of 80, a new "To: " line after
// the fifth fold; ends with CR LF.
std::string ToLines(const std::vector<std::string>& recipients);
// "Date: " line with CR LF; with or without the weekday; zone from local time.
std::string DateLine(std::time_t now, bool withWeekday);
// The text between the message-id's angle brackets: the time and the product
// of `random` and the time, both in lower-case hexadecimal.
std::string MessageMark(std::time_t now, int random);
// "Message-Id: <mark>" without a line end (what follows supplies it).
std::string MessageIdLine(std::string_view mark);
// The C library's 24-character local time text, without its line end.
std::string CTimeText(std::time_t now);

// Breaks long lines of typed text: past 80 characters at the next blank (which
// becomes the line end) or after the next ",", "-" or "."; past 100 before the
// current character. Characters are counted, not bytes: a UTF-8 character is
// never split. Bare LF and CR line ends become CR LF.
std::string FoldBodyText(std::string_view text);

// Makes a header value one line: CR and LF become blanks.
std::string OneLine(std::string_view value);

// How long a send may take: each read at most `reply`; the whole send,
// from the connection to the last reply, at most `whole` and the time its
// message takes at `floorBytesPerSecond` (so a server that drips its replies
// or takes the message a byte now and then cannot hold the program, while a
// large attachment on a slow line still goes).
struct SmtpTimeouts {
    std::chrono::milliseconds reply{60000};
    std::chrono::milliseconds whole = common::kClientTimeLimit;
    // 32 kbit/s: any broadband or mobile line takes mail many times faster.
    std::int64_t floorBytesPerSecond = 4096;
    const sys::Clock* clock = &sys::SystemClock();
};

// The time left to one send, from its start on the timeouts' clock; every
// byte of the message adds its time at the floor rate.
class SendDeadline {
  public:
    explicit SendDeadline(const SmtpTimeouts& timeouts);
    void AllowMessageBytes(std::size_t bytes);
    std::chrono::milliseconds Left() const;       // never below zero
    std::chrono::milliseconds ReplyWait() const;  // Left, at most one read's limit

  private:
    const SmtpTimeouts& timeouts_;
    std::int64_t start_;
    std::int64_t messageBytes_ = 0;
};

// Writes the message data onto the connection: every line that begins with
// "." gets one more "." in front, across pieces; Finish ends the data. With a
// deadline, the data goes out within it.
class DataWriter {
  public:
    explicit DataWriter(ByteStream& stream, SendDeadline* deadline = nullptr)
        : stream_(stream), deadline_(deadline) {}
    sys::Status Write(std::string_view piece);
    sys::Status Finish();  // CR LF "." CR LF
    // The connection failed under a write (not the composer's own failure).
    bool ConnectionFailed() const { return connectionFailed_; }

  private:
    sys::Status Send(std::string_view bytes);

    ByteStream& stream_;
    SendDeadline* deadline_;
    bool atLineStart_ = true;
    bool connectionFailed_ = false;
};

// What the program puts after DATA: header and body, written in pieces, given
// the recipient list the To line shows.
using MessageComposer =
    std::function<sys::Status(DataWriter& writer, const std::vector<std::string>& recipients)>;

// The timeouts with the whole-send limit the suite's client time limit
// variable sets in `env`.
SmtpTimeouts TimeoutsFromEnvironment(const EnvLookup& env);

// Bounds on one reply, far above what a real server sends: past one of
// them the connection is ended.
inline constexpr std::size_t kReplyLineLimit = 65536;
inline constexpr std::size_t kReplyLinesLimit = 1000;
inline constexpr std::size_t kReplyBytesLimit = 1 << 20;

// A server's text as a message box may show it: at most `lines` lines and
// `characters` characters ("..." marks a cut), CR LF kept as the line break,
// every other control byte and every byte that is not UTF-8 written as \xNN.
std::string TextForBox(std::string_view text, std::size_t characters = 300, std::size_t lines = 6);

// The status line while a send runs: this as the send starts, then what it
// waits for ("Sending… waiting for the answer to DATA").
inline constexpr std::string_view kSendingStatus = "Sending\u2026";
using SendProgress = std::function<void(const std::string& status)>;

// The whole send: checks, connection, dialogue with every reply checked and
// bounded, the composer's data, QUIT. `sent` is true only when the server took
// the message (250 after the data). `progress` hears each wait as it begins.
// A wait that fails with code ECANCELED (the user ended the send) ends it at
// once, without a box and without anything more sent.
struct SendResult {
    bool sent = false;
    SendReport report;
};
SendResult SmtpQuickSend(const SenderSettings& settings, std::string_view toText,
                         const StreamConnector& connect, const MessageComposer& compose,
                         std::time_t now, const SmtpTimeouts& timeouts = {},
                         const SendProgress& progress = {});

}  // namespace veltrane::ludwell32
