/*
 * Checks the readers of the mailing list, auto responder and Ravelin files, whose lines carry many
 * fields and lists split by "|". Each test writes its files through the fixture, runs one reader
 * on the shared model_, and then looks at the table rows and at the record hanging on each row.
 * RowsOf turns a table into plain texts for comparison, while RecordAs gives the typed record, or
 * null when the row holds another type. The files have to be written before the reader is called.
 */
#include <gtest/gtest.h>

#include "model_fixture.h"

namespace veltrane::admin {
namespace {

using LongLineReadersTest = ModelFixture;

// Builds a complete type set line in which only the rule and the description vary. The fixed tail
// is checked field by field in the Ravelin test, so a change here has to be carried over there.
// The closing "|" after *.com leaves an empty last item, which must not become a third file name.
std::string TypeSetLine(const std::string& rule, const std::string& description) {
    return "RavelinTypeSetInfo=" + rule + "," + description +
           ",Enabled,Message,/store,Original,Overwrite,Enabled,Complete,repl.rsc,Enabled,"
           "copy@example.com,Enabled,reply.rsc,Enabled,alert@example.com,alert.rsc,Enabled,"
           "scanner,scanpw,Quarantine,image/gif|image/png,*.exe|*.com|\r\n";
}

TEST_F(LongLineReadersTest, AutoCCOptionsAndTargets) {
    // Far beyond the length at which the main configuration reader gives up on a line, to show
    // that this reader takes such a line whole.
    std::string longList(5000, 'a');
    // An entry needs nine option digits, as the server takes it.
    WriteConfig("autocc.dat",
                "[CCList]\r\n"
                "AutoCC=list@example.com,110100000,a||b\r\n"
                "AutoCC=eight@example.com,11010000,b|\r\n"
                "AutoCC=none@example.com,1111100000000000,\r\n"
                "AutoCC=short@example.com,111111111\r\n"
                "AutoCC=long@example.com,0000100000000000," +
                    longList + "\r\n");
    ReadAutoCCDat(model_);
    EXPECT_TRUE(model_.DamagedConfigFiles.empty());
    // The line the server passes by is told, not shown.
    ASSERT_EQ(model_.UnreadConfigLines.size(), 1u);
    // Eight digits are one too few, so the line gives no row, and its text after the key is kept
    // as written.
    EXPECT_EQ(model_.UnreadConfigLines[0].value, "eight@example.com,11010000,b|");
    ASSERT_EQ(RowsOf(*model_.AutoCCTable), (Rows{{"list@example.com"},
                                                 {"none@example.com"},
                                                 {"short@example.com"},
                                                 {"long@example.com"}}));
    StringTableRow* row = model_.AutoCCTable->GetHead();
    auto* list = row->RecordAs<AutoCCRecord>();
    // An empty item is no target: the server passes it by too.
    EXPECT_EQ(list->targets, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list->target_count, 2);
    // The digits 110100000 switch on the first, second and fourth options; the third and fifth
    // stay 0.
    EXPECT_EQ(list->mailing_list, 1);
    EXPECT_EQ(list->local_mail, 1);
    EXPECT_EQ(list->downloaded_mail, 0);
    EXPECT_EQ(list->smtp_mail_from_external, 1);
    EXPECT_EQ(list->pop_download_activates_external, 0);
    // A record fresh from the file starts as unchanged and with its list not edited.
    EXPECT_EQ(list->unchanged, 1);
    EXPECT_EQ(list->list_edited, 0);
    EXPECT_EQ(row->Next()->RecordAs<AutoCCRecord>()->target_count, 0);
    auto* longOne = model_.AutoCCTable->GetTail()->RecordAs<AutoCCRecord>();
    EXPECT_EQ(longOne->targets, (std::vector<std::string>{longList}));
    // This entry sets only the fifth digit, which ties that position to this member.
    EXPECT_EQ(longOne->pop_download_activates_external, 1);
}

// SUBSCRBE.DAT replayed as the server replays it: the members it adds and
// the addresses it takes out, for the first entry of each address the
// server takes; a line for a list the server does not take changes nothing.
TEST_F(LongLineReadersTest, MembersChangedByMailAreReadAsTheServerReplaysThem) {
    // The second entry differs from the first only in letter case, so it is the same address
    // again; the third has no targets.
    WriteConfig("autocc.dat",
                "AutoCC=list@x.org,1000000000000000,alice@x.org|bob@x.org\r\n"
                "AutoCC=LIST@x.org,1000000000000000,zed@x.org\r\n"
                "AutoCC=empty@x.org,1000000000000000,\r\n");
    // For the first list, carol is added and bob is taken out, although the line spells him BOB.
    // The lines for dave cancel each other, and ALICE is a member already, so neither leaves a
    // trace. The lines for eve and fay change nothing.
    WriteConfig("subscrbe.dat",
                "list@x.org=+carol@x.org\r\nLIST@X.ORG=-BOB@x.org\r\nlist@x.org=+dave@x.org\r\n"
                "list@x.org=-dave@x.org\r\nlist@x.org=+ALICE@x.org\r\nempty@x.org=+eve@x.org\r\n"
                "other@x.org=+fay@x.org\r\n");
    // One call reads the entries and replays the mail changes, so both files must exist by now.
    ReadAutoCCDat(model_);
    std::vector<std::vector<std::string>> added, removed;
    for (StringTableRow* row = model_.AutoCCTable->GetHead(); row; row = row->Next()) {
        added.push_back(row->RecordAs<AutoCCRecord>()->mail_added);
        removed.push_back(row->RecordAs<AutoCCRecord>()->mail_removed);
    }
    using Lists = std::vector<std::vector<std::string>>;
    // One inner list per row: the repeated address and the empty list get nothing.
    EXPECT_EQ(added, (Lists{{"carol@x.org"}, {}, {}}));
    EXPECT_EQ(removed, (Lists{{"bob@x.org"}, {}, {}}));
    // The entry's own addresses are the file's.
    EXPECT_EQ(model_.AutoCCTable->GetHead()->RecordAs<AutoCCRecord>()->targets,
              (std::vector<std::string>{"alice@x.org", "bob@x.org"}));
}

TEST_F(LongLineReadersTest, AutoRespondersWithTheirLists) {
    // The first line fills all ten fields, with the one for unsubscribing left empty; the last
    // line has only nine and is still taken.
    WriteConfig("respond.dat",
                "AutoResponder=info@example.com,Yes,Enabled,Thanks,reply@example.com,info.rsc,"
                "list@example.com,,a.pdf|b.pdf,example.com|friend@else.example\r\n"
                "AutoResponder=off@example.com,Disabled,No,S,,,,,,\r\n"
                "AutoResponder=short@example.com,Enabled,No,S,,,,,\r\n");
    ReadRespondDat(model_);
    // Column 0 is the enabled state, and both Yes and Enabled turn into "T".
    ASSERT_EQ(
        RowsOf(*model_.AutoResponderTable),
        (Rows{{"T", "info@example.com"}, {"F", "off@example.com"}, {"T", "short@example.com"}}));
    auto* r = model_.AutoResponderTable->GetHead()->RecordAs<AutoResponderRecord>();
    EXPECT_EQ(r->retain_address, 1);
    EXPECT_EQ(r->subject, "Thanks");
    EXPECT_EQ(r->reply_address, "reply@example.com");
    EXPECT_EQ(r->message_file, "info.rsc");
    EXPECT_EQ(r->subscribe_to, "list@example.com");
    EXPECT_EQ(r->unsubscribe_from, "");
    EXPECT_EQ(RowsOf(r->attachments), (Rows{{"a.pdf"}, {"b.pdf"}}));
    EXPECT_EQ(r->attachment_count, 2);
    EXPECT_EQ(RowsOf(r->security_items), (Rows{{"example.com"}, {"friend@else.example"}}));
    EXPECT_EQ(r->security_count, 2);
    EXPECT_EQ(r->unchanged, 1);
    auto* off = model_.AutoResponderTable->GetTail()->RecordAs<AutoResponderRecord>();
    EXPECT_EQ(off->attachments.RowCount(), 0);
    EXPECT_EQ(off->attachment_count, 0);
}

TEST_F(LongLineReadersTest, RavelinTypeSetsJoinTheFirstMatchingRuleInFileOrder) {
    // Type sets find their rule by name in any letter case, wherever they stand. "early" comes
    // before its rule and "three" after the second one named ALPHA, yet both go to the first
    // Alpha. A set naming no rule in the file is dropped.
    WriteConfig("Ravelin.dat",
                "[Configuration]\r\nRavelinPortalFromSMTPLocalRule=Alpha\r\n"
                "RavelinPortalFromSMTPExternalRule=" +
                    std::string(300, 'e') + "\r\n[Rules]\r\n" +
                    TypeSetLine("Alpha", "early") +  // before its rule
                    "RavelinRule=Alpha,R,First rule, with a comma\r\n" +
                    TypeSetLine("Alpha", "one") + TypeSetLine("alpha", "two") +
                    TypeSetLine("Nobody", "dropped") + "RavelinRule=ALPHA,x,Second rule\r\n" +
                    TypeSetLine("Alpha", "three") + "RavelinRule=Beta,,B\r\n" +
                    TypeSetLine("beta", "b1") + "RavelinTypeSetInfo=Beta,short\r\n");
    ReadRavelinDat(model_);
    EXPECT_EQ(model_.RavelinPortalFromSMTPLocalRule, "Alpha");
    // The 300 characters written are cut to 255.
    EXPECT_EQ(model_.RavelinPortalFromSMTPExternalRule.size(), 255u);
    ASSERT_EQ(RowsOf(*model_.RavelinRuleTable), (Rows{{"Alpha"}, {"ALPHA"}, {"Beta"}}));

    auto descriptions = [](const RavelinRuleRecord* rule) {
        std::vector<std::string> out;
        for (const auto& set : rule->type_sets) out.push_back(set->description);
        return out;
    };
    StringTableRow* row = model_.RavelinRuleTable->GetHead();
    auto* alpha = row->RecordAs<RavelinRuleRecord>();
    EXPECT_EQ(alpha->name, "Alpha");
    // Only the first two commas split a rule line, so the description may hold commas of its own.
    EXPECT_EQ(alpha->description, "First rule, with a comma");
    // The letter R gives 0 and the x of the second rule gives 1, so the flag is set when the
    // letter is not R.
    EXPECT_EQ(alpha->r_flag, 0);
    EXPECT_EQ(descriptions(alpha), (std::vector<std::string>{"early", "one", "two", "three"}));
    auto* second = row->Next()->RecordAs<RavelinRuleRecord>();
    EXPECT_EQ(second->r_flag, 1);
    EXPECT_TRUE(second->type_sets.empty());
    auto* beta = model_.RavelinRuleTable->GetTail()->RecordAs<RavelinRuleRecord>();
    // A type set that ends after its description is still kept. The assertion stops the test
    // before front() is used on an empty list.
    ASSERT_EQ(descriptions(beta), (std::vector<std::string>{"b1", "short"}));

    const RavelinTypeSetRecord& set = *beta->type_sets.front();
    // From here on the words of TypeSetLine are followed in order: Message is stored as 1,
    // Original as 0, Overwrite as 1 and Complete as 0.
    EXPECT_EQ(set.storage_enabled, 1);
    EXPECT_EQ(set.storage_location, 1);
    EXPECT_EQ(set.storage_path, "/store");
    EXPECT_EQ(set.file_naming, 0);
    EXPECT_EQ(set.duplicate_handling, 1);
    EXPECT_EQ(set.removal_enabled, 1);
    EXPECT_EQ(set.removal_method, 0);
    EXPECT_EQ(set.replacement_file, "repl.rsc");
    EXPECT_EQ(set.parse_replacement, 1);
    EXPECT_EQ(set.send_to_address, "copy@example.com");
    EXPECT_EQ(set.reply_to_originator, 1);
    EXPECT_EQ(set.reply_message_file, "reply.rsc");
    EXPECT_EQ(set.send_alert, 1);
    EXPECT_EQ(set.alert_address, "alert@example.com");
    EXPECT_EQ(set.alert_message_file, "alert.rsc");
    EXPECT_EQ(set.virus_scan_enabled, 1);
    EXPECT_EQ(set.scanner_login, "scanner");
    EXPECT_EQ(set.scanner_password, "scanpw");
    EXPECT_EQ(set.infection_rule, "Quarantine");
    EXPECT_EQ(RowsOf(set.mime_types), (Rows{{"image/gif"}, {"image/png"}}));
    EXPECT_EQ(set.mime_type_count, 2);
    EXPECT_EQ(RowsOf(set.file_names), (Rows{{"*.exe"}, {"*.com"}}));
    EXPECT_EQ(set.file_name_count, 2);
    // Here 0 means fresh from the file, the reverse of the unchanged member in the other records.
    EXPECT_EQ(set.changed, 0);
}

TEST_F(LongLineReadersTest, TheRulesPageTakesTheRulesAndLeavesTheirDescriptions) {
    WriteConfig("Ravelin.dat", "RavelinRule=Alpha,R,A\r\n" + TypeSetLine("Alpha", "one") +
                                   TypeSetLine("Alpha", "two") + "RavelinRule=Empty,R,E\r\n");
    ReadRavelinDat(model_);
    // The records move out of the table to the caller, one per row and in row order; each row gets
    // a list of the type set descriptions in their place.
    auto rules = TakeRavelinRuleRecords(model_);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0]->name, "Alpha");
    EXPECT_EQ(rules[0]->type_sets.size(), 2u);
    EXPECT_EQ(rules[1]->name, "Empty");
    StringTableRow* row = model_.RavelinRuleTable->GetHead();
    // The row now holds a record of another type, so asking for the rule record gives null.
    EXPECT_EQ(row->RecordAs<RavelinRuleRecord>(), nullptr);
    EXPECT_EQ(RowsOf(row->RecordAs<RavelinDescriptionList>()->descriptions),
              (Rows{{"one"}, {"two"}}));
    EXPECT_EQ(row->Next()->RecordAs<RavelinDescriptionList>()->descriptions.RowCount(), 0);
    // Taking again finds no rule records left.
    auto again = TakeRavelinRuleRecords(model_);
    // The result still has one slot per row, so a caller must expect null slots after a second
    // call.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], nullptr);
}

}  // namespace
}  // namespace veltrane::admin
