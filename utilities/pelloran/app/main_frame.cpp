// Pelloran's frame: start-up, the tray menu's commands, the new-mail notice,
// the mail program, the About box, the password dialog and the options sheet.
#include "utilities/pelloran/app/main_frame.h"

#include "common/password_codec.h"
#include "common/setting_reading.h"
#include "platform/sys/spawn.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/picture.h"
#include "platform/ui/property_sheet_tabs.h"
#include "platform/ui/sound.h"
#include "utilities/pelloran/app/res_pelloran.h"

namespace veltrane::pelloran {

namespace {

// Runs a mail check that lives in the notification area, from start-up to exit. Create loads the
// settings, puts up the icon, binds the menu commands and gives the settings to the checker, which
// then runs from the icon's scan callback or from the menu. The pages of the options sheet edit
// one shared copy of the settings; only OK makes it the frame's own, after which the icon, the
// default menu item and the checker are brought in line. A flag and the enabled state of the tray
// menu keep the options sheet and the About box from opening over each other.
const ui::DialogTemplate& DialogById(int id) {
    return *PelloranResources().FindDialog(id);
}

// A file-open dialog for a browse button; the chosen path goes into edit.
void Browse(ui::Dialog& page, int edit, const std::string& filter, const std::string& name) {
    ui::FileDialog dialog(true, {}, name, ui::ofn::kHideReadOnly | ui::ofn::kFileMustExist,
                          filter);
    // On cancel the edit control keeps its text. Even after OK only the control changes; the
    // settings follow when the page's OnOK reads it.
    if (dialog.DoModal(&page) == ui::kIdOk) page.SetDlgItemText(edit, dialog.GetPathName());
}

}  // namespace

CAboutDlg::CAboutDlg() : ui::Dialog(DialogById(id::kAboutDialog)) {}

bool CAboutDlg::OnInitDialog() {
    if (auto* icon = GetDlgItemAs<ui::Picture>(1000))
        icon->SetBitmap(ui::Bitmap::LoadNamed("IDR_MAINFRAME"));
    return true;
}

CPasswordRequiredDlg::CPasswordRequiredDlg(std::string reply)
    : ui::Dialog(DialogById(id::kPasswordDialog)), reply_(std::move(reply)) {}

bool CPasswordRequiredDlg::OnInitDialog() {
    SetDlgItemText(id::kServerReply, reply_);
    GotoDlgCtrl(id::kNewPassword);
    // Returns false, as in MFC, because the focus has already been placed by hand on the password
    // field.
    return false;
}

void CPasswordRequiredDlg::OnOK() {
    // Copied while the control can still be read; AskPassword fetches it after DoModal has
    // returned.
    password_ = GetDlgItemText(id::kNewPassword);
    ui::Dialog::OnOK();
}

// The page keeps a reference, so the data must outlive it. OnOptions declares the data before the
// pages, which are therefore destroyed first.
COptionsPage::COptionsPage(int dialogId, OptionsData& data)
    : ui::PropertyPage(DialogById(dialogId)), data_(data) {}

CPropPage_OptSystray::CPropPage_OptSystray(OptionsData& d) : COptionsPage(id::kPageSystray, d) {}

bool CPropPage_OptSystray::OnInitDialog() {
    auto* scheme = GetDlgItemAs<ui::ComboBox>(id::kScheme);
    auto* action = GetDlgItemAs<ui::ComboBox>(id::kDoubleClick);
    for (const tollivar::IconScheme& s : tollivar::kIconSchemes) scheme->AddString(s.name);
    // The position in the list is itself the stored setting, counted from 0, so 1 is "Check for
    // mail". Reordering these texts would change what a saved number means.
    for (const char* a : {"Launch mail application", "Check for mail", "Display options page",
                          "Do nothing"})
        action->AddString(a);
    scheme->SetCurSel(data_.settings.scheme);
    action->SetCurSel(data_.settings.doubleClickAction);
    return true;
}

void CPropPage_OptSystray::OnOK() {
    int scheme = GetDlgItemAs<ui::ComboBox>(id::kScheme)->GetCurSel();
    int action = GetDlgItemAs<ui::ComboBox>(id::kDoubleClick)->GetCurSel();
    // A negative position means that nothing is selected; the value held before then stays.
    if (scheme >= 0) data_.settings.scheme = scheme;
    if (action >= 0) data_.settings.doubleClickAction = action;
}

CPropPage_OptNotify::CPropPage_OptNotify(OptionsData& d) : COptionsPage(id::kPageNotify, d) {
    BindNotify(id::kBrowseSound, ui::nc::kClicked, [this](ui::Notification&) {
        Browse(*this, id::kSoundFile, "Sound files|*.wav||", "*.wav");
    });
}

bool CPropPage_OptNotify::OnInitDialog() {
    const PelloranSettings& s = data_.settings;
    CheckDlgButton(id::kSoundOn, s.soundOn ? 1 : 0);
    SetDlgItemText(id::kSoundFile, s.soundFile);
    CheckDlgButton(id::kBoxOn, s.boxOn ? 1 : 0);
    SetDlgItemText(id::kBoxTitle, s.boxTitle);
    SetDlgItemText(id::kBoxText, s.boxText);
    return true;
}

void CPropPage_OptNotify::OnOK() {
    PelloranSettings& s = data_.settings;
    s.soundOn = IsDlgButtonChecked(id::kSoundOn) == 1;
    s.soundFile = GetDlgItemText(id::kSoundFile);
    s.boxOn = IsDlgButtonChecked(id::kBoxOn) == 1;
    s.boxTitle = GetDlgItemText(id::kBoxTitle);
    s.boxText = GetDlgItemText(id::kBoxText);
}

CPropPage_OptServer::CPropPage_OptServer(OptionsData& d) : COptionsPage(id::kPageServer, d) {}

bool CPropPage_OptServer::OnInitDialog() {
    const PelloranSettings& s = data_.settings;
    SetDlgItemText(id::kServer, s.server);
    SetDlgItemText(id::kUserName, s.userName);
    // Shown from the separate plain copy, because the password inside the settings is encoded.
    // OnOptions encodes the edited text again after OK.
    SetDlgItemText(id::kPassword, data_.plainPassword);
    SetDlgItemInt(id::kInterval, s.interval);
    CheckDlgButton(id::kXStealth, s.useXStealth ? 1 : 0);
    return true;
}

void CPropPage_OptServer::OnOK() {
    PelloranSettings& s = data_.settings;
    s.server = GetDlgItemText(id::kServer);
    s.userName = GetDlgItemText(id::kUserName);
    data_.plainPassword = GetDlgItemText(id::kPassword);
    s.interval = common::ReadWholeNumber(GetDlgItemText(id::kInterval));
    s.useXStealth = IsDlgButtonChecked(id::kXStealth) == 1;
}

CPropPage_OptMailApp::CPropPage_OptMailApp(OptionsData& d) : COptionsPage(id::kPageMailApp, d) {
    // Programs here carry no extension: every file is offered ("All files"),
    // not only "*.exe" ones. The path goes in as a command line that starts
    // it (the sound file's path is a file name, taken as it stands).
    BindNotify(id::kBrowseApp, ui::nc::kClicked, [this](ui::Notification&) {
        ui::FileDialog dialog(true, {}, "", ui::ofn::kHideReadOnly | ui::ofn::kFileMustExist,
                              "All files|*||");
        if (dialog.DoModal(this) != ui::kIdOk) return;
        auto line = ProgramLineForPath(dialog.GetPathName());
        // A path that cannot be written as a command line leaves the edit control as it was.
        if (!line) {
            ui::MessageBox(this, line.error().reason, "Pelloran",
                           ui::mb::kOk | ui::mb::kIconWarning);
            return;
        }
        SetDlgItemText(id::kAppPath, *line);
    });
}

bool CPropPage_OptMailApp::OnInitDialog() {
    SetDlgItemText(id::kAppPath, data_.settings.appPath);
    SetDlgItemText(id::kWorkDir, data_.settings.workDir);
    CheckDlgButton(id::kStopAnim, data_.settings.stopAnimOnAppLoad ? 1 : 0);
    return true;
}

void CPropPage_OptMailApp::OnOK() {
    data_.settings.appPath = GetDlgItemText(id::kAppPath);
    data_.settings.workDir = GetDlgItemText(id::kWorkDir);
    data_.settings.stopAnimOnAppLoad = IsDlgButtonChecked(id::kStopAnim) == 1;
}

// Goes through the line once, each double quote switching whether a blank separates. The flag
// "any" marks that a part has begun even if it holds no characters, so a pair of quotes alone
// gives an empty argument while a run of blanks gives nothing. For example, mail -c "my box" gives
// the three parts mail, -c and my box. Only the blank separates; a tab stays inside its part.
std::vector<std::string> SplitProgramLine(std::string_view line) {
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) parts.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last part has no blank after it to end it. A quote left open also ends here, with all
    // the text after it in one part.
    if (any) parts.push_back(current);
    return parts;
}

