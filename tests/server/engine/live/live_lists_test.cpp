// Delta files' MOD, ADD and DEL lines against the lists the running server
// holds.
#include "server/engine/live/live_lists.h"

#include <gtest/gtest.h>

#include "common/password_codec.h"
#include "tests/server/engine/live_update_fixture.h"

namespace veltrane::engine {
namespace {

// Adds nothing to the fixture but a suite name. The tests hand single delta lines to
// ApplyUpdateLine and take a new snapshot after a change before they look at the list again.
class LiveListsTest : public testing::LiveUpdateFixture {};

TEST_F(LiveListsTest, KavrinPasswordsAddReplaceModifyDelete) {
    // Sends whichever verb it is given, not just ADD. The password travels encoded, while the list
    // holds it decoded with a line end behind it: "two" is held as "two\r\n".
    auto add = [this](const std::string& verb, const std::string& name, const std::string& password,
                      const std::string& flags) {
        ApplyUpdateLine(context, verb + ",KavrinPassword," + name + "," +
                                     common::EncodePasswordText(password) + "," + flags);
    };
    add("ADD", "ops", "one", "11111111");
    EXPECT_FALSE(Logged("Replaced Kavrin password: "));
    add("ADD", "OPS", "two", "1111111");  // seven flags: no privileges; the same name replaces
    // The log names the item the ADD took the place of, in its own spelling.
    EXPECT_TRUE(Logged("Added Kavrin password: OPS"));
    EXPECT_TRUE(Logged("Replaced Kavrin password: ops"));
    auto list = state.kavrinPasswords.Snapshot();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].passwordLine, "two\r\n");
    EXPECT_EQ(list[0].privileges, 0);
    add("MOD", "ops", "three", "00000101");
    list = state.kavrinPasswords.Snapshot();
    EXPECT_EQ(list[0].passwordLine, "three\r\n");
    // The first flag is the lowest bit. In "00000101" the characters at positions 5 and 7, counted
    // from 0, are set, which gives bits 5 and 7.
    EXPECT_EQ(list[0].privileges, 0b10100000);
    add("MOD", "missing", "x", "00000000");
    EXPECT_TRUE(Logged("Modify Kavrin password failed, entry not found"));
    // As at start-up: nine characters grant the first eight; an item without
    // a password is in force nowhere, so a change to one takes it away.
    add("MOD", "ops", "four", "101000001");
    // Positions 0 and 2 of "101000001" give 0b101; the ninth character, also a 1, is dropped.
    EXPECT_EQ(state.kavrinPasswords.Snapshot()[0].privileges, 0b101);
    add("ADD", "open", "", "11111111");
    EXPECT_TRUE(Logged("Add Kavrin password failed, incorrect format"));
    add("ADD", "other", "five", "00000000");
    // The refused change still removes "other", which is why the snapshot below holds "ops" alone.
    add("MOD", "OTHER", "", "11111111");
    EXPECT_TRUE(Logged("Modify Kavrin password failed, incorrect format"));
    list = state.kavrinPasswords.Snapshot();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "ops");
    // The name matches in any case. The log repeats the spelling of the DEL line here, unlike the
    // line for a replaced item, which gives the spelling the list held.
    ApplyUpdateLine(context, "DEL,KavrinPassword,Ops");
    EXPECT_TRUE(state.kavrinPasswords.Snapshot().empty());
    EXPECT_TRUE(Logged("Deleted Kavrin password: Ops"));
}

TEST_F(LiveListsTest, EtrnQueuesAreModifiedByQueueNameAndDeleted) {
    ApplyUpdateLine(context, "ADD,ETRNServerQueue,q1,example.org,mx.example.org,Enabled");
    // Q1 finds q1, as queue names match in any case. The change moves the queue to another domain,
    // so the index by domain has to drop example.org as well as gain example.net.
    ApplyUpdateLine(context, "MOD,ETRNServerQueue,Q1,example.net,mx2.example.net,Disabled");
    auto tables = state.etrn.Snapshot();
    ASSERT_EQ(tables.serverQueues.size(), 1u);
    EXPECT_EQ(tables.serverQueues[0]->domain, "example.net");
    EXPECT_FALSE(tables.serverQueues[0]->enabled);
    EXPECT_NE(tables.byDomain.Find("example.net"), nullptr);
    EXPECT_EQ(tables.byDomain.Find("example.org"), nullptr);
    ApplyUpdateLine(context, "ADD,ETRNServerQueue,q1,bad");
    EXPECT_TRUE(Logged("Add ETRN server queue failed, incorrect format"));
    ApplyUpdateLine(context, "DEL,ETRNServerQueue,q1,example.net");
    tables = state.etrn.Snapshot();
    EXPECT_TRUE(tables.serverQueues.empty());
    // The queue list and its indexes are looked at separately: an entry left in an index would
    // still be found after the list is empty.
    EXPECT_EQ(tables.byQueueName.Find("q1"), nullptr);
}

