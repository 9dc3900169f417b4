/*
 * Leads the user through the upgrade of a configuration, from the welcome page to the summary.
 * RunUpgradeWizard shows the pages one after another and returns as soon as one is cancelled, so
 * the swap of the files is reached only through Finish. The conversion runs on the window's own
 * thread inside UpgradeStatusDialog, which is also its observer: the steps are reported back to
 * the dialog, and StatusLine handles waiting events so that the window stays alive. The dialog's
 * run member is read again after the dialog has closed, for the summary.
 */
#include "wizards/halvern/windows/halvern_pages.h"

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "wizards/halvern/upgrade.h"

namespace veltrane::wizards {

namespace ids = halvern_ids;
using ui::ControlKind;
using ui::DialogUnits;

namespace {

// Asked by the welcome, base-directory and ready pages; FinalPhasePage switches its question off.
const char* const kCancelQuestion = "Are you sure you want to cancel the upgrade wizard?";
// Labels and patterns alternate between the bars, and the double bar closes the list.
const char* const kTextFilter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";

// The id -1 is for labels that no code looks up. kNoPrefix keeps an "&" in the text from being
// taken as the mark of a shortcut key.
ui::ControlTemplate Text(const std::string& text) {
    return {-1, ControlKind::Static, text, ui::cs::kNoPrefix};
}

// Ties the Next button to the backup box, so that the user has to confirm a backup before the
// conversion can start. Update does this in one place, called from InitPage and on each click on
// the box.
class ReadyPage : public WizardPage {
  public:
    ReadyPage()
        : WizardPage(PageTemplate(
                         164, "Ready To Upgrade",
                         {Text("The upgrade wizard is now ready to commence.  Please verify that "
                               "you have"),
                          Text("taken the necessary precautions to be able to roll back in case of "
                               "problems by"),
                          Text("checking the validation box below."),
                          {ids::kBackedUp, ControlKind::CheckBox,
                           "I have backed up my files and am ready to run the upgrade"}},
                         PageButtons{"&Next >>", "Cancel", true, true}),
                     "Upgrade Wizard Incomplete") {
        cancelQuestion = kCancelQuestion;
        helpTitle = "Upgrade Wizard Preparation";
        helpText =
            "Before running the upgrade wizard, it is important that you have your own backup copy "
            "of the current Veltrane configuration files.\r\n\r\nThe upgrade wizard will do its "
            "best to backup your files during the transition, but no guarantees are given.  "
            "Previous versions of Veltrane, 4.13 alpha and earlier, are completely incompatible "
            "with the new file formats, so reverting back does require reinstating old "
            "files.\r\n\r\nThe files required for a full restore of Veltrane back to your previous "
            "version are the contents of the 'Veltrane' folder and its subdirectories.  "
            "Additionally, the Veltrane.nlm file from the previous version needs to be salvaged "
            "or recopied from a previous install set.";
        BindNotify(ids::kBackedUp, ui::nc::kClicked, [this](ui::Notification&) { Update(); });
    }

  protected:
    // Without this call the button would not follow the box until the first click.
    void InitPage() override { Update(); }