// The counterpart of SplitProgramLine: splitting the result gives back the path as one part. A
// double quote is refused because the splitter drops every one and knows no escape for it. An
// empty path comes back empty and splits into no parts.
sys::Result<std::string> ProgramLineForPath(std::string_view path) {
    if (path.find('"') != std::string_view::npos)
        return sys::MakeError("The program \"" + std::string(path) +
                              "\" cannot be written as the mail program: its path holds a "
                              "double quote (\"), which the command line reads as a quote.");
    // The blank is the only separator, so /usr/bin/mail goes out unchanged, while /opt/my mail
    // needs the quotes to stay one part.
    if (path.find(' ') == std::string_view::npos) return std::string(path);
    return "\"" + std::string(path) + "\"";
}

// The checker is built with the tray icon's animation, so trayIcon_ must stay declared before
// checker_: members are constructed in that order and destroyed in reverse.
CMainFrame::CMainFrame(ludwell32::StreamConnector connect)
    : trayIcon_(PelloranResources()), checker_(trayIcon_.Animation(), std::move(connect)) {
    checker_.playSound = [](const std::string& file) { ui::PlaySoundFile(file); };
    checker_.showBox = [](const std::string& title, const std::string& text) {
        ui::MessageBox(nullptr, text, title, ui::mb::kOk | ui::mb::kTopMost);
    };
    // A scan passes no way to ask for a password; only OnCheckMail hands over AskPassword.
    trayIcon_.onScan = [this] { checker_.CheckMail(false); };
}

