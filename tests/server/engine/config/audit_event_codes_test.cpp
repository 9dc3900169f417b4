// The audit events' switches: found by the console's name without regard to
// case, and the codes that no switch holds.
#include "server/engine/config/audit_event_codes.h"

#include <gtest/gtest.h>

namespace veltrane::engine {
namespace {

TEST(AuditEventCodes, ASwitchIsFoundByItsWholeNameInAnyCase) {
    EXPECT_EQ(AuditEventNameIndex("Veltrane startup/shutdown"), 0);
    EXPECT_EQ(AuditEventNameIndex("sMTP MAIL RECEIVED FOR DELIVERY"), 7);
    EXPECT_EQ(AuditEventNameIndex("Message print"), 15);
    for (const char* name : {"", "Message", "Message print ", "Message\xA0print", "Security"})
        EXPECT_EQ(AuditEventNameIndex(name), -1) << name;
}

TEST(AuditEventCodes, EachNamedEventFallsUnderItsSwitch) {
    EXPECT_EQ(AuditEventSwitch(kAuditStartupReserved), 0);
    EXPECT_EQ(AuditEventSwitch(kAuditSmtpDisconnect), 2);
    EXPECT_EQ(AuditEventSwitch(kAuditMessagePrinted), 15);
    EXPECT_EQ(AuditEventSwitch(kAuditResponderRefused), 14);
    for (int code : {-1, 6, 15, 20, 24, 100, 603, 1100})
        EXPECT_EQ(AuditEventSwitch(code), -1) << code;
}

}  // namespace
}  // namespace veltrane::engine
