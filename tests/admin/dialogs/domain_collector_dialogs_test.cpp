// The remote domain and POP collector dialogs' enabling, the redirection
// values kept through Cancel, mixed boxes in multiple mode and the integer
// check of the collector's numbers.
#include "admin/dialogs/domain_collector_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "admin/dialogs/dialog_support.h"
#include "dialogs_test_app.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_box_picture.h"
#include "platform/ui/test_helpers.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::admin {
namespace {

using namespace domain_dialogs;
// Each test fills a dialog's members as the stored record would, scripts the user's actions in a
// ModalChain and checks the members once DoModal has returned. The chain's lambdas answer the
// modal dialogs in the order they open, nested ones included, so their order is part of the test.
// Checks inside a lambda see the open dialog; checks after DoModal see what OK wrote back. Press
// and On are shorthands for clicking a button and for asking whether a control is enabled.
void Press(ui::Dialog& d, int id) { d.GetDlgItemAs<ui::Button>(id)->Click(); }
bool On(ui::Dialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }

TEST(RemoteDomainDialogTest, LocalUsersEnableTheActionAndTheAccountUnlessDiscarding) {
    testing::DialogsTestApp();
    CEditRemoteDomainDlg dlg;
    dlg.action = 0;
    dlg.forwardAccount = "joe";
    ui::ModalChain chain({[](ui::Dialog& d) {
        EXPECT_FALSE(On(d, kActionId));
        EXPECT_FALSE(On(d, kForwardId));
        // Ticking the box opens both controls at once, because the stored action 0 still needs an
        // account.
        ui::SimulateClick(*d.GetDlgItem(kLocalUsersId));
        EXPECT_TRUE(On(d, kActionId));
        EXPECT_TRUE(On(d, kForwardId));
        // Action 2 discards the mail, so the account is closed while the action list stays open
        // for another choice.
        ui::SimulateChoose(*d.GetDlgItem(kActionId), 2);
        EXPECT_FALSE(On(d, kForwardId));
        EXPECT_TRUE(On(d, kActionId));
        Press(d, ui::kIdOk);
    }});
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_EQ(dlg.useLocalUsers, 1);
    EXPECT_EQ(dlg.action, 2);
    // Closing the field does not empty it: the account comes back although the chosen action does
    // not use it.
    EXPECT_EQ(dlg.forwardAccount, "joe");
}

// "Return to sender" returns nothing: each dialog says what the server does
// instead while it is chosen, and the remote domain's forward account, which
// the server then forwards to, stays open and is kept.
TEST(RemoteDomainDialogTest, ReturnToSenderSaysWhatTheServerDoes) {
    testing::DialogsTestApp();
    CEditHostedDomainDlg hosted;
    // Opened with the action already stored, so the hint has to be there before anything is
    // chosen.
    hosted.action = 1;
    ui::ModalChain hostedChain({[](ui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(kReplyHintId), kHostedReplyHint);
        // Leaving action 1 must clear the hint, and choosing it again below makes 1 the value that
        // OK returns.
        ui::SimulateChoose(*d.GetDlgItem(kActionId), 0);
        EXPECT_EQ(d.GetDlgItemText(kReplyHintId), "");
        ui::SimulateChoose(*d.GetDlgItem(kActionId), 1);
        Press(d, ui::kIdOk);
    }});
    EXPECT_EQ(hosted.DoModal(), ui::kIdOk);
    EXPECT_EQ(hosted.action, 1);

    CEditRemoteDomainDlg remote;
    remote.action = 0;
    remote.useLocalUsers = 1;
    remote.forwardAccount = "joe";
    ui::ModalChain remoteChain({[](ui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(kReplyHintId), "");
        ui::SimulateChoose(*d.GetDlgItem(kActionId), 1);
        EXPECT_EQ(d.GetDlgItemText(kReplyHintId), kRemoteReplyHint);
        EXPECT_TRUE(On(d, kForwardId));
        // Changed while action 1 is chosen; "bob" coming back below proves that the field is read
        // and not just shown as open.
        d.SetDlgItemText(kForwardId, "bob");
        Press(d, ui::kIdOk);
    }});
    EXPECT_EQ(remote.DoModal(), ui::kIdOk);
    EXPECT_EQ(remote.action, 1);
    EXPECT_EQ(remote.forwardAccount, "bob");
}

