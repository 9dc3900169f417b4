// The editing engine on real files: a hand-edited LF-only file edited by a
// series of changes against its golden result, private and atomic rewrites,
// file names without regard to case, and failures that are reported.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "admin/model/config_editor.h"
#include "model_fixture.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::admin {
namespace {

std::string Golden(const std::string& name) {
    std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "golden" / name;
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Compares with a golden file; VELTRANE_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const std::string& actual, const std::string& name) {
    if (std::getenv("VELTRANE_UPDATE_GOLDEN")) {
        std::ofstream out(std::filesystem::path(__FILE__).parent_path() / "golden" / name,
                          std::ios::binary);
        out << actual;
        return;
    }
    EXPECT_EQ(actual, Golden(name));
}

PendingChange Change(const char* verb, const char* name, const char* value, const char* command) {
    return PendingChange(verb, name, value, CommandFrom(command));
}

// What ApplyConfigCommands made of the changes: the reading and writing of
// their file, and each change's own edit.
struct Applied {
    sys::Status file;
    std::vector<sys::Status> edits;
};

Applied Apply(const std::string& base, const std::vector<PendingChange>& changes) {
    std::vector<const PendingChange*> pointers;
    for (const PendingChange& change : changes) pointers.push_back(&change);
    Applied applied;
    applied.file = ApplyConfigCommands(base, pointers, applied.edits, nullptr);
    return applied;
}

class EditorFileTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_.MakeFolder("config"); }
    std::string Base() const { return dir_.path() + "/"; }
    test::TempFolder dir_;
};