  private:
    void Update() { GetDlgItem(ui::kIdOk)->EnableWindow(IsDlgButtonChecked(ids::kBackedUp) != 0); }
};

// The last stop before this run's swap: RunUpgradeWizard calls SwapConvertedFiles only after this
// page has returned kIdOk. Any other answer leaves the converted files beside the ones in use.
class FinalPhasePage : public WizardPage {
  public:
    FinalPhasePage()
        : WizardPage(PageTemplate(166, "Final Phase",
                                  {Text("Your Veltrane configuration files have been converted to "
                                        "the new format and"),
                                   Text("are ready to be saved.  Press Finish to complete the "
                                        "upgrade.")},
                                  PageButtons{"&Finish !!", "Cancel", false, true}),
                     "") {
        askOnCancel = false;
        helpTitle = "Upgrade Wizard Final Phase";
        helpText =
            "The upgrade wizard has created a new set of configuration files and transferred, "
            "converted and recreated your system in the new format.\r\n\r\nIf you are happy that "
            "the event logs during the upgrade were ok, finishing the upgrade will rename your "
            "existing configuration files with a 'bwz' extension, and copy the new files into the "
            "live system.";
    }
};

}  // namespace

std::string ChooseTextFile(ui::Window* owner, const std::string& defaultName) {
    // kOverwritePrompt makes the dialog itself ask about a file that exists, so the save functions
    // are handed a path the user has already agreed to.
    ui::FileDialog dialog(false, "txt", defaultName,
                          ui::ofn::kHideReadOnly | ui::ofn::kOverwritePrompt, kTextFilter);
    if (dialog.DoModal(owner) != ui::kIdOk) return {};
    return dialog.GetPathName();
}

// ---- the status dialog ----

UpgradeStatusDialog::UpgradeStatusDialog(std::string baseDirectory)
    : ui::Dialog([] {
          // The base class needs the finished template before any member of this dialog exists,
          // hence a lambda that is called on the spot.
          ui::DialogTemplate t;
          t.id = 165;
          t.caption = "Upgrade Wizard Status";
          t.size = ui::Size{300, 220};
          // Begin is hidden, and Save, Continue and Cancel start disabled. Begin() enables those
          // three once the conversion has returned, so the buttons cannot leave the dialog or save
          // a half-written log.
          t.controls = {
              {-1, ControlKind::Static, "Current Process:", 0, DialogUnits{7, 8, 60, 10}},
              {ids::kStatusLine, ControlKind::Static, "Ready!", ui::cs::kNoPrefix,
               DialogUnits{68, 8, 225, 10}},
              {-1, ControlKind::Static, "Completed Tasks", 0, DialogUnits{7, 22, 150, 10}},
              {ids::kEvents, ControlKind::ListBox, "", ui::cs::kBorder | ui::cs::kVScroll,
               DialogUnits{7, 33, 286, 84}},
              {-1, ControlKind::Static, "Problems", 0, DialogUnits{7, 122, 150, 10}},
              {ids::kProblems, ControlKind::ListBox, "", ui::cs::kBorder | ui::cs::kVScroll,
               DialogUnits{7, 133, 286, 58}},
              {ids::kBegin, ControlKind::PushButton, "&Begin", ui::cs::kHidden,
               DialogUnits{7, 199, 50, 14}},
              {ids::kSave, ControlKind::PushButton, "&Save", ui::cs::kDisabled,
               DialogUnits{131, 199, 50, 14}},
              {ui::kIdOk, ControlKind::DefPushButton, "&Continue >>", ui::cs::kDisabled,
               DialogUnits{187, 199, 50, 14}},
              {ui::kIdCancel, ControlKind::PushButton, "C&ancel", ui::cs::kDisabled,
               DialogUnits{243, 199, 50, 14}},
          };
          return t;
      }()) {
    run.baseDirectory = std::move(baseDirectory);
    // The run keeps a plain pointer to this dialog. Its results may be read while the dialog
    // object lives, but no conversion may be started with it afterwards.
    run.observer = this;
    BindNotify(ids::kBegin, ui::nc::kClicked, [this](ui::Notification&) { Begin(); });
    BindNotify(ids::kSave, ui::nc::kClicked, [this](ui::Notification&) {
        std::string path = ChooseTextFile(this, "Veltrane Upgrade Wizard Log.txt");
        if (path.empty()) return;
        MessageBoxPrompter prompter(this);
        SaveUpgradeLog(run, path, prompter);
    });
}

bool UpgradeStatusDialog::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    // The conversion begins once, when the dialog is up.
    beginPending_ = true;
    // The start is posted, not called, so that OnInitDialog can return before the conversion takes
    // over the thread. The closure holds the handle instead of `this`, and what the handle finds
    // is tested before Begin is called on it.
    ui::WindowHandle self = GetSafeHandle();
    ui::Application::PostClosure([self] {
        if (auto* dialog = dynamic_cast<UpgradeStatusDialog*>(ui::Window::FromHandle(self)))
            dialog->Begin();
    });
    return true;
}

// Does the whole conversion before it returns. beginPending_ allows one run for each time the
// dialog is set up, and running_ turns away a second call that arrives while the first is still on
// the stack.
void UpgradeStatusDialog::Begin() {
    if (!beginPending_ || running_) return;
    beginPending_ = false;
    running_ = true;
    // StatusLine handles waiting events during this call, so clicks and keys can reach the dialog
    // in the middle of it. running_ must therefore be set before the call and cleared after it.
    RunConversion(run);
    running_ = false;
    for (int id : {ui::kIdOk, ui::kIdCancel, ids::kSave}) GetDlgItem(id)->EnableWindow(true);
}

void UpgradeStatusDialog::OnCancel() {
    // Escape does nothing while the conversion runs (Cancel is disabled then).
    if (running_ || !GetDlgItem(ui::kIdCancel)->IsWindowEnabled()) return;
    EndDialog(ui::kIdCancel);
}

void UpgradeStatusDialog::AddLine(int id, const std::string& line) {
    auto* list = GetDlgItemAs<ui::ListBox>(id);
    if (!list) return;
    int index = list->AddString(line);
    // Scrolls the list so that the newest line is in view.
    list->SetTopIndex(index);
}

void UpgradeStatusDialog::StatusLine(const std::string& text) {
    SetDlgItemText(ids::kStatusLine, text);
    // The label is painted first and the other events are handled after it, so the new step is on
    // screen before the work goes on.
    GetDlgItem(ids::kStatusLine)->UpdateWindow();
    // The window repaints while the conversion runs on this thread.
    ui::Application::ProcessPendingEvents();
}

void UpgradeStatusDialog::EventAdded(const std::string& line) {
    AddLine(ids::kEvents, line);
}
void UpgradeStatusDialog::ProblemAdded(const std::string& line) {
    AddLine(ids::kProblems, line);
}

