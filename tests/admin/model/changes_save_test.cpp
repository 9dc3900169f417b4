// Save && Apply from recorded settings and edited pages to edited files and
// a delta file, and every way it can fail.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "admin/model/save_and_apply.h"
#include "admin/model/setting_recorders.h"
#include "builder_fixture.h"

namespace veltrane::admin {
namespace {

std::string GoldenPath(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / "golden" / name).string();
}

void ExpectGolden(const std::string& actual, const std::string& name) {
    if (std::getenv("VELTRANE_UPDATE_GOLDEN")) {
        std::ofstream(GoldenPath(name), std::ios::binary) << actual;
        return;
    }
    std::ifstream in(GoldenPath(name), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(actual, content.str());
}

constexpr const char* kDelay = "SET,INT,SpoolRestartDelay,config\\Veltrane.dat,[Advanced],";

class SaveTest : public BuilderFixture {
  protected:
    void SetUp() override {
        BuilderFixture::SetUp();
        dir_.MakeFolder("users");
        WriteConfig("Veltrane.dat", "[Advanced]\r\nSpoolRestartDelay=5\r\n");
        WriteConfig("alias.dat", "[Aliasing]\r\nAliasAccount=postmaster,admin\r\n");
        WriteConfig("users.dat",
                    "[UserNames]\r\nUserAccount=admin,Admin,admin,AB12,Enabled,Disabled,Disabled,,"
                    "No,No,No,No,,,No,0,\r\n");
        LoadAllConfig(model_);
        model_.CreateWelcome = 0;
        console_.Page(pages::kAliasing).LoadFrom(*model_.AliasTable);
        console_.Page(pages::kUserAccounts)
            .LoadFrom(*model_.UserAccountTable, CopyRecordAs<UserAccountRecord>);
    }

    std::vector<std::string> DeltaFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            std::string name = e.path().filename().string();
            if (name.find(".DL") != std::string::npos) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SaveTest, SettingsAndListsReachTheFilesAndTheDeltaFile) {
    RecordIntSetting(model_, model_.SpoolRestartDelay, 6, "SET", "SpoolRestartDelay", kDelay);
    RecordIntSetting(model_, model_.SpoolRestartDelay, 7, "SET", "SpoolRestartDelay", kDelay);
    RecordOptSetting(model_, model_.CreateWelcome, 1, "IGNORE", "CreateWelcome",
                     "SET,OPT|No|Yes,CreateWelcome,config\\Veltrane.dat,[User Account Creation],");
    console_.Page(pages::kAliasing).AddRow({"sales", "admin"});
    auto account = std::make_unique<UserAccountRecord>();
    account->mail_store_directory = "carol";
    account->password = "C0FFEE";
    console_.Page(pages::kUserAccounts).AddRow({"T", "carol", "Carol"}, std::move(account));
    // A value still in the field with the focus is recorded first.
    console_.on_commit_edit = [this] {
        RecordStrSetting(model_, model_.SendAuditTo, "audit@example.com", "SET", "SendAuditTo",
                         "SET,STR,SendAuditTo,config\\Veltrane.dat,[Auditing],");
    };
    ASSERT_TRUE(OnUpdateSaveAndApply(model_));

    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_TRUE(console_.messages.empty());
    EXPECT_EQ(console_.wait_depth, 0);
    EXPECT_EQ(report.delta_file, "tplig0.DLT");
    EXPECT_EQ(report.delta_lines, 4);
    EXPECT_EQ(DeltaFiles(), (std::vector<std::string>{"tplig0.DLT"}));
    ExpectGolden(dir_.ReadFile("tplig0.DLT"), "save_and_apply.dlt");
    ExpectGolden(dir_.ReadFile("config/Veltrane.dat"), "save_and_apply_veltrane.dat");
    EXPECT_EQ(dir_.ReadFile("config/alias.dat"),
              "[Aliasing]\r\nAliasAccount=postmaster,admin\r\nAliasAccount=sales,admin\r\n");
    EXPECT_NE(dir_.ReadFile("config/users.dat").find("UserAccount=carol,Carol,carol,C0FFEE,"),
              std::string::npos);
    EXPECT_TRUE(dir_.Exists("users/carol"));
    struct stat info {};
    ASSERT_EQ(::stat(dir_.Path("tplig0.DLT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(model_.PendingChanges.empty());
    EXPECT_FALSE(OnUpdateSaveAndApply(model_));

    // Nothing new: no file, no message.
    report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.delta_file.empty());
    EXPECT_EQ(DeltaFiles().size(), 1u);
}

TEST_F(SaveTest, ConsoleOnlySettingsEditFilesWithoutADeltaFile) {
    RecordOptSetting(model_, model_.CreateWelcome, 1, "IGNORE", "CreateWelcome",
                     "SET,OPT|No|Yes,CreateWelcome,config\\Veltrane.dat,[User Account Creation],");
    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.delta_file.empty());
    EXPECT_TRUE(DeltaFiles().empty());
    EXPECT_NE(dir_.ReadFile("config/Veltrane.dat").find("CreateWelcome=Yes"), std::string::npos);
    EXPECT_EQ(model_.ModifiedFlag, 0);
}

TEST_F(SaveTest, WaitingDeltaFilesCountOnAndNoneIsReplaced) {
    dir_.WriteFile("1ABCDEF.DLT", "SRC,Veltrane Admin\r\n");
    RecordIntSetting(model_, model_.SpoolRestartDelay, 6, "SET", "SpoolRestartDelay", kDelay);
    // This change's own file takes the delta file's name before the rename.
    model_.PendingChanges.emplace_back("IGNORE", "X", "", "ADD,AddSetting,K,1abcdeg.DLT,[S],v");
    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(report.delta_file, "1abcdeh.DLT");
    EXPECT_EQ(dir_.ReadFile("1abcdeh.DLT"), "SRC,Veltrane Admin\r\nSET,SpoolRestartDelay,6\r\n");
    EXPECT_EQ(dir_.ReadFile("1abcdeg.DLT"), "\r\n\r\n\r\n[S]\r\nK=v\r\n");
}

TEST_F(SaveTest, ADeltaFileThatCannotBeMadeKeepsEveryChange) {
    RecordIntSetting(model_, model_.SpoolRestartDelay, 6, "SET", "SpoolRestartDelay", kDelay);
    console_.Page(pages::kAliasing).AddRow({"sales", "admin"});
    std::string base = model_.BaseDirectory;
    model_.BaseDirectory = base + "missing/";
    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.delta_file.empty());
    ASSERT_EQ(console_.messages.size(), 1u);
    EXPECT_NE(console_.messages[0].text.find("Nothing was saved"), std::string::npos);
    EXPECT_EQ(console_.messages[0].caption, "Save && Apply");
    EXPECT_EQ(model_.PendingChanges.size(), 2u);
    EXPECT_TRUE(OnUpdateSaveAndApply(model_));

    model_.BaseDirectory.clear();
    report = OnSaveAndApply(model_, console_);
    EXPECT_NE(report.problems.front().find("No base directory"), std::string::npos);
    EXPECT_EQ(model_.PendingChanges.size(), 2u);

    model_.BaseDirectory = base;
    report = OnSaveAndApply(model_, console_);
    EXPECT_EQ(report.delta_lines, 2);
    EXPECT_EQ(dir_.ReadFile(report.delta_file),
              "SRC,Veltrane Admin\r\nADD,AliasEntry,sales,admin\r\nSET,SpoolRestartDelay,6\r\n");
}

TEST_F(SaveTest, InputTheLinesCannotCarryStopsTheSave) {
    RecordIntSetting(model_, model_.SpoolRestartDelay, 6, "SET", "SpoolRestartDelay", kDelay);
    console_.Page(pages::kAliasing).AddRow({"sales", "ad,min"});
    console_.Page(pages::kParseTo).AddRow({"X-Fine"});
    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.refused);
    ASSERT_EQ(console_.messages.size(), 1u);
    EXPECT_NE(console_.messages[0].text.find("\"ad,min\""), std::string::npos);
    EXPECT_TRUE(DeltaFiles().empty());
    EXPECT_TRUE(console_.Page(pages::kAliasing).GetModified());
    EXPECT_TRUE(console_.Page(pages::kParseTo).GetModified());
    EXPECT_EQ(model_.PendingChanges.size(), 1u);
    EXPECT_EQ(dir_.ReadFile("config/Veltrane.dat"), "[Advanced]\r\nSpoolRestartDelay=5\r\n");
}

TEST_F(SaveTest, AChangeWithALineBreakIsRefusedAndReported) {
    model_.PendingChanges.emplace_back("SET", "SendAuditTo", "a@b\r\nSET,Evil,1",
                                       "SET,STR,SendAuditTo,config\\Veltrane.dat,[Auditing],");
    RecordIntSetting(model_, model_.SpoolRestartDelay, 6, "SET", "SpoolRestartDelay", kDelay);
    SaveReport report = OnSaveAndApply(model_, console_);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("Not saved: SET SendAuditTo"), std::string::npos);
    EXPECT_EQ(dir_.ReadFile(report.delta_file),
              "SRC,Veltrane Admin\r\nSET,SpoolRestartDelay,6\r\n");
    EXPECT_EQ(dir_.ReadFile("config/Veltrane.dat").find("Evil"), std::string::npos);
    EXPECT_EQ(console_.messages.size(), 1u);
}

TEST_F(SaveTest, AFileThatCannotBeEditedIsReported) {
    dir_.MakeFolder("config/etrn.dat");  // a folder where the file should be
    console_.Page(pages::kETRNActivators).AddRow({"T", "etrn.isp", "q"});
    SaveReport report = OnSaveAndApply(model_, console_);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("config\\etrn.dat"), std::string::npos);
    EXPECT_EQ(report.delta_lines, 1);  // the server is still told
    ASSERT_EQ(console_.messages.size(), 1u);
    EXPECT_NE(console_.messages[0].text.find("did not save everything"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::admin
