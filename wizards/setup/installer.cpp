// The install sequence: copying, folder tree, registry value, desktop
// entries, and the hand-over to the next wizard.
#include "wizards/setup/installer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "common/base_directory_lookup.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "wizards/shell/config_backup.h"
#include "wizards/shell/setting_names.h"
#include "wizards/shell/wizard_files.h"

namespace veltrane::wizards {

namespace {

// Drops one trailing separator of either kind: "/opt/veltrane/" becomes "/opt/veltrane", while
// "/opt/veltrane//" keeps one of its two. Empty text stays empty, and "/" alone becomes empty.
std::string WithoutTrailingSeparator(std::string text) {
    if (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    return text;
}

// Element 0 is the title; "STOP" ends what is drawn.
std::vector<std::string> InstallingPanel(const std::string& process, const std::string& file) {
    // The positions count. Element 3 is the process line and element 4 the file line, and
    // CopyPrograms, TreeCopier, CopyWebSamples and CopyManuals overwrite them by number, so a line
    // added above them would shift both.
    return {"Installing Veltrane",
            "Please wait while Veltrane is installed to your system.",
            "",
            process,
            file,
            "STOP"};
}

const char kProcessTools[] =
    "Current process: Installing administration tools & workstation utilities";

// `number` counts from 1, so a caller with a zero-based index adds one: index 2 of the eleven
// programs gives "Current file (3/11): guide".
std::string CurrentFileLine(std::size_t number, std::size_t total, const std::string& name) {
    return "Current file (" + std::to_string(number) + "/" + std::to_string(total) + "): " + name;
}

// Walks the tree ahead of the copy to give TreeCopier its total. Folders are entered but not
// counted: two files and a subfolder with one more give 3. A folder that cannot be opened adds 0,
// because the error ends the loop before its first turn.
int CountFiles(const fs::path& folder) {
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) {
            count += CountFiles(it->path());
        } else {
            ++count;
        }
    }
    return count;
}

// Copies one tree and shows its progress on the panel. `total` is counted beforehand and `done`
// runs on through the recursion, so each tree needs a copier of its own. `failed` refers to the
// report's list, which the web samples and the manuals share.
struct TreeCopier {
    WizardPanel& panel;
    std::vector<std::string>& failed;
    int total = 0;
    int done = 0;

    void Copy(const fs::path& from, const fs::path& to) {
        // Made before anything is copied into it; as Copy calls itself for subfolders, a parent is
        // always handled before its children.
        MakeFolder(to);
        std::error_code ec;
        std::vector<fs::directory_entry> entries;
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
            entries.push_back(*it);
        }
        // A directory is listed in no fixed order. Sorting makes the order of copying, and of the
        // failures reported, the same from run to run.
        std::sort(entries.begin(), entries.end());
        for (const fs::directory_entry& entry : entries) {
            std::string name = entry.path().filename().string();
            if (entry.is_directory(ec)) {
                Copy(entry.path(), to / name);
                continue;
            }
            // Names the file about to be copied: with total 3 and done 0 the line says "(1/3)".
            // Files that fail are counted in `done` as well, so the numbers run on without a gap.
            panel.SetElement(4, CurrentFileLine(static_cast<std::size_t>(done) + 1,
                                                static_cast<std::size_t>(total), name));
            panel.Pump();
            // A failure is noted under its target path and the copying goes on; TellTreeFailures
            // shows the list later.
            if (!CopyOneFileTo(entry.path(), to / name)) failed.push_back((to / name).string());
            ++done;
        }
    }
};

// A folder that is missing or cannot be read gives false just like an empty one, so callers need
// no check of their own first. One entry of any kind is enough for true, a subfolder included.
bool FolderHasEntries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    return !ec && it != fs::directory_iterator();
}

