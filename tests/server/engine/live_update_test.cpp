/*
 * Exercises live configuration changes at two depths: whole delta files go through LiveUpdate, and
 * single lines go straight to ApplyUpdateLine without a file. Both act on the fixture's `context`,
 * so the outcome is read from `state` and from the recorded log lines. ApplyUpdateLine also
 * returns the group a line touches, such as a listener's, or kNoGroup. State carries over from
 * step to step within a test, so many checks depend on the lines applied before them, and the log
 * is cleared where a check needs to see only what the next line wrote.
 */
#include "server/engine/live_update.h"

#include <gtest/gtest.h>

#include "common/password_codec.h"
#include "platform/sys/file.h"
#include "tests/support/engine_fakes.h"

namespace veltrane::engine {
namespace {

using testing::EngineFixture;

class LiveUpdateTest : public ::testing::Test, public EngineFixture {
  protected:
    // Members are built before this body runs, so `update` is constructed while the global
    // structures do not exist yet. On the way out the destructor's body frees them while `update`
    // is still alive.
    LiveUpdateTest() { CreateGlobalStructures(state); }
    ~LiveUpdateTest() override { FreeGlobalStructures(state); }
    // Takes the line without its verb: Set("MaxHTTPClients,10") applies "SET,MaxHTTPClients,10".
    // The line skips the file check, and the returned group is what SettingRows compares.
    int Set(const std::string& rest) { return ApplyUpdateLine(context, "SET," + rest); }
    LiveUpdate update{context};
};

TEST_F(LiveUpdateTest, FileCheckAndSplit) {
    struct Case {
        const char* name;
        std::string content;
        bool applied;
        const char* failure;
    };
    // Here a TAB or a byte above 0x7E refuses the whole file. The failing rows with content put a
    // valid LogTime line first, so a line applied before the check was complete would show.
    const Case cases[] = {
        {"console file", "SRC,Veltrane Admin\r\nSET,LogTime,1\r\n", true, nullptr},
        {"blank lines and no final line end", "SRC,Veltrane Admin\r\n\r\n\r\nSET,LogTime,1", true,
         nullptr},
        {"LF-only line ends", "SRC,Veltrane Admin\nSET,LogTime,1\n", true, nullptr},
        {"lower-case verb", "set,logtime,1\r\n", true, nullptr},
        {"empty file", "", false, "Update file contains invalid line"},
        {"TAB after a good line", "SET,LogTime,1\r\nSET,LogDate,1\t\r\n", false,
         "Update file contains invalid data"},
        {"byte above 0x7E", "SET,LogTime,1\r\nSET,PrePingHost,caf\xe9\r\n", false,
         "Update file contains invalid data"},
        {"line without comma", "SET,LogTime,1\r\nNOCOMMA\r\n", false,
         "Update file contains invalid line"},
    };
    for (const Case& c : cases) {
        state.log.time = false;
        lines.Clear();
        folder.WriteFile("1.dlt", c.content);
        // Called directly and not through a scan, which gives the result code to compare: 0 for an
        // applied file, -1 for a refused one. The same name can serve every row.
        EXPECT_EQ(update.ProcessUpdateFile(folder.Path("1.dlt")), c.applied ? 0 : -1) << c.name;
        EXPECT_EQ(state.log.time, c.applied) << c.name;
        if (c.failure) {
            EXPECT_TRUE(Logged(c.failure)) << c.name;
        }
    }
}

TEST_F(LiveUpdateTest, WaitingFilesAreAppliedInNameOrderAndDeleted) {
    // The files are created out of order, and the names differ in case. HouseKeeping ends at 2
    // only if 0000000a runs before 0000000B, which a plain byte comparison would reverse.
    folder.WriteFile("0000000B.DLT", "SET,HouseKeeping,2\r\n");
    folder.WriteFile("0000000a.dlt", "SET,HouseKeeping,1\r\n");
    folder.WriteFile("0000000C.dlt", "SRC,Veltrane Admin\r\n");
    update.ScanUpdateRequests();
    EXPECT_EQ(state.houseKeeping.load(), 2);
    for (const char* name : {"0000000a.dlt", "0000000B.DLT", "0000000C.dlt"})
        EXPECT_FALSE(folder.Exists(name));
    EXPECT_TRUE(Logged("Configuration update request detected"));
    EXPECT_TRUE(Logged("Completed updates from " + folder.path() + "/0000000C.dlt"));
    auto recorded = lines.Lines();
    // A text that is not among the lines yields the line count, so an unlogged left-hand text
    // cannot pass as the earlier one.
    auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < recorded.size(); ++i)
            if (recorded[i] == text) return i;
        return recorded.size();
    };
    EXPECT_LT(at("Processing update file 0000000a.dlt"), at("Processing update file 0000000B.DLT"));
    EXPECT_LT(at("Processing update file 0000000B.DLT"), at("Processing update file 0000000C.dlt"));
}

