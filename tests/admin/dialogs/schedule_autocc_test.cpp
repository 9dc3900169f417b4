// The scheduled-times dialog's enabling and carry-over, and the AutoCC
// dialog's list-replaced rule.
#include "admin/dialogs/schedule_autocc.h"

#include <gtest/gtest.h>

#include "admin/dialogs/enter_data.h"
#include "admin/dialogs/list_grid.h"
#include "dialogs_test_app.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/test_helpers.h"

namespace veltrane::admin {
namespace {

void Press(ui::Dialog& d, int id) { d.GetDlgItemAs<ui::Button>(id)->Click(); }

TEST(ScheduledTimesTest, WeekdaysAndRangeTypeEnableTheTimeControls) {
    testing::DialogsTestApp();
    using namespace schedule;
    CAddScheduledTimesDlg dlg;
    // The dialog steps below choose only weekdays, range type and hour. The minutes and the
    // interval come from these presets and must come back unchanged.
    dlg.minute = 0;
    dlg.finishMinute = 0;
    dlg.interval = 3;
    ui::ModalChain chain({
        [](ui::Dialog& d) {
            auto on = [&](int id) { return d.GetDlgItem(id)->IsWindowEnabled(); };
            auto shown = [&](int id) { return d.GetDlgItem(id)->IsWindowVisible(); };
            EXPECT_FALSE(on(kRangeId));
            // The weekday boxes have consecutive ids starting at kMondayId, in the order of the
            // days array, so + 2 is days[2] and + 6 is days[6].
            ui::SimulateClick(*d.GetDlgItem(kMondayId + 2));
            EXPECT_TRUE(on(kRangeId));
            EXPECT_FALSE(on(kHourId));  // no range type yet
            // Choice 0 repeats at an interval between a start and a finish hour; choice 1 is a
            // single hour, so the interval and finish controls are hidden and the hour label
            // changes.
            ui::SimulateChoose(*d.GetDlgItem(kRangeId), 0);
            EXPECT_TRUE(on(kHourId));
            EXPECT_TRUE(shown(kIntervalId) && on(kIntervalId));
            EXPECT_EQ(d.GetDlgItemText(kHourLabelId), "Start &hour");
            ui::SimulateChoose(*d.GetDlgItem(kRangeId), 1);
            EXPECT_FALSE(shown(kIntervalId));
            EXPECT_FALSE(shown(kFinishHourId));
            EXPECT_EQ(d.GetDlgItemText(kHourLabelId), "&Hour of day");
            // Without a weekday, everything that depends on one is disabled, but the chosen range
            // type is kept.
            ui::SimulateClick(*d.GetDlgItem(kMondayId + 2));  // the last weekday off
            for (int id : {kRangeId, kHourId, kMinuteId, kTimesGroupId}) EXPECT_FALSE(on(id)) << id;
            // Ticking another weekday enables the hour again with no new choice of range type, so
            // rangeType still ends up as 1.
            ui::SimulateClick(*d.GetDlgItem(kMondayId + 6));
            ui::SimulateChoose(*d.GetDlgItem(kHourId), 7);
            d.CheckDlgButton(kAnotherId, 1);
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& d) {
            // Shown again: the previous showing's ticks and choices reappear.
            EXPECT_EQ(d.IsDlgButtonChecked(kMondayId + 6), 1);
            EXPECT_TRUE(d.GetDlgItem(kHourId)->IsWindowEnabled());
            EXPECT_EQ(d.GetDlgItemAs<ui::ComboBox>(kHourId)->GetCurSel(), 7);
            Press(d, ui::kIdCancel);
        },
    });
    int shows = 0;
    // The order of the conditions matters. The first showing ends with OK, counts 1 and asks for
    // another; the second is cancelled, so the loop stops before counting and shows stays 1. The
    // cancelled showing must also leave the members as the first OK set them.
    while (dlg.DoModal() == ui::kIdOk && ++shows && dlg.addAnother == 1) {
    }
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(dlg.days, (std::array<int, 7>{0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(dlg.rangeType, 1);
    EXPECT_EQ(dlg.hour, 7);
    EXPECT_EQ(dlg.minute, 0);
    EXPECT_EQ(dlg.interval, 3);
}

TEST(AutoCCAddressTest, TheListIsReplacedOnlyWhenItReallyDiffers) {
    testing::DialogsTestApp();
    using namespace autocc;
    struct Case {
        const char* name;
        std::function<void(ui::Dialog&, CVersaGridCtrl&)> edit;
        int replaced;
        std::vector<std::string> after;
    };
    auto removeRow = [](CVersaGridCtrl& g, int row) {
        g.SetSelectedRange(CellRange{row, 0, row, 0}, true);
        g.DeleteSelectedRows();
    };
    const std::vector<std::string> start = {"a@x.org", "b@x.org"};
    for (const Case& c : std::vector<Case>{
             {"option only", [](ui::Dialog& d, CVersaGridCtrl&) { d.CheckDlgButton(kLocalId, 1); }, 0, start},
             {"case only", [](ui::Dialog&, CVersaGridCtrl& g) { g.SetItemText(1, 0, "A@X.ORG"); g.SetModified(true); }, 0, start},
             {"moved to the end",
              [&](ui::Dialog&, CVersaGridCtrl& g) { removeRow(g, 1); AppendListRow(g, "a@x.org"); }, 0, start},
             {"emptied",
              [](ui::Dialog&, CVersaGridCtrl& g) { g.SetItemText(2, 0, ""); g.SetModified(true); }, 1,
              {"a@x.org", ""}},
             {"removed", [&](ui::Dialog&, CVersaGridCtrl& g) { removeRow(g, 1); }, 1, {"b@x.org"}},
         }) {
        CEditAutoCCAddressDlg dlg;
        dlg.addresses = start;
        ui::ModalChain chain({[&](ui::Dialog& d) {
            // The chain hands over only the base class, so the cast is needed to reach the grid.
            // The reference form throws if some other dialog is shown.
            c.edit(d, dynamic_cast<CEditAutoCCAddressDlg&>(d).grid);
            Press(d, ui::kIdOk);
        }});
        EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
        EXPECT_EQ(dlg.listReplaced, c.replaced) << c.name;
        EXPECT_EQ(dlg.addresses, c.after) << c.name;
        // The count is filled in only when the list is replaced; otherwise it stays 0, even though
        // the entry has two addresses.
        EXPECT_EQ(dlg.finalCount, c.replaced ? static_cast<int>(c.after.size()) : 0) << c.name;
    }

    // "&Add" with a new address and one already listed in other case.
    CEditAutoCCAddressDlg dlg;
    dlg.addresses = start;
    ui::ModalChain chain({
        [](ui::Dialog& d) { Press(d, kAddId); Press(d, ui::kIdOk); },
        [](ui::Dialog& e) {
            EXPECT_EQ(e.GetWindowText(), "Add AutoCC Address");
            e.SetDlgItemText(enter_data::kEditIds[0], "B@X.org");
            e.CheckDlgButton(enter_data::kAnotherId, 1);
            Press(e, ui::kIdOk);
        },
        [](ui::Dialog& e) {
            e.SetDlgItemText(enter_data::kEditIds[0], "c@x.org");
            e.CheckDlgButton(enter_data::kAnotherId, 0);
            Press(e, ui::kIdOk);
        },
    });
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_EQ(dlg.listReplaced, 1);
    EXPECT_EQ(dlg.addresses, (std::vector<std::string>{"a@x.org", "b@x.org", "c@x.org"}));
}

// The members the server adds or takes out by mail are listed apart, marked,
// and never become the entry's own addresses.
TEST(AutoCCAddressTest, MembersChangedByMailAreShownApart) {
    using namespace autocc;
    testing::DialogsTestApp();
    CEditAutoCCAddressDlg dlg;
    dlg.addresses = {"a@x.org", "b@x.org"};
    dlg.mailAdded = {"carol@x.org"};
    dlg.mailRemoved = {"b@x.org"};
    ui::ModalChain chain({[](ui::Dialog& d) {
        auto* mail = d.GetDlgItemAs<ui::ListView>(kMailMembersId);
        // Added members come before removed ones. The count is asserted first because the lines
        // below read rows 0 and 1.
        ASSERT_EQ(mail->GetItemCount(), 2);
        EXPECT_EQ(mail->GetItemText(0, 0), "carol@x.org");
        EXPECT_EQ(mail->GetItemText(0, 1), kAddedByMail);
        EXPECT_EQ(mail->GetItemText(1, 0), "b@x.org");
        EXPECT_EQ(mail->GetItemText(1, 1), kRemovedByMail);
        Press(d, ui::kIdOk);
    }});
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_EQ(dlg.listReplaced, 0);
    EXPECT_EQ(dlg.addresses, (std::vector<std::string>{"a@x.org", "b@x.org"}));
}

}  // namespace
}  // namespace veltrane::admin
