// The list change builders of the shared algorithm: each from a model list
// and an edited page to the exact changes it queues.
#include <algorithm>
#include <random>

#include "admin/model/field_check.h"
#include "builder_fixture.h"
#include "common/des.h"
#include "common/etrn_queue_name.h"
#include "common/password_codec.h"

namespace veltrane::admin {
namespace {

using BuilderListsTest = BuilderFixture;

// The page is loaded from the model and left alone, so both sides hold the same rows. The builder
// must then queue nothing and leave the model's own row as it was.
TEST_F(BuilderListsTest, AnUntouchedPageQueuesNothing) {
    model_.AliasTable->AddRow({"bob", "robert"});
    console_.Page(pages::kAliasing).LoadFrom(*model_.AliasTable);
    EXPECT_TRUE(Run(BuildAliasChanges).empty());
    EXPECT_EQ(RowsOf(*model_.AliasTable), (Rows{{"bob", "robert"}}));
}

// Follows one run through every outcome an alias row can have. The name is the key, so a new
// account under an old name is a MOD, while a new name is a DEL of the old line and an ADD of the
// new one. A name that differs in letter case alone still counts as the same key.
TEST_F(BuilderListsTest, AliasesGiveModDelAndAddInOrder) {
    for (auto [a, u] :
         {std::pair{"bob", "robert"}, {"sue", "susan"}, {"tim", "timothy"}, {"Zed", "zachary"}}) {
        model_.AliasTable->AddRow({a, u});
    }
    MemoryListPage& page = console_.Page(pages::kAliasing);
    page.LoadFrom(*model_.AliasTable);
    page.SetText(1, 1, "susanne");  // account changed: MOD
    page.SetText(2, 0, "timmy");    // name changed: DEL and ADD
    page.SetText(3, 0, "zed");      // letter case only: nothing
    // Inserted after the edits, because it shifts the data rows down by one: the indexes 1, 2 and
    // 3 above still mean sue, tim and Zed in the loaded order.
    page.InsertRow(0, {"new", "newbie"});
    // The order is MOD, then DEL, then the ADDs from the top of the grid down, so "new" at row 0
    // comes before "timmy" at row 3. In a MOD command the text before "|" finds the old line and
    // the text after it is the new line.
    EXPECT_EQ(Run(BuildAliasChanges),
              (Lines{"MOD AliasEntry sue,susanne | MOD,ModifyOnFirstSetting,AliasAccount,"
                     "config\\alias.dat,[Aliasing],sue|sue,susanne",
                     "DEL AliasEntry tim | DEL,DeleteOnFirstSetting,AliasAccount,"
                     "config\\alias.dat,[Aliasing],tim",
                     "ADD AliasEntry new,newbie | ADD,AddSetting,AliasAccount,config\\alias.dat,"
                     "[Aliasing],new,newbie",
                     "ADD AliasEntry timmy,timothy | ADD,AddSetting,AliasAccount,"
                     "config\\alias.dat,[Aliasing],timmy,timothy"}));
    // The run also brings the model to the grid's rows and order. It takes over the spelling "zed"
    // even though no change was queued for it.
    EXPECT_EQ(RowsOf(*model_.AliasTable), (Rows{{"new", "newbie"},
                                                {"bob", "robert"},
                                                {"sue", "susanne"},
                                                {"timmy", "timothy"},
                                                {"zed", "zachary"}}));
    EXPECT_FALSE(page.GetModified());
    // Run returns the whole pending list, not just what the last call added. The four lines are
    // therefore those of the first run: the model now matches the page, so the second run finds no
    // difference.
    EXPECT_TRUE(Run(BuildAliasChanges).size() == 4);  // a second run adds nothing
}

TEST_F(BuilderListsTest, ALaterBuilderStandsBeforeAnEarlierOneAndTheSettings) {
    // Stands for a setting that was queued before any list builder ran. It has to end up last,
    // behind the changes of both builders.
    model_.PendingChanges.emplace_back("SET", "LogLevel", "2",
                                       CommandFrom("SET,INT,LogLevel,c,[L],"));
    console_.Page(pages::kAliasing).AddRow({"a", "b"});
    console_.Page(pages::kParseTo).AddRow({"X-To"});
    Run(BuildAliasChanges);
    // The result holds the changes of both builders and the setting, since the pending list is not
    // cleared between the runs. The result of the alias run can be dropped for that reason.
    Lines lines = Run(BuildParseToChanges);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 16), "ADD ParseToField");
    EXPECT_EQ(lines[1].substr(0, 14), "ADD AliasEntry");
    EXPECT_EQ(lines[2].substr(0, 12), "SET LogLevel");
}

