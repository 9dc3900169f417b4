// Start-up, shut-down and Set Base Directory of the console.
#include "admin/shell/admin_app.h"

#include "admin/model/config_editor.h"
#include "admin/res/res_admin.h"
#include "admin/shell/shell_dialogs.h"
#include "platform/sys/shell_error_text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin {

namespace {

// Takes the console from start-up to exit: it settles the base directory, makes the frame, repeats
// modal dialogs until the base and its config folder exist, then loads the model and creates the
// pages. BaseDirectory is the folder this run works with, while ConfiguredBaseDirectory follows
// the stored setting and is what the dialogs start from; a command-line argument can make them
// differ. InitInstance has to succeed first, since the window helpers use frame_ without testing
// it. InitialisedFlag becomes 1 only when start-up ran to its end.
constexpr const char* kTitleNotSet = "Veltrane Administrator - Base Directory Not Set";
constexpr const char* kTitleBaseNotFound = "Veltrane Administrator - Base Directory Not Found";
constexpr const char* kTitleConfigNotFound =
    "Veltrane Administrator - Config Directory Not Found";
constexpr const char* kTitleRestartRequired = "Veltrane Administrator - Restart Required";
constexpr const char* kStoreFailed =
    "Failed to store the Veltrane base directory information in the registry";
// Both creation failures end the start-up, which is why these texts ask for a restart of the
// program and not for another choice.
constexpr const char* kCreateFailed =
    "Failed to create the specified directory.  This may be due to an invalid path, access "
    "rights problems or network error.  Please rectify the situation and restart Veltrane "
    "administrator to retry.";
constexpr const char* kStructureFailed =
    "One or more directories could not be created.  This may be due to an invalid path, access "
    "rights problems or network error.  Please rectify the situation and restart Veltrane "
    "administrator to retry.";

}  // namespace

CAdminApp::CAdminApp() = default;

// Takes the frame down even when nobody called ExitInstance. A second call finds frame_ empty and
// does nothing.
CAdminApp::~CAdminApp() {
    ExitInstance();
}

// With "/srv/veltrane/" given on the command line this yields "/srv/veltrane/ (command line set)".
std::string CAdminApp::WorkingDirectoryText() const {
    std::string text = BaseDirectory.empty() ? "(not configured)" : BaseDirectory;
    if (BaseDirFromCommandLine) text += " (command line set)";
    return text;
}

// Does nothing when the frame, the sheet or the page's window is not there. That matters during
// start-up, where this runs before InitInstance has walked through the pages.
void CAdminApp::ShowWorkingDirectory() {
    CPropertyPageSheet* sheet = frame_ ? frame_->GetPropertySheet() : nullptr;
    ui::PropertyPage* page = sheet ? sheet->AnyPage(kGeneralPage) : nullptr;
    if (page && page->Exists()) page->SetDlgItemText(kIdcWorkingDirectory, WorkingDirectoryText());
}

void CAdminApp::ShowMainWindow() {
    frame_->ShowWindow(ui::ShowCommand::Show);
    frame_->UpdateWindow();
}

// The tree is the way to the pages, so it stays off while a directory check is failing and no
// model has been loaded.
void CAdminApp::EnableTree(bool enable) {
    frame_->GetPageTree().EnableTree(enable);
}

// The path is stored as it was given: no separator is added here, unlike in BaseDirectory.
bool CAdminApp::StoreConfigured(const std::string& path, ui::Window* owner) {
    if (!StoreConfigDir(path)) {
        ui::MessageBox(owner, kStoreFailed, "Local Registry Setup", ui::mb::kIconWarning);
        return false;
    }
    // Only a stored path becomes the configured one, so the same path can be
    // entered again after a failure.
    ConfiguredBaseDirectory = path;
    return true;
}

