// server/mail/collect: collection from POP3 mailboxes elsewhere, and its delivery.
//
// The collector and ETRN in the running server: the POP controller (one
// collector job per enabled entry, never two for one entry, at most
// MaximumPOPCollectors connections), collector connections over the socket
// layer, the ETRN activator and ETRN queue runs started by the SMTP session.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "server/engine/net/socket_manager.h"
#include "server/engine/runtime/services.h"
#include "server/mail/collect/collector_entry.h"
#include "server/mail/mail_context.h"
#include "server/mail/smtp_out/etrn_queue.h"
#include "server/mail/smtp_out/outbound_queue.h"
#include "server/mail/smtp_out/smtp_sender.h"

namespace veltrane::mail {

class CollectorServices {
  public:
    // senderLinks and outboundLinks: the outbound side's, which ETRN runs and
    // requests send through.
    CollectorServices(engine::EngineContext& engine, engine::CSystemSocketManager& manager,
                      MailContext& mail, SmtpSenderLinks& senderLinks,
                      OutboundLinks& outboundLinks);
    CollectorServices(const CollectorServices&) = delete;
    CollectorServices& operator=(const CollectorServices&) = delete;

    // Sets the POP controller and ETRN activator services and the SMTP
    // session's ETRN hook.
    void Install(engine::EngineServices& services);

    // One controller run (the body of the "POP Controller" job).
    void PopController();
    // One collection of entry index; the entry's running mark is taken.
    void Collect(std::size_t index, const CollectorSettings& settings);

  private:
    // A registered connection to the entry's host; none when it could not be
    // made (logged and audited).
    engine::ConnectionPtr Connect(const CollectorSettings& settings);

    engine::EngineContext& engine_;
    engine::CSystemSocketManager& manager_;
    MailContext& mail_;
    SmtpSenderLinks& senderLinks_;
    OutboundLinks& outboundLinks_;
    EtrnPassLocks passes_;
    EtrnRuns etrnRuns_;
    EtrnLinks etrnLinks_;
    std::mutex runningLock_;
    std::set<std::string> running_;  // host and user of the entries being collected
};

}  // namespace veltrane::mail
