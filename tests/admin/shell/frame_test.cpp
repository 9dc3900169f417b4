// The main window after start-up on the sample base: the navigator's
// entries and its highlight after a refused page change, the quick
// references in the store and their two commands, pages and titles, the
// sheet, the commands of the frame, and the folder browser.
#include <gtest/gtest.h>

#include <map>

#include "admin/model/change_builders.h"
#include "admin/res/res_admin.h"
#include "admin/shell/page_tree_data.h"
#include "admin/shell/shell_dialogs.h"
#include "admin_shell_fixture.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/ui/controls.h"
#include "platform/ui/extra_controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/print_setup.h"

namespace veltrane::admin::testing {
namespace {

// Drives the console through its page tree, frame commands and simulated input, then reads back
// the sheet, the model, the registry store and the files. Every test but the folder browser's
// begins by starting the console on a fresh copy of the base, and the helpers that reach the tree
// need that start first. Quick references are the exception in order: they are stored before the
// start, because the console reads them then. Message boxes do not hold a test up, since the base
// fixture answers them and keeps them in a list for checking.
class FrameTest : public AdminShellTest {
  protected:
    // Keeps the path in base, so that a test can read the saved files or start the console a
    // second time on the same copy. It returns nothing because the ASSERT macros need a void
    // function.
    void StartOnSample() {
        base = CopySample();
        ASSERT_TRUE(Start({base}));
        ASSERT_EQ(app->InitialisedFlag, 1);
    }
    // Fetched anew on each call, because a second start replaces the app and its frame, and a kept
    // reference would point at the old tree.
    ui::TreeView& Tree() { return app->GetMainFrame()->GetPageTree().Tree(); }
    // Direct children only, in sibling order. An item of 0 ends the walk, so an entry without
    // children gives an empty list.
    std::vector<ui::TreeItem> Children(ui::TreeItem parent) {
        std::vector<ui::TreeItem> items;
        for (ui::TreeItem i = Tree().GetChildItem(parent); i; i = Tree().GetNextSiblingItem(i))
            items.push_back(i);
        return items;
    }
    // Compares the whole text and takes the first match, or gives 0. Deeper entries are reached by
    // nesting calls, as with "SMTP To Spool" inside "Advanced" below.
    ui::TreeItem Child(ui::TreeItem parent, const std::string& text) {
        for (ui::TreeItem i : Children(parent))
            if (Tree().GetItemText(i) == text) return i;
        return 0;
    }
    // Joins name and page number into one string, so a single comparison covers text, target and
    // order: page 12 named Timeouts reads "Timeouts=12", and an entry without a name reads "=2".
    std::vector<std::string> QuickRefTexts() {
        std::vector<std::string> texts;
        for (ui::TreeItem i : Children(app->GetMainFrame()->GetPageTree().QuickRefRoot()))
            texts.push_back(Tree().GetItemText(i) + "=" + std::to_string(Tree().GetItemData(i)));
        return texts;
    }
    // The value is the page number, a comma and the name, kept under QuickRef0, QuickRef1 and so
    // on.
    void StoreQuickRef(int n, const std::string& value) {
        auto key = sys::RegistryKey::Create(sys::RegistryRoot::kMachine, kQuickRefKey);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->WriteString("QuickRef" + std::to_string(n), value).ok());
    }
    // Opens the key without creating it, so that looking does not change the store. A missing key
    // and a missing value give different texts, which shows in a failed comparison.
    std::string StoredQuickRef(int n) {
        auto key = sys::RegistryKey::Open(sys::RegistryRoot::kMachine, kQuickRefKey);
        if (!key) return "(no key)";
        auto value = key->ReadString("QuickRef" + std::to_string(n));
        return value ? *value : "(none)";
    }
    std::string base;
};

// The first entry of the page tree that shows the page.
ui::TreeItem EntryOf(ui::TreeView& tree, std::intptr_t page, ui::TreeItem parent) {
    // A parent of 0 means the whole tree. Each item is tested before its children and those before
    // its next sibling, so the entry found is the topmost in reading order. A 0 from the inner
    // call only means that this branch lacks the page, and the loop goes on.
    for (ui::TreeItem item = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); item;
         item = tree.GetNextSiblingItem(item)) {
        if (tree.GetItemData(item) == page) return item;
        if (ui::TreeItem found = EntryOf(tree, page, item)) return found;
    }
    return 0;
}

