/*
 * Checks how a server log decides where each line goes, how the line is shaped for each
 * destination, and how the log file is opened, rolled over, closed and exported. The fixture
 * installs its own log as the server log, so the free logging functions called by the tests end up
 * in it. A test adjusts the settings, attaches outputs if it needs them, starts the log, writes
 * lines, and then reads back the file, the recorders or the in-memory record. Time comes from a
 * fake clock, which makes dates, rollover names and schedules exact.
 */
#include "server/engine/base/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "server/engine/runtime/log_export.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/sys_fake_clock.h"
#include "tests/support/sys_fifo_guard.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::engine {
namespace {

using test::FakeClock;
using test::TempFolder;
using testing::LineRecorder;
using testing::ReadWholeFile;

// Member order matters: log_ is built from clock_, so the clock must be declared first, and
// folder_ stands before both so that the folder outlives the log writing into it.
class LogTest : public ::testing::Test {
  protected:
    // Nothing is opened yet, which leaves each test free to change settings_ before Start.
    // SetServerLog has to come before any logging, since LogEvent and its wrappers take no log
    // argument.
    void SetUp() override {
        settings_.to_file = true;
        settings_.file = folder_.Path("VELTRANE.LOG");
        SetServerLog(&log_);
    }
    // Configure must come before OpenAtStartup, because the opening depends on the path and modes
    // in the settings.
    void Start(LogSettings settings) {
        log_.Configure(settings);
        log_.OpenAtStartup();
    }
    // has_remote_consoles answers true so that lines are passed on to the remote recorder. Tests
    // that look at messages from the opening itself must call this before Start.
    void AttachOutputs() {
        LogOutputs outputs;
        outputs.window = [this](const std::string& line) { window_.Add(line); };
        outputs.has_remote_consoles = [] { return true; };
        outputs.send_to_remote_consoles = [this](const std::string& line) { remote_.Add(line); };
        log_.SetOutputs(outputs);
    }
    // Reads the file afresh on each call, so a copy taken earlier does not show lines logged
    // later.
    std::string FileText() { return ReadWholeFile(settings_.file); }

