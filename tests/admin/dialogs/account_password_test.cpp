// The stored password form against the server's own check, and the password
// dialog refusing a Verify entry that differs.
#include "admin/dialogs/account_password.h"

#include <gtest/gtest.h>

#include "admin/model/records.h"
#include "dialogs_test_app.h"
#include "platform/sys/ascii.h"
#include "platform/ui/controls.h"
#include "platform/ui/test_helpers.h"
#include "server/engine/config/user_directory.h"

namespace veltrane::admin {
namespace {

// Holds the password form the console stores against the server's own CheckUserPassword, so that
// both sides are tested together and not against a copied digest. The dialog tests script the
// modal dialog with a ModalChain, record its message boxes and look at the result and newPassword
// after DoModal returns.
TEST(PasswordDigestTest, TheServerAcceptsItInAnyLetterCaseOfTheName) {
    // The names lie on both sides of eight characters, where the digest grows from 16 to 32
    // characters.
    for (std::string name : {"joe", "Joe.Smith", "ABCDEFGH", "abcdefghi"}) {
        engine::UserRecord record;
        record.enabled = true;
        record.accountName = name;
        record.passwordText = MakePasswordDigest(name, "Secret1");
        EXPECT_EQ(engine::CheckUserPassword(record, "Secret1", false), 1) << name;
        // Only the name is free of letter case; the password "secret1" must fail against
        // "Secret1".
        EXPECT_EQ(engine::CheckUserPassword(record, "secret1", false), 0) << name;
        EXPECT_EQ(engine::CheckUserPassword(record, "", false), 0) << name;
        // The console may be handed the name in another case than the file's.
        std::string other = name;
        // Swaps the case of each letter, so "Joe.Smith" becomes "jOE.sMITH"; the digest must come
        // out the same.
        for (char& c : other) c = c == sys::Lower(c) ? sys::Upper(c) : sys::Lower(c);
        EXPECT_EQ(MakePasswordDigest(other, "Secret1"), record.passwordText) << name;
    }
    // The digest has two characters for each name character, with the name's length rounded up to
    // a multiple of eight: 8 gives 16, 9 gives 32.
    EXPECT_EQ(MakePasswordDigest("abcdefgh", "x").size(), 16u);
    EXPECT_EQ(MakePasswordDigest("abcdefghi", "x").size(), 32u);
}

TEST(PasswordDigestTest, ANameWhoseDigestWouldNotFitIsRefused) {
    // Taken from the record's own field, so the limit tested moves with the field's width.
    constexpr std::size_t width = decltype(UserAccountRecord::password)::kWidth;
    EXPECT_FALSE(DigestTooLong(std::string(120, 'a'), width));  // 240 characters
    EXPECT_TRUE(DigestTooLong(std::string(121, 'a'), width));   // 256: no room for the end
}

TEST(SetAccountPasswordTest, VerifyMustMatchAndOnlyTheNewPasswordComesBack) {
    testing::DialogsTestApp();
    testing::MessageBoxes boxes;
    CSetAccountPasswordDlg dlg;
    using namespace account_password;
    bool stayed = false;
    // The script has to be in place before DoModal, which does not return until the script has
    // closed the dialog.
    ui::ModalChain chain({[&](ui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemAs<ui::Edit>(kNewId)->GetPasswordChar(), '*');
        EXPECT_EQ(d.GetDlgItemAs<ui::Edit>(kVerifyId)->GetPasswordChar(), '*');
        d.SetDlgItemText(kNewId, "pass word");
        d.SetDlgItemText(kVerifyId, "pass wort");
        d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        // Noted between the two OK clicks, since after DoModal nothing shows that the first click
        // left the dialog open.
        stayed = d.IsModal();
        d.SetDlgItemText(kVerifyId, "pass word");
        d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
    }});
    EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{kMismatch});
    EXPECT_EQ(dlg.newPassword, "pass word");
}

// A blank password is refused as typed exactly when log-on would refuse it.
TEST(SetAccountPasswordTest, ABlankPasswordIsRefusedWhileLogOnRefusesIt) {
    testing::DialogsTestApp();
    using namespace account_password;
    // Runs once with blank passwords refused and once with them allowed.
    for (int allow : {0, 1}) {
        testing::MessageBoxes boxes;
        CSetAccountPasswordDlg dlg;
        dlg.allowBlankPasswords = allow;
        ui::ModalChain chain({[&](ui::Dialog& d) {
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
            // Refused: the dialog is still open, and is left with Cancel.
            if (!boxes.texts.empty()) d.EndDialog(ui::kIdCancel);
        }});
        const int result = dlg.DoModal();
        engine::UserRecord record;
        record.accountName = "joe";
        record.passwordText = MakePasswordDigest("joe", "");
        // The expected outcome is asked of the server's check with the same setting, so the dialog
        // and log-on cannot drift apart unnoticed.
        const bool logsOn = engine::CheckUserPassword(record, "", allow != 0) == 1;
        EXPECT_EQ(result, logsOn ? ui::kIdOk : ui::kIdCancel) << allow;
        EXPECT_EQ(boxes.texts,
                  logsOn ? std::vector<std::string>{} : std::vector<std::string>{kBlankRefused});
    }
}

}  // namespace
}  // namespace veltrane::admin
