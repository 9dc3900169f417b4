// Save && Apply from recorded settings and edited pages to edited files and
// a delta file, and every way it can fail.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "admin/model/deny_list_warning.h"
#include "admin/model/save_and_apply.h"
#include "admin/model/setting_recorders.h"
#include "builder_fixture.h"
#include "platform/sys/ascii.h"
#include "tests/support/sys_small_file_system.h"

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

const ConfigCommand kDelay{"SET",        "INT", "SpoolRestartDelay", "config\\Veltrane.dat",
                           "[Advanced]", ""};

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

    // Another console's model, read from the same base directory now.
    void LoadAnother(AdminModel& model) const {
        InitModelDefaults(model);
        model.BaseDirectory = model_.BaseDirectory;
        LoadAllConfig(model);
        model.CreateWelcome = 0;
    }

    // Every file of the configuration folder with its content.
    std::map<std::string, std::string> ConfigFiles() const {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path("config"))) {
            std::string name = e.path().filename().string();
            files[name] = dir_.ReadFile("config/" + name);
        }
        return files;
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
    RecordOptSetting(
        model_, model_.CreateWelcome, 1, "IGNORE", "CreateWelcome",
        CommandFrom("SET,OPT|No|Yes,CreateWelcome,config\\Veltrane.dat,[User Account Creation],"));
    console_.Page(pages::kAliasing).AddRow({"sales", "admin"});
    auto account = std::make_unique<UserAccountRecord>();
    account->mail_store_directory = "carol";
    account->password = "C0FFEE";
    console_.Page(pages::kUserAccounts).AddRow({"T", "carol", "Carol"}, std::move(account));
    // A value still in the field with the focus is recorded first.
    console_.on_commit_edit = [this] {
        RecordStrSetting(model_, model_.SendAuditTo, "audit@example.com", "SET", "SendAuditTo",
                         CommandFrom("SET,STR,SendAuditTo,config\\Veltrane.dat,[Auditing],"));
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

// A setting the running server takes only at its next start is named after
// Save & Apply; the others it takes at once and are not.
TEST_F(SaveTest, SettingsThatWaitForTheNextStartAreNamed) {
    RecordIntSetting(model_, model_.SpoolRestartDelay, 6, "SET", "SpoolRestartDelay", kDelay);
    QueueChange(model_, "SET", "AuditEventStartup", "1",
                CommandFrom("SET,OPT|No|Yes,AuditEventStartup,config\\Veltrane.dat,[Auditing],"));
    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_EQ(report.delta_lines, 2);
    EXPECT_EQ(report.waiting_for_start, std::vector<std::string>{"AuditEventStartup"});
    ASSERT_EQ(console_.messages.size(), 1u);
    EXPECT_EQ(console_.messages[0].icon, MessageIcon::kInformation);
    EXPECT_NE(console_.messages[0].text.find(
                  "the running server takes these only when it starts again: AuditEventStartup."),
              std::string::npos)
        << console_.messages[0].text;
    EXPECT_EQ(console_.messages[0].text.find("SpoolRestartDelay"), std::string::npos);
}

// Lines a file holds in other letter case (keys and entries) are
// the console's entries all the same, as the server takes them: a change
// rewrites them and a removal deletes them.
TEST_F(SaveTest, ListLinesStoredInOtherLetterCaseAreChangedAndRemoved) {
    WriteConfig("alias.dat",
                "[ALIASING]\r\naliasaccount=Postmaster,admin\r\nALIASACCOUNT=Sales,admin\r\n");
    WriteConfig("parse.dat", "[destination]\r\nTO=X-Original-To\r\nto=Delivered-To\r\n");
    WriteConfig("Veltrane.dat",
                "[Advanced]\r\nSpoolRestartDelay=5\r\n[pop firewall]\r\n"
                "popaddresssecurity=10.0.0.0,255.0.0.0\r\nPOPADDRESSSECURITY=Host.Example,\r\n");
    AdminModel model;
    LoadAnother(model);
    MemoryConsole console;
    MemoryListPage& aliases = console.Page(pages::kAliasing);
    aliases.LoadFrom(*model.AliasTable);
    ASSERT_EQ(aliases.DataRowCount(), 2);
    aliases.SetText(0, 1, "root");
    aliases.RemoveRow(1);
    MemoryListPage& parse = console.Page(pages::kParseTo);
    parse.LoadFrom(*model.ParseToTable);
    ASSERT_EQ(parse.DataRowCount(), 2);
    parse.RemoveRow(0);
    MemoryListPage& firewall = console.Page(pages::kPOPFirewall);
    firewall.LoadFrom(*model.POPFirewallTable);
    ASSERT_EQ(firewall.DataRowCount(), 2);
    firewall.SetText(0, 1, "255.255.0.0");
    firewall.RemoveRow(1);

    SaveReport report = OnSaveAndApply(model, console);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(dir_.ReadFile("config/alias.dat"),
              "[ALIASING]\r\nAliasAccount=Postmaster,root\r\n");
    EXPECT_EQ(dir_.ReadFile("config/parse.dat"), "[destination]\r\nto=Delivered-To\r\n");
    EXPECT_EQ(dir_.ReadFile("config/Veltrane.dat"),
              "[Advanced]\r\nSpoolRestartDelay=5\r\n[pop firewall]\r\n"
              "POPAddressSecurity=10.0.0.0,255.255.0.0\r\n");
}

TEST_F(SaveTest, ConsoleOnlySettingsEditFilesWithoutADeltaFile) {
    RecordOptSetting(
        model_, model_.CreateWelcome, 1, "IGNORE", "CreateWelcome",
        CommandFrom("SET,OPT|No|Yes,CreateWelcome,config\\Veltrane.dat,[User Account Creation],"));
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
    model_.PendingChanges.emplace_back("IGNORE", "X", "",
                                       CommandFrom("ADD,AddSetting,K,1abcdeg.DLT,[S],v"));
    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(report.delta_file, "1abcdeh.DLT");
    EXPECT_EQ(dir_.ReadFile("1abcdeh.DLT"), "SRC,Veltrane Admin\r\nSET,SpoolRestartDelay,6\r\n");
    EXPECT_EQ(dir_.ReadFile("1abcdeg.DLT"), "\r\n\r\n\r\n[S]\r\nK=v\r\n");
}

// A save killed between writing its temporary and renaming it left the
// temporary; the next save a minute later removes it, and leaves one another
// console is writing now.
TEST_F(SaveTest, ATemporaryAKilledSaveLeftGoesWithTheNextSave) {
    const std::string killed = "1killed.DL~";
    const std::string writing = "1other0.DL~";
    const auto writeAged = [this](const std::string& name, std::int64_t secondsOld) {
        dir_.WriteFile(name, "SRC,Veltrane Admin\r\nSET,SpoolRestartDelay,6\r\n");
        const timespec when[2] = {{console_.now - secondsOld, 0}, {console_.now - secondsOld, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir_.Path(name).c_str(), when, 0), 0);
    };
    writeAged(killed, 61);
    writeAged(writing, 10);
    RecordIntSetting(model_, model_.SpoolRestartDelay, 7, "SET", "SpoolRestartDelay", kDelay);
    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(DeltaFiles(), (std::vector<std::string>{writing, report.delta_file}));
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
    EXPECT_EQ(console_.messages[0].caption, "Save & Apply");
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

// A key emptied or doubled in place (Delete, an edit, a paste, a rename) is
// refused as "&Add" refuses it: the server would drop the entry or refuse to
// start. Nothing is written; each problem names its rows once.
TEST_F(SaveTest, AnEmptyOrDoubledKeyStopsTheSaveNamingItsRows) {
    const std::string alias = dir_.ReadFile("config/alias.dat");
    const std::string users = dir_.ReadFile("config/users.dat");
    struct Case {
        const char* what;
        std::function<void(MemoryConsole&)> edit;
        const char* message;
    } cases[] = {
        {"alias name emptied",
         [](MemoryConsole& c) { c.Page(pages::kAliasing).SetText(0, 0, ""); },
         "Aliasing: row 1 has no alias name"},
        {"alias renamed to another in other letter case",
         [](MemoryConsole& c) { c.Page(pages::kAliasing).AddRow({"POSTMASTER", "bob"}); },
         "Aliasing: rows 1 and 2 hold the same alias name \"postmaster\""},
        {"user account emptied",
         [](MemoryConsole& c) { c.Page(pages::kAliasing).SetText(0, 1, ""); },
         "Aliasing: row 1 has no user account"},
        {"account name emptied",
         [](MemoryConsole& c) { c.Page(pages::kUserAccounts).SetText(0, 1, ""); },
         "User Accounts: row 1 has no account name"},
        // The server reads a line's value trimmed of blanks: a name of
        // blanks leaves the line without one, and the server does not start.
        {"account name of blanks",
         [](MemoryConsole& c) { c.Page(pages::kUserAccounts).SetText(0, 1, "  "); },
         "User Accounts: row 1 has no account name"},
        {"alias name of a blank",
         [](MemoryConsole& c) { c.Page(pages::kAliasing).SetText(0, 0, " "); },
         "Aliasing: row 1 has no alias name"},
        {"account pasted over another",
         [](MemoryConsole& c) {
             c.Page(pages::kUserAccounts)
                 .AddRow({"T", "bob", "Bob"}, std::make_unique<UserAccountRecord>());
             c.Page(pages::kUserAccounts).SetText(1, 1, "ADMIN");
         },
         "User Accounts: rows 1 and 2 hold the same account name \"admin\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console_.messages.clear();
        console_.Page(pages::kAliasing).LoadFrom(*model_.AliasTable);
        console_.Page(pages::kUserAccounts)
            .LoadFrom(*model_.UserAccountTable, CopyRecordAs<UserAccountRecord>);
        c.edit(console_);
        SaveReport report = OnSaveAndApply(model_, console_);
        EXPECT_TRUE(report.refused);
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_NE(report.problems[0].find(c.message), std::string::npos) << report.problems[0];
        ASSERT_EQ(console_.messages.size(), 1u);
        EXPECT_EQ(console_.messages[0].text.find(c.message),
                  console_.messages[0].text.rfind(c.message));
        EXPECT_TRUE(DeltaFiles().empty());
        EXPECT_EQ(dir_.ReadFile("config/alias.dat"), alias);
        EXPECT_EQ(dir_.ReadFile("config/users.dat"), users);
    }
}

// Lines the files already held twice are left as they are: the operator
// did not make them here, and another row can still be saved.
TEST_F(SaveTest, ADoubledKeyTheFilesHeldAlreadyDoesNotStopTheSave) {
    WriteConfig("alias.dat",
                "[Aliasing]\r\nAliasAccount=sales,admin\r\nAliasAccount=SALES,bob\r\n");
    LoadAllConfig(model_);
    console_.Page(pages::kAliasing).LoadFrom(*model_.AliasTable);
    console_.Page(pages::kAliasing).AddRow({"info", "admin"});
    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_FALSE(report.refused);
    EXPECT_NE(dir_.ReadFile("config/alias.dat").find("AliasAccount=info,admin"),
              std::string::npos);
}

// Bytes a file holds that a person could not type here (Latin-1 and UTF-8
// letters, a tab) are written back as they stand and never stop a save they
// are not part of; a removal names the key by its bytes as read, so any
// line the server reads can go. Only what is typed must be printable ASCII,
// and its refusal comes before anything changed, the text shown as the grid
// shows it.
TEST_F(SaveTest, BytesTheFilesHoldAreWrittenBackAndNeverBlockASave) {
    const std::string gina = "gina,G\xefna L1,gina,,Disabled,Disabled,Disabled,,No,No,No,No,,,No,0,";
    const std::string hugo =
        "hugo,H\xc3\xbcgo U8,hugo,,Disabled,Disabled,Disabled,,No,No,No,No,a\tb@x.test,,No,0,";
    WriteConfig("users.dat", "[UserNames]\r\nUserAccount=" + gina + "\r\nUserAccount=" + hugo +
                                 "\r\nUserAccount=carol,Carol,carol,,Disabled,Disabled,Disabled,,"
                                 "No,No,No,No,,,No,0,\r\n");
    WriteConfig("alias.dat",
                "[Aliasing]\r\nAliasAccount=postmaster,admin\r\nAliasAccount=l\xe4ger,gina\r\n");
    WriteConfig("domain.dat",
                "[Hosted Domains]\r\nHostedDomain=h\xc3\xb6.test,Enabled,Postmaster\r\n"
                "HostedDomain=veltrane.test,Enabled,Postmaster\r\n");
    for (auto list : {&AdminModel::UserAccountTable, &AdminModel::AliasTable,
                      &AdminModel::HostedDomainTable})
        (model_.*list)->Clear(true);
    LoadAllConfig(model_);
    MemoryListPage& users = console_.Page(pages::kUserAccounts);
    MemoryListPage& aliases = console_.Page(pages::kAliasing);
    MemoryListPage& hosted = console_.Page(pages::kLocalDomains);
    users.LoadFrom(*model_.UserAccountTable, CopyRecordAs<UserAccountRecord>);
    aliases.LoadFrom(*model_.AliasTable);
    hosted.LoadFrom(*model_.HostedDomainTable, CopyRecordAs<HostedDomainRecord>);

    // A typed accented name is refused, naming it as the grid shows it;
    // nothing changes, and every row stays for the next Save & Apply.
    users.SetText(2, 2, "Car\xf6l");
    users.SetText(0, 0, "T");
    aliases.RemoveRow(1);
    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.refused);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("\"Car\xc3\xb6l\" holds a character outside printable"),
              std::string::npos)
        << report.problems[0];
    EXPECT_TRUE(DeltaFiles().empty());
    EXPECT_EQ(model_.AliasTable->RowCount(), 2);
    EXPECT_TRUE(aliases.GetModified());
    EXPECT_EQ(aliases.DataRowCount(), 1);

    // Untyped, the same bytes go through: gina and carol switched on, hugo's
    // forward address with its tab changed in nothing but its switch, the
    // Latin-1 alias and the UTF-8 domain removed.
    users.SetText(2, 2, "Carol");
    users.SetText(2, 0, "T");
    users.Record<UserAccountRecord>(1)->forward_as_attachment = 1;
    hosted.RemoveRow(0);
    report = OnSaveAndApply(model_, console_);
    EXPECT_FALSE(report.refused);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    const std::string file = dir_.ReadFile("config/users.dat");
    EXPECT_NE(file.find("UserAccount=gina,G\xefna L1,gina,,Enabled,"), std::string::npos) << file;
    EXPECT_NE(file.find("UserAccount=hugo,H\xc3\xbcgo U8,hugo,,Disabled,Disabled,Disabled,,No,"
                        "No,No,Yes,a\tb@x.test,"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("UserAccount=carol,Carol,carol,,Enabled,"), std::string::npos) << file;
    EXPECT_EQ(dir_.ReadFile("config/alias.dat"), "[Aliasing]\r\nAliasAccount=postmaster,admin\r\n");
    EXPECT_EQ(dir_.ReadFile("config/domain.dat").find("h\xc3\xb6.test"), std::string::npos);
    const std::string delta = dir_.ReadFile(report.delta_file);
    EXPECT_NE(delta.find("\r\nDEL,AliasEntry,l\xe4ger\r\n"), std::string::npos) << delta;
    EXPECT_NE(delta.find("\r\nDEL,HostedDomain,h\xc3\xb6.test\r\n"), std::string::npos) << delta;
    EXPECT_NE(delta.find("\r\nMOD,UserAccount,gina,G\xefna L1,"), std::string::npos) << delta;
    EXPECT_TRUE(model_.PendingChanges.empty());
}

// A second line of a name, which stops the server at start, holds no entry
// of the server's: a save that keeps it asks first, and removing its row
// takes that line alone out of the file and tells the server nothing.
TEST_F(SaveTest, ASecondLineOfANameIsRemovedAloneAndKeepingItWarns) {
    const std::string account = ",Bob,bob,AB12,Enabled,Disabled,Disabled,,No,No,No,No,,,No,0,\r\n";
    WriteConfig("users.dat",
                "[UserNames]\r\nUserAccount=bob" + account + "UserAccount=BOB" + account);
    WriteConfig("alias.dat",
                "[Aliasing]\r\nAliasAccount=postmaster,bob\r\nAliasAccount=PostMaster,bob\r\n");
    AdminModel model;
    LoadAnother(model);
    MemoryListPage& users = console_.Page(pages::kUserAccounts);
    MemoryListPage& aliases = console_.Page(pages::kAliasing);
    users.LoadFrom(*model.UserAccountTable, CopyRecordAs<UserAccountRecord>);
    aliases.LoadFrom(*model.AliasTable, CopyRecordAs<AliasSecondLineRecord>);

    users.SetText(0, 2, "Bob Example");
    aliases.AddRow({"info", "bob"});
    console_.answer_yes = false;
    EXPECT_TRUE(OnSaveAndApply(model, console_).declined);
    ASSERT_EQ(console_.questions.size(), 1u);
    EXPECT_NE(console_.questions[0].text.find("account \"BOB\" stays"), std::string::npos);
    EXPECT_NE(console_.questions[0].text.find("alias \"PostMaster\" stays"), std::string::npos);
    EXPECT_TRUE(DeltaFiles().empty());
    // Renamed, the line no longer shares its name: nothing to warn of.
    users.SetText(1, 1, "bobby");
    EXPECT_EQ(SecondLineWarnings(console_).size(), 1u);
    users.SetText(1, 1, "BOB");

    users.RemoveRow(1);
    aliases.RemoveRow(1);
    SaveReport report = OnSaveAndApply(model, console_);
    EXPECT_EQ(console_.questions.size(), 1u);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(dir_.ReadFile("config/users.dat"),
              "[UserNames]\r\nUserAccount=bob,Bob Example,bob,AB12,Enabled,Disabled,Disabled,,No,No,"
              "No,No,,,No,0,\r\n");
    EXPECT_EQ(dir_.ReadFile("config/alias.dat"),
              "[Aliasing]\r\nAliasAccount=postmaster,bob\r\nAliasAccount=info,bob\r\n");
    const std::string delta = dir_.ReadFile(report.delta_file);
    EXPECT_EQ(delta.find("DEL"), std::string::npos) << delta;
    EXPECT_NE(delta.find("MOD,UserAccount,bob,Bob Example"), std::string::npos) << delta;
}

TEST_F(SaveTest, AChangeWithALineBreakIsRefusedAndReported) {
    model_.PendingChanges.emplace_back(
        "SET", "SendAuditTo", "a@b\r\nSET,Evil,1",
        CommandFrom("SET,STR,SendAuditTo,config\\Veltrane.dat,[Auditing],"));
    RecordIntSetting(model_, model_.SpoolRestartDelay, 6, "SET", "SpoolRestartDelay", kDelay);
    SaveReport report = OnSaveAndApply(model_, console_);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("Not saved: SET SendAuditTo"), std::string::npos);
    EXPECT_EQ(dir_.ReadFile(report.delta_file),
              "SRC,Veltrane Admin\r\nSET,SpoolRestartDelay,6\r\n");
    EXPECT_EQ(dir_.ReadFile("config/Veltrane.dat").find("Evil"), std::string::npos);
    EXPECT_EQ(console_.messages.size(), 1u);
}

// A change whose line the file does not hold (here: the file as the console
// last knew it lacks the line) is not made and never reported as saved: it
// gets no delta line, the other changes are saved, and its list is read
// again from the file so that its page shows what the file holds.
TEST_F(SaveTest, AChangeThatFindsNoLineIsNotSavedAndItsListIsReadAgain) {
    console_.Page(pages::kAliasing).AddRow({"sales", "admin"});
    console_.Page(pages::kAliasing).RemoveRow(0);
    WriteConfig("alias.dat", "[Aliasing]\r\nAliasAccount=info,admin\r\n");
    RememberConfigFiles(model_);
    RecordIntSetting(model_, model_.SpoolRestartDelay, 6, "SET", "SpoolRestartDelay", kDelay);
    SaveReport report = OnSaveAndApply(model_, console_);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("Not saved: DEL AliasEntry (postmaster)"),
              std::string::npos)
        << report.problems[0];
    EXPECT_NE(report.problems[0].find("found no line to act on in"), std::string::npos);
    ASSERT_EQ(console_.messages.size(), 1u);
    EXPECT_NE(console_.messages[0].text.find("did not save everything"), std::string::npos);
    EXPECT_EQ(report.delta_lines, 2);
    const std::string delta = dir_.ReadFile(report.delta_file);
    EXPECT_EQ(delta.find("AliasEntry,postmaster"), std::string::npos) << delta;
    EXPECT_NE(delta.find("ADD,AliasEntry,sales,admin"), std::string::npos) << delta;
    EXPECT_EQ(dir_.ReadFile("config/alias.dat"),
              "[Aliasing]\r\nAliasAccount=info,admin\r\nAliasAccount=sales,admin\r\n");
    std::vector<std::string> aliases;
    for (StringTableRow* row = model_.AliasTable->GetHead(); row; row = row->Next())
        aliases.push_back(row->Column(0));
    EXPECT_EQ(aliases, (std::vector<std::string>{"info", "sales"}));
    EXPECT_EQ(console_.reread_pages, (std::vector<int>{pages::kAliasing}));
}