CMainFrame::~CMainFrame() {
    trayIcon_.RemoveIcon();
    DestroyWindow();
}

bool CMainFrame::Create(std::string_view commandLine, const ludwell32::EnvLookup& env) {
    if (!CreateEx(nullptr, {0, 0, 10, 10}, 0, "Pelloran")) return false;
    // The switches are parsed first because loading the settings takes them into account, as does
    // the choice of the tray menu below.
    commandLine_ = ParsePelloranCommandLine(commandLine, env);
    settings_ = LoadPelloranSettings(commandLine_, env);

    tollivar::PelloranTrayAnimation& animation = trayIcon_.Animation();
    // Set before the icon is created, since its first still picture is chosen from the animation's
    // scheme.
    animation.SetIconScheme(settings_.scheme);
    if (!trayIcon_.Create(kReadyTip, tollivar::PelloranTrayAnimation::StillIcon(animation.Scheme()),
                          TrayMenuId(commandLine_)))
        return false;
    animation.SetTip(kReadyTip);
    SetDefaultItem();

    // Bound before the first check below, because a command such as exit can arrive while that
    // check waits.
    BindCommand(id::kCheckMail, [this] { OnCheckMail(); });
    BindCommand(id::kLoadMailProgram, [this] { OnLoadMailProgram(); });
    BindCommand(id::kOptions, [this] { OnOptions(); });
    BindCommand(ui::kIdAppAbout, [this] {
        // The About box leaves the tray menu enabled, so this flag alone stops a second box, and
        // OnOptions tests it too.
        if (inDialog_) return;
        inDialog_ = true;
        CAboutDlg about;
        about.DoModal();
        inDialog_ = false;
    });
    BindCommand(ui::kIdAppExit, [this] { OnExit(); });

    animation.SetScanInterval(settings_.interval);
    // The checker needs the server and the notice settings before the check that follows.
    GiveCheckerSettings();
    checker_.CheckMail(false);
    return true;
}

void CMainFrame::SetDefaultItem() {
    DefaultMenuItem item = DefaultItemForAction(settings_.doubleClickAction);
    trayIcon_.SetDefaultMenuItem(item.item, item.byPosition);
}

// Called at start-up and after each OK in the options sheet, so that the checker does not go on
// with old values. The password is passed on as stored, in its encoded form.
void CMainFrame::GiveCheckerSettings() {
    checker_.SetNotification(settings_.soundOn, settings_.soundFile, settings_.boxOn,
                             settings_.boxTitle, settings_.boxText);
    checker_.SplitServerPort(settings_.server, settings_.userName, settings_.password,
                             settings_.useXStealth);
}

