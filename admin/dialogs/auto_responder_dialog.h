// One auto-responder's settings: retain, the answer (subject, reply address,
// resource file), the mailing lists it subscribes to or from, and its
// attachment and security lists.
#pragma once

#include <string>
#include <vector>

#include "admin/grid/versa_grid.h"
#include "admin/model/string_table.h"
#include "platform/ui/dialog.h"

namespace veltrane::admin {

namespace auto_responder {
constexpr int kRetainId = 1325;
constexpr int kSubjectId = 1326;
constexpr int kReplyId = 1327;
constexpr int kFileId = 1328;
constexpr int kEditId = 1089;
constexpr int kBrowseId = 1088;
constexpr int kSubscribeId = 1329;
constexpr int kUnsubscribeId = 1319;
constexpr int kAttachmentGridId = 1320;
constexpr int kAddAttachmentId = 1330;
constexpr int kRemoveAttachmentId = 1322;
constexpr int kSecurityGridId = 1321;
constexpr int kAddSecurityId = 1323;
constexpr int kRemoveSecurityId = 1324;
}  // namespace auto_responder

class CEditAutoResponderDlg : public ui::Dialog {
  public:
    // The resource files live under baseDirectory; the two lists are the
    // caller's record's, replaced on OK only when they really changed.
    CEditAutoResponderDlg(std::string baseDirectory, StringTable& attachments, StringTable& security);
    int retain = 0;
    std::string subject;
    std::string replyAddress;
    std::string messageFile;
    std::string currentSubscribe;
    std::string currentUnsubscribe;
    std::string subscribe;    // after OK
    std::string unsubscribe;  // after OK
    std::vector<std::string> listNames;
    int attachmentCountAtOpen = 0;
    int securityCountAtOpen = 0;
    int attachmentsChanged = 0;
    int securityChanged = 0;
    int attachmentCount = 0;
    int securityCount = 0;
    CVersaGridCtrl attachmentGrid;
    CVersaGridCtrl securityGrid;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnNotify(ui::Notification& n) override;

  private:
    std::string base_;
    StringTable& attachments_;
    StringTable& security_;
    int subscribeOpenedOn_ = -1;
    int unsubscribeOpenedOn_ = -1;
};

}  // namespace veltrane::admin
