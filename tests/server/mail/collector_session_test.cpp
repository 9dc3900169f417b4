// The collector's dialogue against a scripted POP3 mailbox.

#include "server/mail/collector_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/des.h"
#include "platform/sys/file.h"
#include "tests/server/mail/mail_fixture.h"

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
    // Ends reply lines only; message text and its closing dot keep CR LF. The constructor has
    // already queued the greeting with the default, so a test that changes this still gets its
    // first greeting with CR LF.
    std::string lineEnd = "\r\n";
    std::string password = "pw";
    bool uidl = true;
    // The whole reply to LAST. The default refuses the command, so a test sets it only when the
    // session is to be told of seen messages.
    std::string lastReply = "-ERR unknown";
    // Message numbers whose RETR is refused while LIST and UIDL still answer for them. They count
    // from 1 in the current mailbox, so they may mean other messages after Commit().
    std::set<int> retrFails;
    std::size_t piece = 7;
    std::function<void(const std::string&)> onCommand;

    ScriptedMailbox() { out_ = "+OK ready" + lineEnd; }

    // Runs the server side at once: the command is recorded, the hook runs, and the reply is
    // queued in out_ for Receive to hand out. The hook comes before the reply, so it sees the disk
    // as it was when the command was sent.
    bool Send(std::string_view text) override {
        // Cuts the CR LF without looking at it, so a command must arrive whole, in one call, with
        // its line end.
        std::string command(text.substr(0, text.size() - 2));
        commands.push_back(command);
        if (onCommand) onCommand(command);
        const std::string verb = command.substr(0, command.find(' '));
        // The min keeps the pointer inside the string when there is no argument. For "STAT" it is
        // min(4, 5) = 4, the terminating null, which atoi reads as 0, a number live() refuses.
        const int n = std::atoi(command.c_str() + std::min(command.size(), verb.size() + 1));
        auto ok = [&](const std::string& rest) { out_ += "+OK " + rest + lineEnd; };
        // A message marked deleted is refused from then on, but the numbers of the others do not
        // move within a session.
        auto live = [&] {
            return n >= 1 && n <= static_cast<int>(messages.size()) && !deleted_.count(n);
        };
        if (verb == "USER")
            ok("");
        else if (verb == "PASS")
            out_ += command == "PASS " + password ? "+OK in" + lineEnd : "-ERR no" + lineEnd;
        else if (verb == "STAT")
            ok(std::to_string(messages.size()) + " 0");
        else if (verb == "LAST")
            out_ += lastReply + lineEnd;
        else if (verb == "UIDL")
            out_ += uidl && live()
                        ? "+OK " + std::to_string(n) + " " + messages[n - 1].uid + lineEnd
                        : "-ERR" + lineEnd;
        else if (verb == "LIST")
            out_ += live() ? "+OK " + std::to_string(n) + " " +
                                 std::to_string(messages[n - 1].wire.size()) + lineEnd
                           : "-ERR" + lineEnd;
        else if (verb == "RETR") {
            if (!live() || retrFails.count(n))
                out_ += "-ERR no such" + lineEnd;
            else
                out_ += "+OK" + lineEnd + messages[n - 1].wire + ".\r\n";
        } else if (verb == "DELE") {
            // Only marks the message. Erasing it here would shift the numbers the session still
            // has to ask for.
            deleted_.insert(n);
            ok("");
        } else
            ok("");
        return true;
    }
    int Receive(char* buffer, int size) override {
        if (out_.empty()) return 0;
        // Caps each read at piece bytes so that replies arrive split. With 7, the greeting "+OK
        // ready" and its CR LF, 11 bytes, comes as "+OK rea" and then the remaining 4.
        const std::size_t n = std::min({out_.size(), piece, static_cast<std::size_t>(size)});
        std::memcpy(buffer, out_.data(), n);
        out_.erase(0, n);
        return static_cast<int>(n);
    }
    // QUIT commits the deletions, as a POP3 server does.
    void Commit() {
        // Call this between two runs: it renumbers what is left from 1, empties the command record
        // so that Count starts afresh, and queues the greeting the next session waits for.
        // retrFails and onCommand stay as they were.
        std::vector<Message> kept;
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (!deleted_.count(static_cast<int>(i + 1))) kept.push_back(messages[i]);
        messages = kept;
        deleted_.clear();
        commands.clear();
        out_ = "+OK ready" + lineEnd;
    }
    // Matches by prefix: "RETR" counts every download, "RETR 3" one message, though it would also
    // match "RETR 30".
    std::size_t Count(const std::string& verb) const {
        return static_cast<std::size_t>(
            std::count_if(commands.begin(), commands.end(),
                          [&](const std::string& c) { return c.rfind(verb, 0) == 0; }));
    }

  private:
    std::string out_;
    std::set<int> deleted_;
};

