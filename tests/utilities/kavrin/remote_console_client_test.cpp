/*
 * Runs the console client over loopback TCP against servers living in the test process, then
 * checks how its settings are read, cleaned up and stored. Connect returns a message for what
 * fails before the password has been taken to the server; whatever comes later reaches the test as
 * events from the receive thread. The recorder turns each event into a short text in one locked
 * list, so a test waits for the last event it expects and then compares the whole sequence. The
 * settings tests work on plain values, or on a registry and an outbox inside a temporary folder.
 */
#include "utilities/kavrin/remote_console_client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/sys/registry.h"
#include "tests/support/sys_listen_socket.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/sys_wait.h"
#include "tests/support/utilities_fake_console.h"

namespace veltrane::kavrin {
namespace {

// Records what the receive thread reports, and lets a test wait for it.
class Recorder : public ConsoleEvents {
  public:
    void OnLoggedOn(const KavrinHelloBlock& hello) override { Add("hello:" + hello.version); }
    // The flag becomes part of the text, so comparing events also checks which lines are marked to
    // be shown regardless of where the user has scrolled.
    void OnLine(std::string_view line, bool alwaysShow) override {
        Add(std::string(alwaysShow ? "shown:" : "line:") + std::string(line));
    }
    void OnStatus(const StatusDisplay& s) override {
        Add("status:" + s.popClients + " " + s.upTime);
    }
    void OnDisconnected() override { Add("disconnected"); }

    // The whole text must match, prefix included, and events that have already come count. An
    // event that occurs twice is found at its first occurrence, so wait for one that marks the
    // point reached.
    bool WaitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, test::kEventDeadline, [&] {
            for (const auto& e : events_) {
                if (e == event) return true;
            }
            return false;
        });
    }
    // Returns a copy made under the lock, so the caller can walk it while the receive thread goes
    // on adding.
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    void Add(std::string e) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
};

using test::FakeConsoleServer;
using test::Record;

TEST(RemoteConsoleClient, LogsOnFollowsTheStreamAndSendsCommands) {
    FakeConsoleServer server("secret");
    // Lines and records alternate, and the two records differ, so that the wait for the second
    // can't be satisfied by the first.
    server.stream = "Log one\r\n" + Record(2, 50, "1d 02:03") + "Log two\r\n" + Record(3, 50, "x");
    Recorder events;
    RemoteConsoleClient client(events);
    EXPECT_FALSE(client.Connect("127.0.0.1", server.port(), "secret"));
    // This is the last thing in the stream, so once it is there the list below is complete and can
    // be compared as a whole.
    ASSERT_TRUE(events.WaitFor("status:3/50 x"));
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(events.Events(), (std::vector<std::string>{
                                   "hello:v4.00 test", "shown:Established connection with server",
                                   "line:Assigned priveliges for this session:", "line:Log one",
                                   "status:2/50 1d 02:03", "line:Log two", "status:3/50 x"}));
    ASSERT_TRUE(client.SendCommand(ConsoleCommand::Local));
    ASSERT_TRUE(client.SendCommand(ConsoleCommand::House));
    ASSERT_TRUE(events.WaitFor("disconnected"));  // the server hung up after +HOUSE
    EXPECT_EQ(server.Received(), "+LOCAL\r\n+HOUSE\r\n");
    // Counted from the end, the entry before "disconnected": the line for the user comes before
    // the event that ends the session.
    EXPECT_EQ(events.Events().rbegin()[1], "shown:Disconnected from server");
    EXPECT_FALSE(client.Connected());
    // With the connection gone a command is refused with false.
    EXPECT_FALSE(client.SendCommand(ConsoleCommand::Send));
}

TEST(RemoteConsoleClient, ARefusedPasswordIsOnlyAListLine) {
    FakeConsoleServer server("secret");
    Recorder events;
    RemoteConsoleClient client(events);
    // No message here even though the password is wrong; the verdict shows only in the events.
    // There is no "hello" among them, as the logon never took place.
    EXPECT_FALSE(client.Connect("127.0.0.1", server.port(), "wrong"));
    ASSERT_TRUE(events.WaitFor("disconnected"));
    EXPECT_EQ(events.Events(), (std::vector<std::string>{
                                   "line:Connection attempt rejected, probably invalid password",
                                   "shown:Disconnected from server", "disconnected"}));
}

