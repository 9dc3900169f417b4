// The Ravelin dialogs driven by control id: the rule dialog's commit (flags
// only when something changed, renames, letter case, removal, additions,
// duplicates refused), Cancel at each level, the list dialogs and the virus
// scan dialog's rule choice.
#include "admin/dialogs/ravelin_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "admin/dialogs/enter_data.h"
#include "admin/dialogs/list_grid.h"
#include "admin/model/not_acted_on.h"
#include "admin/grid/grid_window.h"
#include "dialogs_test_app.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/test_helpers.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::admin {
namespace {

using namespace ravelin;
using Answer = std::function<void(ui::Dialog&)>;

// A type set with one MIME type and no file names. Its changed flag is left at the record's
// default, which the tests expect to read as 0 until a dialog commits something.
std::unique_ptr<RavelinTypeSetRecord> TypeSet(std::string description, std::string path = "C:\\Store") {
    auto s = std::make_unique<RavelinTypeSetRecord>();
    s->description = std::move(description);
    s->storage_path = std::move(path);
    s->mime_types.AddRow(std::vector<std::string>{"image/gif"});
    // The count is a field apart from the table, so it has to be set by hand to match the one row
    // added above.
    s->mime_type_count = 1;
    return s;
}

// The starting point of most rule tests: two type sets, both storing to C:\Store. In the dialog's
// grid they are rows 1 and 2, that is, type_sets[0] and type_sets[1].
RavelinRuleRecord Rule() {
    RavelinRuleRecord r;
    r.name = "Default";
    r.description = "Default rule";
    r.type_sets.push_back(TypeSet("Pictures"));
    r.type_sets.push_back(TypeSet("Programs"));
    return r;
}

// When the button opens another modal dialog, the call returns only after that dialog has been
// answered and closed, so lines after a Press see its outcome.
void Press(ui::Dialog& d, int id) { d.GetDlgItemAs<ui::Button>(id)->Click(); }
// An answer that changes nothing and accepts the dialog.
Answer Ok() { return [](ui::Dialog& d) { Press(d, ui::kIdOk); }; }

// Runs the rule dialog on rule; first acts on it, the rest answer the
// dialogs it opens; the last answer ends it.
int RunRule(RavelinRuleRecord& rule, std::vector<Answer> answers, int* changed = nullptr) {
    testing::DialogsTestApp();
    CEditRavelinRuleDlg dlg(rule, nullptr);
    // The dialog edits its own description member, so it is given the rule's text here; an
    // untouched dialog then has nothing to report as changed.
    dlg.description = rule.description;
    ui::ModalChain chain(std::move(answers));
    int result = dlg.DoModal();
    // The dialog's own flag, apart from the flags in the rule; callers that do not need it leave
    // the pointer null.
    if (changed) *changed = dlg.changed;
    return result;
}

// The cast to a reference throws std::bad_cast for any other dialog, so this may be used only in
// the answer meant for the rule dialog.
CVersaGridCtrl& GridOf(ui::Dialog& d) { return dynamic_cast<CEditRavelinRuleDlg&>(d).grid; }
// Selects one row through its cell in column 0. Type sets start at row 1, so SelectRow(g, 2) picks
// "Programs", which is type_sets[1].
void SelectRow(CVersaGridCtrl& g, int row) { g.SetSelectedRange(CellRange{row, 0, row, 0}, true); }

TEST(RavelinRuleTest, NothingChangedLeavesEveryFlagAlone) {
    RavelinRuleRecord rule = Rule();
    // Starts at -1, so the 0 expected below can only have been written by RunRule.
    int changed = -1;
    EXPECT_EQ(RunRule(rule, {Ok()}, &changed), ui::kIdOk);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(rule.changed + rule.type_sets_changed + rule.description_changed, 0);
    // Fatal on a wrong size, because the next lines index both sets.
    ASSERT_EQ(rule.type_sets.size(), 2u);
    EXPECT_EQ(rule.type_sets[0]->changed, 0);
    EXPECT_EQ(rule.type_sets[1]->description, "Programs");
}

// Each edit is made in the grid and reaches the rule only when OK commits it. A description that
// differs only in letter case, such as "PICTURES" for "Pictures", counts as a rename here, whereas
// a storage path changed only in case does not mark its set.
TEST(RavelinRuleTest, RenamesLetterCaseAndRemovalMarkTheTypeSets) {
    struct Case {
        const char* name;
        std::function<void(CVersaGridCtrl&)> edit;
        std::vector<std::string> after;
        int typeSetsChanged;
    };
    // The loop keeps the temporary vector alive until it ends, so c stays valid while the answers
    // that refer to it run.
    for (const Case& c : std::vector<Case>{
             {"rename", [](CVersaGridCtrl& g) { g.SetItemText(1, 0, "Images"); }, {"Images", "Programs"}, 1},
             {"case", [](CVersaGridCtrl& g) { g.SetItemText(1, 0, "PICTURES"); }, {"PICTURES", "Programs"}, 1},
             {"remove", [](CVersaGridCtrl& g) { SelectRow(g, 2); g.DeleteSelectedRows(); }, {"Pictures"}, 1},
         }) {
        // A new rule for each case, since OK writes into it and the next case expects to start
        // from "Pictures" and "Programs".
        RavelinRuleRecord rule = Rule();
        int changed = 0;
        RunRule(rule, {[&](ui::Dialog& d) { c.edit(GridOf(d)); Press(d, ui::kIdOk); }}, &changed);
        std::vector<std::string> names;
        for (auto& s : rule.type_sets) names.push_back(s->description);
        EXPECT_EQ(names, c.after) << c.name;
        // An edit to the type sets raises type_sets_changed and the dialog's own flag, while
        // description_changed has to stay 0 because the description was not touched.
        EXPECT_EQ(rule.type_sets_changed, c.typeSetsChanged) << c.name;
        EXPECT_EQ(changed, 1) << c.name;
        EXPECT_EQ(rule.description_changed, 0) << c.name;
    }

    // Cancel after the same edits leaves the rule exactly as it was.
    RavelinRuleRecord rule = Rule();
    // Kept as a raw pointer so that the check after Cancel can tell the same object from an equal
    // replacement.
    RavelinTypeSetRecord* first = rule.type_sets[0].get();
    // A rename, a removal and a new description are all pending when Cancel is pressed, so a
    // single run shows that none of them reaches the rule early.
    RunRule(rule, {[&](ui::Dialog& d) {
                GridOf(d).SetItemText(1, 0, "Images");
                SelectRow(GridOf(d), 2);
                GridOf(d).DeleteSelectedRows();
                d.SetDlgItemText(kDescriptionId, "Other");
                Press(d, ui::kIdCancel);
            }});
    ASSERT_EQ(rule.type_sets.size(), 2u);
    EXPECT_EQ(rule.type_sets[0].get(), first);
    EXPECT_EQ(first->description, "Pictures");
    EXPECT_EQ(rule.description, "Default rule");
    EXPECT_EQ(rule.changed, 0);
}

TEST(RavelinRuleTest, AddRemoveAndDuplicateRefusal) {
    testing::DialogsTestApp();
    testing::MessageBoxes boxes;
    RavelinRuleRecord rule = Rule();
    // Run by hand instead of through RunRule, because the test also reads the recorded messages
    // and the dialog itself afterwards.
    CEditRavelinRuleDlg dlg(rule, nullptr);
    dlg.description = rule.description;
    bool stayed = false;
    // The first answer drives the rule dialog; the other three serve, in order, the Enter Data
    // rounds opened by its one press of Add.
    ui::ModalChain chain({
        [&](ui::Dialog& d) {
            d.SetDlgItemText(kDescriptionId, "New description");
            Press(d, kAddId);  // answered by the next three
            auto& g = GridOf(d);
            EXPECT_EQ(ListRows(g), (std::vector<std::string>{"Pictures", "Programs", "Archives", "Temporary"}));
            // Row 4 is "Temporary", added a moment ago and not yet committed. Deleting it must
            // leave no trace in the rule, which ends with three sets.
            SelectRow(g, 4);
            g.DeleteSelectedRows();
            // A rename onto another set's description in other case is refused.
            g.SetItemText(3, 0, "PICTURES");
            Press(d, ui::kIdOk);
            // Read between the two OK presses, since the final result would look the same if the
            // first OK had been accepted.
            stayed = d.IsModal();
            // Undoing the clash lets the second OK go through, and the commit then includes the
            // edits made before the refusal.
            g.SetItemText(3, 0, "Archives");
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& e) {
            e.SetDlgItemText(enter_data::kEditIds[0], "Archives");
            // Asking for another entry makes the Add loop open Enter Data again once this one is
            // accepted.
            e.CheckDlgButton(enter_data::kAnotherId, 1);
            Press(e, ui::kIdOk);
        },
        [](ui::Dialog& e) {
            // Matches the existing "Programs" when case is ignored. It adds no row and raises no
            // message, and the loop goes on to the next round.
            e.SetDlgItemText(enter_data::kEditIds[0], "programs");
            Press(e, ui::kIdOk);
        },
        [](ui::Dialog& e) {
            e.SetDlgItemText(enter_data::kEditIds[0], "Temporary");
            // Clearing the box ends the loop, so control returns to the first answer just after
            // its press of Add.
            e.CheckDlgButton(enter_data::kAnotherId, 0);
            Press(e, ui::kIdOk);
        },
    });
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_TRUE(stayed);
    // The one message comes from the refused rename; the duplicate typed in the Add loop has none.
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The search is case-sensitive, so the message must quote the description already in the list
    // and not the "PICTURES" that was typed.
    EXPECT_NE(boxes.texts[0].find("\"Pictures\""), std::string::npos) << boxes.texts[0];
    std::vector<std::string> names;
    for (auto& s : rule.type_sets) names.push_back(s->description);
    EXPECT_EQ(names, (std::vector<std::string>{"Pictures", "Programs", "Archives"}));
    // Only the added set is marked. "Pictures" keeps its 0, although the rule as a whole now
    // counts its type sets as changed.
    EXPECT_EQ(rule.type_sets[2]->changed, 1);
    EXPECT_EQ(rule.type_sets[0]->changed, 0);
    EXPECT_EQ(dlg.changed, 1);
    EXPECT_EQ(rule.description, "New description");
    EXPECT_EQ(rule.description_changed, 1);
    EXPECT_EQ(rule.type_sets_changed, 1);
}

// Details on the one selected row, down to the storage and file name dialogs:
// OK at every level marks the set changed; Cancel at any level drops it.
TEST(RavelinRuleTest, DetailsAndCancelAtEachLevel) {
    // Opens four dialogs one inside the other: rule, type set, attachment control, storage. Each
    // flag chooses OK or Cancel for one of the three inner levels, while the rule dialog is always
    // accepted. The result is the second set's path and its changed flag.
    auto openStorage = [](const char* path, bool okStorage, bool okControl, bool okTypeSet) {
        RavelinRuleRecord rule = Rule();
        int changed = 0;
        RunRule(rule,
                {[](ui::Dialog& d) {
                     SelectRow(GridOf(d), 2);
                     Press(d, kDetailsId);
                     // Reached only when the three inner dialogs have closed, so this OK commits
                     // whatever they passed up.
                     Press(d, ui::kIdOk);
                 },
                 [&](ui::Dialog& t) {
                     EXPECT_FALSE(t.GetDlgItem(kContentFilterId)->IsWindowEnabled());
                     Press(t, kAttachmentConfigureId);
                     Press(t, okTypeSet ? ui::kIdOk : ui::kIdCancel);
                 },
                 [&](ui::Dialog& a) {
                     Press(a, kStorageId);
                     Press(a, okControl ? ui::kIdOk : ui::kIdCancel);
                 },
                 [&](ui::Dialog& s) {
                     // Control 1409 holds the storage path; it must first show the value from the
                     // record, handed down through the levels above.
                     EXPECT_EQ(s.GetDlgItemText(1409), "C:\\Store");
                     s.SetDlgItemText(1409, path);
                     Press(s, okStorage ? ui::kIdOk : ui::kIdCancel);
                 }},
                &changed);
        return std::make_pair(rule.type_sets[1]->storage_path, rule.type_sets[1]->changed);
    };
    // With OK at every level the new path reaches the record and the set is marked, giving
    // {"D:\Kept", 1}.
    EXPECT_EQ(openStorage("D:\\Kept", true, true, true), std::make_pair(std::string("D:\\Kept"), 1));
    // In this and the next two calls a single level is cancelled, from the innermost outwards. The
    // OKs around it must not carry the path through, so the record keeps C:\Store and a flag of 0.
    EXPECT_EQ(openStorage("D:\\Kept", false, true, true), std::make_pair(std::string("C:\\Store"), 0));
    EXPECT_EQ(openStorage("D:\\Kept", true, false, true), std::make_pair(std::string("C:\\Store"), 0));
    EXPECT_EQ(openStorage("D:\\Kept", true, true, false), std::make_pair(std::string("C:\\Store"), 0));
    // Only the letter case of a path: not a change.
    EXPECT_EQ(openStorage("c:\\store", true, true, true), std::make_pair(std::string("c:\\store"), 0));
}

TEST(RavelinRuleTest, DetailsWithTwoSelectedRowsOpensNothing) {
    RavelinRuleRecord rule = Rule();
    bool opened = false;
    RunRule(rule, {[&](ui::Dialog& d) {
                       // Rows 1 to 2 cover both type sets, so Details has no single set to work
                       // on.
                       GridOf(d).SetSelectedRange(CellRange{1, 0, 2, 0}, true);
                       Press(d, kDetailsId);
                       // If Details had opened something, the active modal dialog would no longer
                       // be d.
                       opened = ui::Dialog::ActiveModal() != &d;
                       Press(d, ui::kIdCancel);
                   }});
    EXPECT_FALSE(opened);
}

TEST(RavelinListTest, AddedEntriesComeBackAndCountTheChange) {
    testing::DialogsTestApp();
    RavelinTypeSetRecord set;
    set.file_names.AddRow(std::vector<std::string>{"*.exe"});
    // Matches the single row added above; the test later expects the dialog to raise it to 2.
    set.file_name_count = 1;
    // The dialog is given set itself, and the checks after DoModal read the result from there.
    CRavelinAttachmentControlDlg control(set, nullptr);
    ui::ModalChain chain({
        [](ui::Dialog& a) {
            Press(a, kFileNamesId);
            Press(a, ui::kIdOk);
        },
        [](ui::Dialog& l) {
            auto& g = dynamic_cast<CRavelinListDlg&>(l).grid;
            EXPECT_EQ(ListRows(g), std::vector<std::string>{"*.exe"});
            Press(l, kAddId);
            // The same grid after the Add loop: only the accepted entry has joined "*.exe", and
            // its surrounding blanks have been trimmed.
            EXPECT_EQ(ListRows(g), (std::vector<std::string>{"*.exe", "*.com"}));
            Press(l, ui::kIdOk);
        },
        [](ui::Dialog& e) {
            EXPECT_EQ(e.GetWindowText(), "Add File Name");
            // The blanks on both sides are there to show that the entry is trimmed before it is
            // added.
            e.SetDlgItemText(enter_data::kEditIds[0], " *.com ");
            e.CheckDlgButton(enter_data::kAnotherId, 1);
            Press(e, ui::kIdOk);
        },
        [](ui::Dialog& e) {
            // Typed but then cancelled, so it never becomes an entry; Cancel also ends the loop
            // and keeps what was added before.
            e.SetDlgItemText(enter_data::kEditIds[0], "*.EXE");
            Press(e, ui::kIdCancel);
        },
    });
    EXPECT_EQ(control.DoModal(), ui::kIdOk);
    EXPECT_EQ(set.file_name_count, 2);
    // GetTail returns a pointer, so a null result has to stop the test before the next line uses
    // it. A new entry goes to the end of the table.
    ASSERT_NE(set.file_names.GetTail(), nullptr);
    EXPECT_EQ(set.file_names.GetTail()->Column(0), "*.com");
}

TEST(RavelinVirusScanTest, TheStoredRuleIsPreselectedIgnoringCaseElseTheEmptyEntry) {
    testing::DialogsTestApp();
    // The Ravelin Rules page's grid, as the dialogs are handed it.
    class Page : public ui::Dialog {
      public:
        // The base class needs the finished template before any member of Page exists, so a lambda
        // called on the spot builds it inside the initializer.
        Page() : Dialog([] {
              ui::DialogTemplate t;
              t.size = ui::Size{100, 60};
              t.controls = {{2000, ui::ControlKind::Custom, "", 0, ui::DialogUnits{0, 0, 100, 60}}};
              return t;
          }()) {}
        CVersaGridCtrl grid;
        bool OnInitDialog() override {
            // Ties the grid member to control 2000 from the template, before the next line fills
            // it with rules.
            DDX_GridControl(*this, 2000, grid);
            ShapeListGrid(grid, "Rule", 100, {"Quarantine", "Quarantine2", "Strip"});
            return true;
        }
    } page;
    // The page must be created first, as that is what runs OnInitDialog and fills the grid the
    // scan dialogs are given. It is shown without a modal loop and stays up for the whole test.
    ASSERT_TRUE(page.Create(nullptr, false));
    // Case is ignored but the whole name must match: "quarantine" finds "Quarantine", while "Quar"
    // is only the start of two rules and so falls to the empty entry, just like the unknown
    // "Gone".
    for (auto [stored, selected] : std::vector<std::pair<std::string, std::string>>{
             {"quarantine", "Quarantine"}, {"Quar", ""}, {"Gone", ""}, {"STRIP", "Strip"}}) {
        CRavelinVirusScanDlg dlg(&page.grid);
        dlg.infectionRuleIn = stored;
        std::string shown;
        ui::ModalChain chain({[&](ui::Dialog& d) {
            auto* list = d.GetDlgItemAs<ui::ComboBox>(1167);
            // Read while the dialog is open, because the drop-down shows the preselection only
            // until OK closes it.
            shown = list->GetText(list->GetCurSel());
            Press(d, ui::kIdOk);
        }});
        EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
        EXPECT_EQ(shown, selected) << stored;
        // Left untouched, the drop-down keeps the stored name.
        EXPECT_EQ(dlg.infectionRuleOut, stored);
    }
    // A rule chosen is stored.
    CRavelinVirusScanDlg dlg(&page.grid);
    dlg.infectionRuleIn = "Gone";
    ui::ModalChain chain({[](ui::Dialog& d) {
        // Entries count from 0 and the empty one comes first, so 3 is "Strip", after "Quarantine"
        // and "Quarantine2".
        ui::SimulateChoose(*d.GetDlgItem(1167), 3);
        Press(d, ui::kIdOk);
    }});
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_EQ(dlg.infectionRuleOut, "Strip");
    // The page was created without a modal loop, so nothing else ends its window before the object
    // goes out of scope.
    page.DestroyWindow();
}

// The duplicate choice is kept in the line but not applied by the server.
TEST(RavelinActionTest, TheDuplicateChoiceCarriesTheNotActedOnHint) {
    testing::DialogsTestApp();
    CRavelinAttachmentStorageDlg storage;
    // Set before the dialog opens and expected back unchanged after OK: the hint informs the user
    // but must not alter the choice.
    storage.duplicateHandling = 1;
    std::string tip, other;
    ui::ModalChain chain({[&](ui::Dialog& d) {
        tip = ui::SimulateToolTip(*d.GetDlgItem(1394));
        // A neighbouring control without the hint shows that the text belongs to 1394 alone.
        other = ui::SimulateToolTip(*d.GetDlgItem(1393));
        Press(d, ui::kIdOk);
    }});
    EXPECT_EQ(storage.DoModal(), ui::kIdOk);
    EXPECT_EQ(tip, kNotActedOnText);
    EXPECT_EQ(other, "");
    EXPECT_EQ(storage.duplicateHandling, 1);
}

TEST(RavelinActionTest, BrowseFillsTheFileFieldAndOnlyThePictureButtonsHaveTips) {
    testing::DialogsTestApp();
    test::TempFolder base;
    // The file lies in the resource folder under the base directory, while the dialog below is
    // given only the base.
    base.WriteFile("resource/Virus.rsc", "Content-Type: text/plain\r\n\r\nInfected.\r\n");
    CRavelinAttachmentRemovalDlg removal;
    removal.baseDirectory = base.path();
    removal.removalMethod = 1;
    ui::ModalChain chain({
        [](ui::Dialog& d) {
            EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(1088)), "Select / Create resource file");
            EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(1300)), "Edit resource file");
            EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(1399)), "");
            // Opens the file selection dialog, which the second answer handles; by the time OK is
            // pressed the field has been filled.
            Press(d, 1088);
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& s) {
            // The folder holds a single file, so entry 0 is Virus.rsc.
            ui::SimulateChoose(*s.GetDlgItem(1432), 0);
            Press(s, ui::kIdOk);
        },
    });
    EXPECT_EQ(removal.DoModal(), ui::kIdOk);
    // The bare file name is stored, without the resource folder or the base path.
    EXPECT_EQ(removal.replacementFile, "Virus.rsc");
    EXPECT_EQ(removal.removalMethod, 1);
}

