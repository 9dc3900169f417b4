// The one reading of a POPCollector line of connect.dat, one outside POP3
// mailbox: its twenty fields as the collector acts on them. The server builds
// its collector from it and the console its record, so the two never differ
// on what is done with the outside mailbox's mail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/list_fields.h"

namespace veltrane::common {

inline constexpr std::size_t kCollectorFieldCount = 20;

// What becomes of a collected message: field 13 by its first letter,
// "M"ailbox, "F"orward, "R"edirect, anything else header routing.
enum class CollectorMode : std::int32_t {
    kHeaderRouting = 0,
    kMailbox = 1,
    kForward = 2,
    kRedirect = 3,
};

struct CollectorLine {
    std::string hostField;     // field 1 as written, a " (comment)" included
    std::string user;          // field 2
    bool enabled = false;      // field 3
    std::string passwordText;  // field 4: hex of the enciphered password
    // Field 5: the mail is removed from the outside mailbox unless the field
    // begins with "N" or "D" ("No", "Disabled"): an empty or other field
    // ("1", "True", "Keep") removes it.
    bool removeAfterDownload = true;
    bool useLast = false;                 // field 6
    // Fields 7 and 12: kilobytes, as the console shows and writes them. A
    // number beyond 32 bits is taken as the 32-bit bound it passed: the
    // console's field holds no more, and both programs hold the same limit.
    std::int64_t maximumSizeKb = 0;       // field 7
    bool enforceMaximum = false;          // field 8
    bool headerOnlyOversize = false;      // field 9
    bool tellSender = false;              // field 10
    bool doublePass = false;              // field 11
    std::int64_t cutOffKb = 0;            // field 12
    CollectorMode mode = CollectorMode::kHeaderRouting;  // field 13
    std::string mailboxAccount;           // field 14
    std::string forwardAddress;           // field 15
    std::string redirectServer;           // field 16
    std::string redirectSender;           // field 17
    std::string redirectRecipient;        // field 18
    // Field 19: a failed redirect leaves the message in the outside mailbox
    // only when the field begins with "L"; anything else (an empty field
    // too) hands it to the spooler.
    bool leaveOnRedirectFailure = false;
    // Field 20, to the end of the line: a rule's name is the whole rest, a
    // comma in it too, as the console shows it.
    std::string ravelinRule;

    // The host the password is keyed with and the UID list is named after.
    std::string_view Host() const;
    // The password in the clear.
    std::string Password() const;
};

// The kinds of the fields that are no text.
inline constexpr SwitchRule kCollectorSwitch = SwitchRule::kYesOrEnabled;
inline constexpr SwitchRule kCollectorRemoveSwitch = SwitchRule::kNotNoOrDisabled;
inline constexpr NumberField kCollectorKilobytes = kNumber32;
inline constexpr OptionField kCollectorModeOption{"-MFR", 0};
inline constexpr OptionField kCollectorRedirectFailureOption{"-L", 0};

// The twenty fields of a line; a field the line lacks is empty.
ListFields SplitCollectorLine(std::string_view value);
CollectorLine ReadCollectorLine(const ListFields& fields);
CollectorLine ReadCollectorLine(std::string_view value);

}  // namespace veltrane::common
