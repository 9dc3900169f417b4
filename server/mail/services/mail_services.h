// server/mail/services: what wires the mail handling into the running engine.
//
// What the mail handling gives the running server so far: the SMTP listener
// and, at engine start before any thread that routes, sends or filters runs,
// the store's recovery from a crash. Install after the socket layer's services (it runs its own
// step first and then theirs); the object lives until the engine has shut down.
#pragma once

#include "server/engine/net/socket_manager.h"
#include "server/engine/runtime/services.h"
#include "server/mail/collect/collector_services.h"
#include "server/mail/dns/dns_client.h"
#include "server/mail/mail_context.h"
#include "server/mail/smtp_in/smtp_server.h"
#include "server/mail/smtp_out/outbound_services.h"
#include "server/mail/store/store_upkeep.h"

namespace veltrane::mail {

class MailServices {
  public:
    MailServices(engine::EngineContext& context, engine::CSystemSocketManager& manager);
    MailServices(const MailServices&) = delete;
    MailServices& operator=(const MailServices&) = delete;

    void Install(engine::EngineServices& services);
    // Where start-up recovery hands the messages a crash or a stop left held
    // for the attachment filter.
    void SetBackToFilter(BackToFilter backToFilter);

    MailContext& context() { return mail_; }
    SmtpServer& smtp() { return smtp_; }
    OutboundServices& outbound() { return outbound_; }

  private:
    // Tells whether a domain takes mail: an MX record, or else a host that
    // answers on port 25.
    bool IsDirectSmtpHost(const std::string& domain);

    MailContext mail_;
    DnsClient dns_;
    SmtpServer smtp_;
    OutboundServices outbound_;
    CollectorServices collector_;
    BackToFilter backToFilter_;
};

}  // namespace veltrane::mail
