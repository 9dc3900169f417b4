// The routing record of a spool message: its lines and its file.
#include "server/mail/store/routing_record.h"

#include <gtest/gtest.h>

#include "platform/sys/file.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

TEST(RoutingRecord, ReadsWhatItWritesAndRefusesAnythingElse) {
    const struct {
        const char* text;
        bool valid;
        RoutingRecord::Kind kind;
        bool pickup;
        std::vector<std::string> addresses;
    } cases[] = {
        {"Served\r\n<a@x.org>\r\n<B@y.org>\r\n",
         true,
         RoutingRecord::Kind::kServed,
         false,
         {"a@x.org", "B@y.org"}},
        {"Pending\r\n<a@x.org>\r\n", true, RoutingRecord::Kind::kPending, false, {"a@x.org"}},
        {"Pending pick-up\n<a@x.org>\n<A@X.ORG>\n",
         true,
         RoutingRecord::Kind::kPending,
         true,
         {"a@x.org"}},
        {"Served\r\n", true, RoutingRecord::Kind::kServed, false, {}},
        {"", false, {}, false, {}},
        {"Served\r\n<a@x.org>", false, {}, false, {}},  // cut short
        {"Routed\r\n<a@x.org>\r\n", false, {}, false, {}},
        {"Served\r\n<ax.org>\r\n", false, {}, false, {}},
        {"Served\r\na@x.org\r\n", false, {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto record = ParseRoutingRecord(c.text);
        ASSERT_EQ(record.has_value(), c.valid);
        if (!record) continue;
        EXPECT_EQ(record->kind, c.kind);
        EXPECT_EQ(record->pickup, c.pickup);
        EXPECT_EQ(record->addresses, c.addresses);
        EXPECT_TRUE(ParseRoutingRecord(FormatRoutingRecord(*record)).has_value());
    }
    // The commits under way and the pick-up file taken come back as written.
    const std::string taken =
        "Picked up\r\n<a@x.org>\r\n<b@x.org>\r\n<c@y.org>\r\nServing <a@x.org>\r\nCopy "
        "/base/users/a/01lcvb00.MSG\r\nServing <b@x.org>\r\nServing <c@y.org>\r\nCopy "
        "/base/Outbox/01lcvb01.MSG\r\nTaken 2049 12 40 1700000000000000001 /drop/x y.msg\r\n";
    const auto record = ParseRoutingRecord(taken);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, RoutingRecord::Kind::kPickedUp);
    ASSERT_EQ(record->commits.size(), 2u);
    EXPECT_EQ(record->commits[0].addresses, (std::vector<std::string>{"a@x.org"}));
    EXPECT_EQ(record->commits[0].copies, (std::vector<std::string>{"/base/users/a/01lcvb00.MSG"}));
    EXPECT_EQ(record->commits[1].addresses, (std::vector<std::string>{"b@x.org", "c@y.org"}));
    EXPECT_EQ(record->commits[1].copies, (std::vector<std::string>{"/base/Outbox/01lcvb01.MSG"}));
    EXPECT_FALSE(ParseRoutingRecord("Pending\r\nCopy /base/users/a/01lcvb00.MSG\r\n"));
    EXPECT_EQ(record->taken, "2049 12 40 1700000000000000001 /drop/x y.msg");
    EXPECT_EQ(FormatRoutingRecord(*record), taken);
}

// A commit that appends lines to a file: settled as made once its copies are
// let go (or, without copies, once the file holds its lines whole); settled
// as not made, its lines are cut from the file unless others follow them.
TEST(RoutingRecord, AppendedLinesOfACommitAreKeptOrTakenBackAsItsOutcome) {
    testing::MailFixture f;
    const std::string upd = f.folder.Path("users/a.upd");
    const std::string text =
        "Pending\r\n<@self-service>\r\nServing <@self-service>\r\nAppended 7 25 " + upd + "\r\n";
    const auto parsed = ParseRoutingRecord(text);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->commits.size(), 1u);
    ASSERT_TRUE(parsed->commits[0].appended);
    EXPECT_EQ(parsed->commits[0].appended->from, 7);
    EXPECT_EQ(parsed->commits[0].appended->to, 25);
    EXPECT_EQ(parsed->commits[0].appended->path, upd);
    EXPECT_EQ(FormatRoutingRecord(*parsed), text);
    for (const char* bad : {"Pending\r\nAppended 7 25 /u.upd\r\n",
                            "Pending\r\nServing <@s>\r\nAppended 25 7 /u.upd\r\n",
                            "Pending\r\nServing <@s>\r\nAppended 7 x /u.upd\r\n",
                            "Pending\r\nServing <@s>\r\nAppended 7 25\r\n"})
        EXPECT_FALSE(ParseRoutingRecord(bad)) << bad;

    const std::string before = "OLDLINE";  // 7 bytes, then the commit's 18
    const std::string lines = "ACCOUNT=a\r\nFOO=1\r\n";
    const struct {
        const char* name;
        std::string file;  // as the stop left it
        bool copyLetGo;    // the commit has a copy: let go or not; else none
        bool withCopy;
        std::string settledFile;
        bool served;
    } cases[] = {
        {"no copy, lines whole", before + lines, false, false, before + lines, true},
        {"no copy, lines cut short", before + "ACC", false, false, before, false},
        {"no copy, nothing written", before, false, false, before, false},
        {"copy let go", before + lines, true, true, before + lines, true},
        {"copy not let go", before + lines, false, true, before, false},
        {"copy not let go, others follow", before + lines + "X=1\r\n", false, true,
         before + lines + "X=1\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.folder.WriteFile("users/a.upd", c.file);
        RoutingRecord record = *parsed;
        if (c.withCopy) {
            f.folder.WriteFile("users/a/1.MSG", "m");
            if (!c.copyLetGo) f.folder.WriteFile("users/a/1.LCC", "lcc");
            record.commits[0].copies = {f.folder.Path("users/a/1.MSG")};
        }
        ASSERT_TRUE(SettleCommit(record));
        EXPECT_EQ(record.Lists("@self-service"), !c.served);
        EXPECT_EQ(f.folder.ReadFile("users/a.upd"), c.settledFile);
        (void)sys::DeleteFile(f.folder.Path("users/a/1.LCC"));
    }
}

// A name or address from outside never ends its line: written escaped, it
// reads back as it was, and a name without control bytes stands as written.
TEST(RoutingRecord, FieldsFromOutsideStayOnTheirLine) {
    const std::string name =
        "/drop/x\nServing <x@y.z>\nAppended 0 999999999 victim.txt\nTaken q.MSG";
    RoutingRecord record;
    record.kind = RoutingRecord::Kind::kPickedUp;
    record.Add("a\r\nb@x.org");
    record.commits.push_back({{"a\r\nb@x.org"}, {"/base/users/a\nb/1.MSG"}, std::nullopt});
    record.taken = "2049 12 40 1700000000000000001 " + name;
    const std::string text = FormatRoutingRecord(record);
    EXPECT_EQ(text,
              "Picked up\r\n<a\\0D\\0Ab@x.org>\r\nServing <a\\0D\\0Ab@x.org>\r\nCopy "
              "/base/users/a\\0Ab/1.MSG\r\nTaken 2049 12 40 1700000000000000001 /drop/"
              "x\\0AServing <x@y.z>\\0AAppended 0 999999999 victim.txt\\0ATaken q.MSG\r\n");
    const auto read = ParseRoutingRecord(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->addresses, record.addresses);
    ASSERT_EQ(read->commits.size(), 1u);
    EXPECT_EQ(read->commits[0].copies, record.commits[0].copies);
    EXPECT_EQ(read->taken, record.taken);
    // A second Taken line, or a second Appended line of one commit, is no
    // record this build writes.
    EXPECT_FALSE(ParseRoutingRecord("Picked up\r\nTaken 1 2 3 4 /d/x.msg\r\nTaken q.MSG\r\n"));
    EXPECT_FALSE(
        ParseRoutingRecord("Pending\r\nServing <@s>\r\nAppended 0 1 /b/users/a.upd\r\nAppended 0 9 "
                           "/b/users/b.upd\r\n"));
}

// A record is read only when every file it would have acted on is its
// writer's: an Appended line an .upd file of the users folder (or of a
// folder in it), a Taken line a file of a pick-up folder. Anything else is no record: nothing it
// names is touched, and the reason is told.
TEST(RoutingRecord, ARecordNamingAFileBeyondItsWritersReachIsNotRead) {
    testing::MailFixture f;
    f.folder.MakeFolder("pickup");
    f.folder.MakeFolder("elsewhere");
    f.folder.MakeFolder("users/dept");
    f.folder.WriteFile("spool/01lcvb00.MSG", "m");
    auto spool = sys::Folder::Open(f.folder.Path("spool"));
    ASSERT_TRUE(spool.ok());
    RecordReach reach;
    reach.usersFolder = f.folder.Path("users/");
    reach.pickupFolders = {f.folder.Path("pickup")};
    const std::string users = f.folder.Path("users");
    const struct {
        std::string lines;
        bool read;
    } cases[] = {
        {"Serving <@s>\r\nAppended 0 9 " + users + "/a.upd\r\n", true},
        {"Serving <@s>\r\nAppended 0 9 " + users + "/A.UPD\r\n", true},
        {"Serving <@s>\r\nAppended 0 9 " + users + "/dept/a.upd\r\n", true},
        {"Taken 1 2 3 4 " + f.folder.Path("pickup/x.msg") + "\r\n", true},
        {"Serving <@s>\r\nAppended 0 9 victim.txt\r\n", false},
        {"Serving <@s>\r\nAppended 0 9 " + users + "/a.txt\r\n", false},
        {"Serving <@s>\r\nAppended 0 9 " + f.folder.Path("elsewhere/a.upd") + "\r\n", false},
        {"Serving <@s>\r\nAppended 0 9 " + users + "/../elsewhere/a.upd\r\n", false},
        {"Taken 1 2 3 4 q.MSG\r\n", false},
        {"Taken q.MSG\r\n", false},
        {"Taken 1 2 3 4 " + f.folder.Path("elsewhere/x.msg") + "\r\n", false},
        {"Taken 1 2 3 4 " + f.folder.Path("pickup/../elsewhere/x.msg") + "\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        f.folder.WriteFile("spool/01lcvb00.RTE", "Pending\r\n<@s>\r\n" + c.lines);
        RoutingRecord record;
        std::string why;
        EXPECT_EQ(ReadRoutingRecord(*spool, "01lcvb00.MSG", reach, record, &why),
                  c.read ? RecordState::kRead : RecordState::kUnreadable);
        EXPECT_EQ(why.empty(), c.read) << why;
    }
}

TEST(RoutingRecord, ListsWithoutRegardToCase) {
    RoutingRecord record;
    record.Add("Alice@Example.com");
    record.Add("alice@example.COM");
    EXPECT_EQ(record.addresses.size(), 1u);
    EXPECT_TRUE(record.Lists("ALICE@example.com"));
    EXPECT_FALSE(record.Lists("bob@example.com"));
    EXPECT_EQ(FormatRoutingRecord(record), "Served\r\n<Alice@Example.com>\r\n");
}

// The record stands beside its message and is replaced whole.
TEST(RoutingRecord, TheFileBesideAMessageIsReplacedWholeAndRemoved) {
    testing::MailFixture f;
    f.folder.WriteFile("spool/01lcvb00.MSG", "m");
    auto spool = sys::Folder::Open(f.folder.Path("spool"));
    ASSERT_TRUE(spool.ok());
    const std::string message = "01lcvb00.MSG";
    RoutingRecord record;
    EXPECT_EQ(ReadRoutingRecord(*spool, message, {}, record), RecordState::kAbsent);
    record.kind = RoutingRecord::Kind::kPending;
    record.Add("a@x.org");
    ASSERT_TRUE(ReplaceRoutingRecord(*spool, message, record));
    record.addresses = {"b@x.org"};
    ASSERT_TRUE(ReplaceRoutingRecord(*spool, message, record));
    EXPECT_EQ(f.Files("spool"), (std::vector<std::string>{"01lcvb00.MSG", "01lcvb00.RTE"}));
    RoutingRecord read;
    ASSERT_EQ(ReadRoutingRecord(*spool, message, {}, read), RecordState::kRead);
    EXPECT_EQ(read.addresses, (std::vector<std::string>{"b@x.org"}));
    f.folder.WriteFile("spool/01lcvb00.RTE", "Pending\r\n<b@x.org");
    EXPECT_EQ(ReadRoutingRecord(*spool, message, {}, read), RecordState::kUnreadable);
    ASSERT_TRUE(RemoveRoutingRecord(*spool, message));
    EXPECT_EQ(f.Files("spool"), (std::vector<std::string>{"01lcvb00.MSG"}));
    EXPECT_TRUE(RemoveRoutingRecord(*spool, message));
}

}  // namespace
}  // namespace veltrane::mail
