// The generic entry dialog driven by control id: rows and shrink, the value
// column after the widest label, yes/no and password fields, trimming, the
// retain boxes across showings, the create-another loop, per-field checks
// and the retain boxes' tooltip.
#include "admin/dialogs/enter_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "dialogs_test_app.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/test_helpers.h"

namespace veltrane::admin {
namespace {

using namespace enter_data;
using testing::DialogsTestApp;

// Shows the entry dialog for real and reads its controls by id, so layout, keys and returned
// values are tested as a user meets them. SetUp makes sure the application exists before a test
// creates a dialog. Show runs a look inside the open dialog and then closes it, while the tests of
// the add loop script their own chain because that loop shows one dialog several times. Positions
// are compared with other measured positions, not with fixed pixel numbers.
class EnterDataTest : public ::testing::Test {
  protected:
    void SetUp() override { DialogsTestApp(); }

    // Shows dlg once and runs look inside it, then answers with answer.
    int Show(CEnterDataDlg& dlg, std::function<void(ui::Dialog&)> look, int answer = ui::kIdOk) {
        // Set up before DoModal, which blocks until this lambda has closed the dialog. It may
        // capture by reference because both live only as long as this call.
        ui::ModalChain chain({[&](ui::Dialog& d) {
            look(d);
            // OK is pressed after look in any case, so a look that tried OK itself must have been
            // refused; Cancel is pressed only if look left the dialog open.
            if (answer == ui::kIdOk)
                d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
            else if (d.IsModal())
                d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click();
        }});
        return dlg.DoModal();
    }
    static bool Shown(ui::Dialog& d, int id) { return d.GetDlgItem(id)->IsWindowVisible(); }
    static ui::Rect At(ui::Dialog& d, int id) { return d.GetDlgItem(id)->GetWindowRect(); }
};

// Builds the setup most tests share; an empty label leaves its row out, except that the first row
// is shown regardless.
EnterDataSetup Labels(std::array<std::string, 4> labels) {
    EnterDataSetup s;
    s.title = "Add Alias Item";
    s.anotherCaption = "Create &another alias";
    s.labels = std::move(labels);
    return s;
}

TEST_F(EnterDataTest, ALabelsMnemonicMovesToItsField) {
    CEnterDataDlg dlg;
    dlg.SetupFields(Labels({"Alias &name", "&User account", "", ""}));
    Show(dlg, [](ui::Dialog& d) {
        d.GotoDlgCtrl(kEditIds[0]);
        ui::SimulateText(*d.GetDlgItem(kEditIds[0]), "sales");
        // Alt+U has to move the focus without typing: the first field must still hold just "sales"
        // and the second must stay empty.
        ui::SimulateKey(*d.GetDlgItem(kEditIds[0]), 'U', ui::mk::kAlt);
        EXPECT_TRUE(d.GetDlgItem(kEditIds[1])->HasFocus());
        EXPECT_EQ(d.GetDlgItemText(kEditIds[0]), "sales");
        EXPECT_EQ(d.GetDlgItemText(kEditIds[1]), "");
        // Back again by the first label's letter, so the keys work in both directions and not only
        // down the rows.
        ui::SimulateKey(*d.GetDlgItem(kEditIds[1]), 'N', ui::mk::kAlt);
        EXPECT_TRUE(d.GetDlgItem(kEditIds[0])->HasFocus());
        if (const char* dir = std::getenv("VELTRANE_DIALOG_PNG_DIR"))
            d.RenderToPng(std::string(dir) + "/add_alias_access_keys.png");
    });
}

TEST_F(EnterDataTest, ShrinksByOnePitchPerEmptyLabelAndKeepsRowsInPlace) {
    // Template geometry, read from a dialog with all four rows.
    ui::Rect fullDialog, fullOk, fullAnother, row3;
    // Filled in by the full dialog below and used as the unit for the shrunken ones.
    int pitch = 0;
    {
        CEnterDataDlg dlg;
        dlg.SetupFields(Labels({"One", "Two", "Three", "Four"}));
        Show(dlg, [&](ui::Dialog& d) {
            fullDialog = d.GetWindowRect();
            fullOk = At(d, ui::kIdOk);
            fullAnother = At(d, kAnotherId);
            row3 = At(d, kEditIds[2]);
            // The distance between two neighbouring rows, measured so that the test holds for
            // other fonts and scales.
            pitch = At(d, kEditIds[1]).top - At(d, kEditIds[0]).top;
            for (int i = 0; i < 4; ++i) {
                EXPECT_TRUE(Shown(d, kEditIds[i])) << i;
                EXPECT_TRUE(Shown(d, kRetainIds[i])) << i;
                // Without a check-box flag a row shows its edit, never the yes/no box that shares
                // its place.
                EXPECT_FALSE(Shown(d, kYesNoIds[i])) << i;
            }
            EXPECT_EQ(d.GetWindowText(), "Add Alias Item");
            EXPECT_EQ(d.GetDlgItemText(kAnotherId), "Create &another alias");
        });
    }
    // With a pitch of zero the expected shrink would be zero too, and a dialog that never shrinks
    // would pass.
    ASSERT_GT(pitch, 0);

    // Holds the labels, the number of row pitches the dialog must lose and the rows that must
    // remain visible.
    struct Case {
        std::array<std::string, 4> labels;
        int pitches;
        std::vector<bool> rowsShown;
    };
    // The loss goes by the number of empty labels: two empty ones cost two pitches, also when one
    // lies between filled rows. Four empty labels cost only three, because the first row remains.
    for (const Case& c : std::vector<Case>{
             {{"Only", "", "", ""}, 3, {true, false, false, false}},
             {{"One", "Two", "", ""}, 2, {true, true, false, false}},
             {{"One", "", "Three", ""}, 2, {true, false, true, false}},
             {{"", "", "", ""}, 3, {true, false, false, false}},
         }) {
        CEnterDataDlg dlg;
        dlg.SetupFields(Labels(c.labels));
        Show(dlg, [&](ui::Dialog& d) {
            // With labels "One" and "Two" the dialog must be two pitches lower than the full one,
            // and OK and the create-another box must move up by the same amount.
            int shrink = c.pitches * pitch;
            EXPECT_EQ(d.GetWindowRect().Height(), fullDialog.Height() - shrink) << c.labels[0];
            EXPECT_EQ(d.GetWindowRect().Width(), fullDialog.Width());
            EXPECT_EQ(At(d, ui::kIdOk).top, fullOk.top - shrink);
            EXPECT_EQ(At(d, kAnotherId).top, fullAnother.top - shrink);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(Shown(d, kEditIds[i]), c.rowsShown[i]) << c.labels[0] << " row " << i;
                EXPECT_EQ(Shown(d, kLabelIds[i]), c.rowsShown[i]) << c.labels[0] << " row " << i;
            }
            // A row shown after a gap stays at its template place.
            if (c.rowsShown[2]) {
                EXPECT_EQ(At(d, kEditIds[2]).top, row3.top);
            }
        });
    }
}

// The second label is much the longest, so it alone decides where the values start, also in the
// rows that are hidden.
TEST_F(EnterDataTest, TheLongestLabelPlacesEveryValueColumn) {
    CEnterDataDlg dlg;
    dlg.SetupFields(Labels({"&Alias", "Very long label of the second field", "", ""}));
    Show(dlg, [&](ui::Dialog& d) {
        auto* label2 = d.GetDlgItem(kLabelIds[1]);
        // Measured through the control itself, so the label's own font is used.
        ui::Size extent2 = label2->GetTextExtent("Very long label of the second field");
        ui::Size extent1 = d.GetDlgItem(kLabelIds[0])->GetTextExtent("&Alias");
        // Each label as wide as its text, plus the same small slack.
        int slack = At(d, kLabelIds[0]).Width() - extent1.cx;
        EXPECT_GE(slack, 0);
        EXPECT_LE(slack, 8);
        // From here on extent2 is the whole label width, text and slack; the slack was measured on
        // the first label and has to be the same on the second.
        extent2.cx += slack;
        EXPECT_EQ(At(d, kLabelIds[1]).Width(), extent2.cx);
        // Every value must start where the widest label ends, counted from the labels' common left
        // edge.
        int start = At(d, kLabelIds[0]).left + extent2.cx;
        // Only the left edge of the values may move; the right edge is held against the first
        // field's.
        int right = At(d, kEditIds[0]).right;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(At(d, kEditIds[i]).left, start) << i;
            EXPECT_EQ(At(d, kEditIds[i]).right, right) << i;
            EXPECT_EQ(At(d, kYesNoIds[i]).left, start) << i;
            EXPECT_EQ(At(d, kYesNoIds[i]).right, right) << i;
        }
        // The value column clears the label text.
        EXPECT_GE(At(d, kEditIds[1]).left, At(d, kLabelIds[1]).right);
        if (const char* dir = std::getenv("VELTRANE_DIALOG_PNG_DIR")) {
            d.SetDlgItemText(kEditIds[0], "postmaster");
            d.SetDlgItemText(kEditIds[1], "joe@example.com");
            d.CheckDlgButton(kRetainIds[1], 1);
            d.RenderToPng(std::string(dir) + "/enter_data_two_fields.png");
        }
    });

