// The audit events' switches, and the codes that no switch holds.
#include "server/engine/config/audit_event_codes.h"

#include <gtest/gtest.h>

namespace veltrane::engine {
namespace {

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