TEST_F(LiveUpdateTest, FailingFileStaysAndIsLoggedOncePerChange) {
    folder.WriteFile("5.dlt", "SET,LogTime,1\r\nbad\x01\r\n");
    // Repeated scans of an unchanged bad file must add no second failure line, or the log would
    // gain one at each tick.
    for (int tick = 0; tick < 3; ++tick) update.ScanUpdateRequests();
    int failures = 0;
    for (const auto& line : lines.Lines()) failures += line == "Update file contains invalid data";
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(folder.Exists("5.dlt"));
    EXPECT_FALSE(state.log.time);

    folder.WriteFile("5.dlt", "SET,LogTime,1\r\n");  // mended by hand: a new size
    update.ScanUpdateRequests();
    EXPECT_TRUE(state.log.time);
    EXPECT_FALSE(folder.Exists("5.dlt"));
}

TEST_F(LiveUpdateTest, AppliedFileThatCannotBeDeletedIsNeverAppliedAgain) {
    bool deletable = false;
    // Stands in for the deletion: while `deletable` is false it reports failure without touching
    // the file, afterwards it really deletes. It refers to a local of this test, so `update` must
    // not scan once the test body has ended.
    update.SetDeleteFunction(
        [&deletable](const std::string& path) { return deletable && sys::DeleteFile(path).ok(); });
    folder.WriteFile("7.dlt", "ADD,ParseToField,X-To\r\n");
    for (int tick = 0; tick < 3; ++tick) update.ScanUpdateRequests();
    EXPECT_EQ(state.parseTo.Snapshot().size(), 1u);
    EXPECT_TRUE(folder.Exists("7.dlt"));
    deletable = true;
    // The applied file is remembered, so this scan deletes it without running its ADD again.
    update.ScanUpdateRequests();
    EXPECT_FALSE(folder.Exists("7.dlt"));
    EXPECT_EQ(state.parseTo.Snapshot().size(), 1u);
}

TEST_F(LiveUpdateTest, StartUpCleanUpRemovesOnlyTheConsolesFiles) {
    folder.WriteFile("1.dlt", "SRC,Veltrane Admin\r\nSET,LogTime,1\r\n");
    folder.WriteFile("2.dlt", "SRC,Veltrane Admin\r\n");
    // The SRC line lacks its line end here, and the clean-up does not take the file for one of the
    // console's.
    folder.WriteFile("3.dlt", "SRC,Veltrane Admin");  // 18 bytes only
    folder.WriteFile("4.dlt", "SET,LogTime,1\r\n");
    update.CleanAdminUpdateFiles();
    EXPECT_FALSE(folder.Exists("1.dlt"));
    EXPECT_FALSE(folder.Exists("2.dlt"));
    EXPECT_TRUE(folder.Exists("3.dlt"));
    EXPECT_TRUE(folder.Exists("4.dlt"));
    EXPECT_TRUE(Logged("Removing Veltrane generated update file: 1.dlt"));
}

