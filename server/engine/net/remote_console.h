// The remote-console service: a listener (Kavrin Server) and one session per
// connection (Kavrin Client). After a good password a session receives the
// 64-byte hello block, its privilege lines, every log line and, on each
// dispatcher tick, a 72-byte status record; it may send one-line commands,
// each acted on only under its privilege.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/engine/base/line_channel.h"
#include "server/engine/net/address_places.h"
#include "server/engine/net/listener_thread.h"
#include "server/engine/net/session_listener.h"

namespace veltrane::engine {

inline constexpr std::size_t kKavrinHelloSize = 64;
inline constexpr std::size_t kKavrinStatusSize = 72;

// Privilege bits of a console password entry.
enum KavrinPrivilege : int {
    kViewLog = 0,
    kViewStatistics = 1,
    kProcessLocal = 2,
    kRequeue = 3,
    kCollect = 4,
    kSend = 5,
    kExportLog = 6,
    kHousekeeper = 7,
};

// The version text, " (Build ", the build number and ")", zero-filled; the
// privilege flags as "0"/"1" characters at 48 to 55.
std::array<char, kKavrinHelloSize> BuildKavrinHelloBlock(std::string_view buildNumber,
                                                         std::uint8_t privileges);
// "Assigned priveliges for this session:" and the line of each granted privilege.
std::string KavrinPrivilegeText(std::uint8_t privileges);

struct KavrinStatus {
    std::int32_t maxPopClients = 0;
    std::int32_t popClients = 0;
    std::int32_t maxSmtpClients = 0;
    std::int32_t smtpClients = 0;
    std::int32_t maxPopCollectors = 0;
    std::int32_t popCollectors = 0;
    std::int32_t maxSmtpSenders = 0;
    std::int32_t smtpSenders = 0;
    std::int32_t consoles = 0;
    std::string text1, text2, text3;  // kept empty by the server
};
// "~", then little-endian 32-bit numbers and three zero-terminated texts.
std::array<char, kKavrinStatusSize> BuildKavrinStatusRecord(const KavrinStatus& status);

// The privilege bit a command text asks for (compared without regard to
// case, the whole text); -1 for no command, 8 for QUIT.
int KavrinCommandBit(std::string_view text);
inline constexpr int kKavrinQuit = 8;

// Install, Start, Close and listenSocket are the listener's; Start runs the
// "Kavrin Server" thread. Close also ends the sessions when the service has
// been switched off.
class RemoteConsoleService final : public SessionListener {
  public:
    RemoteConsoleService(EngineContext& context, CSystemSocketManager& manager);

    // InitKavrinStatusRecord: the four maxima, taken once when the engine starts.
    void InitStatusRecord();
    // SendKavrinStatusRecord: the refreshed record to every logged-on session.
    void SendStatusRecord();
    bool HasConsoles() const;
    // The log's fan-out: one line (with its CR LF) to every logged-on session.
    void SendLogLine(const std::string& line);

    // A send to a console that stops reading gives up after this long and
    // drops that console.
    void SetSendTimeout(int milliseconds) { sendTimeoutMs_ = milliseconds; }
    // A connection that has not sent its password after this long is ended.
    void SetLogOnTimeout(int milliseconds) { logOnTimeoutMs_ = milliseconds; }
    // Connections whose password has not come yet or is still being checked
    // (held by the wait after failed log-ons included).
    int awaitingLogOn() const { return pending_.total(); }

    // A session's body (run on the calling thread). awaiting: the
    // connection's place among those awaiting log-on, given back once its
    // password has been checked.
    void RunSession(const ConnectionPtr& connection, AddressPlaces::Place& awaiting);
    // What a command does for a session holding its privilege.
    void ActOnCommand(int bit, CSocketConnection& connection);
    // Ends the sessions logged on through the access item of this name
    // (letter case aside), which has been removed or changed: a session
    // keeps no privilege its item no longer grants.
    void EndSessionsOf(std::string_view item);

  private:
    // The outgoing side of one logged-on console: its queue and the thread
    // that sends what waits in it.
    struct ConsoleOutput {
        ConsoleOutput(ConnectionPtr c, std::string i, std::size_t lines, std::size_t bytes)
            : connection(std::move(c)), item(std::move(i)), queue(lines, bytes) {}
        ConnectionPtr connection;
        std::string item;  // the name of the access item it logged on through
        LineChannel queue;
        std::atomic<bool> ended{false};        // nothing more is sent to it
        std::atomic<bool> overflowed{false};   // ended because its queue was full
        std::atomic<bool> itemChanged{false};  // ended because its item was removed or changed
    };

    // The password prompt and check, then the hello block and the
    // privileges: the item logged on through, or none when the session ends.
    std::optional<KavrinPasswordEntry> LogOn(CSocketConnection& c);
    std::optional<KavrinPasswordEntry> CheckPassword(CSocketConnection& c);
    // The logged-on session: log lines and status records go out through
    // its writer while this thread takes the commands.
    void Serve(const ConnectionPtr& connection, const KavrinPasswordEntry& item);
    void ReceiveCommands(CSocketConnection& c, const ConsoleOutput& output,
                         std::uint8_t privileges);
    void Accept(int socket, const std::string& peer) override;
    bool EndsSessionsOnClose() const override;
    bool Refused(const std::string& peer) const;
    AddressPlaces::Place TakeAwaitingPlace(const std::string& peer);
    // Queues one item for every logged-on console (under viewers_).
    void QueueForConsoles(const std::string& item);
    void RunWriter(ConsoleOutput& output);

    // The remote viewers' lock: log lines and status records never interleave.
    std::mutex viewers_;
    std::mutex statusLock_;
    KavrinStatus status_;
    int sendTimeoutMs_ = 5000;
    int logOnTimeoutMs_ = 15000;
    std::map<const CSocketConnection*, std::shared_ptr<ConsoleOutput>> outputs_;  // under viewers_
};

// The console firewall's address list (KavrinSecurityMode, KavrinAddressSecurity).
IpSecurityList* KavrinAccessList(EngineState& state);

}  // namespace veltrane::engine
