/*
 * Shows Setup's questions and closing messages as modal dialogs and turns the answers into the
 * bools that steer the install sequence. A SetupPages method puts a page on the stack and passes
 * it to Run; where it returns an answer, kIdOk becomes true and any other result false. Pages that
 * collect values hold a reference to the caller's variable, fill their controls from it in
 * OnInitDialog and write it back in OnOK, so cancelling leaves the caller's values as they were.
 */
#include "wizards/setup/windows/setup_pages.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "wizards/shell/windows/folder_browser.h"
#include "wizards/shell/windows/pages.h"

namespace veltrane::wizards {

namespace ids = setup_ids;
using ui::ControlKind;
using ui::ControlTemplate;

namespace {

// These texts share the id -1, so code cannot address one of them by id. The no-prefix style shows
// an ampersand as written instead of taking it as an access key mark.
ControlTemplate Text(const std::string& text) {
    return {-1, ControlKind::Static, text, ui::cs::kNoPrefix};
}

// A page of Setup: its controls, then the IDOK button and (when it has a
// caption) the IDCANCEL button.
ui::DialogTemplate SetupTemplate(int id, std::vector<ControlTemplate> controls,
                                 const std::string& ok, const std::string& cancel,
                                 const std::string& caption = "Veltrane 4 Setup") {
    // No size or button position is set here, unlike in PlacedSetupTemplate. An empty cancel
    // caption leaves kIdOk as the one button, which is how the two done pages are built.
    ui::DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.controls = std::move(controls);
    t.controls.push_back({ui::kIdOk, ControlKind::DefPushButton, ok});
    if (!cancel.empty()) t.controls.push_back({ui::kIdCancel, ControlKind::PushButton, cancel});
    return t;
}

// Pages placed at their own size (300 x 165 dialog units), their two
// buttons side by side at the lower right.
ui::DialogTemplate PlacedSetupTemplate(int id, std::vector<ControlTemplate> controls,
                                       const std::string& ok) {
    // The button positions depend on the 300 x 165 size and must change with it: the first button
    // spans 188 to 238, the second 244 to 294, leaving 6 units between them and 6 to the right
    // edge, and both end at 158, 7 above the bottom.
    ui::DialogTemplate t;
    t.id = id;
    t.caption = "Veltrane 4 Setup";
    t.size = ui::Size{300, 165};
    t.controls = std::move(controls);
    t.controls.push_back(
        {ui::kIdOk, ControlKind::DefPushButton, ok, 0, ui::DialogUnits{188, 144, 50, 14}});
    t.controls.push_back(
        {ui::kIdCancel, ControlKind::PushButton, "&Cancel", 0, ui::DialogUnits{244, 144, 50, 14}});
    return t;
}

// "Bro&wse" stands beside the directory's edit, under its label. Without
// manuals to copy, the page has no box for them (and no gap where it would be).
std::vector<ControlTemplate> DirectoriesControls(bool documentationAvailable) {
    // Margins are 7 units on both sides: the edit spans 7 to 233 and the browse button 238 to 293.
    // The button starts one unit higher than the edit and is two units taller, so the two are
    // centred on each other.
    std::vector<ControlTemplate> controls = {
        {ids::kDirectoryLabel, ControlKind::Static, "&Veltrane installation directory", 0,
         ui::DialogUnits{7, 10, 226, 8}},
        {ids::kDirectory, ControlKind::Edit, "", ui::cs::kBorder, ui::DialogUnits{7, 21, 226, 12}},
        {ids::kBrowse, ControlKind::PushButton, "Bro&wse", 0, ui::DialogUnits{238, 20, 55, 14}},
        {ids::kShortcuts, ControlKind::CheckBox,
         "C&reate shortcuts to administration tools in start menu", 0,
         ui::DialogUnits{7, 44, 286, 10}}};
    // The box is the last and lowest row, so leaving it out moves no other control.
    if (documentationAvailable)
        controls.push_back({ids::kDocumentation, ControlKind::CheckBox,
                            "Copy &on-line documentation to Veltrane directory", 0,
                            ui::DialogUnits{7, 58, 286, 10}});
    return controls;
}

// The product version: the NetWare build cannot be installed here, so its
// button is shown disabled and this system's own programs are chosen.
class ProductVersionPage : public ui::Dialog {
  public:
    ProductVersionPage()
        : ui::Dialog(PlacedSetupTemplate(
              139,
              {{ids::kVersionLabel, ControlKind::Static,
                "What &version of Veltrane are you planning to use", 0,
                ui::DialogUnits{7, 10, 286, 8}},
               {ids::kNetWareBuild, ControlKind::RadioButton, "Veltrane NLM for Novell NetWare",
                ui::cs::kGroup, ui::DialogUnits{17, 24, 200, 10}},
               {ids::kWindowsBuild, ControlKind::RadioButton, "Veltrane EXE for Windows", 0,
                ui::DialogUnits{17, 38, 200, 10}}},
              "&Next >>")) {}

