// The auto-responder dialog: lists replaced only when they really changed,
// Cancel leaving them alone, list names preselected only when equal, and
// the picture buttons' tips.
#include "admin/dialogs/auto_responder_dialog.h"

#include <gtest/gtest.h>

#include "admin/dialogs/enter_data.h"
#include "admin/dialogs/list_grid.h"
#include "admin/model/records.h"
#include "dialogs_test_app.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/test_helpers.h"

namespace veltrane::admin {
namespace {

using namespace auto_responder;
void Press(ui::Dialog& d, int id) { d.GetDlgItemAs<ui::Button>(id)->Click(); }

std::vector<std::string> Rows(const StringTable& t) {
    std::vector<std::string> out;
    for (auto* r = t.GetHead(); r; r = r->Next()) out.push_back(r->Column(0));
    return out;
}

TEST(AutoResponderDialog, ListsAreReplacedOnlyWhenTheyReallyChanged) {
    testing::DialogsTestApp();
    AutoResponderRecord record;
    record.attachments.AddRow(std::vector<std::string>{"SYS:\\price.txt"});
    record.attachments.AddRow(std::vector<std::string>{"SYS:\\terms.txt"});
    record.security_items.AddRow(std::vector<std::string>{"example.com"});

    auto run = [&](std::vector<std::function<void(ui::Dialog&)>> answers, int result) {
        CEditAutoResponderDlg dlg("/nonexistent", record.attachments, record.security_items);
        dlg.listNames = {"News", "Newsletter"};
        dlg.currentSubscribe = "news";
        dlg.currentUnsubscribe = "Gone";
        ui::ModalChain chain(std::move(answers));
        EXPECT_EQ(dlg.DoModal(), result);
        return std::make_tuple(dlg.attachmentsChanged, dlg.securityChanged, dlg.subscribe, dlg.unsubscribe);
    };
    auto remove = [](CVersaGridCtrl& g, int row) {
        g.SetSelectedRange(CellRange{row, 0, row, 0}, true);
        g.DeleteSelectedRows();
    };
    auto grids = [](ui::Dialog& d) -> CEditAutoResponderDlg& { return dynamic_cast<CEditAutoResponderDlg&>(d); };

    // Remove a row and add it again in other case: no change.
    auto [att, sec, sub, unsub] = run(
        {[&](ui::Dialog& d) {
             EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(kBrowseId)), "Select / Create resource file");
             EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(kEditId)), "Edit resource file");
             EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(kSubjectId)), "");
             remove(grids(d).attachmentGrid, 1);
             Press(d, kAddAttachmentId);
             Press(d, ui::kIdOk);
         },
         [](ui::Dialog& e) {
             e.SetDlgItemText(enter_data::kEditIds[0], "sys:\\PRICE.TXT");
             Press(e, ui::kIdOk);
         }},
        ui::kIdOk);
    EXPECT_EQ(att, 0);
    EXPECT_EQ(sec, 0);
    // The list drop-downs were left as they opened: the stored names stay,
    // also one the list does not offer.
    EXPECT_EQ(sub, "news");
    EXPECT_EQ(unsub, "Gone");
    EXPECT_EQ(Rows(record.attachments), (std::vector<std::string>{"SYS:\\price.txt", "SYS:\\terms.txt"}));

    // Cancel after Remove leaves the lists.
    run({[&](ui::Dialog& d) {
            remove(grids(d).securityGrid, 1);
            Press(d, ui::kIdCancel);
        }},
        ui::kIdCancel);
    EXPECT_EQ(Rows(record.security_items), std::vector<std::string>{"example.com"});

    // One row deleted and another added: same count, still a change.
    std::tie(att, sec, sub, unsub) = run(
        {[&](ui::Dialog& d) {
             remove(grids(d).securityGrid, 1);
             Press(d, kAddSecurityId);
             Press(d, ui::kIdOk);
         },
         [](ui::Dialog& e) {
             EXPECT_EQ(e.GetWindowText(), "Add AutoResponder Security Item");
             e.SetDlgItemText(enter_data::kEditIds[0], "joe@example.org");
             Press(e, ui::kIdOk);
         }},
        ui::kIdOk);
    EXPECT_EQ(sec, 1);
    EXPECT_EQ(att, 0);
    EXPECT_EQ(Rows(record.security_items), std::vector<std::string>{"joe@example.org"});
}

// A path longer than its cell is drawn on one line, cut in the middle so
// that its file name shows, and its tooltip gives it whole.
TEST(AutoResponderDialog, ALongAttachmentPathShowsItsFileNameAndWholeAsItsTip) {
    testing::DialogsTestApp();
    AutoResponderRecord record;
    const std::string path = "/srv/veltrane/resource/price lists/" + std::string(60, 'x') +
                             "/spring catalogue 2027.pdf";
    for (int i = 0; i < 12; ++i) record.attachments.AddRow(std::vector<std::string>{path});
    CEditAutoResponderDlg dlg("/nonexistent", record.attachments, record.security_items);
    ui::ModalChain chain({[&](ui::Dialog& d) {
        auto& grid = dynamic_cast<CEditAutoResponderDlg&>(d).attachmentGrid;
        const unsigned format = grid.GetItemFormat(1, 0);
        EXPECT_TRUE(format & ui::dt::kPathEllipsis);
        EXPECT_TRUE(format & ui::dt::kSingleLine);
        EXPECT_FALSE(format & ui::dt::kWordBreak);
        EXPECT_EQ(ui::SimulateToolTip(*d.GetDlgItem(kAttachmentGridId)), path);
        Press(d, ui::kIdCancel);
    }});
    EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
}

}  // namespace
}  // namespace veltrane::admin
