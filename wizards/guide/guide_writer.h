// Guide's writer: from the answers, the first configuration of a base
// directory. The files are composed in the older numbered layout and
// passed through the upgrade converter, so what reaches the disk is the
// layout the server and the console read.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wizards/guide/guide_answers.h"
#include "wizards/shell/program_starter.h"
#include "wizards/shell/wizard_prompter.h"

namespace veltrane::wizards {

struct GuideFile {
    std::string name;  // as the creation summary names it ("Access.dat")
    std::string text;
};

// The fifteen files in the guide's own (older) layout, in writing order.
std::vector<GuideFile> BuildGuideFiles(const GuideAnswers& answers);

// The same files after the converter, ready to be written.
std::vector<GuideFile> ConvertGuideFiles(const std::vector<GuideFile>& files);

struct GuideWriteResult {
    std::string errorList;  // "Error creating X\r\n" lines
    bool adminFound = false;
};

// A line of the converted files the server's readers cannot take: its file,
// key and length.
struct GuideLongLine {
    std::string file;
    std::string key;
    std::size_t length = 0;
};
// The first such line the answers make; none when every line fits.
std::optional<GuideLongLine> FindGuideLongLine(const GuideAnswers& answers);

// Creates the folder tree and writes the converted files into config.
GuideWriteResult WriteGuideConfiguration(const GuideAnswers& answers);

// The complete page's text.
std::string GuideCreationSummary(const GuideWriteResult& result);

// The summary page's text, built each time the summary page is reached.
std::string GuideConfigurationSummary(const GuideAnswers& answers);

// "&Run Admin": starts the console on the base directory; a failure with a
// known text shows "Failed To Start Admin".
void StartAdmin(const std::string& baseDirectory, ProgramStarter& starter,
                WizardPrompter& prompter);

}  // namespace veltrane::wizards
