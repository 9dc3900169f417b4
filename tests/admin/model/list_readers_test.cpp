/*
 * Checks that each reader turns the text of a config file into the table rows, row records and
 * scalars of an AdminModel. A test writes a file through the ModelFixture, calls the reader on a
 * model whose BaseDirectory points at the fixture's folder, then compares the visible columns
 * through RowsOf and the remaining fields through RecordAs. Lines that give no row are followed as
 * well: those without their comma end up in UnreadConfigLines, an overlong line in
 * DamagedConfigFiles. Both lists belong to the model, so entries from several readers gather there
 * in the order of the calls.
 */
#include <gtest/gtest.h>

#include "common/password_codec.h"
#include "model_fixture.h"

namespace veltrane::admin {
namespace {

using ListReadersTest = ModelFixture;

// One table-driven case: the text of a file, the reader to run on it and the rows one table must
// then hold. The table is named by a pointer to member because each case gets a model of its own,
// which does not exist yet when the cases are built. A file that fills two tables, such as
// parse.dat, therefore takes two cases.
struct ListCase {
    const char* file;
    void (*reader)(AdminModel&);
    std::unique_ptr<StringTable> AdminModel::*list;
    std::string content;
    Rows expected;
};

TEST_F(ListReadersTest, LinesBecomeRowsInFileOrder) {
    using M = AdminModel;
    // The encoded form goes into the ScanDir line below while the expected row holds "scanpw", so
    // the case passes only if the reader decodes the field again.
    const std::string pw = common::PasswordTextCodec("scanpw", 0);
    // Several contents mix good lines with ones that must leave no row. In the first, "nocomma"
    // and the key Other give nothing, "aliasaccount" matches despite its case, and
    // "info,joe,extra" is cut at the first comma only, giving "info" and "joe,extra".
    const ListCase cases[] = {
        {"alias.dat",
         ReadAliasDat,
         &M::AliasTable,
         "[Aliases]\r\nAliasAccount=sales,fred\r\nAliasAccount=nocomma\r\n"
         "aliasaccount=info,joe,extra\r\nOther=x,y\r\n",
         {{"sales", "fred"}, {"info", "joe,extra"}}},
        {"parse.dat",
         ReadParseDat,
         &M::ParseToTable,
         "To=TO:\r\nFrom=FROM:\r\nTO=CC:\r\n",
         {{"TO:"}, {"CC:"}}},
        {"parse.dat", ReadParseDat, &M::ParseFromTable, "To=TO:\r\nFrom=FROM:\r\n", {{"FROM:"}}},
        // Activator: server, queue, enabled. Server queue: queue, domain,
        // destination, enabled; the row shows the domain before the queue.
        {"etrn.dat",
         ReadEtrnDat,
         &M::ETRNActivatorTable,
         "ETRNActivator=mx.example.com,q1,Enabled\r\nETRNActivator=mx2,q2,Yes\r\n"
         "ETRNActivator=mx3,Disabled\r\n",
         // "Yes" leaves a queue off, as the server reads it.
         {{"T", "mx.example.com", "q1"}, {"F", "mx2", "q2"}}},
        {"etrn.dat",
         ReadEtrnDat,
         &M::ETRNServerQueueTable,
         "ETRNServerQueue=queue1,client.example,10.0.0.9,Disabled\r\n"
         "ETRNServerQueue=queue2,other.example,host,enabled\r\n"
         "ETRNServerQueue=queue3,short,Enabled\r\n",
         {{"F", "client.example", "queue1", "10.0.0.9"}, {"T", "other.example", "queue2", "host"}}},
        {"replace.dat",
         ReadReplaceDat,
         &M::ReplaceRuleTable,
         "[Replace]\r\nReplaceRule=*@old.example,*@new.example\r\nReplaceRule=nocomma\r\n"
         "fred@*=frederick@example.com\r\n",
         {{"*@old.example", "*@new.example"}, {"fred@*", "frederick@example.com"}}},
        {"domain.dat",
         ReadDomainDat,
         &M::HostedDomainTable,
         "HostedDomain=example.com,Enabled,Postmaster\r\nHostedDomain=two.example,Disabled,"
         "Discard\r\nHostedDomain=three.example,yes,\r\nHostedDomain=short,Enabled\r\n",
         // A short line is shown with the fields it lacks empty, as the server reads it.
         {{"T", "example.com"}, {"F", "two.example"}, {"T", "three.example"}, {"T", "short"}}},
        {"domain.dat",
         ReadDomainDat,
         &M::RemoteDomainTable,
         "RemoteDomain=branch.example,Enabled,mx.branch,Enabled,Reply,fwd\r\n"
         "RemoteDomain=short,Enabled,mx,Enabled,Reply\r\n",
         {{"T", "branch.example", "mx.branch"}, {"T", "short", "mx"}}},
        {"mailscan.dat",
         ReadMailScanDat,
         &M::ScanDirTable,
         "ScanDir=/pickup,admin," + pw + ",Yes\r\nScanDir=/slow,u,,No\r\nScanDir=/bad,u,p\r\n",
         {{"/pickup", "admin", "scanpw", "T"}, {"/slow", "u", "", "F"}, {"/bad", "u", "0", "F"}}},
        {"userlink.dat",
         ReadUserLinkDat,
         &M::UserLinkUserTable,
         "UserName=alice\r\nUserName=bob smith\r\n",
         {{"alice"}, {"bob smith"}}},
        {"access.dat",
         ReadAccessDat,
         &M::GroupAccessTable,
         "GroupAccess=Staff,Enabled,Disabled,enabled\r\nGroupAccess=Short,E,E\r\n",
         {{"Staff"}, {"Short"}}},  // a short line's missing switch reads as off
    };
    // A fresh model for each case keeps rows from piling up, since parse.dat, etrn.dat and
    // domain.dat are each read by two cases. The folder is shared, so WriteConfig must put the
    // case's content in place before its reader runs.
    for (const ListCase& c : cases) {
        AdminModel model;
        model.BaseDirectory = model_.BaseDirectory;
        InitModelDefaults(model);
        WriteConfig(c.file, c.content);
        c.reader(model);
        // The member pointer selects the unique_ptr inside this model, and the outer star then
        // reaches the table itself.
        EXPECT_EQ(RowsOf(*(model.*c.list)), c.expected) << c.file << ": " << c.content;
        // Lines skipped for a missing part do not count as damage to the file.
        EXPECT_TRUE(model.DamagedConfigFiles.empty());
    }
}

TEST_F(ListReadersTest, UserAccountsCarryTheRestOfTheLine) {
    // Counting fields from zero after the equals sign, the row shows 4 (enabled), 0 and 1, and the
    // record carries the others. The line for "short" stops after field 15 and so lacks the rule,
    // yet still gives a row. JOE repeats joe in another letter case, which is enough to make it a
    // second line of the same account.
    WriteConfig("users.dat",
                "[UserNames]\r\n"
                "UserAccount=fred,Fred Bloggs,fred,ABCDEF,Enabled,Yes,Enabled,netfred,Yes,No,"
                "yes,Y,fred@else.example,PQ1,No,2048,Strict,rule\r\n"
                "UserAccount=joe,Joe,joe,,yes,Disabled,Disabled,,No,No,Yes,No,,,Yes,-1,\r\n"
                "UserAccount=short,S,s,,Enabled,E,E,,N,N,N,N,,,N,0\r\n"
                "UserAccount=ann,Ann,ann,,Disabled,E,E,,N,N,N,N,,,N,0,\r\n"
                "UserAccount=JOE,Second Joe,joe2,,Enabled,E,E,,N,N,N,N,,,N,0,\r\n");
    ReadUsersDat(model_);
    // A short line as the server reads it; a second line of an account, which
    // stops the server at start, is a row of its own, marked.
    ASSERT_EQ(RowsOf(*model_.UserAccountTable), (Rows{{"T", "fred", "Fred Bloggs"},
                                                      {"T", "joe", "Joe"},
                                                      {"T", "short", "S"},
                                                      {"F", "ann", "Ann"},
                                                      {"T", "JOE", "Second Joe"}}));
    // Only the later of the two lines is flagged; joe's own row, second in the table, stays
    // unmarked.
    std::vector<bool> second;
    for (StringTableRow* row = model_.UserAccountTable->GetHead(); row; row = row->Next())
        second.push_back(row->RecordAs<UserAccountRecord>()->second_line);
    EXPECT_EQ(second, (std::vector<bool>{false, false, false, false, true}));
    // The row comparison above is an ASSERT, so the head is known to be fred's row before it is
    // dereferenced here.
    auto* fred = model_.UserAccountTable->GetHead()->RecordAs<UserAccountRecord>();
    ASSERT_NE(fred, nullptr);
    EXPECT_EQ(fred->mail_store_directory, "fred");
    EXPECT_EQ(fred->password, "ABCDEF");     // kept as stored
    EXPECT_EQ(fred->remote_user_update, 1);  // "Yes" counts as the server reads it
    EXPECT_EQ(fred->net_notify, 1);
    EXPECT_EQ(fred->net_notify_account, "netfred");
    EXPECT_EQ(fred->forwarding, 1);
    EXPECT_EQ(fred->forward_external, 0);
    EXPECT_EQ(fred->forward_as_attachment, 1);
    EXPECT_EQ(fred->keep_copy, 1);
    EXPECT_EQ(fred->forward_to, "fred@else.example");
    EXPECT_EQ(fred->print_queue, "PQ1");
    EXPECT_EQ(fred->netware_password, 0);
    EXPECT_EQ(fred->mailbox_size_limit, 2048);
    // The rule's name ends at a further comma, as the server reads it.
    EXPECT_EQ(fred->ravelin_rule, "Strict");
    // Fred has both field 10 and field 11 switched on, so his record cannot show which is which.
    // Joe has Yes in 10 and No in 11, which ties keep_copy to the former and forward_as_attachment
    // to the latter. His size of -1 also shows that the sign survives the reading.
    auto* joe = model_.UserAccountTable->GetHead()->Next()->RecordAs<UserAccountRecord>();
    EXPECT_EQ(joe->netware_password, 1);
    EXPECT_EQ(joe->keep_copy, 1);  // field 10, as the server reads it
    EXPECT_EQ(joe->forward_as_attachment, 0);
    EXPECT_EQ(joe->mailbox_size_limit, -1);
}

// A name the server meets twice: a second alias line stops its start (the
// row is marked), a later domain line takes over an earlier one (the earlier
// is marked), and lines without their comma are told as unread.
TEST_F(ListReadersTest, NamesWrittenTwiceAndLinesWithoutTheirPartsAreMarked) {
    // The repeated names differ in letter case, so the marks asserted below depend on a comparison
    // that ignores it.
    WriteConfig("alias.dat",
                "AliasAccount=postmaster,admin\r\nAliasAccount=al6\r\n"
                "AliasAccount=PostMaster,bob\r\nAliasAccount=info,bob\r\n");
    WriteConfig("replace.dat", "ReplaceRule=nocomma\r\nReplaceRule=a,b\r\n");
    WriteConfig("domain.dat",
                "HostedDomain=veltrane.test,Enabled,Postmaster\r\nHostedDomain=other.test,Enabled,\r\n"
                "HostedDomain=VELTRANE.TEST,Disabled,Discard\r\n"
                "RemoteDomain=far.test,Enabled,mx,No,Reply,bob\r\n"
                "RemoteDomain=Far.Test,Enabled,mx2,No,Reply,bob\r\n");
    ReadAliasDat(model_);
    ReadReplaceDat(model_);
    ReadDomainDat(model_);
    EXPECT_EQ(RowsOf(*model_.AliasTable),
              (Rows{{"postmaster", "admin"}, {"PostMaster", "bob"}, {"info", "bob"}}));
    // For an alias the mark is the presence of a record: RecordAs gives null on an ordinary row.
    // Domain rows carry a record each, and there the mark is its overridden flag.
    std::vector<bool> marked;
    for (StringTableRow* row = model_.AliasTable->GetHead(); row; row = row->Next())
        marked.push_back(row->RecordAs<AliasSecondLineRecord>() != nullptr);
    EXPECT_EQ(marked, (std::vector<bool>{false, true, false}));
    marked.clear();
    for (StringTableRow* row = model_.HostedDomainTable->GetHead(); row; row = row->Next())
        marked.push_back(row->RecordAs<HostedDomainRecord>()->overridden);
    // The first row is marked because the third line, VELTRANE.TEST, names the same domain again;
    // with aliases it is the later row that gets the mark.
    EXPECT_EQ(marked, (std::vector<bool>{true, false, false}));
    marked.clear();
    for (StringTableRow* row = model_.RemoteDomainTable->GetHead(); row; row = row->Next())
        marked.push_back(row->RecordAs<RemoteDomainRecord>()->overridden);
    EXPECT_EQ(marked, (std::vector<bool>{true, false}));
    // The size is asserted before the entries are indexed. The alias line comes first because
    // ReadAliasDat ran before ReadReplaceDat, and the domain file adds none.
    ASSERT_EQ(model_.UnreadConfigLines.size(), 2u);
    EXPECT_EQ(UnreadLineText(model_.UnreadConfigLines[0]),
              "config\\alias.dat: AliasAccount=al6: not read by the server: no comma between "
              "alias and account");
    EXPECT_EQ(model_.UnreadConfigLines[1].key, "ReplaceRule");
    EXPECT_EQ(model_.UnreadConfigLines[1].value, "nocomma");
}

// The action letter and the look-up switch in either case, as the server reads them.
TEST_F(ListReadersTest, DomainActionsAndTheLookUpSwitchAreReadInEitherCase) {
    WriteConfig("domain.dat",
                "HostedDomain=a.example,Enabled,Discard\r\n"
                "HostedDomain=b.example,Enabled,discard\r\n"
                "HostedDomain=c.example,Enabled,Reply\r\n"
                "RemoteDomain=r.example,Enabled,mx,Enabled,Discard,fwd,more\r\n"
                "RemoteDomain=s.example,Enabled,mx,enabled,reply,\r\n");
    ReadDomainDat(model_);
    std::vector<std::int32_t> actions;
    for (StringTableRow* r = model_.HostedDomainTable->GetHead(); r; r = r->Next()) {
        actions.push_back(r->RecordAs<HostedDomainRecord>()->action);
    }
    EXPECT_EQ(actions,
              (std::vector<std::int32_t>{kUnknownDiscard, kUnknownDiscard, kUnknownReply}));
    // The line reads "r.example,Enabled,mx,Enabled,Discard,fwd,more": the second switch is
    // use_local_users, the action follows it, and the account ends at the next comma, so "more" is
    // dropped.
    auto* r = model_.RemoteDomainTable->GetHead()->RecordAs<RemoteDomainRecord>();
    EXPECT_EQ(r->use_local_users, 1);
    EXPECT_EQ(r->action, kUnknownDiscard);
    EXPECT_EQ(r->forward_account, "fwd");  // as the server reads it
    // The file holds two RemoteDomain lines, so the tail is s.example, whose switch and action are
    // both in lower case.
    auto* s = model_.RemoteDomainTable->GetTail()->RecordAs<RemoteDomainRecord>();
    EXPECT_EQ(s->use_local_users, 1);
    EXPECT_EQ(s->action, kUnknownReply);
}

TEST_F(ListReadersTest, ParseAndAccessScalars) {
    WriteConfig("parse.dat", "ScanReceivedLines=no\r\n");
    WriteConfig("access.dat", "GroupAccess=Staff,Enabled,Disabled,enabled\r\n");
    ReadParseDat(model_);
    ReadAccessDat(model_);
    EXPECT_EQ(model_.ScanReceivedLines, 0);
    // The three switches after the group's name fill mail_access, user_update and password_update
    // in that order; "enabled" in lower case counts as on.
    auto* g = model_.GroupAccessTable->GetHead()->RecordAs<GroupAccessRecord>();
    EXPECT_EQ(g->mail_access, 1);
    EXPECT_EQ(g->user_update, 0);
    EXPECT_EQ(g->password_update, 1);
}

// The third column comes from the section header above the line, not from the line itself, and is
// empty before the first header. Text after the closing bracket is ignored, so "[Images] trailing"
// gives "Images". The description keeps its own commas, as in "Word, document". The same extension
// under two sections makes two rows, and ".bad", with a single field, makes none.
TEST_F(ListReadersTest, MimeTypesCarryTheirSection) {
    WriteConfig("mimetype.dat",
                "MimeType=.txt,text/plain,before any section\r\n"
                "[Documents]\r\n"
                "MimeType=.doc,application/msword,Word, document\r\n"
                "[Images] trailing\r\n"
                "MimeType=.doc,application/msword,again\r\n"
                "MIMEImageLink=image/gif,gif.gif,A picture\r\n"
                "[Odd]=x\r\n"
                "MimeType=.bad,only-one\r\n");
    ReadMimeTypeDat(model_);
    EXPECT_EQ(RowsOf(*model_.MimeTypeTable),
              (Rows{{".txt", "text/plain", "", "before any section"},
                    {".doc", "application/msword", "Documents", "Word, document"},
                    {".doc", "application/msword", "Images", "again"}}));
    EXPECT_EQ(RowsOf(*model_.MimeImageLinkTable), (Rows{{"image/gif", "gif.gif", "A picture"}}));
}

// Reading stops at the overlong line: the row before it is kept, while "c,d" after it is not read.
// The file is reported with the number of the offending line, counted from one.
TEST_F(ListReadersTest, ALineTooLongIsReportedNotSilentlyDropped) {
    WriteConfig("alias.dat", "AliasAccount=a,b\r\nAliasAccount=" + std::string(1024, 'x') +
                                 ",y\r\nAliasAccount=c,d\r\n");
    ReadAliasDat(model_);
    EXPECT_EQ(RowsOf(*model_.AliasTable), (Rows{{"a", "b"}}));
    EXPECT_EQ(model_.DamagedConfigFiles,
              (std::vector<AdminModel::DamagedFile>{{"config\\alias.dat", 2}}));

    // Here the excess length lies in the key, before the equals sign, and is reported the same
    // way. The model still holds the alias entry from above, so the new one is looked for at the
    // back.
    WriteConfig("MIMEType.dat", "MimeType=.a,b,c\r\n" + std::string(1030, 'k') + "=v\r\n");
    ReadMimeTypeDat(model_);
    EXPECT_EQ(model_.DamagedConfigFiles.back(),
              (AdminModel::DamagedFile{"config\\MIMEType.dat", 2}));
}

}  // namespace
}  // namespace veltrane::admin
