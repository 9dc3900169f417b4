// The engine's notices sent as server-made mail.
#include "server/mail/delivery/engine_notices.h"

#include <unistd.h>

#include "common/store_form.h"
#include "platform/sys/file.h"
#include "server/engine/runtime/spooler_crash.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/store/server_messages.h"

namespace veltrane::mail {

// Commits the notice to the Outbox first, then delivers from the finished file, so a -1 after the
// commit speaks only of the postmaster's copy and leaves the Outbox message in place.
int NotifySpoolerCrash(MailContext& context) {
    const std::string sender = engine::SpoolerCrashSender(context.state);
    auto message =
        WriteServerMessageHeader(context, engine::kSpoolerCrashRecipient,
                                 std::string(engine::kSpoolerCrashSubject), sender, true, true, 1);
    if (!message) return -1;
    // The postmaster's copy is taken from this file, so it must be whole and
    // on disk before it is handed on.
    if (!sys::WriteAll(message->fd(), common::ToStoreFormEnding(engine::SpoolerCrashBody(context.state))).ok() ||
        !message->Commit())
        return -1;
    auto written = sys::OpenFile(message->path(), O_RDONLY);
    if (!written.ok()) return -1;
    // Without a batch the copy commits by itself. An empty or unusable postmaster address, or a
    // failed store, falls back to the bad-message folder, which still counts as 0.
    return DeliverToPostmaster(context, written->get(), sender);
}

int PostAuditSummary(MailContext& context, const std::string& recipient,
                     const std::string& report) {
    // The report goes in as plain text, since SendServerNotice does the dot-stuffing; for an
    // outside recipient it queues in the Outbox with a null sender.
    return SendServerNotice(context, recipient, kAuditSummarySubject, report);
}

void InstallEngineNotices(MailContext& context, engine::EngineServices& services) {
    // Both hooks drop the result, so the engine never learns that a notice failed.
    services.notifySpoolerCrash = [&context] { (void)NotifySpoolerCrash(context); };
    services.postAuditSummary = [&context](const std::string& recipient,
                                           const std::string& report) {
        (void)PostAuditSummary(context, recipient, report);
    };
}

}  // namespace veltrane::mail