TEST_F(BuilderListsTest, ScheduleComparesByDayAndTime) {
    model_.ScheduleTable->AddRow({"Monday", "08:00"});
    model_.ScheduleTable->AddRow({"Monday", "09:00"});
    MemoryListPage& page = console_.Page(pages::kSchedule);
    page.LoadFrom(*model_.ScheduleTable);
    // The grid now reads 09:00, 08:00. No change is queued for that, but the model takes over the
    // new order, which is why the DEL lines further down start with 09:00.
    page.MoveRow(1, 0);  // only the order changed
    EXPECT_TRUE(Run(BuildScheduleChanges).empty());

    // A new time above the others: each model time meets the new row first
    // and is written again; the file ends with the right lines.
    page.InsertRow(0, {"Monday", "07:30"});
    // The grid is 07:30, 09:00, 08:00 against a model of 09:00, 08:00. Both old times are deleted
    // before the three ADDs, so that the times written again do not stand in the section twice.
    // The day "Monday" is written as "Mo".
    EXPECT_EQ(Run(BuildScheduleChanges),
              (Lines{"DEL ScheduledTime Mo 09:00 | DEL,DeleteOnExactSetting,ProcessAt,"
                     "config\\schedule.dat,[Schedule],Mo 09:00",
                     "DEL ScheduledTime Mo 08:00 | DEL,DeleteOnExactSetting,ProcessAt,"
                     "config\\schedule.dat,[Schedule],Mo 08:00",
                     "ADD ScheduledTime Mo 07:30 | ADD,AddSetting,ProcessAt,config\\schedule.dat,"
                     "[Schedule],Mo 07:30",
                     "ADD ScheduledTime Mo 09:00 | ADD,AddSetting,ProcessAt,config\\schedule.dat,"
                     "[Schedule],Mo 09:00",
                     "ADD ScheduledTime Mo 08:00 | ADD,AddSetting,ProcessAt,config\\schedule.dat,"
                     "[Schedule],Mo 08:00"}));
    // The file starts in its old order, 08:00 before 09:00, because the earlier move queued
    // nothing. Deleting both lines and adding three leaves the section in the grid's order.
    EXPECT_EQ(ApplyAll("[Schedule]\r\nProcessAt=Mo 08:00\r\nProcessAt=Mo 09:00\r\n",
                       model_.PendingChanges),
              "[Schedule]\r\nProcessAt=Mo 07:30\r\nProcessAt=Mo 09:00\r\nProcessAt=Mo 08:00\r\n");
}

TEST_F(BuilderListsTest, DomainsCarryTheirActions) {
    StringTableRow* row = model_.HostedDomainTable->AddRow({"T", "example.com"});
    model_.HostedDomainTable->AttachRecord(row, std::make_unique<HostedDomainRecord>());
    MemoryListPage& hosted = console_.Page(pages::kLocalDomains);
    // The page needs a record apart from the model's one. The builder finds a changed action by
    // comparing the two, and an edit to a shared record would show no difference.
    hosted.LoadFrom(*model_.HostedDomainTable, CopyRecordAs<HostedDomainRecord>);
    hosted.Record<HostedDomainRecord>(0)->action = kUnknownDiscard;
    // The action was changed through the record and not through a cell of the grid, so the test
    // sets the modified flag itself.
    hosted.SetModified(true);
    EXPECT_EQ(Run(BuildHostedDomainChanges),
              (Lines{"MOD HostedDomain example.com,Enabled,Discard | MOD,ModifyOnFirstSetting,"
                     "HostedDomain,config\\domain.dat,[Hosted Domains],example.com|example.com,"
                     "Enabled,Discard"}));
    // Run returns everything still pending, so the list is emptied before the next builder.
    // Otherwise its expected lines would have to include the hosted domain's MOD.
    model_.PendingChanges.clear();

    auto remote = std::make_unique<RemoteDomainRecord>();
    remote->use_local_users = 1;
    remote->forward_account = "Postmaster";
    row = model_.RemoteDomainTable->AddRow({"T", "far.org", "mx.far.org"});
    model_.RemoteDomainTable->AttachRecord(row, std::move(remote));
    MemoryListPage& page = console_.Page(pages::kRemoteDomains);
    page.LoadFrom(*model_.RemoteDomainTable, CopyRecordAs<RemoteDomainRecord>);
    // Forward accounts are compared without regard to letter case, so this edit alone queues
    // nothing. The new spelling still appears in the line written below, once another field has
    // changed.
    page.Record<RemoteDomainRecord>(0)->forward_account = "POSTMASTER";
    page.SetModified(true);
    EXPECT_TRUE(Run(BuildRemoteDomainChanges).empty());
    page.SetText(0, 0, "F");
    page.Record<RemoteDomainRecord>(0)->action = kUnknownReply;
    // A MOD writes the whole line anew and not just the changed fields. The grid's "F" becomes
    // Disabled, use_local_users of 1 becomes Enabled, and the fields go out in the order of the
    // file: domain, state, host, local users, action, account.
    EXPECT_EQ(Run(BuildRemoteDomainChanges),
              (Lines{"MOD RemoteDomain far.org,Disabled,mx.far.org,Enabled,Reply,POSTMASTER | "
                     "MOD,ModifyOnFirstSetting,RemoteDomain,config\\domain.dat,[Remote Domains],"
                     "far.org|far.org,Disabled,mx.far.org,Enabled,Reply,POSTMASTER"}));
}

