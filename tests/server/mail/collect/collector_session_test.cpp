// The collector's dialogue against a scripted POP3 mailbox.

#include "server/mail/collect/collector_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/des.h"
#include "platform/sys/file.h"
#include "server/mail/collect/collector_delivery.h"
#include "server/mail/collect/message_digest.h"
#include "tests/server/mail/fault_points.h"
#include "tests/server/mail/mail_fixture.h"
#include "tests/server/mail/smtp_sender_fake.h"
#include "tests/support/sys_fake_clock.h"

namespace veltrane::mail {
namespace {

// A POP3 mailbox that answers whatever it is sent, in small pieces.
class ScriptedMailbox : public CollectorConnection {
  public:
    struct Message {
        std::string uid;
        std::string wire;  // dot-stuffed, ending in CR LF
    };
    std::vector<Message> messages;
    std::vector<std::string> commands;
    std::string lineEnd = "\r\n";
    std::string password = "pw";
    bool uidl = true;
    bool top = true;
    std::string lastReply = "-ERR unknown";
    std::set<int> retrFails;
    std::size_t piece = 7;
    std::function<void(const std::string&)> onCommand;
    bool dropped = false;  // the line is gone: every command from now on fails
    std::string deleReply = "+OK";
    std::map<int, long long> listed;  // sizes LIST gives instead of the true ones
    // RETR of a message named here sends its wire form, then this many bytes
    // of the pattern, then (when terminated) the terminator; past them the
    // peer sends nothing more.
    struct Stream {
        long long bytes = 0;
        bool terminated = true;
    };
    std::map<int, Stream> streamed;
    std::string pattern = std::string(78, 'x') + "\r\n";
    long long streamLeft = 0;  // bytes of the pattern still to come
    // Each receive moves the clock on, as a peer that is slow to answer.
    test::FakeClock* clock = nullptr;
    std::int64_t msPerReceive = 0;
    // With nothing left to send the peer says nothing more, for as long as
    // a receive waits.
    bool silent = false;
    std::string statReply;  // in place of the true count and size

    std::vector<std::string> status;  // "text" or "line<n>: text", in order

    ScriptedMailbox() { out_ = "+OK ready" + lineEnd; }

    std::string PeerAddress() const override { return "192.0.2.7"; }
    void SetStatus(const std::string& text) override { status.push_back(text); }
    void SetStatusLines(std::optional<std::string> line1, std::optional<std::string> line2,
                        std::optional<std::string> line3) override {
        int n = 0;
        for (const auto& line : {line1, line2, line3}) {
            ++n;
            if (line) status.push_back("line" + std::to_string(n) + ": " + *line);
        }
    }

    bool Send(std::string_view text) override {
        std::string command(text.substr(0, text.size() - 2));
        commands.push_back(command);
        if (onCommand) onCommand(command);
        if (dropped) return false;
        const std::string verb = command.substr(0, command.find(' '));
        const int n = std::atoi(command.c_str() + std::min(command.size(), verb.size() + 1));
        auto ok = [&](const std::string& rest) { out_ += "+OK " + rest + lineEnd; };
        auto live = [&] {
            return n >= 1 && n <= static_cast<int>(messages.size()) && !deleted_.count(n);
        };
        if (verb == "USER")
            ok("");
        else if (verb == "PASS")
            out_ += command == "PASS " + password ? "+OK in" + lineEnd : "-ERR no" + lineEnd;
        else if (verb == "STAT")
            out_ += statReply.empty() ? "+OK " + std::to_string(messages.size()) + " 0" + lineEnd
                                      : statReply + lineEnd;
        else if (verb == "LAST")
            out_ += lastReply + lineEnd;
        else if (verb == "UIDL")
            out_ += uidl && live()
                        ? "+OK " + std::to_string(n) + " " + messages[n - 1].uid + lineEnd
                        : "-ERR" + lineEnd;
        else if (verb == "LIST")
            out_ += live() ? "+OK " + std::to_string(n) + " " +
                                 std::to_string(listed.count(n) ? listed[n]
                                                                : messages[n - 1].wire.size()) +
                                 lineEnd
                           : "-ERR" + lineEnd;
        else if (verb == "RETR") {
            if (!live() || retrFails.count(n))
                out_ += "-ERR no such" + lineEnd;
            else if (streamed.count(n)) {
                out_ += "+OK" + lineEnd + messages[n - 1].wire;
                streamLeft = streamed[n].bytes;
                streamEnd_ = streamed[n].terminated ? ".\r\n" : "";
            } else
                out_ += "+OK" + lineEnd + messages[n - 1].wire + ".\r\n";
        } else if (verb == "TOP") {
            const std::size_t end = live() ? messages[n - 1].wire.find("\r\n\r\n") : 0;
            if (!live() || !top)
                out_ += "-ERR unknown command" + lineEnd;
            else
                out_ += "+OK" + lineEnd + messages[n - 1].wire.substr(0, end + 4) + ".\r\n";
        } else if (verb == "DELE") {
            deleted_.insert(n);
            out_ += deleReply + lineEnd;
        } else
            ok("");
        return true;
    }
    int Receive(char* buffer, int size) override {
        if (clock) clock->AdvanceMilliseconds(msPerReceive);
        if (out_.empty() && streamLeft > 0) {
            const std::size_t n = std::min(
                {static_cast<std::size_t>(streamLeft), piece, static_cast<std::size_t>(size)});
            for (std::size_t i = 0; i < n; ++i)
                buffer[i] = pattern[static_cast<std::size_t>(streamed_++ % pattern.size())];
            streamLeft -= static_cast<long long>(n);
            if (streamLeft == 0) out_ = streamEnd_;
            return static_cast<int>(n);
        }
        if (out_.empty()) return 0;
        const std::size_t n = std::min({out_.size(), piece, static_cast<std::size_t>(size)});
        std::memcpy(buffer, out_.data(), n);
        out_.erase(0, n);
        return static_cast<int>(n);
    }
    int ReceiveWithin(char* buffer, int size, std::int64_t milliseconds) override {
        if (!silent || !out_.empty() || streamLeft > 0) return Receive(buffer, size);
        if (clock) clock->AdvanceMilliseconds(milliseconds);
        return kNothingCame;
    }
    // A new session after a dropped line: what the last one asked to
    // delete is still there.
    void Reconnect() {
        dropped = false;
        deleted_.clear();
        commands.clear();
        out_ = "+OK ready" + lineEnd;
    }
    // Raw bytes ahead of the next reply.
    void Inject(const std::string& bytes) { out_ += bytes; }
    // The greeting, in place of "+OK ready".
    void Greet(const std::string& text) { out_ = text; }
    // QUIT commits the deletions, as a POP3 server does.
    void Commit() {
        std::vector<Message> kept;
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (!deleted_.count(static_cast<int>(i + 1))) kept.push_back(messages[i]);
        messages = kept;
        deleted_.clear();
        commands.clear();
        out_ = "+OK ready" + lineEnd;
    }
    std::size_t Count(const std::string& verb) const {
        return static_cast<std::size_t>(
            std::count_if(commands.begin(), commands.end(),
                          [&](const std::string& c) { return c.rfind(verb, 0) == 0; }));
    }

