// The check of the upgrade directory: its messages and its three questions.
#include <gtest/gtest.h>

#include "tests/support/sys_temp_folder.h"
#include "wizards/halvern/upgrade.h"

namespace veltrane::wizards {
namespace {

// Stands in for the message boxes. Each question gets the same scripted answer, No unless a test
// sets it. Captions pile up in call order, while lastText keeps just the newest text, so a test
// can check the sequence of boxes and the wording of the last one.
struct ScriptedPrompter : WizardPrompter {
    bool answer = false;
    std::vector<std::string> captions;
    std::string lastText;
    void ShowMessage(const std::string& text, const std::string& caption, BoxIcon) override {
        captions.push_back(caption);
        lastText = text;
    }
    bool AskYesNo(const std::string& text, const std::string& caption, BoxIcon,
                  bool defaultNo) override {
        // The check sits in the prompter so that each question asked through it must offer No as
        // its default.
        EXPECT_TRUE(defaultNo);
        captions.push_back(caption);
        lastText = text;
        return answer;
    }
};

// One prompter serves three calls, so its caption list proves both the reasons and their order:
// empty text, a folder that is not there, then a folder without the main file.
TEST(ValidateUpgradeDirectory, RefusesWhatCannotBeUpgraded) {
    test::TempFolder base;
    ScriptedPrompter prompter;
    EXPECT_FALSE(ValidateUpgradeDirectory("", prompter));
    EXPECT_FALSE(ValidateUpgradeDirectory(base.Path("missing"), prompter));
    // With an empty config in place the folder itself is found, and the refusal now comes from the
    // missing main file.
    base.MakeFolder("config");
    EXPECT_FALSE(ValidateUpgradeDirectory(base.path(), prompter));
    EXPECT_EQ(prompter.captions, (std::vector<std::string>{"Invalid Path", "Path Does Not Exist",
                                                           "Open File Failed"}));
    // lastText was overwritten by each call, so this is the wording of the third refusal.
    EXPECT_EQ(prompter.lastText,
              "Could not access 'Veltrane.dat'!  Please ensure you have entered the correct path "
              "details and that you have sufficient rights to perform the upgrade?");
}

// An old marker without PostmasterAddress passes silently. PostmasterAddress, with or without an
// old marker, leads to a question, and so does a file with no marker. The last row shows that keys
// are matched by letter case: postmasterlocation does not count as PostMasterLocation.
TEST(ValidateUpgradeDirectory, ClassifiesByTheMarkersOfTheMainFile) {
    struct Case {
        const char* content;
        bool asks;
        const char* phrase;  // a part of the question that identifies it
    } cases[] = {
        {"RemotePostMasterName=a@b\r\n", false, ""},
        {"x\r\nPostMasterLocation=Local\r\n", false, ""},
        {"RemotePostMasterName=a\r\nPostmasterAddress=a\r\n", true,
         "detected by the entry 'RemotePostMasterName', and the current version"},
        {"PostMasterLocation=x\r\nPostmasterAddress=a\r\n", true,
         "detected by the entry 'PostMasterLocation', and the current version"},
        {"PostmasterAddress=a\r\n", true,
         "A configuration entry was found for the current version"},
        {"postmasterlocation=x\r\n", true, "No recognizable settings were found"},
    };
    for (const Case& c : cases) {
        test::TempFolder base;
        // The name is in capitals although the messages call the file 'Veltrane.dat', so the
        // lookup has to ignore letter case.
        base.WriteFile("config/VELTRANE.DAT", c.content);
        // Both answers are tried on each content, which shows that the answer has no effect where
        // no question is asked.
        for (bool answer : {false, true}) {
            ScriptedPrompter prompter;
            prompter.answer = answer;
            // A trailing backslash is accepted as typed.
            bool passed = ValidateUpgradeDirectory(base.path() + "\\", prompter);
            // For "PostmasterAddress=a" asks is true, so the result equals the answer: No gives
            // false, Yes gives true. For a lone RemotePostMasterName !asks is true and the result
            // is true either way.
            EXPECT_EQ(passed, !c.asks || answer) << c.content;
            EXPECT_EQ(prompter.captions.size(), c.asks ? 1u : 0u) << c.content;
            if (c.asks) {
                EXPECT_EQ(prompter.captions[0], "Configuration Version Conflict");
                EXPECT_NE(prompter.lastText.find(c.phrase), std::string::npos) << c.content;
                EXPECT_TRUE(
                    prompter.lastText.ends_with("Do you want to proceed with the upgrade anyway?"));
            }
        }
    }
}

}  // namespace
}  // namespace veltrane::wizards