// The grid holds state, domain, queue and destination, but the line is written as queue, domain,
// destination, state. Both queues belong to dom.com, so a line is found by queue name and domain
// together; the domain alone would not tell q1 from q2.
TEST_F(BuilderListsTest, EtrnQueuesWriteTheServersFieldOrder) {
    model_.ETRNServerQueueTable->AddRow({"T", "dom.com", "q1", "host1"});
    model_.ETRNServerQueueTable->AddRow({"T", "dom.com", "q2", "host2"});
    MemoryListPage& page = console_.Page(pages::kETRNQueues);
    page.LoadFrom(*model_.ETRNServerQueueTable);
    page.SetText(0, 3, "host9");  // destination: MOD
    page.SetText(1, 2, "q3");     // queue name: DEL and ADD
    EXPECT_EQ(Run(BuildEtrnServerQueueChanges),
              (Lines{"MOD ETRNServerQueue q1,dom.com,host9,Enabled | MOD,ModifyOnFirstSetting,"
                     "ETRNServerQueue,config\\etrn.dat,[ETRN Server],q1,dom.com|q1,dom.com,host9,"
                     "Enabled",
                     "DEL ETRNServerQueue q2,dom.com | DEL,DeleteOnFirstSetting,ETRNServerQueue,"
                     "config\\etrn.dat,[ETRN Server],q2,dom.com",
                     "ADD ETRNServerQueue q3,dom.com,host2,Enabled | ADD,AddSetting,"
                     "ETRNServerQueue,config\\etrn.dat,[ETRN Server],q3,dom.com,host2,Enabled"}));
    model_.PendingChanges.clear();

    model_.ETRNActivatorTable->AddRow({"T", "etrn.isp", "dom.com"});
    MemoryListPage& activators = console_.Page(pages::kETRNActivators);
    activators.LoadFrom(*model_.ETRNActivatorTable);
    activators.SetText(0, 0, "F");
    // An activator is found by its first two fields together, "etrn.isp,dom.com". The state is no
    // part of that key, so switching it off is a MOD and not a DEL with an ADD.
    EXPECT_EQ(Run(BuildEtrnActivatorChanges),
              (Lines{"MOD ETRNActivator etrn.isp,dom.com,Disabled | MOD,ModifyOnFirstSetting,"
                     "ETRNActivator,config\\etrn.dat,[ETRN Client],etrn.isp,dom.com|etrn.isp,"
                     "dom.com,Disabled"}));
}

// A queue is kept in a folder of its name: a name the server keeps no queue
// under is refused as typed and at save, whatever way it came into the grid.
TEST_F(BuilderListsTest, EtrnQueueNamesTheServerKeepsNoQueueUnderAreRefused) {
    MemoryListPage& page = console_.Page(pages::kETRNQueues);
    // Covers both kinds of slash, the names "." and "..", and two dots in a row inside a name.
    // "x..y" is refused although it holds no slash.
    for (const char* name : {"../evil", "a/b", "a\\b", "..", ".", "x..y"}) {
        SCOPED_TRACE(name);
        // The check gives an optional text: a value is the reason for refusing the name, and no
        // value means it is accepted. It is called apart from the builder because a row can reach
        // the grid without passing through it.
        EXPECT_TRUE(
            CheckFieldText(name, FieldRule::kEtrnQueue, "ETRN Server Queues", "queue name"));
        refused_.clear();
        // Loading the empty model table again drops the row of the previous name, so each round
        // expects a single refusal.
        page.LoadFrom(*model_.ETRNServerQueueTable);
        page.AddRow({"T", "dom.com", name, "host"});
        EXPECT_TRUE(Run(BuildEtrnServerQueueChanges).empty());
        ASSERT_EQ(refused_.size(), 1u);
        // The reason after "it holds" is taken from EtrnQueueNameProblem itself, so the message
        // and the rule for queue names cannot drift apart unnoticed.
        EXPECT_EQ(refused_[0], "ETRN Server Queues: the queue name \"" + std::string(name) +
                                   "\" is no name the server can keep a queue under: it holds " +
                                   std::string(*common::EtrnQueueNameProblem(name)) + ".");
    }
    // Single dots inside a name are accepted, which marks the limit of the rule: "a.b" passes
    // where "x..y" does not.
    for (const char* name : {"q.1", "Queue_2", "a.b"})
        EXPECT_FALSE(
            CheckFieldText(name, FieldRule::kEtrnQueue, "ETRN Server Queues", "queue name"))
            << name;
}

// A row of one value is its own key, so there is nothing left that a MOD could change: "text/html"
// to "text/enriched" becomes a DEL and an ADD. "TEXT/PLAIN" differs in letter case alone and
// queues nothing, yet the model takes over its spelling.
TEST_F(BuilderListsTest, SingleValueListsGiveDelThenAdd) {
    model_.PrintDisplayTypeTable->AddRow({"text/plain"});
    model_.PrintDisplayTypeTable->AddRow({"text/html"});
    MemoryListPage& page = console_.Page(pages::kPrintMIMEInclude);
    page.LoadFrom(*model_.PrintDisplayTypeTable);
    page.SetText(0, 0, "TEXT/PLAIN");
    page.SetText(1, 0, "text/enriched");
    EXPECT_EQ(Run(BuildPrintDisplayTypeChanges),
              (Lines{"DEL PrintDisplayType text/html | DEL,DeleteOnExactSetting,PrintDisplayType,"
                     "config\\Veltrane.dat,[Printing],text/html",
                     "ADD PrintDisplayType text/enriched | ADD,AddSetting,PrintDisplayType,"
                     "config\\Veltrane.dat,[Printing],text/enriched"}));
    EXPECT_EQ(RowsOf(*model_.PrintDisplayTypeTable), (Rows{{"TEXT/PLAIN"}, {"text/enriched"}}));
}

