// The collector's reading of a POPCollector line, its password and the rule
// that keeps the UID list file in step with the outside mailbox.

#include "server/mail/collect/collector_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/des.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

std::array<std::string, 20> Fields(std::vector<std::string> given) {
    std::array<std::string, 20> fields;
    for (std::size_t i = 0; i < given.size() && i < 20; ++i) fields[i] = given[i];
    return fields;
}

TEST(CollectorSettings, ReadsTheTwentyFields) {
    const std::string stored = common::EncryptCollectorPassword("s3cret-pw", "pop.isp.test");
    auto s = CollectorSettings::Parse(Fields({"pop.isp.test (my provider)",
                                              "jane",
                                              "Enabled",
                                              stored,
                                              "Disabled",
                                              "yes",
                                              "40960",
                                              "E",
                                              "y",
                                              "Yes",
                                              "Enabled",
                                              "20000",
                                              "Mailbox",
                                              "alice",
                                              "fwd@x.test",
                                              "relay.test",
                                              "",
                                              "rcpt@y.test",
                                              "Leave message in POP mailbox",
                                              "Rule, with comma"}));
    EXPECT_EQ(s.host, "pop.isp.test");
    EXPECT_EQ(s.user, "jane");
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.removeAfterDownload);
    EXPECT_TRUE(s.useLast);
    EXPECT_EQ(s.maximumSize, 40960 * 1024);  // kilobytes on the line
    EXPECT_TRUE(s.enforceMaximum && s.headerOnlyOversize && s.tellSender && s.doublePass);
    EXPECT_EQ(s.cutOff, 20000 * 1024);
    EXPECT_EQ(s.mode, kMailboxMode);
    EXPECT_EQ(s.mailboxAccount, "alice");
    EXPECT_EQ(s.redirectRecipient, "rcpt@y.test");
    EXPECT_TRUE(s.leaveOnRedirectFailure);
    EXPECT_EQ(s.ravelinRule, "Rule, with comma");
    EXPECT_EQ(s.Password(), "s3cret-pw");

    // The defaults a mostly empty line gives, and the other words.
    struct Case {
        std::vector<std::string> fields;
        bool enabled, remove;
        int mode;
    };
    const Case cases[] = {
        {{"h", "u"}, false, true, kHeaderRouting},
        {{"h", "u", "Disabled", "", "Enabled", "", "", "", "", "", "", "", "Forward"},
         false,
         true,
         kForwardMode},
        {{"h", "u", "No", "", "No", "", "", "", "", "", "", "", "redirect"},
         false,
         false,
         kRedirectMode},
        {{"h", "u", "yes", "", "delete-not", "", "", "", "", "", "", "", "HeaderScan"},
         true,
         false,
         kHeaderRouting},
    };
    for (const auto& c : cases) {
        auto r = CollectorSettings::Parse(Fields(c.fields));
        EXPECT_EQ(r.enabled, c.enabled) << c.fields[2];
        EXPECT_EQ(r.removeAfterDownload, c.remove) << c.fields.size();
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_FALSE(r.leaveOnRedirectFailure);
    }
}

TEST(CollectorSettings, UidFileNameStaysInTheUidFolder) {
    testing::MailFixture f;
    EXPECT_EQ(UidListFilePath(f.context, "pop.isp.test", "jane"),
              f.state.folders[engine::kUidDir] + "pop.isp.test-jane.dat");
    EXPECT_EQ(UidListFilePath(f.context, "../x", "jane"), "");
    EXPECT_EQ(UidListFilePath(f.context, "h", "a/b"), "");
    EXPECT_EQ(UidListFilePath(f.context, "", "u"), "");
}

TEST(UidListRule, FailedDownloadsAreNeverMarkedCollected) {
    // Known a, b, c; the server now holds b, c, d, e, f; d was stored, e
    // failed to download, f was passed over as oversize (kept in stored).
    const std::set<std::string> known{"a", "b", "c"};
    auto plan = PlanUidListUpdate(known, 5, {"b", "c", "d", "e", "f"}, {"d", "f"});
    EXPECT_EQ(plan.action, UidListPlan::kRewrite);
    EXPECT_EQ(plan.discarded, 1);
    EXPECT_EQ(plan.ids, (std::set<std::string>{"b", "c", "d", "f"}));
    EXPECT_EQ(plan.lines, (std::vector<std::string>{"b", "c", "d", "f"}));

    // Nothing disappeared: only the new ids are appended.
    plan = PlanUidListUpdate(known, 4, {"a", "b", "c", "e"}, {});
    EXPECT_EQ(plan.action, UidListPlan::kKeep);
    plan = PlanUidListUpdate(known, 5, {"a", "b", "c", "d", "e"}, {"d"});
    EXPECT_EQ(plan.action, UidListPlan::kAppend);
    EXPECT_EQ(plan.lines, (std::vector<std::string>{"d"}));
    EXPECT_EQ(plan.ids, (std::set<std::string>{"a", "b", "c", "d"}));

    // An empty mailbox flushes the list; without UIDL (nothing seen) the
    // known ids are kept.
    EXPECT_EQ(PlanUidListUpdate(known, 0, {}, {}).action, UidListPlan::kDelete);
    EXPECT_TRUE(PlanUidListUpdate(known, 0, {}, {}).ids.empty());
    plan = PlanUidListUpdate(known, 3, {}, {});
    EXPECT_EQ(plan.action, UidListPlan::kKeep);
    EXPECT_EQ(plan.ids, known);
}

