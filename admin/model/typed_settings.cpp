/*
 * Decides whether a typed text, a typed number or a ticked box may be accepted for a setting,
 * before it is recorded. Each of the three public functions returns the message to show, or
 * nothing when the value is acceptable or no rule here covers the setting. They find the rule by
 * looking the setting up in two tables, listeners and mailbox addresses, or by comparing it with
 * single catalogue entries. They only read the model, whose current values decide the rules that
 * span two settings: port clashes, and a bind box with its address.
 */
#include "admin/model/typed_settings.h"

#include <algorithm>

#include "admin/model/model_members.h"
#include "common/full_address.h"
#include "common/ini_line.h"
#include "common/settings_catalogue.h"
#include "platform/sys/address.h"

namespace veltrane::admin {
namespace {

namespace settings = common::settings;
using common::Setting;

// One listener of the server: its port, its binding switch and address.
struct Listener {
    // These are references because lookups compare object addresses: a copy of a Setting, even
    // with equal contents, would match no entry.
    const Setting& port;
    const Setting& binding;
    const Setting& address;
    // A pointer to a member rather than to a text, so one constant table serves whichever model
    // the caller passes.
    FixedText<32> AdminModel::*addressText;
    const char* service;  // as the pages name it
};

// The order shows in one place: when a port clashes with several listeners, TypedNumberRefusal
// names the first of them in this table.
const Listener kListeners[] = {
    {settings::POPServerListenPort, settings::IP_POPBinding, settings::IP_POPBindAddress,
     &AdminModel::IP_POPBindAddress, "POP server"},
    {settings::SMTPServerListenPort, settings::IP_SMTPBinding, settings::IP_SMTPBindAddress,
     &AdminModel::IP_SMTPBindAddress, "SMTP server"},
    {settings::IMAPServerListenPort, settings::IP_IMAPBinding, settings::IP_IMAPBindAddress,
     &AdminModel::IP_IMAPBindAddress, "IMAP server"},
    {settings::NNTPServerListenPort, settings::IP_NNTPBinding, settings::IP_NNTPBindAddress,
     &AdminModel::IP_NNTPBindAddress, "NNTP server"},
    {settings::HTTPServerListenPort, settings::IP_HTTPBinding, settings::IP_HTTPBindAddress,
     &AdminModel::IP_HTTPBindAddress, "HTTP server"},
    {settings::KavrinServerListenPort, settings::IP_KavrinBinding, settings::IP_KavrinBindAddress,
     &AdminModel::IP_KavrinBindAddress, "Kavrin server"},
};

// A port, a binding switch and an address all lead to the same entry, so each caller must still
// check which of the three it was given.
const Listener* ListenerOf(const Setting& setting) {
    for (const Listener& l : kListeners)
        if (&l.port == &setting || &l.binding == &setting || &l.address == &setting) return &l;
    return nullptr;
}

// The settings that name one mailbox by its full address, with what the
// server loses when it cannot.
struct AddressField {
    const Setting& setting;
    // Worded to follow "The " in a message, and used by RequiredName as well.
    const char* what;
    // Worded to follow "otherwise " and to stand before the closing full stop.
    const char* loss;
};

const AddressField kAddressFields[] = {
    {settings::PostmasterAddress, "postmaster e-mail address",
     "the server would send the postmaster's mail nowhere"},
    {settings::SendAuditTo, "auditor e-mail address", "the daily audit summary would reach nobody"},
    {settings::ManagerCCMailbox, "ManagerCC address", "the server would drop every manager copy"},
};

const AddressField* AddressFieldOf(const Setting& setting) {
    for (const AddressField& f : kAddressFields)
        if (&f.setting == &setting) return &f;
    return nullptr;
}

// Expects a message that already ends its own sentence, as a second sentence is added behind it.
std::string Unchanged(std::string message) {
    return message + " It has not been changed.";
}

std::string Quoted(std::string_view text) {
    return "\"" + common::ShownStart(text) + "\"";
}

// Shared by the messages for DNS servers, bind addresses and the relay host, so all three describe
// an address alike.
constexpr const char* kDottedAddress =
    "four numbers from 0 to 255 separated by dots, such as 192.0.2.25";

// The empty text needs its own test, as all_of is true for an empty range; without it, an empty
// relay host would be reported as a bad IP address.
bool AllDigitsAndDots(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Why no connection reaches the relay host `text` (a host name or dotted
// address, with ":port" after it or not), as words that follow it, or empty.
std::string RelayHostProblem(std::string_view text) {
    for (char c : text) {
        // Where char is signed, a byte such as 0xE9 would be negative and count as a control
        // character; the cast keeps it at 233.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return "holds a control character";
    }
    if (text.find(' ') != std::string_view::npos)
        return "holds a blank, which no host name or address holds";
    const std::string_view host = text.substr(0, text.find(':'));
    // A host of digits and dots is taken as an address, never looked up.
    if (AllDigitsAndDots(host) && !sys::ParseIpAddress(host))
        return "is no IP address: an address is " + std::string(kDottedAddress);
    return {};
}

const char* DnsServerName(const Setting& setting) {
    if (&setting == &settings::DNSServer1) return "DNS server 1";
    if (&setting == &settings::DNSServer2) return "DNS server 2";
    if (&setting == &settings::DNSServer3) return "DNS server 3";
    return nullptr;
}

// The names known to the operator come first; a required setting without one is shown by its
// catalogue key.
std::string RequiredName(const Setting& setting) {
    if (const AddressField* field = AddressFieldOf(setting)) return field->what;
    if (&setting == &settings::PrimaryDomain) return "primary domain";
    return "setting " + std::string(setting.key);
}

// Both the address and the switch refusals use this label, so they name the box in the same words.
std::string BindLabel(const Listener& l) {
    return "\"Bind " + std::string(l.service) + " to\"";
}

}  // namespace

// The rule on required settings runs first, because the later branches accept an empty text on
// their own terms. After that, each kind of setting returns from its own branch, and a setting
// without one falls through to acceptance.
std::optional<std::string> TypedTextRefusal(const Setting& setting, std::string_view text,
                                            const AdminModel& model) {
    // The server does not start without a setting its catalogue row requires.
    if (setting.required && text.empty())
        return Unchanged("The " + RequiredName(setting) +
                         " cannot be empty: the server does not start without one.");
    if (const AddressField* field = AddressFieldOf(setting)) {
        // An address the server can do without may stay empty.
        if (text.empty()) return std::nullopt;
        // An empty result means the address is well formed; otherwise it holds words that fit
        // between the quoted text and the colon.
        const std::string problem = common::FullAddressProblem(text);
        if (problem.empty()) return std::nullopt;
        return Unchanged("The " + std::string(field->what) + " " + Quoted(text) + " " + problem +
                         ": give the full address, a name, \"@\" and its domain, such as "
                         "postmaster@example.com; otherwise " +
                         field->loss + ".");
    }
    if (const char* dns = DnsServerName(setting)) {
        // An empty text is accepted, so a DNS server entry can be cleared.
        if (text.empty() || sys::ParseIpAddress(text)) return std::nullopt;
        return Unchanged(std::string(dns) + ", " + Quoted(text) +
                         ", is not an IP address: the server asks a DNS server only at its IPv4 "
                         "address, " +
                         kDottedAddress + ".");
    }
    // ListenerOf also matches ports and switches, so the second condition keeps this branch to
    // bind addresses.
    if (const Listener* l = ListenerOf(setting); l && &l->address == &setting) {
        if (text.empty()) {
            // The switch is read from the model, so unticking the box must be recorded there
            // before the address can be emptied. SwitchRefusal guards the other direction, and
            // together they keep a ticked box from standing beside an empty address.
            if (model.*BoundMember(l->binding) == 0) return std::nullopt;
            return Unchanged("The address of " + BindLabel(*l) +
                             " cannot be emptied while the box is ticked: the server would "
                             "listen on every address. Untick the box first.");
        }
        if (sys::ParseIpAddress(text)) return std::nullopt;
        return Unchanged("The address of " + BindLabel(*l) + ", " + Quoted(text) +
                         ", is not an IP address: the server binds a listener only to an IPv4 "
                         "address of this machine, " +
                         kDottedAddress + ".");
    }
    if (&setting == &settings::SMTPRelayHost) {
        // An empty host has no problem here, so the relay can be cleared.
        const std::string problem = RelayHostProblem(text);
        if (problem.empty()) return std::nullopt;
        return Unchanged("The smart relay host " + Quoted(text) + " " + problem +
                         ". Give its name or its address, with \":\" and its port after it "
                         "where it listens on another port than \"SMTP outbound\".");
    }
    return std::nullopt;
}

// Only listener ports are checked; other numbers pass. With POP on 110 and SMTP on 25, typing 25
// for POP is refused. To swap them, POP goes to a spare port such as 2525, SMTP to 110, then POP
// to 25.
std::optional<std::string> TypedNumberRefusal(const Setting& setting, std::int32_t value,
                                              const AdminModel& model) {
    const Listener* self = ListenerOf(setting);
    if (!self || &self->port != &setting) return std::nullopt;
    for (const Listener& other : kListeners) {
        // The listener's own entry is skipped, so typing its present port again is no clash. Bind
        // addresses play no part: equal ports are refused even when the two services are bound to
        // different addresses.
        if (&other == self || model.*BoundMember(other.port) != value) continue;
        return Unchanged("The " + std::string(self->service) + " port " + std::to_string(value) +
                         " is the " + other.service +
                         " port already: two services cannot listen on one port, and the "
                         "server would start only one of them. To swap two ports, first give "
                         "one of them a spare port between, then the other its new port.");
    }
    return std::nullopt;
}

// Unticking is accepted whatever the address holds. Ticking needs only a non-empty address in the
// model, as its form is checked by TypedTextRefusal when it is typed.
std::optional<std::string> SwitchRefusal(const Setting& setting, bool ticked,
                                         const AdminModel& model) {
    const Listener* l = ListenerOf(setting);
    if (!l || &l->binding != &setting || !ticked || !(model.*l->addressText).str().empty())
        return std::nullopt;
    return Unchanged(BindLabel(*l) +
                     " cannot be ticked while its address is empty: the server would listen on "
                     "every address. Type the address first, then tick the box.");
}

}  // namespace veltrane::admin
