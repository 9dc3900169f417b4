// The telephone pad's message: subject and priority lines, the plain-text body
// and the HTML card, the time field, and the pad's settings-file keys.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/result.h"
#include "utilities/ludwell32/smtp_quick_send.h"

namespace veltrane::fennick32 {

enum class Priority { Urgent = 0, Normal = 1, Low = 2 };

// The six details of a call, in the order the plain body lists them.
enum Detail {
    kCalled,
    kPleaseCall,
    kWillPhone,
    kReturnedCall,
    kCameToSee,
    kWishesToSee,
    kDetailCount
};
inline constexpr const char* kDetailLabels[kDetailCount] = {"Called",          "Please call",
                                                            "Will phone you",  "Returned your call",
                                                            "Came to see you", "Wishes to see you"};

struct PhoneMessage {
    std::string caller;
    std::string organisation;
    std::string phone;
    std::string time;
    std::string note;
    bool details[kDetailCount] = {};
    Priority priority = Priority::Normal;
};

// With CR LF; a caller or organisation that is not plain ASCII goes out in
// encoded words.
std::string SubjectLine(const PhoneMessage& m);
std::string PriorityLine(const PhoneMessage& m);  // with CR LF
std::string PlainBody(const PhoneMessage& m);
// The card; typed values are escaped for HTML.
std::string HtmlBody(const PhoneMessage& m);
std::string HtmlEscape(std::string_view text);

// The whole message after DATA; a body that is not plain ASCII is labelled
// UTF-8 and sent in quoted-printable.
std::string ComposePhoneMessage(const ludwell32::SenderSettings& settings,
                                const std::vector<std::string>& recipients, const PhoneMessage& m,
                                bool asHtml, std::time_t now, std::string_view mark);

// Sends through the quick-send dialogue.
ludwell32::SendResult SendPhoneMessage(const ludwell32::SenderSettings& settings,
                                       std::string_view toText, const PhoneMessage& m, bool asHtml,
                                       const ludwell32::StreamConnector& connect, std::time_t now,
                                       int random, const ludwell32::SmtpTimeouts& timeouts = {},
                                       const ludwell32::SendProgress& progress = {});

// "Sun Dec 13, 6:37pm " from the local time.
std::string TimeFieldText(std::time_t now);

// The pad's settings, with the defaults a first start has.
struct FennickSettings {
    ludwell32::SenderSettings sender;
    bool detailDefaults[kDetailCount] = {};
    bool minimizeOnSend = false;
    bool sendAsHtml = false;
    bool reloadPad = false;
    Priority defaultPriority = Priority::Normal;
};
// A fresh pad after a send with reload: every field empty, the check boxes and
// the priority at their defaults, the time field empty.
PhoneMessage FreshPad(const FennickSettings& settings);

// Applies one settings-file line; unknown keys are passed over.
void ApplyFennickSetting(FennickSettings& settings, const std::string& key,
                         const std::string& value);

}  // namespace veltrane::fennick32