TEST(RemoteConsoleClient, TheUserSideEndsTheConnection) {
    FakeConsoleServer server("pw");
    server.stream = "hello\r\n";
    Recorder events;
    RemoteConsoleClient client(events);
    ASSERT_FALSE(client.Connect("127.0.0.1", server.port(), "pw"));
    ASSERT_TRUE(events.WaitFor("line:hello"));
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    // Read without waiting, so the test requires that the disconnect event has been delivered by
    // the time Disconnect returns.
    EXPECT_EQ(events.Events().back(), "disconnected");
}

TEST(RemoteConsoleClient, ChecksBeforeConnecting) {
    Recorder events;
    RemoteConsoleClient client(events);
    // The first two cases expect a message that is present but has empty texts: the attempt is
    // refused with nothing to tell. The port 70000 is past 65535, and "localhost" fails because
    // the address has to be given in numbers.
    struct Case {
        std::string address;
        int port;
        std::string password;
        std::string text;
        std::string caption;
    } cases[] = {
        {"127.0.0.1", 70000, "pw", "", ""},
        {"", 13976, "pw", "", ""},
        {"127.0.0.1", 13976, "", "Kavrin must use a password to connect", "Login Failed"},
        {"localhost", 13976, "pw", "You have entered a malformed IP address", "Invalid Input"},
    };
    for (const auto& c : cases) {
        auto m = client.Connect(c.address, c.port, c.password);
        // Checks that there is a message at all, which the empty texts alone would not show; the
        // lines below also read through it.
        ASSERT_TRUE(m) << c.address;
        EXPECT_EQ(m->text, c.text);
        EXPECT_EQ(m->caption, c.caption);
    }
    // Nobody listens on a port just freed.
    int freePort;
    {
        // Port 0 lets the system pick one that is free. The socket closes at the end of this
        // block, so the number is known but no longer listened on.
        auto s = test::ListenTcp("127.0.0.1", 0);
        ASSERT_TRUE(s.ok());
        freePort = s->LocalPort();
    }
    auto m = client.Connect("127.0.0.1", freePort, "pw");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "The attempt to connect was forcefully rejected");
    EXPECT_EQ(m->caption, "TCP/IP Error");
    // None of the failures above got as far as a session, so not even a disconnect event may
    // appear.
    EXPECT_TRUE(events.Events().empty());
}

TEST(RemoteConsoleClient, AWrongGreeting) {
    auto listener = test::ListenTcp("127.0.0.1", 0);
    ASSERT_TRUE(listener.ok());
    std::thread server([&] {
        auto c = test::Accept(*listener);
        if (c) (void)c->SendAll("220 not a console\r\n");
        // Keeps the connection open until the client closes it or two seconds pass, so that the
        // client judges the text it got and not a hang-up.
        char b[64];
        if (c) (void)c->Receive(b, sizeof b, 2000);
    });
    Recorder events;
    RemoteConsoleClient client(events);
    auto m = client.Connect("127.0.0.1", listener->LocalPort(), "pw");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "Server did not respond with correct login information");
    server.join();
}

// A server that takes the password and never sends its hello block holds the
// receive thread no longer than the hello block's limit.
TEST(RemoteConsoleClient, AHelloBlockThatNeverComesIsARefusal) {
    auto listener = test::ListenTcp("127.0.0.1", 0);
    ASSERT_TRUE(listener.ok());
    std::thread server([&] {
        // Takes a single connection, plays the greeting and then stays silent where the hello
        // block would be due.
        auto c = test::Accept(*listener);
        if (!c) return;
        (void)c->SendAll("+PASS\r\n");
        char b[64];
        for (int reads = 0; reads < 2; ++reads) {  // the password, then the client's end
            // Far longer than the client's limit of 300 ms, so it is the client that gives up
            // first and the server's second read then sees the end.
            auto n = c->Receive(b, sizeof b, 20000);
            if (!n || *n == 0) break;
        }
    });
    Recorder events;
    RemoteConsoleClient client(events);
    // Has to be set before Connect, which starts the wait it limits.
    client.helloTimeoutMs = 300;
    EXPECT_FALSE(client.Connect("127.0.0.1", listener->LocalPort(), "pw"));
    ASSERT_TRUE(events.WaitFor("disconnected"));
    EXPECT_EQ(events.Events(), (std::vector<std::string>{
                                   "line:Connection attempt rejected, probably invalid password",
                                   "shown:Disconnected from server", "disconnected"}));
    client.Disconnect();
    // The thread uses the listener by reference, so it has to end before the listener goes out of
    // scope.
    server.join();
}