    CEnterDataDlg empty;
    empty.SetupFields(Labels({"", "", "", ""}));
    Show(empty, [&](ui::Dialog& d) {
        // An empty label gets no slack either, so the value starts right at the label's left edge.
        EXPECT_EQ(At(d, kLabelIds[0]).Width(), 0);
        EXPECT_EQ(At(d, kEditIds[0]).left, At(d, kLabelIds[0]).left);
        EXPECT_TRUE(Shown(d, kEditIds[0]));
    });
}

TEST_F(EnterDataTest, YesNoAndPasswordFieldsTrimmedValuesAndCancel) {
    CEnterDataDlg dlg;
    EnterDataSetup s = Labels({"&Name", "&Password", "&Enabled", ""});
    s.passwordFlags[1] = 1;
    // Turns the third row into a yes/no field that opens checked.
    s.checkBoxFlags[2] = 1;
    s.checkStates[2] = 1;
    s.passwordFlags[0] = 2;  // only 1 switches a flag on
    dlg.SetupFields(s);
    EXPECT_EQ(Show(dlg, [&](ui::Dialog& d) {
        EXPECT_TRUE(Shown(d, kYesNoIds[2]));
        EXPECT_FALSE(Shown(d, kEditIds[2]));
        // The edit under a yes/no box is disabled as well as hidden.
        EXPECT_FALSE(d.GetDlgItem(kEditIds[2])->IsWindowEnabled());
        EXPECT_EQ(d.IsDlgButtonChecked(kYesNoIds[2]), 1);
        EXPECT_EQ(At(d, kYesNoIds[2]).left, At(d, kEditIds[0]).left);
        EXPECT_EQ(At(d, kYesNoIds[2]).right, At(d, kEditIds[0]).right);
        // Blanks and tabs at both ends are trimmed, which leaves "joe".
        d.SetDlgItemText(kEditIds[0], "  joe\t ");
        // A password is trimmed like other text, but the blank inside it stays: "se cret".
        d.SetDlgItemText(kEditIds[1], " se cret ");
        d.CheckDlgButton(kYesNoIds[2], 0);
    }), ui::kIdOk);
    EXPECT_EQ(dlg.values[0], "joe");
    EXPECT_EQ(dlg.values[1], "se cret");
    // A yes/no field answers through checkStates only; its text value stays empty.
    EXPECT_EQ(dlg.values[2], "");
    EXPECT_EQ(dlg.checkStates[2], 0);

    // The password edit shows stars, the plain one does not.
    CEnterDataDlg shown;
    shown.SetupFields(s);
    Show(shown, [&](ui::Dialog& d) {
        // Clicked first, so that the typed text goes to a field that has the focus.
        ui::SimulateClick(*d.GetDlgItem(kEditIds[1]));
        ui::SimulateText(*d.GetDlgItem(kEditIds[1]), "abc");
        ui::SimulateClick(*d.GetDlgItem(kEditIds[0]));
        ui::SimulateText(*d.GetDlgItem(kEditIds[0]), "abc");
        auto* pw = d.GetDlgItemAs<ui::Edit>(kEditIds[1]);
        auto* plain = d.GetDlgItemAs<ui::Edit>(kEditIds[0]);
        EXPECT_EQ(pw->GetPasswordChar(), '*');
        // The first field carries flag 2 and therefore shows its text.
        EXPECT_EQ(plain->GetPasswordChar(), 0);
        // The stars are display only; the field's text is still what was typed.
        EXPECT_EQ(pw->GetWindowText(), "abc");
    }, ui::kIdCancel);
    // Cancel reads nothing back: the values were emptied at the start.
    EXPECT_EQ(shown.values[0], "");
    EXPECT_EQ(shown.values[1], "");

    // A field of blanks comes back empty.
    CEnterDataDlg blanks;
    blanks.SetupFields(Labels({"&Name", "", "", ""}));
    Show(blanks, [&](ui::Dialog& d) { d.SetDlgItemText(kEditIds[0], "   "); });
    EXPECT_EQ(blanks.values[0], "");
}