// Records the manual's index page in an existing main configuration file,
// replacing an earlier ManualFile line; a missing main file is left to Guide.
void RecordManualFile(const std::string& installation, WizardPrompter& prompter) {
    fs::path base = BasePath(installation);
    // CopyManuals calls this before RegisterBaseDirectory makes the base folders, so in a new
    // installation the folder may have to be made here.
    fs::path config = ResolveNoCase(base, "config");
    if (!MakeFolder(config)) {
        prompter.ShowMessage(
            "Failed to create CONFIG directory, you will need to enter the path to the manual "
            "index file in the 'General' tab of Veltrane admin",
            "Create Directory Failed", BoxIcon::Exclamation);
        return;
    }
    fs::path main = ResolveNoCase(config, "VELTRANE.DAT");
    sys::Result<std::string> content = ReadWholeFile(main);
    if (!content) return;
    // ChooseDirectories has already cut the trailing separator from `installation`, which is why
    // the path can be joined with a plain "/".
    const std::string line =
        SettingLine(common::settings::ManualFile.key, installation + "/Manual/index.htm");
    std::string text;
    bool replaced = false;
    std::size_t start = 0;
    const std::string& old = *content;
    // Each turn takes one line with its line end still attached, so the lines that are kept go
    // back byte for byte. A last line without a line end runs to the end of the file.
    while (start < old.size()) {
        std::size_t end = old.find('\n', start);
        end = end == std::string::npos ? old.size() : end + 1;
        std::string_view current(old.data() + start, end - start);
        const std::string_view key = common::settings::ManualFile.key;
        // The key must stand at the very start of the line, in upper or lower case, with "=" right
        // behind it, so a longer key that begins the same way does not match. The length test
        // comes first to keep the index inside the line.
        if (current.size() > key.size() && current[key.size()] == '=' &&
            sys::EqualsNoCase(current.substr(0, key.size()), key)) {
            // The first match is replaced where it stands and later ones are dropped: a file that
            // had the setting twice ends up with it once.
            if (!replaced) text.append(line).append("\r\n");
            replaced = true;
        } else {
            text.append(current);
        }
        start = end;
    }
    // The leading line end closes a last line that has none. After a file that ends with one it
    // leaves a blank line.
    if (!replaced) text.append("\r\n").append(line).append("\r\n");
    (void)WriteFileAtomic(main, text);  // a file that cannot be written is passed over
}

// One row for each desktop entry. `group` gives both the folder and the category, `name` the file
// name by way of Slug, and a null `description` is replaced by the name. A `documentation` row
// becomes a link, not a program.
struct Shortcut {
    const char* group;
    const char* name;
    const char* target;  // below the installation directory
    const char* description;
    bool documentation;
};

// Covers each program of InstalledPrograms and the manual's index page. Within a group the names
// must still differ after Slug, or two entries would share one file name.
const Shortcut kShortcuts[] = {
    {"Veltrane Administration Tools", "Start Veltrane Server", "APPS/norvik", nullptr, false},
    {"Veltrane Administration Tools", "Veltrane Administrator", "APPS/admin", nullptr, false},
    {"Veltrane Administration Tools", "Veltrane Remote Console Utility", "APPS/kavrin", nullptr,
     false},
    {"Veltrane Administration Tools", "Veltrane Mailbox Manager", "APPS/cardell", nullptr, false},
    {"Veltrane Administration Tools", "Veltrane Zephrin! Administrator", "APPS/mordane", nullptr,
     false},
    {"Veltrane Administration Tools", "Veltrane First Time Installation Guide", "APPS/guide",
     nullptr, false},
    {"Veltrane Administration Tools", "Veltrane Configuration Upgrade Wizard", "APPS/halvern",
     nullptr, false},
    {"Veltrane Administration Tools", "Veltrane On-Line Documentation", "Manual/index.htm", nullptr,
     true},
    {"Veltrane Client Tools", "Veltrane Remote Activation Tool", "APPS/tollivar", nullptr, false},
    {"Veltrane Client Tools", "Veltrane Ludweller", "APPS/ludwell32", nullptr, false},
    {"Veltrane Client Tools", "Veltrane Fennick Message Taker", "APPS/fennick32", nullptr, false},
    {"Veltrane Client Tools", "Veltrane Pelloran Mailbox Scanner", "APPS/pelloran",
     "Veltrane Mailbox Scanner", false},
};

