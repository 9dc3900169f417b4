// Guide's page order, the checks of Next, and the add rules.
#include "wizards/guide/guide_flow.h"

#include <gtest/gtest.h>

namespace veltrane::wizards {
namespace {

using P = GuidePage;

// Follows Next from the server mode page to the summary. The limit of 30 pages ends the walk if
// the page order ever runs in a circle, and the comparison with the expected list then fails
// instead of hanging.
std::vector<GuidePage> Walk(const GuideAnswers& a) {
    std::vector<GuidePage> pages{P::ServerMode};
    while (pages.back() != P::Summary && pages.size() < 30)
        pages.push_back(NextGuidePage(pages.back(), a));
    return pages;
}

// Goes back from the summary to the base directory page. That page comes before the one where Walk
// starts, so this list is one page longer than the reversed forward walk.
std::vector<GuidePage> WalkBack(const GuideAnswers& a) {
    std::vector<GuidePage> pages{P::Summary};
    while (pages.back() != P::BaseDirectory && pages.size() < 30) {
        pages.push_back(PreviousGuidePage(pages.back(), a));
    }
    return pages;
}

// Each answer decides which pages appear. Incoming method 0 brings the POP page and 1 the ETRN
// page, lookup method 1 brings the page for adding users, and outgoing method 0 brings the ISP
// relay page. Going back must pass the same pages as going forward, or Previous would lead to a
// page the user never saw.
TEST(GuideFlow, PagesFollowTheAnswers) {
    GuideAnswers mail;
    mail.serverMode = 0;
    mail.incomingMethod = 0;
    mail.outgoingMethod = 1;
    mail.userLookupMethod = 1;
    std::vector<GuidePage> expected{P::ServerMode, P::PrimaryDomain, P::InternetConnections,
                                    P::Dns,        P::PopCollection, P::ConnectionSpeed,
                                    P::UserLookup, P::AddUsers,      P::Postmaster,
                                    P::Summary};
    EXPECT_EQ(Walk(mail), expected);
    // Built from the reversed forward list, so a change to the expected pages applies to both
    // directions at once.
    std::vector<GuidePage> back(expected.rbegin(), expected.rend());
    back.push_back(P::BaseDirectory);
    EXPECT_EQ(WalkBack(mail), back);

    GuideAnswers router;
    router.serverMode = 1;
    router.moreThanOneDomain = true;
    router.outboundRouting = 1;
    router.incomingMethod = 1;
    router.userLookupMethod = 3;
    EXPECT_EQ(Walk(router),
              (std::vector<GuidePage>{P::ServerMode, P::PrimaryDomain, P::AdditionalDomains,
                                      P::OutboundRouting, P::RemoteSystem, P::InternetConnections,
                                      P::EtrnQueue, P::MessageRejection, P::UserLookup,
                                      P::Postmaster, P::Summary}));
    // With outbound routing 1 there is no outgoing method to choose, so the title speaks of
    // collection alone. The last check of this test has the other title.
    EXPECT_EQ(GuidePanel(P::InternetConnections, router)[0], "Mail Collection");

    // Outbound routing left unchosen: the bind page is shown and the outgoing
    // list is part of the connections page.
    router.outboundRouting = -1;
    // Incoming method 2 takes the place of the ETRN queue and brings the relay security page,
    // while outgoing method 0 adds the ISP relay page after message rejection.
    router.incomingMethod = 2;
    router.outgoingMethod = 0;
    EXPECT_EQ(Walk(router),
              (std::vector<GuidePage>{P::ServerMode, P::PrimaryDomain, P::AdditionalDomains,
                                      P::OutboundRouting, P::IpBinding, P::RemoteSystem,
                                      P::InternetConnections, P::RelaySecurity, P::MessageRejection,
                                      P::IspRelay, P::UserLookup, P::Postmaster, P::Summary}));
    EXPECT_EQ(GuidePanel(P::InternetConnections, router)[0], "Mail Collection / Sending");
}

// The same answers are used for both modes on purpose. The 2 stands for a choice left over from
// router mode, which must not survive the change to a mail server.
TEST(GuideFlow, LeavingTheServerModeResetsTheLookupMethod) {
    GuideAnswers a;
    a.serverMode = 1;
    LeaveGuidePageForward(P::ServerMode, a);
    EXPECT_EQ(a.userLookupMethod, 3);
    a.userLookupMethod = 2;
    a.serverMode = 0;
    LeaveGuidePageForward(P::ServerMode, a);
    // NetWare lookup cannot work here: a mail server lists its own accounts.
    EXPECT_EQ(a.userLookupMethod, 1);
    EXPECT_TRUE(GuidePageShown(P::AddUsers, a));
}

// Records text and caption of each box and gives the preset answer to questions. It also checks
// that every question offers No as its default, so that pressing Enter never accepts a doubtful
// entry.
struct Prompter : WizardPrompter {
    bool answer = false;
    std::vector<std::string> texts, captions;
    void ShowMessage(const std::string& t, const std::string& c, BoxIcon) override {
        texts.push_back(t);
        captions.push_back(c);
    }
    bool AskYesNo(const std::string& t, const std::string& c, BoxIcon, bool defaultNo) override {
        EXPECT_TRUE(defaultNo);
        texts.push_back(t);
        captions.push_back(c);
        return answer;
    }
};

// Starts from answers that every tested page accepts and spoils them in one respect per case. A
// refusal can then come only from that change, and the caption shows which check made it.
TEST(GuideFlow, ChecksOfNext) {
    GuideAnswers valid;
    // Router mode lets the postmaster page pass without any account being listed.
    valid.serverMode = 1;
    valid.primaryDomain = "example.com";
    valid.additionalDomains = {"Example.org"};
    // Must differ from remoteSystem, because the same address in both is refused as a message
    // loop.
    valid.bindAddress = "10.0.0.1";
    valid.remoteSystem = "10.0.0.2";
    valid.incomingMethod = 0;
    valid.outgoingMethod = 0;
    // Only the second DNS server is filled in: one is enough for the page, and clearing it leaves
    // none.
    valid.dnsServer2 = "192.0.2.1";
    valid.ispRelayHost = "relay";
    valid.postmasterAddress = "pm@example.org";
    struct Case {
        GuidePage page;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // all they change through the argument.
        void (*spoil)(GuideAnswers&);
        const char* caption;
    } cases[] = {
        {P::ServerMode, [](GuideAnswers& a) { a.serverMode = -1; }, "Invalid Option"},
        {P::PrimaryDomain, [](GuideAnswers& a) { a.primaryDomain.clear(); }, "Invalid Domain"},
        {P::PrimaryDomain, [](GuideAnswers& a) { a.primaryDomain = "me@example.com"; },
         "Invalid Domain"},
        {P::IpBinding, [](GuideAnswers& a) { a.bindAddress.clear(); }, "Invalid Option"},
        {P::RemoteSystem, [](GuideAnswers& a) { a.remoteSystem.clear(); }, "Invalid Address"},
        {P::RemoteSystem, [](GuideAnswers& a) { a.remoteSystem = "10.0.0.1"; },
         "Message Loop Problem"},
        {P::InternetConnections, [](GuideAnswers& a) { a.incomingMethod = -1; }, "Invalid Option"},
        {P::InternetConnections, [](GuideAnswers& a) { a.outgoingMethod = -1; }, "Invalid Option"},
        {P::Dns, [](GuideAnswers& a) { a.dnsServer2.clear(); }, "Insufficient Information"},
        {P::Dns, [](GuideAnswers& a) { a.dnsServer1 = "999.1.2.x"; }, "Invalid Address"},
        {P::Dns, [](GuideAnswers& a) { a.dnsServer2 = "dns.example.com"; }, "Invalid Address"},
        {P::RelaySecurity,
         [](GuideAnswers& a) {
             // Both changes are needed here: 256 is just above the range of an address part, but
             // the relay page looks at the DNS servers only when MX lookups are on.
             a.dnsServer2 = "192.0.2.256";
             a.mxLookupSecurity = true;
         },
         "Invalid Address"},
        {P::PrimaryDomain, [](GuideAnswers& a) { a.primaryDomain = "bad domain,x"; },
         "Invalid Domain"},
        {P::PrimaryDomain, [](GuideAnswers& a) { a.primaryDomain = "example.com "; },
         "Invalid Domain"},
        {P::PrimaryDomain, [](GuideAnswers& a) { a.primaryDomain = "caf\xe9.example"; },
         "Invalid Domain"},
        {P::RelaySecurity,
         [](GuideAnswers& a) {
             a.dnsServer2.clear();
             a.mxLookupSecurity = true;
         },
         "Insufficient Information"},
        {P::IspRelay, [](GuideAnswers& a) { a.ispRelayHost.clear(); }, "Invalid Entry"},
        {P::Postmaster, [](GuideAnswers& a) { a.postmasterAddress = "pm"; }, "Invalid Address"},
        {P::Postmaster, [](GuideAnswers& a) { a.postmasterAddress = "pm@EXAMPLE.com"; },
         "Invalid Address"},
    };
    for (const Case& c : cases) {
        // One prompter serves both checks, so the single caption expected at the end also proves
        // that the valid answers passed without any message.
        Prompter prompter;
        EXPECT_TRUE(CheckGuidePage(c.page, valid, prompter));
        // Each case spoils its own copy, so no change carries over to the next.
        GuideAnswers spoilt = valid;
        c.spoil(spoilt);
        EXPECT_FALSE(CheckGuidePage(c.page, spoilt, prompter)) << c.caption;
        EXPECT_EQ(prompter.captions, std::vector<std::string>{c.caption});
    }
    // Bound to all addresses, a remote system is never a loop.
    GuideAnswers all = valid;
    all.bindToAllAddresses = true;
    all.remoteSystem = "10.0.0.1";
    Prompter prompter;
    EXPECT_TRUE(CheckGuidePage(P::RemoteSystem, all, prompter));
    // An e-mail address as the domain passes when the user insists.
    all.primaryDomain = "me@example.com";
    // With the default answer No the same kind of address was refused in the table above.
    prompter.answer = true;
    EXPECT_TRUE(CheckGuidePage(P::PrimaryDomain, all, prompter));
    // Without MX lookups the relay page's DNS fields are not used.
    all.dnsServer1 = "not an address";
    EXPECT_TRUE(CheckGuidePage(P::RelaySecurity, all, prompter));
}

// The refusals say what was typed and why.
TEST(GuideFlow, APrimaryDomainOrDnsServerIsRefusedWithItsReason) {
    GuideAnswers a;
    a.primaryDomain = "bad domain,x";
    a.dnsServer1 = "999.1.2.x";
    Prompter prompter;
    EXPECT_FALSE(CheckGuidePage(P::PrimaryDomain, a, prompter));
    EXPECT_FALSE(CheckGuidePage(P::Dns, a, prompter));
    EXPECT_EQ(prompter.texts,
              (std::vector<std::string>{
                  "The domain \"bad domain,x\" holds a comma, which the configuration files use "
                  "to separate fields.",
                  "The DNS server \"999.1.2.x\" is not an IP address.  Give each DNS server by "
                  "its IPv4 address: four numbers from 0 to 255 separated by dots, such as "
                  "192.0.2.53."}));
    // This domain has the blank but no comma. "bad domain,x" has both and is refused for the
    // comma, so the comma is looked for first.
    EXPECT_EQ(GuideDomainProblem("bad domain"),
              "The domain \"bad domain\" holds a blank, which no domain name holds.");
}

// A path or an empty label cannot stand as a domain, a folder or a list
// value; an address still gets the page's question.
TEST(GuideFlow, ThePrimaryDomainPageRefusesWhatIsNoDomainName) {
    struct Case {
        std::string domain;
        std::string reason;  // empty: taken
    };
    const std::string path = "holds a \"/\" or \"\\\", which no domain name holds";
    const std::string label = "has an empty label";
    for (const Case& c :
         {Case{"../evil", path}, Case{"x/y.test", path}, Case{"x\\y.test", path},
          Case{"a..b", label}, Case{".test", label}, Case{"x.test.", label}, Case{".", label},
          Case{"me@a..b", label}, Case{"mail.example.test", ""}, Case{"me@example.test", ""}}) {
        // Only the domain is filled in, so the result depends on no other answer.
        GuideAnswers a;
        a.primaryDomain = c.domain;
        Prompter prompter;
        prompter.answer = true;  // Yes to the question an address gets
        EXPECT_EQ(CheckGuidePage(P::PrimaryDomain, a, prompter), c.reason.empty()) << c.domain;
        if (c.reason.empty()) continue;
        // Exactly one text means that "me@a..b" is refused outright, without first asking the
        // question about addresses.
        EXPECT_EQ(prompter.texts.size(), 1u) << c.domain;
        // EXPECT_EQ lets the test go on after a failure, so this keeps the lines below from
        // reading the first element of an empty list.
        if (prompter.texts.empty()) continue;
        // rfind with position 0 can match only at the start, so a result of 0 means that the text
        // begins with this reason. What follows it is left open.
        EXPECT_EQ(prompter.texts[0].rfind("The domain \"" + c.domain + "\" " + c.reason, 0), 0u)
            << prompter.texts[0];
        EXPECT_EQ(prompter.captions, std::vector<std::string>{"Invalid Domain"});
    }
}

// A mail server's postmaster must be one of its accounts, which have
// passwords: undeliverable mail lands in that mailbox.
TEST(GuideFlow, AMailServersPostmasterIsAListedAccount) {
    GuideAnswers a;
    a.serverMode = 0;
    a.primaryDomain = "example.com";
    a.postmasterAddress = "admin@example.com";
    Prompter prompter;
    EXPECT_FALSE(CheckGuidePage(P::Postmaster, a, prompter));
    // Fatal on purpose, because the next lines index the list.
    ASSERT_EQ(prompter.texts.size(), 1u);
    EXPECT_EQ(prompter.texts[0],
              "The Postmaster address \"admin@example.com\" names no account of this server.  "
              "Press Previous and add the account \"admin\" with a password, or give the "
              "address of an account listed there.");
    EXPECT_EQ(prompter.captions[0], "Invalid Address");
    ASSERT_TRUE(AddGuideUserAccount(a, {"Admin", "pw", ""}));
    EXPECT_TRUE(CheckGuidePage(P::Postmaster, a, prompter));
}

// A text the page takes never makes a line the server's readers refuse: an
// account is refused in its dialog, any other text on its page.
TEST(GuideFlow, EntriesThatWouldMakeALineTooLongAreRefused) {
    GuideAnswers a;
    a.serverMode = 0;
    a.primaryDomain = "example.com";
    // Name, full name, folder, NetWare account and the password text (twice
    // the name, padded) all grow with the name.
    const std::string name(161, 'n');
    std::string refusal;
    EXPECT_FALSE(AddGuideUserAccount(a, {name, "pw", name}, &refusal));
    // The message quotes only the first 40 characters of a long name, followed by three dots, so
    // that it stays readable.
    EXPECT_EQ(refusal, "The e-mail account \"" + name.substr(0, 40) +
                           "...\" makes a line of 1026 bytes (UserAccount in USERS.DAT), and the "
                           "server reads lines shorter than 1024 bytes.");
    EXPECT_TRUE(AddGuideUserAccount(a, {name.substr(0, 160), "pw", name.substr(0, 160)}));

    a.serverMode = 1;  // a router's postmaster is no account of its own
    // The address alone is longer than the 1024 bytes a line may have. Its domain is the primary
    // one, so the page refuses it for its length, with "Invalid Entry", and not as a wrong
    // address.
    a.postmasterAddress = std::string(1100, 'p') + "@example.com";
    Prompter prompter;
    EXPECT_FALSE(CheckGuidePage(P::Postmaster, a, prompter));
    ASSERT_EQ(prompter.captions, std::vector<std::string>{"Invalid Entry"});
    EXPECT_EQ(prompter.texts[0].rfind("The entries on this page make a line of ", 0), 0u)
        << prompter.texts[0];
}

// Domains and accounts share the same rules: an empty name or one already present in another
// letter case is refused and leaves the list as it was.
TEST(GuideFlow, AddRules) {
    GuideAnswers a;
    a.primaryDomain = "example.com";
    EXPECT_TRUE(AddAdditionalDomain(a, "example.org"));
    EXPECT_FALSE(AddAdditionalDomain(a, "EXAMPLE.org"));
    // The primary domain is not in the list of additional ones, so it has to be compared
    // separately.
    EXPECT_FALSE(AddAdditionalDomain(a, "example.com"));
    EXPECT_FALSE(AddAdditionalDomain(a, "Example.com"));  // the primary in another case
    EXPECT_FALSE(AddAdditionalDomain(a, ""));
    EXPECT_EQ(a.additionalDomains, (std::vector<std::string>{"example.org"}));

    // The results are not checked here, since the final list shows them: JOE repeats joe and the
    // empty name is refused.
    for (const char* name : {"joe", "Anna", "bob", "JOE", ""})
        AddGuideUserAccount(a, {name, "pw", ""});
    std::vector<std::string> names;
    for (const GuideUserAccount& account : a.userAccounts) names.push_back(account.emailAccount);
    // The accounts are kept in order of name and not of entry: joe was added first and ends up
    // last. The first spelling stays when a duplicate is refused.
    EXPECT_EQ(names, (std::vector<std::string>{"Anna", "bob", "joe"}));
}

TEST(GuideFlow, TextsTheFilesCannotCarryAreRefusedWithAMessage) {
    GuideAnswers a;
    a.primaryDomain = "example.com";
    // One character above the limit of 255. The same length is used for domains, account names and
    // passwords below.
    const std::string longText(256, 'x');
    struct DomainCase {
        std::string domain;
        std::string message;
    };
    // A domain with a control character is not quoted in its message, unlike the one with a comma,
    // and the long one is cut to 40 characters.
    for (const DomainCase& c :
         {DomainCase{"a,b.example", "The domain \"a,b.example\" holds a comma"},
          DomainCase{"tab\t.example", "The domain holds a character"},
          DomainCase{longText, "The domain \"" + longText.substr(0, 40) +
                                   "...\" is longer than 255 characters"}}) {
        std::string refusal;
        EXPECT_FALSE(AddAdditionalDomain(a, c.domain, &refusal));
        EXPECT_EQ(refusal.rfind(c.message, 0), 0u) << refusal;
    }
    // Exactly 255 characters are still taken. The count of one that follows shows that the refused
    // domains left nothing behind.
    EXPECT_TRUE(AddAdditionalDomain(a, std::string(255, 'y')));
    EXPECT_EQ(a.additionalDomains.size(), 1u);

    struct AccountCase {
        GuideUserAccount account;
        std::string message;
    };
    // Every account has a single fault, so each message must name that fault and the field it is
    // in. The name also becomes the mailbox folder, which is why slashes and ".." are refused
    // along with characters a line cannot carry.
    for (const AccountCase& c : {
             AccountCase{{"smith,john", "pw", ""},
                         "The e-mail account \"smith,john\" holds a comma"},
             AccountCase{{"caf\xe9", "pw", ""}, "The e-mail account holds a character"},
             AccountCase{{"../evil", "pw", ""},
                         "The e-mail account \"../evil\" holds a \"/\" or \"\\\", which would "
                         "put its mailbox folder outside the users folder."},
             AccountCase{{"..", "pw", ""}, "The e-mail account \"..\" holds \"..\""},
             AccountCase{{" anna", "pw", ""}, "The e-mail account \" anna\" begins with a blank"},
             AccountCase{{"frank smith", "pw", ""},
                         "The e-mail account \"frank smith\" holds a blank, which no mail "
                         "address to the account can carry: its mail would go to the postmaster."},
             AccountCase{{"   ", "pw", ""}, "The e-mail account \"   \" is empty or only blanks"},
             AccountCase{{longText, "pw", ""},
                         "The e-mail account \"" + longText.substr(0, 40) +
                             "...\" is longer than 255 characters"},
             // The refusal names the text that was too long, not the account's others.
             AccountCase{{"anna", longText, ""},
                         "The password of account \"anna\" is longer than 255 characters"},
             AccountCase{{"anna", "pw", "net,anna"},
                         "The NetWare account \"net,anna\" of account \"anna\" holds a comma"},
         }) {
        std::string refusal;
        EXPECT_FALSE(AddGuideUserAccount(a, c.account, &refusal));
        EXPECT_EQ(refusal.rfind(c.message, 0), 0u) << refusal;
        // No message may repeat the 256 characters in full, which matters most for the password:
        // its refusal names the account and leaves the password out.
        EXPECT_EQ(refusal.find(longText), std::string::npos);
    }
    // A comma in a password is stored encoded: it is fine.
    std::string refusal = "stale";
    EXPECT_TRUE(AddGuideUserAccount(a, {"anna", "p,w", ""}, &refusal));
    EXPECT_EQ(refusal, "");
    // The two refused tries with the name anna did not reserve it, or this add would have failed
    // as a duplicate.
    EXPECT_EQ(a.userAccounts.size(), 1u);
}

}  // namespace
}  // namespace veltrane::wizards
