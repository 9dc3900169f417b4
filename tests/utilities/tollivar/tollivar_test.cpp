/*
 * Checks the parts of Tollivar that can be tested without a real tray: reading the command line,
 * writing the trigger file, playing icon animations, postponing scans and resolving clicks on the
 * icon. Settings go from the parsed line through the installed-path step, and the resulting
 * options string is what the trigger file holds. The animation tests drive time by hand: FakeHost
 * records icons and timers, and each direct tick call stands for one timer event. Expected frame
 * lists therefore depend on the exact number and order of ticks.
 */
#include <gtest/gtest.h>

#include <map>

#include "tests/support/sys_temp_folder.h"
#include "utilities/tollivar/tray_animation.h"
#include "utilities/tollivar/trigger_file.h"

namespace veltrane::tollivar {
namespace {

// Switches are taken with "/" or "-" and in either letter case. In the second row 1110 is kept
// although /o=0001 follows, an empty /o= leaves the default options, and 40 digits are cut to 32.
// Quotes group text only when they open the argument: in the fourth row the quote after /f= stays
// in the path.
TEST(TollivarCommandLine, Switches) {
    struct Case {
        std::string line;
        std::string path;
        std::string options;
    } cases[] = {
        {"tollivar.exe /o=0100 -F=C:\\Poll\\~POLL.TMP", "C:\\Poll\\~POLL.TMP", "0100"},
        {"tollivar /O=1110 x /o=0001", std::string(kDefaultTriggerPath), "1110"},
        {"tollivar \"/f=/srv/poll dir/~POLL.TMP\"", "/srv/poll dir/~POLL.TMP", "1110"},
        {"tollivar /f=\"/srv/poll dir/~POLL.TMP\"", "\"/srv/poll dir/~POLL.TMP", "1110"},
        {"tollivar /o= /x=1", std::string(kDefaultTriggerPath), "1110"},
        {"tollivar /o=" + std::string(40, '1'), std::string(kDefaultTriggerPath),
         std::string(32, '1')},
        {"tollivar /o=1 \"/f=open", std::string(kDefaultTriggerPath), "1110"},  // "/o=1" is 4 chars
    };
    // Index 6 is the row with the unclosed quote, whose /o=1 must be read while its /f= is
    // dropped. The override goes by position, so a row inserted above it would move the change to
    // the wrong case.
    cases[6].options = "1";
    for (const auto& c : cases) {
        const auto s = ParseTollivarCommandLine(c.line);
        EXPECT_EQ(s.triggerPath, c.path) << c.line;
        EXPECT_EQ(s.options, c.options) << c.line;
    }
}

// Only the built-in default path is replaced. A path given with /f= stays, and a base folder with
// or without a trailing slash gives the same result, with one separator.
TEST(TollivarCommandLine, TheBuiltInPathGivesWayToTheInstalledTriggerFile) {
    struct Case {
        std::string line, base, path;
    } cases[] = {
        {"tollivar", "/srv/veltrane", "/srv/veltrane/Tollivar/~POLL.TMP"},
        {"tollivar", "/srv/veltrane/", "/srv/veltrane/Tollivar/~POLL.TMP"},
        {"tollivar", "", std::string(kDefaultTriggerPath)},  // nothing registered
        {"tollivar /f=/tmp/x/~POLL.TMP", "/srv/veltrane", "/tmp/x/~POLL.TMP"},
    };
    for (const auto& c : cases) {
        TollivarSettings s = ParseTollivarCommandLine(c.line);
        UseInstalledTriggerFile(s, c.base);
        EXPECT_EQ(s.triggerPath, c.path) << c.line << " " << c.base;
    }
}

TEST(TriggerFile, ContentIsTheOptionsAloneAndReplacesAnEarlierFile) {
    test::TempFolder folder;
    const std::string path = folder.Path("~POLL.TMP");
    ASSERT_TRUE(WriteTriggerFile(path, "1110"));
    ASSERT_TRUE(WriteTriggerFile(path, "0001"));
    EXPECT_EQ(folder.ReadFile("~POLL.TMP"), "0001");
    // Writing empty options still leaves a file behind, emptied of the earlier "0001", so its
    // existence and its content are checked separately.
    ASSERT_TRUE(WriteTriggerFile(path, ""));
    EXPECT_TRUE(folder.Exists("~POLL.TMP"));
    EXPECT_EQ(folder.ReadFile("~POLL.TMP"), "");
    // No folder is made, and a drive path is refused.
    EXPECT_FALSE(WriteTriggerFile(folder.Path("missing/~POLL.TMP"), "1"));
    EXPECT_FALSE(folder.Exists("missing"));
    EXPECT_FALSE(WriteTriggerFile(kDefaultTriggerPath, "1110"));
}

// Records what the animations ask of the tray. Starting a timer whose id already runs overwrites
// its step, and StopTimer reports true only if that id was running, so an empty map means that no
// timer was left behind.
struct FakeHost : TrayIconHost {
    std::vector<IconId> shown;
    std::map<int, int> timers;  // id -> step
    std::string tip;
    bool timersWork = true;
    void ShowIcon(const IconId& icon) override { shown.push_back(icon); }
    bool StartTimer(int id, int ms) override {
        if (!timersWork) return false;
        timers[id] = ms;
        return true;
    }
    bool StopTimer(int id) override { return timers.erase(id) > 0; }
    void SetTip(std::string_view t) override { tip = t; }
};

TEST(TollivarTray, SuccessPlaysOnceAndReturnsToTheIcon) {
    FakeHost host;
    TollivarTrayAnimation tray(host, "IDI_TRAYICON");
    tray.PlayResult(true);
    // Indexing the map with an id that is not running would insert it with step 0, so this check
    // fails if the timer was never started, and the id would then count as present in the loop
    // below.
    EXPECT_EQ(host.timers[kAnimationTimer], 50);
    // Frames 141 to 153 take 13 ticks and one more brings the icon back. The limit of 20 only
    // keeps a timer that is never stopped from hanging the test.
    for (int i = 0; i < 20 && host.timers.count(kAnimationTimer); ++i) tray.OnTimer();
    std::vector<IconId> expected = {"IDI_TRAYICON"};
    for (int id = 141; id <= 153; ++id) expected.push_back(std::to_string(id));
    expected.push_back("IDI_TRAYICON");
    EXPECT_EQ(host.shown, expected);
    EXPECT_TRUE(host.timers.empty());
}

TEST(TollivarTray, ASecondResultMidwayKeepsTheRunningTimer) {
    FakeHost host;
    TollivarTrayAnimation tray(host, "IDI_TRAYICON");
    tray.PlayResult(true);
    tray.OnTimer();
    tray.OnTimer();  // at frame 142
    tray.PlayResult(false);
    EXPECT_EQ(host.timers[kAnimationTimer], 50);  // still the first step
    tray.OnTimer();
    // The third tick is at index 2 counted from 0: the success frames would show 143 there, and
    // the failure frames show 157. The index is not reset by a second result.
    EXPECT_EQ(tray.Shown(), "157");  // the failure frames, at the running index
}

TEST(PelloranTray, SchemesAndAnimations) {
    FakeHost host;
    PelloranTrayAnimation tray(host);
    // A scheme number without icons falls back to scheme 0.
    tray.SetIconScheme(7);
    EXPECT_EQ(tray.Scheme(), 0);
    EXPECT_EQ(tray.Shown(), "IDI_TRAYICON0");

    // A check animation of scheme 0: 105 to 116 once, 50 ms apart, then the still icon.
    host.shown.clear();
    ASSERT_TRUE(tray.AnimateCheck());
    EXPECT_EQ(host.timers[kAnimationTimer], 50);
    for (int i = 0; i < 15 && host.timers.count(kAnimationTimer); ++i) tray.OnAnimationTick();
    // Starting shows the still icon first (it stops whatever ran).
    std::vector<IconId> expected = {"IDI_TRAYICON0"};
    for (const auto& f : FrameRange(105, 116)) expected.push_back(f);
    expected.push_back("IDI_TRAYICON0");
    EXPECT_EQ(host.shown, expected);

    // Scheme 1's new-mail animation: 164 to 179, then 175 to 179 over and over.
    tray.SetIconScheme(1);
    // Changing the scheme shows an icon of its own, so the record is cleared to begin with what
    // the animation shows.
    host.shown.clear();
    ASSERT_TRUE(tray.AnimateNewMail());
    // The first 16 ticks show 164 to 179, and the other 10 make two rounds of the five frames 175
    // to 179.
    for (int i = 0; i < 16 + 10; ++i) tray.OnAnimationTick();
    expected = {"IDI_TRAYICON1"};
    for (const auto& f : FrameRange(164, 179)) expected.push_back(f);
    for (int round = 0; round < 2; ++round) {
        for (const auto& f : FrameRange(175, 179)) expected.push_back(f);
    }
    EXPECT_EQ(host.shown, expected);
    // A check now fails: the running new-mail animation keeps looping, with the new frames.
    EXPECT_FALSE(tray.AnimateCheck());
    tray.StopAnimation();
    EXPECT_EQ(tray.Shown(), "IDI_TRAYICON1");
    EXPECT_FALSE(tray.NewMailState());
}

TEST(PelloranTray, ScanTimerSkipsAndTip) {
    FakeHost host;
    PelloranTrayAnimation tray(host);
    // An interval of 0 is raised to a step of 60000 ms, and the call returns the id of the timer
    // it started.
    EXPECT_EQ(tray.SetScanInterval(0), kScanTimer);
    EXPECT_EQ(host.timers[kScanTimer], 60000);
    tray.PostponeScans();
    int checks = 0;
    for (int i = 0; i < 6; ++i) tray.OnScanTick([&] { ++checks; });
    EXPECT_EQ(checks, 1);  // five ticks skipped
    // A tick while a timer-started check still runs is dropped.
    tray.OnScanTick([&] {
        ++checks;
        tray.OnScanTick([&] { ++checks; });
    });
    EXPECT_EQ(checks, 2);
    // Each pair is an interval and the ticks skipped after postponing. The count shrinks as the
    // interval grows: 2 gives 3, 10 still gives 1, and 11 gives none.
    const int skips[][2] = {{2, 3}, {3, 2}, {4, 1}, {10, 1}, {11, 0}};
    for (const auto& s : skips) {
        tray.SetScanInterval(s[0]);
        tray.PostponeScans();
        EXPECT_EQ(tray.SkipCount(), s[1]) << s[0];
    }
    tray.SetTip(std::string(80, 't'));
    // FakeHost stores the tip as it gets it, so the cut from 80 to 63 characters happens before
    // the host is called.
    EXPECT_EQ(host.tip.size(), 63u);
}

// The first two arguments must match for a message to be handled. With the sixth argument true the
// default item is a position that counts the 0 entries too, so 2 gives 40002. With it false the
// number is the command itself: 40005 comes back although the menu does not list it.
TEST(TrayMessages, ClicksOnTheIcon) {
    const std::vector<int> menu = {57664, 0, 40002, 0, 57665};
    auto a = ResolveTrayMessage(101, 101, TrayMouseEvent::LeftDoubleClick, true, 2, true, menu);
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.command, 40002);
    a = ResolveTrayMessage(101, 102, TrayMouseEvent::LeftDoubleClick, true, 2, true, menu);
    EXPECT_FALSE(a.handled);
    a = ResolveTrayMessage(101, 101, TrayMouseEvent::RightButtonUp, false, 2, true, menu);
    EXPECT_TRUE(a.handled);
    EXPECT_FALSE(a.showMenu);
    a = ResolveTrayMessage(101, 101, TrayMouseEvent::RightButtonUp, true, -1, true, menu);
    EXPECT_TRUE(a.showMenu);
    a = ResolveTrayMessage(102, 102, TrayMouseEvent::LeftDoubleClick, true, -1, true, menu);
    EXPECT_EQ(a.command, -1);
    a = ResolveTrayMessage(102, 102, TrayMouseEvent::LeftDoubleClick, true, 40005, false, menu);
    EXPECT_EQ(a.command, 40005);
}

}  // namespace
}  // namespace veltrane::tollivar
