/*
 * Asks for an account password twice and turns a password into the text kept for the account. The
 * dialog only collects: OnOK leaves the accepted password in newPassword, and MakePasswordDigest
 * is the separate step that enciphers the account name with it. Because the name is part of the
 * stored text, a rename makes that text useless, and RenamedAccountPrompt supplies the words for
 * asking again. DigestTooLong depends on the name alone, so it can run before a password is known.
 */
#include "admin/dialogs/account_password.h"

#include "common/des.h"
#include "common/ini_line.h"
#include "common/log_on_password.h"
#include "platform/sys/ascii.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin {

std::string MakePasswordDigest(std::string_view accountName, std::string_view password) {
    if (password.empty()) return {};
    return common::MakeAccountPasswordText(sys::Upper(accountName), password);
}

std::optional<std::string> DigestTooLong(std::string_view accountName, std::size_t fieldWidth) {
    // The name fills blocks of 8 bytes, rounded up, and a block becomes 16 hex digits: 8 bytes
    // give 16, 9 bytes give 32. With the terminator, a 9-byte name needs a field of at least 33.
    std::size_t digest = (accountName.size() + 7) / 8 * 16;
    if (digest + 1 <= fieldWidth) return std::nullopt;
    return "The account name \"" + std::string(accountName) +
           "\" is too long to store a password for it.";
}

std::string RenamedAccountPrompt(std::string_view oldName, std::string_view newName) {
    return "\"" + common::ShownText(oldName) + "\" is now \"" + common::ShownText(newName) +
           "\". Its password is stored enciphered with its name: please enter it again "
           "(Cancel keeps the old name).";
}

namespace {
ui::DialogTemplate PasswordTemplate(const std::string& prompt) {
    using namespace account_password;
    using ui::ControlKind;
    using ui::DialogUnits;
    ui::DialogTemplate t;
    t.id = kTemplateId;
    t.caption = "Set Account Password";
    t.size = ui::Size{186, 69};
    t.controls = {
        {0, ControlKind::Static, "&New password", 0, DialogUnits{7, 9, 60, 8}},
        {kNewId, ControlKind::Edit, "", ui::cs::kPassword | ui::cs::kBorder,
         DialogUnits{72, 7, 107, 14}},
        {0, ControlKind::Static, "&Verify password", 0, DialogUnits{7, 28, 60, 8}},
        {kVerifyId, ControlKind::Edit, "", ui::cs::kPassword | ui::cs::kBorder,
         DialogUnits{72, 26, 107, 14}},
        {ui::kIdOk, ControlKind::DefPushButton, "&OK", 0, DialogUnits{73, 48, 50, 14}},
        {ui::kIdCancel, ControlKind::PushButton, "&Cancel", 0, DialogUnits{129, 48, 50, 14}},
    };
    if (!prompt.empty()) {
        // The prompt stands above the fields, which move down by its height.
        constexpr int kPromptHeight = 34;
        // The fields move before the prompt is inserted, or the prompt would move with them. The
        // first edit goes from y 7 to 41, clear of the prompt, which ends at 7 + 28 = 35.
        for (ui::ControlTemplate& c : t.controls)
            if (c.position) c.position->y += kPromptHeight;
        t.controls.insert(t.controls.begin(), {kPromptId, ControlKind::Static, prompt,
                                               ui::cs::kNoPrefix,
                                               DialogUnits{7, 7, 172, kPromptHeight - 6}});
        t.size->cy += kPromptHeight;
    }
    return t;
}
}  // namespace

CSetAccountPasswordDlg::CSetAccountPasswordDlg(const std::string& prompt)
    : Dialog(PasswordTemplate(prompt)) {}

void CSetAccountPasswordDlg::OnOK() {
    using namespace account_password;
    std::string typed = GetDlgItemText(kNewId);
    // A typing slip in a password that is never shown would lock the user out.
    if (typed != GetDlgItemText(kVerifyId)) {
        ui::MessageBox(this, kMismatch, {}, ui::mb::kOk | ui::mb::kIconWarning);
        GotoDlgCtrl(kVerifyId);
        return;
    }
    // Two empty fields match, so they pass the comparison above and need tests of their own. This
    // one holds even where the server allows blank passwords.
    if (requirePassword && typed.empty()) {
        ui::MessageBox(this, kPasswordNeeded, {}, ui::mb::kOk | ui::mb::kIconWarning);
        GotoDlgCtrl(kNewId);
        return;
    }
    // A password that log-on refuses (a blank one while the server allows
    // none) is refused as typed: stored, it would leave the account unable to
    // log on at all.
    if (common::BlankPasswordRefused(typed, allowBlankPasswords != 0)) {
        ui::MessageBox(this, kBlankRefused, {}, ui::mb::kOk | ui::mb::kIconWarning);
        GotoDlgCtrl(kNewId);
        return;
    }
    // Set only after the checks have passed: a refusal leaves it untouched and the dialog open.
    newPassword = typed;
    EndDialog(ui::kIdOk);
}

}  // namespace veltrane::admin
