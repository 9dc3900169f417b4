// The audit events' switches.
#include "server/engine/config/audit_event_codes.h"

namespace veltrane::engine {

// The index of the switch's name in common::kAuditEventNames.
int AuditEventSwitch(int code) {
    switch (code) {
        case kAuditStartup:
        case kAuditShutdown:
        case kAuditStartupReserved:
            return 0;  // "Veltrane startup/shutdown"
        case kAuditKavrinLogOn:
        case kAuditKavrinLogOff:
            return 6;  // "Kavrin client connect/disconnect"
        case kAuditKavrinPasswordFailed:
        case kAuditPopPasswordFailed:
        case kAuditResponderRefused:
            return 14;  // "Security events"
        case kAuditSmtpReceived:
            return 7;  // "SMTP mail received for delivery"
        case kAuditExternalConnected:
        case kAuditExternalFailed:
        case kAuditExternalSent:
            return 8;  // "Mail sent to external recipient"
        case kAuditRemoteDomainConnected:
        case kAuditRemoteDomainFailed:
        case kAuditRemoteDomainSent:
            return 9;  // "Mail sent to named remote domain"
        case kAuditLocalStored:
            return 10;  // "Mail sent to local recipient"
        case kAuditUserUpdated:
        case kAuditUserUpdateRefused:
            return 12;  // "Remote user update event"
        case kAuditMessagePrinted:
        case kAuditPrintFailed:
            return 15;  // "Message print"
        case kAuditSmtpConnect:
        case kAuditSmtpDisconnect:
            return 2;  // "SMTP client connect/disconnect"
        case kAuditCollectionConnected:
        case kAuditCollectionReceived:
        case kAuditCollectionFailed:
            return 11;  // "Mail collection from POP host"
        case kAuditPopDownload:
            return 13;  // "POP client download"
        default:
            return -1;
    }
}

}  // namespace veltrane::engine