TEST_F(SaveTest, AChangeThatCannotBeCarriedOutIsDroppedAndReported) {
    model_.PendingChanges.emplace_back("MOD", "X", "v",
                                       CommandFrom("MOD,NoSuchMethod,K,config\\alias.dat,[A],v"));
    RecordIntSetting(model_, model_.SpoolRestartDelay, 6, "SET", "SpoolRestartDelay", kDelay);
    SaveReport report = OnSaveAndApply(model_, console_);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("Not saved: MOD X"), std::string::npos);
    EXPECT_EQ(report.delta_lines, 1);
    EXPECT_TRUE(model_.PendingChanges.empty());
    EXPECT_FALSE(OnUpdateSaveAndApply(model_));
}

// Two consoles on one base: the second, which read the files before the
// first saved, would undo the first's edit of a file it rewrites. It saves
// nothing, names that file, and keeps its changes; a console is never held
// back by what it wrote itself.
TEST_F(SaveTest, AFileChangedSinceTheConsoleReadItStopsTheSave) {
    AdminModel second;
    LoadAnother(second);
    MemoryConsole other;
    other.Page(pages::kAliasing).LoadFrom(*second.AliasTable);

    console_.Page(pages::kAliasing).AddRow({"sales", "admin"});
    SaveReport report = OnSaveAndApply(model_, console_);
    ASSERT_TRUE(report.problems.empty()) << report.problems.front();
    const std::map<std::string, std::string> saved = ConfigFiles();
    const std::vector<std::string> deltas = DeltaFiles();

    RecordIntSetting(second, second.SpoolRestartDelay, 7, "SET", "SpoolRestartDelay", kDelay);
    other.Page(pages::kAliasing).AddRow({"info", "admin"});
    report = OnSaveAndApply(second, other);
    EXPECT_EQ(ConfigFiles(), saved);
    EXPECT_EQ(DeltaFiles(), deltas);
    EXPECT_TRUE(report.delta_file.empty());
    ASSERT_EQ(other.messages.size(), 1u);
    const std::string& text = other.messages[0].text;
    EXPECT_NE(text.find("Nothing was saved"), std::string::npos) << text;
    EXPECT_NE(text.find(dir_.Path("config/alias.dat") + " was changed after this console read it"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Veltrane.dat"), std::string::npos) << "unchanged since read: " << text;
    EXPECT_TRUE(OnUpdateSaveAndApply(second));
    EXPECT_TRUE(other.Page(pages::kAliasing).GetModified());

    // The first console saves again over its own edit.
    RecordIntSetting(model_, model_.SpoolRestartDelay, 8, "SET", "SpoolRestartDelay", kDelay);
    console_.Page(pages::kAliasing).AddRow({"help", "admin"});
    report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_NE(dir_.ReadFile("config/alias.dat").find("AliasAccount=help,admin"), std::string::npos);
    EXPECT_NE(dir_.ReadFile("config/Veltrane.dat").find("SpoolRestartDelay=8"), std::string::npos);
}

// Root writes into a read-only folder, so the tests stop the writes another
// way root cannot pass: a regular file where the configuration folder should
// be, or a folder where one file should be.
class SaveFailureTest : public SaveTest {
  protected:
    void SetUp() override {
        SaveTest::SetUp();
        RecordIntSetting(model_, model_.SpoolRestartDelay, 6, "SET", "SpoolRestartDelay", kDelay);
        console_.Page(pages::kAliasing).AddRow({"sales", "admin"});
        auto account = std::make_unique<UserAccountRecord>();
        account->mail_store_directory = "carol";
        console_.Page(pages::kUserAccounts).AddRow({"T", "carol", "Carol"}, std::move(account));
        for (const char* name : {"Veltrane.dat", "alias.dat", "users.dat"})
            before_[name] = dir_.ReadFile(std::string("config/") + name);
    }

    // Every change kept, in its order, as the pending list holds it.
    std::vector<std::string> Kept() const {
        std::vector<std::string> kept;
        for (const PendingChange& c : model_.PendingChanges) {
            EXPECT_TRUE(c.kept);
            kept.push_back(c.verb.str() + " " + c.setting_name.str());
        }
        return kept;
    }

    std::map<std::string, std::string> before_;
};

TEST_F(SaveFailureTest, AnUnwritableFolderKeepsEveryChangeUntilItCanBeWritten) {
    std::filesystem::rename(dir_.Path("config"), dir_.Path("config.saved"));
    dir_.WriteFile("config", "not a folder");

    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_FALSE(report.refused);
    EXPECT_TRUE(report.delta_file.empty());
    EXPECT_TRUE(DeltaFiles().empty());  // the running server is told nothing
    EXPECT_EQ(Kept(), (std::vector<std::string>{"ADD UserAccount", "ADD AliasEntry",
                                                "SET SpoolRestartDelay"}));
    EXPECT_TRUE(OnUpdateSaveAndApply(model_));
    EXPECT_TRUE(console_.Page(pages::kAliasing).GetModified());
    EXPECT_TRUE(console_.Page(pages::kUserAccounts).GetModified());
    ASSERT_EQ(console_.messages.size(), 1u);
    const std::string& text = console_.messages[0].text;
    EXPECT_EQ(text.rfind("Nothing was saved.", 0), 0u) << text;
    for (const std::string& named :
         {std::string("ADD UserAccount (carol,"), std::string("ADD AliasEntry (sales,admin)"),
          std::string("SET SpoolRestartDelay (6)"), dir_.Path("config") + "/USERS.DAT"}) {
        EXPECT_NE(text.find(named), std::string::npos) << named << " in " << text;
    }

    // Once the folder can be written, the next Save && Apply writes it all.
    std::filesystem::remove(dir_.Path("config"));
    std::filesystem::rename(dir_.Path("config.saved"), dir_.Path("config"));
    console_.messages.clear();
    report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(report.delta_lines, 3);
    EXPECT_EQ(dir_.ReadFile(report.delta_file),
              "SRC,Veltrane Admin\r\nADD,UserAccount,carol,Carol,carol,,Enabled,Disabled,"
              "Disabled,,No,No,No,No,,,No,0,\r\nADD,AliasEntry,sales,admin\r\n"
              "SET,SpoolRestartDelay,6\r\n");
    EXPECT_NE(dir_.ReadFile("config/users.dat").find("UserAccount=carol,"), std::string::npos);
    EXPECT_NE(dir_.ReadFile("config/alias.dat").find("AliasAccount=sales,admin"),
              std::string::npos);
    EXPECT_NE(dir_.ReadFile("config/Veltrane.dat").find("SpoolRestartDelay=6"), std::string::npos);
    EXPECT_TRUE(model_.PendingChanges.empty());
    EXPECT_FALSE(OnUpdateSaveAndApply(model_));
    EXPECT_FALSE(console_.Page(pages::kAliasing).GetModified());
    EXPECT_FALSE(console_.Page(pages::kUserAccounts).GetModified());
    EXPECT_TRUE(console_.messages.empty());
}

TEST_F(SaveFailureTest, OneUnwritableFileHoldsBackItsOwnChangesInTheirOrder) {
    std::filesystem::remove(dir_.Path("config/users.dat"));
    dir_.MakeFolder("config/users.dat");

    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_EQ(dir_.ReadFile(report.delta_file),
              "SRC,Veltrane Admin\r\nADD,AliasEntry,sales,admin\r\nSET,SpoolRestartDelay,6\r\n");
    EXPECT_EQ(Kept(), std::vector<std::string>{"ADD UserAccount"});
    EXPECT_TRUE(OnUpdateSaveAndApply(model_));
    EXPECT_TRUE(console_.Page(pages::kUserAccounts).GetModified());
    EXPECT_FALSE(console_.Page(pages::kAliasing).GetModified());

    // An edit made meanwhile goes after the change it builds on.
    console_.Page(pages::kUserAccounts).SetText(1, 2, "Carol Clark");
    std::filesystem::remove(dir_.Path("config/users.dat"));
    dir_.WriteFile("config/users.dat", before_["users.dat"]);
    report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(report.delta_lines, 2);
    std::string users = dir_.ReadFile("config/users.dat");
    EXPECT_NE(users.find("UserAccount=carol,Carol Clark,"), std::string::npos);
    EXPECT_EQ(users.find("UserAccount=carol,Carol,"), std::string::npos);
    EXPECT_TRUE(model_.PendingChanges.empty());
}

// On a full disk no file takes a change: the message says nothing was saved
// (never that the files hold the changes), the files stay whole and every
// change waits. Once there is room the same save writes it all.
TEST_F(SaveFailureTest, AFullDiskSavesNothingAndSaysSoUntilThereIsRoom) {
    test::SmallFileSystem disk(256);
    if (!disk.available()) GTEST_SKIP() << disk.unavailable_because();
    std::filesystem::copy(dir_.path(), disk.path(), std::filesystem::copy_options::recursive);
    model_.BaseDirectory = disk.path() + "/";
    auto read = [&](const std::string& name) {
        std::ifstream in(disk.path() + "/" + name, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    };
    auto deltaFiles = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(disk.path()))
            if (e.path().filename().string().find(".DL") != std::string::npos)
                names.push_back(e.path().filename().string());
        return names;
    };

    disk.Fill();
    SaveReport report = OnSaveAndApply(model_, console_);
    ASSERT_EQ(console_.messages.size(), 1u);
    const std::string text = console_.messages[0].text;
    EXPECT_EQ(text.rfind("Nothing was saved.", 0), 0u) << text;
    EXPECT_EQ(text.find("hold"), std::string::npos) << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    EXPECT_EQ(Kept(), (std::vector<std::string>{"ADD UserAccount", "ADD AliasEntry",
                                                "SET SpoolRestartDelay"}));
    for (const auto& [name, content] : before_) EXPECT_EQ(read("config/" + name), content) << name;
    EXPECT_TRUE(deltaFiles().empty());
    EXPECT_TRUE(OnUpdateSaveAndApply(model_));

    disk.Free();
    console_.messages.clear();
    report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(console_.messages.empty()) << console_.messages.front().text;
    EXPECT_EQ(report.delta_lines, 3);
    EXPECT_EQ(deltaFiles(), std::vector<std::string>{report.delta_file});
    EXPECT_NE(read("config/alias.dat").find("AliasAccount=sales,admin"), std::string::npos);
    EXPECT_NE(read("config/Veltrane.dat").find("SpoolRestartDelay=6"), std::string::npos);
    EXPECT_TRUE(model_.PendingChanges.empty());
}

// The message that closes a save says what the files took and whether the
// running server was told, for each way a save can end.
TEST(SaveOutcomeMessageTest, SaysWhatWasSavedAndWhatTheServerWasTold) {
    const std::string kept = "Kept for the next Save & Apply: SET A (1): write failed";
    const std::string untold = "the delta file could not be written (write failed)";
    const std::string restart =
        "The running server was not told of the changes saved: the delta file could not be "
        "written (write failed). The configuration files hold them; restart the server to use "
        "them.";
    const std::string keptLead =
        " The changes below could not be written to their configuration files: they were not "
        "applied to the running server and are kept; choose Save & Apply again once the files "
        "can be written.";
    struct Case {
        const char* name;
        SaveOutcome outcome;
        std::string lead;
        std::vector<std::string> paragraphs;
        MessageIcon icon;
    };
    const Case cases[] = {
        {"nothing written",
         {0, 2, "", {kept, kept}, ""},
         "Nothing was saved." + keptLead,
         {kept, kept},
         MessageIcon::kWarning},
        {"files written, the delta file not",
         {2, 0, untold, {}, "Spool delay"},
         "Save & Apply saved every change to its configuration file.",
         {restart},
         MessageIcon::kWarning},
        {"some written, the delta file not",
         {1, 1, untold, {kept}, ""},
         "Save & Apply did not save everything." + keptLead,
         {kept, restart},
         MessageIcon::kWarning},
        {"all written", {2, 0, "", {}, ""}, "", {}, MessageIcon::kInformation},
        {"all written, one setting for the next start",
         {2, 0, "", {}, "Spool delay"},
         "Save & Apply saved every change.",
         {"Saved, but the running server takes these only when it starts again: Spool delay."},
         MessageIcon::kInformation},
    };
    for (const Case& c : cases) {
        const SaveMessage message = SaveOutcomeMessage(c.outcome);
        EXPECT_EQ(message.lead, c.lead) << c.name;
        EXPECT_EQ(message.paragraphs, c.paragraphs) << c.name;
        EXPECT_EQ(message.icon, c.icon) << c.name;
    }
}

// A change that would make a line the readers cannot take is refused at
// save, naming the entry and the text to shorten; nothing is written.
TEST_F(SaveTest, ALineTooLongForTheReadersIsRefusedWithNothingWritten) {
    struct Case {
        const char* name;
        std::function<void()> edit;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"users",
         [this] {
             auto r = std::make_unique<UserAccountRecord>();
             r->mail_store_directory = std::string(250, 'm');
             r->password = std::string(250, 'A');
             r->forward_to = std::string(255, 'f');
             r->net_notify_account = std::string(250, 'n');
             console_.Page(pages::kUserAccounts).AddRow({"T", "dave", "Dave"}, std::move(r));
         },
         {"User Accounts: the line of \"dave\" would be ", "forward address takes 255 bytes"}},
        {"list entry",  // named by its start, not repeated whole
         [this] {
             console_.Page(pages::kPriorityRestrictByAddress)
                 .AddRow({std::string(1160, 'b') + "@veltrane.test"});
         },
         {"the line of \"" + std::string(40, 'b') + "...\" would be 1203 bytes"}},
        {"setting",
         [this] {
             model_.PendingChanges.emplace_back(
                 "SET", "HostDomainMessage", std::string(1010, 'h'),
                 CommandFrom("SET,STR,HostDomainMessage,config\\Veltrane.dat,[Notification],"));
         },
         {"The setting HostDomainMessage would make a line of 1028 bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_.PendingChanges.clear();
        console_.messages.clear();
        c.edit();
        MarkModified(model_);  // as the grid or the field does
        std::map<std::string, std::string> files = ConfigFiles();

        SaveReport report = OnSaveAndApply(model_, console_);
        EXPECT_TRUE(report.refused);
        ASSERT_EQ(console_.messages.size(), 1u);
        for (const std::string& named : c.named) {
            EXPECT_NE(console_.messages[0].text.find(named), std::string::npos)
                << named << " in " << console_.messages[0].text;
        }
        // A long entry is named by its start, not repeated whole.
        EXPECT_EQ(console_.messages[0].text.find(std::string(41, 'b')), std::string::npos);
        EXPECT_TRUE(DeltaFiles().empty());
        EXPECT_EQ(ConfigFiles(), files);
        EXPECT_TRUE(OnUpdateSaveAndApply(model_));
        EXPECT_FALSE(dir_.Exists("users/dave"));
    }

    // A line of 1023 bytes is still taken.
    console_.Page(pages::kUserAccounts).RemoveRow(1);
    console_.Page(pages::kPriorityRestrictByAddress).RemoveRow(0);
    model_.PendingChanges.clear();
    model_.PendingChanges.emplace_back(
        "SET", "HostDomainMessage", std::string(1023 - 18, 'h'),
        CommandFrom("SET,STR,HostDomainMessage,config\\Veltrane.dat,[Notification],"));
    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_FALSE(report.refused);
    EXPECT_EQ(report.delta_lines, 1);
}

// Every program reads a responder's and a type set's line whole, whatever
// its length: such lines are saved as long as their lists make them.
TEST_F(SaveTest, ResponderAndTypeSetLinesOfAnyLengthAreSaved) {
    auto responder = std::make_unique<AutoResponderRecord>();
    responder->subject = std::string(511, 's');
    responder->message_file = std::string(255, 'p');
    responder->reply_address = std::string(255, 'r');
    console_.Page(pages::kAutoResponders).AddRow({"T", "info@x"}, std::move(responder));
    auto rule = std::make_unique<RavelinRuleRecord>();
    rule->name = "strict";
    auto set = std::make_unique<RavelinTypeSetRecord>();
    set->description = "Archives";
    set->storage_path = std::string(300, 'a');
    set->scanner_password = std::string(800, 'x');
    rule->type_sets.push_back(std::move(set));
    console_.Page(pages::kRavelinRules).AddRow({"strict"}, std::move(rule));
    MarkModified(model_);

    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_FALSE(report.refused);
    const std::map<std::string, std::string> files = ConfigFiles();
    auto holds = [&files](const std::string& name, const std::string& text) {
        for (const auto& [file, content] : files)
            if (sys::EqualsNoCase(file, name)) return content.find(text) != std::string::npos;
        return false;
    };
    EXPECT_TRUE(
        holds("respond.dat", "AutoResponder=info@x,Enabled,Disabled," + std::string(511, 's')));
    EXPECT_TRUE(holds("Ravelin.dat", std::string(800, 'x')));
}

TEST_F(SaveTest, ARecorderRefusesATextTooLongForItsLine) {
    const ConfigCommand command =
        CommandFrom("SET,STR,SendAuditTo,config\\Veltrane.dat,[Auditing],");
    // "SendAuditTo=" and the text: 1024 bytes are too many, 1023 fit.
    EXPECT_EQ(RecordStrSetting(model_, model_.SendAuditTo, std::string(1012, 'a'), "SET",
                               "SendAuditTo", command),
              RecordResult::kTooLong);
    EXPECT_TRUE(model_.PendingChanges.empty());
    EXPECT_EQ(RecordStrSetting(model_, model_.SendAuditTo, std::string(1011, 'a'), "SET",
                               "SendAuditTo", command),
              RecordResult::kQueued);
    EXPECT_NE(TooLongTextMessage("SendAuditTo").find("SendAuditTo"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::admin