TEST_F(LiveListsTest, OtherLists) {
    // With the fields between the folder and the last one left empty, the search pattern becomes
    // *.MSG in that folder.
    ApplyUpdateLine(context, "ADD,ScanDir,/srv/pickup/,,,Yes");
    auto folders = state.scanFolders.Snapshot();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].searchPattern, "/srv/pickup/*.MSG");
    ApplyUpdateLine(context, "DEL,ScanDir,/srv/pickup/");
    EXPECT_TRUE(state.scanFolders.Snapshot().empty());

    ApplyUpdateLine(
        context, "ADD,UserAccount,ann,Ann,users/ann," + common::EncodePasswordText("pw") + ",Yes");
    ASSERT_TRUE(state.users->FindUser("ann"));
    // A name that differs only in case counts as taken: the add is refused with the line below,
    // and the first account keeps its full name.
    ApplyUpdateLine(context, "ADD,UserAccount,ANN,Other,users/ann2,,Yes");
    EXPECT_TRUE(Logged("Out of memory adding user: ANN"));
    EXPECT_EQ(state.users->FindUser("ann")->fullName, "Ann");
    ApplyUpdateLine(context, "ADD,AliasEntry,annie,ann");
    EXPECT_EQ(state.users->FindAliasTarget("annie"), "ann");
    ApplyUpdateLine(context, "DEL,UserAccount,ann");
    EXPECT_FALSE(state.users->FindUser("ann"));

    // A line is taken as the reading of the file takes it: blanks alone are
    // no name, a blank before a name is none; one after it stays.
    const std::size_t held = state.users->UserCount();
    ApplyUpdateLine(context, "ADD,UserAccount, ,Gina,gina");
    ApplyUpdateLine(context, "ADD,AliasEntry, ,ann");
    EXPECT_TRUE(Logged("Account line without a name not added"));
    EXPECT_EQ(state.users->UserCount(), held);
    EXPECT_FALSE(state.users->FindUser(" "));
    EXPECT_FALSE(state.users->FindAliasTarget(" "));
    // "  gina" is held as "gina", but "gwen " keeps its blank and is found only with it.
    ApplyUpdateLine(context, "ADD,UserAccount,  gina,Gina,gina");
    ApplyUpdateLine(context, "ADD,UserAccount,gwen ,Gwen,gwen");
    ApplyUpdateLine(context, "ADD,AliasEntry, info,gina");
    EXPECT_TRUE(state.users->FindUser("gina"));
    EXPECT_TRUE(state.users->FindUser("gwen "));
    EXPECT_EQ(state.users->FindAliasTarget("info"), "gina");
    // DEL reads names by the same rule as ADD, so " gina" removes "gina", while "gwen " has to be
    // given with its blank.
    ApplyUpdateLine(context, "DEL,UserAccount, gina");
    ApplyUpdateLine(context, "DEL,UserAccount,gwen ");
    ApplyUpdateLine(context, "DEL,AliasEntry, info");
    EXPECT_FALSE(state.users->FindUser("gina"));
    EXPECT_FALSE(state.users->FindUser("gwen "));
    EXPECT_FALSE(state.users->FindAliasTarget("info"));

    ApplyUpdateLine(context, "ADD,HostedDomain,example.org,,");
    EXPECT_EQ(state.domains->LookupDomain("example.org"),
              DomainLookup::Unknown);  // not enabled: held, not used
    EXPECT_EQ(state.domains->HostedDomains().size(), 1u);
    ApplyUpdateLine(context, "DEL,HostedDomain,other.org");
    EXPECT_TRUE(Logged("Hosted domain not found for removal"));

    ApplyUpdateLine(context, "ADD,ParseToField,X-To");
    // Cleared so that only lines logged by the MOD count: for this list it is passed over in
    // silence.
    lines.Clear();
    ApplyUpdateLine(context, "MOD,ParseToField,X-To");
    EXPECT_TRUE(lines.Lines().empty());
    ApplyUpdateLine(context, "DEL,ParseToField,x-to");
    EXPECT_TRUE(state.parseTo.Snapshot().empty());
}