TEST_F(EditorFileTest, HandEditedFileMatchesItsGolden) {
    // Upper-case file name on disk; the commands name it in mixed case.
    dir_.WriteFile("config/VELTRANE.DAT", Golden("hand_edited.dat.in"));
    const Applied applied = Apply(Base(), {
        Change("SET", "HouseKeeping", "6", "SET,INT,HouseKeeping,config\\Veltrane.dat,[General],"),
        Change("SET", "SpoolRestartDelay", "20",
               "SET,INT,SpoolRestartDelay,config\\Veltrane.dat,[Advanced],"),
        Change("DEL", "SMTPAddressSecurity", "10.0.0.0",
               "DEL,DeleteOnFirstSetting,SMTPAddressSecurity,config\\Veltrane.dat,[SMTP Firewall],"
               "10.0.0.0"),
        Change("MOD", "SMTPAddressSecurity", "127.0.0.1,255.255.255.255",
               "MOD,ModifyOnFirstSetting,SMTPAddressSecurity,config\\Veltrane.dat,[SMTP Firewall],"
               "127.0.0.1|127.0.0.1,255.255.255.255"),
        Change("ADD", "SMTPAddressSecurity", "192.168.1.0,255.255.255.0",
               "ADD,AddSetting,SMTPAddressSecurity,config\\Veltrane.dat,[SMTP Firewall],"
               "192.168.1.0,255.255.255.0"),
        Change("ADD", "MAILFROMRejectionAddress", "junk@bad.example",
               "ADD,AddSetting,MAILFROMRejectionAddress,config\\Veltrane.dat,[Address Rejection],"
               "junk@bad.example"),
        Change("SET", "LogLevel", "3",
               "SET,OPT|None|Limited|Informational|Verbose|Diagnostic,LogLevel,"
               "config\\Veltrane.dat,[Logging],"),
    });
    ASSERT_TRUE(applied.file) << applied.file.error().reason;
    ASSERT_EQ(applied.edits.size(), 7u);
    for (const sys::Status& edit : applied.edits) EXPECT_TRUE(edit) << edit.error().reason;
    ExpectGolden(dir_.ReadFile("config/VELTRANE.DAT"), "hand_edited.dat.ref");
    EXPECT_FALSE(dir_.Exists("config/Veltrane.dat"));
    struct stat info {};
    ASSERT_EQ(::stat(dir_.Path("config/VELTRANE.DAT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(EditorFileTest, ANewFileIsCreatedPrivateUnderTheServersName) {
    const Applied alias = Apply(Base(), {Change("ADD", "AliasEntry", "a,b",
                                                "ADD,AddSetting,AliasAccount,config\\alias.dat,"
                                                "[Aliasing],a,b")});
    ASSERT_TRUE(alias.file);
    ASSERT_TRUE(alias.edits.at(0));
    EXPECT_EQ(NamesIn(dir_.Path("config")), std::vector<std::string>{"ALIAS.DAT"});
    EXPECT_EQ(dir_.ReadFile("config/ALIAS.DAT"), "\r\n\r\n\r\n[Aliasing]\r\nAliasAccount=a,b\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(dir_.Path("config/ALIAS.DAT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A file that exists in another spelling is edited where it is.
    dir_.WriteFile("config/Respond.dat", "[AutoResponders]\r\n");
    const Applied respond = Apply(
        Base(), {Change("ADD", "AutoResponder", "x",
                        "ADD,AddSetting,AutoResponder,config\\Respond.dat,[AutoResponders],x,E")});
    ASSERT_TRUE(respond.file);
    ASSERT_TRUE(respond.edits.at(0));
    EXPECT_EQ(NamesIn(dir_.Path("config")), (std::vector<std::string>{"ALIAS.DAT", "Respond.dat"}));
    EXPECT_EQ(ServerSpelling("config\\Veltrane.dat"), "config\\VELTRANE.DAT");
    EXPECT_EQ(ServerSpelling("1abcdeg.DLT"), "1abcdeg.DLT");
}

TEST_F(EditorFileTest, AChangeWithoutCommandTouchesNothing) {
    const Applied applied =
        Apply(Base(), {PendingChange("LOADSYSM", "SYSM0001.TXT", "Data Modified", std::nullopt)});
    EXPECT_TRUE(applied.file);
    EXPECT_TRUE(applied.edits.at(0));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("config")));
}

// A failure names the file once, by its path on disk (the spelling the
// folder holds), never by the command's Windows-style name.
TEST_F(EditorFileTest, FailuresAreReportedWithTheFilesPath) {
    // The folder of the file is missing: the rewrite cannot be done.
    const sys::Status missing =
        Apply(Base() + "nowhere/",
              {Change("ADD", "AliasEntry", "a,b",
                      "ADD,AddSetting,AliasAccount,config\\alias.dat,[Aliasing],a,b")})
            .file;
    ASSERT_FALSE(missing);
    const std::string alias = Base() + "nowhere/config/ALIAS.DAT";
    EXPECT_NE(missing.error().reason.find(alias), std::string::npos) << missing.error().reason;
    EXPECT_EQ(missing.error().reason.find(alias), missing.error().reason.rfind(alias));
    EXPECT_EQ(missing.error().reason.find('\\'), std::string::npos);

    // The file cannot be read (a folder of that name): nothing is written.
    dir_.MakeFolder("config/etrn.dat");
    const sys::Status unreadable = Apply(Base(), {Change("DEL", "ETRNActivator", "x",
                                                         "DEL,DeleteOnFirstSetting,ETRNActivator,"
                                                         "config\\etrn.dat,[ETRN Client],x,q")})
                                       .file;
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.error().reason.find(dir_.Path("config/etrn.dat")), std::string::npos)
        << unreadable.error().reason;

    // A command with an empty field edits nothing and says so.
    const Applied empty = Apply(
        Base(), {PendingChange("SET", "X", "1", ConfigCommand{"SET", "INT", "X", "", "[A]", ""})});
    EXPECT_TRUE(empty.file);
    EXPECT_FALSE(empty.edits.at(0));
}

TEST_F(EditorFileTest, AnEntryNotFoundStillLeavesCrLfLineEnds) {
    dir_.WriteFile("config/alias.dat", "[Aliasing]\nAliasAccount=a,b\n");
    // The removal finds nothing and says so (code 0: it can never be made).
    const Applied applied = Apply(
        Base(), {Change("DEL", "AliasEntry", "zz",
                        "DEL,DeleteOnFirstSetting,AliasAccount,config\\alias.dat,[Aliasing],zz")});
    ASSERT_TRUE(applied.file);
    const sys::Status removed = applied.edits.at(0);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().code, 0);
    EXPECT_NE(removed.error().reason.find("found no line to act on in"), std::string::npos);
    EXPECT_EQ(dir_.ReadFile("config/alias.dat"), "[Aliasing]\r\nAliasAccount=a,b\r\n");
}

}  // namespace
}  // namespace veltrane::admin
