/*
 * Checks the SMTP send from the recipient list to the final report. The first tests take the text
 * functions one by one: recipients, header lines, body folding and dot stuffing. The later ones
 * run SmtpQuickSend against fake peers, given to it through a connector, which record the commands
 * and the data or misbehave on purpose. Peers that are slow or endless move a fake clock instead
 * of waiting, so limits of minutes are tested without real delay. Each result is judged by its
 * sent flag and its report, and often also by whether the final dot reached the server.
 */
#include "utilities/ludwell32/smtp_quick_send.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/sys_fake_clock.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/utilities_fake_streams.h"
#include "tests/support/utilities_wire_capture.h"

namespace veltrane::ludwell32 {
namespace {

// The port is not the usual 25, so a test can see that the configured one reaches the connector.
SenderSettings Sender() {
    SenderSettings s;
    s.smtpHost = "127.0.0.1";
    s.smtpPort = "2525";
    s.fullName = "Ann Desk";
    s.address = "ann@example.org";
    s.defaultDomain = "example.org";
    return s;
}

// The text is captured by value because the composer is called later, when the argument is gone.
// It returns the status of the write, so a failed write ends the send.
MessageComposer Fixed(std::string text) {
    return [text](DataWriter& w, const std::vector<std::string>&) { return w.Write(text); };
}

TEST(RecipientList, SplitsAtSeparatorsAndAddsTheDefaultDomain) {
    auto list = BuildRecipientList("bob, carl;dee@other.net  ,", "example.org");
    ASSERT_FALSE(list.failure);
    EXPECT_EQ(list.recipients,
              (std::vector<std::string>{"bob@example.org", "carl@example.org", "dee@other.net"}));
    // A line end cannot ride into a RCPT line.
    list = BuildRecipientList("a@x.org\r\nDATA", "example.org");
    // The line end acts as a separator, so "DATA" becomes an ordinary name that gets the default
    // domain.
    EXPECT_EQ(list.recipients, (std::vector<std::string>{"a@x.org", "DATA@example.org"}));
}

// An empty entry and one of nothing but separators get different reports. The missing default
// domain is an error in the last row because "bob" has no domain of his own.
TEST(RecipientList, FailuresInTheirOrder) {
    struct Case {
        std::string to;
        std::string host;
        std::string domain;
        std::string title;
        std::string status;
    } cases[] = {
        {"bob", "", "example.org", "Incomplete Configuration", "Options not configured"},
        {"", "h", "example.org", "No recipients specified", "No recipients entered"},
        {",,,", "h", "example.org", "No Recipients Found", "No valid e-mail addresses"},
        {"bob", "h", "", "No Default Domain", "No default domain specified"},
    };
    for (const auto& c : cases) {
        SenderSettings s = Sender();
        s.smtpHost = c.host;
        s.defaultDomain = c.domain;
        auto list = CheckAndBuildRecipients(s, c.to);
        ASSERT_TRUE(list.failure) << c.to;
        EXPECT_EQ(list.failure->boxTitle, c.title);
        EXPECT_EQ(list.failure->status, "Last status message:  " + c.status);
    }
    auto none = BuildRecipientList("bob", "");
    EXPECT_EQ(none.failure->boxText,
              "You must specify a default domain under options to send mail toaddresses without "
              "the domain name.");
}

TEST(Header, ToLineFoldsAfterEightyAndStartsANewLineAfterTheFifthFold) {
    std::vector<std::string> r;
    for (int i = 0; i < 20; ++i) {
        std::string a = "user" + std::to_string(100 + i) + "@";
        // Each address is padded to 30 characters, so the folds fall at regular places: before
        // r[2], r[5], r[8] and r[11]. The fifth would fall before r[14], and there a new "To:"
        // line starts instead.
        r.push_back(a + std::string(30 - a.size(), 'x'));
    }
    const std::string to = ToLines(r);
    // First line: two recipients; every fold puts the third onto a new line.
    const std::string first = "To: " + r[0] + ", " + r[1] + ", \r\n " + r[2] + ", " + r[3] + ", " +
                              r[4] + ", \r\n " + r[5];
    EXPECT_EQ(to.substr(0, first.size()), first);
    EXPECT_NE(to.find(", \r\nTo: " + r[14]), std::string::npos) << to;
    EXPECT_EQ(to.substr(to.size() - 2), "\r\n");
}

// A name holding a special of an address header goes out as a quoted string
// (each expectation read back as one mailbox of the typed name by Python's
// email.utils.getaddresses; companions_from_line checks the programs' mail so).
TEST(Header, FromLineQuotesANameHoldingSpecialsAndEncodesOneNotInAscii) {
    // In the long row the 40 bytes of the name become 56 base64 characters, which makes 74 with
    // "From: " and the encoding marks. The address therefore moves to the next line, where its
    // leading space marks a continuation. An encoded name needs no quotes, even with a comma in
    // it. In a quoted name, quotes and backslashes each get a backslash in front.
    const struct {
        const char* name;
        const char* written;
    } rows[] = {
        {"Ann Desk", "Ann Desk"},
        {"Zo\xc3\xab O'Neil", "=?utf-8?B?Wm/DqyBPJ05laWw=?="},
        // The address goes on a line of its own where the name fills one.
        {"Zo\xc3\xab Tester-Oberhausen-Wanne-Eickel, Jr.",
         "=?utf-8?B?Wm/DqyBUZXN0ZXItT2JlcmhhdXNlbi1XYW5uZS1FaWNrZWwsIEpyLg==?=\r\n"},
        {"Smith, John", "\"Smith, John\""},
        {"Zoe \"Desk\" O'Neil", "\"Zoe \\\"Desk\\\" O'Neil\""},
        {"Back\\slash", "\"Back\\\\slash\""},
        {"J. Smith", "\"J. Smith\""},
    };
    for (const auto& row : rows) {
        SenderSettings s;
        s.fullName = row.name;
        s.address = "bob@veltrane.test";
        EXPECT_EQ(FromLine(s), std::string("From: ") + row.written + " <bob@veltrane.test>\r\n")
            << row.name;
    }
}

TEST(Body, FoldsLongLines) {
    // Text without a place to break is cut after 100 characters.
    EXPECT_EQ(FoldBodyText(std::string(120, 'a')),
              std::string(100, 'a') + "\r\n" + std::string(20, 'a'));
    // This line has 96 characters and would pass the limit of 100, yet it is folded at the first
    // space, since that comes late enough in the line. The space is dropped, whereas the comma in
    // the next case stays at the end of its line.
    EXPECT_EQ(FoldBodyText(std::string(85, 'b') + " more words"),
              std::string(85, 'b') + "\r\nmore words");
    EXPECT_EQ(FoldBodyText(std::string(82, 'c') + ",d"), std::string(82, 'c') + ",\r\nd");
    const std::string shortLines = "line one\r\n.\r\nline three";
    // The lone dot comes back unchanged, because doubling it is the work of DataWriter and doing
    // it here too would add a dot to the mail.
    EXPECT_EQ(FoldBodyText(shortLines), shortLines);
    EXPECT_EQ(FoldBodyText("a\nb\rc\r\n"), "a\r\nb\r\nc\r\n");
    // Characters are counted, not bytes, and none is cut.
    std::string e120;
    for (int i = 0; i < 120; ++i) e120 += "\xc3\xa9";
    // The 100 characters are 200 bytes here, since é takes two bytes. In the next case 85 euro
    // signs take 255 bytes and still stay on one line.
    EXPECT_EQ(FoldBodyText(e120), e120.substr(0, 200) + "\r\n" + e120.substr(200));
    std::string e85;
    for (int i = 0; i < 85; ++i) e85 += "\xe2\x82\xac";
    EXPECT_EQ(FoldBodyText(e85 + " more"), e85 + "\r\nmore");
}

TEST(DataWriter, StuffsEveryLineThatBeginsWithADotAcrossPieces) {
    test::CaptureStream capture;
    DataWriter w(capture);
    ASSERT_TRUE(w.Write(".first\r"));
    // The line end is split between two pieces, so the writer must remember the "\r" to know that
    // the dot after "\n" begins a line. The dot inside "mid.dle" is left alone.
    ASSERT_TRUE(w.Write("\n.\r\nmid.dle\r\n"));
    ASSERT_TRUE(w.Write("..two"));
    // Finish adds a line end, a dot and a line end, so the text does not have to end its own last
    // line.
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(capture.out, "..first\r\n..\r\nmid.dle\r\n...two\r\n.\r\n");
}

TEST(Header, DateAndMessageId) {
    test::ScopedEnvironmentVariable tz("TZ", "UTC");
    tzset();
    const std::time_t t = 1765600620;  // Sat Dec 13 04:37:00 2025 UTC
    EXPECT_EQ(DateLine(t, false), "Date: 13 Dec 2025 04:37:00 +0000\r\n");
    EXPECT_EQ(DateLine(t, true), "Date: Sat, 13 Dec 2025 04:37:00 +0000\r\n");
    EXPECT_EQ(CTimeText(t), "Sat Dec 13 04:37:00 2025");
    // Nine days earlier gives a one-digit day, which is padded with a space as in ctime.
    EXPECT_EQ(CTimeText(t - 9 * 86400), "Thu Dec  4 04:37:00 2025");
    // The first half is the time in hexadecimal: 1765600620 is 693ced6c.
    EXPECT_EQ(MessageMark(t, 3), "693ced6c.3bb6c844");
    EXPECT_EQ(MessageIdLine("ab.cd"), "Message-Id: <ab.cd>");
    {
        test::ScopedEnvironmentVariable zone("TZ", "EST5EDT");
        tzset();
        // Five hours behind UTC, 04:37 on the 13th is 23:37 on the 12th, so the date has to change
        // together with the offset.
        EXPECT_EQ(DateLine(t, false), "Date: 12 Dec 2025 23:37:00 -0500\r\n");
        // The zone offset starts at character 27: six for "Date: ", twelve for the date with its
        // space and nine for the time with its space.
        EXPECT_EQ(DateLine(1752381420, false).substr(27), "-0400\r\n");  // July: daylight time
    }
    // The inner variable has gone out of scope, and the C library must read TZ again or it would
    // keep the zone used in the block.
    tzset();
}

TEST(SmtpQuickSend, RunsTheDialogueAndReportsDelivery) {
    auto state = std::make_shared<test::FakeSmtpState>();
    int port = 0;
    std::vector<std::string> shown;
    // The two recipients cost two RCPT commands, and so the RCPT status is shown twice. HELO
    // carries the sender's address. The composer's line ".dot" arrives with its dot doubled.
    auto result = SmtpQuickSend(Sender(), "bob, c@x.net", test::FakeSmtpConnector(state, &port),
                                Fixed("Subject: hi\r\n\r\n.dot\r\nbody"), 0, {},
                                [&](const std::string& status) { shown.push_back(status); });
    EXPECT_TRUE(result.sent);
    // The status line says what each wait is for.
    const std::string sending = "Sending\u2026 ";
    EXPECT_EQ(shown,
              (std::vector<std::string>{sending + "connecting to 127.0.0.1",
                                        sending + "waiting for the server's greeting",
                                        sending + "waiting for the answer to HELO",
                                        sending + "waiting for the answer to MAIL FROM",
                                        sending + "waiting for the answer to RCPT TO",
                                        sending + "waiting for the answer to RCPT TO",
                                        sending + "waiting for the answer to DATA",
                                        sending + "passing the message to the server",
                                        sending + "waiting for the server to take the message",
                                        sending + "waiting for the answer to QUIT"}));
    EXPECT_EQ(port, 2525);
    EXPECT_EQ(state->commands,
              (std::vector<std::string>{"HELO ann@example.org", "MAIL FROM:<ann@example.org>",
                                        "RCPT TO:<bob@example.org>", "RCPT TO:<c@x.net>", "DATA",
                                        "QUIT"}));
    EXPECT_EQ(state->data, "Subject: hi\r\n\r\n..dot\r\nbody");
    // Only the start is compared, because the time of delivery follows it.
    EXPECT_EQ(
        result.report.status.rfind("Last status message:  Message successfully delivered on ", 0),
        0u);
    EXPECT_TRUE(result.report.boxText.empty());
}

// Each row changes one answer of the fake server. "END" is the answer to the final dot, so in
// those rows the data was ended and the mail still must not count as delivered. The empty reply
// stands for a server that stays silent.
TEST(SmtpQuickSend, RefusalsTimeOutsAndLostConnectionsAreNotDelivery) {
    struct Case {
        std::string verb;
        std::string reply;
        std::string status;
        bool dataEnded;
    } cases[] = {
        {"GREETING", "554 go away\r\n", "Message refused by server", false},
        {"MAIL", "550 no such sender\r\n", "Message refused by server", false},
        {"RCPT", "550 5.1.1 unknown user\r\n", "Message refused by server", false},
        {"DATA", "451 try later\r\n", "Message refused by server", false},
        {"END", "552 too big\r\n", "Message refused by server", true},
        {"END", "", "Server did not answer", true},
    };
    for (const auto& c : cases) {
        auto state = std::make_shared<test::FakeSmtpState>();
        state->replies[c.verb] = c.reply;
        auto result = SmtpQuickSend(Sender(), "bob", test::FakeSmtpConnector(state), Fixed("x"), 0);
        EXPECT_FALSE(result.sent) << c.verb;
        EXPECT_EQ(result.report.status, "Last status message:  " + c.status) << c.verb;
        EXPECT_FALSE(result.report.boxText.empty());
        EXPECT_EQ(state->dataEnded, c.dataEnded) << c.verb;
    }
    // A multi-line refusal is read whole and shown.
    auto state = std::make_shared<test::FakeSmtpState>();
    // A hyphen after the code announces another line and a space marks the last one, so the client
    // has to read on after "550-first".
    state->replies["RCPT"] = "550-first\r\n550 second\r\n";
    auto result = SmtpQuickSend(Sender(), "bob", test::FakeSmtpConnector(state), Fixed("x"), 0);
    EXPECT_NE(result.report.boxText.find("550-first\r\n550 second"), std::string::npos);
}

// The user ends the send at a wait: the wait fails with ECANCELED. The send
// stops there without a box, sends nothing more (no QUIT, no final dot
// before the message was whole) and is not reported as delivered.
TEST(SmtpQuickSend, AStopAtAnyWaitEndsTheSendThere) {
    // The stream keeps a reference to the test's flag, so setting the flag in the status callback
    // takes effect at the very next send or receive. The flag must outlive the stream.
    class Stoppable : public ByteStream {
      public:
        Stoppable(std::unique_ptr<ByteStream> inner, const bool& stopped)
            : inner_(std::move(inner)), stopped_(stopped) {}
        sys::Status SendAll(std::string_view bytes) override {
            // The flag is tested before the inner stream is called, so a command refused here is
            // not recorded and the list shows exactly what went out before the stop.
            if (stopped_) return sys::MakeError("stopped", ECANCELED);
            return inner_->SendAll(bytes);
        }
        sys::Result<std::string> Receive(std::size_t maximum,
                                         std::chrono::milliseconds timeout) override {
            if (stopped_) return sys::MakeError("stopped", ECANCELED);
            return inner_->Receive(maximum, timeout);
        }

      private:
        std::unique_ptr<ByteStream> inner_;
        const bool& stopped_;
    };
    // The rows also show when a status appears. The one for RCPT TO comes before the command is
    // sent, so the command is missing from the list. The one for taking the message comes after
    // the final dot, so dataEnded is true there.
    const struct {
        const char* at;  // the status when the user stops
        std::vector<std::string> commands;
        bool dataEnded;
    } cases[] = {
        {"connecting to 127.0.0.1", {}, false},
        {"waiting for the server's greeting", {}, false},
        {"waiting for the answer to RCPT TO",
         {"HELO ann@example.org", "MAIL FROM:<ann@example.org>"},
         false},
        {"passing the message to the server",
         {"HELO ann@example.org", "MAIL FROM:<ann@example.org>", "RCPT TO:<bob@example.org>",
          "DATA"},
         false},
        {"waiting for the server to take the message",
         {"HELO ann@example.org", "MAIL FROM:<ann@example.org>", "RCPT TO:<bob@example.org>",
          "DATA"},
         true},
    };
    for (const auto& c : cases) {
        auto state = std::make_shared<test::FakeSmtpState>();
        StreamConnector fake = test::FakeSmtpConnector(state);
        bool stopped = false;
        StreamConnector connect = [&](const std::string& host,
                                      int port) -> sys::Result<std::unique_ptr<ByteStream>> {
            // The first row stops during the connecting status, before a stream exists, so the
            // connector has to give the error itself.
            if (stopped) return sys::MakeError("stopped", ECANCELED);
            return std::unique_ptr<ByteStream>(
                std::make_unique<Stoppable>(*fake(host, port), stopped));
        };
        auto result = SmtpQuickSend(
            Sender(), "bob", connect, Fixed("x"), 0, {}, [&](const std::string& status) {
                // Once set, the flag stays set; a later status with another text would otherwise
                // clear it and let the send go on.
                stopped = stopped || status == "Sending\u2026 " + std::string(c.at);
            });
        // This catches a status text that has changed: without a match the stop would not happen
        // and the row would test nothing.
        EXPECT_TRUE(stopped) << c.at;
        EXPECT_FALSE(result.sent) << c.at;
        EXPECT_EQ(result.report.boxText, "") << c.at;
        EXPECT_EQ(result.report.status, "Last status message:  Send stopped") << c.at;
        EXPECT_EQ(state->commands, c.commands) << c.at;
        EXPECT_EQ(state->dataEnded, c.dataEnded) << c.at;
    }
}

TEST(SmtpQuickSend, PortTextAndConnectionFailure) {
    auto state = std::make_shared<test::FakeSmtpState>();
    SenderSettings s = Sender();
    s.smtpPort = "x25";
    // The start value of -1 shows that the connector really was called with 0, which is what a
    // port text that is not a number turns into.
    int port = -1;
    auto result = SmtpQuickSend(s, "bob", test::FakeSmtpConnector(state, &port), Fixed("x"), 0);
    EXPECT_EQ(port, 0);
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.report.boxTitle, "Failed Connection");
    EXPECT_EQ(result.report.status, "Last status message:  Connection failure");
}

// Part of the message has already gone out when the composer fails. The final dot must not follow,
// because it would make the server accept the cut message as complete. The composer's own error
// text is what the box shows.
TEST(SmtpQuickSend, AComposerFailureLeavesTheDataUnended) {
    auto state = std::make_shared<test::FakeSmtpState>();
    auto result = SmtpQuickSend(
        Sender(), "bob", test::FakeSmtpConnector(state),
        [](DataWriter& w, const std::vector<std::string>&) -> sys::Status {
            (void)w.Write("partial");
            return sys::MakeError("file went away");
        },
        0);
    EXPECT_FALSE(result.sent);
    EXPECT_FALSE(state->dataEnded);
    EXPECT_EQ(result.report.boxText, "file went away");
}

TEST(SmtpQuickSend, APeerThatStopsTakingTheMessageIsReportedAsTheServer) {
    // The server takes the dialogue, then nothing of the message.
    class Stalling : public ByteStream {
      public:
        explicit Stalling(std::unique_ptr<ByteStream> inner) : inner_(std::move(inner)) {}
        sys::Status SendAll(std::string_view bytes) override {
            if (inData_) return sys::MakeError("send timed out", ETIMEDOUT);
            // The flag is set while DATA itself still passes, so the first send to fail is the one
            // after it. The comparison relies on the command arriving whole in one call.
            inData_ = bytes == "DATA\r\n";
            return inner_->SendAll(bytes);
        }
        sys::Result<std::string> Receive(std::size_t maximum,
                                         std::chrono::milliseconds timeout) override {
            return inner_->Receive(maximum, timeout);
        }

      private:
        std::unique_ptr<ByteStream> inner_;
        bool inData_ = false;
    };
    auto state = std::make_shared<test::FakeSmtpState>();
    StreamConnector fake = test::FakeSmtpConnector(state);
    StreamConnector connect = [&](const std::string& host,
                                  int port) -> sys::Result<std::unique_ptr<ByteStream>> {
        return std::unique_ptr<ByteStream>(std::make_unique<Stalling>(*fake(host, port)));
    };
    // A time-out while sending must be reported like a missing answer, not as a local error.
    auto result = SmtpQuickSend(Sender(), "bob", connect, Fixed("x"), 0);
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.report.status, "Last status message:  Server did not answer");
}