  private:
    std::string out_;
    std::set<int> deleted_;
    std::string streamEnd_;
    long long streamed_ = 0;
};

struct CollectorFixture : testing::MailFixture {
    CollectorSettings settings;
    ScriptedMailbox box;
    std::vector<std::string> audits;

    CollectorFixture() {
        AddHostedDomain("example.com");
        AddAccount("alice");
        AddAccount("bob");
        state.parseFrom.Write([](auto& fields) { fields = {"FROM:"}; });
        settings.host = "pop.test";
        settings.user = "jane";
        settings.passwordText = common::EncryptCollectorPassword("pw", "pop.test");
        settings.enabled = true;
        settings.mode = kMailboxMode;
        settings.mailboxAccount = "alice";
        engine::PopCollectorEntry entry;
        entry.host = "pop.test";
        entry.user = "jane";
        state.popCollectors.Write([&](auto& list) { list = {entry}; });
        context.hooks.audit = [this](int event, std::string_view a, std::string_view b, long long) {
            audits.push_back(std::to_string(event) + " " + std::string(a) + " " + std::string(b));
        };
    }
    std::set<std::string> Known() {
        return state.popCollectors.Read([](const auto& list) { return list[0].uids; });
    }
    CollectorRunResult Run(const CollectorLinks& links = {}) {
        auto result = RunCollectorSession(context, settings, box, Known(), "1a", links);
        EXPECT_EQ(box.commands.back(), "QUIT");
        return result;
    }
    // A run whose connection the collector ends: no QUIT, which would let the
    // server carry out the session's deletions.
    CollectorRunResult RunToAnEndedConnection(const CollectorLinks& links) {
        auto result = RunCollectorSession(context, settings, box, Known(), "1a", links);
        EXPECT_EQ(box.Count("QUIT"), 0u);
        EXPECT_TRUE(Logged(", connection ended"));
        return result;
    }
    // The contents of the messages of a folder (alice's mailbox unless
    // named), sorted; every other file there is a fault.
    std::vector<std::string> Mailbox(const std::string& where = "users/alice") {
        std::vector<std::string> contents;
        for (const auto& name : Files(where)) {
            EXPECT_EQ(name.substr(name.size() - 4), ".MSG") << "left behind: " << name;
            contents.push_back(*sys::ReadWholeFile(folder.Path(where + "/" + name)));
        }
        std::sort(contents.begin(), contents.end());
        return contents;
    }
    // name -> content of every file of a folder.
    std::map<std::string, std::string> Contents(const std::string& where) {
        std::map<std::string, std::string> out;
        for (const auto& name : Files(where))
            out[name.substr(name.rfind('.') + 1)] +=
                *sys::ReadWholeFile(folder.Path(where + "/" + name));
        return out;
    }
    std::string UidFile() {
        auto text = sys::ReadWholeFile(folder.Path("UID/pop.test-jane.dat"));
        return text.ok() ? *text : "(none)";
    }
};

// A bare LF in a download is stored as CR LF, its "." line stuffed.
TEST(CollectorSession, StoresEveryMessageInTheStoresFormAndDeletesOnlyWhatIsOnDisk) {
    CollectorFixture f;
    f.box.messages = {{"u1", "Subject: one\r\n\r\n..dot line\r\nend\r\n"},
                      {"u2", "Subject: two\r\n\r\n"},
                      {"u3", "Subject: three\r\n\r\nx\n.\ny\r\n"}};
    f.box.retrFails = {2};
    // At each DELE the message it names must already be in the mailbox.
    std::size_t storedAtDele = 0;
    f.box.onCommand = [&](const std::string& command) {
        if (command.rfind("DELE", 0) == 0) {
            ++storedAtDele;
            EXPECT_EQ(f.Mailbox().size(), storedAtDele);
        }
    };

    auto result = f.Run();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(result.deleted, 2);
    EXPECT_EQ(f.Mailbox(), (std::vector<std::string>{"Subject: one\r\n\r\n..dot line\r\nend",
                                                     "Subject: three\r\n\r\nx\r\n..\r\ny"}));
    EXPECT_EQ(f.box.Count("DELE 2"), 0u);
    // A safe copy of each download stays in the Safe folder.
    std::vector<std::string> safe;
    for (const auto& name : f.Files("Safe"))
        safe.push_back(*sys::ReadWholeFile(f.folder.Path("Safe/" + name)));
    std::sort(safe.begin(), safe.end());
    EXPECT_EQ(safe, f.Mailbox());
    EXPECT_TRUE(f.Logged("[1a] > PASS ******"));
    EXPECT_FALSE(f.Logged("PASS pw"));
    // The display follows the run.
    for (const char* shown :
         {"User janeaccepted by server pop.test", "line3: Server has 3 messages",
          "Retrieving message (2 of 3)", "Retrieving message - 100% complete (3 of 3)",
          "Removing message from server (3 of 3)", "line1: Disconnected from server"})
        EXPECT_NE(std::find(f.box.status.begin(), f.box.status.end(), shown), f.box.status.end())
            << shown;
    EXPECT_EQ(f.box.status.back(), "line2: pop.test");

    // The failed one comes at the next run.
    f.box.Commit();
    f.box.retrFails.clear();
    result = f.Run();
    EXPECT_EQ(result.stored, 1);
    EXPECT_EQ(f.Mailbox().size(), 3u);
}

TEST(CollectorSession, LeftMailIsCollectedOnceAndTheUidFileFollowsTheServer) {
    CollectorFixture f;
    f.settings.removeAfterDownload = false;
    f.box.messages = {
        {"a", "Subject: a\r\n\r\n"}, {"b", "Subject: b\r\n\r\n"}, {"c", "Subject: c\r\n\r\n"}};
    f.box.retrFails = {3};

    EXPECT_EQ(f.Run().stored, 2);
    EXPECT_EQ(f.box.Count("DELE"), 0u);
    // c failed: never written as collected.
    EXPECT_EQ(f.UidFile(), "UID=a\r\nUID=b\r\n");

    f.box.Commit();
    f.box.retrFails.clear();
    EXPECT_EQ(f.Run().stored, 1);  // only c
    EXPECT_EQ(f.box.Count("RETR"), 1u);
    EXPECT_EQ(f.UidFile(), "UID=a\r\nUID=b\r\nUID=c\r\n");

    // a went from the server, d arrived: the file is rewritten from what the
    // server holds.
    f.box.Commit();
    f.box.messages.erase(f.box.messages.begin());
    f.box.messages.push_back({"d", "Subject: d\r\n\r\n"});
    EXPECT_EQ(f.Run().stored, 1);
    EXPECT_EQ(f.UidFile(), "UID=b\r\nUID=c\r\nUID=d\r\n");
    EXPECT_EQ(f.Mailbox().size(), 4u);

    // An empty mailbox removes the file.
    f.box.Commit();
    f.box.messages.clear();
    EXPECT_TRUE(f.Run().completed);
    EXPECT_EQ(f.UidFile(), "(none)");
    EXPECT_TRUE(f.Known().empty());
}

// The line drops at the third RETR, after two messages were stored (and, with
// removal, answered DELE +OK). The next run stores only the rest: the two are
// known by the server's unique id or, without UIDL, by their Message-ID; with
// removal they are fetched again and, found the very same, deleted on the
// server then, without, the UID list takes them. A second message that only
// shares a Message-ID is still stored.
TEST(CollectorSession, MessagesStoredBeforeADroppedLineAreNotStoredAgain) {
    struct Case {
        bool uidl, remove;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(std::to_string(c.uidl) + std::to_string(c.remove));
        CollectorFixture f;
        f.settings.removeAfterDownload = c.remove;
        f.box.uidl = c.uidl;
        const std::vector<std::string> ids = {"<a@x>", "<b@x>", "<a@x>", "<c@x>"};
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::string text = "Message-ID: " + ids[i] + "\r\n\r\n" + std::to_string(i);
            f.box.messages.push_back({"u" + std::to_string(i), text + "\r\n"});
            expected.push_back(text);
        }
        f.box.onCommand = [&](const std::string& command) {
            if (f.box.Count("RETR") == 3) f.box.dropped = true;
            // Nothing is deleted on the server before it is stored.
            if (command.rfind("DELE ", 0) == 0) {
                const auto stored = f.Mailbox();
                EXPECT_EQ(std::count(stored.begin(), stored.end(),
                                     expected[std::stoul(command.substr(5)) - 1]),
                          1);
            }
        };
        auto result = f.Run();
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.stored, 2);
        EXPECT_EQ(f.box.Count("DELE"), c.remove ? 2u : 0u);
        // What the next run knows them by, beside the UID list file: with
        // removal, with the digest of what was stored.
        std::string records;
        for (std::size_t i = 0; i < 2; ++i) {
            MessageDigest digest;
            digest.Add(expected[i]);
            records += (c.remove ? "Copy=" + digest.Hex() + " " : std::string()) +
                       (c.uidl ? "UID=u" + std::to_string(i) : "Message-ID=" + ids[i]) + "\r\n";
        }
        EXPECT_EQ(*sys::ReadWholeFile(f.folder.Path("UID/pop.test-jane.stored")), records);

