// The session against a scripted byte stream (how replies are cut into reads)
// and against the fake news server (what goes over the wire).
#include "newsadmin/news_admin_session.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/support/newsadmin_fake_server.h"

namespace veltrane::newsadmin {
namespace {

// Hands out the given pieces, one per read; then reports the server closed.
class ScriptedConnection : public NewsConnection {
  public:
    // The string for what is sent is borrowed and must outlive the connection. The tests declare
    // it before the session, so it is destroyed after it.
    explicit ScriptedConnection(std::deque<std::string> reads, std::string* sent)
        : reads_(std::move(reads)), sent_(sent) {}
    // Records the bytes and reports success. Nothing here depends on what was sent: the script
    // answers in its own order.
    sys::Status SendAll(std::string_view data, std::chrono::milliseconds) override {
        *sent_ += data;
        return {};
    }
    sys::Result<std::size_t> Receive(char* data, std::size_t max,
                                     std::chrono::milliseconds) override {
        // Zero bytes with no error is how a closed connection is reported, so a script must not
        // contain an empty piece.
        if (reads_.empty()) return std::size_t{0};
        std::string& next = reads_.front();
        // A piece longer than the caller's buffer is handed out over several reads: 10 bytes with
        // room for 4 come as 4, 4 and 2. Two pieces are never joined in one read, so the cuts a
        // test writes are kept.
        std::size_t n = std::min(max, next.size());
        next.copy(data, n);
        next.erase(0, n);
        if (next.empty()) reads_.pop_front();
        return n;
    }

