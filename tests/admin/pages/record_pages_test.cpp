// The pages whose rows carry records, driven by control id: Details on one
// row and on several (mixed values stay as each row has them), the batch
// values of new accounts, and what Save && Apply then writes.
#include "admin/pages/record_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "admin/dialogs/account_password.h"
#include "admin/dialogs/domain_collector_dialogs.h"
#include "admin/dialogs/user_dialogs.h"
#include "admin/model/change_builders.h"
#include "admin/model/records.h"
#include "common/des.h"
#include "common/password_codec.h"
#include "grid_page_fixture.h"

namespace veltrane::admin {
namespace {

using testing::GridPageFixture;
using Texts = std::vector<std::string>;
using Answer = GridPageFixture::Answer;

// Shared helpers for tests that select rows on a page, answer the dialogs a button opens and then
// look at the records behind the rows. Rows are counted as the grid counts them: row 0 is the
// header, so the first record is row 1. Most tests then save, and compare either the raw file
// lines or a second model loaded from the files.
class RecordPagesTest : public GridPageFixture {
  public:
    // Two Ravelin rules for the rule lists of the account and collector dialogs.
    void PrepareBase() override {
        dir_.WriteFile("config/RAVELIN.DAT",
                       "[Rules]\r\nRavelinRule=Strict,R,strict rule\r\n"
                       "RavelinRule=Loose,R,loose rule\r\n\r\n[Configuration]\r\n");
    }