// A server that greets and then answers HELO with the pieces `next` makes,
// for ever; each piece takes `pieceMs` on the clock, and `handed` counts the
// bytes. It hangs up after 64 MB so that a client without bounds ends too.
class EndlessPeer : public ByteStream {
  public:
    EndlessPeer(std::function<std::string()> next, test::FakeClock& clock, int pieceMs,
                std::size_t& handed)
        : next_(std::move(next)), clock_(clock), pieceMs_(pieceMs), handed_(handed) {}
    sys::Status SendAll(std::string_view bytes) override {
        // Once HELO has been seen the flag stays set, whatever is sent later.
        helo_ = helo_ || bytes.rfind("HELO ", 0) == 0;
        return {};
    }
    sys::Result<std::string> Receive(std::size_t maximum, std::chrono::milliseconds) override {
        if (!greeted_) {
            greeted_ = true;
            return std::string("220 ready\r\n");
        }
        // Nothing is ready between the greeting and HELO, so an early read gets a time-out and not
        // a piece of the answer.
        if (!helo_) return sys::MakeError("timed out", ETIMEDOUT);
        // An empty result tells the client that the peer has closed the connection.
        if (handed_ >= (64u << 20)) return std::string();
        if (piece_.empty()) piece_ = next_();
        // A piece longer than the caller's maximum is given out in slices, and next_ is asked
        // again when the rest is used up. The clock moves at each of these reads.
        std::string out = piece_.substr(0, maximum);
        piece_.erase(0, out.size());
        handed_ += out.size();
        clock_.AdvanceMilliseconds(pieceMs_);
        return out;
    }