TEST(POPCollectorDialogTest, EnablingRedirectionAndTheIntegerCheck) {
    testing::DialogsTestApp();
    testing::MessageBoxes boxes;
    CEditPOPCollectorDlg dlg;
    // Mode 2 is forwarding, so the forward address opens enabled and the mailbox user disabled.
    dlg.deliveryMode = 2;
    dlg.forwardAddress = "fwd@example.org";
    dlg.mailboxUser = "joe";
    dlg.redirectServer = "mx.example.org";
    // The size is set but its box is not ticked, so the field starts closed and 500 has to survive
    // until the box opens it.
    dlg.maxSize = 500;
    dlg.ravelinRuleNames = {"Strict"};
    // Differs from the offered name "Strict" in letter case only, to show that an untouched list
    // gives back the stored spelling.
    dlg.currentRavelinRule = "STRICT";
    ui::ModalChain chain({
        [](ui::Dialog& d) {
            EXPECT_FALSE(On(d, kSizeId));
            EXPECT_TRUE(On(d, kForwardAddressId));
            EXPECT_FALSE(On(d, kMailboxUserId));
            ui::SimulateClick(*d.GetDlgItem(kMaxSizeId));
            EXPECT_TRUE(On(d, kSizeId) && On(d, kRespondId));
            ui::SimulateClick(*d.GetDlgItem(kDoublePassId));
            EXPECT_TRUE(On(d, kCutoffId));
            ui::SimulateClick(*d.GetDlgItem(kMailboxModeId));
            EXPECT_TRUE(On(d, kMailboxUserId));
            EXPECT_FALSE(On(d, kForwardAddressId));
            ui::SimulateClick(*d.GetDlgItem(kRedirectModeId));
            EXPECT_TRUE(On(d, kSettingsId));
            // The click returns only when the nested dialog has closed, so the second lambda of
            // the chain runs inside this line and the third inside the next.
            Press(d, kSettingsId);  // cancelled: the values stay
            Press(d, kSettingsId);  // OK with an empty Mail From
            // Not an integer: OK must show a message and leave the dialog open, and the corrected
            // "10" is then taken.
            d.SetDlgItemText(kCutoffId, "ten");
            Press(d, ui::kIdOk);
            EXPECT_TRUE(d.IsModal());
            d.SetDlgItemText(kCutoffId, "10");
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& r) {
            EXPECT_EQ(r.GetDlgItemText(kServerId), "mx.example.org");
            // Typed only to be thrown away; the next showing must start from "mx.example.org"
            // again.
            r.SetDlgItemText(kServerId, "dropped.example.org");
            Press(r, ui::kIdCancel);
        },
        [](ui::Dialog& r) {
            EXPECT_EQ(r.GetDlgItemText(kServerId), "mx.example.org");
            r.SetDlgItemText(kRcptToId, "all@example.org");
            // Together with the recipient this shows that OK in the nested dialog reaches the
            // collector's own members.
            ui::SimulateChoose(*r.GetDlgItem(kLinkFailureId), 1);
            Press(r, ui::kIdOk);
        },
    });
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    // Exactly one message, the one for "ten": the empty Mail From was accepted without any.
    EXPECT_EQ(boxes.texts, std::vector<std::string>{kEnterInteger});
    // The redirection radio, clicked last, decides the mode.
    EXPECT_EQ(dlg.deliveryMode, 3);
    // The address and the user belong to modes that were not chosen in the end, yet they are kept
    // for a later change of mode.
    EXPECT_EQ(dlg.forwardAddress, "fwd@example.org");
    EXPECT_EQ(dlg.mailboxUser, "joe");
    EXPECT_EQ(dlg.redirectServer, "mx.example.org");
    EXPECT_EQ(dlg.redirectMailFrom, "");
    EXPECT_EQ(dlg.redirectRcptTo, "all@example.org");
    EXPECT_EQ(dlg.redirectLinkFailure, 1);
    EXPECT_EQ(dlg.maxSizeEnabled, 1);
    EXPECT_EQ(dlg.maxSize, 500);
    EXPECT_EQ(dlg.cutoff, 10);
    // The drop-down was left as it opened: the stored name stays.
    EXPECT_EQ(dlg.ravelinRule, "STRICT");
}