    // Gives the live record, not a copy, so a test can set up a value that no dialog entered. Such
    // a write does not raise the model's ModifiedFlag, which lets a test prepare differing rows
    // and still check that a dialog changed nothing.
    template <class R>
    R& Record(int page, int row) {
        R* r = List(page).RecordAs<R>(row);
        EXPECT_TRUE(r) << page << "/" << row;
        return *r;
    }
    // Takes one answer for each dialog, in the order in which they open, so a dialog opened from
    // inside another takes the next answer. The result is the number of dialogs answered.
    int Details(int page, std::vector<Answer> answers) {
        return ClickWith(page, kIdcDetails, std::move(answers));
    }
    static void Ok(ui::Dialog& d) { d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click(); }
    // Gives -1 when no entry is selected, which is how a dialog for several rows shows that their
    // values differ.
    static int ComboSel(ui::Dialog& d, int id) {
        return d.GetDlgItemAs<ui::ComboBox>(id)->GetCurSel();
    }
    // Keeps the list's own order and its empty entry, so a comparison checks the sorting as well
    // as the content.
    static Texts ComboItems(ui::Dialog& d, int id) {
        auto* combo = d.GetDlgItemAs<ui::ComboBox>(id);
        Texts items;
        for (int i = 0; i < combo->GetCount(); ++i) items.push_back(combo->GetText(i));
        return items;
    }
};

// Two rows are given different actions and saved, then confirmed together without a change.
// Neither the records nor the files may end up with one common action.
TEST_F(RecordPagesTest, RemoteDomainsWithDifferentActionsKeepThemWhenDetailsIsConfirmed) {
    Open({2});
    AddRows(2, {Enter({"one.test", "mx.one.test"}, true), Enter({"two.test", "mx.two.test"})});
    // One row at a time: a two-state box, and the values are stored.
    for (int row : {1, 2}) {
        SelectRows(2, {row});
        EXPECT_EQ(
            Details(
                2, {[&](ui::Dialog& d) {
                    EXPECT_EQ(d.GetWindowText(), "Edit Remote Domain Settings");
                    EXPECT_FALSE(
                        d.GetDlgItemAs<ui::Button>(domain_dialogs::kLocalUsersId)->IsThreeState());
                    d.CheckDlgButton(domain_dialogs::kLocalUsersId, 1);
                    // The row number doubles as the list index, so the rows are sure to differ:
                    // row 1 takes entry 1, kUnknownReply, and row 2 takes entry 2,
                    // kUnknownDiscard.
                    d.GetDlgItemAs<ui::ComboBox>(domain_dialogs::kActionId)->SetCurSel(row);
                    d.SetDlgItemText(domain_dialogs::kForwardId, "");
                    Ok(d);
                }}),
            1);
    }
    // Saving here brings ModifiedFlag back to 0. Without it the check after the two-row dialog
    // could not tell a new change from the ones made above.
    EXPECT_TRUE(Save().problems.empty());
    ASSERT_EQ(model_.ModifiedFlag, 0);

    SelectRows(2, {1, 2});
    Details(2, {[&](ui::Dialog& d) {
                EXPECT_EQ(d.GetWindowText(), "Editing Multiple Remote Domain Settings");
                // The actions differ, so nothing is selected; the local users box is ticked in
                // both rows, so it shows the common value 1.
                EXPECT_EQ(ComboSel(d, domain_dialogs::kActionId), -1);
                EXPECT_EQ(d.IsDlgButtonChecked(domain_dialogs::kLocalUsersId), 1);
                Ok(d);
            }});
    EXPECT_EQ(model_.ModifiedFlag, 0);
    EXPECT_FALSE(Grid(2).GetModified());
    EXPECT_EQ(Record<RemoteDomainRecord>(2, 1).action, kUnknownReply);
    EXPECT_EQ(Record<RemoteDomainRecord>(2, 2).action, kUnknownDiscard);

    // A second model read from the files shows what was really written, independent of the records
    // still in memory.
    AdminModel fresh;
    LoadInto(fresh);
    ASSERT_EQ(fresh.RemoteDomainTable->RowCount(), 2);
    for (StringTableRow* r = fresh.RemoteDomainTable->GetHead(); r; r = r->Next()) {
        auto* rec = dynamic_cast<RemoteDomainRecord*>(r->Record());
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->use_local_users, 1);
        // The expected action is chosen by domain name, so the check does not depend on the order
        // of the rows.
        EXPECT_EQ(rec->action, r->Column(1) == "one.test" ? kUnknownReply : kUnknownDiscard);
    }
}

TEST_F(RecordPagesTest, HostedDomainsWithDifferentActionsShowNoChoiceAndTakeAChosenOne) {
    Open({1});
    AddRows(1, {Enter({"branch.test"})});
    // Row 1 is the domain the base configuration already has, with kUnknownToPostmaster. Setting
    // the new row's record directly makes the two differ.
    Record<HostedDomainRecord>(1, 2).action = kUnknownReply;
    SelectRows(1, {1, 2});
    // Used twice on the same selection. The check for -1 has to hold both times, because the first
    // run must leave the two actions different.
    auto details = [&](int choose) {
        return Details(
            1, {[&, choose](ui::Dialog& d) {
                EXPECT_EQ(d.GetWindowText(), "Editing Multiple Hosted Domain Settings");
                EXPECT_EQ(ComboSel(d, domain_dialogs::kActionId), -1);
                d.GetDlgItemAs<ui::ComboBox>(domain_dialogs::kActionId)->SetCurSel(choose);
                Ok(d);
            }});
    };
    // With -1 the list stays without a choice, and OK must then leave each row its own action.
    details(-1);
    EXPECT_EQ(Record<HostedDomainRecord>(1, 1).action, kUnknownToPostmaster);
    EXPECT_EQ(Record<HostedDomainRecord>(1, 2).action, kUnknownReply);
    // A real choice is meant for both rows, so it replaces kUnknownToPostmaster in one and
    // kUnknownReply in the other.
    details(kUnknownDiscard);
    EXPECT_TRUE(Save().problems.empty());
    AdminModel fresh;
    LoadInto(fresh);
    ASSERT_EQ(fresh.HostedDomainTable->RowCount(), 2);
    for (StringTableRow* r = fresh.HostedDomainTable->GetHead(); r; r = r->Next())
        EXPECT_EQ(dynamic_cast<HostedDomainRecord*>(r->Record())->action, kUnknownDiscard)
            << r->Column(1);
}

// The batch page's controls: box 1138 and the values of one case.
struct BatchCase {
    const char* name;
    int use;  // "Enable batch processing"
    // States for the page's check boxes: 0 is off, 1 is on and 2 is the undecided state, which
    // leaves the new account its default.
    int enabled, netNotify, forwarding;
    const char *fullName, *mailStore, *password;
    // Typed into the Enter Data dialog.
    const char *login, *typedName;
    // The row and record that result.
    const char *tick, *shownName, *folder;
    // True when the record must hold a digest made from the login and the batch password; false
    // when its password must be empty.
    bool digest;
    // The defaults are 1 for net notify and 0 for forwarding, as the case with batch off shows. An
    // undecided box gives the same: forwarding 2 ends as 0 in the second case, and net notify 2
    // ends as 1 in the third.
    int recNetNotify, recForwarding;
};

// Runs the cases one after another on the same open sheet, so accounts added by one case are still
// there for the next. A batch text replaces the typed value only when it is not empty; an empty
// mail store leaves the login as the folder name.
TEST_F(RecordPagesTest, NewAccountsTakeTheBatchValuesOnlyWhileBatchProcessingIsTicked) {
    // In the first case all batch values are filled in but the switch is off, so "Batch Name",
    // "shared" and "pw" must leave no trace in carol's account.
    const BatchCase cases[] = {
        {"batch off", 0, 0, 0, 1, "Batch Name", "shared", "pw", "carol", "Carol C", "T", "Carol C",
         "carol", false, 1, 0},
        {"batch disables, names, sets a password", 1, 0, 0, 2, "Batch Name", "", "pw", "dave",
         "Dave D", "F", "Batch Name", "dave", true, 0, 0},
        {"empty batch texts keep the typed ones", 1, 1, 2, 1, "", "shared", "", "erin", "Erin E",
         "T", "Erin E", "shared", false, 1, 1},
    };
    Open({27, 28, 58});
    namespace b = batch_controls;
    FormPage& batch = Page(28);
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        batch.CheckDlgButton(b::kEnableBatch, c.use);
        batch.CheckDlgButton(b::kEnabled, c.enabled);
        batch.CheckDlgButton(b::kNetNotify, c.netNotify);
        batch.CheckDlgButton(b::kForwarding, c.forwarding);
        batch.SetDlgItemText(b::kFullName, c.fullName);
        batch.SetDlgItemText(b::kMailStore, c.mailStore);
        batch.SetDlgItemText(b::kPassword, c.password);
        // The count includes the header row, so the count before adding is also the row number of
        // the account added next.
        int before = Grid(27).GetRowCount();
        // The same login in other letter case is not added twice.
        AddRows(27, {Enter({c.login, c.typedName}, true, {-1, -1, 1, -1}),
                     Enter({std::string(c.login) == "carol" ? "CAROL" : "Carol", "x"})});
        ASSERT_EQ(Grid(27).GetRowCount(), before + 1);
        int row = before;
        EXPECT_EQ(Grid(27).GetItemText(row, 0), c.tick);
        EXPECT_EQ(Grid(27).GetItemText(row, 2), c.shownName);
        auto& r = Record<UserAccountRecord>(27, row);
        EXPECT_EQ(r.mail_store_directory.str(), c.folder);
        // The login is part of the digest, so the same password gives a different text for another
        // account.
        EXPECT_EQ(r.password.str(), c.digest ? MakePasswordDigest(c.login, c.password) : "");
        EXPECT_EQ(r.net_notify, c.recNetNotify);
        EXPECT_EQ(r.forwarding, c.recForwarding);
        // These two are 1 in each case, whether batch processing is on or off.
        EXPECT_EQ(r.remote_user_update, 1);
        EXPECT_EQ(r.keep_copy, 1);
    }
    // A batch text the account line cannot hold adds nothing and says why.
    batch.CheckDlgButton(b::kEnableBatch, 1);
    // The account line separates its fields with commas, so a comma inside the full name would
    // shift the fields behind it.
    batch.SetDlgItemText(b::kFullName, "Jones, Frank");
    int before = Grid(27).GetRowCount();
    AddRows(27, {Enter({"frank", "Frank"})});
    EXPECT_EQ(Grid(27).GetRowCount(), before);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("full name"), std::string::npos) << boxes_[0].text;

    EXPECT_TRUE(Save().problems.empty());
    Texts lines = Values("USERS.DAT", "[UserNames]", "UserAccount");
    // The whole line is compared, down to the comma at its end. It holds the digest in place of
    // the password, and "Batch Name" where "Dave D" was typed.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "dave,Batch Name,dave," + MakePasswordDigest("dave", "pw") +
                            ",Disabled,Enabled,Disabled,,No,No,Yes,No,,,No,0,"),
              lines.end());
    // The folders carry the mail store names and not the logins: erin's account uses "shared",
    // while carol and dave have folders of their own name.
    for (const char* folder : {"carol", "dave", "shared"})
        EXPECT_TRUE(std::filesystem::is_directory(dir_.Path("users") + "/" + folder)) << folder;
}

