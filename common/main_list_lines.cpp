/*
 * Turns comma-separated setting values into structs and some of them back into text, and works out
 * audit switches from two kinds of setting. The readers split a value into a fixed number of
 * fields and put the reason in notRead when a line can't be used. The current-form functions go
 * through the same readers, so both agree on what a line means. Audit reading keeps state between
 * calls: an event set by its own list line is no longer changed by its older single setting.
 */
#include "common/main_list_lines.h"

#include "common/password_codec.h"
#include "common/setting_reading.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"

namespace veltrane::common {

// Privilege i becomes bit i, so the first and third granted give 1 + 4 = 5.
std::uint8_t KavrinPasswordLine::PrivilegeBits() const {
    std::uint8_t bits = 0;
    for (std::size_t i = 0; i < privileges.size(); ++i)
        if (privileges[i]) bits |= static_cast<std::uint8_t>(1U << i);
    return bits;
}

KavrinPasswordLine ReadKavrinPasswordLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 3);
    KavrinPasswordLine line;
    line.name = f[0];
    if (!f.Written(1)) {
        line.notRead = "no comma after the name";
        line.noComma = true;
        return line;
    }
    line.password = DecodePasswordText(f[1]);
    // An item without a password is no item: it would let an empty password
    // log on with its privileges.
    if (line.password.empty()) line.notRead = "no password";
    // Runs even when the password was empty, as the current form still needs the digits; if the
    // field gives no value, the privileges keep their initial state.
    if (const auto privileges = ReadCharactersField(kKavrinPrivileges, f[2]))
        for (std::size_t i = 0; i < line.privileges.size(); ++i)
            line.privileges[i] = (*privileges)[i] == '1';
    return line;
}

std::string KavrinPasswordCurrentForm(std::string_view value) {
    const KavrinPasswordLine line = ReadKavrinPasswordLine(value);
    if (line.noComma) return std::string(value);
    std::string digits;
    for (bool granted : line.privileges) digits += granted ? '1' : '0';
    // The password is copied from the value as written, not from line.password, which holds the
    // decoded text.
    return line.name + "," + SplitListLine(value, 3)[1] + "," + digits;
}

TollivarPathLine ReadTollivarPathLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 2);
    TollivarPathLine line;
    line.path = f[0];
    if (!f.Written(1)) {
        line.notRead = "no comma after the folder";
        return line;
    }
    const std::string options = *ReadCharactersField(kTollivarOptions, f[1]);
    // The first four characters are the defaults, the next four the overrides: "10000200" sets
    // defaults[0] and makes overrides[1] 2. An override character other than 1 or 2 counts as 0.
    for (std::size_t i = 0; i < 4; ++i) {
        line.defaults[i] = options[i] == '1';
        const char o = options[i + 4];
        line.overrides[i] = o == '1' ? 1 : o == '2' ? 2 : 0;
    }
    return line;
}

std::string TollivarPathCurrentForm(std::string_view value) {
    const TollivarPathLine line = ReadTollivarPathLine(value);
    if (!line.notRead.empty()) return std::string(value);
    std::string digits;
    for (bool on : line.defaults) digits += on ? '1' : '0';
    for (std::int32_t mode : line.overrides) digits += static_cast<char>('0' + mode);
    return line.path + "," + digits;
}

std::span<const OlderAuditSwitch> OlderAuditSwitches() {
    // Static, because the returned span points into it after the call ends.
    static constexpr OlderAuditSwitch kOlder[] = {
        {&settings::AuditEventStartup, 0},          {&settings::AuditEventKavrin, 6},
        {&settings::AuditEventInboundSMTP, 7},      {&settings::AuditEventExternalSMTP, 8},
        {&settings::AuditEventLocalSMTP, 9},        {&settings::AuditEventLocalStore, 10},
        {&settings::AuditEventPOPCollect, 11},      {&settings::AuditEventUserUpdate, 12},
        {&settings::AuditEventInvalidPassword, 14}, {&settings::AuditEventMessagePrint, 15}};
    return kOlder;
}

std::optional<AuditSwitchSet> AuditEventReading::Read(std::string_view key,
                                                      std::string_view value) {
    if (sys::EqualsNoCase(key, settings::AuditEvent.key)) return Line(value);
    for (const OlderAuditSwitch& older : OlderAuditSwitches())
        if (sys::EqualsNoCase(key, older.row->key)) return Older(*older.row, value);
    return std::nullopt;
}

std::optional<AuditSwitchSet> AuditEventReading::Line(std::string_view value) {
    // The name ends at the first comma, as in every list line: no event's
    // name holds a comma, and a state holding one still names its event.
    const ListFields f = SplitListLine(value, 2);
    if (!f.Written(1)) return std::nullopt;
    for (std::size_t i = 0; i < kAuditEventCount; ++i) {
        if (!sys::EqualsNoCase(kAuditEventNames[i], f[0])) continue;
        // Set even when the state switches the event off, so that an older setting read later
        // can't switch it on again.
        setByLine_[i] = true;
        return AuditSwitchSet{i, ReadSwitchField(SwitchRule::kEnabled, f[1])};
    }
    return std::nullopt;
}

std::optional<AuditSwitchSet> AuditEventReading::Older(const Setting& row,
                                                       std::string_view value) {
    for (const OlderAuditSwitch& older : OlderAuditSwitches()) {
        // Rows are matched by address, so a copy of a catalogue setting would find nothing.
        if (older.row != &row) continue;
        if (setByLine_[older.index]) return std::nullopt;
        return AuditSwitchSet{older.index, ReadSwitch(row, value)};
    }
    return std::nullopt;
}

}  // namespace veltrane::common