TEST(UidListRule, FileAndEveryEntryOfTheHostAndUserFollowThePlan) {
    testing::MailFixture f;
    engine::PopCollectorEntry entry;
    entry.host = "pop.test";
    entry.user = "jane";
    entry.uids = {"a", "b"};
    engine::PopCollectorEntry other = entry;
    other.user = "john";
    f.state.popCollectors.Write([&](auto& list) { list = {entry, entry, other}; });
    const std::string path = UidListFilePath(f.context, "pop.test", "jane");
    f.folder.WriteFile("UID/pop.test-jane.dat", "UID=a\r\nUID=b\r\n");

    auto plan = PlanUidListUpdate(entry.uids, 3, {"a", "b", "c"}, {"c"});
    ASSERT_EQ(ApplyUidListPlan(f.context, "pop.test", "jane", plan, "[x] - "), 0);
    EXPECT_EQ(*sys::ReadWholeFile(path), "UID=a\r\nUID=b\r\nUID=c\r\n");

    plan = PlanUidListUpdate(plan.ids, 2, {"c", "d"}, {"d"});
    ASSERT_EQ(ApplyUidListPlan(f.context, "pop.test", "jane", plan, "[x] - "), 0);
    EXPECT_EQ(*sys::ReadWholeFile(path), "UID=c\r\nUID=d\r\n");
    EXPECT_TRUE(f.Logged("Discarding removed UID from local host table"));
    f.state.popCollectors.Read([](const auto& list) {
        EXPECT_EQ(list[0].uids, (std::set<std::string>{"c", "d"}));
        EXPECT_EQ(list[1].uids, (std::set<std::string>{"c", "d"}));
        EXPECT_EQ(list[2].uids, (std::set<std::string>{"a", "b"}));
    });

    plan = PlanUidListUpdate(plan.ids, 0, {}, {});
    ASSERT_EQ(ApplyUidListPlan(f.context, "pop.test", "jane", plan, "[x] - "), 0);
    EXPECT_FALSE(sys::PathExists(path));
    EXPECT_TRUE(f.Logged("Flushing UID list"));
}

// An id the outside server gives that would end its line, or cut it short,
// is not written to the list (logged), appended or rewritten; the others are.
TEST(UidListRule, AnIdHoldingALineBreakOrNulIsNotWritten) {
    testing::MailFixture f;
    const std::string path = UidListFilePath(f.context, "pop.test", "jane");
    const std::string forged = "x\r\nUID=y";
    for (const bool rewrite : {false, true}) {
        SCOPED_TRACE(rewrite);
        f.folder.WriteFile("UID/pop.test-jane.dat", "UID=a\r\n");
        const std::set<std::string> seen{"a", "b", forged, std::string("n\0ul", 4)};
        auto plan = PlanUidListUpdate({"a"}, 4, {seen.begin(), seen.end()},
                                      {"b", forged, std::string("n\0ul", 4)});
        if (rewrite) plan = PlanUidListUpdate({"a", "gone"}, 4, {seen.begin(), seen.end()}, seen);
        ASSERT_EQ(ApplyUidListPlan(f.context, "pop.test", "jane", plan, "[x] - "), 0);
        EXPECT_EQ(*sys::ReadWholeFile(path), "UID=a\r\nUID=b\r\n");
        EXPECT_TRUE(
            f.Logged("[x] - A unique id holding a line break or NUL is not listed: "
                     "x\\0D\\0AUID=y"));
    }
}

// A user or host name is taken as it is spelled: a collector whose user is
// "a*" flushes its own list and never the lists of other users its name
// would match as a pattern.
TEST(UidListRule, FlushRemovesOnlyTheListOfItsOwnName) {
    testing::MailFixture f;
    for (const char* name : {"a*", "ann", "anton", "a?"}) {
        f.folder.WriteFile(std::string("UID/pop.test-") + name + ".dat", "UID=x\r\n");
        f.folder.WriteFile(std::string("UID/other.test-") + name + ".dat", "UID=x\r\n");
    }
    const auto flush = PlanUidListUpdate({"x"}, 0, {}, {});
    ASSERT_EQ(ApplyUidListPlan(f.context, "pop.test", "a*", flush, "[x] - "), 0);
    ASSERT_EQ(ApplyUidListPlan(f.context, "other.test", "a?", flush, "[x] - "), 0);
    const struct {
        const char* file;
        bool stays;
    } cases[] = {{"pop.test-a*.dat", false},   {"pop.test-ann.dat", true},
                 {"pop.test-anton.dat", true}, {"pop.test-a?.dat", true},
                 {"other.test-a?.dat", false}, {"other.test-a*.dat", true},
                 {"other.test-ann.dat", true}};
    for (const auto& c : cases)
        EXPECT_EQ(sys::PathExists(f.state.folders[engine::kUidDir] + c.file), c.stays) << c.file;
}

// The known ids are cleaned up against the server's whenever the server
// gave its ids, even when nothing changes; without them there is nothing to
// clean, and an empty mailbox is flushed instead.
TEST(UidListRule, CleaningUpIsLoggedWhenTheServerGaveItsIds) {
    testing::MailFixture f;
    const auto cleanings = [&f] {
        const auto lines = f.log.OfflineLines();
        return std::count(lines.begin(), lines.end(), "[x] - Cleaning up UID list");
    };
    const std::set<std::string> known{"a"};
    const struct {
        int count;
        std::vector<std::string> seen;
        long cleaned;
    } cases[] = {{1, {"a"}, 1}, {2, {"a", "b"}, 1}, {1, {"b"}, 1}, {1, {}, 0}, {0, {}, 0}};
    for (const auto& c : cases) {
        const long before = cleanings();
        const auto plan = PlanUidListUpdate(known, c.count, c.seen, {});
        (void)ApplyUidListPlan(f.context, "pop.test", "jane", plan, "[x] - ");
        EXPECT_EQ(cleanings() - before, c.cleaned) << c.count << " " << c.seen.size();
    }
}

}  // namespace
}  // namespace veltrane::mail
