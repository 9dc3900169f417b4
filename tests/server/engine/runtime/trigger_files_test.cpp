/*
 * Checks how trigger files found at configured paths are read, consumed and turned into jobs.
 * TriggerMarks reduces an entry's modes, its defaults and the file's content to four marks;
 * ScanTriggerFiles looks at the configured paths, combines the marks and starts the matching work.
 * The fixture replaces the services with counters, so a test writes a file, scans, waits for the
 * jobs and compares counts. The later tests cover what is refused: folders, links, FIFOs and files
 * that cannot be opened.
 */
#include "server/engine/runtime/trigger_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tests/support/engine_fakes.h"

namespace veltrane::engine {
namespace {

using testing::EngineFixture;

// Modes and defaults are matched by position with the four characters of the file: collect, send,
// run the local spooler, recycle requeue files. Without a third argument no default is on.
TollivarPathEntry Entry(std::string path, std::array<int, 4> modes,
                        std::array<bool, 4> defaults = {}) {
    TollivarPathEntry entry;
    entry.path = std::move(path);
    entry.overrides = modes;
    entry.defaults = defaults;
    return entry;
}

// Each position is decided by itself. Mode 2 takes the character from the file, mode 1 sets the
// mark for any file, even an empty one, and mode 0 ignores the character. A default turns its mark
// on although the file says "0".
TEST(TriggerMarks, ModesDecideWhichFlagsCount) {
    using Marks = std::array<bool, 4>;
    struct Case {
        std::array<int, 4> modes;
        std::array<bool, 4> defaults;
        const char* content;
        Marks expected;
    };
    const Case cases[] = {
        {{2, 2, 2, 2}, {}, "1110", {true, true, true, false}},
        {{2, 2, 2, 2}, {}, "0001", {false, false, false, true}},
        {{2, 2, 2, 2}, {}, "1", {true, false, false, false}},      // missing characters are "0"
        {{2, 2, 2, 2}, {}, "11111111", {true, true, true, true}},  // only four are read
        {{1, 0, 0, 0}, {}, "", {true, false, false, false}},       // mode 1: any file at all
        {{2, 0, 2, 2}, {}, "1111", {true, false, true, true}},     // mode 0: the flag is ignored
        {{2, 2, 2, 2},
         {false, true, false, false},
         "0000",
         {false, true, false, false}},                            // default flag
        {{2, 2, 2, 2}, {}, "2x1 ", {false, false, true, false}},  // only "1" is on
    };
    for (const Case& c : cases)
        EXPECT_EQ(TriggerMarks(Entry("x", c.modes, c.defaults), c.content), c.expected)
            << c.content;
}

class TriggerScanTest : public ::testing::Test, public EngineFixture {
  protected:
    // All the switches are on, so what starts depends on the trigger alone; a test turns one off
    // to see its effect.
    void SetUp() override {
        state.enableTollivar = true;
        state.enableSMTPOutExternalDomain = true;
        state.enablePOPCollection = true;
        state.enableETRNClient = true;
        services.popController = [this] { ++collections; };
        services.etrnActivator = [this] { ++activations; };
        // The arguments are added up, not just counted: sends_outside keeps pace with sends only
        // while each call passes 1.
        services.smtpInitiator = [this](int argument) {
            sends_outside += argument;
            ++sends;
            send_after_spool = spools.load() > 0;
        };
        // The pause makes the spooler slow enough to expose a send that does not wait for it: such
        // a send would still see spools at 0 and leave send_after_spool false.
        services.spoolJob[kMailSpooler] = [this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++spools;
        };
        services.clearRequeueFiles = [this] { ++requeues; };
    }
    void SetEntries(std::vector<TollivarPathEntry> entries) {
        state.tollivarPaths.Write(
            [&](std::vector<TollivarPathEntry>& list) { list = std::move(entries); });
    }
    // Waits for the started jobs, so the counters are final when a test reads them. The result
    // tells whether a trigger was found, not whether any work was started.
    bool Scan() {
        bool found = ScanTriggerFiles(context);
        jobs.JoinAll();
        return found;
    }
    // Atomic because the jobs change them on other threads while the test's own thread reads them.
    std::atomic<int> collections{0}, activations{0}, sends{0}, sends_outside{0}, spools{0},
        requeues{0};
    std::atomic<bool> send_after_spool{false};
};

TEST_F(TriggerScanTest, FileIsConsumedOnceAndStartsWhatItsFlagsSay) {
    SetEntries({Entry(folder.Path("trigger.flg"), {2, 2, 2, 2})});
    EXPECT_FALSE(Scan());
    folder.WriteFile("trigger.flg", "1110");
    EXPECT_TRUE(Scan());
    EXPECT_FALSE(folder.Exists("trigger.flg"));
    EXPECT_EQ(collections.load(), 1);
    EXPECT_EQ(activations.load(), 1);
    EXPECT_EQ(sends.load(), 1);
    EXPECT_EQ(sends_outside.load(), 1);  // a send requested from outside
    EXPECT_EQ(spools.load(), 1);
    EXPECT_EQ(requeues.load(), 0);
    EXPECT_TRUE(Logged("Tollivar -> Initiate local processor"));
    EXPECT_TRUE(Logged("Tollivar -> Initiate send"));
    EXPECT_TRUE(Logged("Tollivar -> Initiate collect"));

    // The counters are not reset between the two files, so one more send from outside makes 2
    // while the collections stay at 1.
    folder.WriteFile("trigger.flg", "0001");
    EXPECT_TRUE(Scan());
    EXPECT_EQ(requeues.load(), 1);
    EXPECT_EQ(sends_outside.load(), 2);  // the requeued messages go at once
    EXPECT_EQ(collections.load(), 1);
    EXPECT_TRUE(Logged("Tollivar -> Recycle requeue files"));
    EXPECT_FALSE(Scan());  // consumed
}

// The first file asks for a collection, the second for a collection and a send. The marks are
// merged before anything starts, so the result is one collection, not two.
TEST_F(TriggerScanTest, TwoFilesOnOneTickCombineTheirMarks) {
    SetEntries(
        {Entry(folder.Path("a.flg"), {2, 2, 2, 2}), Entry(folder.Path("B.FLG"), {2, 2, 2, 2})});
    folder.WriteFile("a.flg", "1");
    folder.WriteFile("b.flg", "11");  // found without regard to case
    EXPECT_TRUE(Scan());
    EXPECT_EQ(collections.load(), 1);
    EXPECT_EQ(sends.load(), 1);
    EXPECT_FALSE(folder.Exists("a.flg"));
    EXPECT_FALSE(folder.Exists("b.flg"));
}

TEST_F(TriggerScanTest, LocalFirstRunsTheSpoolerBeforeSending) {
    SetEntries({Entry(folder.Path("t"), {2, 2, 2, 2})});
    state.tollivarLocalMailFirst = true;
    // "011" asks for a send and a local spooler run together, the case in which their order
    // matters.
    folder.WriteFile("t", "011");
    EXPECT_TRUE(Scan());
    EXPECT_EQ(spools.load(), 1);
    EXPECT_EQ(sends.load(), 1);
    EXPECT_TRUE(send_after_spool.load());
}

TEST_F(TriggerScanTest, SendingSwitchedOffStartsNoSend) {
    SetEntries({Entry(folder.Path("t"), {2, 2, 2, 2})});
    state.enableSMTPOutExternalDomain = false;
    folder.WriteFile("t", "01");
    // The trigger still counts as found although its one request is switched off, and no message
    // claims that a send was started.
    EXPECT_TRUE(Scan());
    EXPECT_EQ(sends.load(), 0);
    EXPECT_FALSE(Logged("Tollivar -> Initiate send"));
}

// A send that meets a run in progress says so at level 3 (shown in the log
// window from level 3 on) and starts nothing; the run itself is left alone.
TEST_F(TriggerScanTest, SendDuringARunIsReportedAtLevel3) {
    SetEntries({Entry(folder.Path("t"), {2, 2, 2, 2})});
    std::vector<std::string> shown;
    log.SetOutputs({.window = [&shown](const std::string& line) { shown.push_back(line); }});
    // Returns whether the window showed the refusal. The flag is raised by hand to imitate a run
    // in progress, and the lines are cleared first so that an earlier call cannot answer for this
    // one.
    const auto sendDuringRun = [&](int level) {
        log.Configure({.level = level});
        shown.clear();
        runtime.smtpInitiatorRunning = true;
        folder.WriteFile("t", "01");
        EXPECT_TRUE(Scan());
        return std::any_of(shown.begin(), shown.end(), [](const std::string& line) {
            return line.starts_with("Cannot process outbound mail, spooler already active");
        });
    };
    EXPECT_FALSE(sendDuringRun(kLogInformational));
    EXPECT_TRUE(sendDuringRun(kLogVerbose));
    EXPECT_EQ(sends.load(), 0);
    EXPECT_TRUE(runtime.smtpInitiatorRunning.load());

    // With the flag lowered, the same content starts a send, so it was the running send that held
    // back the earlier ones.
    runtime.smtpInitiatorRunning = false;
    folder.WriteFile("t", "01");
    EXPECT_TRUE(Scan());
    EXPECT_EQ(sends.load(), 1);
}

TEST_F(TriggerScanTest, FolderAtTheTriggerPathIsNoTrigger) {
    // Mode 1 would accept any file without reading it, so the folder is turned away for what it is
    // and not for its content.
    SetEntries({Entry(folder.Path("Tollivar"), {1, 1, 1, 1})});
    folder.MakeFolder("Tollivar");
    EXPECT_FALSE(Scan());
    EXPECT_EQ(collections.load(), 0);
    EXPECT_TRUE(folder.Exists("Tollivar"));
}

// Users may write into the trigger folder: a link (to a file or to a FIFO),
// a FIFO and a second link of a file are left in place, each logged on the
// first tick that meets it, and no tick waits on them.
TEST_F(TriggerScanTest, OnlyAPlainFileIsATrigger) {
    folder.WriteFile("target", "1111");
    ASSERT_EQ(::mkfifo(folder.Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(folder.Path("target").c_str(), folder.Path("to-file").c_str()), 0);
    ASSERT_EQ(::symlink(folder.Path("fifo").c_str(), folder.Path("to-fifo").c_str()), 0);
    // A hard link is a regular file to look at; what gives it away is its link count, which is now
    // 2.
    ASSERT_EQ(::link(folder.Path("target").c_str(), folder.Path("hard").c_str()), 0);
    const char* refused[] = {"to-file", "to-fifo", "fifo", "hard"};
    std::vector<TollivarPathEntry> entries;
    for (const char* name : refused) entries.push_back(Entry(folder.Path(name), {1, 1, 1, 1}));
    SetEntries(entries);
    EXPECT_FALSE(Scan());
    // The second scan meets the same four entries again, and the count of one line for each name
    // below shows that the refusal is not logged a second time.
    EXPECT_FALSE(Scan());
    EXPECT_EQ(collections.load(), 0);
    EXPECT_EQ(folder.ReadFile("target"), "1111");
    const std::vector<std::string> logged = lines.Lines();
    for (const char* name : refused) {
        EXPECT_TRUE(folder.Exists(name)) << name;
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [&](const std::string& line) {
                                    // The whole path is searched for, so the line about "to-fifo"
                                    // is not counted for "fifo" as well.
                                    return line.find("left in place") != std::string::npos &&
                                           line.find(folder.Path(name)) != std::string::npos;
                                }),
                  1)
            << name;
    }
}

// The open is refused as open(2) refuses a file without read permission (a
// mode alone would not do it: the tests run as root in CI).
TEST_F(TriggerScanTest, UnreadableFileStaysForTheNextTick) {
    SetEntries({Entry(folder.Path("t"), {2, 2, 2, 2})});
    folder.WriteFile("t", "1");
    // Stands in for the opening step and refuses with EACCES whatever user the test runs as.
    const TriggerFileOpener refused = [](const sys::Folder&,
                                         std::string_view) -> sys::Result<sys::UniqueFd> {
        return sys::MakeError("Permission denied", EACCES);
    };
    // Scan takes no opener, so the function is called directly, and the jobs have to be joined by
    // hand.
    EXPECT_FALSE(ScanTriggerFiles(context, refused));
    jobs.JoinAll();
    EXPECT_TRUE(folder.Exists("t"));
    EXPECT_EQ(collections.load(), 0);

    EXPECT_TRUE(Scan());  // readable on the next tick: read, consumed, acted on
    EXPECT_FALSE(folder.Exists("t"));
    EXPECT_EQ(collections.load(), 1);
}

}  // namespace
}  // namespace veltrane::engine