        f.box.Reconnect();
        f.box.onCommand = nullptr;
        result = f.Run();
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.stored, 2);
        EXPECT_EQ(f.box.Count("RETR"), c.remove ? 4u : 2u);
        EXPECT_EQ(result.deleted, c.remove ? 4 : 0);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(f.Mailbox(), expected);
        if (!c.remove) {
            EXPECT_EQ(f.UidFile(), "UID=u0\r\nUID=u1\r\nUID=u2\r\nUID=u3\r\n");
        }
        EXPECT_EQ(f.Files("UID").size(), c.remove ? 0u : 1u);  // every record settled

        f.box.Commit();
        EXPECT_EQ(f.Run().stored, 0);
        EXPECT_EQ(f.box.messages.size(), c.remove ? 0u : 4u);
    }
}

// Three different messages under one unique id or, without UIDL, with one
// Message-ID: nothing tells them apart, so each is stored, and each is
// deleted on the server once, after its own copy is on disk.
TEST(CollectorSession, MessagesSharingAnIdAreEachStoredAndDeletedOnce) {
    for (const bool uidl : {true, false}) {
        SCOPED_TRACE(uidl);
        CollectorFixture f;
        f.box.uidl = uidl;
        std::vector<std::string> expected;
        for (int i = 1; i <= 3; ++i) {
            const std::string text =
                "Message-ID: <same@x>\r\nSubject: " + std::to_string(i) + "\r\n\r\nbody";
            f.box.messages.push_back({"same", text + "\r\n"});
            expected.push_back(text);
        }
        std::vector<std::string> deletedUnstored;
        f.box.onCommand = [&](const std::string& command) {
            if (command.rfind("DELE ", 0) != 0) return;
            const auto stored = f.Mailbox();
            const std::string& named = expected[std::stoul(command.substr(5)) - 1];
            if (std::find(stored.begin(), stored.end(), named) == stored.end())
                deletedUnstored.push_back(command);
        };
        auto result = f.Run();
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.stored, 3);
        EXPECT_EQ(f.Mailbox(), expected);
        EXPECT_EQ(deletedUnstored, std::vector<std::string>{});
        for (const char* dele : {"DELE 1", "DELE 2", "DELE 3"}) EXPECT_EQ(f.box.Count(dele), 1u);
        for (const char* n : {"2", "3"})
            EXPECT_TRUE(f.Logged(std::string("Message ") + n + " shares its " +
                                 (uidl ? "unique id same" : "Message-ID") +
                                 " with an earlier message of the listing"));
        // Every record settled at QUIT.
        EXPECT_EQ(f.Files("UID"), std::vector<std::string>{});
    }
}

// A DELE answered with neither +OK nor -ERR may have been carried out at
// the QUIT that followed. The record of that message matches only the very
// same message again: a new one that the server gives the same unique id,
// or that a sender gives the same Message-ID, is stored before it is deleted.
TEST(CollectorSession, AnEarlierRecordNeverDeletesADifferentMessageUnstored) {
    for (const bool uidl : {true, false}) {
        SCOPED_TRACE(uidl);
        CollectorFixture f;
        f.box.uidl = uidl;
        f.box.messages = {{"x", "Message-ID: <m@x>\r\n\r\nfirst\r\n"}};
        f.box.deleReply = "+O";
        EXPECT_FALSE(f.Run().completed);
        EXPECT_TRUE(f.Logged("Remote POP host did not respond to DELE command?"));
        f.box.Commit();
        ASSERT_TRUE(f.box.messages.empty());

        f.box.deleReply = "+OK";
        f.box.messages = {{"x", "Message-ID: <m@x>\r\n\r\nsecond\r\n"}};
        auto result = f.Run();
        EXPECT_EQ(result.stored, 1);
        EXPECT_EQ(f.box.Count("DELE"), 1u);
        EXPECT_EQ(f.Mailbox(), (std::vector<std::string>{"Message-ID: <m@x>\r\n\r\nfirst",
                                                         "Message-ID: <m@x>\r\n\r\nsecond"}));
        EXPECT_FALSE(f.Logged("was stored by an earlier session"));
    }
}