// Walks the add loop through three showings of one dialog object: one entry added, one refused by
// the caller, one that ends the loop.
TEST_F(EnterDataTest, RetainAndCreateAnotherCarryOverInTheAddLoop) {
    CEnterDataDlg dlg;
    dlg.SetupFields(Labels({"&Alias", "&Target", "", ""}));
    std::vector<std::pair<std::string, std::string>> added;
    std::vector<std::string> seenAtStart;
    ui::ModalChain chain({
        [&](ui::Dialog& d) {
            d.SetDlgItemText(kEditIds[0], "first");
            d.SetDlgItemText(kEditIds[1], "kept");
            // Only the second field is retained, so the next showing must bring back "kept" and an
            // empty first field.
            d.CheckDlgButton(kRetainIds[1], 1);
            d.CheckDlgButton(kAnotherId, 1);
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        },
        [&](ui::Dialog& d) {
            // Read before anything is typed, so it records exactly what the loop carried over.
            seenAtStart = {d.GetDlgItemText(kEditIds[0]), d.GetDlgItemText(kEditIds[1])};
            EXPECT_EQ(d.IsDlgButtonChecked(kAnotherId), 1);
            EXPECT_EQ(d.IsDlgButtonChecked(kRetainIds[1]), 1);
            // An empty value 1 is refused by the caller, and the loop goes on.
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        },
        [&](ui::Dialog& d) {
            d.SetDlgItemText(kEditIds[0], "third");
            // Clearing the box is what ends the loop after this OK.
            d.CheckDlgButton(kAnotherId, 0);
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        },
    });
    int shows = 0;
    RunEnterDataLoop(dlg, nullptr, [&](const CEnterDataDlg& e) {
        // Counted before the value is tested, so the refused empty entry counts too: three calls
        // for two added items.
        ++shows;
        if (!e.values[0].empty()) added.emplace_back(e.values[0], e.values[1]);
    });
    EXPECT_EQ(shows, 3);
    EXPECT_EQ(chain.Answered(), 3);
    EXPECT_EQ(seenAtStart, (std::vector<std::string>{"", "kept"}));
    // "kept" was typed once and still reaches the third entry, past the refused one.
    EXPECT_EQ(added, (std::vector<std::pair<std::string, std::string>>{{"first", "kept"},
                                                                        {"third", "kept"}}));

    // Cancel ends the loop at once.
    ui::ModalChain cancel({[](ui::Dialog& d) {
        d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click();
    }});
    // The counter is reused and must stay at 0, since the callback runs after OK but not after
    // Cancel.
    shows = 0;
    RunEnterDataLoop(dlg, nullptr, [&](const CEnterDataDlg&) { ++shows; });
    EXPECT_EQ(shows, 0);
}

