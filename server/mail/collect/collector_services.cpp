// The POP controller, collector connections, and ETRN in the running server.

#include "server/mail/collect/collector_services.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/sys/address.h"
#include "platform/sys/ascii.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/engine/config/audit_event_codes.h"
#include "server/mail/collect/collector_session.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// Runs mailbox collections as background jobs and ties them, and ETRN queue runs, to the engine's
// services and sockets. PopController walks the entries and starts Collect for each enabled one;
// Collect connects, wraps the connection in an adapter and hands it to the session. Jobs share two
// things: running_, guarded by runningLock_, which admits one job per host and user, and the
// registry count, which limits how many work at once. The controller takes both before a job
// starts, and they must be given back on every path, by the controller if the start fails and
// otherwise by Collect. The adapter holds only references, so the connection must outlive its use.
class SocketCollectorConnection final : public CollectorConnection {
  public:
    SocketCollectorConnection(engine::CSocketConnection& connection, MailContext& mail,
                              const sys::Clock& clock)
        : connection_(connection), mail_(mail), clock_(clock) {}
    bool Send(std::string_view text) override {
        // A result of zero counts as failure, just as a negative one does.
        return engine::SendText(connection_, text, clock_) > 0;
    }
    int Receive(char* buffer, int size) override { return ReceiveWithin(buffer, size, -1); }
    // A stop abandons the wait: the message in flight stays on the outside
    // server, and nothing of it is kept.
    int ReceiveWithin(char* buffer, int size, std::int64_t milliseconds) override {
        const int got = engine::ReceiveWatchingStop(
            connection_, buffer, static_cast<std::size_t>(size), milliseconds, clock_,
            [this] { return mail_.ShuttingDown(); });
        // Only the timeout is translated, so that the session can tell a quiet server from a
        // closed or broken connection; other results pass through unchanged.
        return got == engine::kReceiveTimedOut ? kNothingCame : got;
    }
    std::string PeerAddress() const override {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // The address is asked of the socket each time, and an empty text means that the socket
        // could not name its peer.
        if (::getpeername(connection_.socket(), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            return {};
        return sys::FormatIpAddress(peer.sin_addr.s_addr);
    }
    void SetStatus(const std::string& text) override { engine::SetStatusText(connection_, {text}); }
    void SetStatusLines(std::optional<std::string> line1, std::optional<std::string> line2,
                        std::optional<std::string> line3) override {
        auto view = [](const std::optional<std::string>& line) {
            // The views point into the optional strings of the enclosing call, which last until
            // SetStatusLines returns. The parameter must stay a reference, or each view would
            // point into a copy that is already gone. An absent line stays absent and does not
            // become an empty one.
            return line ? std::optional<std::string_view>(*line) : std::nullopt;
        };
        engine::SetStatusLines(connection_, view(line1), view(line2), view(line3));
    }

  private:
    engine::CSocketConnection& connection_;
    MailContext& mail_;
    const sys::Clock& clock_;
};

std::string RunningKey(const CollectorSettings& settings) {
    // The line break keeps pairs apart that would otherwise run together: ab with c and a with bc
    // both join to abc, but give different keys here.
    return settings.host + "\n" + settings.user;
}

}  // namespace

CollectorServices::CollectorServices(engine::EngineContext& engine,
                                     engine::CSystemSocketManager& manager, MailContext& mail,
                                     SmtpSenderLinks& senderLinks, OutboundLinks& outboundLinks)
    : engine_(engine),
      manager_(manager),
      mail_(mail),
      senderLinks_(senderLinks),
      outboundLinks_(outboundLinks) {
    // The links capture this, as do the services and the hook set by Install, so the object must
    // stay in place for as long as any of them can be called.
    etrnLinks_.exec = [this](const OutboxExecArgument& argument) {
        (void)OutboxFileExec(mail_, outboundLinks_, argument);
    };
    etrnLinks_.sendRequest = [this](const std::string& queue, const std::string& host) {
        (void)SendEtrnRequest(mail_, senderLinks_, queue, host);
    };
}

void CollectorServices::Install(engine::EngineServices& services) {
    services.popController = [this] { PopController(); };
    services.etrnActivator = [this] { (void)EtrnActivator(mail_, etrnLinks_); };
    mail_.hooks.runEtrnQueue = [this](const std::string& queueName) {
        if (!EtrnQueueRunnable(mail_, queueName)) {
            (void)RunEtrnQueue(mail_, etrnLinks_, passes_, queueName);  // logs why
            return false;
        }
        // One run per queue: a request while one waits is folded into it.
        const std::string key = sys::Upper(queueName);
        // Upper case makes different spellings of a queue name share one key. False here means
        // that a run already has the request in hand, so the hook reports success without starting
        // a job.
        if (!etrnRuns_.Request(key)) return true;
        // The name is captured by value because the job outlives this call. If no job starts, the
        // request is closed through NextPass before false is returned; left open, it would go on
        // absorbing later requests for the queue.
        if (engine_.jobs.Start("ETRN queue", [this, queueName] {
                RunEtrnQueuePasses(mail_, etrnLinks_, passes_, etrnRuns_, queueName);
            }))
            return true;
        (void)etrnRuns_.NextPass(key, true);
        return false;
    };
}

void CollectorServices::PopController() {
    engine::EngineState& state = engine_.state;
    if (!state.enablePOPCollection.load()) return;
    // The loop can wait a long time between entries, so it works on a copy: the list is not locked
    // meanwhile, and changes to it cannot disturb the iteration.
    const auto entries = state.popCollectors.Snapshot();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (mail_.ShuttingDown()) break;
        const CollectorSettings settings = CollectorSettings::Parse(entries[i].fields);
        if (!settings.enabled) continue;
        {
            // A collector of the same mailbox still at work from an earlier
            // run keeps it: two would change one UID list at once.
            std::lock_guard<std::mutex> guard(runningLock_);
            // The insertion tests and marks in one step under the lock, so two controller runs
            // cannot both claim the same mailbox.
            if (!running_.insert(RunningKey(settings)).second) {
                LogEvent(engine::kLogVerbose,
                         "Collector for " + settings.host + " still running, skipped");
                continue;
            }
        }
        // The place is counted before the job starts, because the job registers its connection
        // only later. Otherwise the limit test below could see too low a count and let too many
        // collectors start.
        manager_.AddRegistryCount(engine::kPopCollectorKind, 1);
        // Index and settings are copied into the job, which may run long after this iteration.
        // When the start fails, Collect will not run, so the count and the mark are given back
        // here.
        if (!engine_.jobs.Start("POP Collect", [this, i, settings] { Collect(i, settings); })) {
            manager_.SubtractRegistryCount(engine::kPopCollectorKind, 1);
            std::lock_guard<std::mutex> guard(runningLock_);
            running_.erase(RunningKey(settings));
        }
        (void)sys::WaitWatchingStop(100, engine_.runtime.shutDown);
        // The test follows the start, so it holds back the next entry. With a maximum of 3 and
        // three collectors counted, the loop waits until one has gone, and a shutdown ends the
        // wait.
        while (!mail_.ShuttingDown() && manager_.registry(engine::kPopCollectorKind).count() >=
                                            state.maximumPOPCollectors.load())
            (void)sys::WaitWatchingStop(500, engine_.runtime.shutDown);
    }
}