// Makes a file name of lower-case letters, digits and single hyphens. A run of other characters
// gives one hyphen, and none is left at either end: "Veltrane Zephrin! Administrator" becomes
// "veltrane-zephrin-administrator", since the blank after "!" finds a hyphen already there. Text
// without letters or digits gives an empty string.
std::string Slug(std::string_view text) {
    std::string slug;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug.push_back(c);
        } else if (c >= 'A' && c <= 'Z') {
            slug.push_back(sys::Lower(c));
        } else if (!slug.empty() && slug.back() != '-') {
            slug.push_back('-');
        }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug;
}

// A string value of a desktop entry: backslashes and line ends escaped.
std::string DesktopValue(std::string_view text) {
    std::string value;
    for (char c : text) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '\n') {
            value += "\\n";
        } else if (c == '\r') {
            value += "\\r";
        } else {
            value.push_back(c);
        }
    }
    return value;
}

// The program path as one quoted argument of Exec: the reserved characters
// escaped inside the quotes, "%" doubled; then escaped as a string value.
std::string ExecArgument(std::string_view path) {
    // The two layers of escaping add up: "$" becomes \$ inside the quotes and \\$ in the file, and
    // one backslash becomes two, then four. A single "%" would start a field code in Exec, so
    // "50%" is written as "50%%".
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        if (c == '%') quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return DesktopValue(quoted);
}

std::vector<std::string> WriteDesktopEntries(const std::string& applications,
                                             const std::string& installation, bool manuals) {
    // Collects only the files that were really written, so the report names no entry that failed.
    std::vector<std::string> written;
    if (applications.empty()) return written;
    (void)sys::CreateFolderPath(applications);
    fs::path base = BasePath(installation);
    for (const Shortcut& shortcut : kShortcuts) {
        // Without installed manuals the link would point at a page that was not copied.
        if (shortcut.documentation && !manuals) continue;
        // "Veltrane Ludweller" of the group "Veltrane Client Tools" ends up as
        // veltrane-client-tools/veltrane-ludweller.desktop below the applications folder.
        fs::path group = fs::path(applications) / Slug(shortcut.group);
        MakeFolder(group);
        fs::path target = ResolveNoCase(base, shortcut.target);
        std::string text = "[Desktop Entry]\n";
        text += "Version=1.5\n";
        text += "Name=" + DesktopValue(shortcut.name) + "\n";
        text +=
            "Comment=" + DesktopValue(shortcut.description ? shortcut.description : shortcut.name) +
            "\n";
        if (shortcut.documentation) {
            text += "Type=Link\n";
            text += "URL=file://" + DesktopValue(target.string()) + "\n";
        } else {
            text += "Type=Application\n";
            // The program and its switch are quoted one by one, so a blank in the installation
            // path splits neither of them.
            std::string exec = ExecArgument(target.string());
            // The activation tool's own default path names a drive, which
            // nothing here can open: its entry names the installed trigger file.
            if (std::string_view(shortcut.target) == "APPS/tollivar")
                exec += " " + ExecArgument("/f=" + TollivarTriggerFile(installation).string());
            text += "Exec=" + exec + "\n";
            text += "Path=" + DesktopValue(ResolveNoCase(base, "APPS").string()) + "\n";
            text += "Terminal=false\n";
        }
        // The "X-" marks a category outside the standard set, and the semicolon ends the list.
        text += "Categories=X-" + Slug(shortcut.group) + ";\n";
        fs::path file = group / (Slug(shortcut.name) + ".desktop");
        // A desktop entry holds no secret: it is readable like any other.
        if (WriteFileAtomic(file, text)) {
            ::chmod(file.c_str(), 0644);
            written.push_back(file.string());
        }
    }
    return written;
}

}  // namespace

// This order is the order of copying. CopyPrograms shows the first name before its loop, so the
// list must not be empty. It also repeats the names for its failure question: a program added here
// has to be added there, or its failure would not be named.
const std::vector<std::string>& InstalledPrograms() {
    static const std::vector<std::string> kPrograms = {
        "admin",   "norvik",    "guide",     "kavrin",   "tollivar", "cardell",
        "mordane", "ludwell32", "fennick32", "pelloran", "halvern"};
    return kPrograms;
}