// The maximum size holds against what RETR brings, whatever LIST said: a
// message past it stays on the server and nothing of it on disk, the safe
// copy included. One that ends within as much again is read to its end and
// dropped, and the run goes on; one that runs on further, or never ends, has
// the connection ended there.
TEST(CollectorSession, TheMaximumSizeCountsTheBytesThatArrive) {
    struct Case {
        const char* name;
        long long bytes;
        bool terminated, goesOn;
    };
    for (const Case c : {Case{"a little over", 1'500'000, true, true},
                         Case{"five times over", 5'000'000, true, false},
                         Case{"never ending", 8'000'000, false, false}}) {
        SCOPED_TRACE(c.name);
        CollectorFixture f;
        f.state.keepSafeCopy = true;
        f.settings.enforceMaximum = true;
        f.settings.maximumSize = 1'000'000;
        f.box.piece = 4096;
        f.box.messages = {{"big", "Subject: big\r\n\r\n"},
                          {"small", "Subject: small\r\n\r\nbody\r\n"}};
        f.box.listed[1] = 100;
        f.box.streamed[1] = {c.bytes, c.terminated};
        const auto result = c.goesOn ? f.Run() : f.RunToAnEndedConnection({});
        EXPECT_EQ(result.completed, c.goesOn);
        EXPECT_EQ(f.box.Count("DELE 1"), 0u);
        EXPECT_EQ(f.Mailbox(), c.goesOn ? std::vector<std::string>{"Subject: small\r\n\r\nbody"}
                                        : std::vector<std::string>{});
        EXPECT_EQ(f.Files("Safe").size(), c.goesOn ? 1u : 0u);
        // No more was read than the limit and as much again (at least 1 MiB).
        EXPECT_LE(c.bytes - f.box.streamLeft, 2'100'000);
        EXPECT_EQ(f.Logged("Message that exceeded max message size was left on the server"),
                  c.goesOn);
    }
}

