// Halvern's driver logic without its windows: the check of the chosen
// directory, the swap of the converted files and the summary texts.
#pragma once

#include <string>
#include <vector>

#include "wizards/halvern/converter.h"
#include "wizards/shell/wizard_prompter.h"

namespace veltrane::wizards {

// The OK check of the base-directory page: true when the page may close. A
// swap a kill cut short in the chosen directory is finished before the main
// file is read.
bool ValidateUpgradeDirectory(const std::string& field, WizardPrompter& prompter);

// Puts the converted files in place: for each configuration file whose ".wz4"
// exists, X.dat is kept as X.bwz and X.wz4 becomes X.dat; each system message
// file N is kept as N.bwz and N.wz4 becomes N.TXT. A backup already there (an
// earlier run's) is never replaced: the later one is X.bw1, X.bw2, ... The
// swap is recorded first, so that a kill leaves no file missing and the next
// run (or the server's start) finishes it. Returns one line for every step
// that failed.
std::vector<std::string> SwapConvertedFiles(const std::string& baseDirectory);

// What keeps the server from starting on the configuration in place: a
// required setting its file lacks, a line too long for the readers. One line
// each; none when it can start. Before the swap, each converted ".wz4" file
// is read in place of the file it will replace.
std::vector<std::string> CheckConvertedConfiguration(const std::string& baseDirectory,
                                                     bool beforeTheSwap = false);

// Makes the mailbox folder of every account the users file gives the server
// (MakeMailboxFolder), as the configuration guide makes its accounts'
// folders, so that each takes mail from its first message on. Before the
// swap, the converted file is read.
void MakeAccountMailboxFolders(const std::string& baseDirectory, bool beforeTheSwap = false);

// The server reads every binding but Manual as Automatic, and Manual without
// an address binds to none: for each binding of the main file that does not
// say Automatic and is served on every address all the same (an address or a
// host name a file in the numbered layout held there, Manual with no address), a
// short line for the problems list and a sentence for the summary, saying
// which listeners serve every address instead and how to bind them. Before
// the swap, the converted file is read.
struct BindingNote {
    std::string problem;
    std::string summary;
};
std::vector<BindingNote> BindingsServedOnAllAddresses(const std::string& baseDirectory,
                                                      bool beforeTheSwap = false);

// The complete page's text after the swap.
std::string UpgradeSummaryText(const ConversionRun& run,
                               const std::vector<std::string>& swapFailures,
                               const std::vector<std::string>& startProblems = {});

// What "&Save" of the complete page writes.
std::string UpgradeSummaryFileText(const std::string& summary);

}  // namespace veltrane::wizards

namespace veltrane::wizards {

// "&Save" of the status dialog and of the complete page: writes the text to
// the file the user chose; a file that cannot be written shows "Save Error".
bool SaveUpgradeLog(const ConversionRun& run, const std::string& path, WizardPrompter& prompter);
bool SaveUpgradeSummary(const std::string& summary, const std::string& path,
                        WizardPrompter& prompter);

}  // namespace veltrane::wizards

namespace veltrane::wizards {

// The base-directory page's starting field: the /path= value when it names a
// folder that can be entered, else (the value dropped) the registry's value.
struct UpgradeStartDirectory {
    std::string field;
    bool fromCommandLine = false;  // chooses the panel's wording
};
UpgradeStartDirectory ChooseUpgradeStartDirectory(const std::string& commandLineValue,
                                                  const std::string& registryValue);

}  // namespace veltrane::wizards

namespace veltrane::wizards {

enum class UpgradeStep { Welcome, BaseDirectory, Ready, InProgress, ConversionComplete };

// The panel above each step: the title, then its lines (the welcome panel
// ends with "STOP"). The base-directory wording depends on whether a
// command-line directory is in the field.
std::vector<std::string> UpgradePanel(UpgradeStep step, bool fromCommandLine = false);

}  // namespace veltrane::wizards
