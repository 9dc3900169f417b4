// The engine's notices sent as server-made mail.
#include "server/mail/delivery/engine_notices.h"

#include <unistd.h>

#include "platform/sys/file.h"
#include "server/engine/runtime/spooler_crash.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/store/message_store.h"
#include "server/mail/store/server_messages.h"

namespace veltrane::mail {

int NotifySpoolerCrash(MailContext& context) {
    const std::string sender = engine::SpoolerCrashSender(context.state);
    auto message =
        WriteServerMessageHeader(context, engine::kSpoolerCrashRecipient,
                                 std::string(engine::kSpoolerCrashSubject), sender, true, true, 1);
    if (!message) return -1;
    // The postmaster's copy is taken from this file, so it must be whole and
    // on disk before it is handed on.
    if (!sys::WriteAll(message->fd(), DotStuff(engine::SpoolerCrashBody(context.state))).ok() ||
        FlushMessage(message->fd(), message->messagePath) != 0) {
        DiscardMessage(*message);
        return -1;
    }
    (void)::lseek(message->fd(), 0, SEEK_SET);
    const int delivered = DeliverToPostmaster(context, message->fd(), sender);
    (void)message->file.Close();
    (void)RemoveFileIfPresent(message->lockPath);
    return delivered;
}

int PostAuditSummary(MailContext& context, const std::string& recipient,
                     const std::string& report) {
    return SendServerNotice(context, recipient, kAuditSummarySubject, report);
}

void InstallEngineNotices(MailContext& context, engine::EngineServices& services) {
    services.notifySpoolerCrash = [&context] { (void)NotifySpoolerCrash(context); };
    services.postAuditSummary = [&context](const std::string& recipient,
                                           const std::string& report) {
        (void)PostAuditSummary(context, recipient, report);
    };
}

}  // namespace veltrane::mail
