// Detection of an older configuration, the numbered backup and the start of
// the next wizard.
#include "wizards/shell/config_backup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/sys_temp_folder.h"
#include "tests/support/sys_wait.h"

namespace veltrane::wizards {
namespace {

// Records messages and questions in the same two lists, so an index in texts and captions refers
// to the same box and the order across both kinds is kept. Each question is answered with the
// preset answer.
struct Prompter : WizardPrompter {
    bool answer = true;
    std::vector<std::string> texts, captions;
    void ShowMessage(const std::string& text, const std::string& caption, BoxIcon) override {
        texts.push_back(text);
        captions.push_back(caption);
    }
    bool AskYesNo(const std::string& text, const std::string& caption, BoxIcon,
                  bool defaultNo) override {
        // Going on without a backup must be a deliberate choice, so a question that offers Yes as
        // its default fails the test that caused it.
        EXPECT_TRUE(defaultNo);
        texts.push_back(text);
        captions.push_back(caption);
        return answer;
    }
};

struct Panel : WizardPanel {
    std::vector<std::string> elements;
    std::vector<std::string> fileLines;
    void SetPanel(const std::vector<std::string>& e) override { elements = e; }
    void SetElement(std::size_t index, const std::string& text) override {
        // Grows the list when needed and never shrinks it. Setting index 1 on an empty panel gives
        // two elements, the first of them empty.
        elements.resize(std::max(elements.size(), index + 1));
        elements[index] = text;
        // Element 1 is overwritten for each file, so its successive texts are also kept here;
        // elements alone would show just the last one.
        if (index == 1) fileLines.push_back(text);
    }
};

TEST(FindExistingConfiguration, OlderKeysAnywhereWithinTheScannedRange) {
    struct Case {
        const char* content;
        bool older;
    } cases[] = {
        {";postmasterlocation=Local in a comment\r\n", true},
        {"A=1\r\nRemotePostMasterName=x@y\r\nB=2\r\n", true},
        {"xxRemotePostMasterName=", true},         // the last 21 bytes are found
        {"xxxxxxxxxxPostMasterLocation=", false},  // the last 19 bytes are not
        {"PostMasterLocation=", false},            // shorter than 20 bytes
        {"PostmasterAddress=x@y\r\nOther=1\r\n", false},
    };
    // The cases pin down where a key may begin. In the 23-byte text the key starts at offset 2
    // with 21 bytes left and is found; in the 29-byte text it starts at offset 10 with 19 bytes
    // left and is missed. The first case also shows that letter case and a leading comment sign
    // make no difference.
    for (const Case& c : cases) {
        test::TempFolder base;
        // The spelling differs from the config/VELTRANE.DAT used elsewhere, so on a case-sensitive
        // file system the lookup has to ignore case in both the folder and the file name.
        base.WriteFile("Config/veltrane.dat", c.content);
        EXPECT_EQ(FindExistingConfiguration(base.path()), c.older) << c.content;
    }
    // A base directory without any configuration counts as having no older one; it is not an
    // error.
    test::TempFolder empty;
    EXPECT_FALSE(FindExistingConfiguration(empty.path()));
}

TEST(BackupConfiguration, CopiesTheWholeConfigFolderIntoTheNextFreeNumber) {
    test::TempFolder base;
    base.WriteFile("config/VELTRANE.DAT", "main");
    base.WriteFile("config/USERS.DAT", "users");
    base.WriteFile("config/ravelin/rule.txt", "rule");
    base.WriteFile("config/SYSM0025", "template");
    // Takes the numbers 00000000 to 00000004, so the next free one is 00000005. The digit is
    // appended to seven zeros, which is right for one-digit numbers alone.
    for (int n = 0; n < 5; ++n) base.MakeFolder("config/0000000" + std::to_string(n));
    // A link to nowhere is listed in the folder but cannot be opened. Unlike a file without read
    // permission, it fails for root as well.
    ASSERT_EQ(::symlink("/nonexistent/target", base.Path("config/BROKEN.DAT").c_str()), 0);
    Prompter prompter;
    Panel panel;
    BackupResult result = BackupConfiguration(base.path(), "q?", prompter, panel);
    // A single file that fails does not stop the backup or the wizard; it is listed in the result
    // and in the closing message.
    EXPECT_TRUE(result.proceed);
    EXPECT_EQ(result.backupFolder, base.Path("config/00000005"));
    EXPECT_EQ(base.ReadFile("config/00000005/USERS.DAT"), "users");
    // This name is eight characters long and ends in digits, yet it must be copied, not taken for
    // a numbered backup.
    EXPECT_EQ(base.ReadFile("config/00000005/SYSM0025"), "template");
    EXPECT_EQ(base.ReadFile("config/00000005/ravelin/rule.txt"), "rule");
    // Earlier backups are left out while other subfolders are copied. Otherwise each backup would
    // contain all those before it.
    EXPECT_FALSE(base.Exists("config/00000005/00000000"));
    EXPECT_EQ(result.failed, std::vector<std::string>{"BROKEN.DAT"});
    EXPECT_EQ(panel.elements[0],
              "Backing up existing Veltrane configuration to " + base.Path("config/00000005"));
    EXPECT_EQ(panel.elements[1], "Current file: Complete!");
    // Looks for the line anywhere in the log, because the order in which a folder lists its files
    // is not fixed.
    EXPECT_NE(std::find(panel.fileLines.begin(), panel.fileLines.end(), "Current file: USERS.DAT"),
              panel.fileLines.end());
    // Stops the test on a mismatch, since the next check reads the first text and needs it to
    // exist.
    ASSERT_EQ(prompter.captions, std::vector<std::string>{"Backup Complete"});
    EXPECT_EQ(prompter.texts[0], "Your existing configuration files were copied to " +
                                     base.Path("config/00000005") +
                                     "\n\nThese files could not be copied:\nBROKEN.DAT");
}

TEST(BackupConfiguration, NoFreeNumberAsksWhetherToGoOn) {
    test::TempFolder base;
    base.WriteFile("config/VELTRANE.DAT", "main");
    char name[16];
    // Occupies the whole range of numbers, 00000000 to 00000999, so the search runs out. Eight
    // digits and the terminator take 9 of the 16 bytes in name.
    for (int n = 0; n <= 999; ++n) {
        std::snprintf(name, sizeof name, "%08d", n);
        base.MakeFolder(std::string("config/") + name);
    }
    // Both answers can use the same base, because a backup that finds no number creates nothing.
    // The answer alone decides whether to proceed, and the empty backup folder tells the caller
    // that no copy exists.
    for (bool answer : {false, true}) {
        Prompter prompter;
        prompter.answer = answer;
        Panel panel;
        BackupResult result = BackupConfiguration(base.path(), "Go on?", prompter, panel);
        EXPECT_EQ(result.proceed, answer);
        EXPECT_TRUE(result.backupFolder.empty());
        EXPECT_EQ(prompter.captions, std::vector<std::string>{"Backup Failed"});
        EXPECT_EQ(prompter.texts, std::vector<std::string>{"Go on?"});
    }
}

// Keeps the latest start request, including the working folder, and returns the result a test has
// set. Zero stands for success.
struct FakeStarter : ProgramStarter {
    int result = 0;
    std::string program, folder;
    std::vector<std::string> arguments;
    int Start(const std::string& p, const std::vector<std::string>& a,
              const std::string& f) override {
        program = p;
        arguments = a;
        folder = f;
        return result;
    }
};

TEST(LaunchWizardProgram, PassesTheDirectoryWholeAndReportsKnownFailures) {
    FakeStarter starter;
    Prompter prompter;
    // The directory contains a space on purpose: it must reach the program as one argument with
    // literal quotes around it, and must not be split in the program path or the working folder.
    LaunchWizardProgram("/srv/Mail Server", "halvern", "Failed.\n\nThe error reported was:\n",
                        "Failed To Start Upgrade Wizard", starter, prompter);
    EXPECT_EQ(starter.program, "/srv/Mail Server/APPS/halvern");
    EXPECT_EQ(starter.arguments, std::vector<std::string>{"/path=\"/srv/Mail Server\""});
    EXPECT_EQ(starter.folder, "/srv/Mail Server/APPS");
    EXPECT_TRUE(prompter.texts.empty());

    // Result 2 is one of the failures with a known text, which is appended straight after the
    // caller's message.
    starter.result = 2;
    LaunchWizardProgram("/srv/v", "halvern", "Failed.\n\nThe error reported was:\n", "Cap", starter,
                        prompter);
    EXPECT_EQ(prompter.texts,
              std::vector<std::string>{
                  "Failed.\n\nThe error reported was:\nThe specified file was not found."});
    // These two results are passed over without a message. The prompter is shared by all the
    // calls, so the count of one below is the message from result 2.
    for (int silent : {4, 6}) {
        starter.result = silent;
        LaunchWizardProgram("/srv/v", "halvern", "F", "Cap", starter, prompter);
    }
    EXPECT_EQ(prompter.texts.size(), 1u);
}

TEST(LaunchWizardProgram, StartsTheRealProgram) {
    test::TempFolder base;
    std::string dir = base.Path("Mail Server");
    // The script writes its first argument and its working directory to a path relative to that
    // directory. The file therefore lands beside APPS just when the program was started inside
    // APPS.
    base.WriteFile("Mail Server/APPS/guide",
                   "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$(pwd)\" > ../started.txt\n");
    // The file was written as plain text, and the system refuses to execute it without the execute
    // bit.
    ASSERT_EQ(::chmod(base.Path("Mail Server/APPS/guide").c_str(), 0700), 0);
    SystemProgramStarter starter;
    Prompter prompter;
    LaunchWizardProgram(dir, "guide", "F", "C", starter, prompter);
    EXPECT_TRUE(prompter.texts.empty());
    std::string started;
    // The started script runs on its own, so the test has to wait for it. The file can exist
    // before anything is written to it, which is why the wait looks for the separator and not for
    // the file.
    test::WaitUntil([&] {
        started = base.ReadFile("Mail Server/started.txt");
        return started.find('|') != std::string::npos;
    });
    EXPECT_EQ(started, "/path=\"" + dir + "\"|" + dir + "/APPS");
}

}  // namespace
}  // namespace veltrane::wizards