// The stored password text is the account's name enciphered under the
// password: an account renamed in place asks for its password and stores the
// new name's text; Cancel keeps the old name; a new letter case asks nothing.
TEST_F(RecordPagesTest, AnAccountRenamedInPlaceGetsItsPasswordAgain) {
    Open({27});
    ASSERT_EQ(ColumnTexts(27, 1), (Texts{"alice", "bob"}));
    // Kept as the reference for the steps below: cancelling, or changing only the letter case,
    // must leave exactly this text.
    const std::string stored = Record<UserAccountRecord>(27, 1).password.str();
    ASSERT_FALSE(stored.empty());
    CVersaGridCtrl& grid = Grid(27);
    // Pastes into the name cell of the first account. The chain has to exist before the paste,
    // since the password dialog opens during it. The result tells how many dialogs came up, so 0
    // means the rename asked nothing.
    auto rename = [&](const std::string& name, std::vector<Answer> answers) {
        ui::ModalChain chain(std::move(answers));
        grid.PasteTextToGrid({1, 1}, name);
        return chain.Answered();
    };

    // Takes the current name as a parameter because it runs once from "alice" and once from
    // "ALICE". The prompt has to mention that name, and the cell has to return to it in the same
    // letter case.
    auto cancelled = [&](const std::string& from) {
        EXPECT_EQ(rename("alicia", {[from](ui::Dialog& d) {
                      EXPECT_EQ(d.GetDlgItemText(account_password::kPromptId),
                                RenamedAccountPrompt(from, "alicia"));
                      d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click();
                  }}),
                  1);
        EXPECT_EQ(grid.GetItemText(1, 1), from);
        EXPECT_EQ(Record<UserAccountRecord>(27, 1).password.str(), stored);
    };
    // Taken back whole: nothing is left to save.
    cancelled("alice");
    EXPECT_FALSE(grid.GetModified());
    // The cell's own mark is checked besides the grid's, as a cancelled rename must clear both.
    EXPECT_EQ(grid.GetItemState(1, 1) & gvis::kModified, 0u);
    EXPECT_EQ(model_.ModifiedFlag, 0);

    // No answers are supplied, since no dialog may open. The stored text stays valid for the new
    // letter case.
    EXPECT_EQ(rename("ALICE", {}), 0);
    EXPECT_EQ(Record<UserAccountRecord>(27, 1).password.str(), stored);
    // An edit before it stays to be saved.
    cancelled("ALICE");
    // Cancel goes back to the state before the paste, not to an unmodified grid: the change from
    // "alice" to "ALICE" is still waiting to be saved.
    EXPECT_TRUE(grid.GetModified());
    EXPECT_EQ(model_.ModifiedFlag, 1);

    // Emptied so that the count below covers only the message for the blank password.
    boxes_.clear();
    EXPECT_EQ(rename("alicia", {[](ui::Dialog& d) {
                                    Ok(d);  // blank: refused, the dialog stays
                                    d.SetDlgItemText(account_password::kNewId, "alice-secret");
                                    d.SetDlgItemText(account_password::kVerifyId, "alice-secret");
                                    Ok(d);
                                }}),
              1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, account_password::kPasswordNeeded);
    EXPECT_EQ(grid.GetItemText(1, 1), "alicia");
    // The digest is made with the new name, "alicia", and no longer with "alice".
    EXPECT_EQ(Record<UserAccountRecord>(27, 1).password.str(),
              MakePasswordDigest("alicia", "alice-secret"));
    EXPECT_TRUE(Save().problems.empty());
    Texts lines = Values("USERS.DAT", "[UserNames]", "UserAccount");
    // The mail folder in the third field stays "alice", so the renamed account keeps its mail. The
    // comma at the end makes sure that the password field ends where the digest does.
    const std::string start =
        "alicia,Alice Example,alice," + MakePasswordDigest("alicia", "alice-secret") + ",";
    // Exactly one line may begin this way. Searching backwards from position 0 can match only at
    // the start of the line, so this is a prefix test.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(start, 0) == 0; }),
              1)
        << ::testing::PrintToString(lines);
}

