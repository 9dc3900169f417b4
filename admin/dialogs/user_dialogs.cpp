/*
 * Shows user account and UserLink group settings for editing and hands the results back through
 * public fields. The caller fills the fields, runs the dialog and reads them again after OK; no
 * record is written here. OnInitDialog copies fields to controls, and OnOK copies them back once
 * its checks have passed, so a refused OK leaves the fields as they were. The password takes its
 * own path: the change button asks for it in a further dialog and puts its digest in the hidden
 * password field, from which OnOK collects it like the other texts.
 */
#include "admin/dialogs/user_dialogs.h"

#include "admin/dialogs/account_password.h"
#include "admin/dialogs/dialog_support.h"
#include "admin/dialogs/list_grid.h"
#include "admin/model/not_acted_on.h"
#include "admin/model/records.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin {

using namespace user_dialogs;
using ui::ControlKind;

namespace {
// These ids tie each control to its group box through the group argument of C. The boxes
// themselves and the OK and Cancel buttons use group 0.
constexpr int kUserGroup = 2101, kStorageGroup = 2102, kForwardGroup = 2103, kMiscGroup = 2104;

// Differs from a plain template in setting the group and the width hint; chars 0 leaves the
// control without a width in characters.
ui::ControlTemplate C(int id, ControlKind kind, std::string text, unsigned style, int group,
                      int chars = 0) {
    ui::ControlTemplate c{id, kind, std::move(text), style};
    c.group = group;
    c.hint.chars = chars;
    return c;
}
// The boxes are built three-state whatever the mode, because the template is made in the
// constructor, before the caller has set multiple. SetupTriStateBoxes gets the mode when the
// dialog opens.
const unsigned kBox = ui::cs::kThreeState | ui::cs::kLeftText;

ui::DialogTemplate AccountTemplate() {
    ui::DialogTemplate t;
    t.id = 192;
    t.caption = "Edit User Account";
    t.controls = {
        C(kUserGroup, ControlKind::GroupBox, "User", 0, 0),
        C(kPasswordId, ControlKind::Edit, "", ui::cs::kHidden | ui::cs::kPassword, kUserGroup),
        C(kChangeId, ControlKind::PushButton, "C&hange", 0, kUserGroup),
        C(kUserUpdateId, ControlKind::CheckBox, "&User update", kBox, kUserGroup),
        C(kNetWareId, ControlKind::CheckBox, "Use Net&Ware password", kBox, kUserGroup),
        C(kNetNotifyId, ControlKind::CheckBox, "Enable &NetNotify", kBox, kUserGroup),
        C(0, ControlKind::Static, "NetNotify &account", 0, kUserGroup),
        C(kNetNotifyAccountId, ControlKind::Edit, "", ui::cs::kBorder, kUserGroup, 30),
        C(kStorageGroup, ControlKind::GroupBox, "Storage", 0, 0),
        C(0, ControlKind::Static, "&Mail store", 0, kStorageGroup),
        C(kMailStoreId, ControlKind::Edit, "", ui::cs::kBorder, kStorageGroup, 30),
        C(0, ControlKind::Static, "Mailbox &size limit (kb)", 0, kStorageGroup),
        C(kSizeLimitId, ControlKind::Edit, "", ui::cs::kBorder, kStorageGroup),
        C(kForwardGroup, ControlKind::GroupBox, "Forwarding", 0, 0),
        C(kForwardingId, ControlKind::CheckBox, "Enable &forwarding", kBox, kForwardGroup),
        C(kCopyId, ControlKind::CheckBox, "Copy to ori&ginal", kBox, kForwardGroup),
        C(kExternalId, ControlKind::CheckBox, "E&xternal", kBox, kForwardGroup),
        C(kAttachedId, ControlKind::CheckBox, "Fo&rward attached", kBox, kForwardGroup),
        C(0, ControlKind::Static, "Forward &to", 0, kForwardGroup),
        C(kForwardToId, ControlKind::Edit, "", ui::cs::kBorder, kForwardGroup, 30),
        C(kMiscGroup, ControlKind::GroupBox, "Misc", 0, 0),
        C(0, ControlKind::Static, "Auto print &queue", 0, kMiscGroup),
        C(kPrintQueueId, ControlKind::Edit, "", ui::cs::kBorder, kMiscGroup, 30),
        C(0, ControlKind::Static, "&Ravelin rule", 0, kMiscGroup),
        C(kRavelinRuleId, ControlKind::ComboBox, "", ui::cs::kSort, kMiscGroup, 30),
        C(ui::kIdOk, ControlKind::DefPushButton, "&OK", 0, 0),
        C(ui::kIdCancel, ControlKind::PushButton, "&Cancel", 0, 0),
    };
    // Counts from zero in the list above: 0 is the User box, 8 the Storage box and 12 the size
    // limit edit. Adding or moving a control before it means changing this index. Ten digits hold
    // 2147483647, the largest value of the std::int32_t limit.
    t.controls[12].hint.digits = 10;
    return t;
}

ui::DialogTemplate GroupTemplate() {
    ui::DialogTemplate t;
    t.id = 238;
    t.caption = "Edit UserLink Access Control Group";
    t.controls = {
        C(kAllowAccessId, ControlKind::CheckBox, "&Allow Veltrane access", ui::cs::kThreeState, 0),
        C(kAllowUserUpdateId, ControlKind::CheckBox, "Allow &user update", ui::cs::kThreeState, 0),
        C(kAllowPasswordUpdateId, ControlKind::CheckBox, "Allow &password update",
          ui::cs::kThreeState, 0),
        C(ui::kIdOk, ControlKind::DefPushButton, "&OK", 0, 0),
        C(ui::kIdCancel, ControlKind::PushButton, "&Cancel", 0, 0),
    };
    return t;
}
}  // namespace

