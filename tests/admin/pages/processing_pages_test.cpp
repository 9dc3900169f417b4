// The list pages of message processing and scheduling driven by control id:
// the Ravelin rules and the portals that offer them, the Details of AutoCC,
// responders and Tollivar paths, the system messages' Edit, the connection
// schedule's Add, and what Save && Apply then writes.
#include <gtest/gtest.h>

#include <algorithm>

#include "admin/dialogs/auto_responder_dialog.h"
#include "admin/dialogs/domain_collector_dialogs.h"
#include "admin/dialogs/ravelin_dialogs.h"
#include "admin/dialogs/schedule_autocc.h"
#include "admin/dialogs/system_message_dialogs.h"
#include "admin/pages/processing_pages.h"
#include "grid_page_fixture.h"

namespace veltrane::admin {
namespace {

using testing::GridPageFixture;
using Texts = std::vector<std::string>;

// The id must be that of a button in the dialog: the pointer is used without a check.
void Press(ui::Dialog& d, int id) {
    d.GetDlgItemAs<ui::Button>(id)->Click();
}

// Gives the items in the order the combo shows them, an empty first item included. It takes any
// window, so it serves pages and dialogs alike.
Texts Items(ui::Window& page, int id) {
    auto* combo = page.GetDlgItemAs<ui::ComboBox>(id);
    Texts items;
    for (int i = 0; i < combo->GetCount(); ++i) items.push_back(combo->GetLBText(i));
    return items;
}

// Keeps two cases apart: "(none)" when no item is selected, and "" when the selected item is the
// empty one. The portal tests rely on this, since a portal without a rule selects the empty item.
std::string Chosen(ui::Window& page, int id) {
    auto* combo = page.GetDlgItemAs<ui::ComboBox>(id);
    int sel = combo->GetCurSel();
    return sel < 0 ? "(none)" : combo->GetLBText(sel);
}

class ProcessingPagesTest : public GridPageFixture {
  public:
    // Sets up two rules and three portals: one names "Virus", one names "Vir", which is no rule,
    // and one names "Spam". In the AutoCC lines the first digit marks a mailing list, the second
    // local mail and the third downloaded mail, so "list" is a mailing list and "plain" only takes
    // local mail.
    void PrepareBase() override {
        dir_.WriteFile(ConfigPath("ravelin.dat"),
                       "[Rules]\r\nRavelinRule=Virus,R,Virus filter\r\n"
                       "RavelinRule=Spam,R,Spam filter\r\n[Configuration]\r\n"
                       "RavelinPortalFromSMTPLocalRule=Virus\r\n"
                       "RavelinPortalFromSMTPRemoteRule=Vir\r\n"
                       "RavelinPortalFromSMTPExternalRule=Spam\r\n");
        dir_.WriteFile(ConfigPath("autocc.dat"),
                       "[CCList]\r\nAutoCC=list@example.com,1000000000000000,a@example.org\r\n"
                       "AutoCC=plain@example.com,0100000000000000,b@example.org\r\n");
    }
    ui::Window& Portals() { return Page(kRavelinPortalsPage); }
};

// A removed rule also leaves the portal that named it: the portal names no
// rule, in the file as on the page.
TEST_F(ProcessingPagesTest, ANewRuleIsOfferedAtOnceAndARemovedOneLeavesThePortals) {
    // Page 3 is opened only to have a page to switch to, so that the portals can be left and shown
    // again below.
    Open({58, 59, 3});
    // A stored rule is chosen by its whole name: "Vir" is not "Virus".
    EXPECT_EQ(Items(Portals(), 1289), (Texts{"", "Spam", "Virus"}));
    EXPECT_EQ(Chosen(Portals(), 1289), "Virus");
    // The stored "Vir" matches no rule, so the empty item is chosen here instead of the nearest
    // name.
    EXPECT_EQ(Chosen(Portals(), 1287), "");
    EXPECT_EQ(Chosen(Portals(), 1288), "Spam");
    // Showing a portal whose stored name matches no rule queues no change by itself.
    EXPECT_TRUE(model_.PendingChanges.empty());

    // AddRows counts the dialogs answered, not the rows gained: "spam" differs from "Spam" only in
    // case, so two dialogs leave just one new row.
    EXPECT_EQ(AddRows(58, {Enter({"Archive", "Keeps old mail"}, true), Enter({"spam", "again"})}),
              2);
    // The grid keeps the order of entry, while the portal combos below list the same names sorted
    // after their empty item.
    EXPECT_EQ(ColumnTexts(58, 0), (Texts{"Virus", "Spam", "Archive"}));
    for (int id : kPortalComboIds)
        EXPECT_EQ(Items(Portals(), id), (Texts{"", "Archive", "Spam", "Virus"})) << id;

    // Grid rows count from 1, as row 0 is the header.
    SelectRows(58, {1});  // "Virus"
    Click(58, kIdcRemove);
    EXPECT_EQ(ColumnTexts(58, 0), (Texts{"Spam", "Archive"}));
    // Removing the rule empties the portal's choice and its model value at once and queues one
    // change, although the combo's items stay as they were until the page is shown again.
    EXPECT_EQ(Chosen(Portals(), 1289), "");
    EXPECT_EQ(model_.RavelinPortalFromSMTPLocalRule.str(), "");
    EXPECT_EQ(model_.PendingChanges.size(), 1u);
    Show(3);
    EXPECT_EQ(Items(Portals(), 1289).size(), 4u);  // until the portals are shown again
    Show(59);
    EXPECT_EQ(Items(Portals(), 1289), (Texts{"", "Archive", "Spam"}));
    EXPECT_EQ(Chosen(Portals(), 1289), "");
    // The choice follows the name and not the position: "Spam" was item 1 at first and became item
    // 2 when "Archive" came in before it.
    EXPECT_EQ(Chosen(Portals(), 1288), "Spam");

    // Item 0 is the empty one, so item 1 is the first rule by name. This portal still held the
    // unmatched "Vir" until now.
    Choose(59, 1287, 1);  // "Archive"
    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(Values("ravelin.dat", "[Rules]", "RavelinRule"),
              (Texts{"Spam,R,Spam filter", "Archive,R,Keeps old mail"}));
    // The key stays in the file with an empty value, so one empty text is expected and not an
    // empty list.
    EXPECT_EQ(Values("ravelin.dat", "[Configuration]", "RavelinPortalFromSMTPLocalRule"),
              Texts{""});
    EXPECT_EQ(Values("ravelin.dat", "[Configuration]", "RavelinPortalFromSMTPRemoteRule"),
              Texts{"Archive"});
}

TEST_F(ProcessingPagesTest, ANewRuleIsOfferedByTheAccountAndCollectorDetails) {
    Open({58, 27, 48});
    EXPECT_EQ(AddRows(58, {Enter({"Archive", "Keeps old mail"})}), 1);
    // Page 48 gets a row of its own first, so that the loop has a row 1 to open there. The new
    // rule is not saved before the dialogs open, so they must take it from the unsaved list.
    EXPECT_EQ(AddRows(48, {Enter({"pop.example.com", "carol", "pw"})}), 1);
    for (int page : {27, 48}) {
        SelectRows(page, {1});
        Texts offered;
        EXPECT_EQ(ClickWith(page, kIdcDetails,
                            {[&](ui::Dialog& d) {
                                // Copied out while the dialog is open; the checks run after it has
                                // closed.
                                offered = Items(d, 1167);  // the account's or collector's rule
                                Press(d, ui::kIdCancel);
                            }}),
                  1);
        // Only the presence of the three names is checked, so other items or another order do not
        // fail the test.
        for (const char* rule : {"Archive", "Spam", "Virus"})
            EXPECT_NE(std::find(offered.begin(), offered.end(), rule), offered.end())
                << page << " " << rule;
    }
}

TEST_F(ProcessingPagesTest, RuleDetailsEditTheRuleItselfWithTheWizardOffered) {
    Open({58});
    EXPECT_FALSE(Page(58).GetDlgItem(kIdcRuleWizard)->IsWindowEnabled());
    EXPECT_EQ(Page(58).GetDlgItemText(kIdcRuleWizard), "W&izard");
    // "Lowest" means furthest down the grid, so with rows 1 and 2 selected the dialog works on row
    // 2 and row 1 must keep its text.
    SelectRows(58, {1, 2});  // the lowest, "Spam", is edited
    EXPECT_EQ(ClickWith(58, kIdcDetails,
                        {[](ui::Dialog& d) {
                            EXPECT_EQ(d.GetDlgItemText(ravelin::kDescriptionId), "Spam filter");
                            d.SetDlgItemText(ravelin::kDescriptionId, "Junk filter");
                            Press(d, ui::kIdOk);
                        }}),
              1);
    // OK after a real edit marks both the model and the page's grid as changed.
    EXPECT_EQ(model_.ModifiedFlag, 1);
    EXPECT_TRUE(Grid(58).GetModified());
    EXPECT_EQ(List(58).RecordAs<RavelinRuleRecord>(2)->description, "Junk filter");
    EXPECT_EQ(List(58).RecordAs<RavelinRuleRecord>(1)->description, "Virus filter");
    EXPECT_TRUE(Save().problems.empty());
    // Only the description differs from the file written in PrepareBase; the name and the "R"
    // between come back as they were.
    EXPECT_EQ(Values("ravelin.dat", "[Rules]", "RavelinRule"),
              (Texts{"Virus,R,Virus filter", "Spam,R,Junk filter"}));
}

TEST_F(ProcessingPagesTest, ResponderDetailsOfferTheAutoCCMailingListsAsTheGridHoldsThem) {
    Open({53, 54});
    // An unsaved AutoCC entry made a mailing list counts; a plain one does not.
    EXPECT_EQ(AddRows(54, {Enter({"new-list@example.com"})}), 1);
    // The two stored entries are rows 1 and 2, so the one just added is row 3.
    SelectRows(54, {3});
    ClickWith(54, kIdcDetails, {[](ui::Dialog& d) {
                  d.CheckDlgButton(autocc::kMailingListId, 1);
                  Press(d, ui::kIdOk);
              }});
    EXPECT_EQ(AddRows(53, {Enter({"first@example.com"}, true), Enter({"second@example.com"})}), 2);
    SelectRows(53, {1, 2});
    Texts offered;
    ClickWith(53, kIdcDetails, {[&](ui::Dialog& d) {
                  offered = Items(d, auto_responder::kSubscribeId);
                  d.SetDlgItemText(auto_responder::kSubjectId, "Away");
                  d.GetDlgItemAs<ui::ComboBox>(auto_responder::kSubscribeId)->SetCurSel(2);
                  Press(d, ui::kIdOk);
              }});
    EXPECT_EQ(offered, (Texts{"", "list@example.com", "new-list@example.com"}));
    auto* lowest = List(53).RecordAs<AutoResponderRecord>(2);
    EXPECT_EQ(lowest->subject, "Away");
    EXPECT_EQ(lowest->subscribe_to, "new-list@example.com");
    EXPECT_EQ(lowest->unchanged, 0);
    // The other selected row keeps its empty subject: the dialog's texts go to one record and not
    // to the whole selection.
    EXPECT_EQ(List(53).RecordAs<AutoResponderRecord>(1)->subject, "");

    EXPECT_TRUE(Save().problems.empty());
    Texts responders = Values("respond.dat", "[AutoResponders]", "AutoResponder");
    // Stops here on a wrong count, since the second line is read by index below.
    ASSERT_EQ(responders.size(), 2u);
    // A result of 0 from rfind with position 0 means that the line starts with this text. The
    // other texts are only searched for, so their place in the line is not fixed by this test.
    EXPECT_EQ(responders[1].rfind("second@example.com,", 0), 0u) << responders[1];
    EXPECT_NE(responders[1].find("Away"), std::string::npos) << responders[1];
    EXPECT_NE(responders[1].find("new-list@example.com"), std::string::npos) << responders[1];
}

// A responder written by hand with texts longer than a person may type in
// its dialog: the dialog shows them whole, a change elsewhere saves them
// back whole (the server uses them so), and no typing makes them longer.
class LongResponderTextsTest : public ProcessingPagesTest {
  public:
    // The base version runs first, because the AutoCC and rule files are still needed; only the
    // responder file is added. None of the long texts holds a comma, so each stays one field of
    // the line.
    void PrepareBase() override {
        ProcessingPagesTest::PrepareBase();
        dir_.WriteFile(ConfigPath("respond.dat"),
                       "[AutoResponders]\r\nAutoResponder=info@example.com,Enabled,Disabled," +
                           subject + "," + reply + "," + file + "," + list + "," + list +
                           ",a.txt,example.com\r\n");
    }
    // 704 bytes in all, well over the 511 that can be typed into this field.
    const std::string subject = "Re: " + std::string(700, 's');
    const std::string reply = std::string(300, 'r') + "@example.com";
    const std::string file = "C:\\" + std::string(300, 'f') + ".rsc";
    const std::string list = std::string(300, 'l') + "@example.com";
};

TEST_F(LongResponderTextsTest, AreShownAndSavedWhole) {
    Open({53, 54});
    SelectRows(53, {1});
    ClickWith(53, kIdcDetails, {[&](ui::Dialog& d) {
                  for (auto [id, text] : {std::pair{auto_responder::kSubjectId, subject},
                                          std::pair{auto_responder::kReplyId, reply},
                                          std::pair{auto_responder::kFileId, file}}) {
                      EXPECT_EQ(d.GetDlgItemText(id), text);
                      // Typing goes to the control with the focus, so the focus is moved and
                      // checked before each text is tried.
                      d.GotoDlgCtrl(id);
                      EXPECT_TRUE(d.GetDlgItem(id)->HasFocus());
                      // The End key puts the caret behind the last character, so "more" would be
                      // appended if the edit accepted it. The text is already over the typing
                      // limit and must come back neither longer nor cut.
                      ui::SimulateKey(*d.GetDlgItem(id), ui::vk::kEnd);
                      ui::SimulateText(*d.GetDlgItem(id), "more");
                      EXPECT_EQ(d.GetDlgItemText(id), text);
                  }
                  // The only change made in the dialog, so the saved line may differ from the
                  // stored one in its third field alone, which turns from Disabled to Enabled.
                  d.CheckDlgButton(auto_responder::kRetainId, 1);
                  Press(d, ui::kIdOk);
              }});
    const auto* record = List(53).RecordAs<AutoResponderRecord>(1);
    EXPECT_EQ(record->retain_address, 1);
    EXPECT_EQ(record->subject, subject);
    EXPECT_TRUE(Save().problems.empty());
    EXPECT_EQ(Values("respond.dat", "[AutoResponders]", "AutoResponder"),
              Texts{"info@example.com,Enabled,Enabled," + subject + "," + reply + "," + file + "," +
                    list + "," + list + ",a.txt,example.com"});

    // A new responder's subject is typed up to 511 bytes.
    EXPECT_EQ(AddRows(53, {Enter({"new@example.com"})}), 1);
    SelectRows(53, {2});
    ClickWith(53, kIdcDetails, {[&](ui::Dialog& d) {
                  d.GotoDlgCtrl(auto_responder::kSubjectId);
                  // In an empty field the limit cuts the typing instead: 600 characters are sent
                  // and the first 511 stay. Cancel then drops them.
                  ui::SimulateText(*d.GetDlgItem(auto_responder::kSubjectId),
                                   std::string(600, 't'));
                  EXPECT_EQ(d.GetDlgItemText(auto_responder::kSubjectId), std::string(511, 't'));
                  Press(d, ui::kIdCancel);
              }});
}

TEST_F(ProcessingPagesTest, AutoCCDetailsOnSeveralRowsEditTheLowest) {
    Open({54});
    SelectRows(54, {1, 2});
    ClickWith(54, kIdcDetails, {[](ui::Dialog& d) {
                  // The lowest row's flags: "plain" is no list but takes local mail.
                  EXPECT_EQ(d.IsDlgButtonChecked(autocc::kMailingListId), 0);
                  EXPECT_EQ(d.IsDlgButtonChecked(autocc::kLocalId), 1);
                  // Turns the third flag on, so row 2 goes from 0100... to 0110... in the file.
                  d.CheckDlgButton(autocc::kDownloadedId, 1);
                  Press(d, ui::kIdOk);
              }});
    EXPECT_EQ(List(54).RecordAs<AutoCCRecord>(2)->downloaded_mail, 1);
    EXPECT_EQ(List(54).RecordAs<AutoCCRecord>(1)->downloaded_mail, 0);
    EXPECT_EQ(model_.ModifiedFlag, 1);
    // An unchanged dialog changes nothing.
    model_.ModifiedFlag = 0;
    // Both marks were set by the OK above. They are cleared so that the next OK, pressed with
    // nothing edited, can show that it sets neither. The selection still stands, so the dialog
    // opens on row 2 again.
    Grid(54).SetModified(false);
    ClickWith(54, kIdcDetails, {[](ui::Dialog& d) { Press(d, ui::kIdOk); }});
    EXPECT_EQ(model_.ModifiedFlag, 0);
    EXPECT_FALSE(Grid(54).GetModified());
    // The downloaded flag set earlier is still unsaved although its mark was cleared for the
    // check, so the mark is put back before saving.
    Grid(54).SetModified(true);
    EXPECT_TRUE(Save().problems.empty());
    EXPECT_EQ(Values("autocc.dat", "[CCList]", "AutoCC"),
              (Texts{"list@example.com,1000000000000000,a@example.org",
                     "plain@example.com,0110000000000000,b@example.org"}));
}

TEST_F(ProcessingPagesTest, SystemMessageEditOnOneRowWritesItsFileAtSave) {
    Open({62});
    // The control with the Details id carries the caption "&Edit" on this page, and the Add and
    // Remove controls do not exist at all.
    ui::Window& edit = *Page(62).GetDlgItem(kIdcDetails);
    EXPECT_EQ(edit.GetWindowText(), "&Edit");
    EXPECT_EQ(Page(62).GetDlgItem(kIdcAdd), nullptr);
    EXPECT_EQ(Page(62).GetDlgItem(kIdcRemove), nullptr);
    Texts before = ColumnTexts(62, 0);

    // A header click selects the column; it does not sort.
    CVersaGridCtrl& grid = Grid(62);
    // The press and release land in the header cell at the top left. The selection then holds
    // every row but the header, hence the row count minus one.
    grid.OnLButtonDown({5, 5}, 0);
    grid.OnLButtonUp({5, 5}, 0);
    EXPECT_EQ(ColumnTexts(62, 0), before);
    EXPECT_EQ(grid.GetSelectedCount(), grid.GetRowCount() - 1);
    // A result of 0 means that no dialog opened. Unlike the rule, responder and AutoCC pages, this
    // one does not fall back to the lowest row when several are selected.
    EXPECT_EQ(ClickWith(62, kIdcDetails, {[](ui::Dialog& d) { Press(d, ui::kIdCancel); }}), 0);
    SelectRows(62, {1, 2});
    EXPECT_EQ(ClickWith(62, kIdcDetails, {[](ui::Dialog& d) { Press(d, ui::kIdCancel); }}), 0);
    EXPECT_EQ(model_.ModifiedFlag, 0);

    // A greeting is one text.
    int greeting = 1;
    while (List(62).RecordAs<SystemMessageEntry>(greeting)->kind != kSystemGreeting) ++greeting;
    SelectRows(62, {greeting});
    EXPECT_EQ(ClickWith(62, kIdcDetails,
                        {[](ui::Dialog& d) {
                            // The dialog's controls depend on the kind of entry: a greeting has
                            // the single text control and no body control.
                            EXPECT_NE(d.GetDlgItem(system_messages::kTextId), nullptr);
                            EXPECT_EQ(d.GetDlgItem(system_messages::kBodyId), nullptr);
                            Press(d, ui::kIdCancel);
                        }}),
              1);

    SelectRows(62, {1});
    EXPECT_EQ(ClickWith(62, kIdcDetails,
                        {[](ui::Dialog& d) {
                            // Row 1 is the entry whose file is read below as SYSM0001.TXT.
                            d.CheckDlgButton(system_messages::kEnableId, 1);
                            d.SetDlgItemText(system_messages::kSubjectId, "Forwarding is on");
                            Press(d, ui::kIdOk);
                        }}),
              1);
    EXPECT_EQ(model_.ModifiedFlag, 1);
    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty());
    std::string file = ReadConfig("SYSM0001.TXT");
    // The two settings are expected as neighbouring lines, in this order, with CRLF ends.
    EXPECT_NE(file.find("Enabled=Yes\r\nSubject=Forwarding is on\r\n"), std::string::npos) << file;
    // Besides writing the file, the save puts a LOADSYSM line into the delta.
    EXPECT_NE(DeltaText().find("LOADSYSM"), std::string::npos);
}

TEST_F(ProcessingPagesTest, TollivarPathsStartWithTheirDefaultsAndDetailsNeedOneRow) {
    Open({33});
    // The second path differs from the first only in case, so it counts as the same path: two
    // dialogs, one row.
    EXPECT_EQ(AddRows(33, {Enter({"/srv/trigger/go.trg"}, true), Enter({"/SRV/Trigger/GO.TRG"})}), 2);
    ASSERT_EQ(ColumnTexts(33, 0), Texts{"/srv/trigger/go.trg"});
    // The values are four pairs of a default followed by its override: defaults 1, 1, 1, 0 and
    // overrides 2, 2, 2, 2.
    EXPECT_EQ(List(33).RecordAs<TollivarPathOptions>(1)->values,
              (std::array<std::int32_t, 8>{1, 2, 1, 2, 1, 2, 0, 2}));
    EXPECT_EQ(AddRows(33, {Enter({"/srv/trigger/two.trg"})}), 1);

    SelectRows(33, {1, 2});
    // Two selected rows open no dialog here, so the answer is never used and the count is 0.
    EXPECT_EQ(ClickWith(33, kIdcDetails, {[](ui::Dialog& d) { Press(d, ui::kIdCancel); }}), 0);
    SelectRows(33, {2});
    EXPECT_EQ(ClickWith(33, kIdcDetails,
                        {[](ui::Dialog& d) {
                            EXPECT_EQ(d.IsDlgButtonChecked(domain_dialogs::kDefaultIds[0]), 1);
                            // A box here has three states: 2 is neither off (0) nor on (1), and it
                            // is what a new path's overrides start with.
                            EXPECT_EQ(d.IsDlgButtonChecked(domain_dialogs::kOverrideIds[3]), 2);
                            d.CheckDlgButton(domain_dialogs::kDefaultIds[0], 0);
                            d.CheckDlgButton(domain_dialogs::kOverrideIds[3], 1);
                            Press(d, ui::kIdOk);
                        }}),
              1);
    // Default 0 is element 0 and override 3 is element 7, the last; the six between are untouched.
    EXPECT_EQ(List(33).RecordAs<TollivarPathOptions>(2)->values,
              (std::array<std::int32_t, 8>{0, 2, 1, 2, 1, 2, 0, 1}));
    Click(33, 1347);
    EXPECT_TRUE(Save().problems.empty());
    // The file groups what the record pairs: first the four defaults, then the four overrides. So
    // {0, 2, 1, 2, 1, 2, 0, 1} is written as 0110 followed by 2221.
    EXPECT_EQ(Values("Veltrane.dat", "[Tollivar]", "TollivarPath"),
              (Texts{"/srv/trigger/go.trg,11102222", "/srv/trigger/two.trg,01102221"}));
    // The expected word is taken from the model after the click, so the check holds whichever way
    // the setting stood before.
    EXPECT_EQ(Values("Veltrane.dat", "[Tollivar]", "EnableTollivar"),
              Texts{model_.EnableTollivar ? "Yes" : "No"});
}

TEST_F(ProcessingPagesTest, MailScanMasksThePasswordAndStoresItEncoded) {
    Open({37});
    // The last array gives the tick boxes: -1 for the fields that are not ticks, and 1 to tick the
    // fourth.
    EXPECT_EQ(AddRows(37, {Enter({"/srv/pickup", "", "secret", ""}, false, {-1, -1, -1, 1})}), 1);
    EXPECT_EQ(ColumnTexts(37, 2), Texts{"secret"});
    // The cell's text stays readable to the program; the flag on row 1, column 2 is what marks it
    // as a password.
    EXPECT_TRUE(Grid(37).GetItemState(1, 2) & gvis::kPassword);
    EXPECT_EQ(ColumnTexts(37, 3), Texts{"T"});
    EXPECT_TRUE(Save().problems.empty());
    // The second field was left empty and keeps its place between two commas; the tick shown as
    // "T" is written as "Yes".
    EXPECT_EQ(Values("mailscan.dat", "[Scan Directories]", "ScanDir"),
              Texts{"/srv/pickup,," + common::EncodePasswordText("secret") + ",Yes"});
}

TEST_F(ProcessingPagesTest, PriorityPagesTakeTheirEntriesAndModes) {
    model_.DefaultPriority = 0;
    Open({51, 79, 80});
    // A stored 0 is no priority the server takes: no item is chosen.
    EXPECT_EQ(Page(51).GetDlgItemAs<ui::ComboBox>(1260)->GetCurSel(), -1);
    // Items count from 0 and priorities from 1, so item 4 is priority 5, and a stored 0 has no
    // item to match.
    Choose(51, 1260, 4);
    EXPECT_EQ(model_.DefaultPriority, 5);
    EXPECT_EQ(AddRows(51, {Enter({"X-Urgent:"})}), 1);
    EXPECT_EQ(AddRows(80, {Enter({"10.0.0.0", ""})}), 1);
    EXPECT_EQ(AddRows(79, {Enter({"boss@example.com"})}), 1);
    Choose(80, 1116, 1);
    EXPECT_TRUE(Save().problems.empty());
    EXPECT_EQ(Values("schedule.dat", "[Priority]", "DefaultPriority"), Texts{"5"});
    // The first header was already in the list before the test added its own, and the new one goes
    // after it.
    EXPECT_EQ(Values("schedule.dat", "[Priority]", "PriorityHeaderField"),
              (Texts{"X-PRIORITY:", "X-Urgent:"}));
    // The empty second text still gets its comma, so the line ends with one.
    EXPECT_EQ(Values("schedule.dat", "[Priority]", "PriorityRestrictIPAddress"), Texts{"10.0.0.0,"});
    EXPECT_EQ(Values("schedule.dat", "[Priority]", "PriorityRestrictEMailAddress"),
              Texts{"boss@example.com"});
    EXPECT_EQ(Values("schedule.dat", "[Priority]", "PriorityRestrictModeIPAddress"), Texts{"Deny"});
}

// One showing of the scheduled-times dialog.
struct TimesCase {
    const char* name;
    std::vector<int> days;  // 0 Monday
    // Item numbers in the dialog's combos and not times, with -1 for nothing chosen. Range 0 is a
    // span from start to finish and 1 a specific time. Hour items equal the hour, while minute
    // items step by five: item 3 is 15 and item 6 is 30.
    int range, hour, minute, finishHour, finishMinute, interval;
    Texts rows;  // "day time" as added
};

// GoogleTest finds this by the argument's namespace and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const TimesCase& c, std::ostream* os) {
    *os << c.name;
}