InstallEnvironment DefaultInstallEnvironment() {
    InstallEnvironment environment;
    std::error_code ec;
    // Programs, samples and manuals are looked for in the current folder, so Setup depends on
    // being started from the one that holds them. If the current folder cannot be found out, this
    // stays empty.
    environment.sourceFolder = fs::current_path(ec).string();
    environment.applicationsFolder = DefaultApplicationsFolder();
    environment.registeredDirectory = common::BaseDirectoryLookup(false, "");
    return environment;
}

// A variable set to nothing counts as not set. With only HOME=/home/user the result is
// "/home/user/.local/share/applications". With neither variable it is empty, and
// WriteDesktopEntries then writes nothing.
std::string DefaultApplicationsFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data) return std::string(data) + "/applications";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/applications";
    return {};
}

// Creates the directory if the user agrees, then the APPS folder in it. A refusal or a failure
// gives false, and each failure shows a message first. `existed` is cleared only after the
// directory has been made here; otherwise it keeps the caller's value.
bool ValidateInstallDirectories(std::string& installationDirectory, bool& existed,
                                WizardPrompter& prompter) {
    // The check works on a trimmed copy and leaves the caller's text as it was typed;
    // ChooseDirectories trims that text again for its own use.
    std::string directory = WithoutTrailingSeparator(installationDirectory);
    fs::path path = BasePath(directory);
    if (directory.empty() || !FolderExists(path)) {
        if (!prompter.AskYesNo(
                "The Veltrane directory does not exist, would you like it created now?",
                "New Directory", BoxIcon::Question, false)) {
            return false;
        }
        // An empty field gets an error of its own, so that both kinds of failure share the message
        // below. Its reason is shown as "No directory was given".
        sys::Status made = directory.empty()
                               ? sys::Status(sys::MakeError("no directory was given"))
                               : sys::CreateFolderPath(directory);
        if (!made) {
            // The system's reason on a line of its own: a user can tell a
            // folder that needs root from a mistyped one.
            std::string reason = made.error().reason;
            if (!reason.empty()) reason[0] = sys::Upper(reason[0]);
            prompter.ShowMessage("The directory path could not be created\n" + reason,
                                 "Create Failed", BoxIcon::None);
            return false;
        }
        existed = false;
    }
    // Done for a directory that was already there as well. CopyPrograms only looks up APPS as its
    // target and has no step that makes it.
    if (!MakeFolder(ResolveNoCase(path, "APPS"))) {
        prompter.ShowMessage("The APPS directory could not be created", "Create Failed",
                             BoxIcon::None);
        return false;
    }
    return true;
}

InstallChoices InitialInstallChoices(const InstallEnvironment& environment) {
    InstallChoices choices;
    choices.installationDirectory = environment.registeredDirectory;
    // With no Manuals folder in the source, both flags are cleared, so the manuals are neither
    // chosen nor marked as available when the directories page opens.
    if (!FolderExists(ResolveNoCase(BasePath(environment.sourceFolder), "Manuals"))) {
        choices.copyDocumentation = false;
        choices.documentationAvailable = false;
    }
    return choices;
}

namespace {

// One run of the install sequence: each step a member, the report filled as
// it goes. The directories are known once the directories page has closed.
struct InstallRun {
    // The order of the members matters: `source` and `choices` are initialised from `environment`,
    // which must stay above them. The first five are references, so the arguments of
    // RunInstallation have to outlive the run.
    const InstallEnvironment& environment;
    InstallPages& pages;
    WizardPrompter& prompter;
    WizardPanel& panel;
    ProgramStarter& starter;
    InstallReport report;
    fs::path source = BasePath(environment.sourceFolder);
    InstallChoices choices = InitialInstallChoices(environment);
    std::string installation;
    fs::path base;