TEST_F(FrameTest, ARefusedPageChangeLeavesTheTreeOnThePageShown) {
    StartOnSample();
    // A control can take the keyboard focus only in an active window, and this test puts the focus
    // in a field.
    ui::ActivateTopLevel(*app->GetMainFrame());
    ui::TreeView& tree = Tree();
    // Clicks the entry, its groups opened first.
    auto choose = [&](ui::TreeItem item) {
        // An entry inside a closed group has no place on the screen to click, so every group above
        // it is opened and the entry scrolled into view before its rectangle is read.
        for (ui::TreeItem p = tree.GetParentItem(item); p; p = tree.GetParentItem(p))
            tree.Expand(p, true);
        tree.EnsureVisible(item);
        ui::Rect r = tree.GetItemRect(item, true);
        ui::SimulateClick(tree, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    };
    const ui::TreeItem safetyNet = EntryOf(tree, 42, 0), domains = EntryOf(tree, 3, 0);
    ASSERT_TRUE(safetyNet && domains);
    choose(safetyNet);
    ASSERT_EQ(Sheet().GetActiveIndex(), 42);
    // Letters in "Safe file expiry age": the page keeps the operator.
    ui::Window* age = Sheet().AnyPage(42)->GetDlgItem(1168);
    // The field holds the focus when the next entry is clicked, so the bad text is met while the
    // operator is leaving the page.
    age->SetFocus();
    Sheet().AnyPage(42)->SetDlgItemText(1168, "abc");
    choose(domains);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, "Please enter an integer between 1 and 365.");
    EXPECT_EQ(Sheet().GetActiveIndex(), 42);
    // The click lands on another entry, so the highlight could move even though the page stays. It
    // is therefore checked apart from the active page.
    EXPECT_EQ(tree.GetSelectedItem(), safetyNet);
    // 14 lies within 1 to 365, so the same click now goes through, which shows that the refusal
    // did not lock the page.
    Sheet().AnyPage(42)->SetDlgItemText(1168, "14");
    choose(domains);
    EXPECT_EQ(Sheet().GetActiveIndex(), 3);
    EXPECT_EQ(tree.GetSelectedItem(), domains);
}

TEST_F(FrameTest, TheNavigatorHoldsEveryEntryAndGroupsAllByLetter) {
    StartOnSample();
    ui::TreeItem roots[4];
    // Root 1 holds the entries by page, root 2 the two lists "All" and "Grouped", and root 3 the
    // quick references.
    for (int i = 0; i < 4; ++i) roots[i] = app->GetMainFrame()->GetPageTree().Root(i);
    EXPECT_EQ(Tree().GetItemText(roots[0]), "Session Information");
    EXPECT_EQ(Tree().GetItemData(roots[0]), 0);
    EXPECT_EQ(Tree().GetItemText(roots[3]), "Quick Reference Pages");
    ui::TreeItem all = Child(roots[2], "All");
    ui::TreeItem grouped = Child(roots[2], "Grouped");
    std::vector<ui::TreeItem> entries = Children(all);
    EXPECT_EQ(entries.size(), 254u);
    std::vector<std::string> letters;
    // Counts the grouped entries and is also the index into the "All" list. Read group after
    // group, the entries must repeat that list in the same order, so one that is missing, doubled
    // or misplaced shows at once.
    std::size_t inGroups = 0;
    for (ui::TreeItem group : Children(grouped)) {
        letters.push_back(Tree().GetItemText(group));
        EXPECT_EQ(Tree().GetItemData(group), kGroupItem);
        for (ui::TreeItem entry : Children(group)) {
            EXPECT_EQ(Tree().GetItemText(entry), Tree().GetItemText(entries[inGroups]));
            EXPECT_EQ(Tree().GetItemData(entry), Tree().GetItemData(entries[inGroups]));
            ++inGroups;
        }
    }
    EXPECT_EQ(inGroups, 254u);
    // J, Q, Y and Z are absent: a letter with no entries gets no group.
    EXPECT_EQ(letters, (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H", "I", "K",
                                                 "L", "M", "N", "O", "P", "R", "S", "T", "U", "V",
                                                 "W", "X"}));
    // "User account defaults" leads to the user account defaults page.
    ui::TreeItem defaults = 0;
    for (ui::TreeItem e : entries)
        if (Tree().GetItemText(e) == "User account defaults") defaults = e;
    EXPECT_EQ(Tree().GetItemData(defaults), pages::kUserCreateDefaults);

    // Choosing entries shows their pages and sets the title; a group shows nothing.
    ui::TreeItem byPage = roots[1];
    ASSERT_TRUE(ui::SimulateChooseTreeItem(Tree(), Child(byPage, "Aliasing")));
    EXPECT_EQ(Sheet().GetActiveIndex(), 8);
    EXPECT_EQ(Title(), "Veltrane Administrator - Aliasing");
    EXPECT_TRUE(Tree().HasFocus());
    ASSERT_TRUE(ui::SimulateChooseTreeItem(Tree(), Child(byPage, "Auditing")));
    EXPECT_EQ(Sheet().GetActiveIndex(), 8);
    ui::TreeItem spool = Child(Child(byPage, "Advanced"), "SMTP To Spool");
    ASSERT_TRUE(ui::SimulateChooseTreeItem(Tree(), spool));
    EXPECT_EQ(Sheet().GetActiveIndex(), 74);
    EXPECT_EQ(Title(), "Veltrane Administrator - Aliasing");  // page 74 leaves the title
    // The title is spelled with capitals where the entry has none, so it does not simply copy the
    // entry's text.
    ASSERT_TRUE(ui::SimulateChooseTreeItem(Tree(), Child(Child(byPage, "Advanced"),
                                                         "NLM console configuration")));
    EXPECT_TRUE(Sheet().AnyPage(81)->Exists());
    EXPECT_EQ(Title(), "Veltrane Administrator - NLM Console Configuration");
    ASSERT_TRUE(ui::SimulateChooseTreeItem(Tree(), roots[0]));
    EXPECT_EQ(Title(), "Veltrane Administrator - Welcome");
}

