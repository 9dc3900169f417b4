// Kavrin's windows: the console dialog with its log list, counters and nine
// picture buttons, the connect dialog and the settings dialog. What the
// receive thread reports is posted to the dialog's thread and applied there.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "utilities/kavrin/console_protocol.h"
#include "utilities/kavrin/remote_console_client.h"

namespace veltrane::kavrin {

class CConnectDlg : public ui::Dialog {
  public:
    CConnectDlg(std::string address, int port);
    bool OnInitDialog() override;
    void OnOK() override;

    std::string address;
    int port = 0;  // as typed; -1 when not a number
    std::string password;
};

class CRemoteConsoleSettingsDlg : public ui::Dialog {
  public:
    explicit CRemoteConsoleSettingsDlg(KavrinSettings settings);
    bool OnInitDialog() override;
    void OnOK() override;

    KavrinSettings settings;
};

class CRemoteConsoleDlg : public ui::Dialog {
  public:
    CRemoteConsoleDlg();
    ~CRemoteConsoleDlg() override;

    bool OnInitDialog() override;
    void OnOK() override;  // Close
    void OnCancel() override;
    void OnTimer(unsigned id) override;

    void OnConnect();
    void OnSettings();
    void OnToggleViewLock();
    void OnClearPage();
    void OnCommand(ConsoleCommand command);

    // One line for the log list, on the dialog's thread (the receive
    // thread's reports arrive here).
    void AddLine(const std::string& line, bool alwaysShow);

    const LogListModel& Model() const { return model_; }
    const KavrinSettings& Settings() const { return settings_; }
    bool Connected() const { return client_.Connected(); }

  private:
    class PostedEvents;
    void ApplyLoggedOn(const KavrinHelloBlock& hello);
    void ApplyStatus(const StatusDisplay& status);
    void ApplyDisconnected();
    void EnableCommandButtons(bool enable, const KavrinHelloBlock* hello);
    void RefreshOutbox();
    void StartScanTimer();
    void Disconnect();

    KavrinSettings settings_;
    LogListModel model_;
    std::unique_ptr<PostedEvents> events_;
    RemoteConsoleClient client_;
};

}  // namespace veltrane::kavrin