TEST_F(BuilderListsTest, PasswordListsEncodeAndComparePasswordsExactly) {
    model_.ScanDirTable->AddRow({"/scan/in", "scanner", "Secret", "T"});
    MemoryListPage& page = console_.Page(pages::kMailScan);
    page.LoadFrom(*model_.ScanDirTable);
    page.SetText(0, 2, "secret");  // letter case alone is a change of password
    page.SetText(0, 3, "F");
    // The expected line is built with the codec, as the password must not appear in the change as
    // typed. The same encoded text stands in the shown value and in the new line of the command.
    std::string encoded = common::PasswordTextCodec("secret", 0);
    // The last column is written as "No" here, where the domain and ETRN lists write "Disabled"
    // for the same "F". The directory alone is the key, so a change of password or state stays a
    // MOD.
    EXPECT_EQ(Run(BuildScanDirChanges),
              (Lines{"MOD ScanDir /scan/in,scanner," + encoded +
                     ",No | MOD,ModifyOnFirstSetting,ScanDir,config\\mailscan.dat,"
                     "[Scan Directories],/scan/in|/scan/in,scanner," +
                     encoded + ",No"}));
    model_.PendingChanges.clear();

    model_.PersistentLoginTable->AddRow({"fs1", "admin", "pw"});
    MemoryListPage& logins = console_.Page(pages::kPersistentLogins);
    logins.LoadFrom(*model_.PersistentLoginTable);
    // Unlike the password above, the account name is compared without regard to letter case, so
    // "admin" against "ADMIN" is no change.
    logins.SetText(0, 1, "ADMIN");
    logins.SetModified(true);
    EXPECT_TRUE(Run(BuildPersistentLoginChanges).empty());
}

TEST_F(BuilderListsTest, TollivarAndKavrinWriteTheirDigits) {
    console_.Page(pages::kTollivar)
        .AddRow({"/trigger/go.trg"}, std::make_unique<TollivarPathOptions>());
    auto options = console_.Page(pages::kTollivar).Record<TollivarPathOptions>(0);
    options->values = {1, 2, 1, 2, 1, 2, 0, 2};  // (default, override) per action
    // As the reader takes "00102221": the four defaults, then the overrides.
    console_.Page(pages::kTollivar)
        .AddRow({"/trigger/a.trg"}, std::make_unique<TollivarPathOptions>());
    console_.Page(pages::kTollivar).Record<TollivarPathOptions>(1)->values = {0, 2, 0, 2,
                                                                              1, 2, 0, 1};
    // The pairs in memory are pulled apart for the line. From {1,2, 1,2, 1,2, 0,2} the defaults 1,
    // 1, 1, 0 go first and the overrides 2, 2, 2, 2 follow, giving "11102222". Writing the values
    // in the order they are held would give "12121202".
    EXPECT_EQ(Run(BuildTollivarPathChanges),
              (Lines{"ADD TollivarPath /trigger/go.trg,11102222 | ADD,AddSetting,TollivarPath,"
                     "config\\Veltrane.dat,[Tollivar],/trigger/go.trg,11102222",
                     "ADD TollivarPath /trigger/a.trg,00102221 | ADD,AddSetting,TollivarPath,"
                     "config\\Veltrane.dat,[Tollivar],/trigger/a.trg,00102221"}));
    model_.PendingChanges.clear();

    auto access = std::make_unique<KavrinAccessRecord>();
    access->password = "Pw";
    access->privileges = {1, 1, 0, 0, 0, 0, 0, 0};
    StringTableRow* row = model_.KavrinAccessTable->AddRow({"Viewer"});
    model_.KavrinAccessTable->AttachRecord(row, std::move(access));
    MemoryListPage& page = console_.Page(pages::kKavrinAccessControl);
    page.LoadFrom(*model_.KavrinAccessTable, CopyRecordAs<KavrinAccessRecord>);
    // Only the letter case of the password changes, which must count as a change. The password
    // sits in the record and not in a cell, so the flag is again set by hand.
    page.Record<KavrinAccessRecord>(0)->password = "pw";
    page.SetModified(true);
    std::string encoded = common::PasswordTextCodec("pw", 0);
    // The eight privilege values follow the encoded password as one run of digits, {1, 1, 0, 0, 0,
    // 0, 0, 0} as "11000000". The viewer's name alone finds the line.
    EXPECT_EQ(Run(BuildKavrinPasswordChanges),
              (Lines{"MOD KavrinPassword Viewer," + encoded +
                     ",11000000 | MOD,ModifyOnFirstSetting,KavrinPassword,config\\Veltrane.dat,"
                     "[Management],Viewer|Viewer," +
                     encoded + ",11000000"}));
}

