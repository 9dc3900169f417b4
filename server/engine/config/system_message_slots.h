// The slots of the system message templates (EngineState::systemMessages),
// named by what reads them. A slot's value is the template's number, the one
// in its file name SYSMnnnn; the table holds it at index number - 1, and
// SystemMessageAt is the one place that turns the one into the other.
#pragma once

#include <array>
#include <cstddef>

#include "server/engine/config/engine_state.h"

namespace veltrane::engine {

// Templates 2, 8, 11, 12 and 25 are loaded and read by nobody.
enum class SystemMessageSlot : int {
    // The self-service mailbox's answers to a request by mail.
    kForwardingOn = 1,
    kForwardingOff = 3,
    kForwardingFailed = 4,
    kForwardAddressChanged = 5,
    kForwardAddressFailed = 6,
    kNotifyOn = 7,
    kNotifyOff = 9,
    kNotifyFailed = 10,
    kAccountInfo = 13,  // the account details (HELP, INFO)
    kForwardAttachedOn = 18,
    kForwardAttachedOff = 19,
    kForwardAttachedFailed = 20,
    // Delivery status notifications, by what they report.
    kDeliveryFailed = 14,
    kDeliverySucceeded = 15,
    kDeliveryMixed = 22,
    kDeliveryDelayed = 23,
    // A collected message over the download limit: the note ending its
    // header, and the notice to its sender.
    kOversizeNote = 16,
    kOversizeNotice = 17,
    kForwardedAsAttachment = 21,  // the subject of a forward as attachment
    kPop3Greeting = 23,           // the delay notice's slot serves here too
    kSmtpGreeting = 24,
};

inline const SystemMessage& SystemMessageAt(
    const std::array<SystemMessage, kSystemMessageCount>& messages, SystemMessageSlot slot) {
    return messages[static_cast<std::size_t>(static_cast<int>(slot) - 1)];
}

}  // namespace veltrane::engine