class ScheduleAddTest : public GridPageFixture, public ::testing::WithParamInterface<TimesCase> {
  public:
    // The returned answer captures the case by value, so it does not depend on the reference
    // passed in.
    Answer Times(const TimesCase& c) {
        return [c](ui::Dialog& d) {
            // The seven day boxes have consecutive ids starting at Monday, so day 2 is Wednesday.
            for (int day : c.days) d.CheckDlgButton(schedule::kMondayId + day, 1);
            auto choose = [&d](int id, int item) {
                d.GetDlgItemAs<ui::ComboBox>(id)->SetCurSel(item);
            };
            choose(schedule::kRangeId, c.range);
            choose(schedule::kHourId, c.hour);
            choose(schedule::kMinuteId, c.minute);
            choose(schedule::kFinishHourId, c.finishHour);
            choose(schedule::kFinishMinuteId, c.finishMinute);
            choose(schedule::kIntervalId, c.interval);
            Press(d, ui::kIdOk);
        };
    }
    // Starts at row 1 to leave out the header, and joins day and time so that a case can list its
    // rows as plain texts.
    Texts Rows() {
        Texts out;
        CVersaGridCtrl& g = Grid(kSchedulePage);
        for (int r = 1; r < g.GetRowCount(); ++r)
            out.push_back(g.GetItemText(r, 0) + " " + g.GetItemText(r, 1));
        return out;
    }
};

