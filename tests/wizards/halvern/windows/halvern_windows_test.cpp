// Halvern's pages driven off the screen: the older sample is converted in
// the status dialog, its log and the summary are saved, and the converted
// files take the place of the old ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_helpers.h"
#include "tests/platform/ui/ui_test_app.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/wizards_windows_helpers.h"
#include "wizards/halvern/windows/halvern_pages.h"
#include "wizards/shell/wizard_files.h"

namespace veltrane::wizards {
namespace {

namespace fs = std::filesystem;
namespace ids = halvern_ids;

using Panel = test::RecordingPanel;

using test::Press;

// Binary mode keeps CRLF as stored, so two files compare byte for byte. A file that cannot be
// opened gives an empty string and no error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file of config whatever the letter case of its name.
std::string ReadConfig(const std::string& config, const std::string& name) {
    // A missing entry and an empty file both come back as an empty string, so a caller that needs
    // the file must check for that.
    auto found = FindEntryNoCase(config, name);
    return found ? ReadAll(found->string()) : std::string();
}

// Copies the texts in list order, so the result can still be compared after the dialog has closed.
std::vector<std::string> ListLines(ui::Dialog& d, int id) {
    auto* list = d.GetDlgItemAs<ui::ListBox>(id);
    std::vector<std::string> lines;
    for (int i = 0; i < list->GetCount(); ++i) lines.push_back(list->GetText(i));
    return lines;
}

// Saves through the save-file dialog that opens next.
std::function<void(ui::Dialog&)> SaveAs(const std::string& path) {
    // The path is captured by value because the closure runs later, when the caller's temporary
    // string is gone.
    return [path](ui::Dialog& d) {
        d.SetDlgItemText(ui::FileDialog::kIdFileName, path);
        Press(d, ui::kIdOk);
    };
}

// The answers that lead to the status dialog and leave it with "&Continue >>"
// once its conversion is done; `done` sees the dialog first. Then `rest`.
std::vector<std::function<void(ui::Dialog&)>> ThroughTheStatusDialog(
    unsigned& timer, std::function<void(ui::Dialog&)> done,
    std::vector<std::function<void(ui::Dialog&)>> rest) {
    // The order is that of the pages: two that take OK at once, the backup page, then the status
    // dialog. A page added to the wizard before the status dialog needs an entry here, or the
    // later answers reach the wrong dialogs.
    std::vector<std::function<void(ui::Dialog&)>> answers = {
        [](ui::Dialog& d) {
            test::ExpectHelpCoversNothing(d);
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& d) {
            test::ExpectHelpCoversNothing(d);
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& d) {
            test::ExpectHelpCoversNothing(d);
            // OK stays disabled on this page until the box is ticked, so the tick has to come
            // first.
            Press(d, ids::kBackedUp);
            Press(d, ui::kIdOk);
        },
        [&timer, done](ui::Dialog& d) {
            // The timer's closure outlives this answer, so it keeps its own copy of the pointer.
            // The timer id is held by reference and must live in the test until the wizard
            // returns.
            ui::Dialog* status = &d;
            // OK becomes enabled when the conversion is done. Until then each tick returns without
            // touching the dialog, and the answer itself returns at once so that the conversion
            // can go on.
            ui::Application::Instance()->SetTimer(timer, 10, [&timer, done, status] {
                if (!status->GetDlgItem(ui::kIdOk)->IsWindowEnabled()) return;
                // The timer goes first: `done` may process pending events, and a tick arriving
                // there would enter this closure a second time.
                ui::Application::Instance()->KillTimer(timer);
                // `done` reads the controls while the dialog still exists; the press after it
                // closes the page.
                done(*status);
                Press(*status, ui::kIdOk);
            });
        },
    };
    answers.insert(answers.end(), rest.begin(), rest.end());
    return answers;
}

// Converts the older sample; VELTRANE_HALVERN_BASE keeps the result where
// the end-to-end test starts the server on it.
TEST(HalvernWindows, ConvertsTheOlderSample) {
    ui::testing::TestApp();
    test::TempFolder temp;
    const char* kept = std::getenv("VELTRANE_HALVERN_BASE");
    const std::string base = kept ? kept : temp.Path("old base");
    fs::create_directories(base);
    // The sample lies in data/old beside the windows folder, found from this source file's own
    // path. Overwriting matters for a kept base, which may still hold files of an earlier run.
    fs::copy(fs::path(__FILE__).parent_path().parent_path() / "data" / "old", base,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string config = base + "/config";
    // Read before the wizard starts, because the swap gives this file another name; the copy is
    // compared with Veltrane.bwz at the end.
    const std::string oldMain = ReadConfig(config, "Veltrane.dat");
    // Stops here when the sample is missing. Otherwise two empty strings would compare equal below
    // and the test would prove nothing.
    ASSERT_FALSE(oldMain.empty());

    std::vector<std::string> events;
    unsigned timer = 7321;
    Panel panel;
    // This run should need no message box. If one appears the test fails, but the box still gets
    // its default answer so that the run does not hang on it.
    auto messageHook = ui::SetMessageBoxHook([](const ui::MessageBoxRequest& r) {
        ADD_FAILURE() << "unexpected box: " << r.text;
        return r.defaultAnswer;
    });
    // Each closure answers the next modal dialog that opens, so the list is the path through the
    // wizard, including the step back and the two file dialogs. A file dialog's answer stands
    // right after the page that opens it.
    ui::ModalChain chain({
        [](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, 134);
            Press(d, ui::kIdOk);
        },
        [&](ui::Dialog& d) {
            // The base handed to RunUpgradeWizard as its first argument is already filled in when
            // the page opens.
            EXPECT_EQ(d.GetDlgItemText(kIdBaseDirectoryField), base);
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, 164);
            // The page opens with OK disabled, and the tick alone enables it. Leaving through
            // Previous then drops the tick, which the second visit checks.
            EXPECT_FALSE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());
            Press(d, ids::kBackedUp);
            EXPECT_TRUE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());
            Press(d, kIdPrevious);
        },
        [&](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, 150);
            // Going back keeps the directory, so OK can be pressed again without typing.
            EXPECT_EQ(d.GetDlgItemText(kIdBaseDirectoryField), base);
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, 164);
            EXPECT_FALSE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());  // asked again
            Press(d, ids::kBackedUp);
            Press(d, ui::kIdOk);
        },
        [&](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, 165);
            // The conversion runs on this thread: look again until it is done.
            ui::Dialog* status = &d;
            ui::Application::Instance()->SetTimer(timer, 10, [&, status] {
                // An enabled OK is the sign that the conversion has ended; the status line and the
                // events are read only after it.
                if (!status->GetDlgItem(ui::kIdOk)->IsWindowEnabled()) return;
                ui::Application::Instance()->KillTimer(timer);
                EXPECT_EQ(status->GetDlgItemText(ids::kStatusLine), "File conversion completed");
                events = ListLines(*status, ids::kEvents);
                // The presses are posted so that they run outside the timer's callback. Save opens
                // a file dialog, which the next entry of the chain answers, and OK then leaves the
                // status page.
                ui::Application::PostClosure([status] {
                    Press(*status, ids::kSave);
                    Press(*status, ui::kIdOk);
                });
            });
        },
        SaveAs(temp.Path("log.txt")),
        [](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, 166);
            Press(d, ui::kIdOk);
        },
        [&](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, 163);
            EXPECT_NE(d.GetDlgItemText(ids::kSummaryText).find("Upgrade Wizard Summary"),
                      std::string::npos);
            // The save dialog opens within this press and is answered by the entry after this one,
            // while this closure is still waiting. Cancel closes the summary afterwards.
            Press(d, ids::kSave);
            Press(d, ui::kIdCancel);
        },
        SaveAs(temp.Path("summary.txt")),
    });
    // The chain must be in place before this call, which shows all the pages and returns only when
    // the last has closed.
    UpgradeRunResult result = RunUpgradeWizard(base, "", panel);
    // Puts back the hook that was set before, so that later tests are not failed by this one's
    // closure.
    ui::SetMessageBoxHook(messageHook);
    // Eight wizard pages, two of them seen twice, and two file dialogs make ten answers, so none
    // was left unused.
    EXPECT_EQ(chain.Answered(), 10);
    // Cancel on the summary does not undo the swap, which OK on page 166 had already set going.
    EXPECT_TRUE(result.swapped);
    // front() and back() below need at least one line, so an empty list ends the test here.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "Upgrade wizard started");
    EXPECT_EQ(events.back(), "Conversion processing complete");
    EXPECT_NE(ReadAll(temp.Path("log.txt")).find("[Upgrade Log Events]"), std::string::npos);
    EXPECT_NE(ReadAll(temp.Path("summary.txt")).find("[Upgrade Summary]"), std::string::npos);
    // The old main file is now Veltrane.bwz; the new one holds the current key.
    EXPECT_EQ(ReadConfig(config, "Veltrane.bwz"), oldMain);
    EXPECT_NE(ReadConfig(config, "Veltrane.dat").find("PostmasterAddress="), std::string::npos);
    EXPECT_EQ(panel.titles.back(), "Conversion Complete, Save Configuration");
}

