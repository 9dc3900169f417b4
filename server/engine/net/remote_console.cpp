// The remote-console service.
#include "server/engine/net/remote_console.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/runtime/audit.h"
#include "server/engine/runtime/housekeeper.h"
#include "server/engine/runtime/log_export.h"

namespace veltrane::engine {

namespace {

constexpr std::string_view kVersionText = "v4.00 Public Alpha 2.02";
// What waits for one console's writer: a console whose queue is full is
// dropped, so a console that stops reading never holds up a writer.
constexpr std::size_t kQueueLines = 4096;
constexpr std::size_t kQueueBytes = 1024 * 1024;

const ListenerTexts kKavrinTexts{kKavrinListener,
                                 "Kavrin Server",
                                 "Starting Kavrin server",
                                 "Kavrin",
                                 nullptr,
                                 "Kavrin server shutdown due to termination request",
                                 "Kavrin server shut down"};

const char* const kPrivilegeLines[8] = {
    "  View console log\r\n",
    "  View Veltrane statistics\r\n",
    "  Process local mail\r\n",
    "  Requeue spooled messages\r\n",
    "  Force inbound mail collection\r\n",
    "  Force outbound mail connection\r\n",
    "  Export log file\r\n",
    "  Run housekeeper\r\n",
};

void PutInt32(char* at, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    at[0] = static_cast<char>(v & 0xFF);
    at[1] = static_cast<char>((v >> 8) & 0xFF);
    at[2] = static_cast<char>((v >> 16) & 0xFF);
    at[3] = static_cast<char>((v >> 24) & 0xFF);
}

void PutText(char* at, std::size_t field, const std::string& text) {
    std::size_t n = std::min(text.size(), field - 1);
    std::memcpy(at, text.data(), n);
}

// The received text up to its first zero byte.
std::string_view UpToZero(const char* buffer, int length) {
    std::string_view text(buffer, static_cast<std::size_t>(length < 0 ? 0 : length));
    std::size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

}  // namespace

std::array<char, kKavrinHelloSize> BuildKavrinHelloBlock(std::string_view buildNumber,
                                                         std::uint8_t privileges) {
    std::array<char, kKavrinHelloSize> block{};
    std::string version = std::string(kVersionText) + " (Build " + std::string(buildNumber) + ")";
    std::memcpy(block.data(), version.data(), std::min<std::size_t>(version.size(), 47));
    for (int bit = 0; bit < 8; ++bit)
        block[48 + static_cast<std::size_t>(bit)] = (privileges >> bit) & 1 ? '1' : '0';
    return block;
}

std::string KavrinPrivilegeText(std::uint8_t privileges) {
    std::string text = "Assigned priveliges for this session:\r\n";
    for (int bit = 0; bit < 8; ++bit)
        if ((privileges >> bit) & 1) text += kPrivilegeLines[bit];
    return text;
}

std::array<char, kKavrinStatusSize> BuildKavrinStatusRecord(const KavrinStatus& status) {
    std::array<char, kKavrinStatusSize> record{};
    record[0] = '~';
    PutInt32(&record[4], status.maxPopClients);
    PutInt32(&record[8], status.popClients);
    PutInt32(&record[12], status.maxSmtpClients);
    PutInt32(&record[16], status.smtpClients);
    PutInt32(&record[20], status.maxPopCollectors);
    PutInt32(&record[24], status.popCollectors);
    PutInt32(&record[28], status.maxSmtpSenders);
    PutInt32(&record[32], status.smtpSenders);
    PutInt32(&record[36], status.consoles);
    PutText(&record[40], 10, status.text1);
    PutText(&record[50], 10, status.text2);
    PutText(&record[60], 12, status.text3);
    return record;
}

int KavrinCommandBit(std::string_view text) {
    struct Command {
        const char* text;
        int bit;
    };
    static const Command kCommands[] = {{"+LOCAL\r\n", kProcessLocal}, {"+REQ\r\n", kRequeue},
                                        {"+COLLECT\r\n", kCollect},    {"+SEND\r\n", kSend},
                                        {"+EXPORT\r\n", kExportLog},   {"+HOUSE\r\n", kHousekeeper},
                                        {"QUIT\r\n", kKavrinQuit}};
    for (const Command& command : kCommands)
        if (sys::EqualsNoCase(text, command.text)) return command.bit;
    return -1;
}

IpSecurityList* KavrinAccessList(EngineState& state) {
    return state.otherServiceAccess[3].get();
}

RemoteConsoleService::RemoteConsoleService(EngineContext& context, CSystemSocketManager& manager)
    : SessionListener(context, manager, kKavrinTexts, kKavrinClientKind) {}

// A console switched off ends its open sessions too: a privileged session
// does not outlive the switch that allowed it.
bool RemoteConsoleService::EndsSessionsOnClose() const {
    return !context_.state.serviceEnabled[kKavrinListener].load();
}

bool RemoteConsoleService::Refused(const std::string& peer) const {
    IpSecurityList* list = KavrinAccessList(context_.state);
    return list && list->IsIpRefused(peer);
}

// Each connection that has not logged on holds a thread and a socket, so
// their number is limited, and one address holds at most half of the places.
// The last place is kept for addresses without a recent failed log-on: an
// operator who has not failed gets in whatever guessing addresses do.
AddressPlaces::Place RemoteConsoleService::TakeAwaitingPlace(const std::string& peer) {
    const int limit = std::max(1, context_.state.maxKavrinClients.load());
    const int perAddress = std::max(1, limit / 2);
    const bool failed = limit > 1 && context_.runtime.logOnThrottle.RecentlyFailed(peer);
    return pending_.Take(peer, perAddress, failed ? limit - 1 : limit);
}

void RemoteConsoleService::Accept(int socket, const std::string& peer) {
    std::string id = ConnectionIdText(socket);
    // A refused connection is closed before the password prompt (the client
    // learns nothing) and logged at most once a second for its address.
    auto refuse = [&](const std::string& line) {
        RefuseConnection(pending_.refusalLines(), kLogLimited, socket, peer, line);
    };
    if (Refused(peer))
        return refuse("[" + id + "] Kavrin client from " + peer + " denied access by firewall");
    auto place = std::make_shared<AddressPlaces::Place>(TakeAwaitingPlace(peer));
    if (!*place)
        return refuse("[" + id + "] Kavrin client from " + peer +
                      (place->refusal() == AddressPlaces::Refusal::kAddress
                           ? " refused: too many clients awaiting log-on from its address"
                           : " refused: too many clients awaiting log-on"));
    LogEventFormat2(kLogVerbose, "[%s] * Kavrin client connected from IP address %s", id, peer);
    ConnectionPtr connection = manager_.CreateConnection(kKavrinClientKind, socket, peer);
    if (!connection) return;
    connection->SetSendTimeout(sendTimeoutMs_);
    if (!context_.jobs.Start("Kavrin Client",
                             [this, connection, place] { RunSession(connection, *place); })) {
        int code = errno;
        place->Release();
        LogEvent(kLogLimited, "Failed to start Kavrin thread");
        LogEventNumber(kLogLimited, "Code: ", code);
        manager_.DeregisterConnection(connection);
    }
}

namespace {

// The first access item whose password is the text received. An empty
// password line never logs on, and neither does an item whose stored
// password is empty.
std::optional<KavrinPasswordEntry> FindAccessItem(const EngineState& state,
                                                  std::string_view received) {
    if (received.empty() || received == "\r\n") return std::nullopt;
    return state.kavrinPasswords.Read(
        [&](const std::vector<KavrinPasswordEntry>& list) -> std::optional<KavrinPasswordEntry> {
            for (const KavrinPasswordEntry& entry : list)
                if (entry.passwordLine.size() > 2 && entry.passwordLine == received) return entry;
            return std::nullopt;
        });
}

// Whether the list still holds the item as a session logged on through it.
bool AccessItemInForce(const EngineState& state, const KavrinPasswordEntry& item) {
    return state.kavrinPasswords.Read([&](const std::vector<KavrinPasswordEntry>& list) {
        for (const KavrinPasswordEntry& held : list)
            if (sys::EqualsNoCase(held.name, item.name) && held.passwordLine == item.passwordLine &&
                held.privileges == item.privileges)
                return true;
        return false;
    });
}

}  // namespace

void RemoteConsoleService::RunSession(const ConnectionPtr& connection,
                                      AddressPlaces::Place& awaiting) {
    CSocketConnection& c = *connection;
    ServeSession(connection, &awaiting, [&] {
        SetStatusLines(c, "IP connected, awaiting authentication", "", "");
        LogEvent(kLogInformational, "Kavrin client authenticating");
        const std::optional<KavrinPasswordEntry> item = LogOn(c);
        // A connection held by the wait after failed log-ons from its address
        // keeps its place until its password has been checked, so the threads
        // that wait are no more than the places their addresses may hold.
        awaiting.Release();
        if (item) Serve(connection, *item);
        c.SetLoggedOn(false);
    });
}

std::optional<KavrinPasswordEntry> RemoteConsoleService::LogOn(CSocketConnection& c) {
    const sys::Clock& clock = context_.clock;
    if (SendText(c, "+PASS\r\n", clock) == -1) {
        LogEvent(kLogLimited, "Kavrin failed to request password");
        return std::nullopt;
    }
    std::optional<KavrinPasswordEntry> item = CheckPassword(c);
    if (!item) return std::nullopt;
    SetStatusText(c, {"Client authenticated"});
    SetStatusLines(c, "Client authenticated", "", "");
    auto hello = BuildKavrinHelloBlock(context_.state.programBuildNumber, item->privileges);
    if (SendBytes(c, hello.data(), hello.size(), clock) == -1) {
        LogEvent(kLogLimited, "Kavrin failed to authenticate user");
        return std::nullopt;
    }
    c.SetReceiveTimeout(0);
    SendText(c, KavrinPrivilegeText(item->privileges), clock);
    LogEvent(kLogInformational, "Kavrin client logged on successfully");
    AuditEventHook(kAuditKavrinLogOn, c.addressText(), "", 0);
    return item;
}

std::optional<KavrinPasswordEntry> RemoteConsoleService::CheckPassword(CSocketConnection& c) {
    EngineRuntime& runtime = context_.runtime;
    // The console sends its password at once: a connection silent this long
    // only holds a place another console may need.
    c.SetReceiveTimeout(logOnTimeoutMs_);
    std::string buffer(4096, '\0');
    const int n = ReceiveBytes(c, buffer.data(), 4095, context_.clock);
    LogOnThrottle& throttle = runtime.logOnThrottle;
    const std::string address = c.addressText();
    LogOnThrottle::Turn turn;
    // Only a password that came is a check to hold (a closed or silent
    // connection has tried nothing).
    if (n > 0) turn = throttle.Reserve(address);
    if (turn.kind == LogOnThrottle::Turn::kHeld)
        LogEventNumberText(kLogDiagnostic,
                           "Kavrin password check held for %ld ms after failed log-ons from %s",
                           turn.holdMs, address);
    if (n == -1) {
        LogEvent(kLogLimited, "Kavrin failed to read client password");
        return std::nullopt;
    }
    // The server stops: the session ends without checking.
    if (!throttle.Wait(turn, runtime.shutDown)) return std::nullopt;
    // A check refused for the length of its address's queue is not looked at.
    const bool checked = turn.kind != LogOnThrottle::Turn::kRefused;
    std::optional<KavrinPasswordEntry> item;
    if (checked) item = FindAccessItem(context_.state, UpToZero(buffer.data(), n));
    if (!item) {
        if (n > 0 && checked) throttle.RecordFailure(address);
        AuditEventHook(kAuditKavrinPasswordFailed, c.addressText(), "", 0);
        LogEvent(kLogLimited, "Kavrin client password failed");
        SetStatusText(c, {"Client failed authentication"});
    }
    return item;
}

void RemoteConsoleService::Serve(const ConnectionPtr& connection, const KavrinPasswordEntry& item) {
    CSocketConnection& c = *connection;
    auto output = std::make_shared<ConsoleOutput>(connection, item.name, kQueueLines, kQueueBytes);
    std::thread writer;
    try {
        writer = std::thread([this, output] { RunWriter(*output); });
    } catch (const std::system_error&) {
        LogEvent(kLogLimited, "Failed to start Kavrin thread");
        return;
    }
    {
        std::lock_guard<std::mutex> guard(viewers_);
        outputs_[&c] = output;
    }
    c.SetLoggedOn(true);
    // An item removed or changed while this session logged on found no
    // session of its name to end: the session sees to it itself.
    if (AccessItemInForce(context_.state, item))
        ReceiveCommands(c, *output, item.privileges);
    else
        output->itemChanged.store(true);
    c.SetLoggedOn(false);
    {
        std::lock_guard<std::mutex> guard(viewers_);
        outputs_.erase(&c);
    }
    output->queue.Close();
    writer.join();
    if (output->overflowed.load())
        LogEvent(kLogLimited, "Kavrin client dropped: it did not read its log in time");
    if (output->itemChanged.load())
        LogEvent(kLogLimited,
                 "Kavrin client ended: its access item " + item.name + " was removed or changed");
    LogEvent(kLogInformational, "Kavrin client disconnected");
    AuditEventHook(kAuditKavrinLogOff, c.addressText(), "", 0);
    SetStatusText(c, {"Client disconnected"});
    SetStatusLines(c, "Client disconnected", std::nullopt, std::nullopt);
}

void RemoteConsoleService::ReceiveCommands(CSocketConnection& c, const ConsoleOutput& output,
                                           std::uint8_t privileges) {
    std::string buffer(4096, '\0');
    while (!context_.runtime.shutDown.load()) {
        int n = ReceiveBytes(c, buffer.data(), 4095, context_.clock);
        // A session ended meanwhile (its item changed, say) acts on nothing
        // more.
        if (n <= 0 || output.ended.load()) break;
        int bit = KavrinCommandBit(UpToZero(buffer.data(), n));
        if (bit == kKavrinQuit) break;
        if (bit >= 0 && ((privileges >> bit) & 1)) ActOnCommand(bit, c);
        sys::YieldThread();
    }
}

void RemoteConsoleService::EndSessionsOf(std::string_view item) {
    std::lock_guard<std::mutex> guard(viewers_);
    for (auto& [connection, output] : outputs_) {
        if (!sys::EqualsNoCase(output->item, item)) continue;
        output->itemChanged.store(true);
        output->ended.store(true);
        output->connection->ResetSocket();
    }
}

// Each command does what its status text and the privilege granting it say
// (runs the local spooler, the housekeeper, collection, a send; clears the
// requeue files, copies the log to EXPORT.LOG) instead of only changing the
// status: an operator given "Process local mail" expects mail processed.
void RemoteConsoleService::ActOnCommand(int bit, CSocketConnection& connection) {
    EngineContext& context = context_;
    EngineState& state = context.state;
    EngineRuntime& runtime = context.runtime;
    EngineServices& services = context.services;
    auto status = [&connection](const char* text) {
        SetStatusText(connection, {text});
        SetStatusLines(connection, std::nullopt, text, std::nullopt);
    };
    switch (bit) {
        case kProcessLocal:
            status("Last command: Process local spooler");
            LogEvent(kLogNone, "Remote Input -> Initiating local process run");
            StartSpoolJob(context, kMailSpooler);
            break;
        case kHousekeeper:
            status("Last command: Run housekeeper");
            LogEvent(kLogNone, "Remote Input -> Initiating HouseKeeping");
            StartHousekeeper(context);
            break;
        case kCollect:
            status("Last command: Initiate POP/ETRN triggers");
            if (state.enablePOPCollection.load())
                StartFlaggedJob(context, runtime.popCollectionRunning, "POP Controller",
                                services.popController);
            if (state.enableETRNClient.load())
                StartFlaggedJob(context, runtime.etrnActivatorRunning, "ETRN activator",
                                services.etrnActivator);
            break;
        case kSend:
            status("Last command: Send queued mail");
            (void)StartForcedSend(context);
            break;
        case kExportLog:
            status("Last command: Export log");
            LogEvent(kLogNone, "Remote Input -> Export log file");
            if (!StartLogExport(context))
                LogEvent(kLogLimited, "Log export already running, request not repeated");
            break;
        case kRequeue:
            status("Last command: Recycle requeue files");
            LogEvent(kLogNone, "Remote Input -> Recycle requeue files");
            RequeueFailedMessages(context);
            break;
        default:
            break;
    }
}

void RemoteConsoleService::InitStatusRecord() {
    const EngineState& state = context_.state;
    std::lock_guard<std::mutex> guard(statusLock_);
    status_.maxPopClients = state.maxPOPClients.load();
    status_.maxSmtpClients = state.maxSMTPClients.load();
    status_.maxPopCollectors = state.maximumPOPCollectors.load();
    status_.maxSmtpSenders = state.maximumSMTPSendThreads.load();
}

bool RemoteConsoleService::HasConsoles() const {
    return manager_.Count(kKavrinClientKind) > 0;
}

void RemoteConsoleService::SendStatusRecord() {
    std::array<char, kKavrinStatusSize> record;
    {
        std::lock_guard<std::mutex> guard(statusLock_);
        status_.popClients = manager_.Count(kPopClientKind);
        status_.smtpClients = manager_.Count(kSmtpClientKind);
        status_.popCollectors = manager_.Count(kPopCollectorKind);
        status_.smtpSenders = manager_.Count(kSmtpSenderKind);
        status_.consoles = manager_.Count(kKavrinClientKind);
        record = BuildKavrinStatusRecord(status_);
    }
    QueueForConsoles(std::string(record.data(), record.size()));
}

void RemoteConsoleService::SendLogLine(const std::string& line) {
    QueueForConsoles(line);
}

// Never sends and never logs: any thread that logs comes here, and a console
// that stops reading must not hold it up. A console whose queue is full is
// dropped (its socket reset); its own session reports it.
void RemoteConsoleService::QueueForConsoles(const std::string& item) {
    std::lock_guard<std::mutex> guard(viewers_);
    for (auto& [connection, output] : outputs_) {
        if (output->ended.load()) continue;
        if (output->queue.Push(item) == LineChannel::PushResult::kDropped) {
            output->overflowed.store(true);
            output->ended.store(true);
            output->connection->ResetSocket();
        }
    }
}

void RemoteConsoleService::RunWriter(ConsoleOutput& output) {
    std::uint64_t dropped = 0;
    for (;;) {
        std::deque<std::string> items = output.queue.WaitTake(200, dropped);
        for (const std::string& item : items) {
            if (output.ended.load()) break;
            if (SendBytes(*output.connection, item.data(), item.size(), context_.clock) == -1) {
                // Gone or stalled past its send time-out: end the session too.
                output.ended.store(true);
                output.connection->ResetSocket();
            }
        }
        if (output.queue.closed() || output.ended.load()) break;
    }
}

}  // namespace veltrane::engine
