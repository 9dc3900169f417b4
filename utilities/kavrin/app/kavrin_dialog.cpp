// Kavrin's console dialog and its two small dialogs.
#include "utilities/kavrin/app/kavrin_dialog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "common/setting_reading.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/extra_controls.h"
#include "platform/ui/message_box.h"
#include "utilities/kavrin/app/res_kavrin.h"

namespace veltrane::kavrin {

namespace {

// Runs the console window that watches and steers a mail server, along with its connect and
// settings dialogs. User actions go from button handlers to client_; what the server reports comes
// back on the receive thread through PostedEvents, which queues a closure so that the Apply
// methods and AddLine touch the controls on the dialog's thread. Log lines pass through model_,
// which applies the line limit, before the list control is brought into step with it. A timer
// separately refreshes the outbox counts from the base directory in settings_.
const ui::DialogTemplate& KavrinDialog(int dialogId) {
    return *KavrinResources().FindDialog(dialogId);
}

// A number as typed, -1 when the field holds anything else.
long TypedNumber(const std::string& text) {
    // Nine digits give at most 999999999, which fits a 32-bit value, so callers can cast the
    // result to int without losing any of it. An empty field counts as not a number.
    if (text.empty() || text.size() > 9) return -1;
    for (char c : text)
        if (c < '0' || c > '9') return -1;
    return common::ReadWholeNumber(text);
}

// One row drives everything about a command button: its pictures, tooltip, click handler, enabling
// by privilege and the caption of the connect question. The loops below pick up a new row without
// further code, but its pictures must exist under the names built from word.
struct CommandButton {
    int id;
    ConsoleCommand command;
    const char* word;     // of its pictures: IDB_<word>U and so on
    const char* tooltip;  // what the button does
    const char* caption;  // of the connect-first question
};
const CommandButton kCommandButtons[] = {
    {id::kLocal, ConsoleCommand::Local, "LOCAL", "Process local messages", "Process Local Mail"},
    {id::kRequeue, ConsoleCommand::Requeue, "REQUEUE", "Resend failed messages",
     "Requeue Unsent Messages"},
    {id::kCollect, ConsoleCommand::Collect, "COLLECT", "Get internet mail now", "Collect Mail"},
    {id::kSend, ConsoleCommand::Send, "SEND", "Send waiting mail now", "Force Outbound Send"},
    {id::kExport, ConsoleCommand::Export, "EXPORT", "Export log to EXPORT.LOG", "Export Log File"},
    {id::kHouse, ConsoleCommand::House, "HOUSE", "Perform daily housekeeping", "Run Housekeeper"},
};

}  // namespace

// What the receive thread reports, carried over to the dialog's thread; a
// report that arrives after the dialog is gone is dropped. Reports waiting
// for the dialog's thread are counted, and the receive thread reads on only
// while few are waiting: a flood is read no faster than the list shows it.
class CRemoteConsoleDlg::PostedEvents : public ConsoleEvents {
  public:
    explicit PostedEvents(CRemoteConsoleDlg* dialog) : shared_(std::make_shared<Shared>()) {
        shared_->dialog = dialog;
    }
    // Closures still queued hold their own reference to Shared, so it outlives this object and
    // they find a null dialog. This must run on the dialog's thread, since the pointer is read
    // there without the lock.
    ~PostedEvents() override { shared_->dialog = nullptr; }