TEST_F(FrameTest, QuickReferencesComeFromTheStoreUntilTheFirstMissingNumber) {
    // Number 1 has no comma and is skipped without ending the list. Number 2 is accepted despite
    // its leading space, and only its first comma separates, so the name keeps the second. Number
    // 3 is missing, which ends the reading before 4 and 5.
    StoreQuickRef(0, "12,Timeouts");
    StoreQuickRef(1, "no comma here");
    StoreQuickRef(2, " 27,Users, and more");
    StoreQuickRef(4, "3,after the gap");
    StoreQuickRef(5, "x,not a number");
    StartOnSample();
    EXPECT_EQ(QuickRefTexts(), (std::vector<std::string>{"Timeouts=12", "Users, and more=27"}));
}

TEST_F(FrameTest, AddCurrentPageStoresTheActivePageAndANameWithCommas) {
    StoreQuickRef(0, "12,Timeouts");
    StoreQuickRef(2, "5,stale");  // past the end: read by nobody, kept
    StartOnSample();
    Sheet().SetActivePage(27);
    // The text is captured by value because the answer runs after this lambda has returned.
    auto name = [](std::string text) {
        return [text](ui::Dialog& d) {
            d.SetDlgItemText(kIdcQuickRefName, text);
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        };
    };
    // One chain per dialog: each opens at the address of the one before.
    for (const std::function<void(ui::Dialog&)>& answer :
         {std::function<void(ui::Dialog&)>(name("")), Press(ui::kIdCancel),
          std::function<void(ui::Dialog&)>(name("Accounts, all of them"))}) {
        // Pressing OK with an empty name and pressing Cancel both add nothing, so only the third
        // pass leaves an entry. The chain goes out of scope at the end of each pass, before the
        // next is set up.
        ui::ModalChain chain({answer});
        ASSERT_TRUE(app->GetMainFrame()->ExecuteCommand(kIdAddQuickRef));
        EXPECT_EQ(chain.Answered(), 1);
    }
    EXPECT_EQ(QuickRefTexts(),
              (std::vector<std::string>{"Timeouts=12", "Accounts, all of them=27"}));
    EXPECT_EQ(StoredQuickRef(0), "12,Timeouts");
    // The page number comes from the sheet's active page, and the new entry takes the first number
    // after the existing one. The comma in the name does no harm, as only the first comma in the
    // value separates.
    EXPECT_EQ(StoredQuickRef(1), "27,Accounts, all of them");
    // The old value beyond the gap is gone after the add. Had it stayed, number 1 would now close
    // the gap and page 5 would appear as a third entry at the next start.
    EXPECT_EQ(StoredQuickRef(2), "(none)");
    EXPECT_EQ(Sheet().GetActiveIndex(), 27);
    // The old console is destroyed before the new one is built. Assigning over it in Start would
    // have both alive for a moment.
    app.reset();
    ASSERT_TRUE(Start({base}));
    EXPECT_EQ(QuickRefTexts(),
              (std::vector<std::string>{"Timeouts=12", "Accounts, all of them=27"}));
}

