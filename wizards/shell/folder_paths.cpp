/*
 * Decides whether a folder path is well formed, creates it level by level, and puts the related
 * questions to the user. CreateDirectoryPath does the central work and can run as a mere check;
 * ConfirmBrowsedFolder calls it that way first, then again for real once the user has agreed to
 * the creation. CheckBaseDirectoryField stands apart: it only asks, and touches nothing on disk.
 * The functions share no state, and all messages go through the prompter passed in.
 */
#include "wizards/shell/folder_paths.h"

#include <climits>
#include <cstdio>
#include <string_view>
#include <vector>

#include "wizards/shell/wizard_files.h"

namespace veltrane::wizards {

namespace {

// The system's limits: one name, and a whole path with its terminator.
constexpr std::size_t kNameLimit = NAME_MAX;
constexpr std::size_t kPathLimit = PATH_MAX - 1;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Fills in the first "%s" only. The path is inserted as plain text and never read as a format, so
// a folder name containing "%" is harmless.
std::string Replace(std::string_view format, const std::string& path) {
    std::string text(format);
    auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

void ReportPathProblem(int result, const std::string& path, WizardPrompter& prompter,
                       const std::string& caption) {
    const char* format = result == kPathInvalid
                             ? "The folder:\n\n%s\n\nis invalid. Please reenter."
                             : "The folder:\n\n%s\n\ncan not be created. Please double check.";
    prompter.ShowMessage(Replace(format, path), caption, BoxIcon::Exclamation);
}

}  // namespace

// The edge test also refuses "." and "..", so a path accepted here can't climb out of its parent.
// "mail.d" is valid, ".mail" and "mail " are not.
bool IsValidPathComponent(const std::string& component) {
    if (component.empty() || component.size() > kNameLimit) return false;
    auto edge = [](char c) { return c == '\t' || c == ' ' || c == '.'; };
    if (edge(component.front()) || edge(component.back())) return false;
    return component.find_first_of("\"*/:<>?\\|") == std::string::npos;
}

bool FolderPathExists(const std::string& path) {
    if (path.empty()) return false;
    return FolderExists(BasePath(path));
}

// With "/srv\mail" the loop collects "/srv" and then "/srv/mail": either separator splits the
// path, and the levels are always rebuilt with "/".
int CreateDirectoryPath(const std::string& path, bool checkOnly) {
    // Only absolute paths; a second separator at the start is a network path.
    if (path.empty() || !IsSeparator(path[0])) return kPathInvalid;
    if (path.size() > 1 && IsSeparator(path[1])) return kPathInvalid;
    if (path.size() > kPathLimit) return kPathInvalid;
    // The root alone has no component to check or create, so the loop below would refuse it as an
    // empty name; it can only exist or not.
    if (path.size() == 1) {
        if (checkOnly) return kPathOk;
        return FolderExists("/") ? kPathOk : kPathNotCreated;
    }
    // Every component is checked before anything is made, so an invalid
    // path never leaves folders behind.
    std::size_t start = 1;
    std::string sofar;
    std::vector<std::string> levels;
    while (true) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        std::string component = path.substr(start, end - start);
        if (!IsValidPathComponent(component)) return kPathInvalid;
        sofar += "/" + component;
        levels.push_back(sofar);
        if (end == path.size()) break;
        // For "/srv/" the next start is 5, equal to the size, so substr yields an empty text and
        // the path is refused as invalid.
        start = end + 1;  // a separator at the very end makes an empty component
    }
    if (checkOnly) return kPathOk;
    // Parents come before their children. When a level fails, the levels already made stay on
    // disk.
    for (const std::string& level : levels) {
        if (!MakeFolder(level)) return kPathNotCreated;
    }
    return kPathOk;
}

// The form is checked before the question, so the user is never asked to create a folder whose
// name is invalid. Declining shows no further message, as the user already knows the outcome.
int ConfirmBrowsedFolder(const std::string& path, WizardPrompter& prompter,
                         const std::string& caption) {
    int r = CreateDirectoryPath(path, true);
    if (r != kPathOk) {
        ReportPathProblem(r, path, prompter, caption);
        return r;
    }
    if (!FolderPathExists(path)) {
        if (!prompter.AskYesNo(
                Replace(
                    "The folder:\n\n%s\n\ndoes not exist. Do you want the folder to be created?",
                    path),
                caption, BoxIcon::Question, false))
            return kPathDeclined;
        r = CreateDirectoryPath(path, false);
        if (r != kPathOk) {
            ReportPathProblem(r, path, prompter, caption);
            return r;
        }
    }
    return kPathOk;
}

bool CheckBaseDirectoryField(const std::string& field, WizardPrompter& prompter) {
    if (field.empty()) {
        prompter.ShowMessage("You must enter a directory for installing Veltrane", "Invalid Path",
                             BoxIcon::Exclamation);
        return false;
    }
    // Both branches return the user's answer directly, so No keeps the page open whether or not
    // the folder exists.
    if (FolderPathExists(field)) {
        return prompter.AskYesNo(
            "The specified base directory was found.  If you complete the configuration guide, "
            "any existing configuration files in this folder will be overwritten\r\n\r\n"
            "Are you sure you want to use this directory?",
            "Path Already Exists", BoxIcon::Exclamation, false);
    }
    return prompter.AskYesNo("The directory was not found, would you like it to be created?",
                             "Path Does Not Exist", BoxIcon::Question, false);
}

}  // namespace veltrane::wizards
