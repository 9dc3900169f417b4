// The quick mailer: prompts, attachments, sending, reloading, options, About.
#include "utilities/ludwell32/app/quick_mail_dialog.h"

#include <cstdlib>
#include <ctime>

#include "platform/ui/application.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/controls.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/picture.h"
#include "utilities/ludwell32/app/res_ludwell.h"
#include "utilities/ludwell32/pump/send_report.h"
#include "utilities/ludwell32/quick_mail.h"

namespace veltrane::ludwell32 {

namespace {

// Runs the mailer and its three sub-dialogs, all built from templates found by id. The options and
// attachments dialogs work on copies handed to their constructors, and the mailer takes the
// results back only when DoModal returns kIdOk. CQuickMailDlg loads its settings in OnInitDialog,
// and OnOK reads the fields and sends through send_, which processes window messages while it
// waits. Handlers can therefore run in the middle of OnOK, so OnOK and OnCancel both ask
// send_.Running() first. What follows a send depends on whether it was stopped, whether it failed
// and whether the reload box is ticked.
const ui::DialogTemplate& DialogById(int id) {
    return *LudwellResources().FindDialog(id);
}

class CAboutDlg : public ui::Dialog {
  public:
    CAboutDlg() : ui::Dialog(DialogById(id::kAboutDialog)) {}
    bool OnInitDialog() override {
        if (auto* icon = GetDlgItemAs<ui::Picture>(1000))
            icon->SetBitmap(ui::Bitmap::LoadNamed("IDR_MAINFRAME"));
        return true;
    }
};

}  // namespace

CQuickMailOptionsDlg::CQuickMailOptionsDlg(LudwellSettings settings)
    : ui::Dialog(DialogById(id::kOptionsDialog)), settings_(std::move(settings)) {}

bool CQuickMailOptionsDlg::OnInitDialog() {
    const SenderSettings& s = settings_.sender;
    SetDlgItemText(id::kFullName, s.fullName);
    SetDlgItemText(id::kAddress, s.address);
    SetDlgItemText(id::kSmtpHost, s.smtpHost);
    SetDlgItemText(id::kSmtpPort, s.smtpPort);
    SetDlgItemText(id::kDefaultDomain, s.defaultDomain);
    CheckDlgButton(id::kMinimize, settings_.minimize ? 1 : 0);
    return true;
}

// Copies the fields back before the base OnOK, so Settings() holds the edited values when DoModal
// returns. Cancel skips this and leaves settings_ as it was passed in. Members without a control
// here keep their old values.
void CQuickMailOptionsDlg::OnOK() {
    SenderSettings& s = settings_.sender;
    s.fullName = GetDlgItemText(id::kFullName);
    s.address = GetDlgItemText(id::kAddress);
    s.smtpHost = GetDlgItemText(id::kSmtpHost);
    s.smtpPort = GetDlgItemText(id::kSmtpPort);
    s.defaultDomain = GetDlgItemText(id::kDefaultDomain);
    settings_.minimize = IsDlgButtonChecked(id::kMinimize) == 1;
    ui::Dialog::OnOK();
}

CAttachmentsDlg::CAttachmentsDlg(std::vector<std::string> items)
    : ui::Dialog(DialogById(id::kAttachmentsDialog)), items_(std::move(items)) {
    BindNotify(id::kAdd, ui::nc::kClicked, [this](ui::Notification&) { OnAdd(); });
    BindNotify(id::kRemove, ui::nc::kClicked, [this](ui::Notification&) { OnRemove(); });
}

bool CAttachmentsDlg::OnInitDialog() {
    auto* list = GetDlgItemAs<ui::ListView>(id::kFiles);
    list->InsertColumn(0, "File Name", 320);
    for (const std::string& item : items_) list->InsertItem(-1, item);
    return true;
}

// Touches only the list rows; items_ stays as it was until OnOK, which is what lets Cancel drop
// additions and removals alike.
void CAttachmentsDlg::OnAdd() {
    ui::FileDialog dialog(true, {}, {}, ui::ofn::kHideReadOnly | ui::ofn::kFileMustExist);
    if (dialog.DoModal(this) != ui::kIdOk || dialog.GetPathName().empty()) return;
    GetDlgItemAs<ui::ListView>(id::kFiles)->InsertItem(-1, dialog.GetPathName());
}

void CAttachmentsDlg::OnRemove() {
    auto* list = GetDlgItemAs<ui::ListView>(id::kFiles);
    std::vector<int> selected = list->GetSelectedItems();
    // Goes through the selection backwards because deleting a row moves the rows below it up. With
    // rows 1 and 3 selected, deleting 1 first would turn row 3 into row 2, and the second delete
    // would hit the wrong file.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) list->DeleteItem(*it);
}

void CAttachmentsDlg::OnOK() {
    auto* list = GetDlgItemAs<ui::ListView>(id::kFiles);
    // The rows are the truth by now, so the list is rebuilt from them in display order instead of
    // being merged with the old items.
    items_.clear();
    for (int i = 0; i < list->GetItemCount(); ++i) items_.push_back(list->GetItemText(i, 0));
    ui::Dialog::OnOK();
}

CQuickMailDlg::CQuickMailDlg(std::string settingsFile, EnvLookup env, StreamConnector connect)
    : ui::Dialog(DialogById(id::kMailDialog)),
      settingsFile_(std::move(settingsFile)),
      env_(std::move(env)),
      connect_(std::move(connect)),
      send_(*this, id::kStatus) {
    BindNotify(id::kAttach, ui::nc::kClicked, [this](ui::Notification&) { OnAttach(); });
    BindNotify(id::kOptions, ui::nc::kClicked, [this](ui::Notification&) { OnOptions(); });
    // About is bound as a command because it comes from the context menu built in OnInitDialog,
    // while Attach and Options are buttons that report clicks.
    BindCommand(id::kAbout, [this] { OnAbout(); });
}

bool CQuickMailDlg::OnInitDialog() {
    if (auto* subject = GetDlgItemAs<ui::Edit>(id::kSubject)) subject->SetLimitText(128);
    // About stands in the dialog's context menu, not the system menu: on a
    // Linux desktop the window menu is the window manager's, and a program
    // cannot add to it.
    SetContextMenu(
        *this, ui::MenuItem::Popup("", {ui::MenuItem::Command(id::kAbout, "&About Ludwell32...")}));
    LudwellStart start = LoadLudwellSettings(settingsFile_, env_);
    settings_ = start.settings;
    // The prompt comes once the mailer shows behind it.
    ui::Application::PostClosure([this, prompt = start.prompt] { Prompt(prompt); });
    return true;
}

// Runs from the closure posted by OnInitDialog. Incomplete only warns; FirstRun asks and may open
// the options; None falls out at the first half of the condition below, before a message box is
// made.
void CQuickMailDlg::Prompt(StartPrompt prompt) {
    if (prompt == StartPrompt::Incomplete) {
        ui::MessageBox(this, std::string(kIncompleteText), std::string(kIncompleteTitle),
                       ui::mb::kIconWarning);
        return;
    }
    if (prompt != StartPrompt::FirstRun ||
        ui::MessageBox(this,
                       "It appears that this is the first time Ludwell has been run for you on "
                       "this PC, would you like to set up your options now?",
                       "Ludwell Configuration",
                       ui::mb::kYesNo | ui::mb::kIconQuestion) != ui::kIdYes)
        return;
    // The port is preset on a copy, so answering Yes and then cancelling the options leaves
    // settings_ as it was loaded.
    LudwellSettings shown = settings_;
    shown.sender.smtpPort = "25";
    CQuickMailOptionsDlg options(shown);
    if (options.DoModal(this) != ui::kIdOk) return;
    settings_ = options.Settings();
    (void)WriteLudwellRegistry(settings_);
}

void CQuickMailDlg::OnAttach() {
    CAttachmentsDlg dialog(shownItems_);
    if (dialog.DoModal(this) != ui::kIdOk) return;
    shownItems_ = dialog.Items();
    // Derived anew from the shown items after each OK, so the two lists change together; on Cancel
    // neither does.
    attachments_ = AttachmentListFromItems(shownItems_);
}

void CQuickMailDlg::OnOptions() {
    CQuickMailOptionsDlg options(settings_);
    if (options.DoModal(this) != ui::kIdOk) return;
    settings_ = options.Settings();
    (void)WriteLudwellRegistry(settings_);
}

void CQuickMailDlg::OnAbout() {
    CAboutDlg about;
    about.DoModal(this);
}

void CQuickMailDlg::OnOK() {
    // The send lets window messages through while it waits: a second press
    // meanwhile is ignored.
    if (send_.Running()) return;
    // The fields are read before Run starts to let window messages through, so typing during the
    // send does not alter the subject, text or recipients of this mail.
    QuickMail mail{GetDlgItemText(id::kSubject), GetDlgItemText(id::kMessage), attachments_};
    const std::string to = GetDlgItemText(id::kTo);
    SendResult result = send_.Run([&](const SendProgress& progress) {
        return SendQuickMail(settings_.sender, to, mail, connect_, std::time(nullptr), std::rand(),
                             TimeoutsFromEnvironment(env_), progress);
    });
    // Tested before the result, so a stop wins whatever the send returned. Run has already cleared
    // its running flag here, so OnCancel takes its closing branch instead of stopping again.
    if (send_.Stopped()) {
        // Cancel pressed during the send ended it; now it ends the mailer.
        OnCancel();
        return;
    }
    ShowSendReport(*this, id::kStatus, result.report);
    // After a failure the fields and attachments stay, and the user can press Send again.
    if (!result.sent) return;
    shownItems_.clear();
    attachments_.clear();
    // Without the reload box the mailer closes after one mail. With it, the same window is blanked
    // for the next one and minimized if the settings say so.
    if (IsDlgButtonChecked(id::kReload) != 1) {
        ui::Dialog::OnOK();
        return;
    }
    for (int control : {id::kTo, id::kSubject, id::kMessage}) SetDlgItemText(control, "");
    GotoDlgCtrl(id::kTo);
    if (settings_.minimize) ShowWindow(ui::ShowCommand::Minimize);
}

void CQuickMailDlg::OnCancel() {
    // During a send, Cancel (also Escape and the close box) ends the send
    // first; OnOK closes the mailer once the send has let go.
    if (send_.Running()) {
        send_.Stop();
        return;
    }
    ui::Dialog::OnCancel();
}

}  // namespace veltrane::ludwell32
