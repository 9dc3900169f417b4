// Setup's install sequence without its windows: copies the suite's programs,
// the web samples and the manuals into the installation directory, makes the
// folder tree, records the directory in the registry, writes the desktop
// entries, and hands over to Guide or Halvern.
#pragma once

#include <string>
#include <vector>

#include "wizards/shell/program_starter.h"
#include "wizards/shell/wizard_prompter.h"

namespace veltrane::wizards {

// The values of the installation-directories page.
struct InstallChoices {
    std::string installationDirectory;
    bool createShortcuts = true;
    bool copyDocumentation = true;
    bool documentationAvailable = true;  // the page hides its box when false
    bool directoryExisted = true;        // false when the page had to create it
};

// Setup's pages; Setup's window shows them, tests answer them.
class InstallPages {
  public:
    virtual ~InstallPages() = default;
    // The product-version page: false for Cancel. Only this system's own
    // programs can be installed here, so the NetWare build is not offered.
    virtual bool ProductVersion() = 0;
    // The directories page, run until it is accepted (the page's OK calls
    // ValidateInstallDirectories) or cancelled: false for Cancel.
    virtual bool InstallDirectories(InstallChoices& choices) = 0;
    // The manuals path dialog: false for Cancel.
    virtual bool ManualsPath(std::string& path) = 0;
    // True for "&Run Guide", false for "&Finish".
    virtual bool RunGuide() = 0;
    // True for "&Run Guide"; `backup` is the page's backup box (preset on).
    virtual bool ExistingConfiguration(bool& backup) = 0;
    // True for "&Run Wizard"; `backup` is the page's backup box (preset on).
    virtual bool RunUpgradeWizard(bool& backup) = 0;
    virtual void InstallDoneNew() = 0;
    virtual void InstallDoneUpdate() = 0;
};

struct InstallEnvironment {
    std::string sourceFolder;         // the programs, http.sam and Manuals
    std::string applicationsFolder;   // where the desktop entries go; empty: none
    std::string registeredDirectory;  // BaseDirectoryLookup without the command line
};

// The programs Setup installs into APPS, in copying order, as the build
// names them.
const std::vector<std::string>& InstalledPrograms();

enum class InstallOutcome {
    Cancelled,          // Cancel on the directories page
    Stopped,            // No to the copy-failure question
    Finished,           // Finish without starting a wizard
    DoneWithoutWizard,  // a done dialog was shown instead of a wizard
    GuideStarted,       // the start was attempted (a failure was shown)
    HalvernStarted,
};

struct InstallReport {
    InstallOutcome outcome = InstallOutcome::Cancelled;
    std::vector<std::string> failedPrograms;
    std::vector<std::string> failedTreeFiles;  // samples and manuals not copied
    bool manualsInstalled = false;
    std::vector<std::string> desktopEntries;  // files written
};

// The page's OK check: a missing directory is created after a question, and
// so is its APPS folder. True when the page may close; `existed` is cleared
// when the directory had to be created.
bool ValidateInstallDirectories(std::string& installationDirectory, bool& existed,
                                WizardPrompter& prompter);

// The default the directories page starts from.
InstallChoices InitialInstallChoices(const InstallEnvironment& environment);

InstallReport RunInstallation(const InstallEnvironment& environment, InstallPages& pages,
                              WizardPrompter& prompter, WizardPanel& panel,
                              ProgramStarter& starter);

// The source folder is the current directory; the registered directory the
// machine-wide (then per-user) ConfigDir value.
InstallEnvironment DefaultInstallEnvironment();

// The per-user folder of desktop entries: $XDG_DATA_HOME/applications, else
// ~/.local/share/applications; empty when neither can be told.
std::string DefaultApplicationsFolder();

}  // namespace veltrane::wizards

namespace veltrane::wizards {

// What the directories page's browse button proposes for a folder the user
// accepted: a folder named veltrane (any letter case) as it is, any other
// folder with "veltrane" below it.
std::string ProposeInstallDirectory(const std::string& accepted);

}  // namespace veltrane::wizards