TEST(RavelinActionTest, TheEMailDialogsAlertButtonsServeTheAlertFileAlone) {
    testing::DialogsTestApp();
    test::TempFolder base;
    base.WriteFile("resource/Alert.rsc", "Content-Type: text/plain\r\n\r\nAlert.\r\n");
    CRavelinAttachmentEMailDlg email;
    email.baseDirectory = base.path();
    // A value that neither alert button may touch; it is checked again at the end.
    email.replyMessageFile = "Reply.rsc";
    ui::ModalChain chain({
        [](ui::Dialog& d) {
            EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(1149)), "Select / Create resource file");
            EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(1301)), "Edit resource file");
            Press(d, 1149);
            // Must follow the selection: it edits the file now named in the alert field, which was
            // empty until 1149 filled it.
            Press(d, 1301);
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& s) {
            ui::SimulateChoose(*s.GetDlgItem(1432), 0);
            Press(s, ui::kIdOk);
        },
        [](ui::Dialog& e) {
            // The editor shows only the body; the header and the blank line after it are left out.
            EXPECT_EQ(e.GetDlgItemText(1434), "Alert.\r\n");
            e.SetDlgItemText(1434, "Virus found.\r\n");
            Press(e, ui::kIdOk);
        },
    });
    EXPECT_EQ(email.DoModal(), ui::kIdOk);
    EXPECT_EQ(email.alertMessageFile, "Alert.rsc");
    EXPECT_EQ(email.replyMessageFile, "Reply.rsc");
    // The header left out of the editor is still in the saved file, and only the body has been
    // replaced.
    EXPECT_EQ(base.ReadFile("resource/Alert.rsc"), "Content-Type: text/plain\r\n\r\nVirus found.\r\n");
}

