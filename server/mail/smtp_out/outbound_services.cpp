// Outbound mail wired into the socket layer and the engine's hooks.
#include "server/mail/smtp_out/outbound_services.h"

#include <unistd.h>

#include <algorithm>

#include "server/engine/app/dispatcher.h"
#include "server/engine/base/log.h"
#include "server/mail/lists/auto_cc.h"
#include "server/mail/route/spool_routing.h"

namespace veltrane::mail {

namespace {

// One SMTP Sender connection of the socket layer: registered while the
// channel lives, so the sender slots and the watchdog see it.
class SocketSenderChannel final : public SmtpSenderChannel {
  public:
    SocketSenderChannel(MailContext& mail, engine::CSystemSocketManager& manager,
                        engine::ConnectionPtr connection)
        : mail_(mail), manager_(manager), connection_(std::move(connection)) {}
    // Letting go of the channel is what frees its sender slot. TakeSenderSlot counts on this when
    // it resets a channel that came out over the limit, and SmtpSend gives its slot back on each
    // return in the same way.
    ~SocketSenderChannel() override { manager_.DeregisterConnection(connection_); }

    // May be called several times on one channel, as when ConnectToMxHost walks down a list of
    // hosts. The new socket is opened first and the old one closed just before the new one is
    // attached, so a failed call leaves the connection as it was.
    bool Connect(const std::string& host, std::uint16_t port) override {
        const int socket = engine::call_socket(mail_.state, mail_.runtime, host, port);
        if (socket < 0) return false;
        if (connection_->socket() >= 0) engine::CloseConnectionSocket(*connection_);
        return engine::AttachSocket(*connection_, socket) >= 0;
    }
    // Turns the byte count of SendBytes into the 0 or -1 of SmtpConnection. A short count is a
    // failure, since the dialogue has no way to go on from the middle of a line. An empty text
    // succeeds without touching the socket.
    int Send(std::string_view text) override {
        if (text.empty()) return 0;
        return engine::SendBytes(*connection_, text.data(), text.size(), mail_.clock) ==
                       static_cast<int>(text.size())
                   ? 0
                   : -1;
    }
    // The dialogue waits here for the first bytes of a reply, before its time limit runs; -1
    // stands where ReceiveWithin gets the time left.
    int Receive(char* buffer, std::size_t size) override { return ReceiveWithin(buffer, size, -1); }
    // Waits in slices so that a stop never waits on a silent peer: the send
    // is abandoned and its message stays queued.
    int ReceiveWithin(char* buffer, std::size_t size, int milliseconds) override {
        const int got =
            engine::ReceiveWatchingStop(*connection_, buffer, size, milliseconds, mail_.clock,
                                        [this] { return mail_.ShuttingDown(); });
        // A time-out must not come back as 0, which means that the peer has closed. As -1 it looks
        // like an error, and Dialogue::ReadLine asks the clock which of the two it was.
        return got == engine::kReceiveTimedOut ? -1 : got;
    }
    int Id() const override { return connection_->socket(); }
    void Touch() override { connection_->SetActivity(mail_.clock.Now()); }
    void SetStatusText(std::string_view text) override {
        engine::SetStatusText(*connection_, {text});
    }
    void SetStatusLines(std::optional<std::string_view> line1,
                        std::optional<std::string_view> line2,
                        std::optional<std::string_view> line3) override {
        engine::SetStatusLines(*connection_, line1, line2, line3);
    }

