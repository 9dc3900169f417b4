// Folder names and paths the wizards' users type: validity, creation level by
// level, the folder browser's confirmation and the base-directory page's check.
#include "wizards/shell/folder_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "tests/support/sys_temp_folder.h"

namespace veltrane::wizards {
namespace {

// Records messages and questions together, so back() is the latest box of either kind. The default
// button is ignored here, and each question gets the preset answer.
struct Prompter : WizardPrompter {
    bool answer = true;
    std::vector<std::string> texts, captions;
    void ShowMessage(const std::string& text, const std::string& caption, BoxIcon) override {
        texts.push_back(text);
        captions.push_back(caption);
    }
    bool AskYesNo(const std::string& text, const std::string& caption, BoxIcon, bool) override {
        texts.push_back(text);
        captions.push_back(caption);
        return answer;
    }
};

std::string CurrentDirectory() {
    return std::filesystem::current_path().string();
}

// A space inside a name is fine, but a space or tab at its edge is not, nor is a dot at either
// end. The length limit is NAME_MAX itself: a name of exactly that many characters passes and one
// more fails.
TEST(FolderPaths, ComponentRules) {
    const std::string longest(NAME_MAX, 'n');
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {{"Mail", true},   {"mail box", true}, {"", false},        {" Mail", false},
                 {"Mail ", false}, {"\tMail", false},  {".hidden", false}, {"Mail.", false},
                 {"Ma?il", false}, {"C:", false},      {"a*b", false},     {"a|b", false},
                 {"a<b", false},   {"a\"b", false},    {longest, true},    {longest + "n", false}};
    for (const Case& c : cases) EXPECT_EQ(IsValidPathComponent(c.name), c.valid) << c.name;
}

TEST(FolderPaths, CheckOnlyAcceptsAbsolutePathsAlone) {
    const std::string component(200, 'd');
    // Each round adds 201 characters. With a PATH_MAX of 4096 the loop stops after 21 rounds at
    // 4221. Every component is valid by itself, so the total length is the one reason left to
    // reject the path.
    std::string farTooLong;
    while (farTooLong.size() <= PATH_MAX) farTooLong += "/" + component;
    struct Case {
        std::string path;
        int result;
    } cases[] = {
        {"/", kPathOk},
        {"/srv/mail", kPathOk},
        {"\\srv\\mail", kPathOk},
        {"C:\\Mail", kPathInvalid},
        {"C:\\", kPathInvalid},
        {"\\\\SERVER\\SYS\\VELTRANE", kPathInvalid},
        {"//server/share", kPathInvalid},
        {"/srv/mail/", kPathInvalid},
        {"/srv//mail", kPathInvalid},
        {"/srv/ma?il", kPathInvalid},
        {"/srv/ mail", kPathInvalid},
        {"relative/mail", kPathInvalid},
        {"", kPathInvalid},
        // Longer than the old 259-character limit, and nothing is cut off.
        {"/" + component + "/" + component, kPathOk},
        {farTooLong, kPathInvalid},
    };
    // The second argument asks for a check alone, so paths such as /srv/mail can be tested without
    // touching the machine. Backslashes count as separators, while drive letters and server shares
    // are refused.
    for (const Case& c : cases) EXPECT_EQ(CreateDirectoryPath(c.path, true), c.result) << c.path;
}

TEST(FolderPaths, CreatesEveryLevelAndReportsWhatCannotBeMade) {
    test::TempFolder temp;
    // The part below the temporary folder is 303 characters long, yet each component stays within
    // NAME_MAX, so this path must be accepted and created in full.
    const std::string deep = temp.Path(std::string(150, 'a') + "/" + std::string(150, 'b') + "/c");
    EXPECT_EQ(CreateDirectoryPath(deep, true), kPathOk);
    // The check has just reported success, and still nothing may exist on disk.
    EXPECT_FALSE(FolderPathExists(deep));
    EXPECT_EQ(CreateDirectoryPath(deep, false), kPathOk);
    EXPECT_TRUE(FolderPathExists(deep));
    EXPECT_EQ(CreateDirectoryPath(deep, false), kPathOk);  // existing folders are fine

    temp.WriteFile("file", "x");
    // The name is valid, but a plain file stands where a folder is needed. That gives a different
    // result from a badly formed path, so callers can tell the two apart.
    EXPECT_EQ(CreateDirectoryPath(temp.Path("file/below"), false), kPathNotCreated);
    // An invalid last component leaves no folder behind on the way.
    EXPECT_EQ(CreateDirectoryPath(temp.Path("new/ba?d"), false), kPathInvalid);
    // The whole path has to be validated before the first folder is made; checking level by level
    // would have left "new" behind.
    EXPECT_FALSE(temp.Exists("new"));
}

// Goes through the outcomes in turn: an existing folder is accepted silently, a malformed one is
// refused, a missing one is created if the user agrees, and one that cannot be made is reported.
TEST(FolderPaths, BrowserConfirmation) {
    test::TempFolder temp;
    Prompter prompter;
    EXPECT_EQ(ConfirmBrowsedFolder(temp.path(), prompter, "Setup"), kPathOk);
    EXPECT_TRUE(prompter.texts.empty());

    // The message must repeat the path as it was typed, with its trailing slash, so the user can
    // see what was wrong.
    EXPECT_EQ(ConfirmBrowsedFolder(temp.Path("Mail") + "/", prompter, "Setup"), kPathInvalid);
    EXPECT_EQ(prompter.texts.back(),
              "The folder:\n\n" + temp.Path("Mail") + "/\n\nis invalid. Please reenter.");
    EXPECT_EQ(prompter.captions.back(), "Setup");

    prompter.answer = false;
    // Declining has a result of its own, separate from invalid and not created, and leaves the
    // disk unchanged.
    EXPECT_EQ(ConfirmBrowsedFolder(temp.Path("Mail"), prompter, "Setup"), kPathDeclined);
    EXPECT_EQ(prompter.texts.back(),
              "The folder:\n\n" + temp.Path("Mail") +
                  "\n\ndoes not exist. Do you want the folder to be created?");
    EXPECT_FALSE(temp.Exists("Mail"));

    prompter.answer = true;
    // One yes covers all the missing levels: both Mail and the folder below it are created.
    EXPECT_EQ(ConfirmBrowsedFolder(temp.Path("Mail/veltrane"), prompter, "Setup"), kPathOk);
    EXPECT_TRUE(FolderPathExists(temp.Path("Mail/veltrane")));

    temp.WriteFile("plain", "x");
    // The answer is still yes here, so the failure comes from the plain file in the way and not
    // from the user.
    EXPECT_EQ(ConfirmBrowsedFolder(temp.Path("plain/sub"), prompter, "Setup"), kPathNotCreated);
    EXPECT_EQ(prompter.texts.back(), "The folder:\n\n" + temp.Path("plain/sub") +
                                         "\n\ncan not be created. Please double check.");
}

TEST(FolderPaths, BaseDirectoryCheckLeavesTheCurrentDirectoryAlone) {
    test::TempFolder temp;
    temp.MakeFolder("base");
    Prompter prompter;
    EXPECT_FALSE(CheckBaseDirectoryField("", prompter));
    EXPECT_EQ(prompter.captions.back(), "Invalid Path");

    // Taken before the checks on real folders and compared after them, because the current
    // directory belongs to the whole process and a change would affect relative paths everywhere.
    const std::string before = CurrentDirectory();
    prompter.answer = false;
    // An existing folder is not an error but a question, and the answer becomes the result: no
    // rejects the field, yes accepts it.
    EXPECT_FALSE(CheckBaseDirectoryField(temp.Path("base"), prompter));
    EXPECT_EQ(prompter.captions.back(), "Path Already Exists");
    prompter.answer = true;
    EXPECT_TRUE(CheckBaseDirectoryField(temp.Path("base"), prompter));
    EXPECT_EQ(CurrentDirectory(), before);

    // A missing folder is accepted once the user agrees, but this check does not create it, unlike
    // ConfirmBrowsedFolder.
    EXPECT_TRUE(CheckBaseDirectoryField(temp.Path("missing"), prompter));
    EXPECT_EQ(prompter.captions.back(), "Path Does Not Exist");
    EXPECT_FALSE(temp.Exists("missing"));
}

}  // namespace
}  // namespace veltrane::wizards
