// Fennick32's windows: the telephone pad (dialog 102) and its options (129).
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "utilities/fennick32/fennick_settings.h"
#include "utilities/ludwell32/byte_stream.h"
#include "utilities/ludwell32/pump/dialog_send.h"
#include "utilities/ludwell32/settings_file.h"

namespace veltrane::fennick32 {

// The pad owns the settings and the sending, and opens the options window on a copy of those
// settings. The options window hands its edits back through Settings(), which the pad reads only
// after OK.
class CPhoneOptionsDlg : public ui::Dialog {
  public:
    explicit CPhoneOptionsDlg(FennickSettings settings);
    bool OnInitDialog() override;
    void OnOK() override;
    const FennickSettings& Settings() const { return settings_; }

  private:
    FennickSettings settings_;
};

class CPhoneMessageDlg : public ui::Dialog {
  public:
    // settingsFile: the path from the command line, empty for none.
    CPhoneMessageDlg(std::string settingsFile, ludwell32::EnvLookup env,
                     ludwell32::StreamConnector connect);
    bool OnInitDialog() override;
    void OnOK() override;      // Send
    void OnCancel() override;  // Close
    void OnOptions();
    void OnTimeButton();

    const FennickSettings& Settings() const { return settings_; }

  private:
    PhoneMessage MessageFromControls() const;
    void ShowPad(const PhoneMessage& m);
    void PromptAndReadSettingsFile();
    void ApplyDefaults();
    void RunOptions(bool presetPort);

    std::string settingsFile_;
    ludwell32::EnvLookup env_;
    ludwell32::StreamConnector connect_;
    // Filled from the registry, overlaid by the settings file, replaced after OK in the options,
    // and read by each send.
    FennickSettings settings_;
    // Holds the running state that OnOK and OnCancel test, so that one send runs at a time.
    ludwell32::DialogSend send_;
};

}  // namespace veltrane::fennick32