    TempFolder folder_;
    FakeClock clock_{1797415200};  // Wed Dec 16 10:00:00 2026 UTC
    ServerLog log_{clock_};
    LogSettings settings_;
    LineRecorder window_;
    LineRecorder remote_;
};

// The file takes a line when its level is not above the configured one; the window also takes
// levels 0 and 1 whatever is configured. With level 2 configured, a level 2 line reaches both and
// a level 3 line reaches neither.
TEST_F(LogTest, LevelsDecideWhichDestinationsGetALine) {
    struct Case {
        int configured;
        int level;
        bool file, window;
    };
    const Case cases[] = {
        {0, 0, true, true}, {0, 1, false, true},  // levels below 2 always reach the window
        {2, 2, true, true}, {2, 3, false, false}, {4, 4, true, true}, {4, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "LogLevel " << c.configured << " line level " << c.level);
        LineRecorder window, remote;
        LogOutputs outputs;
        outputs.window = [&](const std::string& line) { window.Add(line); };
        outputs.has_remote_consoles = [] { return true; };
        outputs.send_to_remote_consoles = [&](const std::string& line) { remote.Add(line); };
        log_.SetOutputs(outputs);
        settings_.level = c.configured;
        Start(settings_);
        // The marker differs for each case, for example "marker 0-1", so a line left in the file
        // by an earlier case cannot satisfy this one.
        std::string marker =
            "marker " + std::to_string(c.configured) + "-" + std::to_string(c.level);
        LogEvent(c.level, marker);
        EXPECT_EQ(FileText().find(marker) != std::string::npos, c.file);
        EXPECT_EQ(window.Contains(marker), c.window);
        EXPECT_TRUE(remote.Contains(marker));  // remote consoles get every level
        auto offline = log_.OfflineLines();
        // Stops the test here if the record is empty, because back() on an empty container is
        // undefined.
        ASSERT_FALSE(offline.empty());
        EXPECT_EQ(offline.back(), marker);  // and so does the in-memory record
        // The callbacks hold references to recorders that end with this iteration, so they must be
        // detached before the log is used again.
        log_.SetOutputs({});
    }
}

// 255 characters pass whole. One more is cut to 249 characters plus the six of " [cut]", which
// makes 255 again. Text after the first CR or LF is dropped, so "A\r\nB" leaves "A" and "\nhidden"
// leaves none of its text.
TEST_F(LogTest, MessageLengthAndLineBreakRules) {
    Start(settings_);
    std::string exact(255, 'x');
    std::string over(256, '?');
    LogEvent(4, exact);
    LogEvent(4, over);
    LogEvent(4, "A\r\nB");
    LogEvent(4, "\nhidden");
    LogEvent(4, "");
    std::string text = FileText();
    // The line break on both sides pins a complete line: a message with extra characters at either
    // end would not match. It also relies on the file already holding text before the message.
    EXPECT_NE(text.find("\r\n" + exact + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n" + std::string(249, '?') + " [cut]\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nA\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\r\nB\r\n"), std::string::npos);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST_F(LogTest, ControlBytesAreShownEscapedInEveryDestination) {
    AttachOutputs();
    Start(settings_);
    // The cut at the first line break comes first: what follows it is gone,
    // not escaped.
    static const char kSent[] = "NOOP \x1b]0;PWNED\x07\x1b[2J tab\there \x7f\0nul caf\xc3\xa9\r\nB";
    // The explicit length keeps the NUL inside the text and drops just the terminator of the
    // literal. Passed as a plain C string, the message would end at that NUL.
    LogEvent(0, std::string_view(kSent, sizeof kSent - 1));
    // Escape, bell, DEL and NUL become a backslash, an x and two hex digits, while the tab and the
    // two UTF-8 bytes of the accented letter stay as they are.
    const std::string shown = "NOOP \\x1b]0;PWNED\\x07\\x1b[2J tab\there \\x7f\\x00nul caf\xc3\xa9";
    EXPECT_NE(FileText().find("\r\n" + shown + "\r\n"), std::string::npos) << FileText();
    // The padding is worked out from the escaped text: it is 55 bytes long here, so 23 spaces
    // follow to reach 78. The accented letter counts as two.
    EXPECT_EQ(window_.Lines().back(), shown + std::string(78 - shown.size(), ' '));
    EXPECT_EQ(remote_.Lines().back(), shown + std::string(78 - shown.size(), ' ') + "\r\n");
    EXPECT_EQ(log_.OfflineLines().back(), shown);
}

// The time comes first, then the date, then the message, and each part can be switched on by
// itself. The day keeps two digits, as "Dec 05" shows.
TEST_F(LogTest, PrefixCarriesTimeAndDate) {
    clock_.SetNow(1797182333);  // Sun Dec 13 17:18:53 2026
    settings_.time = true;
    settings_.date = true;
    Start(settings_);
    LogEvent(0, "both");
    settings_.time = false;
    // Configure alone changes the prefix of the following lines; the open file does not have to be
    // reopened.
    log_.Configure(settings_);
    clock_.SetNow(1796428800 + 5);  // Sat Dec 05 00:00:05 2026
    LogEvent(0, "date only");
    std::string text = FileText();
    EXPECT_NE(text.find("\r\n17:18:53 Dec 13 2026 both\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nDec 05 2026 date only\r\n"), std::string::npos);
}

// Ten characters plus 68 spaces fill 78 columns. The remote copy carries a line break after the
// padding and the window copy carries none. In the file the break follows the text directly, so a
// padded line there would fail the last check.
TEST_F(LogTest, WindowAndRemoteLinesArePaddedButTheFileLineIsNot) {
    AttachOutputs();
    Start(settings_);
    LogEvent(0, "ten chars!");
    std::string padded = "ten chars!" + std::string(68, ' ');
    EXPECT_EQ(window_.Lines().back(), padded);
    EXPECT_EQ(remote_.Lines().back(), padded + "\r\n");
    EXPECT_NE(FileText().find("\r\nten chars!\r\n"), std::string::npos);
}

// Arguments are inserted as plain text and not scanned again, so "%s%n%x" comes out as it went in.
// A format without a placeholder gets the argument appended, "%d" accepts a string, "%%" gives one
// percent sign, and a null argument leaves "%s" standing.
TEST_F(LogTest, FormatWrappersNeverReadTheTextAsAFormat) {
    Start(settings_);
    LogEventFormat(0, "HELO from %s accepted", "%s%n%x");
    LogEventFormat(0, "Using: ", "/base/Safe/");
    LogEventFormat2(0, "%s sent %s", "alice", "hello");
    LogEventFormat3(0, "%s-%s-%s", "a", "b", "c");
    LogEventNumber(0, "Count %d of 100%%", 42);
    LogEventFormat2(0, "Mailbox %s holds %d", "bob", "7");
    LogEventFormat(0, "Nothing: %s", nullptr);
    std::string text = FileText();
    for (const char* expected :
         {"HELO from %s%n%x accepted", "Using: /base/Safe/", "alice sent hello", "a-b-c",
          "Count 42 of 100%", "Mailbox bob holds 7", "Nothing: %s"})
        EXPECT_NE(text.find(std::string("\r\n") + expected + "\r\n"), std::string::npos)
            << expected;
}

// A message too long for a line is shortened to 255 characters ending in a
// mark, never dropped, whichever wrapper built it: text from outside (a
// relay host, a command line) could otherwise hide an event by being long.
// The cut counts the line as shown, and never splits a control byte's
// escape or a UTF-8 character.
TEST_F(LogTest, OverlongMessagesAreShortenedWithAMarkThroughEveryWrapper) {
    AttachOutputs();
    Start(settings_);
    // The mark takes six characters, so a shortened line has room for 249 characters of message.
    const std::string mark = " [cut]";
    const std::string x300(300, 'x');
    struct Case {
        const char* name;
        std::function<void()> log;
        std::string shown;  // the message part of the line
    };
    // In the control byte case, 247 letters leave room for two characters, but an escape needs
    // four, so the result is 253 long. In the UTF-8 case, 248 letters leave room for one byte and
    // the character needs two, giving 254. In the last case 251 letters and one escape make
    // exactly 255, so nothing is cut.
    const Case cases[] = {
        {"LogEvent", [&] { LogEvent(0, "A" + x300); }, "A" + std::string(248, 'x') + mark},
        {"LogEventFormat", [&] { LogEventFormat(0, "B %s end", x300); },
         "B " + std::string(247, 'x') + mark},
        {"LogEventFormat under 256 in all",
         [&] { LogEventFormat(0, "C%s", std::string(251, 'x')); }, "C" + std::string(251, 'x')},
        {"LogEventFormat2", [&] { LogEventFormat2(0, "D%s%s", "y", x300); },
         "Dy" + std::string(247, 'x') + mark},
        {"LogEventFormat3", [&] { LogEventFormat3(0, "E%s%s%s", "1", "2", x300); },
         "E12" + std::string(246, 'x') + mark},
        {"LogEventNumber", [&] { LogEventNumber(0, "F" + x300 + "%d", 7); },
         "F" + std::string(248, 'x') + mark},
        {"control bytes counted as shown",
         [&] { LogEvent(0, std::string(247, 'g') + std::string(10, '\x1b')); },
         std::string(247, 'g') + mark},
        {"a UTF-8 character kept whole",
         [&] { LogEvent(0, std::string(248, 'u') + "\xc3\xa9" + std::string(10, 'y')); },
         std::string(248, 'u') + mark},
        {"255 shown characters stay whole", [&] { LogEvent(0, std::string(251, 'w') + "\x01"); },
         std::string(251, 'w') + "\\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.log();
        // Checks the table itself: an expected text longer than the limit is a mistake in the row,
        // not in the log.
        ASSERT_LE(c.shown.size(), 255u);
        EXPECT_NE(FileText().find("\r\n" + c.shown + "\r\n"), std::string::npos);
        EXPECT_EQ(log_.OfflineLines().back(), c.shown);
        // No padding is expected, since each text in the table is already longer than 78
        // characters.
        EXPECT_EQ(window_.Lines().back(), c.shown);
        EXPECT_EQ(remote_.Lines().back(), c.shown + "\r\n");
    }
}

TEST_F(LogTest, StartupBannerAndStartModes) {
    // The build number is part of the banner written at opening, so it must be set before Start.
    // The old line must be in the file by then as well, to show that start mode 0 appends.
    log_.SetBuild("3454");
    testing::WriteWholeFile(settings_.file, "old line\r\n");
    settings_.start_mode = 0;
    Start(settings_);
    std::string banner =
        "\r\n\r\n****************************************\r\nNew log started Wed Dec 16 10:00:00 "
        "2026\r\n"
        "Veltrane v4.00 Public Alpha 2.02 build "
        "3454\r\n****************************************\r\n\r\n";
    // rfind with position 0 returning 0 means "starts with": the old text stays first and the
    // banner follows it directly.
    EXPECT_EQ(FileText().rfind("old line\r\n" + banner, 0), 0u);
    EXPECT_NE(FileText().find("Information will be logged to " + settings_.file),
              std::string::npos);

    // A live change with start mode 1 empties the file again.
    settings_.start_mode = 1;
    log_.Configure(settings_);
    log_.Reopen();
    std::string text = FileText();
    EXPECT_EQ(text.find("old line"), std::string::npos);
    // After Reopen the file begins with the date line itself. The blank lines, the upper row of
    // stars and the words "New log started" belong to the startup banner.
    EXPECT_EQ(
        text.rfind("Wed Dec 16 10:00:00 2026\r\nVeltrane v4.00 Public Alpha 2.02 build 3454\r\n"
                   "****************************************\r\n\r\n",
                   0),
        0u);
    EXPECT_NE(text.find("Log file " + settings_.file + " started"), std::string::npos);
}

// A handle kept open would go on writing to the removed file, and the name would not come back.
// The exact comparison also shows that a file recreated this way gets no banner, and it is
// readable and writable by its owner alone.
TEST_F(LogTest, PerLineModeOpensTheFileForEachLine) {
    settings_.write_mode = 1;
    Start(settings_);
    EXPECT_TRUE(log_.FileOpen());
    LogEvent(0, "first");
    std::filesystem::remove(settings_.file);  // reappears with the next line
    LogEvent(0, "second");
    EXPECT_EQ(FileText(), "second\r\n");
    EXPECT_EQ(std::filesystem::status(settings_.file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The parent folder does not exist, so the opening fails. The outputs are attached before Start
// because the failure is reported during it, and later lines must still reach the window.
TEST_F(LogTest, UnopenableFileCostsOnlyItsLines) {
    settings_.file = folder_.Path("missing-folder/VELTRANE.LOG");
    AttachOutputs();
    Start(settings_);
    EXPECT_FALSE(log_.FileOpen());
    EXPECT_TRUE(window_.Contains("Failed to open log file - " + settings_.file));
    LogEvent(0, "still shown");
    EXPECT_TRUE(window_.Contains("still shown"));
}

TEST_F(LogTest, RollOverNamesComeFromTimeAndCounter) {
    std::atomic<int> counter{5};
    log_.SetNameCounter(&counter);
    // Both parts of the name are fixed before Start: the clock stands still at this second and the
    // counter begins at 5, which matches the 05 ending the expected name.
    clock_.SetNow(1700000000);
    settings_.roll = true;
    Start(settings_);
    log_.Roll();  // the first call only schedules
    EXPECT_FALSE(folder_.Exists("037uaq05.LOG"));
    ASSERT_NE(log_.NextRollover(), 0);
    LogEvent(0, "before the roll");
    // The clock has not moved since the first call, so Roll does not wait for the scheduled time:
    // once a rollover is scheduled, the next call carries it out. The old text moves to the new
    // name and the live file begins again with a banner.
    log_.Roll();
    ASSERT_TRUE(folder_.Exists("037uaq05.LOG"));
    EXPECT_NE(folder_.ReadFile("037uaq05.LOG").find("before the roll"), std::string::npos);
    EXPECT_EQ(FileText().find("before the roll"), std::string::npos);
    EXPECT_NE(FileText().find("New log started"), std::string::npos);

    // A second roll in the same second picks another name.
    log_.Roll();
    int files = 0;
    // The live log has the same extension, so it is left out of the count. Two remaining files
    // mean that the second roll did not overwrite the first.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        if (entry.path().extension() == ".LOG" && entry.path().filename() != "VELTRANE.LOG")
            ++files;
    EXPECT_EQ(files, 2);
}

TEST_F(LogTest, RollOverScheduleDailyAndWeekly) {
    struct Case {
        int frequency, day, hour;
        TimeValue expected;
        const char* text;
    };
    // Now is Wednesday 16 December 2026, 10:00 UTC.
    const TimeValue wednesday_midnight = 1797415200 - 10 * 3600;
    // Frequency 1 is weekly, with day 0 as Monday, and 0 is daily. Wednesday at 03:00 has already
    // passed at 10:00, so it moves seven days on. The daily row asks for 23:00, still ahead today,
    // and yet tomorrow is expected.
    const Case cases[] = {
        {1, 2, 3, wednesday_midnight + 7 * 86400 + 3 * 3600, "Wed Dec 23 03:00:00 2026"},
        {1, 4, 3, wednesday_midnight + 2 * 86400 + 3 * 3600, "Fri Dec 18 03:00:00 2026"},
        {1, 0, 0, wednesday_midnight + 5 * 86400, "Mon Dec 21 00:00:00 2026"},
        {0, 0, 23, wednesday_midnight + 86400 + 23 * 3600, "Thu Dec 17 23:00:00 2026"},
    };
    settings_.roll = true;
    Start(settings_);
    for (const Case& c : cases) {
        settings_.roll_frequency = c.frequency;
        settings_.roll_day = c.day;
        settings_.roll_time = c.hour;
        log_.Configure(settings_);
        // Each case needs a new log, because the first Roll on a log schedules and the next one
        // would move the file away.
        ServerLog fresh(clock_);
        fresh.Configure(settings_);
        fresh.OpenAtStartup();
        fresh.Roll();
        EXPECT_EQ(fresh.NextRollover(), c.expected) << c.text;
        fresh.Close();
        EXPECT_NE(FileText().find(std::string("Log rollover scheduled for ") + c.text),
                  std::string::npos);
    }
}

// When a half is full, the older one is emptied and reused, so old lines go in blocks and not one
// by one. The test therefore fixes just the newest two lines and that some of the ten are gone.
TEST_F(LogTest, OfflineRecordKeepsTheRecentLinesInTwoHalves) {
    settings_.to_file = false;
    settings_.max_offline_memory = 64;  // halves of 32 bytes
    Start(settings_);
    for (int i = 0; i < 10; ++i) LogEvent(4, "line " + std::to_string(i));
    auto lines = log_.OfflineLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "line 9");
    EXPECT_EQ(lines[lines.size() - 2], "line 8");
    EXPECT_LT(lines.size(), 10u);  // the oldest half was started over

    // A size of zero switches the record off at once: neither the new line nor the earlier ones
    // are returned.
    settings_.max_offline_memory = 0;
    log_.Configure(settings_);
    LogEvent(4, "not kept");
    EXPECT_TRUE(log_.OfflineLines().empty());
}

TEST_F(LogTest, CloseEndsFileOutput) {
    Start(settings_);
    log_.Close();
    LogEvent(0, "after close");
    EXPECT_EQ(FileText().find("after close"), std::string::npos);
}

// Four threads write 200 lines each while this one reopens the file 20 times. The test is mainly
// about finishing without a crash or a deadlock; the final check just looks for the message of a
// reopening.
TEST_F(LogTest, ManyThreadsLogWhileTheFileIsReopened) {
    Start(settings_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LogEvent(4, "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (int i = 0; i < 20; ++i) log_.Reopen();
    // Joining is required before the vector goes away, since destroying a thread that is still
    // joinable ends the program.
    for (auto& thread : threads) thread.join();
    EXPECT_NE(FileText().find("Log file"), std::string::npos);
}

// The export is the file as it stood when asked, replacing whatever held the
// name (in any case, a link included, never followed) by a private file;
// without a log file nothing is written.
TEST_F(LogTest, ExportCopiesTheFileAsItStandsOverTheName) {
    folder_.MakeFolder("base");
    const std::string base = folder_.Path("base");
    // The log has not been started, so there is no file to copy: the export must fail and leave
    // nothing behind.
    EXPECT_FALSE(ExportLog(log_, base).ok());
    EXPECT_FALSE(folder_.Exists("base/EXPORT.LOG"));

    Start(settings_);
    LogEvent(kLogNone, "first line");
    folder_.WriteFile("outside.txt", "kept");
    ASSERT_EQ(
        ::symlink(folder_.Path("outside.txt").c_str(), folder_.Path("base/export.log").c_str()), 0);
    auto exported = ExportLog(log_, base);
    ASSERT_TRUE(exported.ok()) << exported.error().reason;
    LogEvent(kLogNone, "after the export");
    // The copy is read under the lower-case name, so the export has taken over the existing
    // spelling instead of adding EXPORT.LOG beside it. The entry count of one at the end confirms
    // this.
    const std::string copy = ReadWholeFile(folder_.Path("base/export.log"));
    EXPECT_EQ(static_cast<std::int64_t>(copy.size()), *exported);
    // The log has grown since the export, so the copy is compared with the beginning of the file
    // and not with all of it.
    EXPECT_EQ(FileText().substr(0, copy.size()), copy);
    EXPECT_NE(copy.find("first line"), std::string::npos);
    EXPECT_EQ(copy.find("after the export"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(folder_.Path("outside.txt")), "kept");
    struct stat st;
    // lstat looks at the name itself. With stat, a link left in place would pass as the regular
    // file it points to.
    ASSERT_EQ(::lstat(folder_.Path("base/export.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(base),
                            std::filesystem::directory_iterator()),
              1);
}

// The export opens the log file by its name under the log's lock: a FIFO
// put in its place would hold that lock, and with it every thread that logs.
// The export fails at once instead, naming the file.
TEST_F(LogTest, AnExportNeverWaitsOnAFifoInTheLogFilesPlace) {
    folder_.MakeFolder("base");
    Start(settings_);
    LogEvent(kLogNone, "first line");
    // The log is already running when its file is swapped for a FIFO under the same name. Opening
    // a FIFO for reading normally blocks until a writer appears.
    std::filesystem::remove(settings_.file);
    ASSERT_EQ(::mkfifo(settings_.file.c_str(), 0600), 0);
    auto exported = test::WithoutWaitingOn(settings_.file,
                                           [&] { return ExportLog(log_, folder_.Path("base")); });
    ASSERT_FALSE(exported.ok());
    EXPECT_NE(exported.error().reason.find("not a regular file: " + settings_.file),
              std::string::npos)
        << exported.error().reason;
    EXPECT_FALSE(folder_.Exists("base/EXPORT.LOG"));
}

}  // namespace
}  // namespace veltrane::engine