CEditUserAccountDlg::CEditUserAccountDlg() : Dialog(AccountTemplate()) {}

bool CEditUserAccountDlg::OnInitDialog() {
    using R = UserAccountRecord;
    // The limits come from the record's own field types, so a changed field width carries over to
    // the edit without a second number to maintain.
    LimitEdits(*this, {{kNetNotifyAccountId, decltype(R::net_notify_account)::kWidth},
                       {kMailStoreId, decltype(R::mail_store_directory)::kWidth},
                       {kForwardToId, decltype(R::forward_to)::kWidth},
                       {kPrintQueueId, decltype(R::print_queue)::kWidth}});
    // The hidden field holds the digest, not a password. If the change button is not used, OnOK
    // reads this same text back.
    SetDlgItemText(kPasswordId, passwordText);
    SetDlgItemText(kNetNotifyAccountId, netNotifyAccount);
    SetDlgItemText(kMailStoreId, mailStore);
    SetDlgItemInt(kSizeLimitId, mailboxSizeLimit);
    SetDlgItemText(kForwardToId, forwardTo);
    SetDlgItemText(kPrintQueueId, autoPrintQueue);
    if (multiple) SetWindowText("Editing Multiple User Accounts");
    SetupTriStateBoxes(*this, multiple != 0,
                       {{kUserUpdateId, userUpdate},
                        {kNetWareId, useNetWarePassword},
                        {kNetNotifyId, enableNetNotify},
                        {kForwardingId, enableForwarding},
                        {kCopyId, copyToOriginal},
                        {kExternalId, external},
                        {kAttachedId, forwardAttached}});
    auto* rules = GetDlgItemAs<ui::ComboBox>(kRavelinRuleId);
    // The blank entry lets an account have no rule.
    rules->AddString("");
    for (const auto& name : ravelinRuleNames) rules->AddString(name);
    // Selecting waits until the last name is in, because in a sorted list a later insertion could
    // shift the index. The index is kept for OnOK, which needs to know what was selected at
    // opening.
    ruleOpenedOn_ = SelectNoCase(*rules, currentRavelinRule);
    BindNotify(kChangeId, ui::nc::kClicked, [this](ui::Notification&) { OnChangePassword(); });
    // The limit is kept in the account's line, but nothing holds a mailbox to it.
    BindNotify(kSizeLimitId, ui::nc::kNeedText, [](ui::Notification& n) {
        n.handled = true;
        if (n.text) *n.text = kNotActedOnText;
    });
    EnableToolTips(true);
    return true;
}