TEST_F(EnterDataTest, ACallersCheckAndLimitKeepTheDialogOpen) {
    testing::MessageBoxes boxes;
    CEnterDataDlg dlg;
    EnterDataSetup s = Labels({"&Alias", "", "", ""});
    // Stops typing at eight characters, so "abcdefghij" ends as "abcdefgh".
    s.limits[0] = 8;
    // A returned text refuses the value and is shown as the message; nullopt accepts it.
    s.checks[0] = [](const std::string& v) -> std::optional<std::string> {
        if (v.find(',') != std::string::npos) return "Aliases: the alias \"" + v + "\" holds a comma.";
        return std::nullopt;
    };
    dlg.SetupFields(s);
    bool stayed = false;
    Show(dlg, [&](ui::Dialog& d) {
        d.SetDlgItemText(kEditIds[0], "a,b");
        d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        // Noted after the refused OK, because Show presses OK again and closes the dialog once the
        // value is good.
        stayed = d.IsModal() && d.Exists();
        ui::SimulateClick(*d.GetDlgItem(kEditIds[0]));
        // Removes the refused "a,b" so that the limit is tried on typed text alone.
        d.SetDlgItemText(kEditIds[0], "");
        ui::SimulateText(*d.GetDlgItem(kEditIds[0]), "abcdefghij");
        EXPECT_EQ(d.GetDlgItemText(kEditIds[0]), "abcdefgh");
    });
    EXPECT_TRUE(stayed);
    // Stops the test if no message came, since the next check reads the first one; exactly one
    // also proves that the second OK was not refused.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Aliases: the alias \"a,b\" holds a comma.");
    EXPECT_EQ(dlg.values[0], "abcdefgh");
}