// A peer that keeps a reply coming a few bytes at a time: a reply line is
// whole within five minutes of its first byte, a message body keeps up 1 KB
// a second over each minute. Past that the connection is ended as if the
// line had dropped: nothing of the message stays, and it stays on the server.
TEST(CollectorSession, ADrippingReplyEndsByItsTimeLimit) {
    {
        CollectorFixture f;
        test::FakeClock clock;
        f.box.clock = &clock;
        f.box.msPerReceive = 2000;
        f.box.piece = 1;
        f.box.Greet("+OK ");
        f.box.pattern = "x";
        f.box.streamLeft = 100'000;
        CollectorLinks links;
        links.limits.clock = &clock;
        EXPECT_FALSE(f.RunToAnEndedConnection(links).completed);
        EXPECT_EQ(f.box.commands, std::vector<std::string>{});
        EXPECT_LE(clock.SteadyMilliseconds(), 305'000);
        EXPECT_TRUE(f.Logged("Reply not complete within 300 seconds, connection ended"));
    }
    {
        CollectorFixture f;
        f.state.keepSafeCopy = true;
        test::FakeClock clock;
        f.box.clock = &clock;
        f.box.msPerReceive = 2000;
        f.box.messages = {{"slow", "Subject: slow\r\n\r\n"}};
        f.box.streamed[1] = {100'000, true};
        CollectorLinks links;
        links.limits.clock = &clock;
        EXPECT_FALSE(f.RunToAnEndedConnection(links).completed);
        EXPECT_EQ(f.box.Count("RETR"), 1u);
        EXPECT_EQ(f.box.Count("DELE"), 0u);
        EXPECT_EQ(f.Mailbox(), std::vector<std::string>{});
        EXPECT_EQ(f.Files("Safe"), std::vector<std::string>{});
        EXPECT_LE(clock.SteadyMilliseconds(), 200'000);
        EXPECT_TRUE(f.Logged("Message data came slower than 1024 bytes a second"));
    }
}

// A peer that goes silent halfway through a message is as slow as one that
// drips it: the connection is ended when the rate's window closes.
TEST(CollectorSession, SilenceInsideAMessageIsHeldToTheMinimumRate) {
    CollectorFixture f;
    test::FakeClock clock;
    f.box.clock = &clock;
    f.box.silent = true;
    f.box.messages = {{"quiet", "Subject: quiet\r\n\r\n"}};
    f.box.streamed[1] = {2000, false};
    CollectorLinks links;
    links.limits.clock = &clock;
    EXPECT_FALSE(f.RunToAnEndedConnection(links).completed);
    EXPECT_EQ(f.box.Count("DELE"), 0u);
    EXPECT_EQ(f.Mailbox(), std::vector<std::string>{});
    EXPECT_LE(clock.SteadyMilliseconds(), 61'000);
    EXPECT_TRUE(f.Logged("Message data came slower than 1024 bytes a second"));
}

// A count the run cannot hold, or none, ends it after STAT: nothing is
// fetched or deleted, and the UID list stays as it was.
TEST(CollectorSession, AProvidersNumbersAreReadWithinBounds) {
    const struct {
        std::string stat;
        std::string last;
        const char* logged;
    } cases[] = {
        {"+OK 99999999999999999999 100", "", "message count the collector cannot take"},
        {"+OK -1 0", "", "message count the collector cannot take"},
        {"+OK lots", "", "message count the collector cannot take"},
        {"+OK", "", "message count the collector cannot take"},
        {"+OK 1 10", "+OK -5", "last message number past its count"},
        {"+OK 1 10", "+OK 2", "last message number past its count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stat + " / " + c.last);
        CollectorFixture f;
        f.settings.removeAfterDownload = false;
        f.settings.useLast = !c.last.empty();
        f.box.lastReply = c.last;
        f.box.statReply = c.stat;
        f.box.messages = {{"a", "Subject: a\r\n\r\n"}};
        f.folder.WriteFile("UID/pop.test-jane.dat", "UID=kept\r\n");
        EXPECT_FALSE(f.Run().completed);
        EXPECT_EQ(f.box.commands.size(),
                  f.settings.useLast ? 5u : 4u);  // USER PASS STAT [LAST] QUIT
        EXPECT_TRUE(f.Logged(c.logged));
        EXPECT_EQ(f.UidFile(), "UID=kept\r\n");
        EXPECT_EQ(f.Mailbox(), std::vector<std::string>{});
    }
    // A size LIST gives past what a message may be ends the run there.
    CollectorFixture f;
    f.box.messages = {{"a", "Subject: a\r\n\r\n"}};
    f.box.listed[1] = 999'999'999'999LL;
    EXPECT_FALSE(f.Run().completed);
    EXPECT_EQ(f.box.Count("RETR"), 0u);
    EXPECT_TRUE(f.Logged("message size the collector cannot take"));
}

TEST(CollectorSession, StrayCarriageReturnsEndReplyLines) {
    CollectorFixture f;
    f.box.lineEnd = "\r";
    f.box.piece = 1;
    f.box.messages = {{"a", "Subject: a\r\n\r\nbody\r\n"}};
    auto result = f.Run();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(f.Mailbox(), (std::vector<std::string>{"Subject: a\r\n\r\nbody"}));
}

TEST(CollectorSession, AnEndlessReplyLineEndsTheSession) {
    CollectorFixture f;
    f.box.messages = {{"a", "Subject: a\r\n\r\n"}};
    f.box.onCommand = [&](const std::string& command) {
        if (command == "STAT") f.box.Inject(std::string(20000, 'x'));
    };
    auto result = f.Run();
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(f.box.Count("RETR"), 0u);
    EXPECT_TRUE(f.Logged("[1a] - Error occured while waiting for POP message"));
}

TEST(CollectorSession, AFilteredMessageStaysHeldUntilTheFilterThreadReleasesIt) {
    CollectorFixture f;
    f.settings.ravelinRule = "Strip";
    // Whether or not the filter thread runs yet: the queue takes the message,
    // and it reaches the mailbox only through the filter.
    f.box.messages = {{"a", "Subject: a\r\n\r\n"}};
    f.Run();
    engine::CreateSemaphoresSecondBatch(f.runtime);
    f.box.Commit();
    f.box.messages = {{"b", "Subject: b\r\n\r\n"}};
    f.Run();
    // Each message with its lock and the mark that holds it for the rule.
    EXPECT_EQ(f.Files("users/alice").size(), 6u);
    const auto& queued = f.runtime.attachmentFilterItems.items;
    ASSERT_EQ(queued.size(), 2u);
    for (const auto& [path, rule] : queued) {
        EXPECT_EQ(rule, "Strip");
        const std::string stem = path.substr(0, path.size() - 3);
        EXPECT_TRUE(sys::PathExists(stem + "LCK")) << path;
        EXPECT_EQ(*sys::ReadWholeFile(stem + "RVH"), "Strip") << path;
    }
    EXPECT_EQ(*sys::ReadWholeFile(queued.back().first), "Subject: b\r\n");
    EXPECT_EQ(f.box.Count("DELE"), 1u);  // on disk already: the lock only hides it
    engine::ReleaseSemaphoresSecondBatch(f.runtime);
}

TEST(CollectorSession, LastPassesOverSeenMessagesAndOversizeOnesStayOnTheServer) {
    CollectorFixture f;
    f.settings.useLast = true;
    f.box.lastReply = "+OK 2";
    f.box.messages = {{"a", "S: a\r\n\r\n"},
                      {"b", "S: b\r\n\r\n"},
                      {"c", "S: c\r\n\r\n"},
                      {"d", std::string("S: d\r\n\r\n") + std::string(200, 'x') + "\r\n"}};
    f.settings.enforceMaximum = true;
    f.settings.maximumSize = 100;
    auto result = f.Run();
    EXPECT_EQ(result.stored, 1);
    EXPECT_EQ(f.box.Count("RETR"), 1u);
    EXPECT_EQ(f.box.Count("RETR 3"), 1u);
    EXPECT_EQ(f.box.Count("DELE 4"), 0u);
    EXPECT_TRUE(f.Logged("Message that exceeded max message size was left on the server"));
}

TEST(CollectorSession, LogOnFailuresEndWithQuitAndLeaveTheUidListAlone) {
    CollectorFixture f;
    f.box.password = "other";
    f.box.messages = {{"a", "S: a\r\n\r\n"}};
    f.folder.WriteFile("UID/pop.test-jane.dat", "UID=z\r\n");
    auto result = f.Run();
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(f.box.commands, (std::vector<std::string>{"USER jane", "PASS pw", "QUIT"}));
    EXPECT_TRUE(std::find(f.audits.begin(), f.audits.end(), "602 pop.test Password failed") !=
                f.audits.end());
    // The peer's reply follows the line, so the log says why.
    const auto lines = f.log.OfflineLines();
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Error while sending PASS command") != std::string::npos;
    });
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_NE((at + 1)->find("] < -ERR no"), std::string::npos) << *(at + 1);
    EXPECT_EQ(f.UidFile(), "UID=z\r\n");
}

// A message forwarded outside carries the hop it made here; one that stays
// in a mailbox is stored as it came.
TEST(CollectorSession, ForwardAndHeaderRoutingPlaceTheMessageForItsReader) {
    const std::string wire = "From: Ann <ann@sender.test>\r\nSubject: s\r\n\r\nbody\r\n";
    const std::string stored = "From: Ann <ann@sender.test>\r\nSubject: s\r\n\r\nbody";
    const std::string trace =
        "Received: from pop.test [192.0.2.7] by example.com with POP3 for\r\n"
        " <carol@far.test>;\r\n Sat, 01 Jan 2000 00:00:00 +0000\r\n";
    struct Case {
        int mode;
        std::string forwardAddress;
        std::string folder;                        // where the message must be, released
        std::map<std::string, std::string> files;  // by extension, for the Outbox
    };
    const std::vector<Case> cases = {
        {kForwardMode, "bob@example.com", "users/bob", {}},
        {kForwardMode,
         "carol@far.test",
         "Outbox",
         {{"MSG", trace + stored}, {"MSR", "<ann@sender.test>\r\n<carol@far.test>\r\n"}}},
        {kHeaderRouting, "", "spool", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forwardAddress + " -> " + c.folder);
        CollectorFixture f;
        f.settings.mode = c.mode;
        f.settings.forwardAddress = c.forwardAddress;
        f.box.messages = {{"a", wire}};
        auto result = f.Run();
        EXPECT_EQ(result.stored, 1);
        EXPECT_EQ(result.deleted, 1);
        if (c.files.empty())
            EXPECT_EQ(f.Mailbox(c.folder), (std::vector<std::string>{stored}));
        else
            EXPECT_EQ(f.Contents(c.folder), c.files);
        EXPECT_TRUE(f.Mailbox().empty());
    }
}

TEST(CollectorSession, ForwardToAnUnusableAddressEndsTheRunWithTheMailOnTheServer) {
    CollectorFixture f;
    f.settings.mode = kForwardMode;
    f.settings.forwardAddress = "nobody";
    f.box.messages = {{"a", "S: a\r\n\r\n"}};
    auto result = f.Run();
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(f.box.Count("RETR"), 0u);
    EXPECT_EQ(f.box.Count("DELE"), 0u);
    EXPECT_TRUE(f.Logged("[1a] > Error opening temporary spool file: "));
}

// The outside server deletes a message only once it is stored: a store
// that fails at any step of making it whole leaves nothing behind (no lock,
// no mark, no list, no half message), and the message stays there for the
// next run.
TEST(CollectorSession, AMessageThatCannotBeMadeWholeStaysOnTheServerAndLeavesNothing) {
    struct FailNoMore {
        ~FailNoMore() { testing::FailAtFaultPoint(FaultPoint::kNone); }
    } failNoMore;
    struct Target {
        int mode;
        std::string forwardAddress;
        std::string folder;
    };
    const std::vector<Target> targets = {{kMailboxMode, "", "users/alice"},
                                         {kForwardMode, "carol@far.test", "Outbox"},
                                         {kHeaderRouting, "", "spool"}};
    for (const auto& target : targets) {
        for (common::MailboxStep step :
             {common::MailboxStep::kFlushData, common::MailboxStep::kWriteCompanion,
              common::MailboxStep::kFlushCompanion, common::MailboxStep::kFlushFolder}) {
            SCOPED_TRACE(target.folder + " step " + std::to_string(static_cast<int>(step)));
            CollectorFixture f;
            f.settings.mode = target.mode;
            f.settings.forwardAddress = target.forwardAddress;
            f.settings.removeAfterDownload = true;
            f.box.messages = {{"a", "From: ann@sender.test\r\n\r\nbody\r\n"}};
            testing::FailAtFaultPoint(step);
            auto result = f.Run();
            testing::FailAtFaultPoint(FaultPoint::kNone);
            // Only the Outbox copy has a list for the companion steps to fail.
            const bool companionStep = step == common::MailboxStep::kWriteCompanion ||
                                       step == common::MailboxStep::kFlushCompanion;
            if (companionStep && target.folder != "Outbox") {
                EXPECT_EQ(result.stored, 1);
                continue;
            }
            EXPECT_EQ(result.stored, 0);
            EXPECT_EQ(f.box.Count("DELE"), 0u);
            EXPECT_TRUE(f.Files(target.folder).empty());
            // The Outbox copy is met as a list that could not be written.
            EXPECT_TRUE(f.Logged(target.folder == "Outbox" ? "Error opening recipient list file: "
                                                           : "Removing partial message"));

            f.box.Commit();
            result = f.Run();
            EXPECT_EQ(result.stored, 1);
            EXPECT_EQ(f.box.Count("DELE"), 1u);
            const auto files = f.Files(target.folder);
            EXPECT_EQ(files.size(), target.folder == "Outbox" ? 2u : 1u);
            for (const auto& name : files)
                EXPECT_TRUE(name.ends_with(".MSG") || name.ends_with(".MSR")) << name;
        }
    }
}

TEST(CollectorSession, RedirectSendsOverSmtpOrKeepsTheMessageAsConfigured) {
    const std::string wire = "From: ann@sender.test\r\n\r\n..dot\r\n";
    const std::deque<std::string> accepted = {"220 peer\r\n", "250 hi\r\n", "250 ok\r\n",
                                              "250 ok\r\n",   "354 go\r\n", "250 queued\r\n",
                                              "221 bye\r\n"};
    const std::deque<std::string> refused = {"220 peer\r\n", "250 hi\r\n", "250 ok\r\n",
                                             "550 no such user\r\n", "221 bye\r\n"};
    struct Case {
        std::deque<std::string> replies;
        bool leave;
        std::size_t dele;
        std::size_t inSpool;
    };
    for (const auto& c : std::vector<Case>{
             {accepted, false, 1, 0}, {refused, true, 0, 0}, {refused, false, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.replies.size()) + (c.leave ? " leave" : " spool"));
        CollectorFixture f;
        f.settings.mode = kRedirectMode;
        f.settings.redirectServer = "relay.test:2525";
        f.settings.redirectRecipient = "dest@other.test";
        f.settings.leaveOnRedirectFailure = c.leave;
        f.settings.removeAfterDownload = true;
        f.box.messages = {{"a", wire}};
        testing::ScriptedLinks peer;
        peer.replies = c.replies;
        CollectorLinks links;
        links.sender = &peer;
        f.Run(links);
        EXPECT_EQ(f.box.Count("DELE"), c.dele);
        EXPECT_EQ(f.Mailbox("spool").size(), c.inSpool);
        ASSERT_GE(peer.record.commands.size(), 3u);
        EXPECT_EQ(peer.record.commands[1], "MAIL FROM:<PostMaster@example.com>");
        EXPECT_EQ(peer.record.commands[2], "RCPT TO:<dest@other.test>");
        if (c.dele && !c.inSpool) {
            EXPECT_EQ(peer.record.data,
                      "Received: from pop.test [192.0.2.7] by example.com with POP3 for\r\n"
                      " <dest@other.test>;\r\n Sat, 01 Jan 2000 00:00:00 +0000\r\n"
                      "From: ann@sender.test\r\n\r\n..dot\r\n.\r\n");
        }
    }
}

// The redirect server's 250 places the message: its record and its copy stand
// before QUIT goes, so neither a kill then nor a QUIT never answered has it
// redirected again; a copy that cannot be stored then is lost, not made
// again with a second redirect.
TEST(CollectorSession, RedirectedMessageIsPlacedAtTheRedirectServersAcceptance) {
    struct Case {
        const char* name;
        bool copyFails;
        std::size_t copiesAtQuit;
    };
    for (const Case& c : {Case{"copy stored", false, 1}, Case{"copy fails", true, 0}}) {
        SCOPED_TRACE(c.name);
        CollectorFixture f;
        f.AddAccount("boss");
        f.state.enableManagerCC = true;
        f.state.enableManagerDownloadCC = true;
        f.state.managerCCMailbox.Set("boss@example.com");
        f.settings.mode = kRedirectMode;
        f.settings.redirectServer = "relay.test:2525";
        f.settings.redirectRecipient = "dest@other.test";
        f.settings.leaveOnRedirectFailure = true;
        f.settings.removeAfterDownload = true;
        f.box.messages = {{"a", "From: ann@sender.test\r\n\r\nhi\r\n"}};
        testing::ScriptedLinks peer;
        peer.replies = {"220 peer\r\n", "250 hi\r\n",     "250 ok\r\n",   "250 ok\r\n",
                        "354 go\r\n",   "250 queued\r\n", testing::kClose};
        std::string recordAtQuit;
        std::vector<std::string> copiesAtQuit;
        peer.onCommand = [&](const std::string& command) {
            // A store commit fails from the data on: the copy's, after the 250.
            if (command == "DATA" && c.copyFails)
                testing::FailAtFaultPoint(common::MailboxStep::kRemoveMark);
            if (command != "QUIT") return;
            auto text = sys::ReadWholeFile(f.folder.Path("UID/pop.test-jane.stored"));
            if (text.ok()) recordAtQuit = *text;
            copiesAtQuit = f.Files("users/boss");
        };
        CollectorLinks links;
        links.sender = &peer;
        f.Run(links);
        testing::FailAtFaultPoint(FaultPoint::kNone);
        EXPECT_NE(recordAtQuit.find(" UID=a\r\n"), std::string::npos) << recordAtQuit;
        EXPECT_EQ(copiesAtQuit.size(), c.copiesAtQuit) << ::testing::PrintToString(copiesAtQuit);
        EXPECT_EQ(f.Files("users/boss"), copiesAtQuit);
        EXPECT_EQ(f.box.Count("DELE"), 1u);
        EXPECT_TRUE(f.Files("spool").empty());
        EXPECT_EQ(f.Logged("Copies of a redirected message could not be stored"), c.copyFails);
    }
}

TEST(CollectorSession, OversizeMessagesArriveAsHeaderWithNoteAndTheSenderIsTold) {
    const std::string big = std::string(2000, 'x') + "\r\n";
    CollectorFixture f;
    f.settings.enforceMaximum = true;
    f.settings.headerOnlyOversize = true;
    f.settings.tellSender = true;
    f.settings.maximumSize = 1024;
    f.box.messages = {
        {"a", "From: ann@far.test\r\nSubject: big\r\n\r\n" + big},
        {"b",
         "From: bob@example.com\r\nContent-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n" + big}};
    auto result = f.Run();
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(result.deleted, 2);
    EXPECT_EQ(f.box.Count("TOP"), 2u);
    EXPECT_EQ(f.box.Count("RETR"), 0u);
    const std::string note =
        "\r\n\r\n\r\n\r\nThe body of this message was truncated due to exceeding the maximum\r\n"
        "allowed inbound message size.  The subject and original sender remain\r\n"
        "the same for your reference.\r\n";
    EXPECT_EQ(f.Mailbox(),
              (std::vector<std::string>{
                  "From: ann@far.test\r\nSubject: big\r\n" + note,
                  "From: bob@example.com\r\nContent-Type: multipart/mixed; boundary=\"zz\"\r\n"
                  "\r\n\r\n\r\n\r\n--zz\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" +
                      note.substr(4) + "\r\n\r\n--zz--\r\n"}));
    // The outside sender's notice waits in the Outbox, the local one's in the spool.
    auto outbox = f.Contents("Outbox");
    EXPECT_EQ(outbox["MSR"], "<Postmaster@example.com>\r\n<ann@far.test>\r\n");
    EXPECT_NE(outbox["MSG"].find("To: ann@far.test\r\nSubject: Mail delivery failure "
                                 "notification - Message too large\r\n\r\n"
                                 "A message that you sent was larger than the locally defined\r\n"
                                 "maximum message size of 1Kb.  The body of this message\r\n"),
              std::string::npos);
    EXPECT_NE(outbox["MSG"].find("--------- Original message header ---------\r\n\r\n"
                                 "From: ann@far.test\r\nSubject: big\r\n"),
              std::string::npos);
    EXPECT_EQ(outbox.count("LCK"), 0u);
    auto spool = f.Mailbox("spool");
    ASSERT_EQ(spool.size(), 1u);
    EXPECT_NE(spool[0].find("To: bob@example.com\r\n"), std::string::npos);
}

// A header longer than a small maximum still arrives for an oversize message.
TEST(CollectorSession, TheHeaderOfAnOversizeMessageMayPassTheMaximum) {
    CollectorFixture f;
    f.settings.enforceMaximum = true;
    f.settings.headerOnlyOversize = true;
    f.settings.maximumSize = 10;
    f.box.messages = {{"a", "Subject: a header longer than ten bytes\r\n\r\nbody\r\n"}};
    EXPECT_EQ(f.Run().stored, 1);
    const auto stored = f.Mailbox();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].rfind("Subject: a header longer than ten bytes\r\n\r\n", 0), 0u);
    EXPECT_EQ(f.box.Count("RETR"), 0u);
}

// The whole message that RETR brings in place of TOP passes the limit too.
TEST(CollectorSession, WithoutTopTheOversizeMessageStaysOnTheServer) {
    CollectorFixture f;
    f.settings.enforceMaximum = true;
    f.settings.headerOnlyOversize = true;
    f.settings.maximumSize = 10;
    f.box.top = false;
    f.box.messages = {{"a", "Subject: whole\r\n\r\nall of it\r\n"}};
    f.Run();
    EXPECT_EQ(f.Mailbox(), std::vector<std::string>{});
    EXPECT_EQ(f.box.Count("DELE"), 0u);
    EXPECT_TRUE(f.Logged("Host does not support TOP, attempting full download"));
    EXPECT_TRUE(f.Logged("Message that exceeded max message size was left on the server"));
}

TEST(CollectorSession, DoublePassFetchesLargeMessagesOnASecondConnectionOnce) {
    CollectorFixture f;
    f.settings.doublePass = true;
    f.settings.cutOff = 40;
    f.settings.removeAfterDownload = false;
    const std::string large = "Subject: large\r\n\r\n" + std::string(60, 'y') + "\r\n";
    f.box.messages = {{"s", "Subject: small\r\n\r\n"}, {"l", large}};
    std::vector<std::string> firstPass;
    CollectorLinks links;
    links.reconnect = [&]() -> std::optional<CollectorLinks::Reconnected> {
        firstPass = f.box.commands;
        f.box.Commit();
        return CollectorLinks::Reconnected{&f.box, "2b"};
    };
    auto result = f.Run(links);
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.passes, 2);
    EXPECT_EQ(std::count(firstPass.begin(), firstPass.end(), "RETR 1"), 1);
    EXPECT_EQ(std::count(firstPass.begin(), firstPass.end(), "RETR 2"), 0);
    EXPECT_EQ(f.box.commands.back(), "QUIT");
    EXPECT_EQ(f.box.Count("RETR"), 1u);  // the second pass: only the large one
    EXPECT_EQ(f.box.Count("RETR 2"), 1u);
    EXPECT_EQ(f.Mailbox().size(), 2u);
    EXPECT_EQ(f.UidFile(), "UID=l\r\nUID=s\r\n");
    EXPECT_TRUE(f.Logged("[1a] - 0Kb Message left on server for second pass"));
}