    void OnLoggedOn(const KavrinHelloBlock& hello) override {
        Post([hello](CRemoteConsoleDlg& d) { d.ApplyLoggedOn(hello); });
    }
    void OnLine(std::string_view line, bool alwaysShow) override {
        Post([text = std::string(line), alwaysShow](CRemoteConsoleDlg& d) {
            d.AddLine(text, alwaysShow);
        });
    }
    void OnStatus(const StatusDisplay& status) override {
        Post([status](CRemoteConsoleDlg& d) { d.ApplyStatus(status); });
    }
    void OnDisconnected() override {
        Post([](CRemoteConsoleDlg& d) { d.ApplyDisconnected(); });
    }
    // Called by the receive thread before it reads on. True means go on, either because fewer than
    // kRoom reports wait or because the connection is closing; false means the queue was still
    // full when the limit ran out.
    bool WaitForRoom(const std::atomic<int>& closing, std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(shared_->mutex);
        while (shared_->waiting >= kRoom) {
            // The closing side does not wake this wait; a short slice notices it.
            if (closing.load() != 0) return true;
            // The deadline is fixed once, so slices do not stretch the limit: with 250 ms and no
            // progress, the waits end at about 100, 200 and 250 ms.
            const auto slice = std::min(
                deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
            if (shared_->taken.wait_until(lock, slice) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline)
                return shared_->waiting < kRoom;
        }
        return true;
    }

  private:
    // Reports that may wait for the dialog's thread before the receive thread
    // reads on (one read may add more: at most a read's worth of lines).
    static constexpr int kRoom = 256;

    struct Shared {
        CRemoteConsoleDlg* dialog = nullptr;  // the dialog's thread only
        std::mutex mutex;
        std::condition_variable taken;
        int waiting = 0;
    };

    void Post(std::function<void(CRemoteConsoleDlg&)> apply) {
        {
            // Counted before the closure is queued, as the dialog's thread might otherwise run it
            // and subtract first. The lock is released before posting.
            std::lock_guard lock(shared_->mutex);
            ++shared_->waiting;
        }
        // The report is applied without the lock, so the receive thread can go on posting while
        // the controls are updated. The count goes down even when the dialog is gone, or a waiting
        // reader would see the queue as full for good.
        ui::Application::PostClosure([shared = shared_, apply = std::move(apply)] {
            if (shared->dialog) apply(*shared->dialog);
            std::lock_guard lock(shared->mutex);
            --shared->waiting;
            shared->taken.notify_all();
        });
    }
    std::shared_ptr<Shared> shared_;
};

CConnectDlg::CConnectDlg(std::string addressIn, int portIn)
    : ui::Dialog(KavrinDialog(id::kConnectDialog)), address(std::move(addressIn)), port(portIn) {}

bool CConnectDlg::OnInitDialog() {
    SetDlgItemText(id::kConnectAddress, address);
    SetDlgItemInt(id::kConnectPort, port);
    SetDlgItemText(id::kConnectPassword, "");
    // The address and port arrive filled in, which leaves the password to type. Returning false
    // below follows the dialog convention for a handler that has set the focus itself.
    GotoDlgCtrl(id::kConnectPassword);
    return false;
}

void CConnectDlg::OnOK() {
    password = GetDlgItemText(id::kConnectPassword);
    address = GetDlgItemText(id::kConnectAddress);
    port = static_cast<int>(TypedNumber(GetDlgItemText(id::kConnectPort)));
    EndDialog(ui::kIdOk);
}

CRemoteConsoleSettingsDlg::CRemoteConsoleSettingsDlg(KavrinSettings s)
    : ui::Dialog(KavrinDialog(id::kSettingsDialog)), settings(std::move(s)) {}

bool CRemoteConsoleSettingsDlg::OnInitDialog() {
    SetDlgItemText(id::kBaseDirectory, settings.baseDirectory);
    SetDlgItemText(id::kAddress, settings.address);
    // Zero stands for not set, here and for the scan frequency, and is shown as the default that
    // would be used.
    SetDlgItemInt(id::kPort, settings.port == 0 ? kDefaultKavrinPort : settings.port);
    SetDlgItemInt(id::kScanFrequency, settings.scanFrequency == 0 ? 60 : settings.scanFrequency);
    SetDlgItemInt(id::kMaxLogLines, settings.maxLogLines);
    CheckRadioButton(id::kClearAtLimit, id::kDropFirstLine,
                     settings.rollover == 1 ? id::kDropFirstLine : id::kClearAtLimit);
    return true;
}

void CRemoteConsoleSettingsDlg::OnOK() {
    long lines = TypedNumber(GetDlgItemText(id::kMaxLogLines));
    // Checked before a field is copied, so a refusal leaves settings as they were and the dialog
    // open. Text that is not a number arrives as -1 and fails the same test.
    if (lines < 10 || lines > 65535) {
        ui::MessageBox(this, "Please enter an integer between 10 and 65535.", {},
                       ui::mb::kIconWarning);
        GotoDlgCtrl(id::kMaxLogLines);
        return;
    }
    settings.baseDirectory = GetDlgItemText(id::kBaseDirectory);
    settings.address = GetDlgItemText(id::kAddress);
    long port = TypedNumber(GetDlgItemText(id::kPort));
    long scan = TypedNumber(GetDlgItemText(id::kScanFrequency));
    // An unreadable port or scan frequency is stored as 0, meaning not set: OnConnect then offers
    // kDefaultKavrinPort and StartScanTimer uses 60 seconds.
    settings.port = port < 0 ? 0 : static_cast<int>(port);
    settings.scanFrequency = scan < 0 ? 0 : static_cast<int>(scan);
    settings.maxLogLines = static_cast<int>(lines);
    settings.rollover = IsDlgButtonChecked(id::kDropFirstLine) ? 1 : 0;
    EndDialog(ui::kIdOk);
}

// The client is given *events_, so the events object has to be built before it and must live as
// long as the client reports to it.
CRemoteConsoleDlg::CRemoteConsoleDlg()
    : ui::Dialog(KavrinDialog(id::kMainDialog)),
      events_(std::make_unique<PostedEvents>(this)),
      client_(*events_) {}

// Stops the connection while the members that its reports use still exist. OnOK and OnCancel have
// already disconnected by then, so a second call must do no harm.
CRemoteConsoleDlg::~CRemoteConsoleDlg() {
    client_.Disconnect();
}

bool CRemoteConsoleDlg::OnInitDialog() {
    auto* list = GetDlgItemAs<ui::ListView>(id::kLogList);
    list->InsertColumn(0, "Status line entry", 800);

    auto load = [this](int buttonId, const std::string& word, bool disabledFace) {
        auto* button = GetDlgItemAs<ui::BitmapButton>(buttonId);
        // For the word "SEND" this asks for IDB_SENDU, IDB_SENDD, IDB_SENDF and, with a disabled
        // face, IDB_SENDN.
        button->LoadBitmaps("IDB_" + word + "U", "IDB_" + word + "D", "IDB_" + word + "F",
                            disabledFace ? "IDB_" + word + "N" : std::string());
        button->SizeToContent();
    };
    // Connect and Clear need no disabled picture, because EnableCommandButtons leaves them alone.
    load(id::kConnect, "CONNECT", false);
    load(id::kClear, "CLEAR", false);
    for (const CommandButton& b : kCommandButtons) load(b.id, b.word, true);
    auto* lock = GetDlgItemAs<ui::BitmapButton>(id::kViewLock);
    lock->LoadBitmaps("IDB_LOCKON", "IDB_LOCKOFF", "IDB_LOCKF");
    lock->SizeToContent();

    auto tip = [this](int buttonId, std::string text) {
        // The text is captured by value, since the handler runs long after tip has returned.
        BindNotify(buttonId, ui::nc::kNeedText, [text](ui::Notification& n) {
            if (n.text) *n.text = text;
            n.handled = true;
        });
    };
    tip(id::kConnect, "Go online/offline");
    tip(id::kClear, "Clear log window");
    tip(id::kSettings, "Kavrin configuration");
    for (const CommandButton& b : kCommandButtons) {
        tip(b.id, b.tooltip);
        BindNotify(b.id, ui::nc::kClicked,
                   [this, command = b.command](ui::Notification&) { OnCommand(command); });
    }
    EnableToolTips(true);
    BindNotify(id::kConnect, ui::nc::kClicked, [this](ui::Notification&) { OnConnect(); });
    BindNotify(id::kClear, ui::nc::kClicked, [this](ui::Notification&) { OnClearPage(); });
    BindNotify(id::kViewLock, ui::nc::kClicked, [this](ui::Notification&) { OnToggleViewLock(); });
    BindNotify(id::kSettings, ui::nc::kClicked, [this](ui::Notification&) { OnSettings(); });

    // Read before the steps below, which take the line limits, the base directory and the scan
    // period from settings_.
    settings_ = ReadKavrinSettings();
    model_.SetLimits(settings_.maxLogLines, settings_.rollover);
    if (settings_.baseDirectory.empty()) {
        ui::MessageBox(this,
                       "The Veltrane base directory has not been configured for this PC, you will "
                       "need to set this before Kavrin can monitor Veltrane message files.  Press "
                       "the '>>>' button in the Kavrin console to set the configuration",
                       "Veltrane Directory Setup");
    }
    RefreshOutbox();
    StartScanTimer();
    return true;
}

void CRemoteConsoleDlg::StartScanTimer() {
    const int seconds = settings_.scanFrequency > 0 ? settings_.scanFrequency : 60;
    // The period is in milliseconds, so 60 seconds becomes 60000. OnSettings calls this again to
    // put a changed frequency into effect.
    SetTimer(1, static_cast<unsigned>(seconds) * 1000u);
}

void CRemoteConsoleDlg::OnTimer(unsigned id) {
    if (id == 1) RefreshOutbox();
}

void CRemoteConsoleDlg::RefreshOutbox() {
    OutboxCounts counts = CountOutbox(settings_.baseDirectory);
    SetDlgItemText(id::kOutboxFiles, counts.messages);
    SetDlgItemText(id::kRequeueFiles, counts.retries);
}

void CRemoteConsoleDlg::OnConnect() {
    if (client_.Connected()) {
        Disconnect();
        return;
    }
    CConnectDlg dlg(settings_.address, settings_.port == 0 ? kDefaultKavrinPort : settings_.port);
    if (dlg.DoModal(this) != ui::kIdOk) return;
    std::optional<ConsoleMessage> failed = client_.Connect(dlg.address, dlg.port, dlg.password);
    // A failure with an empty text is passed over without a message box.
    if (failed && !failed->text.empty()) ui::MessageBox(this, failed->text, failed->caption);
}

void CRemoteConsoleDlg::Disconnect() {
    // The receive thread only posts to this thread, so waiting for it here
    // cannot hold it up.
    client_.Disconnect();
}

void CRemoteConsoleDlg::OnCommand(ConsoleCommand command) {
    if (!client_.Connected()) {
        const char* caption = "";
        // The caption comes from the row of the button that was pressed. Saying yes opens the
        // connect dialog but does not send the command afterwards; the user presses the button
        // again.
        for (const CommandButton& b : kCommandButtons)
            if (b.command == command) caption = b.caption;
        if (ui::MessageBox(this,
                           "You must connect to the server before using this option, would you "
                           "like to connect now?",
                           caption, ui::mb::kYesNo | ui::mb::kIconQuestion) == ui::kIdYes)
            OnConnect();
        return;
    }
    (void)client_.SendCommand(command);  // no reply is expected
}

void CRemoteConsoleDlg::OnClearPage() {
    // Model and list are emptied together, because AddLine compares their line counts to decide
    // whether it can update the list in place.
    model_.Clear();
    GetDlgItemAs<ui::ListView>(id::kLogList)->DeleteAllItems();
}

void CRemoteConsoleDlg::OnToggleViewLock() {
    // The client holds the lock state, and AddLine asks it for every line; the text and the button
    // face here just follow it.
    const bool locked = client_.ToggleViewLock();
    SetDlgItemText(id::kViewLockText, locked ? "View locked" : "View free");
    GetDlgItemAs<ui::BitmapButton>(id::kViewLock)->SetState(locked);
}

void CRemoteConsoleDlg::OnSettings() {
    CRemoteConsoleSettingsDlg dlg(settings_);
    if (dlg.DoModal(this) != ui::kIdOk) return;
    // The dialog edited a copy, so cancelling changes nothing. What the write returns becomes the
    // current settings. A new base directory shows in the outbox counts at the next timer tick.
    settings_ = WriteKavrinSettings(dlg.settings);
    model_.SetLimits(settings_.maxLogLines, settings_.rollover);
    StartScanTimer();
}

void CRemoteConsoleDlg::AddLine(const std::string& line, bool alwaysShow) {
    auto* list = GetDlgItemAs<ui::ListView>(id::kLogList);
    // The user may have scrolled since the last line, so the model gets the list's current
    // position before it adds one. A locked view is put back from the model's TopIndex at the end.
    model_.SetTopIndex(list->GetTopIndex());
    const auto before = static_cast<long>(model_.Lines().size());
    if (alwaysShow) {
        model_.AddLineShown(line);
    } else {
        model_.AddLine(line, client_.ViewLocked());
    }
    const auto& lines = model_.Lines();
    // Counts the lines the model let go while taking this one. With 500 lines before and 500
    // after, 500 + 1 - 500 gives 1; with 500 before and 1 after it gives 500, and the list is
    // rebuilt.
    const long dropped = before + 1 - static_cast<long>(lines.size());
    // Up to two dropped lines are removed from the top and the new one appended, which avoids
    // refilling the list for every line. This needs the list to have matched the model beforehand;
    // otherwise it is rebuilt from the model.
    if (!lines.empty() && dropped >= 0 && dropped <= 2 && list->GetItemCount() == before) {
        for (long i = 0; i < dropped; ++i) list->DeleteItem(0);
        list->InsertItem(-1, lines.back());
    } else {
        list->DeleteAllItems();
        for (const std::string& l : lines) list->InsertItem(-1, l);
    }
    if (list->GetItemCount() == 0) return;
    // A line marked alwaysShow scrolls into view even when the view is locked.
    if (alwaysShow || !client_.ViewLocked()) {
        list->EnsureVisible(list->GetItemCount() - 1);
    } else {
        // A locked view keeps its lines in view while the first ones go.
        list->SetTopIndex(model_.TopIndex());
    }
}

void CRemoteConsoleDlg::EnableCommandButtons(bool enable, const KavrinHelloBlock* hello) {
    for (const CommandButton& b : kCommandButtons) {
        // Without a hello block there are no privileges to check, so each button counts as
        // granted.
        const bool granted = !hello || hello->Grants(CommandPrivilegeBit(b.command));
        GetDlgItem(b.id)->EnableWindow(enable && granted);
    }
}

void CRemoteConsoleDlg::ApplyLoggedOn(const KavrinHelloBlock& hello) {
    EnableCommandButtons(true, &hello);
    SetDlgItemText(id::kVersion, hello.version);
    SetDlgItemText(id::kStatus, "Connected");
}

void CRemoteConsoleDlg::ApplyStatus(const StatusDisplay& s) {
    SetDlgItemText(id::kPopClients, s.popClients);
    SetDlgItemText(id::kSmtpClients, s.smtpClients);
    SetDlgItemText(id::kPopWorkers, s.popWorkers);
    SetDlgItemText(id::kSmtpWorkers, s.smtpWorkers);
    SetDlgItemText(id::kActiveManagers, s.activeManagers);
    SetDlgItemText(id::kLocalUpdate, s.localUpdate);
    SetDlgItemText(id::kRemoteUpdate, s.remoteUpdate);
    SetDlgItemText(id::kUpTime, s.upTime);
}

void CRemoteConsoleDlg::ApplyDisconnected() {
    SetDlgItemText(id::kStatus, "Disconnected");
    // Offline, the buttons are all enabled whatever the last logon granted, so that pressing one
    // leads to the offer to connect in OnCommand. The next logon narrows them again.
    EnableCommandButtons(true, nullptr);
}

void CRemoteConsoleDlg::OnOK() {
    // The connection is closed before the dialog ends, here and in OnCancel, so neither way out
    // leaves the receive thread running behind a closed window.
    Disconnect();
    EndDialog(ui::kIdOk);
}

void CRemoteConsoleDlg::OnCancel() {
    Disconnect();
    EndDialog(ui::kIdCancel);
}

}  // namespace veltrane::kavrin
