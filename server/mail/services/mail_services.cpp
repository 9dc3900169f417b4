// Wiring the mail handling into the engine's hooks.
#include "server/mail/services/mail_services.h"

#include <unistd.h>

#include "server/engine/base/log.h"
#include "server/engine/runtime/audit.h"
#include "server/mail/collect/stored_record.h"
#include "server/mail/delivery/engine_notices.h"
#include "server/mail/filter/ravelin_filter.h"
#include "server/mail/filter/ravelin_queue.h"
#include "server/mail/store/file_copy.h"
#include "server/mail/store/routing_record.h"
#include "server/mail/store/store_upkeep.h"

namespace veltrane::mail {

MailServices::MailServices(engine::EngineContext& context, engine::CSystemSocketManager& manager)
    : mail_{context.state, context.runtime, context.clock, {}},
      dns_(context.state, context.runtime, context.clock),
      smtp_(context, manager, mail_),
      outbound_(context, manager, mail_),
      collector_(context, manager, mail_, outbound_.senderLinks(), outbound_.outboundLinks()) {
    mail_.hooks.audit = &engine::AuditEventHook;
    mail_.hooks.hasMxHost = [this](const std::string& domain) {
        return !dns_.DnsLookupMX(domain, true).empty();
    };
    mail_.hooks.isDirectSmtpHost = [this](const std::string& domain) {
        return IsDirectSmtpHost(domain);
    };
    mail_.hooks.ravelinRuleLookup = [this](int fd, const std::string& path,
                                           const std::string& rule, MessageBatch& batch) {
        return RavelinRuleLookup(mail_, fd, path, rule, &batch) >= 0;
    };
}

bool MailServices::IsDirectSmtpHost(const std::string& domain) {
    // The domain has passed the address parser, which refuses "host:port".
    const int socket = engine::call_socket(mail_.state, mail_.runtime, domain, 25);
    if (socket < 0) return false;
    (void)engine::SendSocketText(socket, "QUIT\r\n");
    ::close(socket);
    return true;
}

void MailServices::Install(engine::EngineServices& services) {
    smtp_.Install(services);
    outbound_.Install(services);
    collector_.Install(services);
    InstallEngineNotices(mail_, services);
    services.attachmentFilter = [this] { PopRavelin(mail_); };
    services.clearRequeueFiles = [this] { ClearRequeueFiles(mail_); };
    // The engine start runs this before the listeners, the dispatcher and
    // the filter thread: the moment to clear what a crash left behind.
    services.recoverStore = [this] {
        // Before the recovery removes copies a crash left unfinished and
        // takes back the batches whose record still stands: the copies and
        // those records tell whom a routed message served.
        (void)SettleRoutingRecords(mail_.Folder(engine::kSpoolDir), RoutingRecordReach(mail_));
        // The collector's records likewise tell by the copies whether the
        // commits written ahead of them were let go.
        (void)SettleCollectorRecords(mail_.Folder(engine::kUidDir));
        (void)RecoverStore(mail_, backToFilter_);
    };
    services.cleanSafeFolder = [this] { CleanSafeFolder(mail_); };
    services.mailboxSweep = [this] { (void)SweepMailboxes(mail_, common::kStaleTemporarySeconds); };
}

void MailServices::SetBackToFilter(BackToFilter backToFilter) {
    backToFilter_ = std::move(backToFilter);
}

}  // namespace veltrane::mail
