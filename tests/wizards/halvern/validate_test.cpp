// The check of the upgrade directory: its messages and its three questions.
#include <gtest/gtest.h>

#include "tests/support/sys_temp_folder.h"
#include "wizards/halvern/upgrade.h"

namespace veltrane::wizards {
namespace {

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
        EXPECT_TRUE(defaultNo);
        captions.push_back(caption);
        lastText = text;
        return answer;
    }
};

TEST(ValidateUpgradeDirectory, RefusesWhatCannotBeUpgraded) {
    test::TempFolder base;
    ScriptedPrompter prompter;
    EXPECT_FALSE(ValidateUpgradeDirectory("", prompter));
    EXPECT_FALSE(ValidateUpgradeDirectory(base.Path("missing"), prompter));
    base.MakeFolder("config");
    EXPECT_FALSE(ValidateUpgradeDirectory(base.path(), prompter));
    EXPECT_EQ(prompter.captions,
              (std::vector<std::string>{"Invalid Path", "Path Does Not Exist", "Open File Failed"}));
    EXPECT_EQ(prompter.lastText,
              "Could not access 'Veltrane.dat'!  Please ensure you have entered the correct path "
              "details and that you have sufficient rights to perform the upgrade?");
}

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
        {"PostmasterAddress=a\r\n", true, "A configuration entry was found for the current version"},
        {"postmasterlocation=x\r\n", true, "No recognizable settings were found"},
    };
    for (const Case& c : cases) {
        test::TempFolder base;
        base.WriteFile("config/VELTRANE.DAT", c.content);
        for (bool answer : {false, true}) {
            ScriptedPrompter prompter;
            prompter.answer = answer;
            // A trailing backslash is accepted as typed.
            bool passed = ValidateUpgradeDirectory(base.path() + "\\", prompter);
            EXPECT_EQ(passed, !c.asks || answer) << c.content;
            EXPECT_EQ(prompter.captions.size(), c.asks ? 1u : 0u) << c.content;
            if (c.asks) {
                EXPECT_EQ(prompter.captions[0], "Configuration Version Conflict");
                EXPECT_NE(prompter.lastText.find(c.phrase), std::string::npos) << c.content;
                EXPECT_TRUE(prompter.lastText.ends_with(
                    "Do you want to proceed with the upgrade anyway?"));
            }
        }
    }
}

}  // namespace
}  // namespace veltrane::wizards
