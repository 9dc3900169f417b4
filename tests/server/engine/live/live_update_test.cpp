// Delta files as files: the check and split, the scan's order and
// deletions, failures, and the start-up clean-up.
#include "server/engine/live/live_update.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sys/file.h"
#include "tests/server/engine/fault_points.h"
#include "tests/server/engine/live_update_fixture.h"

namespace veltrane::engine {
namespace {

// Each test here works on whole files: it writes .dlt files into the fixture's folder, runs a scan
// or the clean-up, and reads the outcome from `state`, the recorded log lines and the files that
// remain.
class LiveUpdateTest : public testing::LiveUpdateFixture {
  protected:
    // Built after the base constructor has made the global structures and destroyed before the
    // base destructor frees them. One object serves the whole test, so what a scan remembers about
    // a failed or applied file is still there at the next scan.
    LiveUpdate update{context};
};

TEST_F(LiveUpdateTest, FileCheckAndSplit) {
    struct Case {
        const char* name;
        std::string content;
        bool applied;
        const char* failure;
    };
    // Two of the failing rows for bad bytes, and the one without a comma, open with a valid
    // LogTime line. Applying lines one by one as they are read would leave LogTime set there; the
    // whole file has to pass before its first line counts.
    const Case cases[] = {
        {"console file", "SRC,Veltrane Admin\r\nSET,LogTime,1\r\n", true, nullptr},
        {"blank lines and no final line end", "SRC,Veltrane Admin\r\n\r\n\r\nSET,LogTime,1", true,
         nullptr},
        {"LF-only line ends", "SRC,Veltrane Admin\nSET,LogTime,1\n", true, nullptr},
        {"lower-case verb", "set,logtime,1\r\n", true, nullptr},
        {"empty file", "", false, "Update file contains invalid line"},
        {"control byte after a good line", "SET,LogTime,1\r\nSET,LogDate,1\x01\r\n", false,
         "Update file contains invalid data"},
        {"DEL byte", "SET,LogTime,1\r\nSET,PrePingHost,a\x7f\r\n", false,
         "Update file contains invalid data"},
        // A line copied from a configuration file keeps its bytes as read.
        {"tab and bytes above 0x7E", "SET,LogTime,1\r\nSET,PrePingHost,caf\xe9\th\xc3\xb6\r\n",
         true, nullptr},
        {"line without comma", "SET,LogTime,1\r\nNOCOMMA\r\n", false,
         "Update file contains invalid line"},
    };
    for (const Case& c : cases) {
        // Both are reset for each row: LogTime must start false to tell an applied file from a
        // refused one, and two rows expect the same failure text, so an earlier row's line must
        // not satisfy a later one.
        state.log.time = false;
        lines.Clear();
        folder.WriteFile("1.dlt", c.content);
        // A scan of its own: a failed file is passed over until it changes.
        LiveUpdate scan{context};
        scan.ScanUpdateRequests();
        // An applied file is deleted; a failed one stays, nothing of it applied.
        EXPECT_EQ(folder.Exists("1.dlt"), !c.applied) << c.name;
        EXPECT_EQ(state.log.time, c.applied) << c.name;
        if (c.failure) {
            EXPECT_TRUE(Logged(c.failure)) << c.name;
        }
        // Clears away what a failed row left behind. After an applied row the file is already
        // gone, and remove then just returns false.
        std::filesystem::remove(folder.Path("1.dlt"));
    }
}

TEST_F(LiveUpdateTest, WaitingFilesAreAppliedInNameOrderAndDeleted) {
    // Written out of order and in mixed case on purpose. By byte value 'B' (0x42) sorts before 'a'
    // (0x61), which would run 0000000B first and leave HouseKeeping at 1; the expected 2 needs an
    // order that ignores case.
    folder.WriteFile("0000000B.DLT", "SET,HouseKeeping,2\r\n");
    folder.WriteFile("0000000a.dlt", "SET,HouseKeeping,1\r\n");
    folder.WriteFile("0000000C.dlt", "SRC,Veltrane Admin\r\n");
    update.ScanUpdateRequests();
    EXPECT_EQ(state.houseKeeping.load(), 2);
    for (const char* name : {"0000000a.dlt", "0000000B.DLT", "0000000C.dlt"})
        EXPECT_FALSE(folder.Exists(name));
    EXPECT_TRUE(Logged("Configuration update request detected"));
    EXPECT_TRUE(Logged("Completed updates from " + folder.path() + "/0000000C.dlt"));
    auto recorded = lines.Lines();
    // Gives the index of the first line equal to the text, or the count of lines if there is none.
    // A left-hand text that was not logged therefore fails its EXPECT_LT.
    auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < recorded.size(); ++i)
            if (recorded[i] == text) return i;
        return recorded.size();
    };
    EXPECT_LT(at("Processing update file 0000000a.dlt"), at("Processing update file 0000000B.DLT"));
    EXPECT_LT(at("Processing update file 0000000B.DLT"), at("Processing update file 0000000C.dlt"));
}

TEST_F(LiveUpdateTest, FailingFileStaysAndIsLoggedOncePerChange) {
    folder.WriteFile("5.dlt", "SET,LogTime,1\r\nbad\x01\r\n");
    // The first scan logs the failure; the next two meet the same unchanged file and must pass
    // over it in silence.
    for (int tick = 0; tick < 3; ++tick) update.ScanUpdateRequests();
    int failures = 0;
    for (const auto& line : lines.Lines()) failures += line == "Update file contains invalid data";
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(folder.Exists("5.dlt"));
    EXPECT_FALSE(state.log.time);

    // The content shrinks from 21 bytes to 15, so the scan takes the file for a changed one and
    // tries it again.
    folder.WriteFile("5.dlt", "SET,LogTime,1\r\n");  // mended by hand: a new size
    update.ScanUpdateRequests();
    EXPECT_TRUE(state.log.time);
    EXPECT_FALSE(folder.Exists("5.dlt"));
}