TEST_F(LiveUpdateTest, SettingRows) {
    // The group is returned although the value held ends up where it was, at 50, so the return
    // value cannot be read as proof that the stored number differs.
    EXPECT_EQ(Set("MaxPOPClients,0"), kPopListenerGroup);
    EXPECT_EQ(state.maxPOPClients.load(),
              50);  // it was 50: still a change from 0, and 0 falls back
    EXPECT_TRUE(Logged("POP server will allow a maximum of 50 simultaneous connections"));
    EXPECT_EQ(Set("MaxHTTPClients,10"), kHttpListenerGroup);

    // The line gives minutes and the state holds seconds. 120 is not accepted and becomes 10
    // minutes, 600 seconds; 15 is taken and becomes 900.
    EXPECT_EQ(Set("POPClientTimeout,120"), kNoGroup);
    EXPECT_EQ(state.timeouts.popClient.load(), 600);
    Set("popclienttimeout,15");  // names in any case
    EXPECT_EQ(state.timeouts.popClient.load(), 900);
    EXPECT_TRUE(Logged("POP client timeout set to 15 minutes"));

    Set("CopyBufferSize,9");
    EXPECT_EQ(state.copyBufferSize.load(), 512 * 1024);
    EXPECT_TRUE(Logged("Copy buffer size set to 512 kb"));
    Set("HouseKeeping,15");
    EXPECT_TRUE(Logged("Tidy up hour set at 3:00pm (will take effect next tidy up)"));
    // Hours end at 23, so 24 falls back to 22 and is neither wrapped to midnight nor left at the
    // 15 set before.
    Set("HouseKeeping,24");
    EXPECT_EQ(state.houseKeeping.load(), 22);
    // What stands after both lines is 0: an excessive 20000 is not cut down to a limit, and the 5
    // sent before it does not survive.
    Set("MaxRCPTTO,5");
    Set("MaxRCPTTO,20000");
    EXPECT_EQ(state.maxRCPTTO.load(), 0);
    Set("TCPPacketSize,4");
    EXPECT_EQ(state.tcpPacketSize.load(), 1024);
    // Minutes again become seconds, 30 * 60 = 1800. The repeat below must compare like with like,
    // in one unit, to be recognised as no change.
    Set("SMTPRequeueInterval,30");
    EXPECT_EQ(state.smtpRequeueInterval.load(), 1800);
    lines.Clear();
    Set("SMTPRequeueInterval,30");
    EXPECT_TRUE(lines.Lines().empty());  // unchanged: nothing logged

    Set("AuditRolloverMode,1");
    EXPECT_EQ(state.auditRolloverMode.load(), AuditRolloverMode::SevenDay);
    EXPECT_TRUE(Logged("Audit rollover set to 7 day logs"));
    Set("AuditRolloverMode,0");
    EXPECT_EQ(state.auditRolloverMode.load(), AuditRolloverMode::KeepAllLogs);
    // Position 0 comes last so that Primary has to replace Any; tried first, it could pass merely
    // because it was already held.
    const std::pair<int, ServerScope> scopes[] = {{1, ServerScope::Hosted},
                                                  {2, ServerScope::RoutedAndHosted},
                                                  {3, ServerScope::Any},
                                                  {0, ServerScope::Primary}};
    for (auto [position, scope] : scopes) {
        Set("VeltraneServerScope," + std::to_string(position));
        EXPECT_EQ(state.serverScope.load(), scope) << position;
    }
    // The position on the line is not always the value stored: 1 is kept as 1 for TCP, but 0 is
    // kept as 2.
    Set("DNSTransport,1");
    EXPECT_EQ(state.dnsTransport.load(), 1);
    EXPECT_TRUE(Logged("DNS calls set to use TCP"));
    Set("DNSTransport,0");
    EXPECT_EQ(state.dnsTransport.load(), 2);

    Set("DNSCacheMinimumAge,100");
    EXPECT_TRUE(state.dnsCacheMinimumAgeInForce.load());
    lines.Clear();
    // The word Disabled is accepted in place of a number. Sent twice, it logs once, since the
    // second line finds nothing left to change.
    Set("DNSCacheMinimumAge,Disabled");
    Set("DNSCacheMinimumAge,Disabled");
    EXPECT_EQ(lines.Lines().size(), 1u);

    state.postmasterAddress.Set("postmaster@example.org");
    // An empty value after the comma clears the address and brings the warning. This differs from
    // a line with no second comma, which is reported as holding no data, as the end of this test
    // shows.
    Set("PostmasterAddress,");
    EXPECT_FALSE(state.postmasterAddress.IsSet());
    EXPECT_TRUE(Logged("WARNING!!!  Postmaster is a required parameter"));
    // The password travels encoded; it is decoded and held in upper case, so "abc" is stored as
    // "ABC".
    Set("PendrakePassword," + common::EncodePasswordText("abc"));
    EXPECT_EQ(state.pendrakePassword.Value(), "ABC");
    EXPECT_EQ(Set("EnableAudit,1"), kAuditGroup);
    EXPECT_EQ(Set("SMTPServerBindSpecific,1"), kSmtpListenerGroup);
    EXPECT_TRUE(Logged("Explicit IP binding for SMTP server enabled"));

    EXPECT_EQ(Set("UnknownName,1"), kNoGroup);
    lines.Clear();
    EXPECT_EQ(ApplyUpdateLine(context, "SET,LogLevel"), kNoGroup);
    EXPECT_TRUE(Logged("Update file SET variable contains no data"));
}

