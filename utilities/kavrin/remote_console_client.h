// The remote console's connection: logging on, the receive thread that turns
// the server's stream into log lines and counters, the six commands, the
// settings and the outbox count of the console window.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/client_time_limit.h"
#include "platform/sys/result.h"
#include "platform/sys/socket.h"
#include "utilities/kavrin/console_protocol.h"

namespace veltrane::kavrin {

inline constexpr std::string_view kLineEstablished = "Established connection with server";
inline constexpr std::string_view kLineRejected =
    "Connection attempt rejected, probably invalid password";
inline constexpr std::string_view kLineDisconnected = "Disconnected from server";

// Shared by the window's thread and the receive thread.
struct ConnectionBlock {
    sys::Socket socket;
    std::atomic<int> closing{0};
    std::atomic<int> viewLocked{0};
    std::atomic<int> connected{0};
};

// What the receive thread reports; called on the receive thread, so a window
// posts these to its own thread.
class ConsoleEvents {
  public:
    virtual ~ConsoleEvents() = default;
    // The hello block arrived: privileges, version, "Connected".
    virtual void OnLoggedOn(const KavrinHelloBlock& hello) = 0;
    // A line for the log list; `alwaysShow` lines scroll into view whatever the lock.
    virtual void OnLine(std::string_view line, bool alwaysShow) = 0;
    virtual void OnStatus(const StatusDisplay& status) = 0;
    // The connection ended: "Disconnected", buttons enabled again.
    virtual void OnDisconnected() = 0;
    // Called before each read of the stream: waits until what was reported
    // has been taken in (a window that shows lines later waits until it has
    // caught up), so a server cannot send faster than the lines are shown.
    // False when there was no room within `limit`; it ends the connection.
    // It returns soon after `closing` becomes 1.
    virtual bool WaitForRoom(const std::atomic<int>& closing, std::chrono::milliseconds limit) {
        (void)closing;
        (void)limit;
        return true;
    }
};

// Reads the hello block (for `helloLimit` at most), then lines and records
// until the connection ends, each read once the events have room for more.
void RemoteConsoleReceiveThread(ConnectionBlock& block, ConsoleEvents& events,
                                std::chrono::milliseconds helloLimit);

// A message box: text and caption; an empty text means the command ends silently.
struct ConsoleMessage {
    std::string text;
    std::string caption;
};

class RemoteConsoleClient {
  public:
    explicit RemoteConsoleClient(ConsoleEvents& events) : events_(events) {}
    ~RemoteConsoleClient();
    RemoteConsoleClient(const RemoteConsoleClient&) = delete;
    RemoteConsoleClient& operator=(const RemoteConsoleClient&) = delete;

    // Steps after the connect dialog: checks, connection, greeting, password,
    // then the receive thread. Nothing when the thread runs.
    std::optional<ConsoleMessage> Connect(const std::string& address, int port,
                                          const std::string& password);
    // Ends the connection and waits for the receive thread.
    void Disconnect();
    bool Connected() const { return block_ && block_->connected.load() == 1; }

    // One command in one send; no reply is expected.
    sys::Status SendCommand(ConsoleCommand command);

    bool ToggleViewLock();  // the new state
    bool ViewLocked() const { return viewLocked_; }

    int connectTimeoutMs = 30000;
    int greetingTimeoutMs = 30000;
    // The server may hold a log-on a while before the hello block.
    int helloTimeoutMs = static_cast<int>(common::ClientTimeLimit().count());

  private:
    void Reap();

    ConsoleEvents& events_;
    std::unique_ptr<ConnectionBlock> block_;
    std::thread thread_;
    bool viewLocked_ = false;
};

// The texts for a failed socket or connection, by the error code.
std::string SocketErrorText(int code, bool connecting);

// Settings as read from the registry values, with the rules on reading.
struct KavrinSettings {
    std::string baseDirectory;
    std::string address;
    int port = kDefaultKavrinPort;
    int scanFrequency = 60;
    int maxLogLines = 8192;
    int rollover = 0;
};
// Values by name (`ConfigDir`, `KavrinAddress`, `KavrinPort`, `ScanFrequency`,
// `MaxLogLines`, `RolloverMethod`); a missing one keeps its default.
KavrinSettings KavrinSettingsFromValues(const std::map<std::string, std::string>& values);
// Reads them from the machine-wide store.
KavrinSettings ReadKavrinSettings();
// A non-empty base directory ends in "/": one is appended, or takes the place
// of a trailing "\".
std::string WithTrailingSeparator(std::string directory);
// The settings dialog's OK: the base directory gets its trailing "/", a
// scan frequency of 0 becomes 60; ConfigDir and the five Kavrin values are
// written as texts. A key that cannot be made is passed over.
KavrinSettings WriteKavrinSettings(KavrinSettings settings);

// The outbox counts shown in the window: "(no dir)" without a base directory.
struct OutboxCounts {
    std::string messages;
    std::string retries;
};
OutboxCounts CountOutbox(const std::string& baseDirectory);

}  // namespace veltrane::kavrin