// Takes a new password and shows its digest to OnOK through the hidden field. The digest depends
// on accountName as well as on the password, so the caller must set the name before the dialog
// runs.
void CEditUserAccountDlg::OnChangePassword() {
    // The name is tested before the password is asked for, so nobody types one that could not be
    // stored.
    if (passwordWidth > 0) {
        if (auto problem = DigestTooLong(accountName, passwordWidth)) {
            ui::MessageBox(this, *problem, {}, ui::mb::kOk | ui::mb::kIconWarning);
            return;
        }
    }
    CSetAccountPasswordDlg dlg;
    dlg.allowBlankPasswords = allowBlankPasswords;
    if (dlg.DoModal(this) != ui::kIdOk) return;
    // Set at once, not in OnOK, so it keeps its value even if the account dialog is then
    // cancelled. Callers should read it only after kIdOk.
    newPassword = dlg.newPassword;
    SetDlgItemText(kPasswordId, MakePasswordDigest(accountName, dlg.newPassword));
}

// Checks first, then copies. The order matters because the checks also receive the texts the
// fields opened with, and those are still in the members at this point.
void CEditUserAccountDlg::OnOK() {
    // Read into a local so that a later refusal of one of the text fields does not leave
    // mailboxSizeLimit already changed.
    std::int32_t limit = 0;
    if (!ReadIntegerField(*this, kSizeLimitId, limit)) return;
    if (!CheckLineFields(*this, "User Accounts",
                         {{kPasswordId, FieldRule::kField, "password", passwordText},
                          {kNetNotifyAccountId, FieldRule::kField, "NetNotify account",
                           netNotifyAccount},
                          {kMailStoreId, FieldRule::kField, "mail store directory", mailStore},
                          {kForwardToId, FieldRule::kField, "forward address", forwardTo},
                          {kPrintQueueId, FieldRule::kField, "print queue", autoPrintQueue}}))
        return;
    mailboxSizeLimit = limit;
    passwordText = GetDlgItemText(kPasswordId);
    // In multiple mode a box left mixed comes back as 2, so the caller must treat 2 as no common
    // value and not as on.
    userUpdate = IsDlgButtonChecked(kUserUpdateId);
    useNetWarePassword = IsDlgButtonChecked(kNetWareId);
    enableNetNotify = IsDlgButtonChecked(kNetNotifyId);
    netNotifyAccount = GetDlgItemText(kNetNotifyAccountId);
    mailStore = GetDlgItemText(kMailStoreId);
    enableForwarding = IsDlgButtonChecked(kForwardingId);
    copyToOriginal = IsDlgButtonChecked(kCopyId);
    external = IsDlgButtonChecked(kExternalId);
    forwardAttached = IsDlgButtonChecked(kAttachedId);
    forwardTo = GetDlgItemText(kForwardToId);
    autoPrintQueue = GetDlgItemText(kPrintQueueId);
    // Passes the opening index and the opening name along with the list, since the selection alone
    // does not show whether the user changed the rule.
    ravelinRule = ChosenName(*GetDlgItemAs<ui::ComboBox>(kRavelinRuleId), ruleOpenedOn_, currentRavelinRule);
    EndDialog(ui::kIdOk);
}

CEditUserLinkGroupDlg::CEditUserLinkGroupDlg() : Dialog(GroupTemplate()) {}

// The caller must set multiple and the three values before DoModal, as they are read once, here.
bool CEditUserLinkGroupDlg::OnInitDialog() {
    if (multiple) SetWindowText("Editing Multiple UserLink Items");
    SetupTriStateBoxes(*this, multiple != 0,
                       {{kAllowAccessId, allowAccess},
                        {kAllowUserUpdateId, allowUserUpdate},
                        {kAllowPasswordUpdateId, allowPasswordUpdate}});
    return true;
}

// There is no text to check, so OK always closes the dialog. As with accounts, a box can return 2
// in multiple mode.
void CEditUserLinkGroupDlg::OnOK() {
    allowAccess = IsDlgButtonChecked(kAllowAccessId);
    allowUserUpdate = IsDlgButtonChecked(kAllowUserUpdateId);
    allowPasswordUpdate = IsDlgButtonChecked(kAllowPasswordUpdateId);
    EndDialog(ui::kIdOk);
}

}  // namespace veltrane::admin