  private:
    MailContext& mail_;
    engine::CSystemSocketManager& manager_;
    engine::ConnectionPtr connection_;
};

}  // namespace

std::optional<std::string> DnsHostResolver::Resolve(std::string_view name, bool bypassCache) {
    // The flag changes its sense here: the resolver is told to bypass the cache, the DNS client
    // whether it may use it.
    return dns_.DnsLookupA(name, !bypassCache);
}

int SocketSenderLinks::SenderCount() {
    return manager_.Count(engine::kSmtpSenderKind);
}

std::unique_ptr<SmtpSenderChannel> SocketSenderLinks::OpenSender() {
    // The connection is registered with -1 for its socket, so it counts as a sender before any
    // host is contacted; Connect attaches the socket later.
    auto connection = manager_.CreateConnection(engine::kSmtpSenderKind, -1, std::nullopt);
    if (!connection) return nullptr;
    return std::make_unique<SocketSenderChannel>(mail_, manager_, std::move(connection));
}

std::vector<MxHostRecord> SocketSenderLinks::LookupMX(const std::string& domain,
                                                      bool cacheAllowed) {
    bool nullMx = false;
    std::vector<MxHostRecord> hosts = dns_.DnsLookupMX(domain, cacheAllowed, &nullMx);
    // A null MX goes back as a list of one blank record, because an empty list means something
    // else to ConnectToMxHost: no MX hosts, so the domain itself is tried.
    if (nullMx) return {MxHostRecord{}};
    return hosts;
}

bool SocketSenderLinks::ApplyManagerCC(int messageFd, int kind, MessageBatch& copies) {
    // With the feature off there is no copy to make, which counts as success; false would make
    // Dialogue::Data keep the message unsent.
    if (!mail_.state.enableManagerCC.load()) return true;
    // The sender's file position is its own business: the copy reads from
    // the start, and the position is put back for the caller.
    const off_t position = ::lseek(messageFd, 0, SEEK_CUR);
    (void)::lseek(messageFd, 0, SEEK_SET);
    // The copy is gathered in copies and not committed here. Dialogue::Data commits it once the
    // peer has answered 250 to the data.
    const bool made = mail::ApplyManagerCC(mail_, messageFd,
                                           kind == 0 ? kManagerLocal : kManagerOutbound, &copies);
    if (position >= 0) (void)::lseek(messageFd, position, SEEK_SET);
    return made;
}

// Members are built in the order the class declares them. dns_ stands before resolver_ and
// senderLinks_, and shared_ before the two link structs, because the later ones keep references to
// the earlier ones; keep that order in the header.
OutboundServices::OutboundServices(engine::EngineContext& engine,
                                   engine::CSystemSocketManager& manager, MailContext& mail)
    : engine_(engine),
      manager_(manager),
      mail_(mail),
      dns_(engine.state, engine.runtime, engine.clock),
      resolver_(dns_, engine.state),
      senderLinks_(mail, manager, dns_),
      outboundLinks_{senderLinks_, shared_, {}},
      initiatorLinks_{{}, {}, {}, shared_} {
    outboundLinks_.startPopController = [this] {
        // The hook is read at each call, not when the object is built, so one set later is still
        // found. An empty hook starts nothing.
        auto work = engine_.services.popController;
        if (work)
            (void)engine::StartFlaggedJob(engine_, engine_.runtime.popCollectionRunning,
                                          "POP Controller", work);
    };
    initiatorLinks_.startExec = [this](const OutboxExecArgument& argument) {
        // The argument is captured by copy, since the initiator's own one goes out of scope while
        // the job may still run. The result tells the initiator whether the job took over the
        // message's lock.
        return engine_.jobs.Start("Outbox file exec", [this, argument] {
            (void)OutboxFileExec(mail_, outboundLinks_, argument);
        });
    };
    // The same count that TakeSenderSlot waits on, so the initiator paces itself by the number
    // that holds its senders back.
    initiatorLinks_.senderCount = [this] { return manager_.Count(engine::kSmtpSenderKind); };
    initiatorLinks_.senderIdleTimeout = [this] {
        return manager_.IdleTimeout(engine::kSmtpSenderKind);
    };
}

void OutboundServices::FillRemoteDomainLinks(RemoteDomainLinks& links) {
    links.sendToRemoteDomain = [this](std::vector<OutboundRecipient>& group,
                                      const std::string& sender, const engine::DomainEntry& domain,
                                      int messageFd, const std::function<void()>& taken) {
        // The -1 descriptors switch both transcripts off, as Transcript skips a negative one. The
        // lambdas hold this, so links must not be used after this object is gone.
        return SendToRemoteDomain(mail_, senderLinks_, group, static_cast<int>(group.size()),
                                  sender, domain, messageFd, std::nullopt, -1, -1, taken);
    };
    links.processDomainRecipientList = [this](const std::string& listPath) {
        return ProcessDomainRecipientList(mail_, senderLinks_, listPath);
    };
}

OutboundServices::~OutboundServices() {
    // The socket layer holds a bare pointer to resolver_. It is cleared in the body because the
    // members are destroyed after it.
    engine::SetHostResolver(nullptr);
}

void OutboundServices::Install(engine::EngineServices& services) {
    engine::SetHostResolver(&resolver_);
    services.smtpInitiator = [this](int forced) {
        (void)SmtpInitiator(mail_, initiatorLinks_, forced);
    };
    // A message queued for outside recipients need not wait for the next tick.
    mail_.hooks.outboundQueued = [this] {
        if (!mail_.ShuttingDown()) (void)engine::StartOutboundRun(engine_);
    };
    auto before = services.beforeServicesStart;
    // The earlier hook is kept by copy and run after the lock removal. The removal takes out each
    // .LCK it finds without asking who made it, so it has to come before anything that can claim a
    // message.
    services.beforeServicesStart = [this, before] {
        (void)RemoveStaleEtrnLocks(mail_);
        if (before) before();
    };
}

}  // namespace veltrane::mail