TEST(KavrinSettings, RulesOnReading) {
    auto s = KavrinSettingsFromValues({});
    EXPECT_EQ(s.port, 13976);
    EXPECT_EQ(s.scanFrequency, 60);
    EXPECT_EQ(s.maxLogLines, 8192);
    // A port of 0 is kept, while a scan frequency of 0 and a line limit of 9 fall back to their
    // defaults and an unknown rollover method becomes 0. The directory gains its closing slash
    // already on reading.
    s = KavrinSettingsFromValues({{"ConfigDir", "/srv/veltrane"},
                                  {"KavrinPort", "0"},
                                  {"ScanFrequency", "0"},
                                  {"MaxLogLines", "9"},
                                  {"RolloverMethod", "2"}});
    EXPECT_EQ(s.baseDirectory, "/srv/veltrane/");
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.scanFrequency, 60);
    EXPECT_EQ(s.maxLogLines, 8192);
    EXPECT_EQ(s.rollover, 0);
    // The digits after any blanks count, up to the first other character; a
    // number past 32 bits stays past every port instead of wrapping onto one.
    EXPECT_EQ(KavrinSettingsFromValues({{"KavrinPort", " 2525 x"}}).port, 2525);
    // 4294967321 is 2^32 + 25, so a value cut to 32 bits would turn into the valid port 25.
    EXPECT_GT(KavrinSettingsFromValues({{"KavrinPort", "4294967321"}}).port, 65535);
}

TEST(KavrinSettings, OutboxCounts) {
    test::TempFolder base;
    // The two endings differ in case and both count as messages, while "c.msgx" must not match
    // just because it begins the same way. The request file is counted apart, as a retry.
    base.WriteFile("OUTBOX/a.MSG", "x");
    base.WriteFile("OUTBOX/b.msg", "x");
    base.WriteFile("OUTBOX/b.REQ", "1\r\n");
    base.WriteFile("OUTBOX/c.msgx", "x");
    // The backslash added here must not keep the folder from being found.
    const auto counts = CountOutbox(base.path() + "\\");
    EXPECT_EQ(counts.messages, "2");
    EXPECT_EQ(counts.retries, "1");
    // Without a base directory the count is replaced by a text, which is why the counts are
    // strings.
    EXPECT_EQ(CountOutbox("").messages, "(no dir)");
}

}  // namespace
}  // namespace veltrane::kavrin

namespace veltrane::kavrin {
namespace {

TEST(KavrinSettings, ABaseDirectoryEndsInOneSlashNeverInABackslash) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"/srv/veltrane", "/srv/veltrane/"},
        {"/srv/veltrane/", "/srv/veltrane/"},
        {"/srv/veltrane\\", "/srv/veltrane/"},
    };
    // A missing slash is added, one that is there is not doubled, and a backslash is replaced. An
    // empty entry stays empty: a slash there would turn "no directory" into the root.
    for (auto [typed, kept] : cases) EXPECT_EQ(WithTrailingSeparator(typed), kept) << typed;
}

TEST(KavrinSettings, WrittenAndReadBack) {
    test::TempFolder folder;
    // Points the registry into the temporary folder for this test. It is declared after the
    // folder, so the variable is put back before the folder goes.
    test::ScopedEnvironmentVariable root(sys::kRegistryRootVariable, folder.Path("reg"));
    KavrinSettings s;
    s.baseDirectory = "/srv/veltrane";
    s.address = "127.0.0.1";
    s.port = 70000;  // taken as entered
    s.scanFrequency = 0;
    s.maxLogLines = 100;
    s.rollover = 1;
    // The returned settings are the corrected ones, with the slash added and the scan frequency of
    // 0 raised to 60, so a caller can go on with what was stored.
    const KavrinSettings kept = WriteKavrinSettings(s);
    EXPECT_EQ(kept.baseDirectory, "/srv/veltrane/");
    EXPECT_EQ(kept.scanFrequency, 60);
    const KavrinSettings back = ReadKavrinSettings();
    EXPECT_EQ(back.baseDirectory, "/srv/veltrane/");
    EXPECT_EQ(back.address, "127.0.0.1");
    EXPECT_EQ(back.port, 70000);
    // 100 is kept where the earlier test saw 9 replaced, so the smallest accepted limit lies
    // between the two.
    EXPECT_EQ(back.maxLogLines, 100);
    EXPECT_EQ(back.rollover, 1);
}

}  // namespace
}  // namespace veltrane::kavrin
