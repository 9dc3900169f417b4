// What the form pages refuse as typed, held against what the server does
// with the value: a relay host is refused only where no connection could
// reach it, an address only where it names no mailbox, an emptied value only
// where the server cannot start or would listen everywhere.
#include "admin/model/typed_settings.h"

#include <gtest/gtest.h>

#include "common/settings_catalogue.h"

namespace veltrane::admin {
namespace {

namespace settings = common::settings;

struct TextCase {
    const common::Setting& setting;
    std::string text;
    std::string words;  // a part of the refusal; empty: taken
};

// Each case hands one typed text to TypedTextRefusal, which answers with nothing when the text is
// taken and with a message when it is not. Only a part of the message is compared, so the rest of
// its wording can change without touching the table.
TEST(TypedSettings, TextsTheServerCannotUseAreRefusedAndTheRestTaken) {
    AdminModel model;
    InitModelDefaults(model);
    // The two binding flags make the same empty address come out differently: IP_SMTPBindAddress
    // is refused while its flag is 1, IP_POPBindAddress is taken while its flag is 0.
    model.IP_SMTPBinding = 1;  // ticked
    model.IP_POPBinding = 0;
    // With "@mail.example" appended this is 250 + 13 = 263 characters, over the limit of 255. The
    // address is otherwise well formed, so only its length can cause the refusal.
    const std::string longUser(250, 'u');
    const TextCase cases[] = {
        {settings::PrimaryDomain, "", "The primary domain cannot be empty"},
        {settings::PrimaryDomain, "mail.example", ""},
        {settings::PostmasterAddress, "", "The postmaster e-mail address cannot be empty"},
        {settings::PostmasterAddress, "postmaster@mail.example", ""},
        {settings::PostmasterAddress, "postmaster", "\"postmaster\" has no \"@\""},
        {settings::PostmasterAddress, "@mail.example", "has nothing before its \"@\""},
        {settings::PostmasterAddress, "postmaster@", "has nothing after its \"@\""},
        {settings::PostmasterAddress, "a@b@mail.example", "holds more than one \"@\""},
        {settings::PostmasterAddress, longUser + "@mail.example", "longer than 255 characters"},
        {settings::SendAuditTo, "", ""},
        {settings::SendAuditTo, "auditor", "The auditor e-mail address"},
        {settings::ManagerCCMailbox, "", ""},
        {settings::ManagerCCMailbox, "nobody-here", "the server would drop every manager copy"},
        {settings::ManagerCCMailbox, "boss@mail.example", ""},
        {settings::DNSServer1, "ns.example", "DNS server 1, \"ns.example\", is not an IP address"},
        {settings::DNSServer2, "10.0.0.256", "is not an IP address"},
        {settings::DNSServer2, "", ""},
        {settings::DNSServer3, "192.0.2.53", ""},
        {settings::IP_SMTPBindAddress, "mail.example", "is not an IP address"},
        {settings::IP_SMTPBindAddress, "10.9.9.9", ""},
        {settings::IP_SMTPBindAddress, "", "cannot be emptied while the box is ticked"},
        {settings::IP_POPBindAddress, "", ""},
        {settings::SMTPRelayHost, "", ""},
        {settings::SMTPRelayHost, "relay.example", ""},
        {settings::SMTPRelayHost, "10.0.0.5", ""},
        {settings::SMTPRelayHost, "relay.example:2525", ""},
        {settings::SMTPRelayHost, "10.0.0.5:2525", ""},
        {settings::SMTPRelayHost, "relay example", "holds a blank"},
        {settings::SMTPRelayHost, "relay.example\t", "holds a control character"},
        {settings::SMTPRelayHost, "10.0.0.300", "is no IP address"},
        {settings::SMTPRelayHost, "1.2.3.4.5:25", "is no IP address"},
        // Other texts keep to the files' rules alone.
        {settings::ManagerCCSubject, "", ""},
        {settings::PrePingHost, "pre ping", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.setting.key) + " \"" + c.text + "\"");
        const auto refusal = TypedTextRefusal(c.setting, c.text, model);
        // Accepted texts must be split off before the search below: find with an empty string
        // matches at position 0, so a wrong refusal would pass unnoticed.
        if (c.words.empty()) {
            EXPECT_FALSE(refusal) << *refusal;
            continue;
        }
        // A missing refusal ends the whole test here, since the next line dereferences it; the
        // remaining cases are then not run.
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->find(c.words), std::string::npos) << *refusal;
    }
}

TEST(TypedSettings, AListenerPortAnotherListenerHoldsIsRefused) {
    AdminModel model;
    InitModelDefaults(model);
    model.POPServerListenPort = 110;
    model.SMTPServerListenPort = 25;
    model.KavrinServerListenPort = 13976;
    // The same number as the POP server port, but not a listener's, so the refusal below has to
    // name the POP server port and not this one.
    model.POPCollectionPort = 110;
    auto refusal = TypedNumberRefusal(settings::SMTPServerListenPort, 110, model);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("The SMTP server port 110 is the POP server port already"),
              std::string::npos)
        << *refusal;
    EXPECT_NE(refusal->find("spare port between"), std::string::npos);
    EXPECT_TRUE(TypedNumberRefusal(settings::KavrinServerListenPort, 25, model));
    // A free port, a listener's own, and the ports the server connects to.
    EXPECT_FALSE(TypedNumberRefusal(settings::SMTPServerListenPort, 2525, model));
    // Port 25 is held by the SMTP server itself. If a setting were compared with its own value,
    // retyping the current port would be refused.
    EXPECT_FALSE(TypedNumberRefusal(settings::SMTPServerListenPort, 25, model));
    EXPECT_FALSE(TypedNumberRefusal(settings::POPCollectionPort, 25, model));
    // MaxRCPTTO is a count of recipients, so sharing the number 110 with a listener's port is no
    // conflict.
    EXPECT_FALSE(TypedNumberRefusal(settings::MaxRCPTTO, 110, model));
}

TEST(TypedSettings, ABindingIsTickedOnlyWithItsAddress) {
    AdminModel model;
    InitModelDefaults(model);
    model.IP_KavrinBindAddress = "";
    model.IP_POPBindAddress = "127.0.0.1";
    // The second argument is the state asked for. Ticking needs a non-empty address, so the empty
    // Kavrin one is refused, while unticking below is taken with that same empty address.
    auto refusal = SwitchRefusal(settings::IP_KavrinBinding, true, model);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("\"Bind Kavrin server to\" cannot be ticked while its address is "
                            "empty"),
              std::string::npos)
        << *refusal;
    EXPECT_NE(refusal->find("Type the address first"), std::string::npos);
    EXPECT_FALSE(SwitchRefusal(settings::IP_KavrinBinding, false, model));
    EXPECT_FALSE(SwitchRefusal(settings::IP_POPBinding, true, model));
    EXPECT_FALSE(SwitchRefusal(settings::EnablePOPServer, true, model));
}

}  // namespace
}  // namespace veltrane::admin