// Each Edit and Browse button stands on the line of its own file field,
// after it; each action row's button on the line of its label, after the
// leader of dots. With VELTRANE_DIALOG_PNG_DIR set the dialogs are saved
// as pictures for a look.
TEST(RavelinActionTest, EachButtonStandsAfterItsOwnFieldOrLabel) {
    testing::DialogsTestApp();
    auto middle = [](const ui::Rect& r) { return (r.top + r.bottom) / 2; };
    auto rectOf = [](ui::Dialog& d, int id) { return d.GetDlgItem(id)->GetWindowRect(); };
    // Requires the button to start no further left than where the earlier control ends, with their
    // vertical centres at most one unit apart. Two controls of different height can therefore
    // still count as one line.
    auto beside = [&](ui::Dialog& d, int before, int button) {
        ui::Rect a = rectOf(d, before), b = rectOf(d, button);
        EXPECT_GT(b.left, a.left) << button;
        EXPECT_GE(b.left, a.right) << button;
        EXPECT_NEAR(middle(a), middle(b), 1) << button;
    };
    auto picture = [](ui::Dialog& d, const char* name) {
        // getenv returns null when the variable is not set, and then no picture is written.
        if (const char* dir = std::getenv("VELTRANE_DIALOG_PNG_DIR"))
            d.RenderToPng(std::string(dir) + "/" + name + ".png");
    };

    CRavelinAttachmentEMailDlg email;
    ui::ModalChain emailChain({[&](ui::Dialog& d) {
        // Follows each line from left to right: the file field, then its first button, then its
        // second, so a button that slipped to the other field's line would fail.
        beside(d, kReplyFileId, 1431);
        beside(d, 1431, 1405);
        beside(d, kAlertFileId, 1301);
        beside(d, 1301, 1149);
        // The reply line must end above the alert field, which keeps the two pairs of buttons from
        // being confused.
        EXPECT_LT(rectOf(d, 1405).bottom, rectOf(d, kAlertFileId).top);
        picture(d, "ravelin_email");
        Press(d, ui::kIdCancel);
    }});
    email.DoModal();
    // The layout checks live inside the answer, so this proves that they ran at all.
    EXPECT_EQ(emailChain.Answered(), 1);

    RavelinTypeSetRecord typeSet;
    CRavelinAttachmentControlDlg control(typeSet, nullptr);
    ui::ModalChain controlChain({[&](ui::Dialog& d) {
        std::vector<ui::Window*> leaders;
        // The dot leaders are found by their text, a run of exactly 56 dots, so a leader of
        // another length would be missed and the count below would fail.
        for (ui::Window* c : d.Controls())
            if (c->GetWindowText() == std::string(56, '.')) leaders.push_back(c);
        // Listed in the order in which the leaders appear among the dialog's controls, because
        // leaders[i] is paired with buttons[i].
        const int buttons[] = {kMimeTypesId, kFileNamesId, kStorageId,
                               kRemovalId,   kEMailId,     kVirusScanId};
        ASSERT_EQ(leaders.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            ui::Rect leader = leaders[i]->GetWindowRect(), button = rectOf(d, buttons[i]);
            EXPECT_GE(button.left, leader.right) << buttons[i];
            EXPECT_NEAR(middle(leader), middle(button), 1) << buttons[i];
            // All six buttons must share the left edge of the first one and so form a straight
            // column.
            EXPECT_EQ(button.left, rectOf(d, buttons[0]).left) << buttons[i];
        }
        picture(d, "ravelin_attachment_control");
        Press(d, ui::kIdCancel);
    }});
    control.DoModal();
    EXPECT_EQ(controlChain.Answered(), 1);

    // The type-set dialog's two rows alike, their buttons above OK and Cancel.
    CEditRavelinTypesetDlg typeSetDialog(typeSet, nullptr);
    ui::ModalChain typeSetChain({[&](ui::Dialog& d) {
        std::vector<ui::Window*> leaders;
        for (ui::Window* c : d.Controls())
            if (c->GetWindowText() == std::string(56, '.')) leaders.push_back(c);
        // Paired by position with the leaders, as in the attachment control dialog above.
        const int buttons[] = {kAttachmentConfigureId, kContentFilterId};
        ASSERT_EQ(leaders.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            ui::Rect leader = leaders[i]->GetWindowRect(), button = rectOf(d, buttons[i]);
            EXPECT_GE(button.left, leader.right) << buttons[i];
            EXPECT_NEAR(middle(leader), middle(button), 1) << buttons[i];
            // Compares the button's lower edge with the top of OK, so even a partial overlap
            // fails.
            EXPECT_LT(button.bottom, rectOf(d, ui::kIdOk).top) << buttons[i];
        }
        // Fixes the order of the two rows, which the pairing with the leaders alone would not
        // show.
        EXPECT_LT(rectOf(d, kAttachmentConfigureId).bottom, rectOf(d, kContentFilterId).top);
        picture(d, "ravelin_typeset");
        Press(d, ui::kIdCancel);
    }});
    typeSetDialog.DoModal();
    EXPECT_EQ(typeSetChain.Answered(), 1);
}

}  // namespace
}  // namespace veltrane::admin