TEST_F(LiveUpdateTest, AppliedFileThatCannotBeDeletedIsNeverAppliedAgain) {
    // Deletion is made to fail until the fault point is switched off below, so the applied file is
    // still in the folder at each of the three scans.
    testing::FailAtFaultPoint(FaultPoint::kDeleteDeltaFile);
    folder.WriteFile("7.dlt", "ADD,ParseToField,X-To\r\n");
    for (int tick = 0; tick < 3; ++tick) update.ScanUpdateRequests();
    EXPECT_EQ(state.parseTo.Snapshot().size(), 1u);
    EXPECT_TRUE(folder.Exists("7.dlt"));
    testing::FailAtFaultPoint(FaultPoint::kDeleteDeltaFile, false);
    // With deletion working again, this scan only has to finish the job: the file goes, and the
    // list keeps its single entry because the line is not run a second time.
    update.ScanUpdateRequests();
    EXPECT_FALSE(folder.Exists("7.dlt"));
    EXPECT_EQ(state.parseTo.Snapshot().size(), 1u);
}

// A delta file is an entry of the base folder: one named "sub\\1.dlt" beside
// a link "sub" to a folder elsewhere, or a link itself, is never read or
// removed through it, at the scan or at the start-up clean-up.
TEST_F(LiveUpdateTest, NamesAndLinksAreNeverFollowedOutOfTheBaseFolder) {
    folder.MakeFolder("outside");
    folder.WriteFile("outside/1.dlt", "SRC,Veltrane Admin\r\nSET,LogTime,1\r\n");
    // Asserted, not just expected: without the links the checks below would pass without having
    // tried anything.
    ASSERT_EQ(::symlink(folder.Path("outside").c_str(), folder.Path("sub").c_str()), 0);
    ASSERT_EQ(::symlink(folder.Path("outside/1.dlt").c_str(), folder.Path("2.dlt").c_str()), 0);
    // On POSIX a backslash is an ordinary character in a file name, so this is one entry of the
    // base folder. Were it turned into a slash, the path would lead through the link to
    // outside/1.dlt.
    folder.WriteFile("sub\\1.dlt", "SRC,Veltrane Admin\r\n");
    for (int tick = 0; tick < 2; ++tick) update.ScanUpdateRequests();
    // The clean-up has its own chance to go astray: outside/1.dlt starts with the console's SRC
    // line, which is what marks a file for removal.
    update.CleanAdminUpdateFiles();
    EXPECT_FALSE(state.log.time);
    EXPECT_TRUE(folder.Exists("outside/1.dlt"));
    EXPECT_TRUE(folder.Exists("sub\\1.dlt"));
    EXPECT_TRUE(folder.Exists("2.dlt"));
    int failures = 0;
    for (const auto& line : lines.Lines())
        failures += line == "Failed to open update configuration file";
    EXPECT_EQ(failures, 2);  // each once
}

TEST_F(LiveUpdateTest, StartUpCleanUpRemovesOnlyTheConsolesFiles) {
    folder.WriteFile("1.dlt", "SRC,Veltrane Admin\r\nSET,LogTime,1\r\n");
    folder.WriteFile("2.dlt", "SRC,Veltrane Admin\r\n");
    // Differs from 2.dlt only in the CRLF that is lacking after the SRC line, and that alone keeps
    // it from being removed.
    folder.WriteFile("3.dlt", "SRC,Veltrane Admin");  // 18 bytes only
    folder.WriteFile("4.dlt", "SET,LogTime,1\r\n");
    update.CleanAdminUpdateFiles();
    EXPECT_FALSE(folder.Exists("1.dlt"));
    EXPECT_FALSE(folder.Exists("2.dlt"));
    EXPECT_TRUE(folder.Exists("3.dlt"));
    EXPECT_TRUE(folder.Exists("4.dlt"));
    EXPECT_TRUE(Logged("Removing Veltrane generated update file: 1.dlt"));
}

TEST_F(LiveUpdateTest, LogLevelChangesWhatReachesTheFile) {
    state.log.to_file = true;
    state.log.file = folder.Path("norvik.log");
    state.log.level = kLogDiagnostic;
    log.Configure(state.log);
    log.OpenAtStartup();
    folder.WriteFile("1.dlt", "SRC,Veltrane Admin\r\nSET,LogLevel,1\r\n");
    update.ScanUpdateRequests();
    EXPECT_EQ(log.Settings().level, kLogLimited);
    LogEvent(kLogVerbose, "verbose after the change");
    LogEvent(kLogLimited, "limited after the change");
    // Read while the log is still open, so the lines must have reached the file without the help
    // of Close.
    std::string file = folder.ReadFile("norvik.log");
    EXPECT_NE(file.find("Log level set to limited"), std::string::npos);
    // The limited line logged after this one does arrive, which shows that the new level holds the
    // verbose line back and not a log that stopped writing.
    EXPECT_EQ(file.find("verbose after the change"), std::string::npos);
    EXPECT_NE(file.find("limited after the change"), std::string::npos);
    log.Close();
}

}  // namespace
}  // namespace veltrane::engine