std::optional<std::string> CMainFrame::AskPassword(const std::string& reply) {
    CPasswordRequiredDlg dialog(reply);
    // No value means that the user cancelled; an empty password confirmed with OK comes back as an
    // empty string. The text is copied into the result before the dialog is destroyed.
    if (dialog.DoModal() != ui::kIdOk) return std::nullopt;
    return dialog.Password();
}

void CMainFrame::OnCheckMail() {
    checker_.CheckMail(true, [this](const std::string& reply) { return AskPassword(reply); });
}

void CMainFrame::OnExit() {
    // A check waiting on a silent server would otherwise hold the program
    // until it gave up.
    leaving_ = true;
    checker_.Abandon();
    // During the start-up check the main loop has not begun, so main looks at leaving_ after
    // Create as well.
    ui::Application::Quit(0);
}

void CMainFrame::OnLoadMailProgram() {
    std::vector<std::string> parts = SplitProgramLine(settings_.appPath);
    // With no mail program set the command does nothing and says nothing. The code below relies on
    // at least one part, for parts[0] and for begin() + 1.
    if (parts.empty()) return;
    std::vector<std::string> arguments(parts.begin() + 1, parts.end());
    // Started without a shell and without waiting.
    auto started = sys::StartProgram(parts[0], arguments, settings_.workDir);
    if (!started) {
        // Said, with the menu shut meanwhile as for the new-mail box.
        tollivar::PelloranTrayAnimation& animation = trayIcon_.Animation();
        animation.EnableTrayMenu(false);
        ui::MessageBox(nullptr,
                       "The mail program could not be started (" + started.error().reason + ").",
                       "Pelloran", ui::mb::kOk | ui::mb::kIconWarning);
        animation.EnableTrayMenu(true);
        return;
    }
    // Reached only when the start worked: the program is let go instead of waited for, and the
    // animation hears of it with the user's choice about stopping.
    sys::ForgetProgram(*started);
    OnMailProgramStarted(trayIcon_.Animation(), settings_.stopAnimOnAppLoad);
}

void CMainFrame::OnOptions() {
    tollivar::PelloranTrayAnimation& animation = trayIcon_.Animation();
    // The two tests cover different cases: inDialog_ catches an open About box, which leaves the
    // menu enabled, and the menu test catches a message box that has switched the menu off, as in
    // OnLoadMailProgram.
    if (inDialog_ || !animation.TrayMenuEnabled()) return;
    inDialog_ = true;
    animation.EnableTrayMenu(false);
    // The pages work on this copy, so a cancelled sheet leaves settings_ untouched.
    OptionsData data{settings_, common::DecodePasswordText(settings_.password)};
    CPropPage_OptSystray systray(data);
    CPropPage_OptNotify notify(data);
    CPropPage_OptServer server(data);
    CPropPage_OptMailApp mailApp(data);
    ui::TabbedPropertySheet sheet("Pelloran Options");
    for (ui::PropertyPage* page : std::initializer_list<ui::PropertyPage*>{&systray, &notify,
                                                                            &server, &mailApp})
        sheet.AddPage(page);
    if (sheet.DoModal() == ui::kIdOk) {
        PelloranSettings chosen = data.settings;
        chosen.password = common::EncodePasswordText(data.plainPassword);
        // Both comparisons must come before the assignment to settings_; after it the old values
        // are gone and neither would find a change.
        const bool schemeChanged = chosen.scheme != settings_.scheme;
        const bool actionChanged = chosen.doubleClickAction != settings_.doubleClickAction;
        settings_ = chosen;
        if (schemeChanged) animation.SetIconScheme(settings_.scheme);
        if (actionChanged) SetDefaultItem();
        GiveCheckerSettings();
        // With /noregistry the choices are not written. The result is dropped, so the new settings
        // hold for this run whether or not the write succeeds.
        if (!commandLine_.noRegistry) (void)WritePelloranRegistry(settings_);
    }
    // OK and cancel both come through here. A return added above would leave the tray menu off and
    // inDialog_ set, blocking the options sheet and the About box.
    animation.EnableTrayMenu(true);
    inDialog_ = false;
}

}  // namespace veltrane::pelloran
