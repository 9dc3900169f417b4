// The folder paths a wizard's user types or browses to: whether a folder
// name is valid, creating a whole path one level at a time, and the check
// the folder browser makes before it accepts a typed folder.
//
// Paths are absolute: they begin with "/" ("\" counts as a separator too).
// A path with a drive letter ("C:\Mail") or a network path ("\\server\share",
// "//server/share") is invalid; so is a path or a name longer than the
// system allows, which is reported invalid rather than cut short.
#pragma once

#include <string>

#include "wizards/shell/wizard_prompter.h"

namespace veltrane::wizards {

// True when `component` is a valid folder name: not empty, not beginning or
// ending with a tab, a blank or ".", none of " * / : < > ? \ |, and not
// longer than the system's limit for one name.
bool IsValidPathComponent(const std::string& component);

// Results of CreateDirectoryPath and ConfirmBrowsedFolder.
inline constexpr int kPathOk = 0;
inline constexpr int kPathInvalid = 1;
inline constexpr int kPathNotCreated = 2;
inline constexpr int kPathDeclined = -1;

// Creates every missing folder of `path` (or, with checkOnly, only checks
// the path): 0 success, 1 invalid path, 2 a folder could not be created (or
// the root does not exist).
int CreateDirectoryPath(const std::string& path, bool checkOnly);

// The browser's check of a typed folder: an invalid path is reported; a
// missing folder is created after a question. 0 accepted, -1 the user
// declined to create it, 1 invalid, 2 could not be created. The boxes carry
// `caption` (the program's title).
int ConfirmBrowsedFolder(const std::string& path, WizardPrompter& prompter,
                         const std::string& caption);

// Whether `path` names an existing folder; the current directory is left
// alone, so a relative path names the same folder before and after.
bool FolderPathExists(const std::string& path);

// The OK check of the base-directory page of Guide: an empty field is
// refused; an existing folder or a missing one is confirmed by a question.
// True when the page may close (nothing is created here).
bool CheckBaseDirectoryField(const std::string& field, WizardPrompter& prompter);

}  // namespace veltrane::wizards