  private:
    std::function<std::string()> next_;
    test::FakeClock& clock_;
    int pieceMs_;
    std::size_t& handed_;
    std::string piece_;
    bool greeted_ = false;
    bool helo_ = false;
};

TEST(SmtpQuickSend, HostileRepliesEndTheSendWithAShortClearReport) {
    // The lines are this long so that the refusal grows large: 339 of them, each with its code and
    // line end, come to about 20 MB before the closing "554 no".
    const std::string longLine(60000, 'x');
    int refusalLines = 0;
    struct Case {
        const char* what;
        std::function<std::string()> next;
        int pieceMs;
        std::string status;
        std::string boxStart;
    } cases[] = {
        {"endless lines", [] { return std::string("250-yyyyyyyyyyyyyyyyyyyy\r\n"); }, 0,
         "Reply too long", "The mail server's reply was too long"},
        {"endless line", [] { return "250 " + std::string(4092, 'y'); }, 0, "Reply too long",
         "The mail server's reply was too long"},
        {"20 MB refusal",
         [&] {
             // The counter is raised before it is compared, so calls 1 to 339 give continuation
             // lines and call 340 the last line. The limit on handed bytes below means that the
             // client has to report the refusal without reading that far.
             return ++refusalLines < 340 ? "554-" + longLine + "\r\n" : std::string("554 no\r\n");
         },
         0, "Message refused by server", "The mail server refused the greeting"},
        // One byte a second renews any time-out per read, never the whole.
        {"drip", [] { return std::string("y"); }, 1000, "Server did not answer",
         "The mail server did not answer in time"},
    };
    for (const auto& c : cases) {
        test::FakeClock clock;
        SmtpTimeouts timeouts;
        // The time limits are measured on the fake clock, which the peer moves by pieceMs. In the
        // drip row two minutes therefore pass after about 120 reads and take no real time.
        timeouts.clock = &clock;
        std::size_t handed = 0;
        StreamConnector connect = [&](const std::string&,
                                      int) -> sys::Result<std::unique_ptr<ByteStream>> {
            return std::unique_ptr<ByteStream>(
                std::make_unique<EndlessPeer>(c.next, clock, c.pieceMs, handed));
        };
        auto result = SmtpQuickSend(Sender(), "bob", connect, Fixed("x"), 0, timeouts);
        EXPECT_FALSE(result.sent) << c.what;
        EXPECT_EQ(result.report.status, "Last status message:  " + c.status) << c.what;
        EXPECT_EQ(result.report.boxText.rfind(c.boxStart, 0), 0u)
            << c.what << ": " << result.report.boxText;
        // The box has to stay short however much the server sent.
        EXPECT_LT(result.report.boxText.size(), 600u) << c.what;
        EXPECT_LT(handed, 2u << 20) << c.what;
        // The bound is the two minutes for the whole send and one second more, the length of one
        // drip.
        EXPECT_LE(clock.SteadyMilliseconds(), 121000) << c.what;
    }
}