void UpgradeStatusDialog::CriticalError(const std::string& text) {
    // The box is modal: the conversion waits in this call until the user has closed it.
    ui::MessageBox(this, text, "Critical Error", ui::mb::kOk | ui::mb::kIconWarning);
}

// ---- the complete page ----

UpgradeCompletePage::UpgradeCompletePage(std::string summary)
    : ui::Dialog([] {
          ui::DialogTemplate t;
          t.id = 163;
          t.caption = "Upgrade Wizard Complete";
          ui::ControlTemplate text{
              ids::kSummaryText, ControlKind::Edit, "",
              ui::cs::kMultiLine | ui::cs::kReadOnly | ui::cs::kVScroll | ui::cs::kBorder};
          text.hint.size = {300, 150};
          // Exit carries kIdCancel, so the dialog's ordinary cancel handling closes the page and
          // no binding is needed for it.
          t.controls = {text,
                        {ids::kSave, ControlKind::PushButton, "&Save"},
                        {ui::kIdCancel, ControlKind::DefPushButton, "E&xit"}};
          return t;
      }()),
      summary_(std::move(summary)) {
    BindNotify(ids::kSave, ui::nc::kClicked, [this](ui::Notification&) {
        std::string path = ChooseTextFile(this, "Veltrane Upgrade Wizard Summary.txt");
        if (path.empty()) return;
        MessageBoxPrompter prompter(this);
        // Saves what the read-only field holds, which OnInitDialog filled from summary_.
        SaveUpgradeSummary(GetDlgItemText(ids::kSummaryText), path, prompter);
    });
}

bool UpgradeCompletePage::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    SetDlgItemText(ids::kSummaryText, summary_);
    return true;
}

// ---- the run ----

UpgradeRunResult RunUpgradeWizard(const std::string& commandLineValue,
                                  const std::string& registryValue, WizardPanel& panel,
                                  ui::Window* owner) {
    // Each early return hands back how far the run came: a cancel in the status dialog leaves both
    // flags false, one on the final page leaves converted true and swapped false.
    UpgradeRunResult result;
    PagePlace place;

    panel.SetPanel(UpgradePanel(UpgradeStep::Welcome));
    WelcomePage welcome(
        "Veltrane 4 Upgrade Wizard",
        {"Welcome to the Veltrane upgrade wizard.  Please follow the instructions",
         "that appear in the upper left of your screen.",
         "For detailed information on any page during this configuration wizard, press the",
         "question mark button at the bottom left of the window.",
         "When you are ready to begin, press 'Start'."});
    welcome.cancelQuestion = kCancelQuestion;
    welcome.helpTitle = "Help Instructions";
    welcome.helpText =
        "For detailed information on any component of the upgrade wizard, you will find it in "
        "this assistant window.";
    if (welcome.Show(owner, place) != ui::kIdOk) return result;

    UpgradeStartDirectory start = ChooseUpgradeStartDirectory(commandLineValue, registryValue);
    BaseDirectoryPage basePage("Upgrade Incomplete");
    basePage.cancelQuestion = kCancelQuestion;
    basePage.check = ValidateUpgradeDirectory;
    basePage.field = start.field;
    ReadyPage ready;
    ready.cancelQuestion = kCancelQuestion;
    // Back on the ready page also returns kIdOk, with Back() true, and the loop shows the
    // directory page again. Next leaves the loop, and Cancel leaves the function. The pages are
    // made outside the loop, so the directory field is kept between turns.
    while (true) {
        panel.SetPanel(UpgradePanel(UpgradeStep::BaseDirectory, start.fromCommandLine));
        if (basePage.Show(owner, place) != ui::kIdOk) return result;
        panel.SetPanel(UpgradePanel(UpgradeStep::Ready));
        if (ready.Show(owner, place) != ui::kIdOk) return result;
        if (!ready.Back()) break;
    }

    panel.SetPanel(UpgradePanel(UpgradeStep::InProgress));
    // The directory the page's check has passed goes unchanged to the conversion, the swap and the
    // final check.
    UpgradeStatusDialog status(basePage.field);
    if (status.DoModal(owner) != ui::kIdOk) return result;
    result.converted = true;

    panel.SetPanel(UpgradePanel(UpgradeStep::ConversionComplete));
    FinalPhasePage finalPhase;
    if (finalPhase.Show(owner, place) != ui::kIdOk) return result;
    // Set before the swap is tried: it says that Finish was pressed, even when some steps then
    // fail and are listed in the summary.
    result.swapped = true;
    std::vector<std::string> failures = SwapConvertedFiles(basePage.field);
    // Has to follow the swap, because CheckConvertedConfiguration by default reads the files in
    // place, which are now the converted ones.
    result.summary =
        UpgradeSummaryText(status.run, failures, CheckConvertedConfiguration(basePage.field));
    UpgradeCompletePage complete(result.summary);
    complete.DoModal(owner);
    return result;
}

}  // namespace veltrane::wizards
