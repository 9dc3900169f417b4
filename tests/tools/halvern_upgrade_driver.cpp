// Runs Halvern's work without its windows, as its pages do, for the tests
// that stop it dead part way (strace injecting SIGKILL) and start the server
// on what it left:
//   halvern_upgrade_driver convert <base>   the status dialog's conversion
//   halvern_upgrade_driver swap <base>      "&Finish !!": the swap
//   halvern_upgrade_driver again <base>     a second run: the base-directory
//                                           page (every question answered No),
//                                           then, when it closes, the
//                                           conversion and the swap
// Each line a step shows (problems, failures, questions) goes to standard
// output. Exit status 0 when the step did its work, 1 when not.
#include <cstdio>
#include <string>
#include <string_view>

#include "wizards/halvern/converter.h"
#include "wizards/halvern/upgrade.h"

namespace {

using namespace veltrane::wizards;

class AnswersNo : public WizardPrompter {
  public:
    void ShowMessage(const std::string& text, const std::string& caption, BoxIcon) override {
        std::printf("message: %s: %s\n", caption.c_str(), text.c_str());
    }
    bool AskYesNo(const std::string& text, const std::string& caption, BoxIcon, bool) override {
        std::printf("question: %s: %s\n", caption.c_str(), text.c_str());
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: see the file's head\n");
        return 2;
    }
    const std::string_view step = argv[1];
    const std::string base = argv[2];
    if (step == "convert") {
        ConversionRun run;
        run.baseDirectory = base;
        RunConversion(run);
        for (const std::string& problem : run.problems)
            std::printf("problem: %s\n", problem.c_str());
        return run.conversionFailed ? 1 : 0;
    }
    if (step == "swap") {
        const std::vector<std::string> failures = SwapConvertedFiles(base);
        for (const std::string& failure : failures) std::printf("failure: %s\n", failure.c_str());
        return failures.empty() ? 0 : 1;
    }
    if (step == "again") {
        AnswersNo prompter;
        if (!ValidateUpgradeDirectory(base, prompter)) return 0;
        ConversionRun run;
        run.baseDirectory = base;
        RunConversion(run);
        const std::vector<std::string> failures = SwapConvertedFiles(base);
        for (const std::string& failure : failures) std::printf("failure: %s\n", failure.c_str());
        return run.conversionFailed || !failures.empty() ? 1 : 0;
    }
    std::fprintf(stderr, "unknown step %s\n", argv[1]);
    return 2;
}