namespace veltrane::wizards {
namespace {

// The layout is fixed to the byte: a heading, a blank line, the entries each closed by CRLF, and
// two blank lines before the errors.
TEST(SaveUpgradeTexts, WritesTheFileOrSaysItCouldNot) {
    test::TempFolder folder;
    ScriptedPrompter prompter;
    ConversionRun run;
    run.events = {"Upgrade wizard started"};
    run.problems = {"No alias entry for: AliasMap3"};
    EXPECT_TRUE(SaveUpgradeLog(run, folder.Path("log.txt"), prompter));
    EXPECT_EQ(folder.ReadFile("log.txt"),
              "[Upgrade Log Events]\r\n\r\nUpgrade wizard started\r\n\r\n\r\n[Upgrade Log "
              "Errors]\r\n\r\nNo alias entry for: AliasMap3\r\n");
    EXPECT_TRUE(SaveUpgradeSummary("S", folder.Path("summary.txt"), prompter));
    EXPECT_EQ(folder.ReadFile("summary.txt"), "[Upgrade Summary]\r\n\r\nS\r\n");
    // The parent folder no/such does not exist and saving does not create it, so the call reports
    // the failure and returns false.
    EXPECT_FALSE(SaveUpgradeSummary("S", folder.Path("no/such/file.txt"), prompter));
    // A single caption over all three saves also proves that the two successful ones showed no
    // box.
    EXPECT_EQ(prompter.captions, std::vector<std::string>{"Save Error"});
}

}  // namespace
}  // namespace veltrane::wizards

namespace veltrane::wizards {
namespace {

// A command-line folder that does not exist leaves the field empty and does not fall back to the
// registered one. The registered folder is used when the command line names nothing at all.
TEST(ChooseUpgradeStartDirectory, CommandLineWinsOnlyWhenItNamesAFolder) {
    test::TempFolder folder;
    UpgradeStartDirectory start = ChooseUpgradeStartDirectory(folder.path(), "/registered");
    EXPECT_EQ(start.field, folder.path());
    EXPECT_TRUE(start.fromCommandLine);
    start = ChooseUpgradeStartDirectory(folder.Path("missing"), "/registered");
    EXPECT_EQ(start.field, "");
    EXPECT_FALSE(start.fromCommandLine);
    start = ChooseUpgradeStartDirectory("", "/registered");
    EXPECT_EQ(start.field, "/registered");
    EXPECT_FALSE(start.fromCommandLine);
}

}  // namespace
}  // namespace veltrane::wizards

namespace veltrane::wizards {
namespace {

// Lines are compared by their position in the panel, so inserting a line above them breaks this
// test even when the wording stays. The flag chooses between a text about "this directory" and one
// that explains which path to enter.
TEST(UpgradePanel, BaseDirectoryWordingFollowsTheCommandLine) {
    EXPECT_EQ(UpgradePanel(UpgradeStep::Welcome).back(), "STOP");
    EXPECT_EQ(UpgradePanel(UpgradeStep::BaseDirectory, true)[1],
              "The upgrade wizard will process the files and folders in this directory.  If");
    EXPECT_EQ(
        UpgradePanel(UpgradeStep::BaseDirectory, false)[2],
        "the path to the directory as viewed from your local workstation to the base of your");
}

}  // namespace
}  // namespace veltrane::wizards