TEST_F(BuilderListsTest, AddressListsAndSizeExceptions) {
    model_.SMTPFirewallTable->AddRow({"10.0.0.0", "255.0.0.0"});
    MemoryListPage& page = console_.Page(pages::kSMTPFirewall);
    page.LoadFrom(*model_.SMTPFirewallTable);
    page.SetText(0, 1, "255.255.0.0");
    page.AddRow({"192.168.1.7", ""});
    // The part before "|" holds the old mask as well as the address. One address may stand in the
    // list with several masks, and the address alone could then find the wrong line.
    EXPECT_EQ(
        Run(BuildSMTPFirewallChanges),
        (Lines{
            "MOD SMTPAddressSecurity 10.0.0.0,255.255.0.0 | MOD,ModifyOnFirstSetting,"
            "SMTPAddressSecurity,config\\Veltrane.dat,[SMTP Firewall],10.0.0.0,255.0.0.0|10.0.0.0,"
            "255.255.0.0",
            "ADD SMTPAddressSecurity 192.168.1.7, | ADD,AddSetting,SMTPAddressSecurity,"
            "config\\Veltrane.dat,[SMTP Firewall],192.168.1.7,"}));
    model_.PendingChanges.clear();

    // Two exceptions of one address: the drop-out walks past the first.
    model_.SizeExceptionTable->AddRow({"10.1.1.1", "255.255.255.255", "100"});
    model_.SizeExceptionTable->AddRow({"10.1.1.1", "255.255.255.0", "200"});
    MemoryListPage& sizes = console_.Page(pages::kSMTPSizeExceptions);
    sizes.LoadFrom(*model_.SizeExceptionTable);
    sizes.MoveRow(1, 0);
    EXPECT_TRUE(Run(BuildSizeExceptionChanges).empty());
    sizes.RemoveRow(0);
    EXPECT_EQ(
        Run(BuildSizeExceptionChanges),
        (Lines{
            "DEL InboundSMTPSizeException 10.1.1.1 | DEL,DeleteOnFirstSetting,"
            "InboundSMTPSizeException,config\\connect.dat,[Options],10.1.1.1,255.255.255.0,200"}));
}

TEST_F(BuilderListsTest, AnAddressListEditsTheExactLineOfItsEntry) {
    model_.POPFirewallTable->AddRow({"10.0.0.0", "255.0.0.0"});
    model_.POPFirewallTable->AddRow({"10.0.0.0", "255.255.0.0"});
    model_.POPFirewallTable->AddRow({"10.0.0.9", ""});
    const std::string file =
        "[POP Firewall]\r\nPOPAddressSecurity=10.0.0.0,255.0.0.0\r\n"
        "POPAddressSecurity=10.0.0.0,255.255.0.0\r\nPOPAddressSecurity=10.0.0.9,\r\n";
    MemoryListPage& page = console_.Page(pages::kPOPFirewall);
    page.LoadFrom(*model_.POPFirewallTable);
    page.SetText(1, 1, "255.255.255.0");
    page.RemoveRow(2);
    Run(BuildPOPFirewallChanges);
    EXPECT_EQ(ApplyAll(file, model_.PendingChanges),
              "[POP Firewall]\r\nPOPAddressSecurity=10.0.0.0,255.0.0.0\r\n"
              "POPAddressSecurity=10.0.0.0,255.255.255.0\r\n");
    // The DEL comes after the MOD in the list, and its shown value is the bare address without the
    // comma of the file's line.
    EXPECT_EQ(model_.PendingChanges.back().value, "10.0.0.9");
}

