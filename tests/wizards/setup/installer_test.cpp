// The install sequence on a staged build: programs, samples, manuals, folder
// tree, registry value, desktop entries and the hand-over to the next wizard.
#include "wizards/setup/installer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/sys/registry.h"
#include "tests/support/sys_temp_folder.h"
#include "wizards/shell/wizard_files.h"

namespace veltrane::wizards {
namespace {

// Answers form a queue, and a question beyond its end gets No. A test that scripts nothing
// therefore declines whatever is asked. texts and captions grow together, so the same index
// belongs to the same box.
struct Prompter : WizardPrompter {
    std::vector<bool> answers;  // taken in turn; No when they run out
    std::vector<std::string> texts, captions;
    void ShowMessage(const std::string& text, const std::string& caption, BoxIcon) override {
        texts.push_back(text);
        captions.push_back(caption);
    }
    bool AskYesNo(const std::string& text, const std::string& caption, BoxIcon, bool) override {
        texts.push_back(text);
        captions.push_back(caption);
        if (answers.empty()) return false;
        bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// elements holds the panel as it looks now, while fileLines remembers each text set at index 4,
// which the next file would otherwise overwrite.
struct Panel : WizardPanel {
    std::vector<std::string> elements;
    std::vector<std::string> fileLines;
    void SetPanel(const std::vector<std::string>& e) override { elements = e; }
    void SetElement(std::size_t index, const std::string& text) override {
        // Grows the list when needed and never shrinks it: index 4 on a list of two makes five
        // elements, those in between empty.
        elements.resize(std::max(elements.size(), index + 1));
        elements[index] = text;
        if (index == 4) fileLines.push_back(text);
    }
};

// Plays the user on the install pages: each page returns its preset answer, and `shown` records
// the order in which pages came up. The prompter must be set before the directories page is shown,
// since that page passes its questions on to it.
struct Pages : InstallPages {
    std::string directory;
    WizardPrompter* prompter = nullptr;
    bool runGuide = true, runWizard = true, existingRun = true, existingBackup = true;
    std::vector<std::string> manualPaths;  // answers of the manuals dialog; Cancel when empty
    std::vector<std::string> shown;
    bool productVersion = true;
    bool ProductVersion() override {
        shown.push_back("product version");
        return productVersion;
    }
    bool InstallDirectories(InstallChoices& choices) override {
        shown.push_back("directories");
        choices.installationDirectory = directory;
        // The real validation runs here, so creating folders and its questions are part of each
        // installation test. It also fills directoryExisted, and its result decides whether the
        // page counts as accepted.
        return ValidateInstallDirectories(choices.installationDirectory, choices.directoryExisted,
                                          *prompter);
    }
    bool ManualsPath(std::string& path) override {
        shown.push_back("manuals path");
        if (manualPaths.empty()) return false;
        path = manualPaths.front();
        manualPaths.erase(manualPaths.begin());
        return true;
    }
    bool RunGuide() override {
        shown.push_back("run guide");
        return runGuide;
    }
    bool ExistingConfiguration(bool& backup) override {
        shown.push_back("existing configuration");
        // The backup choice is handed over even when the page is declined.
        backup = existingBackup;
        return existingRun;
    }
    bool RunUpgradeWizard(bool& backup) override {
        shown.push_back("run upgrade wizard");
        // The page must be offered with the backup already chosen; this answer leaves it that way.
        EXPECT_TRUE(backup);
        return runWizard;
    }
    void InstallDoneNew() override { shown.push_back("done new"); }
    void InstallDoneUpdate() override { shown.push_back("done update"); }
};

// Starts no process. It records the last call and returns 0, with which the runs below end as
// GuideStarted or HalvernStarted.
struct FakeStarter : ProgramStarter {
    std::string program, folder;
    std::vector<std::string> arguments;
    int Start(const std::string& p, const std::vector<std::string>& a,
              const std::string& f) override {
        program = p;
        arguments = a;
        folder = f;
        return 0;
    }
};

// A complete stage for one run: a build to install from, a target, and separate folders for
// registry and desktop entries, so that nothing touches the real ones. Tests change the public
// members first and then call Run().
struct Staged {
    test::TempFolder source, target, registry, applications;
    // Declared after the registry folder because it takes its path, and destroyed before it, so
    // the variable is not left pointing at a removed folder.
    test::ScopedEnvironmentVariable registryRoot{sys::kRegistryRootVariable, registry.path()};
    Prompter prompter;
    Panel panel;
    Pages pages;
    FakeStarter starter;
    InstallEnvironment environment;

    Staged() {
        // Each program's content includes its own name, so a file copied under the wrong name is
        // noticed.
        for (const std::string& program : InstalledPrograms()) {
            source.WriteFile(program, "#!/bin/sh\necho " + program + "\n");
        }
        // Three files on two levels: the count shown during the copy reaches "Current file (3/3):
        // index.html" only if it runs on through img instead of starting again there.
        source.WriteFile("http.sam/index.html", "<html/>");
        source.WriteFile("http.sam/img/a.gif", "GIF");
        source.WriteFile("http.sam/img/b.gif", "GIF");
        source.WriteFile("Manuals/index.htm", "manual");
        environment.sourceFolder = source.path();
        environment.applicationsFolder = applications.path();
        // The pages keep a pointer to a member of this object, so a Staged must stay where it was
        // built; a copy would still use the first one's prompter.
        pages.prompter = &prompter;
        // The space in the name puts the quoting of paths to the test. The folder is not created
        // here, so by default a run asks whether to create it.
        pages.directory = target.Path("Mail Server");
    }
    InstallReport Run() { return RunInstallation(environment, pages, prompter, panel, starter); }
};

// Declining the first page ends the run before any folder is made, so the target stays empty.
TEST(RunInstallation, ThePageOfTheProductVersionComesFirstAndItsCancelEndsSetup) {
    Staged s;
    s.pages.productVersion = false;
    EXPECT_EQ(s.Run().outcome, InstallOutcome::Cancelled);
    EXPECT_EQ(s.pages.shown, (std::vector<std::string>{"product version"}));
    EXPECT_EQ(s.panel.elements[0], "Product Version");
    EXPECT_FALSE(s.target.Exists("Mail Server"));
}

// The full path of a new installation: copy, folder tree, registry value, desktop entries, and at
// last the start of Guide.
TEST(RunInstallation, InstallsAStagedBuildAndStartsGuide) {
    Staged s;
    // One Yes is enough for the whole run. Any further question would get No, and the expected
    // outcome would not be reached.
    s.prompter.answers = {true};  // create the directory
    InstallReport report = s.Run();
    EXPECT_EQ(report.outcome, InstallOutcome::GuideStarted);
    EXPECT_TRUE(report.failedPrograms.empty());
    EXPECT_TRUE(report.failedTreeFiles.empty());
    const std::string dir = s.pages.directory;

    for (const std::string& program : InstalledPrograms()) {
        EXPECT_EQ(s.target.ReadFile("Mail Server/APPS/" + program),
                  "#!/bin/sh\necho " + program + "\n");
        // Copying the bytes is not enough: without execute permission the next wizard could not be
        // started from APPS.
        EXPECT_EQ(::access((dir + "/APPS/" + program).c_str(), X_OK), 0) << program;
    }
    // Two source folders change their names on the way: http.sam becomes Http.sam, and Manuals
    // becomes Manual.
    EXPECT_EQ(s.target.ReadFile("Mail Server/Http.sam/img/b.gif"), "GIF");
    EXPECT_EQ(s.target.ReadFile("Mail Server/Manual/index.htm"), "manual");
    // The list includes nested folders such as config/ravelin and HTTP/RES, and those for which
    // the build has no files.
    for (const char* folder :
         {"audit", "BadMsgs", "config/ravelin", "domain", "ETRN", "HTTP/RES", "Tollivar", "News",
          "Outbox", "Safe", "spool", "users", "VScan", "work"}) {
        EXPECT_TRUE(s.target.Exists(std::string("Mail Server/") + folder)) << folder;
    }
    // No main configuration file is made just to record the manuals.
    EXPECT_FALSE(s.target.Exists("Mail Server/config/VELTRANE.DAT"));

    auto key =
        sys::RegistryKey::Open(sys::RegistryRoot::kMachine, "Software\\Trenmoor\\Veltrane\\Config");
    // The key is dereferenced on the next line, so a failed open has to end the test.
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(*key->ReadString("ConfigDir"), dir);

    // Twelve with the manuals; without them the documentation entry is left out and eleven remain.
    EXPECT_EQ(report.desktopEntries.size(), 12u);
    std::string admin =
        s.applications.ReadFile("veltrane-administration-tools/veltrane-administrator.desktop");
    EXPECT_NE(admin.find("Name=Veltrane Administrator\n"), std::string::npos);
    // The program path is quoted because it contains a space; unquoted, the desktop would split it
    // at "Mail".
    EXPECT_NE(admin.find("Exec=\"" + dir + "/APPS/admin\"\n"), std::string::npos);
    EXPECT_NE(admin.find("Path=" + dir + "/APPS\n"), std::string::npos);
    // The activation tool is told the trigger file inside the installation,
    // the one Guide's configuration lists.
    std::string activation =
        s.applications.ReadFile("veltrane-client-tools/veltrane-remote-activation-tool.desktop");
    // The option and its path stand inside one pair of quotes, so the tool receives "/f=" and the
    // file name as a single argument.
    EXPECT_NE(activation.find("Exec=\"" + dir + "/APPS/tollivar\" \"/f=" + dir +
                              "/Tollivar/~POLL.TMP\"\n"),
              std::string::npos)
        << activation;
    EXPECT_EQ(TollivarTriggerFile(dir), fs::path(dir + "/Tollivar/~POLL.TMP"));
    std::string scanner =
        s.applications.ReadFile("veltrane-client-tools/veltrane-pelloran-mailbox-scanner.desktop");
    EXPECT_NE(scanner.find("Comment=Veltrane Mailbox Scanner\n"), std::string::npos);
    EXPECT_NE(s.applications
                  .ReadFile("veltrane-administration-tools/veltrane-on-line-documentation.desktop")
                  .find("Type=Link\nURL=file://" + dir + "/Manual/index.htm\n"),
              std::string::npos);

    // The tree copy numbers the files over the whole tree.
    EXPECT_NE(std::find(s.panel.fileLines.begin(), s.panel.fileLines.end(),
                        "Current file (3/3): index.html"),
              s.panel.fileLines.end());
    EXPECT_EQ(s.panel.elements[0], "Installation Complete");

    // The directory was created by Setup: no existing-configuration page, no backup.
    EXPECT_EQ(s.pages.shown, (std::vector<std::string>{"product version", "directories", "run guide"}));
    EXPECT_EQ(s.starter.program, dir + "/APPS/guide");
    // The quotes around the path are part of the argument itself, and the list has one element
    // although the path contains a space.
    EXPECT_EQ(s.starter.arguments, std::vector<std::string>{"/path=\"" + dir + "\""});
    EXPECT_EQ(s.starter.folder, dir + "/APPS");
}

// RemotePostMasterName without PostmasterAddress marks the configuration as older, so the upgrade
// page appears in place of the Guide page.
TEST(RunInstallation, OlderConfigurationIsBackedUpAndHandedToHalvern) {
    Staged s;
    // Folder and file differ in letter case from config/VELTRANE.DAT. The installer has to find
    // and use them as they are, since the checks below read these same names.
    s.target.WriteFile("Mail Server/CONFIG/Veltrane.dat",
                       "[General]\r\nManualFile=old\r\nRemotePostMasterName=pm@x\r\n");
    InstallReport report = s.Run();
    EXPECT_EQ(report.outcome, InstallOutcome::HalvernStarted);
    EXPECT_EQ(s.pages.shown, (std::vector<std::string>{"product version", "directories", "run upgrade wizard"}));
    // The ManualFile line is replaced, not added once more.
    std::string main = s.target.ReadFile("Mail Server/CONFIG/Veltrane.dat");
    // The line keeps its place between its neighbours, and the other settings stay untouched.
    EXPECT_EQ(main, "[General]\r\nManualFile=" + s.pages.directory +
                        "/Manual/index.htm\r\nRemotePostMasterName=pm@x\r\n");
    // The backup already contains the new ManualFile line, so it is taken after the manuals have
    // been recorded.
    EXPECT_EQ(s.target.ReadFile("Mail Server/CONFIG/00000000/Veltrane.dat"), main);
    // The directory existed, so no question about creating it appears; the backup's message is the
    // only box.
    EXPECT_EQ(s.prompter.captions, std::vector<std::string>{"Backup Complete"});
    EXPECT_EQ(s.starter.program, s.pages.directory + "/APPS/halvern");
}

// One program is taken out of the build and the target exists beforehand, so the copy failure is
// the first question. No answer is scripted, which means No and ends the run as Stopped.
TEST(RunInstallation, AFailedProgramIsListedAndNoStopsTheInstallation) {
    Staged s;
    ::unlink(s.source.Path("kavrin").c_str());
    s.target.MakeFolder("Mail Server");
    InstallReport report = s.Run();
    EXPECT_EQ(report.outcome, InstallOutcome::Stopped);
    EXPECT_EQ(report.failedPrograms, std::vector<std::string>{"kavrin"});
    // The next check reads texts[0], so the list must be known to hold exactly this one box.
    ASSERT_EQ(s.prompter.captions, std::vector<std::string>{"File Copy Failure"});
    EXPECT_EQ(s.prompter.texts[0],
              "The following files failed to be copied during installation\r\n\r\nkavrin\r\n"
              "\r\nDo you want to attempt to continue anyway?");
}

// Without index.htm the installer asks about the manuals. No skips them but lets the rest go on;
// declining Guide as well gives the outcome Finished.
TEST(RunInstallation, NoToTheManualsQuestionSkipsTheManuals) {
    Staged s;
    s.source.WriteFile("Manuals/.keep", "");  // the folder exists: the page offers manuals
    ::unlink(s.source.Path("Manuals/index.htm").c_str());
    ::unlink(s.source.Path("Manuals/.keep").c_str());
    s.target.MakeFolder("Mail Server");
    s.pages.runGuide = false;
    InstallReport report = s.Run();
    EXPECT_EQ(report.outcome, InstallOutcome::Finished);
    EXPECT_FALSE(report.manualsInstalled);
    EXPECT_EQ(s.prompter.captions, std::vector<std::string>{"Manual files not found"});
    EXPECT_EQ(report.desktopEntries.size(), 11u);  // no documentation entry

    // Yes, then another folder from the dialog, installs from there.
    Staged t;
    ::unlink(t.source.Path("Manuals/index.htm").c_str());
    t.source.WriteFile("Docs/index.htm", "other");
    t.target.MakeFolder("Mail Server");
    t.prompter.answers = {true};
    // Yes to the question opens the manuals dialog, which takes this path; with the list empty it
    // would count as Cancel.
    t.pages.manualPaths = {t.source.Path("Docs")};
    t.pages.runGuide = false;
    EXPECT_TRUE(t.Run().manualsInstalled);
    EXPECT_EQ(t.target.ReadFile("Mail Server/Manual/index.htm"), "other");
}

// Wanting Guide is not enough when a current configuration is there: another page asks first.
// Declining it ends without a wizard; accepting it, the default in Pages, starts Guide.
TEST(RunInstallation, AnExistingDirectoryAsksBeforeGuideOverwritesItsConfiguration) {
    Staged s;
    s.target.WriteFile("Mail Server/config/VELTRANE.DAT", "PostmasterAddress=pm@x\r\n");
    s.pages.existingRun = false;
    EXPECT_EQ(s.Run().outcome, InstallOutcome::DoneWithoutWizard);
    EXPECT_EQ(s.pages.shown, (std::vector<std::string>{"product version", "directories", "run guide",
                                                       "existing configuration", "done new"}));
    Staged t;
    t.target.WriteFile("Mail Server/config/VELTRANE.DAT", "PostmasterAddress=pm@x\r\n");
    EXPECT_EQ(t.Run().outcome, InstallOutcome::GuideStarted);
    // The existing file is saved to config/00000000 before Guide can overwrite it.
    EXPECT_TRUE(t.target.Exists("Mail Server/config/00000000/VELTRANE.DAT"));
}

// Each Yes is used up by one question, so it is set again before each call that needs one. The
// captions collect over all calls, which is why the checks look at the last entry.
TEST(ValidateInstallDirectories, CreatesWhatIsMissingOrSaysWhy) {
    test::TempFolder base;
    Prompter prompter;
    // Starts as true so that the false expected later must have been written by the call.
    bool existed = true;
    // Ends in both a slash and a backslash. The result is still a/b/APPS, so closing separators do
    // not become part of a folder name.
    std::string directory = base.Path("a/b/") + "\\";
    // No creates nothing: the second call still finds the directory missing and sets existed to
    // false.
    EXPECT_FALSE(ValidateInstallDirectories(directory, existed, prompter));  // No
    prompter.answers = {true};
    EXPECT_TRUE(ValidateInstallDirectories(directory, existed, prompter));
    EXPECT_FALSE(existed);
    EXPECT_TRUE(base.Exists("a/b/APPS"));
    // A plain file where a folder is needed makes the creation fail even after Yes, and the
    // message names that file as the place where it stopped.
    base.WriteFile("file", "x");
    std::string blocked = base.Path("file/sub");
    prompter.answers = {true};
    EXPECT_FALSE(ValidateInstallDirectories(blocked, existed, prompter));
    EXPECT_EQ(prompter.captions.back(), "Create Failed");
    // The first line as always, the system's reason below it.
    EXPECT_EQ(prompter.texts.back(), "The directory path could not be created\nCannot create the folder " +
                                         base.Path("file") + ": File exists");
    // Empty input has no system error to report, so the message carries a reason of its own.
    std::string empty;
    prompter.answers = {true};
    EXPECT_FALSE(ValidateInstallDirectories(empty, existed, prompter));
    EXPECT_EQ(prompter.texts.back(),
              "The directory path could not be created\nNo directory was given");
}

}  // namespace
}  // namespace veltrane::wizards

namespace veltrane::wizards {
namespace {

// The last folder of the path decides, whatever its letter case and with or without a closing
// slash. "/srv/Mail/" gets "veltrane" added; "/srv/Mail/Veltrane/" merely loses the slash and
// keeps its spelling, so a second run does not nest the folder in itself.
TEST(ProposeInstallDirectory, AddsTheProductFolderUnlessItIsThere) {
    EXPECT_EQ(ProposeInstallDirectory("/srv/Mail"), "/srv/Mail/veltrane");
    EXPECT_EQ(ProposeInstallDirectory("/srv/Mail/"), "/srv/Mail/veltrane");
    EXPECT_EQ(ProposeInstallDirectory("/srv/Mail/VELTRANE"), "/srv/Mail/VELTRANE");
    EXPECT_EQ(ProposeInstallDirectory("/srv/Mail/Veltrane/"), "/srv/Mail/Veltrane");
}

}  // namespace
}  // namespace veltrane::wizards
