// The user account and UserLink group dialogs: three-state boxes in multiple
// mode, "C&hange" storing only the digest, the rule preselected only when
// equal, and "Please enter an integer." for the size limit.
#include "admin/dialogs/user_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "admin/dialogs/account_password.h"
#include "admin/dialogs/dialog_support.h"
#include "dialogs_test_app.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/test_helpers.h"

namespace veltrane::admin {
namespace {

using namespace user_dialogs;
// The id must name a button of the dialog, because the looked-up pointer is used unchecked. Click
// acts on the control directly, while the tests that need real input go through ui::SimulateClick.
void Press(ui::Dialog& d, int id) { d.GetDlgItemAs<ui::Button>(id)->Click(); }

// DoModal returns only once the handler in the chain has pressed OK, so checks inside the handler
// see the controls as loaded and the checks after DoModal see what was written back to the fields.
TEST(UserAccountDialogTest, MultipleModeCyclesMixedBoxesAndReturnsThem) {
    testing::DialogsTestApp();
    CEditUserAccountDlg dlg;
    dlg.multiple = 1;
    dlg.userUpdate = 2;
    dlg.enableForwarding = 2;
    dlg.external = 1;
    dlg.mailboxSizeLimit = 2048;
    dlg.ravelinRuleNames = {"Strict", "Default"};
    // Differs from the list entry "Default" only in case. The expectation at the end wants this
    // spelling back, not the list's.
    dlg.currentRavelinRule = "default";
    std::vector<int> cycle;
    ui::ModalChain chain({[&](ui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Editing Multiple User Accounts");
        EXPECT_EQ(d.IsDlgButtonChecked(kUserUpdateId), 2);
        EXPECT_EQ(d.IsDlgButtonChecked(kExternalId), 1);
        EXPECT_FALSE(d.GetDlgItemAs<ui::Button>(kExternalId)->IsThreeState());
        // The box starts at 2, so three clicks give 0, 1 and 2 and leave it where it began. That
        // is why userUpdate is still 2 after OK.
        for (int i = 0; i < 3; ++i) {
            ui::SimulateClick(*d.GetDlgItem(kUserUpdateId));
            cycle.push_back(d.IsDlgButtonChecked(kUserUpdateId));
        }
        // One click takes the mixed box from 2 to 0, which is the value expected in
        // enableForwarding.
        ui::SimulateClick(*d.GetDlgItem(kForwardingId));
        if (const char* dir = std::getenv("VELTRANE_DIALOG_PNG_DIR")) {
            // The picture should show the mixed state, so the box goes back to 2 first. The click
            // after the rendering returns it to 0, and the later expectations hold with or without
            // the variable set.
            d.CheckDlgButton(kForwardingId, 2);
            d.RenderToPng(std::string(dir) + "/user_account_multiple.png");
            ui::SimulateClick(*d.GetDlgItem(kForwardingId));
        }
        Press(d, ui::kIdOk);
    }});
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_EQ(cycle, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(dlg.userUpdate, 2);
    EXPECT_EQ(dlg.enableForwarding, 0);
    EXPECT_EQ(dlg.external, 1);
    EXPECT_EQ(dlg.ravelinRule, "default");  // untouched: the stored name
    EXPECT_EQ(dlg.mailboxSizeLimit, 2048);
}

// The first handler serves the account dialog. The other two serve the password dialogs that its
// two presses of kChangeId open, so their order must match the order of the presses.
TEST(UserAccountDialogTest, SingleModeChangePasswordAndTheIntegerCheck) {
    testing::DialogsTestApp();
    testing::MessageBoxes boxes;
    CEditUserAccountDlg dlg;
    dlg.accountName = "joe";
    dlg.userUpdate = 2;  // no third state for one account
    dlg.passwordText = "OLDDIGEST";
    dlg.currentRavelinRule = "Def";
    dlg.ravelinRuleNames = {"Default"};
    std::string afterEmpty;
    ui::ModalChain chain({
        [&](ui::Dialog& d) {
            EXPECT_EQ(d.GetWindowText(), "Edit User Account");
            EXPECT_EQ(d.GetDlgItemAs<ui::ComboBox>(kRavelinRuleId)->GetCurSel(), 0);
            EXPECT_FALSE(d.GetDlgItemAs<ui::Button>(kUserUpdateId)->IsThreeState());
            // Press returns after the nested dialog has closed, so the text read on the next line
            // is already the result of the second handler's OK with nothing typed.
            Press(d, kChangeId);  // empty password: cleared
            afterEmpty = d.GetDlgItemText(kPasswordId);
            // Opens the password dialog for the third handler, which enters "Secret" twice. The
            // digest replaces the text just cleared.
            Press(d, kChangeId);
            // Typing stops at the width of the record's field.
            ui::SimulateClick(*d.GetDlgItem(kForwardToId));
            ui::SimulateText(*d.GetDlgItem(kForwardToId), std::string(300, 'x'));
            EXPECT_EQ(d.GetDlgItemText(kForwardToId).size(), 255u);
            // "12k" is refused with one message and the dialog stays open. " -5 " is then
            // accepted, so surrounding blanks and a minus sign are both allowed.
            d.SetDlgItemText(kSizeLimitId, "12k");
            Press(d, ui::kIdOk);
            EXPECT_TRUE(d.IsModal());
            d.SetDlgItemText(kSizeLimitId, " -5 ");
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& p) { Press(p, ui::kIdOk); },
        [](ui::Dialog& p) {
            p.SetDlgItemText(account_password::kNewId, "Secret");
            p.SetDlgItemText(account_password::kVerifyId, "Secret");
            Press(p, ui::kIdOk);
        },
    });
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_EQ(afterEmpty, "");
    // The account is "joe" but the expected digest is made from "JOE": the name enters the digest
    // in capitals.
    EXPECT_EQ(dlg.passwordText, MakePasswordDigest("JOE", "Secret"));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{kEnterInteger});
    EXPECT_EQ(dlg.mailboxSizeLimit, -5);
    // "Def" only begins "Default": the empty entry shows, and the stored
    // name stays while the drop-down is left untouched.
    EXPECT_EQ(dlg.ravelinRule, "Def");
}

// Texts a line written by hand holds (a tab, a Latin-1 letter) pass OK
// untouched and come back byte for byte; typed, they are refused.
TEST(UserAccountDialogTest, TextsTheFileHoldsPassOkUntouched) {
    testing::DialogsTestApp();
    for (bool retyped : {false, true}) {
        SCOPED_TRACE(retyped ? "retyped" : "untouched");
        // Declared inside the loop so that each pass starts with no recorded messages.
        testing::MessageBoxes boxes;
        CEditUserAccountDlg dlg;
        dlg.accountName = "alice";
        dlg.forwardTo = "alice\t@x.test";
        // The literal is split because a hex escape takes every hex digit that follows. Unsplit,
        // the "c" of "cker" would be read as part of the escape.
        dlg.autoPrintQueue = "Dr\xfc" "cker";
        ui::ModalChain chain({[&](ui::Dialog& d) {
            if (retyped) d.SetDlgItemText(kForwardToId, "alice\t@y.test");
            Press(d, ui::kIdOk);
            // A refused OK leaves the dialog open, so Cancel has to end it or DoModal would not
            // return. The recorded message shows that the refusal took place.
            if (!boxes.texts.empty()) Press(d, ui::kIdCancel);
        }});
        EXPECT_EQ(dlg.DoModal(), retyped ? ui::kIdCancel : ui::kIdOk)
            << (boxes.texts.empty() ? "" : boxes.texts[0]);
        if (retyped) {
            // ASSERT rather than EXPECT, because the next check reads element 0.
            ASSERT_EQ(boxes.texts.size(), 1u);
            EXPECT_NE(boxes.texts[0].find("\"alice\t@y.test\" holds a character outside"),
                      std::string::npos)
                << boxes.texts[0];
        } else {
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
            EXPECT_EQ(dlg.forwardTo, "alice\t@x.test");
            EXPECT_EQ(dlg.autoPrintQueue, "Dr\xfc" "cker");
        }
    }
}

// The chain has just one handler, so the refusal has to come as a message box before any password
// dialog opens. The old text must survive both the refused press and the OK.
TEST(UserAccountDialogTest, ChangeRefusesANameWhoseDigestWouldNotFit) {
    testing::DialogsTestApp();
    testing::MessageBoxes boxes;
    CEditUserAccountDlg dlg;
    dlg.accountName = std::string(121, 'a');
    dlg.passwordWidth = 256;
    dlg.passwordText = "KEPT";
    ui::ModalChain chain({[](ui::Dialog& d) {
        Press(d, kChangeId);
        Press(d, ui::kIdOk);
    }});
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(dlg.passwordText, "KEPT");
}

// The same input runs in both modes. With multiple at 0 the value 2 comes back as 0, and with
// multiple at 1 it stays 2. The plain value 1 passes unchanged either way.
TEST(UserLinkGroupDialogTest, MixedOnlyInMultipleMode) {
    testing::DialogsTestApp();
    for (int multiple : {0, 1}) {
        CEditUserLinkGroupDlg dlg;
        dlg.multiple = multiple;
        dlg.allowAccess = 2;
        dlg.allowUserUpdate = 1;
        ui::ModalChain chain({[&](ui::Dialog& d) {
            EXPECT_EQ(d.GetWindowText(), multiple ? "Editing Multiple UserLink Items"
                                                  : "Edit UserLink Access Control Group");
            Press(d, ui::kIdOk);
        }});
        EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
        EXPECT_EQ(dlg.allowAccess, multiple ? 2 : 0) << multiple;
        EXPECT_EQ(dlg.allowUserUpdate, 1);
        // Left at its default by the test, so the round trip must not set it.
        EXPECT_EQ(dlg.allowPasswordUpdate, 0);
    }
}

}  // namespace
}  // namespace veltrane::admin