// One account, "alice", and one collector that delivers to her from the scripted mailbox. Settings
// can be changed until Run() is called, as each run reads them anew.
struct CollectorFixture : testing::MailFixture {
    CollectorSettings settings;
    ScriptedMailbox box;
    std::vector<std::string> audits;

    CollectorFixture() {
        AddAccount("alice");
        settings.host = "pop.test";
        settings.user = "jane";
        settings.passwordText = common::EncryptCollectorPassword("pw", "pop.test");
        settings.enabled = true;
        settings.mode = kMailboxMode;
        settings.mailboxAccount = "alice";
        engine::PopCollectorEntry entry;
        entry.host = "pop.test";
        entry.user = "jane";
        // Replaces the whole list, so list[0] in Known() is this collector. Its host and user are
        // the same as in the settings.
        state.popCollectors.Write([&](auto& list) { list = {entry}; });
        context.hooks.audit = [this](int event, std::string_view a, std::string_view b, long long) {
            audits.push_back(std::to_string(event) + " " + std::string(a) + " " + std::string(b));
        };
    }
    std::set<std::string> Known() {
        return state.popCollectors.Read([](const auto& list) { return list[0].uids; });
    }
    // Each run starts from the ids the shared state holds at that moment. The check on QUIT stands
    // here so that failed sessions are held to it as well.
    CollectorRunResult Run() {
        auto result = RunCollectorSession(context, settings, box, Known(), "1a");
        EXPECT_EQ(box.commands.back(), "QUIT");
        return result;
    }
    // The contents of alice's stored messages, sorted.
    std::vector<std::string> Mailbox() {
        std::vector<std::string> contents;
        for (const auto& name : Files("users/alice")) {
            // Anything but a .MSG file fails the test, so a lock file left after delivery is
            // caught by every test that looks at the mailbox.
            EXPECT_EQ(name.substr(name.size() - 4), ".MSG") << "left behind: " << name;
            contents.push_back(*sys::ReadWholeFile(folder.Path("users/alice/" + name)));
        }
        std::sort(contents.begin(), contents.end());
        return contents;
    }
    std::string UidFile() {
        auto text = sys::ReadWholeFile(folder.Path("UID/pop.test-jane.dat"));
        // A missing file reads as "(none)", which keeps it apart from a file that exists but is
        // empty.
        return text.ok() ? *text : "(none)";
    }
};

