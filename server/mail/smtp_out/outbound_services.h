// Outbound mail in the running server: the SMTP sender's connections over
// the socket layer (registered as SMTP Sender, opened by call_socket), the
// DNS client as the socket layer's name resolver, the SMTP initiator as the
// engine's hook with one "Outbox file exec" job per message, and the
// start-up removal of locks left in ETRN queue folders.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/engine/net/socket_manager.h"
#include "server/engine/runtime/services.h"
#include "server/mail/dns/dns_client.h"
#include "server/mail/mail_context.h"
#include "server/mail/smtp_out/outbound_queue.h"
#include "server/mail/smtp_out/smtp_initiator.h"
#include "server/mail/smtp_out/smtp_sender.h"

namespace veltrane::mail {

struct RemoteDomainLinks;

// call_socket's names resolved by the server's own DNS client.
class DnsHostResolver final : public engine::HostResolver {
  public:
    DnsHostResolver(DnsClient& dns, const engine::EngineState& state) : dns_(dns), state_(state) {}
    std::optional<std::string> Resolve(std::string_view name, bool bypassCache) override;
    bool CacheEnabled() const override { return state_.enableDNSCache.load(); }

  private:
    DnsClient& dns_;
    const engine::EngineState& state_;
};

// The sender's links over the socket layer.
class SocketSenderLinks final : public SmtpSenderLinks {
  public:
    SocketSenderLinks(MailContext& mail, engine::CSystemSocketManager& manager, DnsClient& dns)
        : mail_(mail), manager_(manager), dns_(dns) {}
    int SenderCount() override;
    std::unique_ptr<SmtpSenderChannel> OpenSender() override;
    std::vector<MxHostRecord> LookupMX(const std::string& domain, bool cacheAllowed) override;
    // The manager's copy of a message a peer has taken (kind 0 for a
    // remote-domain host connector, 1 for the outbound queue).
    bool ApplyManagerCC(int messageFd, int kind, MessageBatch& copies) override;

  private:
    MailContext& mail_;
    engine::CSystemSocketManager& manager_;
    DnsClient& dns_;
};

class OutboundServices {
  public:
    OutboundServices(engine::EngineContext& engine, engine::CSystemSocketManager& manager,
                     MailContext& mail);
    ~OutboundServices();
    OutboundServices(const OutboundServices&) = delete;
    OutboundServices& operator=(const OutboundServices&) = delete;

    // Sets the initiator hook and the resolver, and adds the ETRN lock
    // removal to the start-up step that runs before any thread.
    void Install(engine::EngineServices& services);

    // Fills the spool routing's doors to the defined remote domains: the
    // host connector send and the Outbox's .MSL lists.
    void FillRemoteDomainLinks(RemoteDomainLinks& links);

    // What ETRN sends through.
    SmtpSenderLinks& senderLinks() { return senderLinks_; }
    OutboundLinks& outboundLinks() { return outboundLinks_; }

  private:
    engine::EngineContext& engine_;
    engine::CSystemSocketManager& manager_;
    MailContext& mail_;
    DnsClient dns_;
    DnsHostResolver resolver_;
    SocketSenderLinks senderLinks_;
    OutboundShared shared_;
    OutboundLinks outboundLinks_;
    SmtpInitiatorLinks initiatorLinks_;
};

}  // namespace veltrane::mail