TEST_F(FrameTest, EditQuickReferencesMovesRemovesRenamesAndCancelKeepsAll) {
    StoreQuickRef(0, "1,one");
    StoreQuickRef(1, "2,");  // an empty name: it and the entries after it survive
    StoreQuickRef(2, "3,three");
    StoreQuickRef(3, "4,four");
    StoreQuickRef(4, "5,five");
    StartOnSample();
    // Row 0 is the heading, so the entries begin at row 1.
    auto texts = [](CVersaGridCtrl& g) {
        std::vector<std::string> t;
        for (int r = 1; r < g.GetRowCount(); ++r) t.push_back(g.GetItemText(r, 0));
        return t;
    };
    // Clears the old selection first, then adds the selected bit to each cell's state and leaves
    // its other bits alone.
    auto select = [](CVersaGridCtrl& g, std::vector<int> rows) {
        g.ResetSelectedRange();
        for (int r : rows) g.SetItemState(r, 0, g.GetItemState(r, 0) | gvis::kSelected);
    };
    auto click = [](ui::Dialog& d, int id) { d.GetDlgItemAs<ui::Button>(id)->Click(); };
    // The first run moves rows and cancels, the second moves, removes, renames and confirms. Both
    // use the lambdas above by reference, so they must run within this test.
    std::vector<std::function<void(ui::Dialog&)>> runs = {
        [&](ui::Dialog& d) {
            auto& g = dynamic_cast<CEditQuickRefPagesDlg&>(d).Grid();
            EXPECT_EQ(texts(g), (std::vector<std::string>{"one", "", "three", "four", "five"}));
            // The move buttons show the console's own arrows, not a themed icon.
            for (int id : {kIdcMoveUp, kIdcMoveDown}) {
                auto* button = d.GetDlgItemAs<ui::BitmapButton>(id);
                ASSERT_NE(button, nullptr) << id;
                EXPECT_EQ(button->GetBitmap(ui::ButtonFace::Up).Width(), 24) << id;
                EXPECT_FALSE(button->GetBitmap(ui::ButtonFace::Down).IsNull()) << id;
            }
            // Row 3 has room to move up, but row 1 has not, and the selection moves as a whole or
            // not at all.
            select(g, {1, 3});
            click(d, kIdcMoveUp);  // the first row is selected: nothing moves
            EXPECT_EQ(texts(g), (std::vector<std::string>{"one", "", "three", "four", "five"}));
            select(g, {2, 3});
            click(d, kIdcMoveUp);
            // Rows 2 and 3 go to 1 and 2, and "one" drops to row 3. The selection has to travel
            // with the moved rows, or a second press would move the wrong ones.
            EXPECT_EQ(texts(g), (std::vector<std::string>{"", "three", "one", "four", "five"}));
            EXPECT_TRUE(g.GetItemState(1, 0) & gvis::kSelected);
            EXPECT_TRUE(g.GetItemState(2, 0) & gvis::kSelected);
            EXPECT_FALSE(g.GetItemState(3, 0) & gvis::kSelected);
            click(d, ui::kIdCancel);
        },
        [&](ui::Dialog& d) {
            auto& g = dynamic_cast<CEditQuickRefPagesDlg&>(d).Grid();
            select(g, {4, 5});
            click(d, kIdcMoveDown);  // the last row is selected: nothing moves
            select(g, {1});
            click(d, kIdcMoveDown);
            EXPECT_EQ(texts(g), (std::vector<std::string>{"", "one", "three", "four", "five"}));
            // The rows now read "", "one", "three", "four", "five". Removing row 3 takes out
            // "three" and brings "five" up to row 4, which is the row renamed next.
            select(g, {3});
            click(d, kIdcQuickRefRemove);
            g.SetItemText(4, 0, "FIVE");
            click(d, ui::kIdOk);
        },
    };
    {
        ui::ModalChain chain({runs[0]});
        ASSERT_TRUE(app->GetMainFrame()->ExecuteCommand(kIdEditQuickRefs));
        EXPECT_EQ(chain.Answered(), 1);
    }
    // Cancel must leave both the tree and the store as they were, although the rows had been moved
    // in the dialog.
    EXPECT_EQ(QuickRefTexts(),
              (std::vector<std::string>{"one=1", "=2", "three=3", "four=4", "five=5"}));
    EXPECT_EQ(StoredQuickRef(4), "5,five");
    ui::ModalChain chain({runs[1]});
    ASSERT_TRUE(app->GetMainFrame()->ExecuteCommand(kIdEditQuickRefs));
    EXPECT_EQ(chain.Answered(), 1);
    // Each entry keeps its page number through moves, the removal and the new name: "one" now
    // stands second but still leads to page 1.
    EXPECT_EQ(QuickRefTexts(), (std::vector<std::string>{"=2", "one=1", "four=4", "FIVE=5"}));
    EXPECT_EQ(StoredQuickRef(0), "2,");
    EXPECT_EQ(StoredQuickRef(3), "5,FIVE");
    // Five entries became four, so the last number has to be deleted. The start-up reading goes on
    // to the first missing number and would otherwise find a fifth entry.
    EXPECT_EQ(StoredQuickRef(4), "(none)");
}

