// The System Messages page's dialogs: a message with subject and body, a
// message of one custom text, and the description shown by "&More info".
// Unlike the other item dialogs these change the entry itself on OK and
// mark it dirty; writing its file is Save && Apply's.
#pragma once

#include <string>

#include "admin/model/records.h"
#include "platform/ui/dialog.h"

namespace veltrane::admin {

namespace system_messages {
constexpr int kEnableId = 1138;
constexpr int kFileLabelId = 1197;
constexpr int kSubjectId = 1377;
constexpr int kBodyId = 1376;
constexpr int kTextId = 1375;
constexpr int kMoreInfoId = 1378;
constexpr int kInfoId = 1379;
}  // namespace system_messages

class CSysMsgInfoDlg : public ui::Dialog {
  public:
    CSysMsgInfoDlg();
    std::string text;
    bool OnInitDialog() override;
};

class CEditSysMsgDlg : public ui::Dialog {
  public:
    explicit CEditSysMsgDlg(SystemMessageEntry& entry);
    int changed = 0;  // after OK: 1 when the entry is dirty
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    SystemMessageEntry& entry_;
};

class CEditSysMsgTextDlg : public ui::Dialog {
  public:
    explicit CEditSysMsgTextDlg(SystemMessageEntry& entry);
    int changed = 0;
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    SystemMessageEntry& entry_;
};

}  // namespace veltrane::admin