TEST_F(RecordPagesTest, DetailsOnTwoAccountsStoresOnlyWhatWasChangedAndEachOwnDigest) {
    Open({27, 58});
    ASSERT_EQ(ColumnTexts(27, 1), (Texts{"alice", "bob"}));
    // Alice now has 1 and bob 0, which is what makes the forwarding box undecided in the dialog.
    Record<UserAccountRecord>(27, 1).forwarding = 1;
    const std::string alicePassword = Record<UserAccountRecord>(27, 1).password.str();
    using namespace user_dialogs;
    SelectRows(27, {1, 2});
    Details(27, {[&](ui::Dialog& d) {
                EXPECT_EQ(d.GetWindowText(), "Editing Multiple User Accounts");
                EXPECT_EQ(d.IsDlgButtonChecked(kForwardingId), 2);
                // For several accounts the field starts blank, and a blank one left alone must not
                // clear their passwords.
                EXPECT_EQ(d.GetDlgItemText(kPasswordId), "");
                // The file lists Strict before Loose; the list shows them sorted, after an empty
                // entry for no rule.
                EXPECT_EQ(ComboItems(d, kRavelinRuleId), (Texts{"", "Loose", "Strict"}));
                Ok(d);
            }});
    // OK without a change must write nothing back, not even the undecided forwarding state.
    EXPECT_EQ(model_.ModifiedFlag, 0);
    EXPECT_EQ(Record<UserAccountRecord>(27, 1).password.str(), alicePassword);
    EXPECT_EQ(Record<UserAccountRecord>(27, 2).forwarding, 0);

    // The rows are still selected. The click on the change button opens the password dialog, which
    // the second answer completes; only then does the first answer go on to its own OK.
    Details(27, {[&](ui::Dialog& d) {
                     d.CheckDlgButton(kForwardingId, 1);
                     d.GetDlgItemAs<ui::Button>(kChangeId)->Click();
                     Ok(d);
                 },
                 [](ui::Dialog& d) {
                     d.SetDlgItemText(account_password::kNewId, "Shared-Secret");
                     d.SetDlgItemText(account_password::kVerifyId, "Shared-Secret");
                     Ok(d);
                 }});
    EXPECT_EQ(model_.ModifiedFlag, 1);
    // One password was typed for both, yet each row needs its own digest, because the account name
    // goes into it. Copying one digest to both rows would fail here.
    for (int row : {1, 2}) {
        const auto& r = Record<UserAccountRecord>(27, row);
        EXPECT_EQ(r.forwarding, 1);
        EXPECT_EQ(r.password.str(),
                  MakePasswordDigest(Grid(27).GetItemText(row, 1), "Shared-Secret"));
    }
    EXPECT_TRUE(Save().problems.empty());
    // The complete list is compared, so an extra, missing or reordered account line fails as well.
    EXPECT_EQ(Values("USERS.DAT", "[UserNames]", "UserAccount"),
              (Texts{"alice,Alice Example,alice," + MakePasswordDigest("alice", "Shared-Secret") +
                         ",Enabled,Disabled,Disabled,,Yes,No,Yes,No,,,No,0,",
                     "bob,Bob Example,bob," + MakePasswordDigest("bob", "Shared-Secret") +
                         ",Enabled,Disabled,Disabled,,Yes,No,Yes,No,,,No,0,"}));
}