TEST(CollectorSession, StoresEveryMessageAsReceivedAndDeletesOnlyWhatIsOnDisk) {
    CollectorFixture f;
    f.box.messages = {{"u1", "Subject: one\r\n\r\n..dot line\r\nend\r\n"},
                      {"u2", "Subject: two\r\n\r\n"},
                      {"u3", "Subject: three\r\n\r\nx\r\n"}};
    f.box.retrFails = {2};
    // At each DELE the message it names must already be in the mailbox.
    std::size_t storedAtDele = 0;
    f.box.onCommand = [&](const std::string& command) {
        if (command.rfind("DELE", 0) == 0) {
            // Counted before the comparison: the first DELE expects 1 stored file and the second
            // 2. Downloading everything first and deleting afterwards would show 2 files at the
            // first DELE and fail.
            ++storedAtDele;
            EXPECT_EQ(f.Mailbox().size(), storedAtDele);
        }
    };

    auto result = f.Run();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(result.deleted, 2);
    // The doubled dot stays as it came over the wire, while the CR LF before the closing dot is
    // not stored.
    EXPECT_EQ(f.Mailbox(), (std::vector<std::string>{"Subject: one\r\n\r\n..dot line\r\nend",
                                                     "Subject: three\r\n\r\nx"}));
    EXPECT_EQ(f.box.Count("DELE 2"), 0u);
    // A safe copy of each download stays in the Safe folder.
    std::vector<std::string> safe;
    for (const auto& name : f.Files("Safe"))
        safe.push_back(*sys::ReadWholeFile(f.folder.Path("Safe/" + name)));
    std::sort(safe.begin(), safe.end());
    EXPECT_EQ(safe, f.Mailbox());
    EXPECT_EQ(f.box.Count("UIDL"), 0u);  // ids are only checked when mail is left
    EXPECT_TRUE(f.Logged("[1a] > PASS ******"));
    EXPECT_FALSE(f.Logged("PASS pw"));

    // The failed one comes at the next run.
    f.box.Commit();
    f.box.retrFails.clear();
    // The DELE hook is still in place and its counter goes on from 2, so this deletion expects 3
    // stored files.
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
    // Commit() emptied the command record, so this is the second run alone: a and b were not
    // downloaded again.
    EXPECT_EQ(f.box.Count("RETR"), 1u);
    EXPECT_EQ(f.UidFile(), "UID=a\r\nUID=b\r\nUID=c\r\n");

    // a went from the server, d arrived: the file is rewritten from what the
    // server holds.
    f.box.Commit();
    f.box.messages.erase(f.box.messages.begin());
    f.box.messages.push_back({"d", "Subject: d\r\n\r\n"});
    EXPECT_EQ(f.Run().stored, 1);
    EXPECT_EQ(f.UidFile(), "UID=b\r\nUID=c\r\nUID=d\r\n");
    // a left the server but its stored copy stays: a, b, c and d make 4.
    EXPECT_EQ(f.Mailbox().size(), 4u);

    // An empty mailbox removes the file.
    f.box.Commit();
    f.box.messages.clear();
    EXPECT_TRUE(f.Run().completed);
    EXPECT_EQ(f.UidFile(), "(none)");
    EXPECT_TRUE(f.Known().empty());
}

TEST(CollectorSession, StrayCarriageReturnsEndReplyLines) {
    CollectorFixture f;
    // The named filter rule sees the whole message before it is released.
    std::vector<std::string> filtered;
    f.settings.ravelinRule = "Strip";
    f.context.hooks.ravelinRuleLookup = [&](int, const std::string& path, const std::string& rule) {
        filtered.push_back(rule + " " + *sys::ReadWholeFile(path));
        // The path with its last three letters changed to LCK is the lock file, which must still
        // exist while the rule works on the message.
        EXPECT_TRUE(sys::PathExists(path.substr(0, path.size() - 3) + "LCK"));
    };
    f.box.lineEnd = "\r";
    // With one byte per read, a CR arrives with nothing after it, so the session cannot look ahead
    // for an LF before ending the line.
    f.box.piece = 1;
    f.box.messages = {{"a", "Subject: a\r\n\r\nbody\r\n"}};
    auto result = f.Run();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(f.Mailbox(), (std::vector<std::string>{"Subject: a\r\n\r\nbody"}));
    EXPECT_EQ(filtered, (std::vector<std::string>{"Strip Subject: a\r\n\r\nbody"}));
}

TEST(CollectorSession, LastPassesOverSeenMessagesAndOversizeOnesStayOnTheServer) {
    CollectorFixture f;
    f.settings.useLast = true;
    // Messages 1 and 2 count as seen, which leaves 3 and 4 to consider.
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
    // The id z is not on the server, so a session that rewrote the file from the mailbox after the
    // failed log-on would lose it.
    f.folder.WriteFile("UID/pop.test-jane.dat", "UID=z\r\n");
    auto result = f.Run();
    EXPECT_FALSE(result.completed);
    // The full list shows that nothing is asked of the mailbox once PASS is refused.
    EXPECT_EQ(f.box.commands, (std::vector<std::string>{"USER jane", "PASS pw", "QUIT"}));
    EXPECT_TRUE(std::find(f.audits.begin(), f.audits.end(), "602 pop.test Password failed") !=
                f.audits.end());
    EXPECT_TRUE(f.Logged("Error while sending PASS command"));
    EXPECT_EQ(f.UidFile(), "UID=z\r\n");
}

}  // namespace
}  // namespace veltrane::mail