engine::ConnectionPtr CollectorServices::Connect(const CollectorSettings& settings) {
    engine::EngineState& state = engine_.state;
    // The connection is registered before it has a socket, hence the -1; from here on it counts
    // towards the limit.
    auto connection = manager_.CreateConnection(engine::kPopCollectorKind, -1, std::nullopt);
    if (!connection) return nullptr;
    LogEvent(engine::kLogInformational, "Establishing connection to " + settings.host);
    const int socket =
        engine::call_socket(state, engine_.runtime, settings.host, state.popCollectionPort.load());
    // AttachSocket is reached only with a valid descriptor. Both failures end the same way, with
    // an audit entry if that hook is set.
    if (socket < 0 || engine::AttachSocket(*connection, socket) < 0) {
        LogEvent(engine::kLogInformational, "Failed socket connection");
        if (mail_.hooks.audit)
            mail_.hooks.audit(engine::kAuditCollectionFailed, settings.host, "TCP/IP error", 0);
        // Without this the failed connection would stay in the registry and hold a collector's
        // place.
        manager_.DeregisterConnection(connection);
        return nullptr;
    }
    engine::SetStatusText(*connection, {"Established connection to ", settings.host});
    engine::SetStatusLines(*connection, "IP connection established", settings.host, "");
    return connection;
}

void CollectorServices::Collect(std::size_t index, const CollectorSettings& settings) {
    (void)index;
    engine::EngineState& state = engine_.state;
    // The registration of the connection now counts this collector. A second
    // pass registers its new connection before the first one goes, so the
    // count never drops to let another collector in between.
    auto connection = Connect(settings);
    // The controller's count is given up only now, whether or not the connection was made. On
    // success the count goes from 1 to 2 and back to 1; on failure it ends at 0.
    manager_.SubtractRegistryCount(engine::kPopCollectorKind, 1);
    if (connection) {
        // The ids are read from the live state, not from the controller's snapshot, which may be
        // older than the last run. The first match will do, since ApplyUidListPlan gives all
        // entries of one host and user the same set.
        const auto known = state.popCollectors.Read([&](const auto& entries) {
            for (const auto& entry : entries)
                if (entry.host == settings.host && entry.user == settings.user) return entry.uids;
            return std::set<std::string>{};
        });
        auto channel =
            std::make_unique<SocketCollectorConnection>(*connection, mail_, engine_.clock);
        CollectorLinks links;
        links.sender = &senderLinks_;
        links.limits.clock = &engine_.clock;
        // The session calls this for a fresh connection and must then use only the channel
        // returned, because the previous one is destroyed. If connecting fails, the old connection
        // is gone as well, and connection is left null.
        links.reconnect = [&]() -> std::optional<CollectorLinks::Reconnected> {
            auto next = Connect(settings);
            manager_.DeregisterConnection(connection);
            connection = next;
            if (!connection) return std::nullopt;
            channel =
                std::make_unique<SocketCollectorConnection>(*connection, mail_, engine_.clock);
            return CollectorLinks::Reconnected{channel.get(), connection->IdText()};
        };
        (void)RunCollectorSession(mail_, settings, *channel, known, connection->IdText(), links);
        // A failed reconnect has already deregistered the old connection and left null here, so
        // this must not be done twice.
        if (connection) manager_.DeregisterConnection(connection);
    }
    // The mark goes last, after the session has ended and its connection has been deregistered, so
    // a new collector for the mailbox cannot overlap with this one. It is also released when no
    // connection was made.
    std::lock_guard<std::mutex> guard(runningLock_);
    running_.erase(RunningKey(settings));
}

}  // namespace veltrane::mail