TEST(CollectorSession, TheAccountsForwardingFollowsAMailboxDownload) {
    CollectorFixture f;
    f.AddAccount("fwd", "bob@example.com", /*keepCopy=*/false);
    f.AddAccount("out", "dave@far.test", /*keepCopy=*/true);
    f.box.messages = {{"a", "From: ann@sender.test\r\n\r\nhello\r\n"}};
    f.settings.mailboxAccount = "fwd";
    f.Run();
    EXPECT_TRUE(f.Mailbox("users/fwd").empty());
    EXPECT_EQ(f.Mailbox("users/bob"),
              (std::vector<std::string>{"From: ann@sender.test\r\n\r\nhello"}));

    f.box.Commit();
    f.box.messages = {{"b", "From: ann@sender.test\r\n\r\nagain\r\n"}};
    f.settings.mailboxAccount = "out";
    f.Run();
    auto outbox = f.Contents("Outbox");
    // Named as local delivery names a forwarded copy's list.
    EXPECT_EQ(outbox["msr"], "<ann@sender.test>\r\n<dave@far.test>\r\n");
    // The copy sent on carries the hop; the mailbox copy stays as it came.
    EXPECT_EQ(outbox["MSG"],
              "Received: from pop.test [192.0.2.7] by example.com with POP3 for\r\n"
              " <dave@far.test>;\r\n Sat, 01 Jan 2000 00:00:00 +0000\r\n"
              "From: ann@sender.test\r\n\r\nagain");
    EXPECT_EQ(f.Mailbox("users/out"),
              (std::vector<std::string>{"From: ann@sender.test\r\n\r\nagain"}));

    // As an attachment: the server's header, the wrapper, the message, the
    // closing delimiter.
    auto record = *f.state.users->FindUser("out");
    record.forwardAsAttachment = true;
    ASSERT_EQ(f.state.users->ReplaceUser(record), 0);
    for (const auto& name : f.Files("Outbox"))
        (void)RemoveFileIfPresent(f.folder.Path("Outbox/" + name));
    f.box.Commit();
    f.box.messages = {{"c", "From: ann@sender.test\r\n\r\nwrapped\r\n"}};
    f.Run();
    const std::string wrapped = f.Contents("Outbox")["MSG"];
    EXPECT_NE(wrapped.find("From: VeltraneServer@example.com\r\nTo: dave@far.test\r\n"
                           "Subject: Auto forward message attached\r\nMime-Version: 1.00\r\n"),
              std::string::npos)
        << wrapped;
    EXPECT_NE(wrapped.find("Content-Disposition: inline\r\n\r\nFrom: ann@sender.test\r\n\r\n"
                           "wrapped\r\n------------"),
              std::string::npos)
        << wrapped;
    EXPECT_EQ(wrapped.substr(wrapped.size() - 4), "--\r\n");
}