TEST(POPCollectorDialogTest, EachStoredDeliveryModeOpensOnItsRadioAndComesBackOnOK) {
    testing::DialogsTestApp();
    // The position in this array is the stored mode: 0 headers, 1 mailbox, 2 forward, 3 redirect.
    const std::array<int, 4> radios = {kHeadersId, kMailboxModeId, kForwardModeId, kRedirectModeId};
    for (int mode = 0; mode < 4; ++mode) {
        CEditPOPCollectorDlg dlg;
        dlg.deliveryMode = mode;
        std::vector<int> checked;
        ui::ModalChain chain({[&](ui::Dialog& d) {
            // Reads all four radios, so a second one left checked would fail the comparison too.
            for (int id : radios) checked.push_back(d.IsDlgButtonChecked(id));
            Press(d, ui::kIdOk);
        }});
        EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
        std::vector<int> expected(4, 0);
        // For mode 2 the expected states are 0, 0, 1, 0.
        expected[static_cast<size_t>(mode)] = 1;
        EXPECT_EQ(checked, expected) << "mode " << mode;
        EXPECT_EQ(dlg.deliveryMode, mode);
    }
}

TEST(POPCollectorDialogTest, ATypedPasswordLongerThanAPersonMayTypeIsRefusedNotCut) {
    testing::DialogsTestApp();
    testing::MessageBoxes boxes;
    CEditPOPCollectorDlg dlg;
    dlg.password = "old";
    ui::ModalChain chain({[](ui::Dialog& d) {
        ui::SimulateClick(*d.GetDlgItem(kPasswordId));
        // Emptied first, so that the 300 characters counted in the message are the typed ones
        // alone.
        d.SetDlgItemText(kPasswordId, "");
        ui::SimulateText(*d.GetDlgItem(kPasswordId), std::string(300, 'p'));
        // The field itself must not cut the text; otherwise OK would store a shortened password
        // without a word to the user.
        EXPECT_EQ(d.GetDlgItemText(kPasswordId).size(), 300u);
        Press(d, ui::kIdOk);
        EXPECT_TRUE(d.IsModal());
        // 255 characters is the longest that is accepted, so this second OK closes the dialog.
        d.SetDlgItemText(kPasswordId, std::string(255, 'p'));
        Press(d, ui::kIdOk);
    }});
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{
                               "POP Collectors: the password may hold no more than 255 characters; "
                               "the one typed has 300."});
    EXPECT_EQ(dlg.password, std::string(255, 'p'));
}

TEST(POPCollectorDialogTest, MultipleModeBoxesCanBeMadeMixedAgain) {
    testing::DialogsTestApp();
    CEditPOPCollectorDlg dlg;
    dlg.multiple = 1;
    dlg.removeAfterDownload = 1;
    // In multiple mode 2 is the mixed state; left untouched, it must come back as 2.
    dlg.useLast = 2;
    std::vector<int> cycle;
    ui::ModalChain chain({[&](ui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Editing Multiple POP Collectors");
        EXPECT_EQ(d.IsDlgButtonChecked(kLastId), 2);
        // The box starts checked, so the first click makes it mixed (2) and the second clears it
        // (0), which is also the value OK returns.
        for (int i = 0; i < 2; ++i) {
            ui::SimulateClick(*d.GetDlgItem(kRemoveId));
            cycle.push_back(d.IsDlgButtonChecked(kRemoveId));
        }
        Press(d, ui::kIdOk);
    }});
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_EQ(cycle, (std::vector<int>{2, 0}));
    EXPECT_EQ(dlg.removeAfterDownload, 0);
    EXPECT_EQ(dlg.useLast, 2);
}