// A true result does not mean that a model is loaded, since several early returns leave the
// console open without one. InitialisedFlag tells the two cases apart.
bool CAdminApp::InitInstance(int argc, char** argv) {
    if (auto* app = ui::Application::Instance()) app->SetAppTitle("Admin");
    InitialisedFlag = 0;
    model.ModifiedFlag = 0;

    std::string argument = BaseDirArgument(argc, argv);
    if (!argument.empty()) {
        BaseDirectory = argument;
        BaseDirFromCommandLine = 1;
        StoredConfigDir stored = ReadConfigDir();
        // The argument decides this run's directory, but the stored one is still read for the
        // dialogs. Without the key the argument stands in for it; with the key but no readable
        // value, the configured directory is empty.
        if (!stored.key_opened)
            ConfiguredBaseDirectory = BaseDirectory;
        else
            ConfiguredBaseDirectory = stored.value.value_or(std::string());
    } else {
        BaseDirectory = ReadConfigDir().value.value_or(std::string());
        ConfiguredBaseDirectory = BaseDirectory;
    }

    frame_ = std::make_unique<CMainFrame>(*this);
    if (!frame_->CreateFrame()) {
        frame_.reset();
        return false;
    }
    if (auto* app = ui::Application::Instance()) app->SetMainWindow(frame_.get());
    // Room for the navigator and the whole welcome form.
    ui::Rect form = ui::DialogUnitsToPixels(ui::DialogUnits{0, 0, 340, 280},
                                            AdminResources().FindDialog(kIddWelcome)->font);
    // The frame starts at 40, 40 and is 240 pixels wider and 110 higher than the welcome form. A
    // form of 600 by 500 pixels gives a frame from 40, 40 to 880, 650. The lookup above is
    // dereferenced untested, so the welcome dialog has to stay in the resource tables.
    frame_->PlaceFrame({40, 40, 40 + 200 + form.Width() + 40, 40 + form.Height() + 110});

    // With no directory at all there is nothing to check or create. The window opens with its tree
    // off, and File > Set Base Directory remains the way on.
    if (BaseDirectory.empty()) {
        frame_->SetWindowText(kTitleNotSet);
        EnableTree(false);
        ui::MessageBox(nullptr,
                       "This workstation has not been configured for Veltrane administration.  "
                       "Set the base directory from the file menu to configure your Veltrane system",
                       "Directory Not Set", ui::mb::kIconInformation);
        ShowMainWindow();
        return true;
    }
    BaseDirectory = WithTrailingSeparator(BaseDirectory);
    ShowWorkingDirectory();

    // Each pass may create folders, switch to another directory or change nothing, so the disk is
    // asked again after it. A false result means the user cancelled or creation failed, and the
    // console then stays open without a model.
    while (!FolderPresent(BaseDirectory))
        if (!RunDirectoryPass(false, kTitleBaseNotFound)) return true;
    while (!FolderPresent(ConfigFolderOf(BaseDirectory)))
        if (!RunDirectoryPass(true, kTitleConfigNotFound)) return true;
    // The process's current folder is left where the console was started,
    // not made the config folder: every file is opened by the base directory
    // and a relative name, so nothing depends on it. (The frame is made here
    // directly: there is no document and view beside it, since it shows no
    // document.)
    EnableTree(true);

    // The order matters: defaults come first, so that they cannot overwrite loaded values, and the
    // base directory is set before LoadAllConfig, which receives nothing but the model.
    InitModelDefaults(model);
    model.BaseDirectory = BaseDirectory;
    LoadAllConfig(model);

    CPropertyPageSheet* sheet = frame_->GetPropertySheet();
    sheet->ShowWindow(ui::ShowCommand::Hide);
    // Activating each page once creates its window, which is done after loading so that the pages
    // find a filled model. The sheet is hidden meanwhile, so the user does not see the pages flick
    // by, and the general page comes last because it is the one left open.
    for (int page = 1; page <= kConsoleConfigPage - 1; ++page) sheet->SetActivePage(page);
    sheet->SetActivePage(kGeneralPage);
    sheet->ShowWindow(ui::ShowCommand::Show);

    InitialisedFlag = 1;
    ShowMainWindow();
    TellDamagedFiles();
    return true;
}

// Gathers both kinds of trouble into one message box, and shows none when both lists are empty.
void CAdminApp::TellDamagedFiles() {
    std::string text;
    if (!model.DamagedConfigFiles.empty()) {
        text =
            "The console could not read these configuration files to their end (a line too long "
            "to be read stops the reading); that line and what follows it are not shown. The "
            "server does not start while a file it reads holds such a line:\n";
        for (const AdminModel::DamagedFile& d : model.DamagedConfigFiles) {
            text += "\n" + ConfigPathOnDisk(model.BaseDirectory, d.file);
            // A line number of 0 or less is left out, and the file is then named alone.
            if (d.line > 0) text += ", line " + std::to_string(d.line);
        }
    }
    // A line the server discards is in force nowhere, so no list shows it
    // as an entry: it is told here, to be mended or removed by hand.
    if (!model.UnreadConfigLines.empty()) {
        if (!text.empty()) text += "\n\n";
        text += "These list lines are not shown as entries, since the server does not read them:\n";
        // The entry is copied on purpose: its file name is replaced by the full path for display,
        // and the model has to keep its own name unchanged.
        for (AdminModel::UnreadLine line : model.UnreadConfigLines) {
            line.file = ConfigPathOnDisk(model.BaseDirectory, line.file);
            text += "\n" + UnreadLineText(line);
        }
    }
    if (text.empty()) return;
    ui::MessageBox(frame_.get(), text, "Veltrane Administrator", ui::mb::kIconWarning);
}