TEST_P(ScheduleAddTest, AddsEachNewDayAndTimeOnceAndRepeatingAddsNothing) {
    const TimesCase& c = GetParam();
    Open({kSchedulePage});
    // One dialog is answered even where the case adds no row, as when the finish comes before the
    // start.
    EXPECT_EQ(AddRows(kSchedulePage, {Times(c)}), 1);
    EXPECT_EQ(Rows(), c.rows);
    // A dialog that adds nothing must not mark the model as changed.
    EXPECT_EQ(model_.ModifiedFlag, c.rows.empty() ? 0 : 1);
    // The same choices once more: each day and time is already there, so the rows must stay
    // exactly as they were.
    AddRows(kSchedulePage, {Times(c)});
    EXPECT_EQ(Rows(), c.rows);
}

// In the first case interval item 1 is an hour, so 08:00 to 10:00 gives three times a day, the
// finish included. In the late case the range runs from 23:30 to 23:55, and the next step would
// pass the finish, so only the start is added.
const TimesCase kTimesCases[] = {
    {"RangeOnTwoDays", {0, 2}, 0, 8, 0, 10, 0, 1,
     {"Monday 08:00", "Monday 09:00", "Monday 10:00", "Wednesday 08:00", "Wednesday 09:00",
      "Wednesday 10:00"}},
    {"FinishBeforeStart", {0}, 0, 10, 0, 8, 0, 1, {}},
    {"SpecificTimeWithoutHour", {0}, 1, -1, 0, -1, 0, 3, {}},
    {"LateRangeKeepsItsStartOnly", {6}, 0, 23, 6, 23, 11, 0, {"Sunday 23:30"}},
    {"SpecificTime", {4, 5}, 1, 7, 3, -1, 0, 3, {"Friday 07:15", "Saturday 07:15"}},
    {"RangeWithoutInterval", {1}, 0, 8, 0, 9, 0, -1, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScheduleAddTest, ::testing::ValuesIn(kTimesCases),
                         [](const ::testing::TestParamInfo<TimesCase>& info) {
                             // GoogleTest puts this into the test's name, so the case names must
                             // be unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST_F(ProcessingPagesTest, ScheduledTimesAreSavedAsTheServerReadsThem) {
    Open({kSchedulePage});
    EXPECT_EQ(AddRows(kSchedulePage, {[](ui::Dialog& d) {
                          d.CheckDlgButton(schedule::kMondayId + 1, 1);
                          d.GetDlgItemAs<ui::ComboBox>(schedule::kRangeId)->SetCurSel(1);
                          // Hour item 6 is 06; no minute is chosen in either dialog, and the saved
                          // times show that it starts at 00.
                          d.GetDlgItemAs<ui::ComboBox>(schedule::kHourId)->SetCurSel(6);
                          // Asks for the dialog to come up again after OK, which is why a second
                          // answer follows.
                          d.CheckDlgButton(schedule::kAnotherId, 1);
                          Press(d, ui::kIdOk);
                      },
                                        [](ui::Dialog& d) {
                                            // Shown again with the choices kept.
                                            EXPECT_EQ(d.IsDlgButtonChecked(schedule::kMondayId + 1),
                                                      1);
                                            d.GetDlgItemAs<ui::ComboBox>(schedule::kHourId)
                                                ->SetCurSel(18);
                                            // Clears the tick kept from the first showing, so the
                                            // dialog does not come up a third time.
                                            d.CheckDlgButton(schedule::kAnotherId, 0);
                                            Press(d, ui::kIdOk);
                                        }}),
              2);
    EXPECT_TRUE(Save().problems.empty());
    // The file shortens the day to two letters, unlike the grid, which shows its full name.
    EXPECT_EQ(Values("schedule.dat", "[Schedule]", "ProcessAt"), (Texts{"Tu 06:00", "Tu 18:00"}));
}

}  // namespace
}  // namespace veltrane::admin
