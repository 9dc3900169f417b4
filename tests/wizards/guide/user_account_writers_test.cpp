// Every program that writes a UserAccount line (the console's user builder,
// the converter, Guide) against the server's reader: the switches one writer
// sets are the switches the server reads, for every combination.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "admin/model/change_builders.h"
#include "admin/model/config_editor.h"
#include "admin/model/config_readers.h"
#include "admin/model/memory_console.h"
#include "server/engine/config/config_line.h"
#include "server/engine/config/user_directory.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/wizards_guide_answers.h"
#include "wizards/guide/guide_writer.h"
#include "wizards/halvern/converter.h"

namespace veltrane {
namespace {

// The eight switches of an account, in line order: enabled (4), user update
// (5), NetNotify (6), forwarding (8), forward external (9), keep a copy (10),
// forward as an attachment (11), NetWare password (14).
using Switches = std::array<bool, 8>;

// Bit i of the number is switch i, so counting from 0 to 255 passes through every combination
// once. For 5, binary 101, switches 0 and 2 are on: enabled and NetNotify.
Switches SwitchesOf(int bits) {
    Switches s{};
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = (bits >> i & 1) != 0;
    return s;
}

// The order must be that of Switches, because the tests compare the arrays place by place.
Switches ServerSwitches(const engine::UserRecord& r) {
    return {r.enabled,         r.userUpdate, r.netNotify,           r.forwarding,
            r.forwardExternal, r.keepCopy,   r.forwardAsAttachment, r.useNetWarePassword};
}

// The accounts of a users file as the server reads them.
std::vector<engine::UserRecord> ServerReads(const std::string& path) {
    // Reads through the server's own file and line code, so the test and the server cannot
    // disagree about the format. A file that does not open is a failure and gives no records; the
    // callers then stop at their check of the count.
    std::vector<engine::UserRecord> records;
    engine::ConfigFile file = engine::OpenConfigFile(path);
    EXPECT_TRUE(file) << path;
    if (!file) return records;
    int last =
        engine::ForEachConfigSetting(file.get(), [&](const std::string& key, std::string& value) {
            if (engine::EqualsNoCase(key, "UserAccount"))
                records.push_back(engine::ParseUserAccountLine(value));
        });
    // A line too long for the reader shows only in this return value, so it is checked here for
    // all three writers.
    EXPECT_NE(last, engine::kConfigLineTooLong);
    return records;
}

std::string YesNo(bool on) {
    return on ? "Yes" : "No";
}

TEST(UserAccountWriters, TheConsoleWritesWhatTheServerReads) {
    test::TempFolder dir;
    dir.MakeFolder("config");
    dir.MakeFolder("users");
    admin::AdminModel model;
    model.BaseDirectory = dir.path() + "/";
    admin::InitModelDefaults(model);
    admin::MemoryConsole console;
    admin::MemoryListPage& page = console.Page(admin::pages::kUserAccounts);
    // The accounts are named u0 to u255 after their bits, so a record read back tells which
    // combination it must hold.
    for (int bits = 0; bits < 256; ++bits) {
        Switches s = SwitchesOf(bits);
        auto r = std::make_unique<admin::UserAccountRecord>();
        r->mail_store_directory = "u" + std::to_string(bits);
        r->remote_user_update = s[1];
        r->net_notify = s[2];
        r->forwarding = s[3];
        r->forward_external = s[4];
        r->keep_copy = s[5];
        r->forward_as_attachment = s[6];
        r->netware_password = s[7];
        // The enabled switch is taken from the first column of the row, "T" or "F"; the other
        // seven come from the record. That is why s[0] is missing among the assignments above.
        page.AddRow({s[0] ? "T" : "F", "u" + std::to_string(bits), "User"}, std::move(r));
    }
    admin::BuildContext context{model, console, false, {}, {}};
    admin::BuildUserAccountChanges(context);
    ASSERT_TRUE(context.refused.empty());
    ASSERT_EQ(model.PendingChanges.size(), 256u);
    std::vector<const admin::PendingChange*> changes;
    // The pointers refer to the entries of PendingChanges itself, so that list is left alone until
    // the changes have been applied.
    for (const admin::PendingChange& change : model.PendingChanges) changes.push_back(&change);
    std::vector<sys::Status> edits;
    ASSERT_TRUE(admin::ApplyConfigCommands(model.BaseDirectory, changes, edits, nullptr));
    // Success of the call as a whole is not enough: each edit has a status of its own.
    for (const sys::Status& edit : edits) ASSERT_TRUE(edit);

    std::vector<engine::UserRecord> read = ServerReads(dir.Path("config/USERS.DAT"));
    ASSERT_EQ(read.size(), 256u);
    for (int bits = 0; bits < 256; ++bits) {
        EXPECT_EQ(read[bits].accountName, "u" + std::to_string(bits));
        // Relies on the lines standing in the file in the order of the rows, which the name check
        // above confirms for each place.
        EXPECT_EQ(ServerSwitches(read[bits]), SwitchesOf(bits)) << "account u" << bits;
    }
    // The delta line carries the same text as the file line.
    EXPECT_EQ(ServerSwitches(engine::ParseUserAccountLine(model.PendingChanges.back().value)),
              SwitchesOf(255));
}

TEST(UserAccountWriters, TheConverterWritesWhatTheServerReads) {
    std::string old = "[UserNames]\r\n";
    // The keys stand in the order of Switches, so that keys[i] is written with the value of s[i].
    const char* keys[] = {"Enabled",         "RemoteEnable",     "NetNotify",
                          "ForwardOn",       "ForwardExternal",  "KeepCopy",
                          "ForwardAttached", "IntegratePassword"};
    for (int bits = 0; bits < 256; ++bits) {
        Switches s = SwitchesOf(bits);
        std::string n = std::to_string(bits);
        // In the old layout the entries of one account share a number at the end of the key. For 5
        // this gives EMailName5=u5, then Enabled5=Yes, RemoteEnable5=No, NetNotify5=Yes, and No
        // for the rest.
        old += "EMailName" + n + "=u" + n + "\r\nFullName" + n + "=User\r\nDirectory" + n + "=u" +
               n + "\r\n";
        for (std::size_t i = 0; i < s.size(); ++i) old += keys[i] + n + "=" + YesNo(s[i]) + "\r\n";
    }
    wizards::ConversionRun run;
    std::string converted = wizards::ConvertText(run, wizards::ConverterKind::Users, old);
    // The converter must take all 256 accounts without a complaint, or the comparison below would
    // rest on a text it had doubts about.
    EXPECT_TRUE(run.problems.empty());
    test::TempFolder dir;
    dir.WriteFile("USERS.DAT", converted);
    std::vector<engine::UserRecord> read = ServerReads(dir.Path("USERS.DAT"));
    ASSERT_EQ(read.size(), 256u);
    for (int bits = 0; bits < 256; ++bits) {
        EXPECT_EQ(read[bits].accountName, "u" + std::to_string(bits));
        EXPECT_EQ(ServerSwitches(read[bits]), SwitchesOf(bits)) << "account u" << bits;
    }
}

TEST(UserAccountWriters, GuideWritesWhatTheServerReads) {
    // Guide sets one switch by the answers (NetNotify, with a NetWare
    // account); every account is enabled and every other switch is off.
    test::TempFolder dir;
    wizards::GuideAnswers answers = test::GuideMailServerAnswers(dir.path());
    // These replace the accounts of the shared answers: one without a NetWare account and one
    // with, so both outcomes for NetNotify are seen in one run.
    answers.userAccounts = {{"anna", "pw-anna", ""}, {"joe", "pw-joe", "JOE"}};
    wizards::GuideWriteResult result = wizards::WriteGuideConfiguration(answers);
    EXPECT_EQ(result.errorList, "");
    std::vector<engine::UserRecord> read = ServerReads(dir.Path("config/USERS.DAT"));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].accountName, "anna");
    EXPECT_EQ(ServerSwitches(read[0]),
              (Switches{true, false, false, false, false, false, false, false}));
    EXPECT_EQ(read[1].accountName, "joe");
    EXPECT_EQ(ServerSwitches(read[1]),
              (Switches{true, false, true, false, false, false, false, false}));
    // The NetWare account keeps its capitals and is not replaced by the account name "joe".
    EXPECT_EQ(read[1].netNotifyAccount, "JOE");
}

}  // namespace
}  // namespace veltrane
