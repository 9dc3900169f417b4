// The console client against a running norvik that an integration script
// started (VELTRANE_KAVRIN_PORT, VELTRANE_KAVRIN_PASSWORD); skipped when none
// is given.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/sys_wait.h"
#include "utilities/kavrin/remote_console_client.h"

namespace veltrane::kavrin {
namespace {

// Keeps what the client reports for a test that runs on another thread. Every callback changes the
// state under the mutex and then wakes the waiters, so a wait can't miss a change that falls
// between its check and its sleep.
class Recorder : public ConsoleEvents {
  public:
    void OnLoggedOn(const KavrinHelloBlock& hello) override {
        std::lock_guard lock(mutex_);
        version_ = hello.version;
        // Built from the two ends of the array, so the text does not depend on a terminating zero.
        privileges_ = std::string(hello.privileges.begin(), hello.privileges.end());
        changed_.notify_all();
    }
    void OnLine(std::string_view line, bool) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        changed_.notify_all();
    }
    void OnStatus(const StatusDisplay& s) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(s);
        changed_.notify_all();
    }
    void OnDisconnected() override {
        std::lock_guard lock(mutex_);
        disconnected_ = true;
        changed_.notify_all();
    }

    // The condition is checked before the first sleep, so a line that came before the call counts
    // too. Any line that contains the text matches; false means that the deadline passed without
    // one.
    bool SawLine(std::string_view text) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, test::kEventDeadline, [&] {
            for (const auto& l : lines_)
                if (l.find(text) != std::string::npos) return true;
            return false;
        });
    }
    // Counts from the start of the recording, not from this call.
    bool SawStatuses(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, test::kEventDeadline,
                                 [&] { return statuses_.size() >= count; });
    }
    bool SawDisconnect() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, test::kEventDeadline, [&] { return disconnected_; });
    }
    std::string Version() {
        std::lock_guard lock(mutex_);
        return version_;
    }
    std::string Privileges() {
        std::lock_guard lock(mutex_);
        return privileges_;
    }
    // Needs at least one status in the list, so call it after SawStatuses has returned true.
    StatusDisplay LastStatus() {
        std::lock_guard lock(mutex_);
        return statuses_.back();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string version_;
    std::string privileges_;
    std::vector<std::string> lines_;
    std::vector<StatusDisplay> statuses_;
    bool disconnected_ = false;
};

TEST(NorvikPeer, LogsOnAndFollowsLinesAndStatus) {
    const char* port = std::getenv("VELTRANE_KAVRIN_PORT");
    const char* password = std::getenv("VELTRANE_KAVRIN_PASSWORD");
    if (!port || !password) GTEST_SKIP() << "no norvik given";
    {
        Recorder events;
        // Declared after the recorder and so destroyed before it, which keeps the recorder alive
        // for as long as the client may report to it.
        RemoteConsoleClient client(events);
        client.connectTimeoutMs = 5000;
        client.greetingTimeoutMs = 5000;
        auto message = client.Connect("127.0.0.1", std::atoi(port), password);
        // Connect gives back a message when it fails, so an empty result is the good case.
        ASSERT_FALSE(message) << message->text;
        ASSERT_TRUE(events.SawLine(kLineEstablished));
        EXPECT_TRUE(client.Connected());
        // A search from the end limited to position 0 can match only at the start, so this is a
        // prefix test that leaves the rest of the version open.
        EXPECT_EQ(events.Version().rfind("v4.00", 0), 0u) << events.Version();
        EXPECT_EQ(events.Privileges(), "11111111");
        ASSERT_TRUE(events.SawLine("View console log"));
        // Status records come every half second.
        ASSERT_TRUE(events.SawStatuses(2));
        EXPECT_NE(events.LastStatus().popClients.find('/'), std::string::npos);
        EXPECT_NE(events.LastStatus().smtpClients.find('/'), std::string::npos);
        // A command's log lines come back over the same stream.
        ASSERT_TRUE(client.SendCommand(ConsoleCommand::House));
        EXPECT_TRUE(events.SawLine("Remote Input -> Initiating HouseKeeping"));
        EXPECT_TRUE(events.SawLine("Housekeeping complete"));
        // The server is still running here, so the disconnect event has to come from the client's
        // own side ending the connection.
        client.Disconnect();
        EXPECT_TRUE(events.SawDisconnect());
        EXPECT_FALSE(client.Connected());
    }
    {
        Recorder events;
        RemoteConsoleClient client(events);
        client.connectTimeoutMs = 5000;
        client.greetingTimeoutMs = 5000;
        // A wrong password is not an error of Connect: no message comes back, and the refusal
        // arrives as a list line followed by the disconnect event.
        EXPECT_FALSE(client.Connect("127.0.0.1", std::atoi(port), "wrong-password"));
        EXPECT_TRUE(events.SawLine(kLineRejected));
        EXPECT_TRUE(events.SawDisconnect());
    }
}

}  // namespace
}  // namespace veltrane::kavrin