    // The product-version and directories pages; false when either is cancelled.
    bool ChooseDirectories() {
        panel.SetPanel({"Product Version",
                        "Select the system you will be running Veltrane on.  The",
                        "installer will copy files to the appropriate location based",
                        "on the type of system you will use.", "STOP"});
        // A cancel on either page ends the run before any program is copied, with the outcome
        // still at its starting value.
        if (!pages.ProductVersion()) return false;
        panel.SetPanel({"Installation Directories",
                        "Enter the location of your NetWare SYSTEM directory as seen",
                        "by this workstation, and the directory you want Veltrane to",
                        "be installed into.", "",
                        "This workstation will be configured to use the Veltrane",
                        "base directory when running the administration tools.", "STOP"});
        if (!pages.InstallDirectories(choices)) return false;
        // Trimmed once for all later steps: `installation` is the text that is registered and
        // handed to the next wizard, and `base` is the same place as a path.
        installation = WithoutTrailingSeparator(choices.installationDirectory);
        base = BasePath(installation);
        return true;
    }

    // False when a program failed to copy and the operator chose to stop.
    bool CopyPrograms() {
        const std::vector<std::string>& programs = InstalledPrograms();
        // Sets the whole panel once. From here on only its process and file lines change, also
        // during the samples and the manuals, so this step must come before theirs.
        panel.SetPanel(
            InstallingPanel(kProcessTools, CurrentFileLine(1, programs.size(), programs[0])));
        panel.Pump();
        fs::path apps = ResolveNoCase(base, "APPS");
        for (std::size_t i = 0; i < programs.size(); ++i) {
            panel.SetElement(4, CurrentFileLine(i + 1, programs.size(), programs[i]));
            panel.Pump();
            std::optional<fs::path> from = FindEntryNoCase(source, programs[i]);
            // A program that is not in the source is noted just like one that fails to copy. The
            // loop goes on either way, so that one question can name them all.
            if (!from || !CopyOneFileTo(*from, ResolveNoCase(apps, programs[i]), true)) {
                report.failedPrograms.push_back(programs[i]);
            }
        }
        if (report.failedPrograms.empty()) return true;
        // The question lists the failures in one fixed order (the server, then
        // the console and the other programs), not in the order of copying.
        std::string list;
        for (const char* name : {"norvik", "admin", "guide", "kavrin", "tollivar", "cardell",
                                 "mordane", "ludwell32", "fennick32", "pelloran", "halvern"}) {
            if (std::find(report.failedPrograms.begin(), report.failedPrograms.end(), name) !=
                report.failedPrograms.end()) {
                list += std::string(name) + "\r\n";
            }
        }
        // Yes keeps the failures in the report and goes on. No sets Stopped, and RunInstallation
        // returns before anything is registered or handed over.
        if (prompter.AskYesNo(
                "The following files failed to be copied during installation\r\n\r\n" + list +
                    "\r\nDo you want to attempt to continue anyway?",
                "File Copy Failure", BoxIcon::Error, false))
            return true;
        report.outcome = InstallOutcome::Stopped;
        return false;
    }

    void CopyWebSamples() {
        fs::path samples = ResolveNoCase(base, "Http.sam");
        // A failure here is told but does not end the step: Copy tries to make the folder again,
        // and files that cannot be copied go into the list of failures.
        if (!MakeFolder(samples)) {
            prompter.ShowMessage(
                "Failed to create HTTP samples directory, check your rights to the Veltrane "
                "directory",
                "Create Directory Failed", BoxIcon::Exclamation);
        }
        panel.SetElement(3, "Current process: Installing HTTP sample files");
        panel.SetElement(4, "Current file: (calculate)");
        panel.Pump();
        std::optional<fs::path> sampleSource = FindEntryNoCase(source, "http.sam");
        // The samples are optional; a source without them, or with an empty folder, is passed over
        // without a message.
        if (sampleSource && FolderHasEntries(*sampleSource)) {
            TreeCopier copier{panel, report.failedTreeFiles, CountFiles(*sampleSource), 0};
            if (copier.total > 0) copier.Copy(*sampleSource, samples);
        }
    }