// Refused at OK: the dialog stays open with what was typed, and a shorter
// password then adds the collector.
TEST_F(RecordPagesTest, ANewCollectorsPasswordLongerThanAPersonMayTypeIsRefused) {
    // Two attempts are made in one dialog: 300 characters, which is over the limit of 255, and
    // then the five of "short".
    Open({48});
    std::string said;
    std::string kept;
    EXPECT_EQ(AddRows(48, {[&](ui::Dialog& d) {
                  said = RefusedOk(d, {"pop.one.test", "u1", std::string(300, 'p')});
                  // Read after the refusal and before the fields are filled again, so it shows
                  // that host and user survived the failed OK.
                  kept = d.GetDlgItemText(enter_data::kEditIds[0]) + " " +
                         d.GetDlgItemText(enter_data::kEditIds[1]);
                  FillEnterData(d, {"pop.one.test", "u1", "short"});
              }}),
              1);
    EXPECT_NE(said.find("no more than 255 characters"), std::string::npos) << said;
    EXPECT_EQ(kept, "pop.one.test u1");
    // A single row shows that the refused attempt added none.
    EXPECT_EQ(ColumnTexts(48, 1), Texts{"pop.one.test"});
    EXPECT_EQ(Record<PopCollectorRecord>(48, 1).password, "short");
}

TEST_F(RecordPagesTest, CollectorsKeepMixedDeliveryAndTakeAPasswordCaseChange) {
    Open({48, 58});
    AddRows(48, {Enter({"pop.one.test", "u1", "secret"}, true, {-1, -1, -1, 1}),
                 Enter({"pop.two.test", "u2", "secret"}, false, {-1, -1, -1, 1})});
    // The two collectors are given different delivery modes, each with the one target its mode
    // uses, and are then saved so that ModifiedFlag starts at 0 for the dialog check.
    Record<PopCollectorRecord>(48, 1).delivery_mode = kDeliverToMailbox;
    Record<PopCollectorRecord>(48, 1).mailbox = "alice";
    Record<PopCollectorRecord>(48, 2).delivery_mode = kDeliverByForward;
    Record<PopCollectorRecord>(48, 2).forward_address = "bob@veltrane.test";
    EXPECT_TRUE(Save().problems.empty());

    using namespace domain_dialogs;
    SelectRows(48, {1, 2});
    Details(48, {[&](ui::Dialog& d) {
                EXPECT_EQ(d.GetWindowText(), "Editing Multiple POP Collectors");
                // The rows use different modes, so none of the three mode buttons may be set.
                // Setting one would give both collectors that mode at OK.
                for (int id : {kHeadersId, kMailboxModeId, kForwardModeId, kRedirectModeId})
                    EXPECT_EQ(d.IsDlgButtonChecked(id), 0) << id;
                // One row has "alice" and the other no mailbox, so the field is blank; the check
                // below shows that OK does not store that blank over "alice".
                EXPECT_EQ(d.GetDlgItemText(kMailboxUserId), "");
                EXPECT_EQ(ComboItems(d, kRavelinRuleId), (Texts{"", "Loose", "Strict"}));
                Ok(d);
            }});
    EXPECT_EQ(model_.ModifiedFlag, 0);
    EXPECT_EQ(Record<PopCollectorRecord>(48, 1).delivery_mode, kDeliverToMailbox);
    EXPECT_EQ(Record<PopCollectorRecord>(48, 2).delivery_mode, kDeliverByForward);
    EXPECT_EQ(Record<PopCollectorRecord>(48, 1).mailbox, "alice");

    SelectRows(48, {1});
    Details(48, {[&](ui::Dialog& d) {
                EXPECT_EQ(d.GetDlgItemText(kPasswordId), "secret");
                // Only the first letter's case changes. The comparison of old and new has to be
                // exact, since one that ignores case would see no change and keep "secret".
                d.SetDlgItemText(kPasswordId, "Secret");
                Ok(d);
            }});
    EXPECT_EQ(model_.ModifiedFlag, 1);
    EXPECT_TRUE(Save().problems.empty());
    AdminModel fresh;
    LoadInto(fresh);
    Texts passwords;
    for (StringTableRow* r = fresh.POPCollectorTable->GetHead(); r; r = r->Next())
        passwords.push_back(dynamic_cast<PopCollectorRecord*>(r->Record())->password);
    // Only the selected collector changes; the second keeps its own password through the same
    // save.
    EXPECT_EQ(passwords, (Texts{"Secret", "secret"}));
}