    // The selection is made here and never read back, since the page has no OnOK of its own; the
    // caller learns only whether the page was accepted.
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        // The first two ids bound the radio group and the third is the button to select.
        CheckRadioButton(ids::kNetWareBuild, ids::kWindowsBuild, ids::kWindowsBuild);
        GetDlgItem(ids::kNetWareBuild)->EnableWindow(false);
        return true;
    }
};

// Edits the caller's InstallChoices through a reference, so that object must outlive the page. The
// fields change only in OnOK, after the directory has passed its check.
class DirectoriesPage : public ui::Dialog {
  public:
    // The base class is built before choices_ is bound, so the template has to be made from the
    // parameter and not from the member.
    explicit DirectoriesPage(InstallChoices& choices)
        : ui::Dialog(PlacedSetupTemplate(132, DirectoriesControls(choices.documentationAvailable),
                                         "I&nstall >>")),
          choices_(choices) {
        BindNotify(ids::kBrowse, ui::nc::kClicked, [this](ui::Notification&) {
            FolderBrowser browser("Veltrane Install Directory",
                                  "Browse to base directory for Veltrane install",
                                  GetDlgItemText(ids::kDirectory), nullptr);
            // An accepted folder only replaces the edit's text, and choices_ waits for OnOK.
            // Picking a folder named "programs" proposes "veltrane" below it, while picking one
            // named "Veltrane" keeps it as it is.
            if (browser.BrowseForFolder() == 1)
                SetDlgItemText(ids::kDirectory, ProposeInstallDirectory(browser.Path()));
        });
    }

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        SetDlgItemText(ids::kDirectory, choices_.installationDirectory);
        CheckDlgButton(ids::kShortcuts, choices_.createShortcuts);
        CheckDlgButton(ids::kDocumentation, choices_.copyDocumentation);
        return true;
    }

    void OnOK() override {
        std::string directory = GetDlgItemText(ids::kDirectory);
        bool existed = choices_.directoryExisted;
        // The prompter is owned by this page, so the questions of the check belong to the dialog
        // and not to the frame behind it.
        MessageBoxPrompter prompter(this);
        // A refused check returns without EndDialog: the page stays open for another try and
        // choices_ is not touched.
        if (!ValidateInstallDirectories(directory, existed, prompter)) return;
        choices_.installationDirectory = GetDlgItemText(ids::kDirectory);
        choices_.directoryExisted = existed;
        choices_.createShortcuts = IsDlgButtonChecked(ids::kShortcuts) != 0;
        // Without manuals the page has no such box, so the availability test comes first and the
        // result is false even if copyDocumentation came in as true.
        choices_.copyDocumentation =
            choices_.documentationAvailable && IsDlgButtonChecked(ids::kDocumentation) != 0;
        EndDialog(ui::kIdOk);
    }

  private:
    InstallChoices& choices_;
};

// Starts from the path the caller passes in and replaces it only on OK. The text is handed back as
// typed, including an empty one.
class ManualsDialog : public ui::Dialog {
  public:
    // The label above the edit is written out instead of going through Text, whose no-prefix style
    // would show its ampersand rather than mark an access key.
    explicit ManualsDialog(std::string& path)
        : ui::Dialog([] {
              ui::DialogTemplate t = SetupTemplate(
                  133,
                  {{-1, ControlKind::Static, "&Enter the path to the Veltrane manuals directory"},
                   {ids::kManualsPath, ControlKind::Edit, "", 0, {}, 0, ui::LayoutHint{40}},
                   Text("Tip:  Press Cancel to skip copying manuals")},
                  "&OK", "&Cancel", "Path Not Found");
              return t;
          }()),
          path_(path) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        SetDlgItemText(ids::kManualsPath, path_);
        return true;
    }
    void OnOK() override {
        path_ = GetDlgItemText(ids::kManualsPath);
        EndDialog(ui::kIdOk);
    }

  private:
    std::string& path_;
};