    // The on-line manuals, from the folder beside Setup or one the operator
    // names instead.
    void CopyManuals() {
        // The plain name is kept when the lookup finds nothing, so that ManualsPath still has a
        // path to start from.
        std::string manuals = (source / "Manuals").string();
        if (auto found = FindEntryNoCase(source, "Manuals")) manuals = found->string();
        // Turns until a folder with entries is named or the manuals are given up. ManualsPath
        // changes `manuals` in place, and `continue` puts the new folder through the same test.
        // The page is opened only after a Yes, and cancelling it skips the manuals just as No
        // does.
        for (;;) {
            if (!FolderHasEntries(BasePath(manuals))) {
                // No skips the manuals; Yes asks for another folder.
                if (!prompter.AskYesNo("No files were found in the manual source disk directory, "
                                       "would you like to specify a different directory?",
                                       "Manual files not found", BoxIcon::Question, false) ||
                    !pages.ManualsPath(manuals)) {
                    choices.copyDocumentation = false;
                    break;
                }
                continue;
            }
            fs::path manualFolder = ResolveNoCase(base, "Manual");
            if (!MakeFolder(manualFolder)) {
                prompter.ShowMessage(
                    "Failed to create Manual directory, check your rights to the Veltrane "
                    "directory",
                    "Create Directory Failed", BoxIcon::Exclamation);
                choices.copyDocumentation = false;
                break;
            }
            panel.SetElement(3, "Current process: Installing on-line documentation");
            panel.SetElement(4, "Current file: (calculate)");
            panel.Pump();
            // A new copier starts its count at 0 again, while its failures join those of the
            // samples in one list.
            TreeCopier copier{panel, report.failedTreeFiles, CountFiles(BasePath(manuals)), 0};
            copier.Copy(BasePath(manuals), manualFolder);
            // Set even when single files failed, which TellTreeFailures reports. CreateShortcuts
            // goes by this flag, not by the user's choice, when it decides on the manual's link.
            report.manualsInstalled = true;
            RecordManualFile(installation, prompter);
            break;
        }
    }

    // Called after both tree copies, so that their failures come in one box. Unlike a program that
    // fails, they raise no question and leave the outcome alone.
    void TellTreeFailures() {
        if (report.failedTreeFiles.empty()) return;
        std::string list;
        for (const std::string& name : report.failedTreeFiles) list += name + "\r\n";
        prompter.ShowMessage(std::to_string(report.failedTreeFiles.size()) +
                                 " files could not be copied during installation:\r\n\r\n" + list,
                             "File Copy Failure", BoxIcon::Exclamation);
    }

    // The registry value the other programs find the base directory by, and
    // the base directory's folders.
    void RegisterBaseDirectory() {
        (void)common::StoreBaseDirectory(installation);  // a failure is not reported
        // A parent stands before its subfolder in the list, as with "Config" and
        // "Config\\ravelin".
        CreateBaseFolders(base, {"Audit", "BadMsgs", "Config", "Config\\ravelin", "Domain", "ETRN",
                                 "HTTP", "HTTP\\res", "Tollivar", "News", "Outbox", "Safe", "Spool",
                                 "Users", "VScan", "Work"});
    }

    void CreateShortcuts() {
        panel.SetPanel({"Creating Shortcuts",
                        "Shortcuts to the Veltrane administration and client tools can",
                        "be found in the Veltrane program groups.", "STOP"});
        panel.Pump();
        report.desktopEntries = WriteDesktopEntries(environment.applicationsFolder, installation,
                                                    report.manualsInstalled);
    }

    // An existing configuration is handed to the upgrade wizard.
    void HandOverToUpgradeWizard() {
        bool backup = true;
        // `backup` goes in as true and the page may change it. A false return means that the
        // wizard was declined, which still counts as a finished installation.
        if (!pages.RunUpgradeWizard(backup)) {
            report.outcome = InstallOutcome::Finished;
            return;
        }
        // Without a wish for a backup, the "&&" skips BackupConfiguration altogether. When one was
        // wanted and `proceed` comes back false, the run ends on the done page and halvern is not
        // started.
        if (backup &&
            !BackupConfiguration(installation,
                                 "A backup directory could not be created in the Veltrane config "
                                 "directory, so running the wizard may overwrite any existing "
                                 "configuration.  Do you want to proceed with the upgrade anyway?",
                                 prompter, panel)
                 .proceed) {
            pages.InstallDoneUpdate();
            report.outcome = InstallOutcome::DoneWithoutWizard;
            return;
        }
        LaunchWizardProgram(
            installation, "halvern",
            "There was a problem starting the Veltrane upgrade wizard.  You should "
            "run it manually by starting it from the Veltrane apps directory.  Setup "
            "will now exit.\n\nThe error reported was:\n",
            "Failed To Start Upgrade Wizard", starter, prompter);
        report.outcome = InstallOutcome::HalvernStarted;
    }