// Collectors and an access item written by hand with texts longer than a
// person may type: their dialogs show them whole, and a change elsewhere
// saves them back whole, as the collector and the server use them.
class LongRecordTextsTest : public RecordPagesTest {
  public:
    // The rule lists of the base class are still needed, so its files come first. The lines are
    // then added to the existing files, which keeps the entries already there.
    void PrepareBase() override {
        RecordPagesTest::PrepareBase();
        // The first password is enciphered with the same server name that stands in its line. The
        // first collector delivers to a mailbox and the second redirects, so together they cover
        // all the long fields.
        Append("connect.dat",
               "[POPHosts]\r\nPOPCollector=pop.one.test,joe,Enabled," +
                   common::EncryptCollectorPassword(password, "pop.one.test") +
                   ",No,No,0,No,No,No,No,0,Mailbox," + mailbox + ",,,,,,\r\n"
                   "POPCollector=pop.two.test,ann,Enabled,,No,No,0,No,No,No,No,0,Redirect,,," +
                   server + "," + from + "," + to + ",Leave,\r\n");
        // This password is only encoded, without a server name as key. The eight digits are the
        // privileges, one digit each, here all on.
        Append("veltrane.dat", "[Management]\r\nKavrinPassword=long," +
                                   common::EncodePasswordText(password) + ",11111111\r\n");
    }
    // Rewrites the whole file with the text at its end. The line break in front keeps the new
    // section header off the last existing line.
    void Append(const std::string& file, const std::string& text) {
        dir_.WriteFile(ConfigPath(file), ReadConfig(file) + "\r\n" + text);
    }
    // Each text repeats a different letter, so a value that ends up in the wrong field shows in
    // the comparison. With their endings the server has 265 characters and the two addresses 269.
    const std::string password = std::string(260, 'p');
    const std::string mailbox = std::string(260, 'm');
    const std::string server = std::string(260, 's') + ".test";
    const std::string from = std::string(260, 'f') + "@far.test";
    const std::string to = std::string(260, 't') + "@far.test";
};

// Names the server meets twice or never matches, each a row with its note.
class NotedNamesTest : public GridPageFixture {
  public:
    // Each list has a good name next to names that differ only in letter case, end with a blank or
    // consist of one.
    void PrepareBase() override {
        // The shared rest of the line starts with its comma, so the account name in front is all
        // that differs between the four lines.
        const std::string account = ",B,b,,Enabled,Disabled,Disabled,,No,No,No,No,,,No,0,\r\n";
        dir_.WriteFile("config/USERS.DAT", "[UserNames]\r\nUserAccount=bob" + account +
                                               "UserAccount=BOB" + account +
                                               "UserAccount=dave " + account +
                                               "UserAccount= " + account);
        dir_.WriteFile("config/ALIAS.DAT",
                       "[Aliasing]\r\nAliasAccount=postmaster,bob\r\n"
                       "AliasAccount=PostMaster,bob\r\nAliasAccount=info ,bob\r\n"
                       "AliasAccount=" + std::string(242, 'a') + ",bob\r\n"
                       "AliasAccount= ,bob\r\n");
        dir_.WriteFile("config/DOMAIN.DAT",
                       "[Domains]\r\nHostedDomain=veltrane.test,Enabled,Postmaster\r\n"
                       "HostedDomain=h3.test ,Enabled,Postmaster\r\n"
                       "HostedDomain=VELTRANE.TEST,Disabled,Discard\r\n");
        dir_.WriteFile("config/RAVELIN.DAT",
                       "[Rules]\r\nRavelinRule=Strict,R,first\r\nRavelinRule=STRICT,R,second\r\n"
                       "RavelinRule= ,R,third\r\n"
                       "\r\n[Configuration]\r\n");
    }
};

