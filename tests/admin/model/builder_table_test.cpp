// Every simple list builder from a before and an after list: the exact
// changes, with the key, file and section each list's lines live in.
#include "builder_fixture.h"
#include "common/password_codec.h"

namespace veltrane::admin {
namespace {

// One list under test: its builder, its page, the model's table and the words expected in its
// lines. The kind names the change told to the server and the key starts the line in the file;
// they can differ, as with ParseToField and To.
struct ListCase {
    ChangeBuilder builder;
    int page;
    std::unique_ptr<StringTable> AdminModel::*list;
    const char* kind;
    const char* key;
    const char* file;
    const char* section;
};

// Lists with one value to a line. Such a line has no key apart from its value, so a retyped entry
// is a deletion and an addition, not a modification.
class SingleValueBuilders : public BuilderFixture,
                            public ::testing::WithParamInterface<ListCase> {};

// One entry kept, one retyped in other letter case, one removed, one added.
TEST_P(SingleValueBuilders, DelThenAddWithTheirLines) {
    const ListCase& c = GetParam();
    // The list is a pointer to a member of the model, so it is first applied to model_, and the
    // table it holds is then taken.
    StringTable& table = *(model_.*c.list);
    for (const char* text : {"kept@x.com", "Case@x.com", "gone@x.com"}) table.AddRow({text});
    MemoryListPage& page = console_.Page(c.page);
    page.LoadFrom(table);
    page.SetText(1, 0, "CASE@X.COM");
    page.RemoveRow(2);
    page.AddRow({"new@x.com"});
    // The part that each file edit of this list shares: key, file and section, with the comma
    // before the value.
    std::string where = std::string(c.key) + "," + c.file + "," + c.section + ",";
    EXPECT_EQ(Run(c.builder),
              (Lines{"DEL " + std::string(c.kind) + " gone@x.com | DEL,DeleteOnExactSetting," +
                         where + "gone@x.com",
                     "ADD " + std::string(c.kind) + " new@x.com | ADD,AddSetting," + where +
                         "new@x.com"}));
    // After the save the model equals the page, order included, which makes it the right starting
    // point for the next comparison.
    EXPECT_EQ(RowsOf(table), (Rows{{"kept@x.com"}, {"CASE@X.COM"}, {"new@x.com"}}));
}

// One of two equal lines removed: the file loses that line. The server,
// which holds a rejection address once however often it is written, is told
// nothing, for a line of it stays; the other lists hold each line.
TEST_P(SingleValueBuilders, OneOfTwoEqualLinesRemoved) {
    const ListCase& c = GetParam();
    StringTable& table = *(model_.*c.list);
    for (const char* text : {"spam@bad.test", "keep@other.test", "spam@bad.test"})
        table.AddRow({text});
    MemoryListPage& page = console_.Page(c.page);
    page.LoadFrom(table);
    // Removes the second of the two equal lines. A comparison that only asked whether the address
    // still occurs would find the first one and miss the removal, so equal lines have to be
    // counted or paired one by one.
    page.RemoveRow(2);
    const std::string kind = c.kind;
    // The two rejection lists are picked out by their kind. A new list that the server also holds
    // as a set of addresses must be named here too.
    const bool heldOnce = kind == "MAILFROMRejectionAddress" || kind == "RCPTTORejectionAddress";
    // The file edit is the same for every list; only the first word differs. IGNORE keeps the
    // change from the server while the file still loses its line.
    EXPECT_EQ(Run(c.builder), (Lines{std::string(heldOnce ? "IGNORE " : "DEL ") + kind +
                                     " spam@bad.test | " + "DEL,DeleteOnExactSetting," + c.key +
                                     "," + c.file + "," + c.section + ",spam@bad.test"}));
}

// The kind also serves as the name of each test, so it must be unique within the suite and made of
// letters, digits or underscores. Several lists share a file and a section, as the two rejection
// lists do; there the key alone tells their lines apart.
INSTANTIATE_TEST_SUITE_P(
    Lists, SingleValueBuilders,
    ::testing::Values(
        ListCase{BuildParseToChanges, pages::kParseTo, &AdminModel::ParseToTable, "ParseToField",
                 "To", "config\\parse.dat", "[Destination]"},
        ListCase{BuildParseFromChanges, pages::kParseFrom, &AdminModel::ParseFromTable,
                 "ParseFromField", "From", "config\\parse.dat", "[Source]"},
        ListCase{BuildPriorityHeaderChanges, pages::kPriorityMail, &AdminModel::PriorityHeaderTable,
                 "PriorityHeaderField", "PriorityHeaderField", "config\\schedule.dat",
                 "[Priority]"},
        ListCase{BuildPrintDisplayTypeChanges, pages::kPrintMIMEInclude,
                 &AdminModel::PrintDisplayTypeTable, "PrintDisplayType", "PrintDisplayType",
                 "config\\Veltrane.dat", "[Printing]"},
        ListCase{BuildPrintSuppressTypeChanges, pages::kPrintMIMEExclude,
                 &AdminModel::PrintSuppressTypeTable, "PrintSuppressType", "PrintSuppressType",
                 "config\\Veltrane.dat", "[Printing]"},
        ListCase{BuildUserLinkChanges, pages::kUserLinkRegisteredUsers,
                 &AdminModel::UserLinkUserTable, "UserName", "UserName", "config\\userlink.dat",
                 "[Registered Users]"},
        ListCase{BuildMailFromRejectionChanges, pages::kMAILFROMRejection,
                 &AdminModel::MailFromRejectionTable, "MAILFROMRejectionAddress",
                 "MAILFROMRejectionAddress", "config\\Veltrane.dat", "[Address Rejection]"},
        ListCase{BuildRcptToRejectionChanges, pages::kRCPTTORejection,
                 &AdminModel::RcptToRejectionTable, "RCPTTORejectionAddress",
                 "RCPTTORejectionAddress", "config\\Veltrane.dat", "[Address Rejection]"},
        ListCase{BuildSMTPToSpoolDirChanges, pages::kSMTPToSpool, &AdminModel::SpoolRedirectTable,
                 "SMTPToSpoolDir", "SMTPToSpoolDir", "config\\Veltrane.dat", "[Advanced]"},
        ListCase{BuildPriorityEMailRestrictionChanges, pages::kPriorityRestrictByAddress,
                 &AdminModel::PriorityRestrictAddressTable, "PriorityRestrictEMailAddress",
                 "PriorityRestrictEMailAddress", "config\\schedule.dat", "[Priority]"}),
    [](const auto& info) { return std::string(info.param.kind); });

// Lists of an address with a mask. The address is the key of a line, so a new mask can be sent as
// a modification, which the lists with a single value cannot do.
class AddressBuilders : public BuilderFixture, public ::testing::WithParamInterface<ListCase> {};

// A mask changed, an address changed in letter case only, one removed, one added.
TEST_P(AddressBuilders, ModDelAndAddWithTheirLines) {
    const ListCase& c = GetParam();
    StringTable& table = *(model_.*c.list);
    table.AddRow({"10.0.0.0", "255.0.0.0"});
    table.AddRow({"host.a", ""});
    table.AddRow({"192.168.0.0", "255.255.0.0"});
    MemoryListPage& page = console_.Page(c.page);
    page.LoadFrom(table);
    page.SetText(0, 1, "255.255.0.0");
    // Retyped in other letter case, with the mask still empty: no line is queued, but the model's
    // row takes the new spelling.
    page.SetText(1, 0, "HOST.A");
    page.RemoveRow(2);
    page.AddRow({"127.0.0.1", ""});
    std::string where = std::string(c.key) + "," + c.file + "," + c.section + ",";
    std::string kind = c.kind;
    // The order is modified, deleted, added. For the removed entry the server is given the address
    // alone, while the file edit carries the old mask as well.
    EXPECT_EQ(Run(c.builder),
              (Lines{"MOD " + kind + " 10.0.0.0,255.255.0.0 | MOD,ModifyOnFirstSetting," + where +
                         "10.0.0.0,255.0.0.0|10.0.0.0,255.255.0.0",
                     "DEL " + kind + " 192.168.0.0 | DEL,DeleteOnFirstSetting," + where +
                         "192.168.0.0,255.255.0.0",
                     "ADD " + kind + " 127.0.0.1, | ADD,AddSetting," + where + "127.0.0.1,"}));
    EXPECT_EQ(RowsOf(table),
              (Rows{{"10.0.0.0", "255.255.0.0"}, {"HOST.A", ""}, {"127.0.0.1", ""}}));
}

// Seven of the lists lie in Veltrane.dat, each in its own section. The priority restriction lies
// in schedule.dat, in a section that it shares with lists of single values, so its key has to be
// distinct.
INSTANTIATE_TEST_SUITE_P(
    Lists, AddressBuilders,
    ::testing::Values(
        ListCase{BuildPOPFirewallChanges, pages::kPOPFirewall, &AdminModel::POPFirewallTable,
                 "POPAddressSecurity", "POPAddressSecurity", "config\\Veltrane.dat",
                 "[POP Firewall]"},
        ListCase{BuildSMTPFirewallChanges, pages::kSMTPFirewall, &AdminModel::SMTPFirewallTable,
                 "SMTPAddressSecurity", "SMTPAddressSecurity", "config\\Veltrane.dat",
                 "[SMTP Firewall]"},
        ListCase{BuildIMAPFirewallChanges, pages::kIMAPFirewall, &AdminModel::IMAPFirewallTable,
                 "IMAPAddressSecurity", "IMAPAddressSecurity", "config\\Veltrane.dat",
                 "[IMAP Firewall]"},
        ListCase{BuildNNTPFirewallChanges, pages::kNNTPFirewall, &AdminModel::NNTPFirewallTable,
                 "NNTPAddressSecurity", "NNTPAddressSecurity", "config\\Veltrane.dat",
                 "[NNTP Firewall]"},
        ListCase{BuildHTTPFirewallChanges, pages::kHTTPFirewall, &AdminModel::HTTPFirewallTable,
                 "HTTPAddressSecurity", "HTTPAddressSecurity", "config\\Veltrane.dat",
                 "[HTTP Firewall]"},
        ListCase{BuildKavrinFirewallChanges, pages::kKavrinFirewall,
                 &AdminModel::KavrinFirewallTable, "KavrinAddressSecurity", "KavrinAddressSecurity",
                 "config\\Veltrane.dat", "[Kavrin Firewall]"},
        ListCase{BuildAntiRelayFirewallChanges, pages::kAntiRelayList, &AdminModel::AntiRelayTable,
                 "AntiRelayAddressSecurity", "AntiRelayAddressSecurity", "config\\Veltrane.dat",
                 "[AntiRelay Firewall]"},
        ListCase{BuildPriorityIPRestrictionChanges, pages::kPriorityRestrictByIPAddress,
                 &AdminModel::PriorityRestrictIPTable, "PriorityRestrictIPAddress",
                 "PriorityRestrictIPAddress", "config\\schedule.dat", "[Priority]"}),
    [](const auto& info) { return std::string(info.param.kind); });

// Lists of a server, a login and a password. The server name is the key, and the password is
// encoded on its way into a line.
class LoginBuilders : public BuilderFixture, public ::testing::WithParamInterface<ListCase> {};

// Changes one password and removes one server. The page and the model's table hold the password as
// typed; only the queued line carries the encoded form.
TEST_P(LoginBuilders, ServerLoginAndEncodedPassword) {
    const ListCase& c = GetParam();
    StringTable& table = *(model_.*c.list);
    table.AddRow({"fs1", "admin", "pw"});
    table.AddRow({"fs2", "guest", "pw"});
    MemoryListPage& page = console_.Page(c.page);
    page.LoadFrom(table);
    // Differs from the stored pw in letter case only and must still count as a change, unlike the
    // names and addresses of the other lists.
    page.SetText(0, 2, "PW");
    page.RemoveRow(1);
    std::string where = std::string(c.key) + "," + c.file + "," + c.section + ",";
    // The expected text comes from the codec itself, so the test checks that the builder uses it,
    // not what the encoding looks like.
    std::string line = "fs1,admin," + common::PasswordTextCodec("PW", 0);
    // Before the bar stands the server name alone, not the whole old line as in the address lists.
    // The same encoded line goes to the server and into the file.
    EXPECT_EQ(Run(c.builder), (Lines{"MOD " + std::string(c.kind) + " " + line +
                                         " | MOD,ModifyOnFirstSetting," + where + "fs1|" + line,
                                     "DEL " + std::string(c.kind) +
                                         " fs2 | DEL,DeleteOnFirstSetting," + where + "fs2"}));
}

// Both lists lie in Veltrane.dat under sections of their own and share one line format, so a
// single test covers them.
INSTANTIATE_TEST_SUITE_P(
    Lists, LoginBuilders,
    ::testing::Values(ListCase{BuildNetNotifyServerChanges, pages::kServerNotifyList,
                               &AdminModel::NetNotifyServerTable, "NetNotifyServer",
                               "NetNotifyServer", "config\\Veltrane.dat", "[Notification]"},
                      ListCase{BuildPersistentLoginChanges, pages::kPersistentLogins,
                               &AdminModel::PersistentLoginTable, "PersistentLogin",
                               "PersistentLogin", "config\\Veltrane.dat", "[Persistent Logins]"}),
    [](const auto& info) { return std::string(info.param.kind); });

// Checks the number of builders and spot-checks six places in the order. A builder put in or taken
// out shifts those behind it, so the count and the places have to be changed together.
TEST(BuilderOrder, SaveAndApplyRunsTheThirtyEightInTheirOrder) {
    const auto& builders = ChangeBuildersInOrder();
    // Stops the test when the count is wrong, since the fixed places below are read without a
    // check of their range.
    ASSERT_EQ(builders.size(), 38u);
    EXPECT_EQ(builders.front(), &BuildAliasChanges);
    EXPECT_EQ(builders[4], &BuildUserAccountChanges);
    // Places count from 0, so this is the twenty-second builder to run.
    EXPECT_EQ(builders[21], &SaveSystemMessages);
    EXPECT_EQ(builders[32], &BuildReplaceRuleChanges);
    EXPECT_EQ(builders.back(), &BuildPOPCollectorChanges);
}

}  // namespace
}  // namespace veltrane::admin