TEST_F(BuilderListsTest, PopCollectorsWriteTheTwentyFieldLine) {
    auto record = std::make_unique<PopCollectorRecord>();
    record->password = "12345678";
    record->remove_after_download = 1;
    record->maximum_size = -1;
    record->cutoff_limit = 500;
    // Written as the word HeaderScan in the line below. A maximum_size of -1, by contrast, goes
    // out as the number itself.
    record->delivery_mode = 7;
    record->mailbox = "inbox";
    record->redirect_failure = kRedirectFailureLeaveInMailbox;
    StringTableRow* row = model_.POPCollectorTable->AddRow({"T", "pop.isp.net", "alice"});
    model_.POPCollectorTable->AttachRecord(row, std::move(record));
    MemoryListPage& page = console_.Page(pages::kPOPCollectors);
    page.LoadFrom(*model_.POPCollectorTable, CopyRecordAs<PopCollectorRecord>);
    // A new account on the same host is still a MOD. The command finds the line by host and old
    // account, "pop.isp.net,alice", and puts the full line with "alice2" in its place.
    page.SetText(0, 2, "alice2");
    // The host goes into the encryption along with the password, so the text has to be made again
    // when the collector moves to another host, even if the password stays.
    std::string cipher = common::EncryptCollectorPassword("12345678", "pop.isp.net");
    ASSERT_EQ(cipher.size(), 16u);
    // All twenty fields are written, empty ones included, because a field is known by its place.
    // After "inbox" come four empty fields, then Leave, then one more empty field at the end.
    std::string line = "pop.isp.net,alice2,Enabled," + cipher +
                       ",Enabled,Disabled,-1,Disabled,Disabled,Disabled,Disabled,500,HeaderScan,"
                       "inbox,,,,,Leave,";
    EXPECT_EQ(Run(BuildPOPCollectorChanges),
              (Lines{"MOD POPCollector " + line +
                     " | MOD,ModifyOnFirstSetting,POPCollector,config\\connect.dat,[POPHosts],"
                     "pop.isp.net,alice|" +
                     line}));
    model_.PendingChanges.clear();

    // A new host, unlike a new account, gives a DEL and an ADD. The DEL names "alice2" and not
    // "alice", since the first run already brought the model up to date.
    page.SetText(0, 1, "pop.other.net");
    page.Record<PopCollectorRecord>(0)->password = "123456789";
    page.Record<PopCollectorRecord>(0)->redirect_failure = kRedirectFailureToSpooler;
    Lines lines = Run(BuildPOPCollectorChanges);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "DEL POPCollector pop.isp.net | DEL,DeleteOnFirstTwoSettings,POPCollector,"
              "config\\connect.dat,[POPHosts],pop.isp.net,alice2");
    EXPECT_NE(
        lines[1].find("Enabled," + common::EncryptCollectorPassword("123456789", "pop.other.net") +
                      ",Enabled"),
        std::string::npos);
    // The encrypted text grows in steps: eight characters of password gave 16 above, and the ninth
    // takes it to 32.
    EXPECT_EQ(common::EncryptCollectorPassword("123456789", "pop.other.net").size(), 32u);

    // The line reads back into the same collector, redirect failure included.
    WriteConfig("connect.dat",
                "[POPHosts]\r\nPOPCollector=" + model_.PendingChanges.back().value + "\r\n");
    // A separate model reads the file, so the values checked below can only come from the written
    // line and not from the model the builder worked on.
    AdminModel read;
    read.BaseDirectory = model_.BaseDirectory;
    InitModelDefaults(read);
    ReadConnectDat(read);
    ASSERT_EQ(read.POPCollectorTable->RowCount(), 1);
    auto* back = read.POPCollectorTable->GetHead()->RecordAs<PopCollectorRecord>();
    EXPECT_EQ(back->password, "123456789");
    EXPECT_EQ(back->redirect_failure, kRedirectFailureToSpooler);
    EXPECT_EQ(back->delivery_mode, kDeliverByHeaderScan);
    // An empty password gives an empty field instead of the encryption of an empty text.
    EXPECT_EQ(CollectorPasswordField("", "x"), "");
}

// The three rows hold the characters that would break a line or a command: a comma separates
// fields, "|" separates the two halves of a MOD command, and a tab is refused as well. The first
// is an edit of an existing row, the others are new rows.
TEST_F(BuilderListsTest, RefusedInputChangesNothing) {
    model_.AliasTable->AddRow({"bob", "robert"});
    MemoryListPage& page = console_.Page(pages::kAliasing);
    page.LoadFrom(*model_.AliasTable);
    page.SetText(0, 1, "rob,ert");
    page.AddRow({"a|b", "x"});
    page.AddRow({"tab", "x\ty"});
    EXPECT_TRUE(Run(BuildAliasChanges).empty());
    ASSERT_EQ(refused_.size(), 3u);
    EXPECT_EQ(refused_[0],
              "Aliasing: the user account \"rob,ert\" holds a comma, which separates "
              "the fields of its line.");
    EXPECT_NE(refused_[1].find("\"|\""), std::string::npos);
    EXPECT_NE(refused_[2].find("\"x\ty\""), std::string::npos);
    EXPECT_EQ(RowsOf(*model_.AliasTable), (Rows{{"bob", "robert"}}));
    // The flag stays set because the edits were not taken over. After a successful run it is
    // cleared, as the alias test shows.
    EXPECT_TRUE(page.GetModified());
}