// A size beyond the 32 bits the server reads (it would read the bound) is
// refused with its reason; the widest the field holds is taken. (An access
// item's empty password is refused by its page, which keeps the old one.)
TEST(LineFieldRefusalTest, ASizeBeyondItsWidthIsRefusedWithItsReason) {
    testing::DialogsTestApp();
    testing::MessageBoxes boxes;
    CEditPOPCollectorDlg collector;
    collector.maxSize = 500;
    ui::ModalChain sizes({[](ui::Dialog& d) {
        // The size box is not ticked here, yet the text is still checked and read back on OK.
        d.SetDlgItemText(kSizeId, "99999999999");
        Press(d, ui::kIdOk);
        EXPECT_TRUE(d.IsModal());
        // The largest signed 32-bit number, so one more would be refused.
        d.SetDlgItemText(kSizeId, "2147483647");
        Press(d, ui::kIdOk);
    }});
    EXPECT_EQ(collector.DoModal(), ui::kIdOk);
    EXPECT_EQ(collector.maxSize, 2147483647);
    // An assertion that stops the test, because the first text is used again below.
    ASSERT_EQ(boxes.texts, std::vector<std::string>{std::string(kEnterInteger) +
                                                    " \"99999999999\" is a number beyond "
                                                    "2147483647."});
    // The box holds the whole text (into $VELTRANE_PNG_DIR when set, for a look).
    const char* dir = std::getenv("VELTRANE_PNG_DIR");
    // Takes the picture when no folder is named in the environment.
    test::TempFolder pictures;
    const auto shown = ui::RenderMessageBox(boxes.texts[0], {}, ui::mb::kIconWarning,
                                            (dir ? dir : pictures.path()) + "/size_refusal.png");
    // The second flag matters as much as the first: a picture can be saved with the refusal's text
    // cut off.
    EXPECT_TRUE(shown.saved && shown.textFits);
}

TEST(KavrinAndTollivarDialogTest, ValuesComeBackAsSet) {
    testing::DialogsTestApp();
    CEditKavrinControlItemDlg kavrin;
    kavrin.multiple = 1;
    // 2 is a mixed box, 1 a checked one and 0 a clear one.
    kavrin.privileges = {2, 1, 0, 0, 0, 0, 0, 1};
    kavrin.password = "pw";
    // One chain serves two dialogs: the first lambda answers the Kavrin dialog and the second the
    // Tollivar dialog opened further down.
    ui::ModalChain chain({[](ui::Dialog& d) {
                              EXPECT_EQ(d.GetDlgItemAs<ui::Edit>(kPasswordId)->GetPasswordChar(), '*');
                              // A privilege that opens as 1 takes no mixed state even in multiple
                              // mode, unlike the collector's boxes above.
                              EXPECT_FALSE(d.GetDlgItemAs<ui::Button>(kPrivilegeIds[1])->IsThreeState());
                              // The third privilege goes from 0 to 1; the mixed first one is not
                              // touched and stays 2.
                              ui::SimulateClick(*d.GetDlgItem(kPrivilegeIds[2]));
                              Press(d, ui::kIdOk);
                          },
                          [](ui::Dialog& d) {
                              // The first override is mixed, and one click takes it from 2 to 0.
                              ui::SimulateClick(*d.GetDlgItem(kOverrideIds[0]));
                              Press(d, ui::kIdOk);
                          }});
    EXPECT_EQ(kavrin.DoModal(), ui::kIdOk);
    EXPECT_EQ(kavrin.privileges, (std::array<int, 8>{2, 1, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(kavrin.password, "pw");
    CTollivarPathDlg tollivar;
    tollivar.defaults = {1, 1, 1, 0};
    tollivar.overrides = {2, 2, 2, 2};
    EXPECT_EQ(tollivar.DoModal(), ui::kIdOk);
    // Clicking an override leaves the defaults as they were.
    EXPECT_EQ(tollivar.defaults, (std::array<int, 4>{1, 1, 1, 0}));
    EXPECT_EQ(tollivar.overrides, (std::array<int, 4>{0, 2, 2, 2}));
}

TEST(HostedDomainDialogTest, TheActionComesBackAndMultipleModeSaysSo) {
    testing::DialogsTestApp();
    // The same steps run in both modes: only the title may differ, and the action is returned
    // either way.
    for (int multiple : {0, 1}) {
        CEditHostedDomainDlg dlg;
        dlg.multiple = multiple;
        dlg.action = 1;
        ui::ModalChain chain({[&](ui::Dialog& d) {
            EXPECT_EQ(d.GetWindowText(), multiple ? "Editing Multiple Hosted Domain Settings"
                                                  : "Edit Hosted Domain Settings");
            auto* list = d.GetDlgItemAs<ui::ComboBox>(domain_dialogs::kActionId);
            EXPECT_EQ(list->GetCurSel(), 1);
            // Only the list's selection changes here; the member is compared after OK has closed
            // the dialog.
            list->SetCurSel(2);
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        }});
        EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
        EXPECT_EQ(dlg.action, 2);
    }
}

}  // namespace
}  // namespace veltrane::admin
