// Detection of a configuration in the numbered layout, the numbered backup,
// the wizard start.
#include "wizards/shell/config_backup.h"

#include <algorithm>
#include <cstdio>

#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "wizards/shell/setting_names.h"
#include "wizards/shell/wizard_files.h"

namespace veltrane::wizards {

namespace {

// Accepts exactly eight ASCII digits, the shape that "%08d" gives in BackupConfiguration:
// "00000007" passes, "0000007" and "0000007a" do not. The two must change together, or backups
// stop being recognised.
bool IsBackupFolderName(std::string_view name) {
    if (name.size() != 8) return false;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Copies a folder tree and carries on after each failure, gathering the labels of what was missed
// in `failed`. Labels are relative to the folder first given, as in "sub/file.dat", and serve both
// the panel and the closing message.
struct TreeCopy {
    WizardPanel& panel;
    std::vector<std::string> failed;

    void Copy(const fs::path& from, const fs::path& to, const std::string& shown, bool top) {
        std::error_code ec;
        // The listing is finished before the first copy, because the target of the top call lies
        // inside the folder being read and copying while iterating could pick up new entries.
        std::vector<fs::directory_entry> entries;
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
            entries.push_back(*it);
        }
        // A listing that breaks off is recorded under the folder's label, or its own name at the
        // top where the label is empty. Entries read before the error are still copied.
        if (ec) failed.push_back(shown.empty() ? from.filename().string() : shown);
        std::sort(entries.begin(), entries.end());
        for (const fs::directory_entry& entry : entries) {
            std::string name = entry.path().filename().string();
            std::string label = shown.empty() ? name : shown + "/" + name;
            if (entry.is_directory(ec)) {
                // The target folder was created before this listing, so it matches as well;
                // without the skip the copy would descend into itself. Below the top level an
                // eight-digit folder is ordinary content and is copied.
                if (top && IsBackupFolderName(name)) continue;  // earlier backups stay out
                if (!MakeFolder(to / name)) {
                    failed.push_back(label);
                    continue;
                }
                Copy(entry.path(), to / name, label, false);
                continue;
            }
            panel.SetElement(1, "Current file: " + label);
            panel.Pump();
            if (!CopyOneFileTo(entry.path(), to / name)) failed.push_back(label);
        }
    }
};

}  // namespace

// A file that is missing or can't be read counts as no configuration, so the answer is false and
// no error is reported.
bool FindExistingConfiguration(const std::string& installationDirectory) {
    fs::path main = ResolveNoCase(BasePath(installationDirectory), "config/VELTRANE.DAT");
    sys::Result<std::string> content = ReadWholeFile(main);
    if (!content) return false;
    const std::string& text = *content;
    if (text.size() < 20) return false;
    // The postmaster line as the numbered layout writes it.
    const std::string olderPostmaster =
        SettingLine(OlderName(common::settings::PostmasterAddress), "");
    for (std::size_t i = 0; i + 20 <= text.size(); ++i) {
        const std::string_view rest = std::string_view(text).substr(i);
        if (sys::StartsWithNoCase(rest, olderPostmaster) ||
            sys::StartsWithNoCase(rest, "PostMasterLocation=")) {
            return true;
        }
    }
    return false;
}

// `proceed` turns false only when no folder could be made and the user answers No. Files that fail
// to copy are listed in the closing message and in `failed`, but leave `proceed` true.
BackupResult BackupConfiguration(const std::string& installationDirectory,
                                 const std::string& question, WizardPrompter& prompter,
                                 WizardPanel& panel) {
    BackupResult result;
    fs::path config = ResolveNoCase(BasePath(installationDirectory), "config");
    // Creating the folder is itself the test for a free number, so there is no gap between
    // checking and taking it. The tries run from 00000000 to 00000999 and stop at the first
    // success.
    for (int n = 0; n <= 999 && result.backupFolder.empty(); ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%08d", n);
        if (sys::CreateFolder((config / name).string()))
            result.backupFolder = (config / name).string();
    }
    if (result.backupFolder.empty()) {
        result.proceed = prompter.AskYesNo(question, "Backup Failed", BoxIcon::Exclamation, true);
        return result;
    }
    panel.SetPanel({"Backing up existing Veltrane configuration to " + result.backupFolder,
                    "Current file: ", "STOP"});
    panel.Pump();
    TreeCopy copy{panel, {}};
    copy.Copy(config, result.backupFolder, "", true);
    result.failed = std::move(copy.failed);
    panel.SetElement(1, "Current file: Complete!");
    panel.Pump();
    std::string text = "Your existing configuration files were copied to " + result.backupFolder;
    if (!result.failed.empty()) {
        text += "\n\nThese files could not be copied:";
        for (const std::string& name : result.failed) text += "\n" + name;
    }
    prompter.ShowMessage(text, "Backup Complete",
                         result.failed.empty() ? BoxIcon::Information : BoxIcon::Exclamation);
    return result;
}

void LaunchWizardProgram(const std::string& installationDirectory, const std::string& program,
                         const std::string& failureText, const std::string& failureCaption,
                         ProgramStarter& starter, WizardPrompter& prompter) {
    fs::path apps = ResolveNoCase(BasePath(installationDirectory), "APPS");
    fs::path path = ResolveNoCase(apps, program);
    // The quotes are part of the argument: for /srv/mail the program receives /path="/srv/mail" as
    // one string, blanks in the folder name included.
    int code =
        starter.Start(path.string(), {"/path=\"" + installationDirectory + "\""}, apps.string());
    if (code == 0) return;
    std::string reason = StartFailureReason(code);
    if (!reason.empty()) prompter.ShowMessage(failureText + reason, failureCaption, BoxIcon::None);
}

}  // namespace veltrane::wizards
