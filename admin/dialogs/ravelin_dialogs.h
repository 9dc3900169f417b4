// The Ravelin rule dialogs: a rule with its chain of type sets, one type set,
// its attachment control with the MIME type and file name lists, and the four
// actions. Every level edits its own copy and hands it up only on OK.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "admin/grid/versa_grid.h"
#include "admin/model/records.h"
#include "platform/ui/dialog.h"

namespace veltrane::admin {

namespace ravelin {
constexpr int kDescriptionId = 1383;
constexpr int kTypeSetGridId = 1384;
constexpr int kDetailsId = 1129;
constexpr int kAddId = 1059;
constexpr int kRemoveId = 1060;
constexpr int kAttachmentConfigureId = 1382;
constexpr int kContentFilterId = 1122;
constexpr int kMimeTypesId = 1397;
constexpr int kFileNamesId = 1122;
constexpr int kStorageId = 1389;
constexpr int kRemovalId = 1390;
constexpr int kEMailId = 1391;
constexpr int kVirusScanId = 1392;
constexpr int kMimeGridId = 1153;
constexpr int kFileGridId = 1411;
// The action dialogs' edits.
constexpr int kPathId = 1409;
constexpr int kReplacementId = 1399;
constexpr int kSendToId = 1402;
constexpr int kReplyFileId = 1404;
constexpr int kAlertAddressId = 1407;
constexpr int kAlertFileId = 1408;
constexpr int kLoginId = 1401;
constexpr int kPasswordId = 1095;
inline constexpr const char* kDuplicateTypeSets =
    "Two type sets of this rule are named \"%s\". Please give each type set its own description.";
}  // namespace ravelin

// The list dialogs of a type set's MIME types and file names.
class CRavelinListDlg : public ui::Dialog {
  public:
    enum class Kind { MimeTypes, FileNames };
    explicit CRavelinListDlg(Kind kind);
    std::vector<std::string> entries;  // in and, after OK, out

    bool OnInitDialog() override;
    void OnOK() override;
    CVersaGridCtrl grid;

  private:
    Kind kind_;
};

// The rules grid (the Ravelin Rules page's) is handed down to the virus scan
// dialog, which offers its rule names.
class CRavelinVirusScanDlg : public ui::Dialog {
  public:
    explicit CRavelinVirusScanDlg(const CVersaGridCtrl* rulesGrid);
    int virusScanEnabled = 0;
    std::string scannerLogin;
    std::string scannerPassword;
    std::string infectionRuleIn;   // preselected
    std::string infectionRuleOut;  // read back at OK
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    const CVersaGridCtrl* rules_;
    int ruleOpenedOn_ = -1;
};

class CRavelinAttachmentStorageDlg : public ui::Dialog {
  public:
    CRavelinAttachmentStorageDlg();
    int storageEnabled = 0;
    int fileNaming = -1;
    int storageLocation = -1;
    std::string storagePath;
    int duplicateHandling = -1;
    bool OnInitDialog() override;
    void OnOK() override;
};

class CRavelinAttachmentRemovalDlg : public ui::Dialog {
  public:
    CRavelinAttachmentRemovalDlg();
    std::string baseDirectory;  // of the resource files
    void OnNotify(ui::Notification& n) override;
    int removalEnabled = 0;
    int removalMethod = -1;
    std::string replacementFile;
    int parseReplacement = 0;
    bool OnInitDialog() override;
    void OnOK() override;
};

class CRavelinAttachmentEMailDlg : public ui::Dialog {
  public:
    CRavelinAttachmentEMailDlg();
    std::string baseDirectory;
    void OnNotify(ui::Notification& n) override;
    std::string alertAddress;
    std::string alertMessageFile;
    std::string sendToAddress;
    std::string replyMessageFile;
    int sendAlert = 0;
    int replyToOriginator = 0;
    bool OnInitDialog() override;
    void OnOK() override;
};

class CRavelinAttachmentControlDlg : public ui::Dialog {
  public:
    CRavelinAttachmentControlDlg(RavelinTypeSetRecord& target, const CVersaGridCtrl* rulesGrid);
    RavelinTypeSetRecord working;
    std::string baseDirectory;  // handed on to the removal and e-mail dialogs
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    void EditList(CRavelinListDlg::Kind kind);
    RavelinTypeSetRecord& target_;
    const CVersaGridCtrl* rules_;
};

class CEditRavelinTypesetDlg : public ui::Dialog {
  public:
    CEditRavelinTypesetDlg(RavelinTypeSetRecord& target, const CVersaGridCtrl* rulesGrid);
    RavelinTypeSetRecord working;
    std::string baseDirectory;
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    RavelinTypeSetRecord& target_;
    const CVersaGridCtrl* rules_;
};

class CEditRavelinRuleDlg : public ui::Dialog {
  public:
    CEditRavelinRuleDlg(RavelinRuleRecord& target, const CVersaGridCtrl* rulesGrid);
    ~CEditRavelinRuleDlg() override;
    std::string description;  // in: the rule's description
    std::string baseDirectory;  // of the resource files the actions name
    int changed = 0;          // after OK: 1 when anything changed

    bool OnInitDialog() override;
    void OnOK() override;
    CVersaGridCtrl grid;

  private:
    void OnAdd();
    void OnDetails();
    RavelinTypeSetRecord* RowCopy(int row) const;

    RavelinRuleRecord& target_;
    const CVersaGridCtrl* rules_;
    // Every type-set copy this dialog made, owned here alone; a row only
    // points at its copy. OK moves the copies of the remaining rows into the
    // target; whatever is left goes with the dialog.
    std::vector<std::unique_ptr<RavelinTypeSetRecord>> copies_;
};

}  // namespace veltrane::admin