TEST_F(FrameTest, TheSheetThePagesAndTheFrameCommands) {
    StartOnSample();
    auto* frame = app->GetMainFrame();
    // Indexes run from 0 to 81.
    EXPECT_EQ(Sheet().GetPageCount(), 82);
    EXPECT_EQ(Sheet().GetWizardButtons(), ui::psw::kDisabledFinish);
    EXPECT_EQ(Sheet().Page(40)->GetWindowText(), "Dialog");
    // The aliasing page shows the sample's list; a grid change marks the console.
    CVersaGridCtrl* aliases = Sheet().Page(8)->Grid();
    ASSERT_TRUE(aliases && aliases->HasWindow());
    ASSERT_EQ(aliases->GetRowCount(), 2);
    EXPECT_EQ(aliases->GetItemText(0, 0), "Alias Name");
    EXPECT_EQ(aliases->GetItemText(1, 0), "postmaster");
    EXPECT_EQ(aliases->GetItemText(1, 1), "alice");
    EXPECT_FALSE(aliases->GetModified());
    // A list page gives its grid, while page 7 has none to give and yields a null pointer.
    EXPECT_EQ(frame->GetListPage(8), aliases);
    EXPECT_EQ(frame->GetListPage(7), nullptr);
    EXPECT_FALSE(frame->QueryCommand(kIdSaveAndApply).enabled);
    EXPECT_FALSE(frame->QueryCommand(ui::kIdFilePrint).enabled);
    // The notice alone marks the console. No cell was changed here, so Save && Apply depends on
    // the model's flag and not on a comparison of texts.
    aliases->NotifyModified();
    EXPECT_EQ(app->model.ModifiedFlag, 1);
    EXPECT_TRUE(frame->QueryCommand(kIdSaveAndApply).enabled);
    // Records of the rows are the page's own copies.
    CVersaGridCtrl* users = Sheet().Page(27)->Grid();
    ASSERT_GT(users->GetRowCount(), 1);
    EXPECT_NE(users->GetItemData(1), nullptr);
    EXPECT_NE(users->GetItemData(1), app->model.UserAccountTable->GetHead()->Record());

    ui::ActivateTopLevel(*frame);
    ASSERT_TRUE(frame->ExecuteCommand(kIdPageSelectionBar));
    EXPECT_TRUE(Tree().HasFocus());
    ASSERT_TRUE(frame->ExecuteCommand(kIdPageEditFrame));
    EXPECT_FALSE(Tree().HasFocus());
    // The focus is in the page at this point, so moving to the next pane must bring it back to the
    // tree.
    ASSERT_TRUE(frame->ExecuteCommand(ui::kIdNextPane));
    EXPECT_TRUE(Tree().HasFocus());

    int printSetups = 0;
    // The hook stands in for the print setup dialog and counts its calls in a local variable, so
    // the previous hook must be put back before this test returns.
    auto previous = ui::SetPrintSetupHook([&](ui::Window*) {
        ++printSetups;
        return ui::kIdOk;
    });
    EXPECT_TRUE(frame->ExecuteCommand(ui::kIdFilePrintSetup));
    ui::SetPrintSetupHook(previous);
    EXPECT_EQ(printSetups, 1);
    ui::ModalChain about({[](ui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "About Admin");
        d.EndDialog(ui::kIdOk);
    }});
    EXPECT_TRUE(frame->ExecuteCommand(ui::kIdAppAbout));
    EXPECT_EQ(about.Answered(), 1);
    // The user defaults page's boxes reach the account builder.
    ui::PropertyPage* defaults = Sheet().AnyPage(pages::kUserCreateDefaults);
    // The options are read right after the controls are set, with no save between, so they come
    // from what the page shows.
    defaults->CheckDlgButton(kIdcCreateWelcome, 1);
    defaults->SetDlgItemText(kIdcWelcomeFile, "/tmp/welcome.txt");
    WelcomeMessageOptions options = frame->GetWelcomeMessageOptions();
    EXPECT_TRUE(options.create);
    EXPECT_EQ(options.file, "/tmp/welcome.txt");
}