// A size exception's limit is a number the server reads by its leading
// digits, from 0 (no limit) to the main limit's highest value: any other text
// would be read as another limit (letters as 0, no limit at all; a negative
// one not at all), so it is refused, with the reason, when typed and when
// saved.
TEST_F(BuilderListsTest, ASizeExceptionLimitTheServerWouldReadOtherwiseIsRefused) {
    MemoryListPage& sizes = console_.Page(pages::kSMTPSizeExceptions);
    const struct {
        const char* typed;
        const char* reason;
    } cases[] = {{"abc", "no whole number"},
                 {"12kb", "no whole number"},
                 {"", "no whole number"},
                 {"-5", "a number below 0"},
                 {"100000001", "a number beyond 100000000"},
                 {"99999999999", "a number beyond 100000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // If the check accepts the text, value_or turns the missing reason into an empty string.
        // The search then fails and the case is reported by its typed text.
        EXPECT_NE(
            CheckFieldText(c.typed, FieldRule::kNumber, "SMTP Size Exceptions", "maximum size")
                .value_or("")
                .find(c.reason),
            std::string::npos);
        refused_.clear();
        sizes.AddRow({"10.2.2.2", "255.255.255.255", c.typed});
        EXPECT_TRUE(Run(BuildSizeExceptionChanges).empty());
        ASSERT_EQ(refused_.size(), 1u);
        EXPECT_EQ(refused_[0].rfind("SMTP Size Exceptions: the maximum size \"" +
                                        std::string(c.typed) + "\" holds ",
                                    0),
                  0u);
        EXPECT_NE(refused_[0].find(c.reason), std::string::npos);
        // Takes out the row just tried, since this page is not loaded again between cases. Left in
        // place, it would be refused once more and the next case would count two refusals.
        sizes.RemoveRow(sizes.DataRowCount() - 1);
    }
    EXPECT_FALSE(
        CheckFieldText("2048", FieldRule::kNumber, "SMTP Size Exceptions", "maximum size"));
}

// The moves leave the section in the grid's order, whatever was reordered,
// added, edited or removed.
TEST_F(BuilderListsTest, ReplacementRulesEndInTheGridsOrder) {
    const std::vector<std::string> rules = {"a", "b", "c", "d", "e", "f"};
    // A fixed seed, so a failing round can be run again with the same numbers.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        // The previous round's run changed the model and filled the pending list. Both start
        // afresh, so that the model and the file text built below agree line by line.
        model_.ReplaceRuleTable->Clear(true);
        model_.PendingChanges.clear();
        std::string file = "[Replace]\r\n";
        for (const std::string& r : rules) {
            model_.ReplaceRuleTable->AddRow({r.c_str(), ("to-" + r).c_str()});
            file += "ReplaceRule=" + r + ",to-" + r + "\r\n";
        }
        // A section behind the rules shows that added and moved lines stay inside [Replace] and do
        // not slip into the part that follows.
        file += "\r\n[Other]\r\nKey=1\r\n";
        MemoryListPage& page = console_.Page(pages::kRecipientReplacement);
        page.LoadFrom(*model_.ReplaceRuleTable);
        std::vector<int> order = {0, 1, 2, 3, 4, 5};
        std::shuffle(order.begin(), order.end(), random);
        MemoryListPage shuffled;
        for (int i : order)
            page.AddRow(
                {rules[static_cast<std::size_t>(i)], "to-" + rules[static_cast<std::size_t>(i)]});
        // The shuffled rows were added below the six loaded ones. Removing row 0 six times leaves
        // just the shuffled ones.
        for (int i = 0; i < 6; ++i) page.RemoveRow(0);
        // The different divisors make the edits fall together in changing ways. Round 58, for
        // example, removes a rule, inserts one and renames one, as 58 leaves 1 by 3, 2 by 4 and 3
        // by 5. At least five rows remain after a removal, so an insert position of 0 to 4 always
        // exists.
        if (round % 3 == 1) page.RemoveRow(static_cast<int>(random() % 6));
        if (round % 4 == 2) page.InsertRow(static_cast<int>(random() % 5), {"new", "to-new"});
        if (round % 5 == 3) page.SetText(0, 0, "edited");
        if (round % 7 == 4) page.SetText(1, 1, "changed");
        Run(BuildReplaceRuleChanges);
        ASSERT_TRUE(refused_.empty());
        std::string expected = "[Replace]\r\n";
        for (int r = 0; r < page.DataRowCount(); ++r) {
            // GetItemText counts the heading row, so data row r is read at r + 1, while SetText,
            // InsertRow and RemoveRow above count from the first data row.
            expected += "ReplaceRule=" + page.GetItemText(r + 1, 0) + "," +
                        page.GetItemText(r + 1, 1) + "\r\n";
        }
        expected += "\r\n[Other]\r\nKey=1\r\n";
        ASSERT_EQ(ApplyAll(file, model_.PendingChanges), expected) << "round " << round;
    }
}

TEST_F(BuilderListsTest, MovingTheLastRuleToTheTopQueuesOneMove) {
    for (const char* r : {"a", "b", "c"}) model_.ReplaceRuleTable->AddRow({r, "x"});
    MemoryListPage& page = console_.Page(pages::kRecipientReplacement);
    page.LoadFrom(*model_.ReplaceRuleTable);
    page.MoveRow(2, 0);
    page.AddRow({"d", "y"});
    // Going from a, b, c to c, a, b takes one MOVE of c; a and b keep their order and need none.
    // The ADD is queued before the MOVE. In a move to the top the field after the comma is empty.
    EXPECT_EQ(Run(BuildReplaceRuleChanges),
              (Lines{"ADD ReplaceRule d,y | ADD,AddSetting,ReplaceRule,config\\replace.dat,"
                     "[Replace],d,y",
                     "MOVE ReplaceRule c, | MOVE,MoveOnFirstSetting,ReplaceRule,"
                     "config\\replace.dat,[Replace],c,"}));
}

