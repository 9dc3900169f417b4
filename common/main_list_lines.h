// The one reading of the list lines of Veltrane.dat: the remote console's
// access items (KavrinPassword), the trigger-file folders (TollivarPath) and
// the audit events' switches (AuditEvent and the older per-event keys). The
// server builds its entries from it and the console its records and rows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/audit_switches.h"
#include "common/list_fields.h"
#include "common/setting.h"

namespace veltrane::common {

// KavrinPassword=<name>,<encoded password>,<privileges>: the privileges are
// eight characters, the i-th "1" granting privilege i; a shorter text grants
// none, characters past the eighth are not read.
inline constexpr CharactersField kKavrinPrivileges{8, 0};

struct KavrinPasswordLine {
    std::string name;
    std::string password;  // decoded
    std::array<bool, 8> privileges{};
    // Why the server does not read the line (no item is in force), or empty.
    std::string_view notRead;
    bool noComma = false;  // the server's warning "KavrinPassword entry invalid"

    std::uint8_t PrivilegeBits() const;
};
KavrinPasswordLine ReadKavrinPasswordLine(std::string_view value);
// The line's value as the console writes it, meaning what the server reads:
// the privileges as their eight digits ("1111" gives "00000000"). A line
// without a comma is given back as it is.
std::string KavrinPasswordCurrentForm(std::string_view value);

// TollivarPath=<folder>,<options>: eight option characters, a shorter text
// padded with "0", characters past the eighth not read. The first four are
// the actions' defaults ("1" on), the last four their overrides ("1" or
// "2", anything else 0).
inline constexpr CharactersField kTollivarOptions{8, '0'};

struct TollivarPathLine {
    std::string path;
    // Collect mail, send waiting mail, process local mail, clear requeued mail.
    std::array<bool, 4> defaults{};
    std::array<std::int32_t, 4> overrides{};
    std::string_view notRead;  // why the server does not read the line, or empty
};
TollivarPathLine ReadTollivarPathLine(std::string_view value);
// The line's value as the console writes it, meaning what the server reads:
// the options as their eight digits ("1111" gives "11110000"). A line
// without a comma is given back as it is.
std::string TollivarPathCurrentForm(std::string_view value);

// A switch of the audit events (an index of kAuditEventNames) as a line sets it.
struct AuditSwitchSet {
    std::size_t index = 0;
    bool enabled = false;
};

// The older keys that switch one audit event each, with the event's index.
struct OlderAuditSwitch {
    const Setting* row;
    std::size_t index;
};
std::span<const OlderAuditSwitch> OlderAuditSwitches();

// One reading of a file's audit event switches. AuditEvent=<name>,<state>
// splits at its first comma: the name is one of kAuditEventNames in any case,
// the state on when it begins with "E". An older per-event key is read by its
// row's switch rule, except for an event an AuditEvent line of the same
// reading has set, wherever it stands: a console keeps the older keys it does
// not write beside its own lines. The older keys switch their events, so
// that a file an administrator switched them in audits them.
class AuditEventReading {
  public:
    // The switch the line sets; none for a key that is neither, an unknown
    // event, or an older key whose event a line has set.
    std::optional<AuditSwitchSet> Read(std::string_view key, std::string_view value);
    std::optional<AuditSwitchSet> Line(std::string_view value);
    std::optional<AuditSwitchSet> Older(const Setting& row, std::string_view value);

  private:
    std::array<bool, kAuditEventCount> setByLine_{};
};

}  // namespace veltrane::common