// True means "check again", not "the folder is there now": the caller's loop repeats its test.
bool CAdminApp::RunDirectoryPass(bool configCheck, const char* title) {
    EnableTree(false);
    frame_->SetWindowText(title);
    std::unique_ptr<CDirNotFoundDlg> dialog;
    if (configCheck)
        dialog = std::make_unique<CConfigDirNotFoundDlg>();
    else
        dialog = std::make_unique<CBaseDirNotFoundDlg>();
    dialog->directory = BaseDirectory;
    // The dialog opens with the answer of the previous pass, or with create on the first one. A
    // cancelled dialog does not change the remembered answer.
    dialog->choice = lastChoice_;
    if (dialog->DoModal() != ui::kIdOk) {
        ShowMainWindow();
        return false;
    }
    lastChoice_ = dialog->choice;
    if (dialog->choice == 1) {
        CSetBaseDirDlg change;
        change.path = ConfiguredBaseDirectory;
        change.starting_path = ConfiguredBaseDirectory;
        // No model is loaded yet, so there are no edits to lose, and the new directory is used at
        // once without a restart.
        change.edits_pending = 0;
        change.ask_about_restart = 0;
        if (change.DoModal() == ui::kIdOk) {
            // A blank path, like a cancelled dialog, leaves BaseDirectory as it was, so the
            // caller's loop finds the folder still missing and asks again.
            if (IsBlankBaseDirectory(change.path)) {
                ui::MessageBox(nullptr, kBlankBaseDirectoryText, kBlankBaseDirectoryCaption,
                               ui::mb::kIconWarning);
            } else {
                BaseDirectory = WithTrailingSeparator(change.path);
                // The new directory serves this run even when it cannot be stored.
                if (StoreConfigured(change.path, nullptr))
                    ConfiguredBaseDirectory = WithTrailingSeparator(change.path);
            }
        }
    } else if (dialog->choice == 0) {
        // Success needs no message, as the caller looks at the disk again. Either failure shows
        // the window and ends the start-up.
        switch (CreateBaseStructure(BaseDirectory)) {
            case CreateOutcome::kCreated:
                break;
            case CreateOutcome::kPathFailed:
                ui::MessageBox(nullptr, kCreateFailed, "Directory Creation Error",
                               ui::mb::kIconWarning);
                ShowMainWindow();
                return false;
            case CreateOutcome::kStructureFailed:
                ui::MessageBox(nullptr, kStructureFailed, "Directory Creation Error",
                               ui::mb::kIconWarning);
                ShowMainWindow();
                return false;
        }
    }
    ShowWorkingDirectory();
    return true;
}

void CAdminApp::OnSetBaseDirectory() {
    CSetBaseDirDlg dialog;
    dialog.path = ConfiguredBaseDirectory;
    dialog.starting_path = ConfiguredBaseDirectory;
    dialog.edits_pending = model.ModifiedFlag ? 1 : 0;
    dialog.ask_about_restart = 1;
    if (dialog.DoModal(frame_.get()) != ui::kIdOk) return;
    const std::string& path = dialog.path;
    // Folders are compared, not texts. With "/srv/veltrane" configured, entering "/srv/veltrane/"
    // counts as the same folder and takes the last branch, while a truly different folder needs a
    // restart because the loaded model belongs to the old one.
    if (!SameFolderResolved(path, ConfiguredBaseDirectory)) {
        if (dialog.restart_now) {
            // The path has to be stored before the new process starts, because that process reads
            // it from the store. If storing fails, a restart would only bring back the old
            // directory, so none is tried.
            if (!StoreConfigured(path, frame_.get())) return;
            // No arguments are passed on, so a directory given on this run's command line does not
            // override the newly stored one.
            auto started = starter(kSelfExecutable, {});
            if (!started) {
                if (const char* text = sys::ShellErrorText(started.error().code))
                    ui::MessageBox(frame_.get(),
                                   std::string("There was a problem restarting the Veltrane "
                                               "administrator.  You will need to restart "
                                               "manually.\n\nThe error reported was:\n") +
                                       text,
                                   "Failed To Restart", ui::mb::kOk);
            }
            // The console leaves its event loop whether or not the new copy started; this is why
            // the message above asks for a manual restart.
            quit(kRestartExitCode);
        } else {
            frame_->SetWindowText(kTitleRestartRequired);
            StoreConfigured(path, frame_.get());
        }
    } else if (path != ConfiguredBaseDirectory) {
        // The same folder spelt otherwise: taken in place, no restart.
        if (StoreConfigured(path, frame_.get())) {
            BaseDirectory = WithTrailingSeparator(path);
            model.BaseDirectory = BaseDirectory;
            ShowWorkingDirectory();
        }
    }
}

int CAdminApp::ExitInstance() {
    if (frame_) {
        // The application's pointer is cleared before the frame is destroyed, so it never points
        // to a dead window, and only when it still refers to this frame.
        if (auto* app = ui::Application::Instance())
            if (app->GetMainWindow() == frame_.get()) app->SetMainWindow(nullptr);
        if (frame_->Exists()) frame_->DestroyWindow();
        frame_.reset();
    }
    return 0;
}

}  // namespace veltrane::admin