// A server that takes the message (all it is sent after DATA) at
// `bytesPerSecond` on the fake clock; the dialogue costs no time. A send it
// cannot take within its limit ends when the limit has passed, as a socket's.
class DrainingPeer : public test::FakeSmtpPeer {
  public:
    DrainingPeer(std::shared_ptr<test::FakeSmtpState> state, test::FakeClock& clock,
                 std::int64_t bytesPerSecond)
        : FakeSmtpPeer(std::move(state)), clock_(clock), bytesPerSecond_(bytesPerSecond) {}
    sys::Status SendAll(std::string_view bytes) override {
        // A plain send gets a limit of a year, which in these tests is as good as none.
        return SendWithin(bytes, std::chrono::hours(24 * 365));
    }
    sys::Status SendWithin(std::string_view bytes, std::chrono::milliseconds limit) override {
        if (!inData_) {
            // DATA itself is still passed on free of charge; counting starts with the next send.
            inData_ = bytes == "DATA\r\n";
            return FakeSmtpPeer::SendAll(bytes);
        }
        taken_ += static_cast<std::int64_t>(bytes.size());
        // The time due is worked out from the total of bytes and then reduced by what was charged
        // before, so the rounding of single pieces does not add up. At 1024 bytes a second, 1002
        // bytes are due after 978 ms and 2004 bytes after 1957 ms.
        const std::int64_t due = taken_ * 1000 / bytesPerSecond_;
        if (due - charged_ > limit.count()) {
            // The clock moves by the limit and not by the time the bytes would need, since a
            // caller stops waiting at its limit. At 2 bytes a second a single line of 1002 bytes
            // would need 501 seconds.
            clock_.AdvanceMilliseconds(limit.count());
            return sys::MakeError("send timed out", ETIMEDOUT);
        }
        clock_.AdvanceMilliseconds(due - charged_);
        charged_ = due;
        return FakeSmtpPeer::SendAll(bytes);
    }

