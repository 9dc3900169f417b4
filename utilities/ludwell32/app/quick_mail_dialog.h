// Ludwell32's windows: the mailer (dialog 102), its options (129), the
// attachments (130) and the About box (100).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "utilities/ludwell32/byte_stream.h"
#include "utilities/ludwell32/ludwell_settings.h"
#include "utilities/ludwell32/pump/dialog_send.h"

namespace veltrane::ludwell32 {

class CQuickMailOptionsDlg : public ui::Dialog {
  public:
    explicit CQuickMailOptionsDlg(LudwellSettings settings);
    bool OnInitDialog() override;
    void OnOK() override;
    const LudwellSettings& Settings() const { return settings_; }

  private:
    LudwellSettings settings_;
};

// The files as the list shows them; OK makes the attachment list of them.
class CAttachmentsDlg : public ui::Dialog {
  public:
    explicit CAttachmentsDlg(std::vector<std::string> items);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnAdd();
    void OnRemove();
    const std::vector<std::string>& Items() const { return items_; }

  private:
    std::vector<std::string> items_;
};

class CQuickMailDlg : public ui::Dialog {
  public:
    CQuickMailDlg(std::string settingsFile, EnvLookup env, StreamConnector connect);
    bool OnInitDialog() override;
    void OnOK() override;  // Send
    void OnCancel() override;
    void OnAttach();
    void OnOptions();
    void OnAbout();

    const LudwellSettings& Settings() const { return settings_; }
    // The paths in the order the message carries them.
    const std::vector<std::string>& Attachments() const { return attachments_; }

  private:
    void Prompt(StartPrompt prompt);

    std::string settingsFile_;
    EnvLookup env_;
    StreamConnector connect_;
    LudwellSettings settings_;
    std::vector<std::string> shownItems_;
    std::vector<std::string> attachments_;
    DialogSend send_;
};

}  // namespace veltrane::ludwell32