  private:
    std::deque<std::string> reads_;
    std::string* sent_;
};

// The connector keeps its own copy of the script, so each connection it makes starts from the
// first piece, while they share the one string for what was sent.
SessionOptions Scripted(std::deque<std::string> reads, std::string* sent) {
    SessionOptions options;
    options.connector =
        [reads, sent](const std::string&, std::uint16_t,
                      std::chrono::milliseconds) -> sys::Result<std::unique_ptr<NewsConnection>> {
        return std::unique_ptr<NewsConnection>(std::make_unique<ScriptedConnection>(reads, sent));
    };
    return options;
}

TEST(NewsAdminSession, StatusTestLooksAtTheFirstByteOnly) {
    struct Case {
        std::string status;
        bool success;
    } cases[] = {{"200 ok", true},    {"211 3 1 3 g", true}, {"2", true},         {"2xyz", true},
                 {"100 info", false}, {"480 no", false},     {"500 what", false}, {"", false}};
    for (const Case& c : cases) {
        std::string sent;
        // The first two lines answer the greeting and the login, so the status under test is the
        // reply to the command that follows.
        NewsAdminSession session(
            Scripted({"200 hi\r\n", "200 admin\r\n", c.status + "\r\n"}, &sent));
        ASSERT_EQ(session.OpenAdminSession("news", "pw"), OpenResult::Connected);
        EXPECT_EQ(session.Command({"!X"}), c.success) << c.status;
        EXPECT_EQ(session.Reply(), c.status);
    }
}

// The administration lists are not dot-stuffed: a leading full stop is part
// of the name it begins.
TEST(NewsAdminSession, ListsAreJoinedAcrossReadsAndKeepLeadingFullStops) {
    std::string sent;
    // The first piece holds both the greeting and the login reply, so what is left over from one
    // read must be kept for the next. Later cuts fall inside the status line, inside "first" and
    // inside the closing full stop line.
    NewsAdminSession session(Scripted({"200 hi\r\n200 admin\r\n", "215 list", " follows\r\nfir",
                                       "st\r\n.hidden\r\n", "\r\n", ".", "\r\n"},
                                      &sent));
    ASSERT_EQ(session.OpenAdminSession("news", ""), OpenResult::Connected);
    EXPECT_EQ(sent, "!ADMINISTRATOR MODE \r\n");
    std::vector<std::string> lines;
    ASSERT_TRUE(session.ReadList([&](const std::string& l) { lines.push_back(l); }));
    // The empty line is an entry like the others; the list ends at a line that is a full stop and
    // nothing more.
    EXPECT_EQ(lines, (std::vector<std::string>{"first", ".hidden", ""}));
    EXPECT_EQ(session.Reply(), "215 list follows");
}

TEST(NewsAdminSession, EveryCutOfAReplyReadsTheSame) {
    const std::string login = "200 hi\r\n200 admin\r\n";
    const std::string reply = "224 overview\r\n1\tone\r\n.2\ttwo\r\n\r\n.\r\n";
    const std::vector<std::string> expected{"1\tone", ".2\ttwo", ""};
    std::vector<std::deque<std::string>> scripts;
    // Starts at 1 and stops before the end, because an empty piece would read as a closed
    // connection. The reply has 34 bytes, so there are 33 cuts, among them those between a
    // carriage return and its line feed.
    for (std::size_t cut = 1; cut < reply.size(); ++cut)
        scripts.push_back({login, reply.substr(0, cut), reply.substr(cut)});
    // The last script hands out the reply one byte at a time.
    std::deque<std::string> bytes{login};
    for (char c : reply) bytes.push_back(std::string(1, c));
    scripts.push_back(bytes);
    for (const auto& script : scripts) {
        std::string sent;
        NewsAdminSession session(Scripted(script, &sent));
        ASSERT_EQ(session.OpenAdminSession("news", "pw"), OpenResult::Connected);
        std::vector<std::string> lines;
        ASSERT_TRUE(session.ReadList([&](const std::string& l) { lines.push_back(l); }));
        // The size printed on failure tells which kind of script it was: 3 pieces for a single
        // cut, 35 for single bytes.
        EXPECT_EQ(lines, expected) << script.size();
        EXPECT_EQ(session.Reply(), "224 overview");
    }
}

TEST(NewsAdminSession, AListCutShortIsAFailure) {
    std::string sent;
    NewsAdminSession session(Scripted({"200 hi\r\n", "200 a\r\n", "215 list\r\none\r\n"}, &sent));
    ASSERT_EQ(session.OpenAdminSession("news", "pw"), OpenResult::Connected);
    std::vector<std::string> lines;
    EXPECT_FALSE(session.ReadList([&](const std::string& l) { lines.push_back(l); }));
    // Lines are passed on as they arrive, so the caller has already received some when the failure
    // is known and must go by the returned value.
    EXPECT_EQ(lines, std::vector<std::string>{"one"});
    // The reason takes the place of the status line "215 list", so Reply() explains the failure.
    EXPECT_EQ(session.Reply(), "The server closed the connection.");
}

TEST(NewsAdminSession, TakeLine) {
    std::string line = "unchanged";
    EXPECT_EQ(NewsAdminSession::TakeLine("", line), -1);
    EXPECT_EQ(NewsAdminSession::TakeLine("no end", line), -1);
    EXPECT_EQ(line, "unchanged");
    // The result is the position just after the line end, ready to be the start of the next call:
    // "ab" and its line end take 4, "cd" brings it to 8. Without a complete line the result is -1
    // and the string is left alone.
    EXPECT_EQ(NewsAdminSession::TakeLine("ab\r\ncd\r\n", line), 4);
    EXPECT_EQ(line, "ab");
    EXPECT_EQ(NewsAdminSession::TakeLine("ab\r\ncd\r\n", line, 4), 8);
    EXPECT_EQ(line, "cd");
    EXPECT_EQ(NewsAdminSession::TakeLine("ab\r\ncd\r\n", line, 8), -1);
}

TEST(NewsAdminSession, ServerAddress) {
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        // Without a colon the port is 119, the standard one for NNTP. A port that is written must
        // be a whole number from 1 to 65535; 65536 would wrap to 0 in this type.
        std::uint16_t port;
    } cases[] = {{"news.example.org", true, "news.example.org", 119},
                 {"127.0.0.1:1190", true, "127.0.0.1", 1190},
                 {"host:65535", true, "host", 65535},
                 {"host:", false, "", 0},
                 {"host:0", false, "", 0},
                 {"host:65536", false, "", 0},
                 {"host:12x", false, "", 0},
                 {":119", false, "", 0},
                 {"", false, "", 0}};
    for (const Case& c : cases) {
        auto address = ParseServerAddress(c.text);
        ASSERT_EQ(address.ok(), c.ok) << c.text;
        // A refused address has no value to look into, so the host and port of those cases are not
        // compared.
        if (!c.ok) continue;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

TEST(NewsAdminSession, OpenAgainstTheFakeServer) {
    fake::Server server;
    NewsAdminSession session;
    EXPECT_EQ(session.OpenAdminSession(server.Address(), "secret"), OpenResult::Connected);
    session.EndSession(EndMode::Quit);

    // The same session object is opened again after it was ended. The password differs in one
    // capital letter, so the comparison minds case.
    EXPECT_EQ(session.OpenAdminSession(server.Address(), "Secret"), OpenResult::LoginFailed);
    EXPECT_EQ(session.Reply(), "481 Administration password rejected");
    session.EndSession(EndMode::Quit);
    EXPECT_EQ(server.TakeReceived(),
              (std::vector<std::string>{"!ADMINISTRATOR MODE secret", "QUIT",
                                        "!ADMINISTRATOR MODE Secret", "QUIT"}));

    fake::Behaviour unwilling;
    unwilling.greeting = "502 Service unavailable";
    server.SetBehaviour(unwilling);
    // The greeting does not begin with 2, so no login is tried. A port that cannot be read gives
    // the same result, and Reply() tells the two apart.
    EXPECT_EQ(session.OpenAdminSession(server.Address(), "secret"), OpenResult::GreetingFailed);
    EXPECT_EQ(session.OpenAdminSession("127.0.0.1:x", "secret"), OpenResult::GreetingFailed);
    EXPECT_EQ(session.Reply(), "The port \"x\" is not a number from 1 to 65535.");
}

TEST(NewsAdminSession, NothingListensThere) {
    std::string address;
    {
        // The address outlives the server, which is gone at the end of the scope, so the
        // connection attempt finds nobody there.
        fake::Server gone;
        address = gone.Address();
    }
    NewsAdminSession session;
    EXPECT_EQ(session.OpenAdminSession(address, "secret"), OpenResult::GreetingFailed);
}

TEST(NewsAdminSession, EveryReadHasATimeOut) {
    fake::Behaviour behaviour;
    behaviour.silentCommands = {"!GROUPLIST"};
    fake::Server server({}, behaviour);
    SessionOptions options;
    // Short, so that the test waits a fifth of a second for the answer that does not come.
    options.timeout = std::chrono::milliseconds(200);
    NewsAdminSession session(options);
    ASSERT_EQ(session.OpenAdminSession(server.Address(), "secret"), OpenResult::Connected);
    EXPECT_FALSE(session.Send({"!GROUPLIST"}) && session.ReadList([](const std::string&) {}));
    // The line above would also hold if sending had failed; this text shows that it was the wait
    // that ran out.
    EXPECT_NE(session.Reply().find("did not answer"), std::string::npos) << session.Reply();
}

TEST(NewsAdminSession, RepliesLongerThanAnyFixedBuffer) {
    fake::State state;
    for (int i = 0; i < 400; ++i)
        state.groups.push_back(fake::Newsgroup{"group.number." + std::to_string(i)});
    fake::Behaviour behaviour;
    // Cuts the long reply into many pieces, so the block has to be put together from several
    // reads.
    behaviour.chunk = 1000;
    fake::Server server(state, behaviour);
    NewsAdminSession session;
    ASSERT_EQ(session.OpenAdminSession(server.Address(), "secret"), OpenResult::Connected);
    std::string block;
    ASSERT_TRUE(session.Send({"!LIST"}) && session.ReadToTerminator(block));
    EXPECT_GT(block.size(), 8000u);
    std::string line;
    // ReadToTerminator gives the block as it came, with its status line and closing full stop.
    // This first call steps over the status line, so that it is not counted as a group.
    long at = NewsAdminSession::TakeLine(block, line);
    int count = 0;
    while ((at = NewsAdminSession::TakeLine(block, line, at)) >= 0 && line != ".") ++count;
    EXPECT_EQ(count, 400);
    // The loop also ends when no complete line is left; the full stop shows that it ended at the
    // terminator.
    EXPECT_EQ(line, ".");
}

TEST(NewsAdminSession, SettingsLineWithOrAfterItsStatusLine) {
    // The settings line comes in the same write as the status line or in one of its own, and both
    // ways must read alike.
    for (bool apart : {false, true}) {
        fake::State state;
        fake::Newsgroup group{"comp.test"};
        group.settings["PreCacheServer"] = "upstream";
        state.groups.push_back(group);
        fake::Behaviour behaviour;
        behaviour.settingsLineApart = apart;
        fake::Server server(state, behaviour);
        NewsAdminSession session;
        ASSERT_EQ(session.OpenAdminSession(server.Address(), "secret"), OpenResult::Connected);
        std::string line;
        ASSERT_TRUE(session.Command({"!GROUPINFO ", "comp.test"}));
        // This reply is a status line and one more line without a terminator, so the caller has to
        // read the second line itself. Reply() keeps the status line meanwhile.
        ASSERT_TRUE(session.ReadLine(line));
        EXPECT_EQ(session.Reply(), "200 Group settings follow");
        EXPECT_NE(line.find("\"PCSRV=upstream\""), std::string::npos) << line;
        // The session is in step afterwards.
        EXPECT_TRUE(session.Command({"GROUP ", "comp.test"}));
        // Had the settings line been left unread, it would stand here as the reply to GROUP. The
        // numbers are the count, first and last of an empty group.
        EXPECT_EQ(session.Reply(), "211 0 1 0 comp.test");
    }
}

}  // namespace
}  // namespace veltrane::newsadmin