// A page with a backup box: 1008 (when present) shows it and enables the
// first button.
class BackupPage : public ui::Dialog {
  public:
    // runAnyway must match the template: true only if it contains the kRunAnyway box. The kBackup
    // box is needed in either case, because OnInitDialog and OnOK use it.
    BackupPage(ui::DialogTemplate tmpl, bool& backup, bool runAnyway)
        : ui::Dialog(std::move(tmpl)), backup_(backup), runAnyway_(runAnyway) {
        BindNotify(ids::kRunAnyway, ui::nc::kClicked, [this](ui::Notification&) { Update(); });
    }
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        CheckDlgButton(ids::kBackup, backup_);
        // Brings the page into line with the unticked box before the first click: the backup box
        // starts hidden and the first button disabled. A page without kRunAnyway must skip this,
        // as Update takes its state from that box.
        if (runAnyway_) Update();
        return true;
    }
    // Reached only through the first button, so choosing "&Finish" leaves the caller's backup
    // value unchanged.
    void OnOK() override {
        backup_ = IsDlgButtonChecked(ids::kBackup) != 0;
        EndDialog(ui::kIdOk);
    }

  private:
    // Hiding the backup box does not clear its tick, so a user who unticks and reticks kRunAnyway
    // finds the earlier backup choice again.
    void Update() {
        bool on = IsDlgButtonChecked(ids::kRunAnyway) != 0;
        GetDlgItem(ids::kBackup)->ShowWindow(on ? ui::ShowCommand::Show : ui::ShowCommand::Hide);
        GetDlgItem(ui::kIdOk)->EnableWindow(on);
    }
    bool& backup_;
    bool runAnyway_;
};

// Blocks until the dialog ends and returns the code given to EndDialog, so the callers' local
// pages and the references they hold stay valid throughout.
int Run(ui::Dialog& dialog, ui::Window* owner) {
    return dialog.DoModal(owner);
}

}  // namespace

bool SetupPages::ProductVersion() {
    ProductVersionPage page;
    return Run(page, owner_) == ui::kIdOk;
}

bool SetupPages::InstallDirectories(InstallChoices& choices) {
    DirectoriesPage page(choices);
    return Run(page, owner_) == ui::kIdOk;
}

bool SetupPages::ManualsPath(std::string& path) {
    ManualsDialog dialog(path);
    return Run(dialog, owner_) == ui::kIdOk;
}

// "&Finish" carries the cancel id, so false here means ending Setup without the guide, not undoing
// the copy.
bool SetupPages::RunGuide() {
    ui::Dialog page(SetupTemplate(
        137,
        {Text("File copy was successful."),
         Text("You may now finish the installation, or for first time setups, you can run the "
              "configuration"),
         Text("guide to create your Veltrane system.")},
        "&Run Guide", "&Finish"));
    return Run(page, owner_) == ui::kIdOk;
}

bool SetupPages::ExistingConfiguration(bool& backup) {
    BackupPage page(
        SetupTemplate(
            134,
            {Text("Existing Veltrane configuration files were found in the installation "
                  "directory.  If you want"),
             Text("to run the configuration guide anyway, verify your intentions by "
                  "checking the box below."),
             {ids::kRunAnyway, ControlKind::CheckBox,
              "&I want to run the configuration guide anyway"},
             {ids::kBackup, ControlKind::CheckBox, "&Backup existing configuration files"}},
            "&Run Guide", "&Finish"),
        backup, true);
    return Run(page, owner_) == ui::kIdOk;
}

// This template has no kRunAnyway box, hence the false passed to BackupPage: the backup box is
// visible and "&Run Wizard" enabled from the start.
bool SetupPages::RunUpgradeWizard(bool& backup) {
    BackupPage page(
        SetupTemplate(138,
                      {Text("File copy was successful."),
                       Text("A previous version of Veltrane has been detected in the installation "
                            "folder.  You can run"),
                       Text("the upgrade wizard now, or you can run it later from the Veltrane "
                            "program group or the"),
                       Text("veltrane\\apps directory."),
                       {ids::kBackup, ControlKind::CheckBox,
                        "Backup existing configuration files before starting upgrade wizard"}},
                      "&Run Wizard", "&Finish"),
        backup, false);
    return Run(page, owner_) == ui::kIdOk;
}

// With a single button there is nothing to decide, so the result of Run is ignored.
void SetupPages::InstallDoneNew() {
    ui::Dialog done(SetupTemplate(
        135,
        {Text("The installation was successful.  If this is a new install, you will now need to "
              "run the"),
         Text("ADMIN.EXE program to create your Veltrane environment.  If you have only updated"),
         Text("Veltrane you should now go to your server and unload and reload Veltrane.")},
        "&Finish", ""));
    Run(done, owner_);
}

void SetupPages::InstallDoneUpdate() {
    ui::Dialog done(SetupTemplate(
        136,
        {Text("The installation was successful.  You should now go to your server and unload and"),
         Text("reload Veltrane.")},
        "&Finish", ""));
    Run(done, owner_);
}

}  // namespace veltrane::wizards