// Save && Apply is offered while the field that has the focus shows a typed
// text its recorded value does not give, and records it before saving.
TEST_F(FrameTest, ATextStillInItsFieldMakesSaveAndApplyAvailableAndIsSaved) {
    StartOnSample();
    auto* frame = app->GetMainFrame();
    ui::ActivateTopLevel(*frame);
    Sheet().SetActivePage(46);
    ui::PropertyPage* page = Sheet().AnyPage(46);
    ui::Window* retry = page->GetDlgItem(1234);  // "Retry &undelivered mail every"
    ASSERT_NE(retry, nullptr);
    retry->SetFocus();
    ASSERT_TRUE(retry->HasFocus());
    EXPECT_FALSE(frame->QueryCommand(kIdSaveAndApply).enabled);
    // The recorded value is 30, so two backspaces empty the field. Typing "3" then differs from
    // it, "30" matches it again, and a backspace with "7" gives 37, the value looked for in the
    // file.
    ui::SimulateKey(*retry, ui::vk::kBack);
    ui::SimulateKey(*retry, ui::vk::kBack);
    ui::SimulateText(*retry, "3");
    EXPECT_EQ(retry->GetWindowText(), "3");
    EXPECT_TRUE(frame->QueryCommand(kIdSaveAndApply).enabled);
    ui::SimulateText(*retry, "0");  // the recorded value again: nothing to save
    EXPECT_FALSE(frame->QueryCommand(kIdSaveAndApply).enabled);
    ui::SimulateKey(*retry, ui::vk::kBack);
    ui::SimulateText(*retry, "7");
    // The model is still unmarked, so the command is available only because of the text in the
    // focused field.
    EXPECT_EQ(app->model.ModifiedFlag, 0);
    ASSERT_TRUE(frame->QueryCommand(kIdSaveAndApply).enabled);
    // The focus never leaves the field before the save, so the command itself has to record the
    // text first.
    ASSERT_TRUE(frame->ExecuteCommand(kIdSaveAndApply));
    EXPECT_EQ(app->model.ModifiedFlag, 0);
    auto connect = sys::ReadWholeFile(base + "/config/CONNECT.DAT");
    ASSERT_TRUE(connect);
    EXPECT_NE(connect->find("SMTPRequeueInterval=37\r\n"), std::string::npos);
    EXPECT_FALSE(frame->QueryCommand(kIdSaveAndApply).enabled);
}

// The message after Save && Apply names a setting that waits for the
// server's next start by its control's caption and page, not by its key.
TEST_F(FrameTest, TheRestartMessageNamesTheControlAndItsPage) {
    StartOnSample();
    auto* frame = app->GetMainFrame();
    EXPECT_EQ(frame->NameOfSetting("AuditEvent"), "\"Audit Events\" on the page Auditing > Events");
    // The caption loses its "&" mark, and the groups above the page are joined with ">".
    EXPECT_EQ(frame->NameOfSetting("SMTPRequeueInterval"),
              "\"Retry undelivered mail every\" on the page Services > Service Specific "
              "Configurations > SMTP Server > SMTP Outbound Configuration");
    EXPECT_EQ(frame->NameOfSetting("AuditEventStartup"), "AuditEventStartup");  // on no page

    CVersaGridCtrl* events = Sheet().Page(31)->Grid();
    ASSERT_GT(events->GetRowCount(), 1);
    // Switches between T and F, so that the cell really changes whichever value the sample holds.
    events->SetItemText(1, 1, events->GetItemText(1, 1) == "T" ? "F" : "T");
    events->SetCellModified(true, 1, 1);
    events->NotifyModified();
    // Emptied so that the count of one below covers the save alone.
    messages.clear();
    ASSERT_TRUE(frame->ExecuteCommand(kIdSaveAndApply));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("only when it starts again: \"Audit Events\" on the page "
                                    "Auditing > Events."),
              std::string::npos)
        << messages[0].text;
}

// The letter a caption marks with "&" ('\0' for none; "&&" is an ampersand).
char AccessKey(const std::string& text) {
    // Stopping one short of the end lets the code look at the next character, so a final "&" marks
    // nothing. The doubled sign is stepped over as a pair: "A && B &C" gives 'c'. The letter is
    // lowered so that capitals and small letters compare equal.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return sys::Lower(text[i + 1]);
    }
    return '\0';
}