TEST_F(LiveUpdateTest, LogLevelChangesWhatReachesTheFile) {
    state.log.to_file = true;
    state.log.file = folder.Path("norvik.log");
    state.log.level = kLogDiagnostic;
    log.Configure(state.log);
    log.OpenAtStartup();
    // The log starts at diagnostic level, so the verbose line would be written if the SET line had
    // reached only `state` and not the open log.
    folder.WriteFile("1.dlt", "SRC,Veltrane Admin\r\nSET,LogLevel,1\r\n");
    update.ScanUpdateRequests();
    EXPECT_EQ(log.Settings().level, kLogLimited);
    LogEvent(kLogVerbose, "verbose after the change");
    LogEvent(kLogLimited, "limited after the change");
    std::string file = folder.ReadFile("norvik.log");
    EXPECT_NE(file.find("Log level set to limited"), std::string::npos);
    // Read together with the check below it: the file still receives lines, and the verbose one
    // alone is filtered out.
    EXPECT_EQ(file.find("verbose after the change"), std::string::npos);
    EXPECT_NE(file.find("limited after the change"), std::string::npos);
    log.Close();
}

TEST_F(LiveUpdateTest, KavrinPasswordsAddReplaceModifyDelete) {
    // Builds a whole line for a verb. The password is encoded first because the line's reader
    // decodes it, and the privilege flags come last.
    auto add = [this](const std::string& verb, const std::string& name, const std::string& password,
                      const std::string& flags) {
        ApplyUpdateLine(context, verb + ",KavrinPassword," + name + "," +
                                     common::EncodePasswordText(password) + "," + flags);
    };
    add("ADD", "ops", "one", "11111111");
    add("ADD", "OPS", "two", "1111111");  // seven flags: no privileges; the same name replaces
    auto list = state.kavrinPasswords.Snapshot();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].passwordLine, "two\r\n");
    // Replacing an entry takes over nothing from the old one: the eight flags given to "ops" are
    // gone, not merged.
    EXPECT_EQ(list[0].privileges, 0);
    add("MOD", "ops", "three", "00000101");
    list = state.kavrinPasswords.Snapshot();
    EXPECT_EQ(list[0].passwordLine, "three\r\n");
    // Flags are read from left to right into bits from the lowest up. "00000101" has ones at
    // places 5 and 7 counted from 0, giving 32 + 128 = 0b10100000.
    EXPECT_EQ(list[0].privileges, 0b10100000);
    add("MOD", "missing", "x", "00000000");
    EXPECT_TRUE(Logged("Modify Kavrin password failed, entry not found"));
    // The name is matched without regard to case, while the log repeats it as the line spelled it.
    ApplyUpdateLine(context, "DEL,KavrinPassword,Ops");
    EXPECT_TRUE(state.kavrinPasswords.Snapshot().empty());
    EXPECT_TRUE(Logged("Deleted Kavrin password: Ops"));
}