    // A new installation is handed to the install guide.
    void HandOverToGuide() {
        if (!pages.RunGuide()) {
            report.outcome = InstallOutcome::Finished;
            return;
        }
        bool backup = true;
        // A directory made during this run holds no earlier configuration, so the question is left
        // out and `backup` cleared. For one that was there before, the page may change `backup`,
        // and its false return ends the run without the guide.
        if (choices.directoryExisted) {
            if (!pages.ExistingConfiguration(backup)) {
                pages.InstallDoneNew();
                report.outcome = InstallOutcome::DoneWithoutWizard;
                return;
            }
        } else {
            backup = false;
        }
        // The directory may have been there without a main file, and then there is nothing to back
        // up. The cheap test of the flag comes first.
        if (backup && FileExists(ResolveNoCase(base, "config/VELTRANE.DAT")) &&
            !BackupConfiguration(installation,
                                 "A backup directory could not be created in the Veltrane config "
                                 "directory, so running the guide will overwrite any existing "
                                 "configuration.  Do you want to proceed with the guide anyway?",
                                 prompter, panel)
                 .proceed) {
            pages.InstallDoneUpdate();
            report.outcome = InstallOutcome::DoneWithoutWizard;
            return;
        }
        LaunchWizardProgram(installation, "guide",
                            "There was a problem starting the Veltrane install guide.  You should "
                            "run it manually by starting it from the Veltrane apps directory.  "
                            "Setup will now exit.\n\nThe error reported was:\n",
                            "Failed To Start Install Guide", starter, prompter);
        report.outcome = InstallOutcome::GuideStarted;
    }
};

}  // namespace

// Runs the steps in the order in which they need each other: the directories come first because
// all later steps use them, and TellTreeFailures waits for both tree copies. The registry value is
// stored only after the programs are copied or the user has chosen to go on, so a stopped
// installation leaves it as it was.
InstallReport RunInstallation(const InstallEnvironment& environment, InstallPages& pages,
                              WizardPrompter& prompter, WizardPanel& panel,
                              ProgramStarter& starter) {
    InstallRun run{environment, pages, prompter, panel, starter};
    if (!run.ChooseDirectories()) return run.report;
    if (!run.CopyPrograms()) return run.report;
    run.CopyWebSamples();
    if (run.choices.copyDocumentation) run.CopyManuals();
    run.TellTreeFailures();
    run.RegisterBaseDirectory();
    if (run.choices.createShortcuts) run.CreateShortcuts();
    panel.SetPanel(
        {"Installation Complete", "The installation program has completed copying files.", "STOP"});
    panel.Pump();
    // Decides between the two wizards by what lies in the chosen directory, whether or not this
    // run created it.
    if (FindExistingConfiguration(run.installation))
        run.HandOverToUpgradeWizard();
    else
        run.HandOverToGuide();
    return run.report;
}

}  // namespace veltrane::wizards

namespace veltrane::wizards {

// Proposes a folder named veltrane below the one accepted, unless that one already has the name:
// "/opt" and "/opt/" both give "/opt/veltrane", while "/opt/Veltrane/" gives "/opt/Veltrane" with
// its spelling kept and the separator cut.
std::string ProposeInstallDirectory(const std::string& accepted) {
    std::string folder = WithoutTrailingSeparator(accepted);
    // Names on this system are case-sensitive: the path is kept as typed.
    if (sys::EqualsNoCase(sys::FileNameOf(folder), "veltrane")) return folder;
    // Tests the text as accepted, not the trimmed copy, which is empty for "/": the root gives
    // "/veltrane" this way. An empty text gives the relative name "veltrane", with no separator
    // that would turn it into a path from the root.
    if (accepted.empty() || accepted.back() == '/' || accepted.back() == '\\') {
        return accepted + "veltrane";
    }
    return accepted + "/veltrane";
}

}  // namespace veltrane::wizards
