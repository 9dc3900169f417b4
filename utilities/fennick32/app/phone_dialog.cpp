// The telephone pad: start-up prompts, sending, reloading and options.
#include "utilities/fennick32/app/phone_dialog.h"

#include <cstdlib>
#include <ctime>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/extra_controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/picture.h"
#include "utilities/fennick32/app/res_fennick.h"
#include "utilities/ludwell32/pump/send_report.h"

namespace veltrane::fennick32 {

namespace {

// Runs the pad from start-up to closing. Settings are read from the registry, shown on the pad,
// then overlaid from the settings file once the start prompt is done. A send gathers the controls
// into a PhoneMessage, waits while window messages still go through, and then closes the pad or
// fills it afresh. The pad's methods share settings_, while the options window works on its own
// copy, taken over on OK. Since the pad stays live during a send, OnOK and OnCancel both ask send_
// whether one is running before they act.
const ui::DialogTemplate& DialogById(int id) {
    // The dereference needs an id that is in the resource table; this file passes kPadDialog and
    // kOptionsDialog. The reference stays valid because the table is a static object.
    return *FennickResources().FindDialog(id);
}

// Anything but Urgent or Low selects the Normal button, so there is a button to check for whatever
// value was stored.
int PriorityButton(Priority p) {
    return p == Priority::Urgent ? id::kUrgent : p == Priority::Low ? id::kLow : id::kNormal;
}

// The reverse of PriorityButton: with neither Urgent nor Low checked the answer is Normal, even if
// no button is checked.
Priority CheckedPriority(const ui::Window& w) {
    if (w.IsDlgButtonChecked(id::kUrgent) == 1) return Priority::Urgent;
    if (w.IsDlgButtonChecked(id::kLow) == 1) return Priority::Low;
    return Priority::Normal;
}

// A control that is missing or is not an edit field is passed over.
void Limit(ui::Window& w, int control, int chars) {
    if (auto* edit = w.GetDlgItemAs<ui::Edit>(control)) edit->SetLimitText(chars);
}

}  // namespace

// The dialog edits its own copy, so the caller's settings change only if it takes Settings() back
// after an OK.
CPhoneOptionsDlg::CPhoneOptionsDlg(FennickSettings settings)
    : ui::Dialog(DialogById(id::kOptionsDialog)), settings_(std::move(settings)) {}

bool CPhoneOptionsDlg::OnInitDialog() {
    for (int control : {id::kFullName, id::kAddress, id::kDefaultDomain})
        Limit(*this, control, 255);
    const ludwell32::SenderSettings& s = settings_.sender;
    SetDlgItemText(id::kFullName, s.fullName);
    SetDlgItemText(id::kAddress, s.address);
    SetDlgItemText(id::kSmtpHost, s.smtpHost);
    SetDlgItemText(id::kSmtpPort, s.smtpPort);
    SetDlgItemText(id::kDefaultDomain, s.defaultDomain);
    for (int i = 0; i < kDetailCount; ++i)
        CheckDlgButton(id::kDetails[i], settings_.detailDefaults[i] ? 1 : 0);
    CheckRadioButton(id::kUrgent, id::kLow, PriorityButton(settings_.defaultPriority));
    CheckDlgButton(id::kMinimize, settings_.minimizeOnSend ? 1 : 0);
    CheckDlgButton(id::kSendAsHtml, settings_.sendAsHtml ? 1 : 0);
    return true;
}

// Values are stored as typed, with no checking here, before the base class ends the dialog.
// reloadPad keeps the value it came with, as this window has no control for it.
void CPhoneOptionsDlg::OnOK() {
    ludwell32::SenderSettings& s = settings_.sender;
    s.fullName = GetDlgItemText(id::kFullName);
    s.address = GetDlgItemText(id::kAddress);
    s.smtpHost = GetDlgItemText(id::kSmtpHost);
    s.smtpPort = GetDlgItemText(id::kSmtpPort);
    s.defaultDomain = GetDlgItemText(id::kDefaultDomain);
    for (int i = 0; i < kDetailCount; ++i)
        settings_.detailDefaults[i] = IsDlgButtonChecked(id::kDetails[i]) == 1;
    settings_.defaultPriority = CheckedPriority(*this);
    settings_.minimizeOnSend = IsDlgButtonChecked(id::kMinimize) == 1;
    settings_.sendAsHtml = IsDlgButtonChecked(id::kSendAsHtml) == 1;
    ui::Dialog::OnOK();
}

CPhoneMessageDlg::CPhoneMessageDlg(std::string settingsFile, ludwell32::EnvLookup env,
                                   ludwell32::StreamConnector connect)
    : ui::Dialog(DialogById(id::kPadDialog)),
      settingsFile_(std::move(settingsFile)),
      env_(std::move(env)),
      connect_(std::move(connect)),
      send_(*this, id::kStatus) {
    // Only these two buttons need binding: Send and Close carry kIdOk and kIdCancel and arrive
    // through OnOK and OnCancel.
    BindNotify(id::kOptions, ui::nc::kClicked, [this](ui::Notification&) { OnOptions(); });
    BindNotify(id::kTimeButton, ui::nc::kClicked, [this](ui::Notification&) { OnTimeButton(); });
}

bool CPhoneMessageDlg::OnInitDialog() {
    Limit(*this, id::kCaller, 128);
    Limit(*this, id::kOrganisation, 128);
    Limit(*this, id::kPhone, 64);
    Limit(*this, id::kMessage, 1024);
    if (auto* button = GetDlgItemAs<ui::BitmapButton>(id::kTimeButton))
        button->LoadBitmaps("IDB_TIMEUP", "IDB_TIMEDOWN", "IDB_TIMEFOCUS");

    // The registry must be read before ApplyDefaults, which shows what settings_ holds.
    settings_ = ReadFennickRegistry();
    ApplyDefaults();
    // Set apart from ApplyDefaults, which leaves the reload box alone.
    CheckDlgButton(id::kReload, settings_.reloadPad ? 1 : 0);
    // The prompt comes once the pad shows behind it.
    ui::Application::PostClosure([this] { PromptAndReadSettingsFile(); });
    // A new pad starts with the current time, just as if the time button had been pressed.
    OnTimeButton();
    return true;
}

// The prompt comes before the file is read, so values from the file are laid over whatever the
// user has just entered in the options. They go into settings_ without being stored here, but a
// later OK in the options stores settings_ as a whole, the file's values included.
void CPhoneMessageDlg::PromptAndReadSettingsFile() {
    switch (FennickStartPrompt(settings_, !settingsFile_.empty())) {
        case ludwell32::StartPrompt::FirstRun:
            // Any answer but Yes goes on with the settings as they are.
            if (ui::MessageBox(this,
                               "It appears that this is the first time Fennick has been run for "
                               "you on this PC, would you like to set up your options now?",
                               "Fennick Configuration",
                               ui::mb::kYesNo | ui::mb::kIconQuestion) == ui::kIdYes)
                RunOptions(true);
            break;
        case ludwell32::StartPrompt::Incomplete:
            ui::MessageBox(this, std::string(ludwell32::kIncompleteText),
                           std::string(ludwell32::kIncompleteTitle), ui::mb::kIconWarning);
            break;
        case ludwell32::StartPrompt::None:
            break;
    }
    // The file's check-box defaults take effect at the next reload.
    ludwell32::SettingsFile::Read(settingsFile_, ludwell32::EnvRefStyle::QuickSend, env_,
                                  [this](const std::string& key, const std::string& value) {
                                      ApplyFennickSetting(settings_, key, value);
                                  });
}

void CPhoneMessageDlg::ApplyDefaults() {
    for (int i = 0; i < kDetailCount; ++i)
        CheckDlgButton(id::kDetails[i], settings_.detailDefaults[i] ? 1 : 0);
    CheckRadioButton(id::kUrgent, id::kLow, PriorityButton(settings_.defaultPriority));
}

void CPhoneMessageDlg::RunOptions(bool presetPort) {
    // The window gets a copy, so Cancel leaves settings_ untouched, the preset port included.
    FennickSettings shown = settings_;
    if (presetPort) shown.sender.smtpPort = "25";
    CPhoneOptionsDlg options(shown);
    if (options.DoModal(this) != ui::kIdOk) return;
    // The pad's reload choice is carried across the replacement of settings_, because the options
    // window does not offer it.
    const bool reload = settings_.reloadPad;
    settings_ = options.Settings();
    settings_.reloadPad = reload;
    (void)WriteFennickRegistry(settings_);
    // After an ordinary change of options the boxes on the pad stay as the user set them; the new
    // defaults show with the next fresh pad.
    if (presetPort) {
        // A first run applies what was just stored to the pad at once.
        settings_ = ReadFennickRegistry();
        ApplyDefaults();
        CheckDlgButton(id::kReload, settings_.reloadPad ? 1 : 0);
    }
}

void CPhoneMessageDlg::OnOptions() {
    RunOptions(false);
}

// Replaces whatever the time field holds, typed text included.
void CPhoneMessageDlg::OnTimeButton() {
    SetDlgItemText(id::kTime, TimeFieldText(std::time(nullptr)));
}

// The recipients are not part of the message; OnOK reads them from kTo itself.
PhoneMessage CPhoneMessageDlg::MessageFromControls() const {
    PhoneMessage m;
    m.caller = GetDlgItemText(id::kCaller);
    m.organisation = GetDlgItemText(id::kOrganisation);
    m.phone = GetDlgItemText(id::kPhone);
    m.time = GetDlgItemText(id::kTime);
    m.note = GetDlgItemText(id::kMessage);
    for (int i = 0; i < kDetailCount; ++i) m.details[i] = IsDlgButtonChecked(id::kDetails[i]) == 1;
    m.priority = CheckedPriority(*this);
    return m;
}

// Clears the recipients and puts the focus there, since a fresh pad is a message to someone new;
// the other fields come from m.
void CPhoneMessageDlg::ShowPad(const PhoneMessage& m) {
    SetDlgItemText(id::kTo, "");
    SetDlgItemText(id::kCaller, m.caller);
    SetDlgItemText(id::kOrganisation, m.organisation);
    SetDlgItemText(id::kPhone, m.phone);
    SetDlgItemText(id::kMessage, m.note);
    SetDlgItemText(id::kTime, m.time);
    for (int i = 0; i < kDetailCount; ++i) CheckDlgButton(id::kDetails[i], m.details[i] ? 1 : 0);
    CheckRadioButton(id::kUrgent, id::kLow, PriorityButton(m.priority));
    GotoDlgCtrl(id::kTo);
}

void CPhoneMessageDlg::OnOK() {
    // The send lets window messages through while it waits: a second press
    // meanwhile is ignored.
    if (send_.Running()) return;
    // Recipients and message are read before the send starts, so typing while it waits does not
    // change what goes out.
    const std::string to = GetDlgItemText(id::kTo);
    const PhoneMessage message = MessageFromControls();
    ludwell32::SendResult result = send_.Run([&](const ludwell32::SendProgress& progress) {
        return SendPhoneMessage(settings_.sender, to, message, settings_.sendAsHtml, connect_,
                                std::time(nullptr), std::rand(),
                                ludwell32::TimeoutsFromEnvironment(env_), progress);
    });
    // Tested before the result is looked at, so a stopped send shows no report. OnCancel closes
    // the pad only if Running() is false by now; otherwise it would just call Stop() again.
    if (send_.Stopped()) {
        // Close pressed during the send ended it; now it closes the pad.
        OnCancel();
        return;
    }
    ludwell32::ShowSendReport(*this, id::kStatus, result.report);
    // After a failed send the pad stays open with its text, ready for another try.
    if (!result.sent) return;
    // Read after the send, so a tick changed while it was waiting counts.
    const bool reload = IsDlgButtonChecked(id::kReload) == 1;
    (void)WriteReloadPad(reload);
    if (!reload) {
        ui::Dialog::OnOK();
        return;
    }
    ShowPad(FreshPad(settings_));
    // Minimizing belongs to the reload path: without reload the pad has already closed above.
    if (settings_.minimizeOnSend) ShowWindow(ui::ShowCommand::Minimize);
}

// The reload box is stored on closing as well, so a changed tick is kept even if nothing was sent.
void CPhoneMessageDlg::OnCancel() {
    // During a send, Close (also Escape and the close box) ends the send
    // first; OnOK closes the pad once the send has let go.
    if (send_.Running()) {
        send_.Stop();
        return;
    }
    (void)WriteReloadPad(IsDlgButtonChecked(id::kReload) == 1);
    ui::Dialog::OnCancel();
}

}  // namespace veltrane::fennick32
