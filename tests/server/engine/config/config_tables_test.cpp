// CONNECT.DAT, SCHEDULE.DAT, PARSE.DAT, DOMAIN.DAT, ETRN.DAT, ACCESS.DAT and REPLACE.DAT.
#include <gtest/gtest.h>

#include "tests/server/engine/config_fixture.h"

namespace veltrane::engine::testing {
namespace {

TEST_F(ConfigTest, EmptyConnectDatGivesTheReaderDefaults) {
    ASSERT_EQ(Read(), 0);
    EXPECT_FALSE(state_.relayMode.load());
    EXPECT_EQ(state_.smtpRequeueInterval.load(), 1800);
    EXPECT_EQ(state_.smtpRequeueLimit.load(), 8);
    EXPECT_EQ(state_.transientFailureNotificationFrequency.load(), 0);
    EXPECT_FALSE(state_.enforceMaxSMTPInboundSize.load());
    EXPECT_EQ(state_.maxSMTPInboundMessageSize.load(), 0);
}

// Sizes are written in kilobytes and held in bytes: 2048 * 1024 = 2097152 inbound and 3000000 *
// 1024 = 3072000000 outbound, which is above the signed 32-bit limit of 2147483647. The short key
// MaxInKb sets maxSMTPInboundMessageSize.
TEST_F(ConfigTest, ConnectDatValues) {
    Config("CONNECT.DAT",
           "SMTPSendMethod=relayhost\r\nRelayHost=smarthost.test\r\nRequeueInterval=10081\r\n"
           "SMTPRequeueLimit=0\r\nTransientFailureNotificationFrequency=300\r\n"
           "MaxInKb=2048\r\nMaxSMTPOutboundMessageSize=3000000\r\nEnforceMaxIn=Yes\r\n"
           "InboundSMTPSizeException=10.1.1.1,,100\r\nInboundSMTPSizeException=nonsense,,5\r\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_TRUE(state_.relayMode.load());
    EXPECT_EQ(state_.smtpRelayHost.Value(), "smarthost.test");
    // The key counts minutes. 10081 is one more than a week's 10080, and the result is 900
    // seconds, neither the 1800 of an absent key nor a value cut to a limit.
    EXPECT_EQ(state_.smtpRequeueInterval.load(), 900);
    EXPECT_EQ(state_.smtpRequeueLimit.load(), 8);
    EXPECT_EQ(state_.transientFailureNotificationFrequency.load(), 2);
    EXPECT_EQ(state_.maxSMTPInboundMessageSize.load(), 2097152);
    EXPECT_EQ(state_.maxSMTPOutboundMessageSize.load(), 3'072'000'000LL);  // no 32-bit wrap
    EXPECT_TRUE(state_.enforceMaxSMTPInboundSize.load());
    EXPECT_TRUE(Logged("Will enforce maximum inbound message size"));
    // The nonsense address is logged and dropped, which leaves one entry. CheckIpSecurity's result
    // is not looked at: the match shows in the entry it fills in, whose 100 kilobytes are held as
    // 102400 bytes.
    IpSecurityEntry matched;
    EXPECT_EQ(state_.inboundSizeExceptions->Size(), 1u);
    state_.inboundSizeExceptions->CheckIpSecurity("10.1.1.1", &matched);
    EXPECT_EQ(matched.value, 102400);
    EXPECT_TRUE(Logged("Warning!  Malformed security IP address, discarding"));
}

// 0 (a retry at once) lies in the interval's range: it is kept, not moved to
// 15 minutes.
TEST_F(ConfigTest, RequeueIntervalZeroIsInRange) {
    Config("CONNECT.DAT", "SMTPRequeueInterval=0\r\nSMTPRequeueLimit=256\r\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(state_.smtpRequeueInterval.load(), 0);
    EXPECT_EQ(state_.smtpRequeueLimit.load(), 256);
}

// The UID file's name is the collector's host and login joined by a hyphen, with the host cut
// before " (provider)". Both lines therefore lead to the same file and get equal sets; the
// repeated abc counts once and the comment line is skipped.
TEST_F(ConfigTest, CollectorsShareTheirUidList) {
    base_.WriteFile("UID/pop.isp.test-joe.dat", "UID=abc\r\nUID=abc\r\nUID=def\r\n; comment\r\n");
    Config("CONNECT.DAT",
           "POPCollector=pop.isp.test (provider),joe,Enabled\r\nPOPCollector=pop.isp.test,joe\r\n");
    ASSERT_EQ(Read(), 0);
    auto collectors = state_.popCollectors.Snapshot();
    ASSERT_EQ(collectors.size(), 2u);
    EXPECT_EQ(collectors[0].host, "pop.isp.test");
    EXPECT_EQ(collectors[0].fields[0], "pop.isp.test (provider)");
    EXPECT_EQ(collectors[0].fields[2], "Enabled");
    EXPECT_EQ(collectors[0].uids, (std::set<std::string>{"abc", "def"}));
    EXPECT_EQ(collectors[1].uids, collectors[0].uids);
}

TEST_F(ConfigTest, ScheduleTimersAreMovedToTheirBounds) {
    Config("SCHEDULE.DAT",
           "ProcessLocal=1\r\nProcessOutbox=1000000\r\nInboundTollivaringCycle=0\r\n"
           "PriorityTimeout3=20000\r\nPriorityTimeout4=-5\r\nDefaultPriority=9\r\nMaxWaitingMail=-"
           "1\r\n"
           "InboundMailScheduleType=Scheduled\r\nPendrakeLoginName=ops\r\n");
    ASSERT_EQ(Read(), 0);
    // Too small a value goes up and too large a one comes down: 1 becomes 5, 1000000 becomes
    // 604800 (7 * 86400 seconds), and the inbound cycle of 0 becomes one minute, 60 seconds.
    EXPECT_EQ(state_.processLocal.load(), 5);
    EXPECT_EQ(state_.processOutbox.load(), 604800);
    EXPECT_EQ(state_.processRemote.load(), 60);
    // The number in the key is one more than the index. These two are not moved to a bound: 20000
    // turns into 0, while -5 is kept as written.
    EXPECT_EQ(state_.priorityTimeout[2].load(), 0);
    EXPECT_EQ(state_.priorityTimeout[3].load(), -5);
    EXPECT_EQ(state_.defaultPriority.load(), 3);
    EXPECT_EQ(state_.maxWaitingMail.load(), 0);
    EXPECT_EQ(state_.inboundMailScheduleType.load(), 0);
    EXPECT_TRUE(Logged("Will use schedule for collecting POP/ETRN mail"));
    EXPECT_EQ(state_.pendrakeLoginName.Value(), "OPS");
    EXPECT_EQ(state_.priorityHeaderField.Snapshot(), std::vector<std::string>{"X-PRIORITY:"});
}

TEST_F(ConfigTest, ThePriorityAddressModeIsTheListsOwn) {
    Config("SCHEDULE.DAT",
           "PriorityRestrictEMailAddress=bob@veltrane.test\r\n"
           "PriorityRestrictModeEMailAddress=Deny\r\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(state_.priorityRestrictEMail->Mode(), SecurityMode::Deny);
    EXPECT_FALSE(state_.priorityRestrictEMail->PassesSender("bob@veltrane.test", "veltrane.test"));
    EXPECT_TRUE(state_.priorityRestrictEMail->PassesSender("alice@veltrane.test", "veltrane.test"));
}

TEST_F(ConfigTest, InboundCycleAboveAWeekIsCut) {
    // ProcessRemote counts minutes: 20000 * 60 = 1200000 seconds, more than the 604800 of a week.
    // HeaderFieldsWritten=Yes without field lines leaves the list empty, where a file without that
    // key gets X-PRIORITY: as its default.
    Config("SCHEDULE.DAT", "ProcessRemote=20000\r\nHeaderFieldsWritten=Yes\r\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(state_.processRemote.load(), 604800);
    EXPECT_TRUE(state_.priorityHeaderField.Snapshot().empty());
}

// Weekdays run from Monday as 0 to Sunday as 6, in either letter case, with a blank or a hyphen
// before the time.
TEST(ProcessAtTest, AcceptedAndDroppedTimes) {
    EXPECT_EQ(ParseProcessAt("Mo 08:30"), (ScheduleTime{0, 8, 30}));
    EXPECT_EQ(ParseProcessAt("mo-08:30"), (ScheduleTime{0, 8, 30}));
    EXPECT_EQ(ParseProcessAt("Su 23:55"), (ScheduleTime{6, 23, 55}));
    // Each text has one fault: a minute off the five-minute steps that the accepted times keep to,
    // a one-digit hour, an unknown weekday, hour 24, a hyphen in place of the colon, and a letter
    // among the digits.
    for (const char* dropped :
         {"Mo 08:32", "Mo 8:30", "Xx 08:30", "Mo 24:00", "Mo 08-30", "Mo 0a:30"}) {
        EXPECT_FALSE(ParseProcessAt(dropped).has_value()) << dropped;
    }
}

TEST_F(ConfigTest, ProcessAtListIsOrderedByWeekdayAndTime) {
    Config(
        "SCHEDULE.DAT",
        "ProcessAt=Fr 10:00\r\nProcessAt=Mo 12:00\r\nProcessAt=Mo 08:30\r\nProcessAt=Mo 08:31\r\n");
    ASSERT_EQ(Read(), 0);
    const ScheduleTimeList times = state_.processAt.Snapshot();
    const std::vector<ScheduleTime> expected = {{0, 8, 30}, {0, 12, 0}, {4, 10, 0}};
    EXPECT_EQ(std::vector<ScheduleTime>(times.begin(), times.end()), expected);
}

// The last To line of the file is held first. The rules of REPLACE.DAT, by contrast, keep the
// order of their file.
TEST_F(ConfigTest, ParseDatListsAreNewestFirst) {
    Config("PARSE.DAT", "To=TO:\r\nTo=CC:\r\nFrom=FROM:\r\nScanReceivedLines=No\r\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(state_.parseTo.Snapshot(), (std::vector<std::string>{"CC:", "TO:"}));
    EXPECT_FALSE(state_.scanReceivedLines.load());
}

// The second field is compared with its blanks, so " Enabled" does not switch a domain on, and a
// missing field means disabled.
TEST_F(ConfigTest, DomainLines) {
    Config("DOMAIN.DAT",
           "HostedDomain=veltrane.test,Enabled,Postmaster\r\n"
           "HostedDomain=short.test\r\n"
           "HostedDomain=blank.test, Enabled\r\n"
           "RemoteDomain=branch.test,Enabled,mx.branch.test,Yes,Discard,fwd\r\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(state_.domains->LookupDomain("VELTRANE.TEST"), DomainLookup::Hosted);
    EXPECT_EQ(state_.domains->LookupDomain("short.test"), DomainLookup::Unknown);  // disabled
    EXPECT_EQ(state_.domains->LookupDomain("blank.test"), DomainLookup::Unknown);  // " Enabled"
    DomainEntry remote;
    EXPECT_EQ(state_.domains->LookupDomain("branch.test", &remote), DomainLookup::Remote);
    EXPECT_EQ(remote.destinationHost, "mx.branch.test");
    EXPECT_TRUE(remote.lookUpLocalUsers);
    EXPECT_EQ(remote.action, DomainAction::Discard);
    EXPECT_EQ(remote.forwardAccountName, "fwd");
    auto hosted = state_.domains->HostedDomains();
    // Disabled domains are stored too: all three hosted lines count here, though LookupDomain
    // reports the last two as unknown.
    ASSERT_EQ(hosted.size(), 3u);
    EXPECT_EQ(hosted[1].action, DomainAction::Postmaster);
    EXPECT_TRUE(Logged("Hosted domain 'veltrane.test' imported"));
}

TEST_F(ConfigTest, EtrnQueues) {
    // The fourth field switches a queue on when it reads enabled, in lower case as well; Yes
    // leaves q2 stored but off. q3 lacks that field and the second activator has two fields
    // instead of three, so both are refused with a warning.
    Config("ETRN.DAT",
           "ETRNServerQueue=q1,customer.test,mx.customer.test,enabled\r\n"
           "ETRNServerQueue=q2,other.test,host,Yes\r\n"
           "ETRNServerQueue=q3,three.test,host\r\n"
           "ETRNActivator=etrn.isp.test,myqueue,Enabled\r\n"
           "ETRNActivator=bad,line\r\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_TRUE(Logged("Warning!  Invalid ETRN server entry found"));
    EXPECT_TRUE(Logged("Warning!  Invalid ETRN client entry found"));
    EXPECT_TRUE(Logged("Indexing ETRN queues"));
    state_.etrn.Read([](const EtrnTables& etrn) {
        ASSERT_EQ(etrn.serverQueues.size(), 2u);
        EXPECT_EQ(etrn.serverQueues[0]->queueName, "q2");  // newest first
        EXPECT_FALSE(etrn.serverQueues[0]->enabled);
        const auto* byName = etrn.byQueueName.Find("Q1");
        ASSERT_NE(byName, nullptr);
        EXPECT_TRUE((*byName)->enabled);
        EXPECT_NE(etrn.byDomain.Find("CUSTOMER.test"), nullptr);
        ASSERT_EQ(etrn.activators.size(), 1u);
        EXPECT_EQ(etrn.activators[0].queueName, "myqueue");
    });
}

TEST_F(ConfigTest, AccessGroupsFindTheirFlagsAnywhereInTheFile) {
    // The rest of the key ties a flag to its group, ignoring case, so Updatesales belongs to
    // GroupSales and AccessSales may come before it. No or a missing line gives 0, Yes gives 1 and
    // y gives 2.
    Config("ACCESS.DAT",
           "AccessSales=Yes\r\nGroupSales=Sales "
           "team\r\nUpdatesales=No\r\nGroupIT=IT\r\nUpdateIT=y\r\n");
    ASSERT_EQ(Read(), 0);
    auto groups = state_.accessGroups.Snapshot();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "Sales team");
    EXPECT_EQ(groups[0].access, 1);
    EXPECT_EQ(groups[0].update, 0);
    EXPECT_EQ(groups[1].access, 0);
    EXPECT_EQ(groups[1].update, 2);
    EXPECT_TRUE(Logged("Access group Sales team imported"));
}

TEST_F(ConfigTest, ReplaceRulesInBothForms) {
    // A line is either ReplaceRule=pattern,replacement or pattern=replacement. The lower-case
    // replacerule still counts as the first form: taken as the second it would make a third rule,
    // but without a comma it is dropped.
    Config("REPLACE.DAT",
           "ReplaceRule=*@old.test,*@new.test\r\nsales@*=orders@veltrane.test\r\nreplacerule="
           "nocomma\r\n");
    ASSERT_EQ(Read(), 0);
    auto rules = state_.replaceRules.Snapshot();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].pattern, "*@old.test");
    EXPECT_EQ(rules[0].replacement, "*@new.test");
    EXPECT_EQ(rules[1].pattern, "sales@*");
    EXPECT_EQ(rules[1].replacement, "orders@veltrane.test");
    EXPECT_TRUE(Logged("Read 2 rules"));
}

TEST_F(ConfigTest, CorruptLaterFilesFailAfterTheRestIsRead) {
    // The line of over 1100 characters makes the file corrupt, yet the rule before it stays and
    // reading goes on to TYPES.DAT. The -1 reports the failure without undoing what was loaded.
    Config("REPLACE.DAT", "a=b\r\nc=" + std::string(1100, 'd') + "\r\n");
    Config("USERS.DAT", "UserAccount=alice,,,,Enabled\r\n");
    Config("ALIAS.DAT", "AliasAccount=pm,alice\r\n");
    EXPECT_EQ(Read(), -1);
    EXPECT_TRUE(Logged("Veltrane: REPLACE.DAT initialization file is corrupt"));
    EXPECT_EQ(state_.replaceRules.Snapshot().size(), 1u);
    EXPECT_TRUE(Logged("Read TYPES.DAT succeeded"));
}

}  // namespace
}  // namespace veltrane::engine::testing
