// The two notices the engine composes but leaves to the mail handling to
// send: the explanation to the postmaster when a spool job hangs, and the
// daily audit summary.
#pragma once

#include <string>

#include "server/engine/runtime/services.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

inline constexpr const char* kAuditSummarySubject = "Veltrane Auditing Report";

// Writes the spooler-hang explanation as a message in the Outbox and hands a
// copy to the postmaster; the Outbox message itself carries no recipient
// list and is cleared by the Outbox processor. 0, or -1 when no message could
// be written or neither the postmaster nor the bad-message folder took it.
int NotifySpoolerCrash(MailContext& context);
// Mails the audit summary to its recipient through the spool folder: 0, or -1.
int PostAuditSummary(MailContext& context, const std::string& recipient, const std::string& report);

// Fills the engine's two notice hooks; context must outlive the engine.
void InstallEngineNotices(MailContext& context, engine::EngineServices& services);

}  // namespace veltrane::mail