  private:
    test::FakeClock& clock_;
    std::int64_t bytesPerSecond_;
    std::int64_t taken_ = 0;
    std::int64_t charged_ = 0;
    bool inData_ = false;
};

TEST(SmtpQuickSend, TheMessageGoesWithinTheWholeLimitGrownAtTheFloorRate) {
    // The limit: the two minutes and the message at 4 KiB/s.
    const struct {
        const char* what;
        std::int64_t bytesPerSecond;
        std::size_t lines;  // of 1,000 characters
        bool sent;
    } cases[] = {
        {"a byte now and then", 2, 20, false},
        {"a quarter of the floor", 1024, 3000, false},
        {"a slow line above the floor", 8192, 3000, true},
    };
    for (const auto& c : cases) {
        test::FakeClock clock;
        SmtpTimeouts timeouts;
        timeouts.clock = &clock;
        auto state = std::make_shared<test::FakeSmtpState>();
        StreamConnector connect = [&](const std::string&,
                                      int) -> sys::Result<std::unique_ptr<ByteStream>> {
            return std::unique_ptr<ByteStream>(
                std::make_unique<DrainingPeer>(state, clock, c.bytesPerSecond));
        };
        const std::string line = std::string(1000, 'm') + "\r\n";
        MessageComposer body = [&](DataWriter& w, const std::vector<std::string>&) {
            sys::Status written;
            // The loop ends at the first failed write and returns that status, so the send stops
            // without a final dot.
            for (std::size_t i = 0; i < c.lines && written; ++i) written = w.Write(line);
            return written;
        };
        auto result = SmtpQuickSend(Sender(), "bob", connect, body, 0, timeouts);
        EXPECT_EQ(result.sent, c.sent) << c.what;
        EXPECT_EQ(state->dataEnded, c.sent) << c.what;
        // The 5 stands for the line end, dot and line end that close the message.
        const std::int64_t messageBytes = static_cast<std::int64_t>(c.lines * line.size()) + 5;
        EXPECT_LE(clock.SteadyMilliseconds(), 120000 + messageBytes * 1000 / 4096) << c.what;
        if (c.sent) {
            // No line begins with a dot, so nothing is doubled and the recorded size equals what
            // the composer wrote.
            EXPECT_EQ(state->data.size(), c.lines * line.size()) << c.what;
        } else {
            EXPECT_EQ(result.report.boxTitle, "Send Failed") << c.what;
            EXPECT_EQ(result.report.icon, SendReport::Icon::Exclamation) << c.what;
            EXPECT_EQ(result.report.status, "Last status message:  Server did not answer")
                << c.what;
        }
    }
}