TEST_F(LiveUpdateTest, EtrnQueuesAreModifiedByQueueNameAndDeleted) {
    ApplyUpdateLine(context, "ADD,ETRNServerQueue,q1,example.org,mx.example.org,Enabled");
    // The queue is found by name in any case, and everything else on the line replaces what it
    // held. The domain changes too, so the index by domain has to move with it.
    ApplyUpdateLine(context, "MOD,ETRNServerQueue,Q1,example.net,mx2.example.net,Disabled");
    auto tables = state.etrn.Snapshot();
    ASSERT_EQ(tables.serverQueues.size(), 1u);
    EXPECT_EQ(tables.serverQueues[0]->domain, "example.net");
    EXPECT_FALSE(tables.serverQueues[0]->enabled);
    EXPECT_NE(tables.byDomain.Find("example.net"), nullptr);
    // An entry left under the old domain would still lead requests for example.org to this queue.
    EXPECT_EQ(tables.byDomain.Find("example.org"), nullptr);
    // Only two of the four fields are given, so the line is refused before it can disturb the q1
    // already there.
    ApplyUpdateLine(context, "ADD,ETRNServerQueue,q1,bad");
    EXPECT_TRUE(Logged("Add ETRN server queue failed, incorrect format"));
    // The queue must leave the list and the index by name together, or a lookup would find a queue
    // the list no longer has.
    ApplyUpdateLine(context, "DEL,ETRNServerQueue,q1,example.net");
    tables = state.etrn.Snapshot();
    EXPECT_TRUE(tables.serverQueues.empty());
    EXPECT_EQ(tables.byQueueName.Find("q1"), nullptr);
}

TEST_F(LiveUpdateTest, OtherLists) {
    // The empty fields take defaults: with no pattern given, *.MSG is joined to the folder, which
    // is why the folder ends in a slash.
    ApplyUpdateLine(context, "ADD,ScanDir,/srv/pickup/,,,Yes");
    auto folders = state.scanFolders.Snapshot();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].searchPattern, "/srv/pickup/*.MSG");
    EXPECT_TRUE(folders[0].enabled);
    ApplyUpdateLine(context, "DEL,ScanDir,/srv/pickup/");
    EXPECT_TRUE(state.scanFolders.Snapshot().empty());

    ApplyUpdateLine(
        context, "ADD,UserAccount,ann,Ann,users/ann," + common::EncodePasswordText("pw") + ",Yes");
    // Asserted because the full name is read through FindUser's result further down.
    ASSERT_TRUE(state.users->FindUser("ann"));
    // User names ignore case, so ANN is already taken: the add fails and the first account keeps
    // its own data.
    ApplyUpdateLine(context, "ADD,UserAccount,ANN,Other,users/ann2,,Yes");
    EXPECT_TRUE(Logged("Out of memory adding user: ANN"));
    EXPECT_EQ(state.users->FindUser("ann")->fullName, "Ann");
    ApplyUpdateLine(context, "ADD,AliasEntry,annie,ann");
    EXPECT_EQ(state.users->FindAliasTarget("annie"), "ann");
    ApplyUpdateLine(context, "DEL,UserAccount,ann");
    EXPECT_FALSE(state.users->FindUser("ann"));

    ApplyUpdateLine(context, "ADD,HostedDomain,example.org,,");
    EXPECT_EQ(state.domains->LookupDomain("example.org"),
              DomainLookup::Unknown);  // not enabled: held, not used
    EXPECT_EQ(state.domains->HostedDomains().size(), 1u);
    // Another domain is held at this point, so the line has to report that its name was not found
    // and not remove whatever is there.
    ApplyUpdateLine(context, "DEL,HostedDomain,other.org");
    EXPECT_TRUE(Logged("Hosted domain not found for removal"));

    ApplyUpdateLine(context, "ADD,ParseToField,X-To");
    lines.Clear();
    ApplyUpdateLine(context, "MOD,ParseToField,X-To");
    EXPECT_TRUE(lines.Lines().empty());
    ApplyUpdateLine(context, "DEL,ParseToField,x-to");
    EXPECT_TRUE(state.parseTo.Snapshot().empty());
}

