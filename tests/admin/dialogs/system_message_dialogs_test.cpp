// The system message dialogs' dirty and changed rules.
#include "admin/dialogs/system_message_dialogs.h"

#include <gtest/gtest.h>

#include "dialogs_test_app.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/test_helpers.h"

namespace veltrane::admin {
namespace {

using namespace system_messages;
void Press(ui::Dialog& d, int id) { d.GetDlgItemAs<ui::Button>(id)->Click(); }

// The edited mark is not set here: the table of cases relies on an entry that starts clean, and
// the later test sets it by itself.
void Fill(SystemMessageEntry& e) {
    e.enabled = 1;
    e.subject = "Mail undeliverable";
    e.body = "Your mail could not be delivered.\r\n";
    e.file_name = "SYSM0001.TXT";
    e.description = "Sent when a message cannot be delivered.";
}

TEST(SystemMessageDialogTest, DirtyAndChangedRules) {
    testing::DialogsTestApp();
    struct Case {
        const char* name;
        std::function<void(ui::Dialog&)> edit;
        int edited;
        std::optional<std::string> subject, body;
        int enabled;
    };
    const std::optional<std::string> subject = "Mail undeliverable", body = "Your mail could not be delivered.\r\n";
    // What counts is the state at OK, not the clicks: switching twice ends where it began and
    // leaves the entry clean. An emptied subject is kept as an empty string, while an emptied body
    // becomes no value at all. A change of letter case alone is a change.
    for (const Case& c : std::vector<Case>{
             {"nothing", [](ui::Dialog&) {}, 0, subject, body, 1},
             {"switch twice", [](ui::Dialog& d) {
                  ui::SimulateClick(*d.GetDlgItem(kEnableId));
                  ui::SimulateClick(*d.GetDlgItem(kEnableId));
              }, 0, subject, body, 1},
             {"switch off", [](ui::Dialog& d) { ui::SimulateClick(*d.GetDlgItem(kEnableId)); }, 1, subject, body, 0},
             {"emptied", [](ui::Dialog& d) {
                  d.SetDlgItemText(kSubjectId, "");
                  d.SetDlgItemText(kBodyId, "");
              }, 1, std::string(), std::nullopt, 1},
             {"case only", [](ui::Dialog& d) { d.SetDlgItemText(kSubjectId, "MAIL UNDELIVERABLE"); }, 1,
              std::string("MAIL UNDELIVERABLE"), body, 1},
         }) {
        SystemMessageEntry e;
        Fill(e);
        // The dialog works on the caller's entry, so the results are read from e after OK. Each
        // case fills a new entry, so no edit carries over to the next.
        CEditSysMsgDlg dlg(e);
        ui::ModalChain chain({[&](ui::Dialog& d) {
            EXPECT_EQ(d.GetDlgItemText(kFileLabelId), "Resource filename: SYSM0001.TXT");
            c.edit(d);
            Press(d, ui::kIdOk);
        }});
        EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
        EXPECT_EQ(e.edited, c.edited) << c.name;
        EXPECT_EQ(dlg.changed, c.edited) << c.name;
        EXPECT_EQ(e.subject, c.subject) << c.name;
        EXPECT_EQ(e.body, c.body) << c.name;
        EXPECT_EQ(e.enabled, c.enabled) << c.name;
    }

    // An entry already dirty reports changed; Cancel changes nothing; the
    // custom text of a one-text message is removed when emptied.
    SystemMessageEntry e;
    Fill(e);
    e.edited = 1;
    CEditSysMsgDlg again(e);
    std::string info;
    // One chain serves three dialogs in turn. The second lambda answers the information dialog
    // opened by the first one's press, and only then does the first go on to OK. The last two
    // answer the one-text dialogs below, first with Cancel and then with OK.
    ui::ModalChain chain({[&](ui::Dialog& d) { Press(d, kMoreInfoId); Press(d, ui::kIdOk); },
                          [&](ui::Dialog& i) { info = i.GetDlgItemText(kInfoId); Press(i, ui::kIdOk); },
                          [](ui::Dialog& d) { d.SetDlgItemText(kTextId, "X"); Press(d, ui::kIdCancel); },
                          [](ui::Dialog& d) { d.SetDlgItemText(kTextId, ""); Press(d, ui::kIdOk); }});
    again.DoModal();
    // Nothing was edited in this showing, so the 1 comes from the mark that the entry already had.
    EXPECT_EQ(again.changed, 1);
    EXPECT_EQ(info, "Sent when a message cannot be delivered.");
    SystemMessageEntry text;
    text.subject = "Welcome";
    CEditSysMsgTextDlg cancelled(text);
    EXPECT_EQ(cancelled.DoModal(), ui::kIdCancel);
    EXPECT_EQ(text.subject, std::optional<std::string>("Welcome"));
    // The second dialog opens on the same entry, which still holds "Welcome" because the typed X
    // was cancelled. Here an emptied text becomes no value, unlike the subject in the table above.
    CEditSysMsgTextDlg emptied(text);
    EXPECT_EQ(emptied.DoModal(), ui::kIdOk);
    EXPECT_EQ(text.subject, std::nullopt);
    EXPECT_EQ(emptied.changed, 1);
}

}  // namespace
}  // namespace veltrane::admin