TEST(SmtpQuickSend, TheWholeSendLimitComesFromTheEnvironment) {
    // The outer function returns a lookup that holds its own copy of the value and answers to the
    // one variable name.
    auto env = [](std::string value) {
        return [value](std::string_view name) -> std::optional<std::string> {
            if (name == common::kClientTimeLimitVariable) return value;
            return std::nullopt;
        };
    };
    EXPECT_EQ(TimeoutsFromEnvironment(env("3")).whole, std::chrono::seconds(3));
    // A number with text after it, zero and a negative number are refused just like an empty
    // value, and the two minutes stay in force.
    for (const char* unusable : {"", "0", "-2", "3s", "x"}) {
        EXPECT_EQ(TimeoutsFromEnvironment(env(unusable)).whole, std::chrono::minutes(2))
            << unusable;
    }
}

TEST(SmtpQuickSend, ARefusalShowsControlBytesEscaped) {
    auto state = std::make_shared<test::FakeSmtpState>();
    static const char reply[] = "550 \x1b[2J\x07\0\x08go \xff\xfe away\r\n";
    // The length is given because the reply holds a zero byte, at which a string built from the
    // pointer alone would end. The 1 taken off is the terminator of the literal.
    state->replies["MAIL"] = std::string(reply, sizeof reply - 1);
    auto result = SmtpQuickSend(Sender(), "bob", test::FakeSmtpConnector(state), Fixed("x"), 0);
    // Control bytes and bytes that are not UTF-8 appear as \x and two upper-case digits, one
    // escape for each byte. The line end after the reply is dropped.
    EXPECT_EQ(result.report.boxText,
              "The mail server refused the sender, the message has not been sent. It answered: "
              "550 \\x1B[2J\\x07\\x00\\x08go \\xFF\\xFE away");
}

