// The list pages whose rows carry records: hosted and remote domains, user
// accounts, the remote console's access items and the POP collectors. Their
// "&Details" edits the records of every selected row at once; the user
// accounts page also takes the batch values of page 28 into new accounts.
#pragma once

#include "admin/pages/grid_page.h"

namespace veltrane::admin {

inline constexpr int kBatchProcessingPage = 28;

// Controls of the batch processing page that "&Add" of the user accounts
// page reads as they stand on the screen.
namespace batch_controls {
inline constexpr int kEnableBatch = 1138;
inline constexpr int kEnabled = 1139;
inline constexpr int kMailStore = 1160;
inline constexpr int kFullName = 1349;
inline constexpr int kPassword = 1095;
inline constexpr int kNetWarePassword = 1158;
inline constexpr int kForwarding = 1132;
inline constexpr int kCopyToOriginal = 1133;
inline constexpr int kForwardExternal = 1134;
inline constexpr int kForwardAttached = 1164;
inline constexpr int kForwardAddress = 1195;
inline constexpr int kUserUpdate = 1350;
inline constexpr int kNetNotify = 1131;
}  // namespace batch_controls

// The message when an access item's password was emptied in "&Details".
inline constexpr const char* kKavrinPasswordNeeded =
    "An access item needs a password: the remote console never accepts an empty one. "
    "The password was left as it was.";

class CPropPage_LocalDomains : public GridPage {
  public:
    using GridPage::GridPage;
    void OnDetails() override;
};

class CPropPage_RemoteDomains : public GridPage {
  public:
    using GridPage::GridPage;
    void OnDetails() override;
};

class CPropPage_UserAccounts : public GridPage {
  public:
    using GridPage::GridPage;
    void OnDetails() override;

  protected:
    // While page 28's "Enable &batch processing" is ticked, its values
    // replace those of the new account.
    int AddEntry(const Entered& entry) override;
    // An account renamed in place asks for its password again.
    void OnCellEdited(int row, int column, const std::string& before) override;
};

class CPropPage_KavrinAccessControl : public GridPage {
  public:
    using GridPage::GridPage;
    void OnDetails() override;
};

class CPropPage_POPCollectors : public GridPage {
  public:
    using GridPage::GridPage;
    void OnDetails() override;

  protected:
    // The password's check runs at the dialog's OK, which stays open with
    // what was typed when it refuses.
    EnterDataSetup MakeAddSetup() const override;
    int AddEntry(const Entered& entry) override;
};

}  // namespace veltrane::admin
