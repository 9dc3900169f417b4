// The sixteen audit events by the names the console shows and writes in its
// AuditEvent=<name>,Enabled lines, in their fixed order: the server switches
// each event by the same name, so the list is held here for both.
#pragma once

#include <cstddef>

namespace veltrane::common {

inline constexpr const char* kAuditEventNames[] = {
    "Veltrane startup/shutdown",
    "POP client connect/disconnect",
    "SMTP client connect/disconnect",
    "IMAP client connect/disconnect",
    "NNTP client connect/disconnect",
    "HTTP client connect/disconnect",
    "Kavrin client connect/disconnect",
    "SMTP mail received for delivery",
    "Mail sent to external recipient",
    "Mail sent to named remote domain",
    "Mail sent to local recipient",
    "Mail collection from POP host",
    "Remote user update event",
    "POP client download",
    "Security events",
    "Message print",
};
inline constexpr std::size_t kAuditEventCount = std::size(kAuditEventNames);

}  // namespace veltrane::common