TEST_F(BuilderListsTest, AnOlderReplacementLineIsRewrittenInPlace) {
    // The reader takes "*@old.com=*@new.com" as a rule with that pattern.
    WriteConfig("replace.dat", "[Replace]\r\nReplaceRule=a,1\r\n*@old.com=*@new.com\r\n");
    // The rules come in through the reader and not through AddRow, so the model is filled as it
    // would be from a file that holds a line in the older form.
    ReadReplaceDat(model_);
    MemoryListPage& page = console_.Page(pages::kRecipientReplacement);
    page.LoadFrom(*model_.ReplaceRuleTable);
    page.SetText(1, 1, "*@newer.com");
    page.MoveRow(1, 0);
    Run(BuildReplaceRuleChanges);
    // The edited rule comes out in the usual "ReplaceRule=" form and at its new place on top. The
    // older line is gone and not left beside it.
    EXPECT_EQ(
        ApplyAll("[Replace]\r\nReplaceRule=a,1\r\n*@old.com=*@new.com\r\n", model_.PendingChanges),
        "[Replace]\r\nReplaceRule=*@old.com,*@newer.com\r\nReplaceRule=a,1\r\n");
}

// Removing a rule written under its pattern removes that line, and the
// others stay as they are.
TEST_F(BuilderListsTest, AnOlderReplacementLineIsRemovedWhole) {
    const std::string file =
        "[Replace]\r\n*@old.com=*@new.com\r\nReplaceRule=a,1\r\n*@gone.com=*@here.com\r\n";
    WriteConfig("replace.dat", file);
    ReadReplaceDat(model_);
    MemoryListPage& page = console_.Page(pages::kRecipientReplacement);
    page.LoadFrom(*model_.ReplaceRuleTable);
    // Both older lines must count as rules beside the ordinary one, or row 2 would not be the rule
    // for "*@gone.com".
    ASSERT_EQ(page.DataRowCount(), 3);
    page.RemoveRow(2);
    Run(BuildReplaceRuleChanges);
    // The first older line was not edited, so it keeps its form: a save rewrites what changed and
    // does not convert the rest.
    EXPECT_EQ(ApplyAll(file, model_.PendingChanges),
              "[Replace]\r\n*@old.com=*@new.com\r\nReplaceRule=a,1\r\n");
}

// The priority header fields, from a file without any (the server then uses
// its default field, which the console shows) or with fields but no mark
// that they were written: after the save the file holds what the grid
// shows, and an emptied list is marked so that the server holds it empty.
TEST_F(BuilderListsTest, PriorityHeaderFieldsSavedAsShown) {
    struct Case {
        const char* file;
        std::vector<std::string> grid;
        const char* saved;
    };
    // The first case writes both fields although the file held none. The other three empty the
    // grid, starting from no field, from a field without the mark, and from a field with it. They
    // must end with the mark written once, not twice.
    const Case cases[] = {
        {"[Priority]\r\nDefaultPriority=3\r\n",
         {"X-PRIORITY:", "X-MSMAIL-PRIORITY:"},
         "[Priority]\r\nDefaultPriority=3\r\nPriorityHeaderField=X-PRIORITY:\r\n"
         "PriorityHeaderField=X-MSMAIL-PRIORITY:\r\n"},
        {"[Priority]\r\nDefaultPriority=3\r\n", {},
         "[Priority]\r\nDefaultPriority=3\r\nHeaderFieldsWritten=Yes\r\n"},
        {"[Priority]\r\nPriorityHeaderField=X-Priority\r\n", {},
         "[Priority]\r\nHeaderFieldsWritten=Yes\r\n"},
        {"[Priority]\r\nPriorityHeaderField=X-Priority\r\nHeaderFieldsWritten=Yes\r\n", {},
         "[Priority]\r\nHeaderFieldsWritten=Yes\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        console_ = MemoryConsole();
        WriteConfig("schedule.dat", c.file);
        // The same model serves every case, so its defaults are set again and the pending list is
        // emptied before the new file is read.
        InitModelDefaults(model_);
        model_.PendingChanges.clear();
        LoadAllConfig(model_);
        MemoryListPage& page = console_.Page(pages::kPriorityMail);
        page.LoadFrom(*model_.PriorityHeaderTable);
        while (page.GetRowCount() > page.GetFixedRowCount()) page.RemoveRow(0);
        for (const std::string& field : c.grid) page.AddRow({field});
        Run(BuildPriorityHeaderChanges);
        // The result replaces the file that was read, so the second model below starts from what
        // this save left behind.
        WriteConfig("schedule.dat", ApplyAll(c.file, model_.PendingChanges));
        EXPECT_EQ(dir_.ReadFile("config/schedule.dat"), c.saved);

        AdminModel fresh;
        fresh.BaseDirectory = model_.BaseDirectory;
        InitModelDefaults(fresh);
        LoadAllConfig(fresh);
        // Reading the saved file must give the list the first model holds after the run. For an
        // emptied grid this shows that the mark keeps the list empty, where a file without it
        // would bring the default back.
        EXPECT_EQ(RowsOf(*fresh.PriorityHeaderTable), RowsOf(*model_.PriorityHeaderTable));
    }
}

}  // namespace
}  // namespace veltrane::admin