TEST(TextForBox, ShortensAndEscapes) {
    // "..." marks text that was cut, by characters or by lines: "abcdefgh" with a limit of 5
    // becomes "abcde...". A full line end between lines is kept and one at the end is dropped, but
    // a lone "\r" or "\n" is escaped. In the last row c2 9b is valid UTF-8 but a control
    // character, c3 lacks its second byte, and ed a0 80 encodes a surrogate, so their bytes are
    // escaped one by one.
    const struct {
        std::string text;
        std::size_t characters, lines;
        std::string shown;
    } cases[] = {
        {"250 ok\r\n", 300, 6, "250 ok"},
        {"550-a\r\n550-b\r\n550 c\r\n", 300, 6, "550-a\r\n550-b\r\n550 c"},
        {"550-a\r\n550-b\r\n550 c\r\n", 300, 2, "550-a\r\n550-b..."},
        {"abcdefgh", 5, 6, "abcde..."},
        {"a\rb\nc\td\x7f", 300, 6, "a\\x0Db\\x0Ac\\x09d\\x7F"},
        {"Zo\xc3\xab \xe2\x82\xac", 300, 6, "Zo\xc3\xab \xe2\x82\xac"},  // UTF-8 stays
        {"\xc2\x9b"
         "1m \xc3 \xed\xa0\x80",
         300, 6, "\\xC2\\x9B1m \\xC3 \\xED\\xA0\\x80"},  // C1, cut, surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextForBox(c.text, c.characters, c.lines), c.shown) << c.text;
    }
}

}  // namespace
}  // namespace veltrane::ludwell32