TEST_F(NotedNamesTest, EachRowSaysHowTheServerReadsItsName) {
    // Accounts, aliases, hosted domains and rules are checked in turn, each list with its own
    // notes and its own decision on which of two equal names counts.
    Open({27, 8, 1, 58});
    // Each note's cell shows what the server does, and its whole text where
    // that fits the column; NoteOf (the cell's tooltip) gives the whole.
    auto notes = [this](int page) {
        Texts whole;
        for (int r = 1; r < Grid(page).GetRowCount(); ++r) whole.push_back(List(page).NoteOf(r));
        return whole;
    };
    // The cell may show a shortened note, but it must be the beginning of the whole one and fit
    // the column with 2 pixels to spare. A row without a note passes only if its cell is empty
    // too.
    auto fitted = [this](int page, int column) {
        for (int r = 1; r < Grid(page).GetRowCount(); ++r) {
            const std::string shown = Grid(page).GetItemText(r, column);
            const std::string whole = List(page).NoteOf(r);
            EXPECT_EQ(whole.rfind(shown, 0), 0u) << shown << " of " << whole;
            EXPECT_LE(Grid(page).MeasureText(shown, false).cx + 2, Grid(page).GetColumnWidth(column))
                << shown;
        }
    };
    const std::string blank = "never matched: the name ends with a blank";
    // For accounts the first line counts: "bob" has no note, and the later "BOB" is marked as the
    // second line.
    EXPECT_EQ(notes(27), (Texts{"", kSecondAccountLineNote, blank,
                                "the server will not start: the line has no account name"}));
    fitted(27, 3);
    EXPECT_EQ(Grid(27).GetItemText(4, 3), "the server will not start");
    // 242 characters, "@" and "veltrane.test" pass 255.
    EXPECT_EQ(notes(8), (Texts{"", kSecondAliasLineNote, blank,
                               "never matched: address over 255 characters",
                               "the server will not start: the line has no alias name"}));
    fitted(8, 2);
    // Typed, such a name is refused; one character less is taken.
    CVersaGridCtrl& aliases = Grid(8);
    // Row 3 holds "info ". With 242 characters the address is 242 + 1 + 13 = 256 long and the old
    // name stays; with 241 it is exactly 255 and the name is taken.
    aliases.OnEndInPlaceEdit(3, 0, std::string(242, 'b'), 0);
    EXPECT_EQ(aliases.GetItemText(3, 0), "info ");
    aliases.OnEndInPlaceEdit(3, 0, std::string(241, 'b'), 0);
    EXPECT_EQ(aliases.GetItemText(3, 0), std::string(241, 'b'));
    // So is a name of blanks, or one a blank begins or ends, with the reason.
    boxes_.clear();
    // Each of the three names is refused with one message, which gives the count of 3 below; the
    // first message belongs to the name that is only a blank.
    for (const std::string typed : {" ", " info", "info "}) {
        aliases.OnEndInPlaceEdit(1, 0, typed, 0);
        EXPECT_EQ(aliases.GetItemText(1, 0), "postmaster") << typed;
    }
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_NE(boxes_[0].text.find("is empty or only blanks: the server will not start"),
              std::string::npos) << boxes_[0].text;
    CVersaGridCtrl& accounts = Grid(27);
    accounts.OnEndInPlaceEdit(1, 1, " ", 0);
    EXPECT_EQ(accounts.GetItemText(1, 1), "bob");
    // A refused edit must not leave the grid marked as changed, or the sheet would have something
    // to save.
    EXPECT_FALSE(accounts.GetModified());
    // Hosted domains work the other way round: the last line for a name counts, so the note stands
    // on the first row and row 3 has none.
    EXPECT_EQ(notes(1), (Texts{"not in force: a later line names the domain", blank, ""}));
    fitted(1, 2);
    // Rules follow the accounts, with the first of two equal names in use.
    EXPECT_EQ(notes(58), (Texts{"", "not used: an earlier rule has this name",
                                "not used: the rule has no name"}));
    fitted(58, 1);
    // Removing the later domain line puts the earlier one in force.
    SelectRows(1, {3});
    Click(1, kIdcRemove);
    EXPECT_EQ(notes(1), (Texts{"", blank}));
}