// The edit and the OK button are asked as well, so a tip given to the whole dialog would fail.
TEST_F(EnterDataTest, OnlyTheRetainBoxesHaveATip) {
    CEnterDataDlg dlg;
    dlg.SetupFields(Labels({"&Alias", "&Target", "", ""}));
    Show(dlg, [&](ui::Dialog& d) {
        EXPECT_TRUE(d.ToolTipsEnabled());
        EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(kRetainIds[0])), kRetainTip);
        EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(kRetainIds[1])), kRetainTip);
        EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(kEditIds[0])), "");
        EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(ui::kIdOk)), "");
    }, ui::kIdCancel);
}

}  // namespace
}  // namespace veltrane::admin

namespace veltrane::admin {
namespace {

// A key typed into a dialog's list (not trimmed there) is refused with a
// blank at either end, as the server would not find it by the name shown.
TEST(LineRuleTest, AKeyWithABlankAtEitherEndIsRefusedWithTheReason) {
    // The two texts name the list and the kind of entry, and both appear in the refusal. An empty
    // result means the key is accepted.
    const FieldCheck key = LineRule(FieldRule::kKey, "Ravelin", "type-set description");
    EXPECT_FALSE(key("Images"));
    // A key of one blank is refused too, besides a blank in front and a blank behind.
    for (const std::string typed : {" ", " Images", "Images "}) {
        const auto refused = key(typed);
        ASSERT_TRUE(refused) << typed;
        // rfind from position 0 matches only at the start, so the message must open with the list,
        // the kind of entry and the key in quotes with its blanks kept; the wording after that is
        // left free.
        EXPECT_EQ(refused->rfind("Ravelin: the type-set description \"" + typed + "\" ", 0), 0u)
            << *refused;
    }
    // A field's text keeps its blanks: only a key names its entry.
    EXPECT_FALSE(LineRule(FieldRule::kField, "Ravelin", "storage path")(" a "));
}

}  // namespace
}  // namespace veltrane::admin
