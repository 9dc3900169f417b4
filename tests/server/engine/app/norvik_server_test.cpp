/*
 * Checks how the server picks its base directory, starts up, shuts down and waits for its threads.
 * The fixture hands NorvikServer a configuration reader, a log output and a wait function that
 * only record their calls, so start-up reads no real settings and the waiting loop runs without
 * sleeping. InitInstance reaches the listeners through the service hooks, and Shutdown closes them
 * and lets the waiting threads end. The order of these steps is checked through events_ and the
 * recorded log lines.
 */
#include "server/engine/app/norvik_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/engine_fakes.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::engine {
namespace {

using testing::LineRecorder;

TEST(BaseDirectory, FromArgumentsOrTheCurrentDirectory) {
    struct Case {
        std::vector<std::string> arguments;
        std::string program, current, expected;
    };
    // Without an argument the current directory is the base, unless it is the program's own
    // folder; then the base is that folder's parent. For /srv/MS/APPS/norvik started in
    // /srv/ms/apps the folder is /srv/MS/APPS and the base /srv/MS, in the program path's
    // spelling. An empty argument counts as none, and quotes around an argument are dropped.
    const Case cases[] = {
        {{"/srv/Mail Server"}, "/srv/MS/APPS/norvik", "/tmp", "/srv/Mail Server"},
        {{"\"/srv/Mail Server\""}, "/srv/MS/APPS/norvik", "/tmp", "/srv/Mail Server"},
        {{"/srv/Mail", "Server"},
         "/srv/MS/APPS/norvik",
         "/tmp",
         "/srv/Mail"},                                           // the first argument only
        {{}, "/srv/MS/APPS/norvik", "/srv/MS/APPS", "/srv/MS"},  // started in its own folder
        {{}, "/srv/MS/APPS/norvik", "/srv/ms/apps", "/srv/MS"},  // compared without regard to case
        {{}, "/srv/MS/APPS/norvik", "/home/op", "/home/op"},
        {{}, "norvik", "/home/op", "/home/op"},  // no folder in the program path
        {{""}, "/srv/MS/APPS/norvik", "/home/op", "/home/op"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BaseDirectoryFromArguments(c.arguments, c.program, c.current), c.expected)
            << c.expected;
}

class NorvikServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The last two characters of a logged line are its line ending. They are cut so that tests
        // can compare bare text.
        server_.log().SetOutputs(LogOutputs{
            nullptr, [] { return true; },
            [this](const std::string& line) { lines_.Add(line.substr(0, line.size() - 2)); }});
        // Records the length of each wait instead of sleeping, which lets the cadence test run
        // through 73 waits of 2000 ms at once.
        server_.SetWaitFunction([this](int milliseconds) { waited_.push_back(milliseconds); });
    }
    int Count(const std::string& line) const {
        auto all = lines_.Lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    // A line that was not logged gets the index one past the last, which sorts after every logged
    // line. Count tells whether a line is there at all.
    std::size_t IndexOf(const std::string& line) const {
        auto all = lines_.Lines();
        return static_cast<std::size_t>(std::find(all.begin(), all.end(), line) - all.begin());
    }

    // Members are constructed in the order they are declared, so the clock and the loop stand
    // above server_, whose constructor takes them.
    test::FakeClock clock_{1797415200};
    EventLoop loop_;
    // What the injected reader returns: 0 lets InitInstance go on, -1 makes it fail. A test sets
    // it before the call.
    int read_result_ = 0;
    std::vector<std::string> events_;
    NorvikServer server_{loop_, clock_, EngineServices{},
                         [this](EngineState&, const std::string& base, std::function<void()>) {
                             events_.push_back("read " + base);
                             return read_result_;
                         }};
    LineRecorder lines_;
    std::vector<int> waited_;
};

TEST_F(NorvikServerTest, FailedConfigurationEndsStartUpWithoutStartingAnything) {
    read_result_ = -1;
    bool listener_started = false;
    server_.services().startListener[kPopListener] = [&] { listener_started = true; };
    // The listener is enabled, so it is the failed read alone that keeps it from starting.
    server_.state().serviceEnabled[kPopListener] = true;
    std::string message;
    EXPECT_FALSE(server_.InitInstance("/base", message));
    EXPECT_EQ(message, "Configuration read failed, enable/check log for details");
    EXPECT_FALSE(server_.configured());
    EXPECT_FALSE(server_.runtime().dispatcherRunning.load());
    EXPECT_FALSE(listener_started);
    server_.Shutdown();
    EXPECT_EQ(Count("Waiting for threads to exit..."), 0);
    EXPECT_EQ(server_.runtime().liveThreads.load(), 0);
    EXPECT_TRUE(waited_.empty());
}

// A base that another server holds is left alone: no configuration read
// (which would open, and maybe empty, the log), and the message names the
// base and the holder's process id.
TEST_F(NorvikServerTest, SecondServerOnAServedBaseDoesNotStart) {
    test::TempFolder base;
    long holder = 0;
    // The lock is taken by this very process, which is why the message is expected to show
    // getpid(). It stays in scope to the end of the test, so the base is still held when
    // InitInstance tries.
    auto running = sys::SingleInstanceLock::AcquireFile(BaseLockPath(base.path()), &holder);
    ASSERT_TRUE(running.ok());
    std::string message;
    EXPECT_FALSE(server_.InitInstance(base.path(), message));
    EXPECT_EQ(message, "Another Veltrane server is already serving the base directory " +
                           base.path() + " (process id " + std::to_string(::getpid()) +
                           "). This one does not start.");
    EXPECT_TRUE(events_.empty());
    server_.Shutdown();
}

TEST_F(NorvikServerTest, StartUpAndShutDownInOrder) {
    std::vector<std::string>& events = events_;
    auto& services = server_.services();
    for (ListenerIndex listener :
         {kPopListener, kSmtpListener, kImapListener, kHttpListener, kKavrinListener}) {
        // The listener is captured by value, since the loop variable is gone when the hook runs.
        services.startListener[listener] = [&events, listener] {
            events.push_back("start " + std::to_string(listener));
        };
        services.closeListener[listener] = [&events, listener] {
            events.push_back("close " + std::to_string(listener));
        };
    }
    server_.state().serviceEnabled[kPopListener] = true;
    server_.state().serviceEnabled[kSmtpListener] = true;
    server_.state().serviceEnabled[kKavrinListener] = true;
    // The attachment filter waits on its signal until shut-down releases it.
    services.attachmentFilter = [this] {
        // Blocks the filter's thread until Shutdown releases the signal. Without that release the
        // thread would stay alive and liveThreads could not come down to 0.
        server_.runtime().second->attachmentFilterQueue->Acquire();
        events_.push_back("filter ends");
    };

    std::string message;
    ASSERT_TRUE(server_.InitInstance("/base", message));
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(server_.runtime().dispatcherRunning.load());
    for (const char* text :
         {"Starting configured services", "Spawning POP server", "Spawning SMTP server",
          "Spawning Kavrin server", "Service startup completed", "Dispatcher engine started",
          "Turning on ravelin engine"})
        EXPECT_EQ(Count(text), 1) << text;
    EXPECT_EQ(Count("Spawning IMAP server"), 0);
    EXPECT_LT(IndexOf("Spawning POP server"), IndexOf("Spawning SMTP server"));
    EXPECT_LT(IndexOf("Service startup completed"), IndexOf("Dispatcher engine started"));

    server_.Shutdown();
    EXPECT_LT(IndexOf("Waiting for threads to exit..."),
              IndexOf("Veltrane is shutting down and releasing resources..."));
    EXPECT_EQ(server_.runtime().stopState.load(), 2);
    EXPECT_TRUE(server_.runtime().released.load());
    EXPECT_FALSE(server_.runtime().attachmentFilterRunning.load());
    EXPECT_EQ(server_.runtime().liveThreads.load(), 0);
    EXPECT_EQ(server_.runtime().second, nullptr);
    // Being enabled decides only whether a listener is started. Closing goes through all five
    // hooks, so 2 and 4 are closed although they never started. The filter ends after the
    // listeners are closed.
    std::vector<std::string> expected = {"read /base", "start 0",    "start 1", "start 5",
                                         "close 0",    "close 1",    "close 2", "close 4",
                                         "close 5",    "filter ends"};
    EXPECT_EQ(events_, expected);
}

TEST_F(NorvikServerTest, WaitForThreadsCadence) {
    // Pass by pass, whether a POP session is still open.
    std::vector<bool> busy;
    for (int i = 0; i < 50; ++i) busy.push_back(true);
    busy.push_back(false);  // one quiet pass does not reset the count
    for (int i = 0; i < 23; ++i) busy.push_back(true);
    std::size_t pass = 0;
    int watchdog_passes = 0;
    // One pass of the wait loop asks for each kind of connection, and the SMTP client query marks
    // the start of a pass. It therefore has to come before the POP query, which answers from
    // busy[pass - 1]. Past the end of the list the answer is 0, so the quiet passes that end the
    // loop need no entries.
    server_.services().connectionCount = [&](ConnectionKind kind) {
        if (kind != ConnectionKind::kSmtpClient)
            return kind == ConnectionKind::kPopClient && pass - 1 < busy.size() && busy[pass - 1]
                       ? 1
                       : 0;
        ++pass;
        return 0;
    };
    server_.services().watchdogPass = [&] { ++watchdog_passes; };
    server_.WaitForThreads();

    EXPECT_EQ(Count("Waiting for: POP client"), 73);
    EXPECT_EQ(watchdog_passes, 73);
    // The 51st, 62nd and 73rd busy passes bring the two lines.
    EXPECT_EQ(Count("Press 'K' if you want to break active IP processes"), 3);
    EXPECT_EQ(Count("Press 'CTRL-K' if you want to forcibly shut down Veltrane"), 3);
    // Only busy passes wait: 74 entries less the quiet one make 73 waits.
    EXPECT_EQ(waited_, std::vector<int>(73, 2000));
    // Three quiet passes in a row end the wait after busy ones.
    EXPECT_EQ(pass, busy.size() + 3);

    auto all = lines_.Lines();
    auto first_press =
        std::find(all.begin(), all.end(), "Press 'K' if you want to break active IP processes");
    // The 51st busy pass names what it waits for before it prints the key hints, so 51 such lines
    // precede the first hint.
    EXPECT_EQ(std::count(all.begin(), first_press, "Waiting for: POP client"), 51);
}

TEST_F(NorvikServerTest, WaitForThreadsWithNothingActiveTakesTwoQuietPasses) {
    int passes = 0;
    server_.services().connectionCount = [&](ConnectionKind kind) {
        // Counts passes by the one query that each pass makes once.
        if (kind == ConnectionKind::kSmtpClient) ++passes;
        return 0;
    };
    server_.WaitForThreads();
    EXPECT_EQ(passes, 2);
    EXPECT_TRUE(waited_.empty());
}

TEST_F(NorvikServerTest, ActiveThreadNamesInTheirOrder) {
    EngineRuntime& runtime = server_.runtime();
    // The marks are set in another order than the names come out: listeners first, then spoolers,
    // the housekeeper and last the live thread count. Each name brings its own leading ": ", so an
    // idle server gives an empty string.
    runtime.housekeeperRunning = true;
    runtime.listenerRunning[kSmtpListener] = true;
    RunMark::Token token = runtime.spoolRunMarks[kMailscan].TryStart();
    runtime.liveThreads = 1;
    EXPECT_EQ(server_.ActiveThreadNames(),
              ": SMTP server: Spool Process: Housekeeper: System internals");
    // The mark is given back with the token that TryStart returned for it.
    runtime.spoolRunMarks[kMailscan].Release(token);
    runtime.housekeeperRunning = false;
    runtime.listenerRunning[kSmtpListener] = false;
    runtime.liveThreads = 0;
    EXPECT_EQ(server_.ActiveThreadNames(), "");
}

}  // namespace
}  // namespace veltrane::engine