TEST_F(LongRecordTextsTest, AreShownAndSavedWhole) {
    using namespace domain_dialogs;
    Open({48, 32});
    // Settles the order first: joe with the mailbox is row 1 and ann with the redirect is row 2.
    ASSERT_EQ(ColumnTexts(48, 2), (Texts{"joe", "ann"}));
    SelectRows(48, {1});
    Details(48, {[&](ui::Dialog& d) {
                EXPECT_EQ(d.GetDlgItemText(kPasswordId), password);
                EXPECT_EQ(d.GetDlgItemText(kMailboxUserId), mailbox);
                // A change in another field makes the record be written back, so the long texts
                // pass through the dialog's OK without having been typed.
                d.CheckDlgButton(kLastId, 1);
                Ok(d);
            }});
    // No message may appear: the length limit is for typed texts, not for those already stored.
    EXPECT_TRUE(boxes_.empty());
    SelectRows(48, {2});
    // The settings button opens the redirect dialog, which the second answer checks and confirms
    // before the first one goes on to tick its box and close.
    Details(48, {[&](ui::Dialog& d) {
                     d.GetDlgItemAs<ui::Button>(kSettingsId)->Click();
                     d.CheckDlgButton(kLastId, 1);
                     Ok(d);
                 },
                 [&](ui::Dialog& redirect) {
                     EXPECT_EQ(redirect.GetDlgItemText(kServerId), server);
                     EXPECT_EQ(redirect.GetDlgItemText(kMailFromId), from);
                     EXPECT_EQ(redirect.GetDlgItemText(kRcptToId), to);
                     Ok(redirect);
                 }});
    // The row is searched by name because the list can hold other items. The texts count from 0
    // and the grid rows from 1, hence item + 1; a name not found gives the list's size and stops
    // the test at the assertion.
    const Texts items = ColumnTexts(32, 0);
    const int item = static_cast<int>(std::find(items.begin(), items.end(), "long") - items.begin());
    ASSERT_LT(item, static_cast<int>(items.size()));
    SelectRows(32, {item + 1});
    Details(32, {[&](ui::Dialog& d) {
                EXPECT_EQ(d.GetDlgItemText(kPasswordId), password);
                d.CheckDlgButton(kPrivilegeIds[7], 0);
                Ok(d);
            }});
    EXPECT_TRUE(boxes_.empty());

    EXPECT_TRUE(Save().problems.empty());
    AdminModel fresh;
    LoadInto(fresh);
    ASSERT_EQ(fresh.POPCollectorTable->RowCount(), 2);
    const auto* joe = fresh.POPCollectorTable->GetHead()->RecordAs<PopCollectorRecord>();
    const auto* ann = fresh.POPCollectorTable->GetHead()->Next()->RecordAs<PopCollectorRecord>();
    EXPECT_EQ(joe->use_last, 1);
    EXPECT_EQ(joe->password, password);
    EXPECT_EQ(joe->mailbox, mailbox);
    EXPECT_EQ(ann->use_last, 1);
    // Compared as lists, so a failure prints the three redirect texts together.
    EXPECT_EQ((Texts{ann->redirect_server, ann->redirect_mail_from, ann->redirect_rcpt_to}),
              (Texts{server, from, to}));
    // Without this flag the test would pass even if the item had vanished, since the loop would
    // then check nothing.
    bool found = false;
    for (StringTableRow* r = fresh.KavrinAccessTable->GetHead(); r; r = r->Next()) {
        if (r->Column(0) != "long") continue;
        found = true;
        EXPECT_EQ(r->RecordAs<KavrinAccessRecord>()->password, password);
        EXPECT_EQ(r->RecordAs<KavrinAccessRecord>()->privileges[7], 0);
    }
    EXPECT_TRUE(found);
}

TEST_F(RecordPagesTest, AMixedPrivilegeSetOnReachesBothItemsAndAnEmptyPasswordIsRefused) {
    Open({32});
    ASSERT_EQ(ColumnTexts(32, 0), Texts{"admin"});
    AddRows(32, {Enter({"ops", "ops-secret"})});
    // A reference to the live record, read again after the dialog to see what OK stored in it.
    auto& ops = Record<KavrinAccessRecord>(32, 2);
    // Index 5 is the only place where the two items differ, so only that box is undecided in the
    // dialog.
    ops.privileges = {1, 1, 1, 1, 1, 0, 1, 1};  // all but force mail send
    const std::string adminPassword = Record<KavrinAccessRecord>(32, 1).password;
    ASSERT_FALSE(adminPassword.empty());

    using namespace domain_dialogs;
    SelectRows(32, {1, 2});
    Details(32, {[&](ui::Dialog& d) {
                EXPECT_EQ(d.GetWindowText(), "Editing Multiple Kavrin Items");
                EXPECT_EQ(d.GetDlgItemText(kPasswordId), "");
                EXPECT_EQ(d.IsDlgButtonChecked(kPrivilegeIds[5]), 2);
                EXPECT_EQ(d.IsDlgButtonChecked(kPrivilegeIds[4]), 1);
                // Deciding the undecided box applies it to both items; the password field stays
                // blank and must leave both passwords as they were.
                d.CheckDlgButton(kPrivilegeIds[5], 1);
                Ok(d);
            }});
    EXPECT_EQ(Record<KavrinAccessRecord>(32, 1).privileges[5], 1);
    EXPECT_EQ(ops.privileges[5], 1);
    EXPECT_EQ(ops.password, "ops-secret");

    // One item: emptying its password keeps the old one and says why; the
    // other change is stored.
    SelectRows(32, {1});
    // For a single item a blank password counts as an edit and is refused, while the privilege
    // cleared in the same dialog is still stored.
    Details(32, {[&](ui::Dialog& d) {
                d.SetDlgItemText(kPasswordId, "");
                d.CheckDlgButton(kPrivilegeIds[7], 0);
                Ok(d);
            }});
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, kKavrinPasswordNeeded);
    EXPECT_EQ(Record<KavrinAccessRecord>(32, 1).password, adminPassword);
    EXPECT_EQ(Record<KavrinAccessRecord>(32, 1).privileges[7], 0);

    EXPECT_TRUE(Save().problems.empty());
    Texts lines = Values("VELTRANE.DAT", "[Management]", "KavrinPassword");
    ASSERT_EQ(lines.size(), 2u);
    // The last field has one digit for each privilege in index order. The first item lost index 7,
    // so its last digit is 0; the second has all eight since index 5 was switched on above.
    EXPECT_EQ(lines[0].substr(lines[0].rfind(',')), ",11111110");
    EXPECT_EQ(lines[1].substr(lines[1].rfind(',')), ",11111111");
}

}  // namespace
}  // namespace veltrane::admin