// An older set without a postmaster and without the files beside the main
// one, whose binding names a host: the status page's problems list shows
// each problem the summary names.
TEST(HalvernWindows, TheProblemsListShowsWhatTheSummaryNames) {
    ui::testing::TestApp();
    test::TempFolder temp;
    // PostMasterLocation without PostmasterAddress marks an older set, so the directory check asks
    // nothing, and it also causes the postmaster problem. The host name in IP_Binding causes the
    // binding problem, and the four other files are simply not written.
    temp.WriteFile("config/VELTRANE.DAT",
                   "[General]\r\nPrimaryDomain=example.test\r\nPostMasterLocation=Local\r\n"
                   "[Ports]\r\nIP_Binding=localhost\r\nIP_Address=127.0.0.1\r\n");
    // The same problem is worded twice: this short line is for the list on the status page, the
    // longer sentence below is for the summary.
    const std::string binding =
        "Binding \"localhost\" read as Automatic: POP, SMTP, IMAP, NNTP, HTTP";
    const std::string sentence =
        "The binding \"localhost\" is read as Automatic: the POP, SMTP, IMAP, NNTP and HTTP "
        "servers listen on all addresses; to bind them to an address, choose Manual on "
        "the Address Binding page (tick each \"Bind ... server to\") and give the address";
    const std::string postmaster =
        "VELTRANE.DAT has no PostmasterAddress: the server needs one to start";
    Panel panel;
    unsigned timer = 7323;
    std::vector<std::string> problems;
    std::string summary;
    ui::ModalChain chain(ThroughTheStatusDialog(
        timer,
        [&](ui::Dialog& status) {
            problems = ListLines(status, ids::kProblems);
            // Pictures are written just when the environment variable names a folder; the checks
            // do not depend on them.
            if (const char* dir = std::getenv("VELTRANE_DIALOG_PNG_DIR")) {
                // Handles what is still queued, so that the picture shows the dialog in its final
                // state.
                ui::Application::ProcessPendingEvents();
                status.RenderToPng(std::string(dir) + "/halvern_status_problems.png");
            }
        },
        {
            [](ui::Dialog& d) { Press(d, ui::kIdOk); },
            [&](ui::Dialog& d) {
                // Copied out here because the dialog and its text control are gone once the wizard
                // returns.
                summary = d.GetDlgItemText(ids::kSummaryText);
                if (const char* dir = std::getenv("VELTRANE_DIALOG_PNG_DIR"))
                    d.RenderToPng(std::string(dir) + "/halvern_summary_problems.png");
                Press(d, ui::kIdCancel);
            },
        }));
    UpgradeRunResult result = RunUpgradeWizard(temp.path(), "", panel);
    EXPECT_TRUE(result.swapped);
    std::vector<std::string> expected;
    // The order of this list is the order expected on the page. For parse.dat the line reads
    // "'parse.dat' not found: written with the server's defaults"; domain.dat ends in the primary
    // domain instead, taken from the main file.
    for (const char* file : {"parse.dat", "schedule.dat", "connect.dat", "domain.dat"}) {
        expected.push_back("'" + std::string(file) + "' not found: written " +
                           (file == std::string("domain.dat")
                                ? "to host the primary domain 'example.test'"
                                : "with the server's defaults"));
        EXPECT_NE(summary.find("The file '" + std::string(file) + "' was not found."),
                  std::string::npos)
            << summary;
    }
    expected.insert(expected.end(), {binding, postmaster});
    // Whole lists are compared, so an extra, missing or moved problem fails the test, not just a
    // changed wording.
    EXPECT_EQ(problems, expected);
    EXPECT_NE(summary.find(sentence), std::string::npos) << summary;
    EXPECT_NE(summary.find(postmaster), std::string::npos) << summary;
}