// The account's forwarded copy and the oversize notice to the sender are let
// go with the message, before the outside server is told to delete it: when
// one cannot be made, or a later copy fails, nothing was stored or queued and
// the message stays there; the next run makes one copy of each.
TEST(CollectorSession, ForwardsAndNoticesCommitWithTheMessageOrItStaysOnTheServer) {
    struct FailNoMore {
        ~FailNoMore() { testing::FailAtFaultPoint(FaultPoint::kNone); }
    } failNoMore;
    const std::string big = std::string(2000, 'x') + "\r\n";
    struct Case {
        const char* name;
        std::string account;
        bool oversize;
        bool outboxIsFile;  // else the commit of the message and its copies fails
        std::size_t mailboxAfter;
    };
    for (const Case& c :
         {Case{"forward", "fwd", false, true, 0}, Case{"notice", "alice", true, true, 1},
          Case{"forward before a failed copy", "out", false, false, 1}}) {
        SCOPED_TRACE(c.name);
        CollectorFixture f;
        f.AddAccount("fwd", "dave@far.test", /*keepCopy=*/false);
        f.AddAccount("out", "dave@far.test", /*keepCopy=*/true);
        f.AddAccount("boss");
        f.settings.mailboxAccount = c.account;
        f.settings.removeAfterDownload = true;
        f.settings.enforceMaximum = c.oversize;
        f.settings.headerOnlyOversize = c.oversize;
        f.settings.tellSender = c.oversize;
        f.settings.maximumSize = 1024;
        f.box.messages = {{"a", "From: ann@far.test\r\n\r\n" + (c.oversize ? big : "hi\r\n")}};
        if (c.outboxIsFile) {
            std::filesystem::remove_all(f.folder.Path("Outbox"));
            f.folder.WriteFile("Outbox", "");
        } else {
            f.state.enableManagerCC = true;
            f.state.enableManagerDownloadCC = true;
            f.state.managerCCMailbox.Set("boss@example.com");
            testing::FailAtFaultPoint(common::MailboxStep::kWriteBatchRecord);
        }
        f.Run();
        EXPECT_EQ(f.box.Count("DELE"), 0u);
        EXPECT_TRUE(f.Mailbox("users/" + c.account).empty());
        EXPECT_TRUE(f.Files("users/boss").empty());
        if (!c.outboxIsFile) {
            EXPECT_TRUE(f.Files("Outbox").empty());
        }

        testing::FailAtFaultPoint(FaultPoint::kNone);
        if (c.outboxIsFile) {
            std::filesystem::remove(f.folder.Path("Outbox"));
            f.folder.MakeFolder("Outbox");
        }
        f.box.Commit();
        f.Run();
        EXPECT_EQ(f.box.Count("DELE"), 1u);
        EXPECT_EQ(f.Mailbox("users/" + c.account).size(), c.mailboxAfter);
        const auto outbox = f.Files("Outbox");
        EXPECT_EQ(outbox.size(), 2u) << ::testing::PrintToString(outbox);
        EXPECT_EQ(f.Contents("Outbox").count("LCK"), 0u);
    }
}

TEST(CollectorDelivery, TruncationNoteFollowsTheBoundaryAndTheTemplate) {
    EXPECT_EQ(QuotedBoundary("multipart/mixed; BOUNDARY=\"a b\""),
              std::optional<std::string>("a b"));
    EXPECT_EQ(QuotedBoundary("multipart/mixed; boundary=plain"), std::nullopt);
    EXPECT_EQ(QuotedBoundary("text/plain"), std::nullopt);
    EXPECT_EQ(TruncationNote(std::nullopt, std::string("Cut.")), "\r\n\r\n\r\n\r\nCut.\r\n");
    EXPECT_EQ(TruncationNote(std::string("q"), std::string("Cut.")),
              "\r\n\r\n\r\n\r\n--q\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
              "\r\n\r\nCut.\r\n\r\n\r\n--q--\r\n");
}

}  // namespace
}  // namespace veltrane::mail
