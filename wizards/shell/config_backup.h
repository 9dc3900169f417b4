// What Setup does around the next wizard: whether the base directory holds a
// configuration of the older layout, a numbered backup of its config folder,
// and the start of Guide or Halvern on the base directory.
#pragma once

#include <string>
#include <vector>

#include "wizards/shell/program_starter.h"
#include "wizards/shell/wizard_prompter.h"

namespace veltrane::wizards {

// True when config/VELTRANE.DAT holds "RemotePostMasterName=" or
// "PostMasterLocation=" (any letter case, anywhere).
bool FindExistingConfiguration(const std::string& installationDirectory);

struct BackupResult {
    bool proceed = true;              // false: no backup folder and the user said No
    std::string backupFolder;         // empty when none was made
    std::vector<std::string> failed;  // files of config that could not be copied
};

// Copies the whole config folder (but earlier backup folders) into the first
// free config/NNNNNNNN folder, showing each file on the panel.
BackupResult BackupConfiguration(const std::string& installationDirectory,
                                 const std::string& question, WizardPrompter& prompter,
                                 WizardPanel& panel);

// Starts APPS/<program> with the one argument /path="<directory>" and APPS as
// working folder; a failure with a known reason shows failureText + reason.
void LaunchWizardProgram(const std::string& installationDirectory, const std::string& program,
                         const std::string& failureText, const std::string& failureCaption,
                         ProgramStarter& starter, WizardPrompter& prompter);

}  // namespace veltrane::wizards