// Converting and swapping are separate steps. Cancel on page 166 comes between them, so the result
// says converted but not swapped.
TEST(HalvernWindows, CancelOnTheFinalPhaseLeavesTheOldFiles) {
    ui::testing::TestApp();
    test::TempFolder temp;
    fs::copy(fs::path(__FILE__).parent_path().parent_path() / "data" / "old", temp.path(),
             fs::copy_options::recursive);
    Panel panel;
    unsigned timer = 7322;
    ui::ModalChain chain(ThroughTheStatusDialog(timer, [](ui::Dialog&) {}, {[](ui::Dialog& d) {
                                                    EXPECT_EQ(d.Template().id, 166);
                                                    Press(d, ui::kIdCancel);  // no question
                                                }}));
    UpgradeRunResult result = RunUpgradeWizard(temp.path(), "", panel);
    EXPECT_TRUE(result.converted);
    EXPECT_FALSE(result.swapped);
    // The converted main file waits under the name Veltrane.wz4. The old one would carry the name
    // Veltrane.bwz only after a swap, so the absence of that file shows that nothing was
    // exchanged.
    EXPECT_TRUE(FindEntryNoCase(temp.Path("config"), "Veltrane.wz4"));
    EXPECT_FALSE(FindEntryNoCase(temp.Path("config"), "Veltrane.bwz"));
}

}  // namespace
}  // namespace veltrane::wizards