// Alt and a letter does one thing on every page: no control of a page takes
// the access key of one of the frame's menu titles, nor another control's of
// the same page (either would make the key do two things by turns).
TEST_F(FrameTest, NoPageControlTakesTheAccessKeyOfAMenuOrOfAnotherControl) {
    StartOnSample();
    // Maps each letter to its menu title. Titles that shared a letter would fall into one entry
    // and bring the count below five.
    std::map<char, std::string> menus;
    for (const ui::MenuItem& popup : AdminResources().menus.at(kIdrMainFrame).popups)
        if (char key = AccessKey(popup.text)) menus[key] = popup.text;
    ASSERT_EQ(menus.size(), 5u);
    using K = ui::ControlKind;
    for (int index = 0; index < Sheet().GetPageCount(); ++index) {
        // Starts empty for each page, since two pages may use the same letter. The controls come
        // from the page's template, so no page has to be shown.
        std::map<char, std::string> taken;
        for (const ui::ControlTemplate& c : Sheet().AnyPage(index)->Template().controls) {
            // Only kinds whose text is a caption are looked at. A static text with the no-prefix
            // style shows "&" as an ordinary character and so has no key.
            const bool keyed = (c.kind == K::Static && !(c.style & ui::cs::kNoPrefix)) ||
                               c.kind == K::PushButton || c.kind == K::DefPushButton ||
                               c.kind == K::CheckBox || c.kind == K::RadioButton ||
                               c.kind == K::GroupBox || c.kind == K::BitmapButton;
            const char key = keyed ? AccessKey(c.text) : '\0';
            if (!key) continue;
            // The text after the check is built only on failure, when the key is present, so the
            // lookup by brackets adds no empty entry to the map.
            EXPECT_EQ(menus.count(key), 0u)
                << "page " << index << ": \"" << c.text << "\" takes the key of the menu \""
                << menus[key] << "\"";
            EXPECT_EQ(taken.count(key), 0u) << "page " << index << ": \"" << c.text
                                            << "\" takes the key of \"" << taken[key] << "\"";
            // Recorded after the check, or the control would clash with itself. After a clash the
            // later control holds the letter.
            taken[key] = c.text;
        }
    }
}

TEST_F(FrameTest, TheFolderBrowserListsLazilyWithoutDotNamesAndMakesFolders) {
    // Folder b is made before a, so the order expected below cannot come from the order of
    // creation.
    folder.MakeFolder("browse/b");
    folder.MakeFolder("browse/a/deep");
    folder.MakeFolder("browse/.hidden");
    folder.WriteFile("browse/file.txt", "x");
    ShellTestApp();
    // Declared outside the chain because the chosen path is read from it after the dialog has
    // closed.
    CSelectDirectoryDlg browse;
    std::vector<std::string> listed;
    std::string made;
    ui::ModalChain chain({
        [&](ui::Dialog& d) {
            auto& dialog = dynamic_cast<CSelectDirectoryDlg&>(d);
            auto& tree = *d.GetDlgItemAs<ui::TreeView>(kIdcDirectoryTree);
            EXPECT_FALSE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());
            ui::TreeItem item = tree.GetRootItem();
            EXPECT_EQ(tree.GetItemText(item), "/");
            EXPECT_EQ(tree.GetCount(), 2);  // the root and its placeholder: nothing read yet
            // Down the test folder's path, one branch at a time.
            std::string path = folder.Path("browse");
            // Starts behind the leading slash and cuts out one name per pass. For "/tmp/x/browse"
            // these are "tmp", "x" and "browse"; after the last one start lies beyond the end and
            // the loop stops.
            std::size_t start = 1;
            while (start <= path.size()) {
                std::size_t slash = path.find('/', start);
                if (slash == std::string::npos) slash = path.size();
                std::string name = path.substr(start, slash - start);
                // A branch is read only when it opens, so each level must be expanded before its
                // names can be searched.
                EXPECT_TRUE(ui::SimulateExpand(tree, item));
                ui::TreeItem next = 0;
                for (ui::TreeItem c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
                    if (tree.GetItemText(c) == name) next = c;
                EXPECT_NE(next, 0) << name;
                // Ends the walk when a name is not listed, as there is no item to go down into.
                if (!next) break;
                item = next;
                start = slash + 1;
            }
            EXPECT_TRUE(ui::SimulateExpand(tree, item));
            for (ui::TreeItem c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
                listed.push_back(tree.GetItemText(c));
            tree.EnsureVisible(item);
            EXPECT_TRUE(ui::SimulateChooseTreeItem(tree, item));
            EXPECT_EQ(d.GetDlgItemText(kIdcSelectedPath), path);
            EXPECT_EQ(dialog.ItemPath(item), path);
            EXPECT_TRUE(d.GetDlgItem(kIdcNewFolder)->IsWindowEnabled());
            // The click opens the second dialog, which the next answer in this chain handles, and
            // returns when that one has closed. The listing after "--" therefore shows the new
            // folder without the branch being closed and opened again.
            d.GetDlgItemAs<ui::Button>(kIdcNewFolder)->Click();
            listed.push_back("--");
            for (ui::TreeItem c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
                listed.push_back(tree.GetItemText(c));
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        },
        [&](ui::Dialog& d) {
            EXPECT_EQ(d.GetDlgItemText(kIdcFolderLabel),
                      "Create new folder in " + folder.Path("browse") + "/");
            d.SetDlgItemText(kIdcNewFolderName, "a");  // exists: the box, and the dialog stays
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
            EXPECT_TRUE(d.Exists());
            // The same dialog takes a second name, so a failed attempt costs the operator only the
            // correction.
            d.SetDlgItemText(kIdcNewFolderName, "c");
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        },
    });
    ASSERT_EQ(browse.DoModal(), ui::kIdOk);
    EXPECT_EQ(listed, (std::vector<std::string>{"a", "b", "--", "a", "b", "c"}));
    EXPECT_EQ(browse.selected_path, folder.Path("browse"));
    // The one box comes from the attempt with "a"; making "c" succeeds without a message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Make Directory Failed");
    EXPECT_EQ(messages[0].text,
              "The system returned the following error while attempting to create the new "
              "directory:\r\n\r\nFile exists");
    EXPECT_TRUE(folder.Exists("browse/c"));
}

}  // namespace
}  // namespace veltrane::admin::testing

