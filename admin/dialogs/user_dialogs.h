// The item dialogs of the user pages: one user account or several, and one
// UserLink access control group or several. Check-box values are 0 off,
// 1 on and 2 mixed (items disagree; offered only in multiple mode).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace veltrane::admin {

namespace user_dialogs {
constexpr int kPasswordId = 1095;
constexpr int kChangeId = 1447;
constexpr int kUserUpdateId = 1157;
constexpr int kNetWareId = 1158;
constexpr int kNetNotifyId = 1097;
constexpr int kNetNotifyAccountId = 1159;
constexpr int kMailStoreId = 1160;
constexpr int kSizeLimitId = 1156;
constexpr int kForwardingId = 1161;
constexpr int kCopyId = 1162;
constexpr int kExternalId = 1163;
constexpr int kAttachedId = 1164;
constexpr int kForwardToId = 1165;
constexpr int kPrintQueueId = 1166;
constexpr int kRavelinRuleId = 1167;
constexpr int kAllowAccessId = 1368;
constexpr int kAllowUserUpdateId = 1369;
constexpr int kAllowPasswordUpdateId = 1370;
}  // namespace user_dialogs

class CEditUserAccountDlg : public ui::Dialog {
  public:
    CEditUserAccountDlg();
    std::string accountName;
    int multiple = 0;
    std::vector<std::string> ravelinRuleNames;
    std::string currentRavelinRule;
    std::string ravelinRule;   // after OK
    std::string passwordText;  // the stored digest, replaced by "C&hange"
    // The password "C&hange" last took, held only for the caller: when
    // several accounts are edited each stores the digest of its own name.
    std::optional<std::string> newPassword;
    // The width of the record's password field: a name whose digest would
    // not fit is refused by "C&hange" (0: no limit).
    std::size_t passwordWidth = 0;
    // Whether "C&hange" takes a blank password (POPServerAllowBlankPasswords).
    int allowBlankPasswords = 1;
    int userUpdate = 0;
    int useNetWarePassword = 0;
    int enableNetNotify = 0;
    std::string netNotifyAccount;
    std::string mailStore;
    std::int32_t mailboxSizeLimit = 0;
    int enableForwarding = 0;
    int copyToOriginal = 0;
    int external = 0;
    int forwardAttached = 0;
    std::string forwardTo;
    std::string autoPrintQueue;

    bool OnInitDialog() override;
    void OnOK() override;

  private:
    void OnChangePassword();
    int ruleOpenedOn_ = -1;
};

class CEditUserLinkGroupDlg : public ui::Dialog {
  public:
    CEditUserLinkGroupDlg();
    int multiple = 0;
    int allowAccess = 0;
    int allowPasswordUpdate = 0;
    int allowUserUpdate = 0;
    bool OnInitDialog() override;
    void OnOK() override;
};

}  // namespace veltrane::admin