// A firewall saved by the console is in force at once: its mode over the list
// as it stands, and the list's own lines, each logged.
TEST_F(LiveUpdateTest, FirewallModesAndListsApplyAtOnce) {
    struct Firewall {
        const char* service;  // the names' stem and the log lines' word
        const char* title;
        IpSecurityList* list;
    };
    // The raw pointers are taken once, before any line is applied, and `state` keeps ownership.
    // Changes of mode and entries must therefore happen inside these list objects; swapping in new
    // ones would leave the pointers behind.
    const Firewall firewalls[] = {
        {"POP", "POP firewall", state.popAccess.get()},
        {"SMTP", "SMTP firewall", state.smtpAccess.get()},
        {"Kavrin", "Kavrin firewall", state.otherServiceAccess[3].get()},
        {"AntiRelay", "anti-relay list", state.antiRelay.get()},
    };
    // Each pass walks the four cases: allow with an empty list refuses no one, deny with an empty
    // list refuses everyone, deny with entries refuses those listed, and allow with entries
    // refuses those not listed.
    for (const Firewall& f : firewalls) {
        const std::string mode = std::string(f.service) + "SecurityMode";
        const std::string kind = std::string(f.service) + "AddressSecurity,";
        // The log spells this one word differently from the setting's stem, so the expected text
        // cannot be built from the stem alone.
        const std::string word = f.service == std::string("AntiRelay") ? "Anti-relay" : f.service;
        EXPECT_FALSE(f.list->IsIpRefused("127.0.0.1")) << f.service;  // allow, empty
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
        // The address is enough to delete, without the mask. The mode is back at allow by now; in
        // deny mode an emptied list would refuse everyone.
        ApplyUpdateLine(context, "DEL," + kind + "10.0.0.0");
        EXPECT_EQ(f.list->Size(), 0u) << f.service;
        EXPECT_FALSE(f.list->IsIpRefused("127.0.0.1")) << f.service;  // allow, empty
        EXPECT_TRUE(Logged(std::string("Removed ") + f.title + " entry: 10.0.0.0"));
        ApplyUpdateLine(context, "DEL," + kind + "10.0.0.0");
        EXPECT_TRUE(Logged(std::string("No ") + f.title + " entry to remove: 10.0.0.0"));
    }
    // A malformed address must not become an entry: in allow mode a single entry is enough to shut
    // out every address not listed.
    ApplyUpdateLine(context, "ADD,SMTPAddressSecurity,not.an.address,");
    EXPECT_TRUE(Logged("Warning!  Malformed security IP address, discarding"));
    EXPECT_EQ(state.smtpAccess->Size(), 0u);

    const std::pair<const char*, AddressSecurityList*> rejections[] = {
        {"MAILFROM", state.senderRejection.get()}, {"RCPTTO", state.recipientRejection.get()}};
    for (auto [stem, list] : rejections) {
        const std::string word = stem == std::string("MAILFROM") ? "MAIL FROM" : "RCPT TO";
        const std::string kind = std::string(stem) + "RejectionAddress,";
        ApplyUpdateLine(context, "ADD," + kind + "example.org");
        // These lists answer with a number: 0 lets the address pass and 1 refuses it. An entry
        // that is only a domain covers the addresses in it, and in the starting allow mode
        // everything else is refused.
        EXPECT_EQ(list->CheckAddressSecurity("ann@example.org"), 0) << stem;
        EXPECT_EQ(list->CheckAddressSecurity("ann@example.net"), 1) << stem;
        EXPECT_TRUE(Logged("Added " + word + " rejection entry: example.org"));
        Set(std::string(stem) + "SecurityMode,1");
        EXPECT_EQ(list->CheckAddressSecurity("ann@example.org"), 1) << stem;
        EXPECT_TRUE(Logged(word + " security mode set to deny"));
        ApplyUpdateLine(context, "DEL," + kind + "EXAMPLE.org");
        EXPECT_EQ(list->CheckAddressSecurity("ann@example.net"), 1) << stem;  // deny, empty
        EXPECT_TRUE(Logged("Removed " + word + " rejection entry: EXAMPLE.org"));
    }

    // The same mode again changes and logs nothing.
    lines.Clear();
    // The loop above left the SMTP firewall in mode 0, so this line asks for what is already in
    // force.
    Set("SMTPSecurityMode,0");
    EXPECT_TRUE(lines.Lines().empty());
}

}  // namespace
}  // namespace veltrane::engine
