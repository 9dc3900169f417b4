/*
 * Exercises the audit trail: how its file is named and rolled, the summary posted at a daily roll,
 * and the lines that events write. RollAuditFile opens the file, and its flag separates a daily
 * roll from start-up. Peaks and byte totals gather in runtime.audit until a summary reports them
 * or the trail is turned off. Events reach the file through a hook without a context argument, so
 * SetAuditContext has to come first.
 */
#include "server/engine/runtime/audit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "common/audit_switches.h"
#include "tests/support/engine_fakes.h"

namespace veltrane::engine {
namespace {

class AuditTest : public ::testing::Test, public testing::EngineFixture {
  protected:
    // Rolls leave the file open, and this also runs after a fatal assertion has ended a test
    // early.
    void TearDown() override { CloseAuditFile(runtime); }
};

TEST_F(AuditTest, FileNamesFollowTheModes) {
    clock.SetNow(1772712000);  // Thu Mar 05 12:00:00 2026
    struct Case {
        AuditRolloverMode rollover;
        int date_format, store_mode;
        const char* name;
    };
    // On 5 March the order of day and month shows: date format 0 gives 0305 and format 1 gives
    // 0503. Store mode 0 makes a .txt file, modes 1 and 2 a .csv file. The seven-day name is the
    // weekday alone, whatever the date format.
    const Case cases[] = {
        {AuditRolloverMode::KeepAllLogs, 0, 2, "03052026.csv"},
        {AuditRolloverMode::KeepAllLogs, 1, 2, "05032026.csv"},
        {AuditRolloverMode::KeepAllLogs, 0, 1, "03052026.csv"},
        {AuditRolloverMode::KeepAllLogs, 0, 0, "03052026.txt"},
        {AuditRolloverMode::SevenDay, 1, 0, "Thu.txt"},
    };
    for (const Case& c : cases) {
        state.auditRolloverMode = c.rollover;
        state.auditDateFormat = c.date_format;
        state.auditStoreMode = c.store_mode;
        EXPECT_EQ(AuditFileName(context, clock.Now()), state.folders[kAuditDir] + c.name);
    }
}

TEST_F(AuditTest, DailyRollRestartsAWeekdayFileEmpty) {
    state.auditRolloverMode = AuditRolloverMode::SevenDay;
    state.auditStoreMode = 0;
    // The fixture's clock starts on a Wednesday, so this is the file that today's roll will open.
    folder.WriteFile("audit/Wed.txt", "last week\n");
    RollAuditFile(context, false);  // start-up keeps the file
    EXPECT_EQ(folder.ReadFile("audit/Wed.txt"), "last week\n");
    EXPECT_TRUE(Logged("Opened new audit file " + state.folders[kAuditDir] + "Wed.txt"));
    // A weekday name comes round again after seven days, so a daily roll must empty the file or
    // last week's lines would mix with today's.
    RollAuditFile(context, true);
    EXPECT_TRUE(folder.Exists("audit/Wed.txt"));
    EXPECT_EQ(folder.ReadFile("audit/Wed.txt"), "");
}

TEST_F(AuditTest, SummaryMentionsADayStartedLateOnlyTheFirstTime) {
    state.sendAudit = true;
    state.sendAuditTo.Set("postmaster@example.test");
    std::vector<std::string> reports;
    services.postAuditSummary = [&](const std::string& to, const std::string& report) {
        EXPECT_EQ(to, "postmaster@example.test");
        reports.push_back(report);
    };
    // The start-up roll posts no summary: three rolls give two reports.
    RollAuditFile(context, false);
    // Index 0 means something different in each array: POP clients in peaks, external recipients
    // in bytes. The 3 * 1024 * 1024 bytes are reported as 3145728 and as 3Mb.
    runtime.audit.peaks[0] = 3;
    runtime.audit.peakTimes[0] = kStart;
    runtime.audit.bytes[0] = 3 * 1024 * 1024;
    // One day, one hour and two minutes, which the report must give back in those words.
    clock.AdvanceSeconds(86400 + 3600 + 120);
    RollAuditFile(context, true);
    clock.AdvanceSeconds(86400);
    RollAuditFile(context, true);
    ASSERT_EQ(reports.size(), 2u);
    const std::string late =
        "The auditor was started during the day and some statistics may not\r\n";
    EXPECT_NE(reports[0].find(late), std::string::npos);
    EXPECT_EQ(reports[1].find(late), std::string::npos);
    EXPECT_NE(reports[0].find("Veltrane has been active for 1 day 1 hour 2 minutes\r\n"),
              std::string::npos);
    EXPECT_NE(
        reports[0].find("\r\nData sent to external recipients: 0 messages in 3145728 bytes (3Mb)"),
        std::string::npos);
    EXPECT_NE(
        reports[0].find("Peak POP clients connected: 3 recorded Wed Dec 16 10:00:00 2026\r\n"),
        std::string::npos);
    EXPECT_NE(reports[0].find("Peak IMAP clients connected: No data recorded\r\n"),
              std::string::npos);
    // The peak of 3 was in the first report only, so a summary also starts the counts afresh.
    EXPECT_NE(reports[1].find("Peak POP clients connected: No data recorded\r\n"),
              std::string::npos);
}

TEST_F(AuditTest, TurningTheTrailOffClosesAndZeroes) {
    state.enableAudit = true;
    RestartAuditAfterUpdate(context);
    EXPECT_TRUE(runtime.audit.open.load());
    // A mark that must be gone after the second call, which sees the trail switched off, closes
    // the file and zeroes the peaks.
    runtime.audit.peaks[2] = 7;
    state.enableAudit = false;
    RestartAuditAfterUpdate(context);
    EXPECT_FALSE(runtime.audit.open.load());
    EXPECT_EQ(runtime.audit.peaks[2].load(), 0);
}

TEST_F(AuditTest, EnabledEventsWriteOneLineEachInTheStoreModesForm) {
    SetAuditContext(&context);
    struct Event {
        int code;
        const char* name;  // the console's name of its switch
        const char* user;
        const char* detail;
        long long number;
    };
    // Several codes can share a switch: 5 and 800 both depend on "Security events".
    const Event events[] = {
        {0, "Veltrane startup/shutdown", "", "", 0},
        {3, "Kavrin client connect/disconnect", "127.0.0.1", "", 0},
        {5, "Security events", "127.0.0.1", "", 0},
        {7, "SMTP mail received for delivery", "a@x.test", "Multiple recipients", 1234},
        {8, "Mail sent to external recipient", "mx.x.test", "TCP/IP Error", 0},
        {11, "Mail sent to named remote domain", "relay.test", "", 2},
        {14, "Mail sent to local recipient", "bob", "", 99},
        {18, "Remote user update event", "bob", "User updated password", 0},
        {22, "Message print", "bob", "", 0},
        {200, "SMTP client connect/disconnect", "127.0.0.1", "", 0},
        {601, "Mail collection from POP host", "pop.x.test", "", 3},
        {800, "Security events", "bob", "", 0},
        {1101, "POP client download", "bob", "", 4},
    };
    const auto& names = common::kAuditEventNames;
    const char* const when = "Wed Dec 16 10:00:00 2026";
    // Each form spelled out once, so that a change of layout is seen here.
    const std::string forms[] = {
        std::string("Wed Dec 16 10:00:00 2026     7 ") + "a@x.test" + std::string(32, ' ') + " " +
            "Multiple recipients" + std::string(41, ' ') + " " + "        1234\r\n",
        "Wed Dec 16 10:00:00 2026,7,a@x.test,Multiple recipients,1234\r\n",
        "Time=Wed Dec 16 10:00:00 2026,Event=7,User=a@x.test,Detail=Multiple recipients,"
        "Number=1234\r\n",
    };
    // In mode 0 the fields are padded to fixed widths: the user to 40 (8 + 32), the detail to 60
    // (19 + 41) and the number to 12, right-aligned. Modes 1 and 2 use commas, and mode 2 also
    // names each field.
    for (int mode = 0; mode < 3; ++mode) {
        state.auditStoreMode = mode;
        // ReadFile takes a path relative to the test folder, so the folder and the slash after it
        // are cut off.
        std::string file = AuditFileName(context, clock.Now()).substr(folder.path().size() + 1);
        for (const Event& e : events) {
            SCOPED_TRACE(std::to_string(mode) + " " + e.name);
            // With every switch off and then only one turned on, a line can appear only if the
            // code belongs to the switch named in the table.
            for (auto& enabled : state.auditEventEnabled) enabled = false;
            RollAuditFile(context, true);  // a daily roll starts the file empty
            AuditEventHook(e.code, e.user, e.detail, e.number);
            EXPECT_EQ(folder.ReadFile(file), "");  // its switch is off
            const auto named =
                std::find(std::begin(names), std::end(names), std::string_view(e.name));
            // Stops before an unknown name could turn into an index past the end of the switches.
            ASSERT_NE(named, std::end(names));
            state.auditEventEnabled[named - std::begin(names)] = true;
            AuditEventHook(e.code, e.user, e.detail, e.number);
            // The line end comes from the hook, as FormatAuditLine returns the line without it.
            std::string expected =
                e.code == 7 ? forms[mode]
                            : FormatAuditLine(mode, when, e.code, e.user, e.detail, e.number) +
                                  "\r\n";
            EXPECT_EQ(folder.ReadFile(file), expected);
        }
    }
    // A delimiter inside a field cannot split the line.
    EXPECT_EQ(FormatAuditLine(1, when, 7, "a,b", "x\r\ny", 1),
              "Wed Dec 16 10:00:00 2026,7,a b,x  y,1");
    // The context belongs to the fixture, which is destroyed after this test, so the hook must not
    // keep pointing to it.
    SetAuditContext(nullptr);
}

}  // namespace
}  // namespace veltrane::engine