namespace veltrane::admin::testing {
namespace {

// The main window on the sample base, the aliasing page shown, as a picture
// (into $VELTRANE_PNG_DIR when set, for a look).
TEST_F(FrameTest, TheMainWindowOnTheSampleBaseRendersWhole) {
    StartOnSample();
    CMainFrame& frame = *app->GetMainFrame();
    // Lets waiting layout and paint events run first, or the picture could show a window that is
    // only partly drawn.
    ui::Application::ProcessPendingEvents();
    const char* dir = std::getenv("VELTRANE_PNG_DIR");
    std::string folderName = dir ? dir : folder.path();
    std::string welcome = folderName + "/admin_main_window.png";
    ASSERT_TRUE(frame.RenderToPng(welcome));
    // A rough lower limit that an all but empty picture would not reach.
    EXPECT_GT(std::filesystem::file_size(welcome), 5000u);
    ui::TreeItem byPage = app->GetMainFrame()->GetPageTree().Root(1);
    Tree().Expand(byPage, true);
    ASSERT_TRUE(ui::SimulateChooseTreeItem(Tree(), Child(byPage, "Aliasing")));
    ui::Application::ProcessPendingEvents();
    ASSERT_TRUE(frame.RenderToPng(folderName + "/admin_aliasing.png"));
    // A form page in the sheet: built from the form table, filled from the model.
    ui::TreeItem ports = Child(byPage, "TCP Ports/Connections");
    // The entry lies in a group inside the group opened earlier, so this one has to be opened as
    // well.
    Tree().Expand(ports, true);
    ASSERT_TRUE(ui::SimulateChooseTreeItem(Tree(), Child(ports, "Timeouts/Retries")));
    ui::Application::ProcessPendingEvents();
    ui::PropertyPage* timeouts = Sheet().AnyPage(13);
    ASSERT_NE(timeouts, nullptr);
    EXPECT_NE(dynamic_cast<FormPage*>(timeouts), nullptr);
    EXPECT_TRUE(timeouts->IsWindowVisible());
    ASSERT_TRUE(frame.RenderToPng(folderName + "/admin_form_page.png"));
    // Set up before the command below, because the dialog runs inside that call. Cancel leaves the
    // base directory as it is.
    ui::ModalChain chain({[&](ui::Dialog& d) {
        ui::Application::ProcessPendingEvents();
        EXPECT_TRUE(d.RenderToPng(folderName + "/admin_set_base_directory.png"));
        d.EndDialog(ui::kIdCancel);
    }});
    ASSERT_TRUE(frame.ExecuteCommand(kIdSetBaseDirectory));
}

}  // namespace
}  // namespace veltrane::admin::testing