// A firewall saved by the console is in force at once: its mode over the list
// as it stands, and the list's own lines, each logged.
TEST_F(LiveListsTest, FirewallModesAndListsApplyAtOnce) {
    struct Firewall {
        const char* service;  // the names' stem and the log lines' word
        const char* title;
        // Not owned: it points into the list that state holds, so the checks see what the delta
        // lines changed.
        IpSecurityList* list;
    };
    const Firewall firewalls[] = {
        {"POP", "POP firewall", state.popAccess.get()},
        {"SMTP", "SMTP firewall", state.smtpAccess.get()},
        {"Kavrin", "Kavrin firewall", state.otherServiceAccess[3].get()},
        {"AntiRelay", "anti-relay list", state.antiRelay.get()},
    };
    for (const Firewall& f : firewalls) {
        const std::string mode = std::string(f.service) + "SecurityMode";
        const std::string kind = std::string(f.service) + "AddressSecurity,";
        // The comparison goes through std::string because two plain character pointers would be
        // compared by address. Only the anti-relay list has a log word that differs from its stem.
        const std::string word = f.service == std::string("AntiRelay") ? "Anti-relay" : f.service;
        EXPECT_FALSE(f.list->IsIpRefused("127.0.0.1")) << f.service;  // allow, empty
        // The mode and the list together decide. Allow with an empty list refuses nobody, and with
        // entries refuses whoever is not listed; deny with an empty list refuses everybody, and
        // with entries refuses only those listed.
        Set(mode + ",1");
        EXPECT_TRUE(f.list->IsIpRefused("127.0.0.1")) << f.service;  // deny, empty
        EXPECT_TRUE(Logged(word + " security mode set to deny")) << f.service;
        ApplyUpdateLine(context, "ADD," + kind + "10.0.0.0,255.0.0.0");
        EXPECT_FALSE(f.list->IsIpRefused("127.0.0.1")) << f.service;
        EXPECT_TRUE(f.list->IsIpRefused("10.1.2.3")) << f.service;
        EXPECT_TRUE(Logged(std::string("Added ") + f.title + " entry: 10.0.0.0,255.0.0.0"));
        ApplyUpdateLine(context, "MOD," + kind + "10.0.0.0,255.255.0.0");
        EXPECT_FALSE(f.list->IsIpRefused("10.1.2.3")) << f.service;
        EXPECT_TRUE(f.list->IsIpRefused("10.0.2.3")) << f.service;
        Set(mode + ",0");
        EXPECT_TRUE(f.list->IsIpRefused("127.0.0.1")) << f.service;  // allow, listed only
        EXPECT_TRUE(Logged(word + " security mode set to allow")) << f.service;
        // The address alone names the entry; no mask is needed. The same line sent again finds
        // nothing and logs that instead.
        ApplyUpdateLine(context, "DEL," + kind + "10.0.0.0");
        EXPECT_EQ(f.list->Size(), 0u) << f.service;
        EXPECT_FALSE(f.list->IsIpRefused("127.0.0.1")) << f.service;  // allow, empty
        EXPECT_TRUE(Logged(std::string("Removed ") + f.title + " entry: 10.0.0.0"));
        ApplyUpdateLine(context, "DEL," + kind + "10.0.0.0");
        EXPECT_TRUE(Logged(std::string("No ") + f.title + " entry to remove: 10.0.0.0"));
    }
    // An added line is read as it is read at start-up: what the list then
    // holds is what it holds after a restart.
    for (const char* value : {"not.an.address,", "127.0.0.1/32,", "127.0.0.1 ,", "10.1.1.300,",
                              "0127.0.0.1,"}) {
        // The values end in a comma, so the line has its mask field, though empty, and it is the
        // address that is turned down.
        ApplyUpdateLine(context, std::string("ADD,SMTPAddressSecurity,") + value);
        EXPECT_TRUE(Logged("Warning!  Malformed security IP address, discarding")) << value;
    }
    // Without the comma the mask field is missing, so the line as a whole is refused, although its
    // address is well formed.
    ApplyUpdateLine(context, "ADD,SMTPAddressSecurity,127.0.0.1");
    EXPECT_TRUE(Logged("Warning!  Malformed security config line, discarding"));
    // The loop above left this list empty, so a size of 0 shows that none of the malformed lines
    // was kept.
    EXPECT_EQ(state.smtpAccess->Size(), 0u);

    const std::pair<const char*, AddressSecurityList*> rejections[] = {
        {"MAILFROM", state.senderRejection.get()}, {"RCPTTO", state.recipientRejection.get()}};
    for (auto [stem, list] : rejections) {
        const std::string word = stem == std::string("MAILFROM") ? "MAIL FROM" : "RCPT TO";
        const std::string kind = std::string(stem) + "RejectionAddress,";
        ApplyUpdateLine(context, "ADD," + kind + "example.org");
        // 0 lets the address through and 1 refuses it, by the same rule of mode and list as the
        // firewalls. An entry that is a bare domain covers the addresses at that domain.
        EXPECT_EQ(list->CheckAddressSecurity("ann@example.org"), 0) << stem;
        EXPECT_EQ(list->CheckAddressSecurity("ann@example.net"), 1) << stem;
        EXPECT_TRUE(Logged("Added " + word + " rejection entry: example.org"));
        Set(std::string(stem) + "SecurityMode,1");
        EXPECT_EQ(list->CheckAddressSecurity("ann@example.org"), 1) << stem;
        EXPECT_TRUE(Logged(word + " security mode set to deny"));
        // The entry is found in any case, and the log gives the spelling of the DEL line.
        ApplyUpdateLine(context, "DEL," + kind + "EXAMPLE.org");
        EXPECT_EQ(list->CheckAddressSecurity("ann@example.net"), 1) << stem;  // deny, empty
        EXPECT_TRUE(Logged("Removed " + word + " rejection entry: EXAMPLE.org"));
    }

    // The same mode again changes and logs nothing.
    lines.Clear();
    // The firewall loop left SMTP in mode 0, so this sets the value already in force.
    Set("SMTPSecurityMode,0");
    EXPECT_TRUE(lines.Lines().empty());
}

}  // namespace
}  // namespace veltrane::engine
