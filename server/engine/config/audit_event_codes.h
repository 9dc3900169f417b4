// The audit trail's event codes, and which of the console's switches (the
// names of common::kAuditEventNames, by index) each falls under.
#pragma once

namespace veltrane::engine {

// The codes are what the audit file holds ("Event=7"): they never change.
enum AuditEvent : int {
    kAuditStartup = 0,
    kAuditShutdown = 1,
    kAuditStartupReserved = 2,  // under the start-up switch; nothing raises it
    kAuditKavrinLogOn = 3,
    kAuditKavrinLogOff = 4,
    kAuditKavrinPasswordFailed = 5,
    kAuditSmtpReceived = 7,
    kAuditExternalConnected = 8,  // the outbound queue's sending to a recipient's host
    kAuditExternalFailed = 9,
    kAuditExternalSent = 10,
    kAuditRemoteDomainConnected = 11,  // a named remote domain's link
    kAuditRemoteDomainFailed = 12,
    kAuditRemoteDomainSent = 13,
    kAuditLocalStored = 14,
    kAuditUserUpdated = 18,
    kAuditUserUpdateRefused = 19,
    kAuditResponderRefused = 21,
    kAuditMessagePrinted = 22,  // no print service here: nothing raises it
    kAuditPrintFailed = 23,
    kAuditSmtpConnect = 200,
    kAuditSmtpDisconnect = 201,  // nothing raises it
    kAuditCollectionConnected = 600,
    kAuditCollectionReceived = 601,
    kAuditCollectionFailed = 602,
    kAuditPopPasswordFailed = 800,
    kAuditPopDownload = 1101,
};

// The switch an event code falls under, or -1.
int AuditEventSwitch(int eventCode);

}  // namespace veltrane::engine
