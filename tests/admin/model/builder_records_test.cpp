// The builders of lists with records and sub-lists (AutoCC, auto-responders,
// Ravelin rules), the audit events and the system messages.
#include <filesystem>

#include "builder_fixture.h"

namespace veltrane::admin {
namespace {

using BuilderRecordsTest = BuilderFixture;

// Sets target_count from the vector, so the count and the list agree: CC({"a@y", "b@y"}) gives 2.
// The unchanged marker keeps its default, which the AutoCC builder reads as nothing to save; a
// test clears it on a page row that it wants queued.
std::unique_ptr<AutoCCRecord> CC(std::vector<std::string> targets, int mailingList = 0) {
    auto r = std::make_unique<AutoCCRecord>();
    r->targets = std::move(targets);
    r->target_count = static_cast<std::int32_t>(r->targets.size());
    r->mailing_list = mailingList;
    return r;
}

// Two saves on one page: the first with the unchanged marker still set, the second after an edit
// of the stored entry and a new one. The second also checks what the save leaves behind in the
// page's record and in the model.
TEST_F(BuilderRecordsTest, AutoCCQueuesFlagsAndTargetsOneByOne) {
    StringTableRow* row = model_.AutoCCTable->AddRow({"list@x.com"});
    model_.AutoCCTable->AttachRecord(row, CC({"a@y", "b@y"}));
    MemoryListPage& page = console_.Page(pages::kAutoCC);
    page.LoadFrom(*model_.AutoCCTable, CopyRecordAs<AutoCCRecord>);
    // With the page flagged as modified, the empty result below must come from the record's
    // marker, not from an untouched page.
    page.SetModified(true);
    EXPECT_TRUE(Run(BuildAutoCCChanges).empty());  // unchanged marker set

    // Row 0 is the first data row. The pointer is read again after the save, so the builder has to
    // update this record in place.
    auto* r = page.Record<AutoCCRecord>(0);
    r->unchanged = 0;
    r->list_edited = 1;
    // Against the stored a@y and b@y, B@y matches b@y without regard to letter case. That leaves
    // c@y to add and a@y to delete, and nothing is queued for B@y.
    r->targets = {"B@y", "c@y"};
    // This flag is the 1 in second place of the sixteen digits expected below.
    r->local_mail = 1;
    page.AddRow({"new@x.com"}, CC({}));
    page.Record<AutoCCRecord>(1)->unchanged = 0;
    const std::string file = "AutoCC,config\\AutoCC.dat,[CCList],";
    // In each line the text before the bar is the change as told to the server, the text after it
    // the edit of the file. An entry's settings come first, then its added targets, then its
    // deleted ones, and new entries follow. The new entry has no targets, so its line ends in a
    // comma.
    EXPECT_EQ(
        Run(BuildAutoCCChanges),
        (Lines{
            "MOD AutoCCItemSettings list@x.com,0100000000000000 | MOD,ModifyVar2Setting," + file +
                "list@x.com|0100000000000000",
            "ADD AutoCCAddress list@x.com,c@y | ADD,AddValueToVar3," + file + "list@x.com|c@y",
            "DEL AutoCCAddress list@x.com,a@y | DEL,DeleteValueFromVar3," + file + "list@x.com|a@y",
            "ADD AutoCC new@x.com,0000000000000000, | ADD,AddSetting," + file +
                "new@x.com,0000000000000000,"}));
    // The save puts both markers back, so a later save does not queue the same edit again.
    EXPECT_EQ(r->unchanged, 1);
    EXPECT_EQ(r->list_edited, 0);
    auto* stored = model_.AutoCCTable->GetHead()->RecordAs<AutoCCRecord>();
    // The model takes the page's spelling B@y although no change was queued for it. Its record
    // must be one of its own, since later edits on the page would otherwise alter the very state
    // they are compared with.
    EXPECT_EQ(stored->targets, (std::vector<std::string>{"B@y", "c@y"}));
    EXPECT_NE(stored, r);
}

// A responder with one attachment and one security item. The counts are set by hand and must match
// the rows added to the two sub-lists.
std::unique_ptr<AutoResponderRecord> Responder() {
    auto r = std::make_unique<AutoResponderRecord>();
    r->subject = "Away";
    r->reply_address = "me@x";
    r->message_file = "away.txt";
    r->attachments.AddRow({"a.pdf"});
    r->attachment_count = 1;
    r->security_items.AddRow({"x.com"});
    r->security_count = 1;
    return r;
}

// Three saves in a row: a sub-list edit together with a removal, then an edit of the settings,
// then an added responder. Each save starts from the model as the one before left it.
TEST_F(BuilderRecordsTest, AutoRespondersQueueSettingsAndSubLists) {
    StringTableRow* row = model_.AutoResponderTable->AddRow({"T", "info@x"});
    model_.AutoResponderTable->AttachRecord(row, Responder());
    row = model_.AutoResponderTable->AddRow({"T", "gone@x"});
    model_.AutoResponderTable->AttachRecord(row, Responder());
    MemoryListPage& page = console_.Page(pages::kAutoResponders);
    page.LoadFrom(*model_.AutoResponderTable, CopyRecordAs<AutoResponderRecord>);
    page.RemoveRow(1);
    auto* r = page.Record<AutoResponderRecord>(0);
    r->unchanged = 0;
    r->reply_address = "ME@X";  // letter case only: no change of its own
    // The old list holds a.pdf and the new one b.pdf, so the comparison gives one addition and one
    // deletion instead of a rewritten responder.
    r->attachment_list_edited = 1;
    r->attachments.Clear(true);
    r->attachments.AddRow({"b.pdf"});
    const std::string file = "AutoResponder,config\\Respond.dat,[AutoResponders],";
    // The 9 is the place of the attachments in the responder's line, counted from 1 with the
    // address as the first field. No settings line appears, for the reply address differs in
    // letter case only.
    EXPECT_EQ(Run(BuildAutoResponderChanges),
              (Lines{"ADD AutoResponderAttachment info@x,b.pdf | ADD,AddValueToVarX," + file +
                         "info@x|9|b.pdf",
                     "DEL AutoResponderAttachment info@x,a.pdf | DEL,DeleteValueFromVarX," + file +
                         "info@x|9|a.pdf",
                     "DEL AutoResponder gone@x | DEL,DeleteOnFirstSetting," + file + "gone@x"}));
    // The queue is emptied so that the next comparison sees the lines of the next save alone.
    model_.PendingChanges.clear();

    // The marker is cleared again for the second edit, to have the row looked at once more.
    r->unchanged = 0;
    r->subject = "AWAY";  // the subject compares with its letter case
    // Column 0 holds the on/off state as T or F; F becomes the first Disabled of the settings
    // block.
    page.SetText(0, 0, "F");
    // The settings are replaced as one block, fields 2 to 8, seven values of which the last two
    // are empty. ME@X, which caused no change by itself, is therefore written now along with the
    // new subject.
    EXPECT_EQ(Run(BuildAutoResponderChanges),
              (Lines{"MOD AutoResponderItemSettings info@x,Disabled,Disabled,AWAY,ME@X,away.txt,, "
                     "| MOD,ModifySettingsBlock," +
                     file + "info@x|2-8|Disabled,Disabled,AWAY,ME@X,away.txt,,"}));
    model_.PendingChanges.clear();

    // For a new responder the sub-lists travel inside its one line, a.pdf as field 9 and x.com as
    // field 10, and get no lines of their own.
    page.AddRow({"T", "new@x"}, Responder());
    EXPECT_EQ(Run(BuildAutoResponderChanges),
              (Lines{"ADD AutoResponder new@x,Enabled,Disabled,Away,me@x,away.txt,,,a.pdf,x.com | "
                     "ADD,AddSetting," +
                     file + "new@x,Enabled,Disabled,Away,me@x,away.txt,,,a.pdf,x.com"}));
}

// A responder whose line was written by hand with a Latin-1 subject and a
// tab in its message file is switched off: its texts go back as they stand.
// The same bytes typed into a new responder are refused.
TEST_F(BuilderRecordsTest, AResponderKeepsTheBytesItsLineHeld) {
    auto held = Responder();
    held->subject = "Abwesenheitsnotiz f\xfcr alle";
    held->message_file = "away\t.txt";
    StringTableRow* row = model_.AutoResponderTable->AddRow({"T", "info@x"});
    model_.AutoResponderTable->AttachRecord(row, std::move(held));
    MemoryListPage& page = console_.Page(pages::kAutoResponders);
    page.LoadFrom(*model_.AutoResponderTable, CopyRecordAs<AutoResponderRecord>);
    page.Record<AutoResponderRecord>(0)->unchanged = 0;
    // Switching the responder off changes one value, but the block of fields 2 to 8 is written as
    // a whole. The subject and the message file are thus sent again though nobody edited them.
    page.SetText(0, 0, "F");
    Lines changes = Run(BuildAutoResponderChanges);
    // The streamed front() is evaluated only when the check fails, so it is not called on an empty
    // list.
    EXPECT_TRUE(refused_.empty()) << refused_.front();
    ASSERT_EQ(changes.size(), 1u);
    // The subject must still hold the single byte 0xFC and the file name its tab, neither
    // converted nor dropped.
    EXPECT_NE(changes[0].find("info@x|2-8|Disabled,Disabled,Abwesenheitsnotiz f\xfcr alle,me@x,"
                              "away\t.txt,,"),
              std::string::npos)
        << changes[0];
    model_.PendingChanges.clear();

    auto typed = Responder();
    typed->subject = "Sch\xf6n";
    page.AddRow({"T", "new@x"}, std::move(typed));
    // The subject has no earlier line that held its bytes, so the whole addition is refused and
    // nothing is queued. The refusal shows the byte 0xF6 as the two UTF-8 bytes C3 B6, which makes
    // the message readable.
    EXPECT_TRUE(Run(BuildAutoResponderChanges).empty());
    ASSERT_EQ(refused_.size(), 1u);
    EXPECT_NE(refused_[0].find("\"Sch\xc3\xb6n\""), std::string::npos) << refused_[0];
}

// The event list has fixed rows, so the row at each position is compared with the model's row at
// the same position. Rows 0 and 2 end up switched on; row 5 returns to its stored F and gives no
// line.
TEST_F(BuilderRecordsTest, AuditEventsPairByPosition) {
    MemoryListPage& page = console_.Page(pages::kAuditEvents);
    page.LoadFrom(*model_.AuditEventTable);
    std::string first = kAuditEventNames[0];
    std::string third = kAuditEventNames[2];
    page.SetText(0, 1, "T");
    page.SetText(2, 1, "T");
    page.SetText(5, 1, "T");
    page.SetText(5, 1, "F");  // switched and back: nothing
    const std::string prefix =
        "MOD,ModifyOnFirstSetting,AuditEvent,config\\Veltrane.dat,[Auditing],";
    // The file edit names the event before the inner bar, to find the line, and gives the full new
    // line after it.
    EXPECT_EQ(Run(BuildAuditEventChanges), (Lines{"MOD AuditEvent " + first + ",Enabled | " +
                                                      prefix + first + "|" + first + ",Enabled",
                                                  "MOD AuditEvent " + third + ",Enabled | " +
                                                      prefix + third + "|" + third + ",Enabled"}));
    EXPECT_EQ(model_.AuditEventTable->GetHead()->Column(1), "T");
}

TEST_F(BuilderRecordsTest, SystemMessagesAreRewrittenWholeOnce) {
    MemoryListPage& page = console_.Page(pages::kSystemMessages);
    // The page shows the model's own entries.
    for (StringTableRow* row = model_.SystemMessageTable->GetHead(); row; row = row->Next()) {
        page.AddRow({row->Column(0)});
    }
    // A page whose entries are the model's own records, not copies. The row count, texts and
    // modified flag come from the wrapped page, so the test can check the flag there. It keeps
    // references only, so the page and the model must outlive it.
    struct SharedPage : ListPage {
        MemoryListPage& page;
        AdminModel& model;
        SharedPage(MemoryListPage& p, AdminModel& m) : page(p), model(m) {}
        bool GetModified() const override { return page.GetModified(); }
        // Row 0 is the heading, so data rows count from 1.
        int GetFixedRowCount() const override { return 1; }
        int GetRowCount() const override { return page.GetRowCount(); }
        std::string GetItemText(int r, int c) const override { return page.GetItemText(r, c); }
        // Walks the model's list from its head: r = 1 takes no step and gives the first entry, r =
        // 3 takes two steps. The caller must keep r between 1 and the number of entries.
        RecordBase* GetItemData(int r) const override {
            StringTableRow* row = model.SystemMessageTable->GetHead();
            for (int i = 1; i < r; ++i) row = row->Next();
            return row->Record();
        }
        void SetModified(bool m) override { page.SetModified(m); }
    };
    auto* entry = model_.SystemMessageTable->GetHead()->RecordAs<SystemMessageEntry>();
    // This mark alone selects the entry for writing; the other messages on the page stay unmarked
    // and give no change.
    entry->edited = 1;
    entry->enabled = 1;
    entry->subject = "";
    entry->body = "Dear %s,\r\nno line end at the end";
    // Hands out the shared page for the system messages and null for every other page, so the
    // builder works on the model's own entries.
    struct Console : MemoryConsole {
        ListPage* shared = nullptr;
        ListPage* GetListPage(int index) override {
            return index == pages::kSystemMessages ? shared : nullptr;
        }
    } console;
    SharedPage shared(page, model_);
    console.shared = &shared;
    // The context is built by hand because the saver is called directly; its failures and its
    // left-modified flag are read from it further down.
    BuildContext context{model_, console, false, {}, {}};
    SaveSystemMessages(context);
    std::string name = entry->file_name.str();
    // The dash means there is no line edit to run: the saver has already written the message file
    // as a whole, and the server is told only that its data changed.
    EXPECT_EQ(ShowAll(model_.PendingChanges), (Lines{"LOADSYSM " + name + " Data Modified | -"}));
    // The file gets its own heading lines, here with an empty subject, and then the body as it
    // stands, with no line end added.
    EXPECT_EQ(dir_.ReadFile("config/" + name),
              ";Do not manually edit this file!  Use Veltrane Admin.\r\nEnabled=Yes\r\nSubject=\r\n"
              "Dear %s,\r\nno line end at the end");
    EXPECT_EQ(entry->edited, 0);
    // The page counts as modified again, but no entry is marked as edited, so the queue stays at
    // the one change from before.
    page.SetModified(true);
    SaveSystemMessages(context);
    EXPECT_EQ(model_.PendingChanges.size(), 1u);

    // A file that cannot be written keeps its message edited and untold.
    std::filesystem::remove(dir_.Path("config/" + name));
    // A folder under the message's file name makes the write fail.
    dir_.MakeFolder("config/" + name);
    entry->edited = 1;
    page.SetModified(true);
    model_.PendingChanges.clear();
    SaveSystemMessages(context);
    EXPECT_TRUE(model_.PendingChanges.empty());
    // The edited mark and the page's modified flag both survive the failure, so the next save
    // tries this message again. Clearing either one would lose the edit without a word.
    EXPECT_EQ(entry->edited, 1);
    EXPECT_TRUE(page.GetModified());
    EXPECT_TRUE(context.pages_left_modified);
    ASSERT_EQ(context.failed.size(), 1u);
    EXPECT_NE(context.failed[0].find(name), std::string::npos);
}

// A type set with storage and virus scan switched on, seen in the expected lines as E,P,/store and
// E,scan. Its two MIME types are joined there by a bar. The password is an easily found word, so
// the test can search the queued values for it.
std::unique_ptr<RavelinTypeSetRecord> TypeSet(const char* description) {
    auto s = std::make_unique<RavelinTypeSetRecord>();
    s->description = description;
    s->storage_enabled = 1;
    s->storage_location = 2;
    s->storage_path = "/store";
    s->virus_scan_enabled = 1;
    s->scanner_login = "scan";
    s->scanner_password = "TopSecret";
    s->mime_types.AddRow({"application/zip"});
    s->mime_types.AddRow({"application/x-exe"});
    return s;
}

// Starts each test with two rules, strict and old, each holding the type sets Archives and
// Programs. The page owns the full rule records, as they are taken out of the model before the
// test begins.
class RavelinBuilderTest : public BuilderFixture {
  protected:
    void SetUp() override {
        BuilderFixture::SetUp();
        for (const char* name : {"strict", "old"}) {
            auto rule = std::make_unique<RavelinRuleRecord>();
            rule->name = name;
            rule->description = "Rule " + std::string(name);
            rule->type_sets.push_back(TypeSet("Archives"));
            rule->type_sets.push_back(TypeSet("Programs"));
            StringTableRow* row = model_.RavelinRuleTable->AddRow({name});
            model_.RavelinRuleTable->AttachRecord(row, std::move(rule));
        }
        // What the page does at its first showing: it takes the rules.
        MemoryListPage& page = console_.Page(pages::kRavelinRules);
        auto taken = TakeRavelinRuleRecords(model_);
        for (auto& rule : taken) {
            // The name is copied before the record is moved. The order in which call arguments are
            // evaluated is not fixed, so reading rule->name inside the call could meet a pointer
            // already emptied.
            std::string name = rule->name;
            page.AddRow({name}, std::move(rule));
        }
        // Filling the page is not an edit by the user, so the flag is taken back.
        page.SetModified(false);
    }
    MemoryListPage& Page() { return console_.Page(pages::kRavelinRules); }
};

// One save with every kind of change: a rule described anew, its type sets removed, edited and
// added, a whole rule removed and a new one added. The flags are set by hand, as the records are
// changed directly.
TEST_F(RavelinBuilderTest, ChangesOfRulesAndTypeSets) {
    auto* strict = Page().Record<RavelinRuleRecord>(0);
    strict->changed = 1;
    strict->description_changed = 1;
    strict->description = "Strict, really";
    strict->type_sets_changed = 1;
    strict->type_sets.erase(strict->type_sets.begin());  // Archives removed
    strict->type_sets[0]->changed = 1;                   // Programs edited
    strict->type_sets[0]->storage_path = "/other";
    strict->type_sets.push_back(TypeSet("Scripts"));  // Scripts added
    strict->type_sets.back()->changed = 1;
    // Without MIME types the Scripts line ends in bare commas, where the other sets carry
    // application/zip|application/x-exe.
    strict->type_sets.back()->mime_types.Clear(true);
    Page().RemoveRow(1);  // "old" removed
    // The record's own name stays unset; the name fresh in the expected lines comes from the row's
    // text.
    auto added = std::make_unique<RavelinRuleRecord>();
    added->description = "Fresh";
    added->changed = added->type_sets_changed = added->description_changed = 1;
    added->type_sets.push_back(TypeSet("Docs"));
    Page().AddRow({"fresh"}, std::move(added));

    const std::string p = "RavelinTypeSetInfo,config\\Ravelin.dat,[Rules],";
    const std::string r = "RavelinRule,config\\Ravelin.dat,[Rules],";
    const std::string programs = "Programs,E,P,/other,O,I,D,C,,D,,D,,D,,,E,scan,";
    // Follows the password field. Put straight after "scan," it leaves that field empty, as the
    // server's text needs it; the file's text has TopSecret in between.
    const std::string tail = ",,application/zip|application/x-exe,";
    Lines lines = Run(BuildRavelinRuleChanges);
    // Strict comes first, its own line before those of its type sets, which run deleted, edited,
    // added. The removed rule takes its sets with it through one file edit for all lines that
    // begin with old; that edit is marked IGNORE for the server. The new rule is written before
    // the set that refers to it.
    EXPECT_EQ(
        lines,
        (Lines{"MOD RavelinRule strict,R,Strict, really | MOD,ModifyOnFirstSetting," + r +
                   "strict|strict,R,Strict, really",
               "DEL RavelinTypeSetInfo strict,Archives | DEL,DeleteOnFirstTwoSettings," + p +
                   "strict,Archives",
               "MOD RavelinTypeSetInfo strict," + programs + tail + " | MOD,ModifyOnFirstSetting," +
                   p + "strict,Programs|strict," + programs + "TopSecret" + tail,
               "ADD RavelinTypeSetInfo strict,Scripts,E,P,/store,O,I,D,C,,D,,D,,D,,,E,scan,,,"
               ", | ADD,AddSetting," +
                   p + "strict,Scripts,E,P,/store,O,I,D,C,,D,,D,,D,,,E,scan,TopSecret,,,",
               "DEL RavelinRule old | DEL,DeleteOnFirstSetting," + r + "old",
               "IGNORE RavelinTypeSetInfo old | DEL,DeleteOnAllFirstSettings," + p + "old",
               "ADD RavelinRule fresh,R,Fresh | ADD,AddSetting," + r + "fresh,R,Fresh",
               "ADD RavelinTypeSetInfo fresh,Docs,E,P,/store,O,I,D,C,,D,,D,,D,,,E,scan," + tail +
                   " | ADD,AddSetting," + p +
                   "fresh,Docs,E,P,/store,O,I,D,C,,D,,D,,D,,,E,scan,"
                   "TopSecret" +
                   tail}));
    // The scanner password goes to the file only, never into a delta value.
    for (const PendingChange& c : model_.PendingChanges) {
        EXPECT_EQ(c.value.find("TopSecret"), std::string::npos) << c.value;
    }
    EXPECT_EQ(strict->changed, 0);
    EXPECT_EQ(strict->type_sets[0]->changed, 0);
    // The model's list now follows the page: old is gone and fresh has been added.
    EXPECT_EQ(RowsOf(*model_.RavelinRuleTable), (Rows{{"strict"}, {"fresh"}}));
    // The model's row holds only the descriptions of the rule's type sets. They are what the next
    // save needs to notice a removed set, while the full records stay with the page.
    auto* list = model_.RavelinRuleTable->GetHead()->RecordAs<RavelinDescriptionList>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(RowsOf(list->descriptions), (Rows{{"Programs"}, {"Scripts"}}));

    // Untouched since: the next save queues nothing.
    model_.PendingChanges.clear();
    // The page is flagged by hand, so the empty result shows that the save cleared the marks of
    // the rules and their type sets.
    Page().SetModified(true);
    EXPECT_TRUE(Run(BuildRavelinRuleChanges).empty());
}

}  // namespace
}  // namespace veltrane::admin
