// Setup's pages driven off the screen: the built programs are installed into
// a new directory (desktop entries and the registry store in temporary
// places) and Guide is started on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/base_directory_lookup.h"
#include "platform/sys/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_helpers.h"
#include "tests/platform/ui/ui_test_app.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/wizards_windows_helpers.h"
#include "wizards/setup/windows/setup_pages.h"
#include "wizards/shell/windows/folder_browser.h"
#include "wizards/shell/windows/pages.h"

namespace veltrane::wizards {
namespace {

namespace fs = std::filesystem;
namespace ids = setup_ids;

using Panel = test::RecordingPanel;

// Stands in for the real process start: it keeps the program and arguments of the latest call and
// returns 0, so no process runs. A second call overwrites the first, so this type can show what
// was started but not how often. The third parameter is dropped and cannot be checked through it.
struct Starter : ProgramStarter {
    std::string program;
    std::vector<std::string> arguments;
    int Start(const std::string& p, const std::vector<std::string>& a,
              const std::string&) override {
        program = p;
        arguments = a;
        return 0;
    }
};

using test::Press;

// A picture of a page for a look, when VELTRANE_PNG_DIR names a folder.
void Snapshot(ui::Window& w, const std::string& name) {
    // Without the variable nothing is written, so an ordinary run leaves no pictures behind. The
    // folder is joined with a plain slash and is not created here.
    if (const char* dir = std::getenv("VELTRANE_PNG_DIR")) w.RenderToPng(std::string(dir) + "/" + name);
}

// The folder the build puts its programs in: where this test runs from.
fs::path BuildFolder() {
    // The link names the running test binary by its absolute path, so the result does not depend
    // on the directory the test was started from. It relies on Linux's /proc.
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The install sequence through Setup's own pages and message boxes, from
// source, with its desktop entries going into applications.
InstallReport InstallThroughPages(const test::TempFolder& source,
                                  const test::TempFolder& applications, Panel& panel,
                                  ProgramStarter& starter) {
    // The pages and the prompter live just for this call, while the panel and the starter belong
    // to the caller, which reads them afterwards. The pages are modal, so a caller has to set up
    // its ModalChain before calling or nothing would answer them.
    InstallEnvironment environment;
    environment.sourceFolder = source.path();
    environment.applicationsFolder = applications.path();
    SetupPages pages;
    MessageBoxPrompter prompter;
    return RunInstallation(environment, pages, prompter, panel, starter);
}

// Runs a whole installation with scripted answers. The steps of the chain stand in the order in
// which the dialogs open: page 139, page 132, the folder browser that page 132 opens on top of
// itself, then page 137.
TEST(SetupWindows, InstallsTheBuiltProgramsAndStartsGuide) {
    ui::testing::TestApp();
    test::TempFolder source, target, registry, applications;
    // Points the registry store at a temporary folder for the rest of the test. The variable has
    // to stay set until BaseDirectoryLookup near the end, which must read the same store the
    // installation wrote.
    test::ScopedEnvironmentVariable registryRoot{sys::kRegistryRootVariable, registry.path()};
    std::vector<std::string> copied;
    for (const std::string& program : InstalledPrograms()) {
        fs::path built = BuildFolder() / program;
        // A partial build is enough for this test: a program that was not built is left out of the
        // source, and the installed files are later checked against the copied list alone.
        if (!fs::exists(built)) continue;
        fs::copy_file(built, fs::path(source.path()) / program);
        copied.push_back(program);
    }
    // With nothing copied, the loop over the installed programs would pass without checking
    // anything, so the test stops here instead.
    ASSERT_FALSE(copied.empty());
    // The folder "parent" exists so that the browser can accept it without a question. The folder
    // "new" is left uncreated, which is what brings up the "New Directory" box.
    target.MakeFolder("parent");
    const std::string directory = target.Path("new/veltrane");

    std::vector<ui::MessageBoxRequest> boxes;
    // The hook refers to the local boxes, so the previous hook must be put back before this test
    // returns; otherwise a later message box would write to a vector that no longer exists.
    auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r);
        return ui::kIdYes;  // create the directory; go on without the programs not built
    });
    ui::ModalChain chain({
        [&](ui::Dialog& d) {
            // The product version first: this system's own build, the other not offered.
            EXPECT_EQ(d.Template().id, 139);
            EXPECT_EQ(d.IsDlgButtonChecked(ids::kWindowsBuild), 1);
            EXPECT_EQ(d.IsDlgButtonChecked(ids::kNetWareBuild), 0);
            // Unchecked is not enough: the button must also be disabled, so that the user cannot
            // choose the other build.
            EXPECT_FALSE(d.GetDlgItem(ids::kNetWareBuild)->IsWindowEnabled());
            Snapshot(d, "setup_139.png");
            Press(d, ui::kIdOk);
        },
        [&](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, 132);
            EXPECT_EQ(d.GetDlgItemText(ids::kDirectory), "");
            EXPECT_EQ(d.GetDlgItem(ids::kDocumentation), nullptr);  // no manuals to copy
            // Browse beside its edit, both under the label; not in the button row.
            ui::Rect label = d.GetDlgItem(ids::kDirectoryLabel)->GetWindowRect();
            ui::Rect edit = d.GetDlgItem(ids::kDirectory)->GetWindowRect();
            ui::Rect browse = d.GetDlgItem(ids::kBrowse)->GetWindowRect();
            ui::Rect ok = d.GetDlgItem(ui::kIdOk)->GetWindowRect();
            EXPECT_GE(edit.top, label.bottom);
            EXPECT_GT(browse.left, edit.right);
            // Two spans overlap when each begins before the other ends. This line and the next
            // test that for the heights of the button and the edit, so the two stand side by side
            // without needing equal tops.
            EXPECT_LT(browse.top, edit.bottom);
            EXPECT_GT(browse.bottom, edit.top);
            EXPECT_LT(browse.bottom, ok.top);
            Snapshot(d, "setup_132.png");
            // The press returns after the browser has closed again, so the third step of the chain
            // runs inside this line and the field can be read right below it.
            Press(d, ids::kBrowse);
            // The page adds "/veltrane" to the folder that was browsed to, so picking "parent"
            // yields "parent/veltrane".
            EXPECT_EQ(d.GetDlgItemText(ids::kDirectory), target.Path("parent") + "/veltrane");
            // The typed trailing slash must not survive: the lookup, the program path and Guide's
            // argument are later compared with the directory without it.
            d.SetDlgItemText(ids::kDirectory, directory + "/");
            Press(d, ui::kIdOk);
        },
        [&](ui::Dialog& browser) {
            browser.SetDlgItemText(FolderBrowser::kIdTypedPath, target.Path("parent"));
            Press(browser, ui::kIdOk);
        },
        [](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, 137);
            Press(d, ui::kIdOk);  // "&Run Guide"; the directory is new: no page 134
        },
    });
    Panel panel;
    Starter starter;
    InstallReport report = InstallThroughPages(source, applications, panel, starter);
    ui::SetMessageBoxHook(previous);

    // The expectations inside the steps count for something only if the steps ran. Four answers
    // prove that no page was skipped.
    EXPECT_EQ(chain.Answered(), 4);
    EXPECT_EQ(report.outcome, InstallOutcome::GuideStarted);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front().caption, "New Directory");
    for (const std::string& program : copied) {
        fs::path installed = fs::path(directory) / "APPS" / program;
        // Checks the execute permission for the user running the test, so a program that was
        // copied without its execute bit fails just as a missing one does.
        EXPECT_EQ(::access(installed.c_str(), X_OK), 0) << program;
    }
    EXPECT_FALSE(report.desktopEntries.empty());
    // Searching backwards from position 0 can match at the very start alone, so this tests that
    // the entry's path begins with the temporary applications folder.
    for (const std::string& entry : report.desktopEntries)
        EXPECT_EQ(entry.rfind(applications.path(), 0), 0u) << entry;
    EXPECT_EQ(common::BaseDirectoryLookup(false, ""), directory);
    EXPECT_EQ(starter.program, directory + "/APPS/guide");
    // The quotes are part of the argument itself. A directory /tmp/a/new/veltrane arrives as
    // /path="/tmp/a/new/veltrane".
    EXPECT_EQ(starter.arguments, (std::vector<std::string>{"/path=\"" + directory + "\""}));
    EXPECT_EQ(panel.titles.front(), "Product Version");
}

// A hand-over starts Guide once, however often its pages' "&Run Guide" is
// pressed: twice on each page, as a double click delivers it.
TEST(SetupWindows, OneHandOverStartsOneGuide) {
    ui::testing::TestApp();
    test::TempFolder source, target, registry, applications;
    test::ScopedEnvironmentVariable registryRoot{sys::kRegistryRootVariable, registry.path()};
    // Small scripts do for the programs, since the starter below never runs them. Writing the full
    // list also avoids a question about missing programs, which would show up in the captions
    // checked at the end.
    for (const std::string& program : InstalledPrograms())
        source.WriteFile(program, "#!/bin/sh\nexit 0\n");
    // An existing configuration in the target is what makes page 134 follow page 137, and what
    // gives the installation something to back up.
    target.WriteFile("veltrane/config/VELTRANE.DAT", "[General]\r\nPrimaryDomain=example.test\r\n");
    const std::string directory = target.Path("veltrane");

    // Keeps a list of starts, because the Starter above would hide a second start by overwriting
    // the first with the same values.
    struct CountingStarter : ProgramStarter {
        std::vector<std::string> started;
        int Start(const std::string& program, const std::vector<std::string>&,
                  const std::string&) override {
            started.push_back(program);
            return 0;
        }
    } starter;
    test::MessageBoxAnswers boxes;
    ui::ModalChain chain({
        [](ui::Dialog& d) { Press(d, ui::kIdOk); },
        [&](ui::Dialog& d) {
            d.SetDlgItemText(ids::kDirectory, directory);
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, 137);
            Press(d, ui::kIdOk);
            Press(d, ui::kIdOk);
        },
        [](ui::Dialog& d) {
            EXPECT_EQ(d.Template().id, 134);
            // OK on this page stays disabled until this box is checked, so without this press the
            // two that follow would do nothing.
            Press(d, ids::kRunAnyway);
            Press(d, ui::kIdOk);
            Press(d, ui::kIdOk);
        },
    });
    Panel panel;
    InstallReport report = InstallThroughPages(source, applications, panel, starter);

    EXPECT_EQ(chain.Answered(), 4);
    EXPECT_EQ(report.outcome, InstallOutcome::GuideStarted);
    EXPECT_EQ(starter.started, std::vector<std::string>{directory + "/APPS/guide"});
    std::vector<std::string> captions;
    for (const ui::MessageBoxRequest& r : boxes.seen) captions.push_back(r.caption);
    // Comparing the whole list shows that one backup was reported and that no other box appeared,
    // even though OK was pressed twice.
    EXPECT_EQ(captions, std::vector<std::string>{"Backup Complete"});
    EXPECT_TRUE(target.Exists("veltrane/config/00000000/VELTRANE.DAT"));
    // Backups are numbered from 00000000, so a second hand-over would have left a folder 00000001.
    EXPECT_FALSE(target.Exists("veltrane/config/00000001"));
}

// Follows the page through its states. The run box is checked, unchecked and checked again, and OK
// and the backup box follow it each time. The backup box is then cleared once, so the flag that
// went in as true comes back false while the page itself returns true.
TEST(SetupWindows, ExistingConfigurationPageAsksBeforeRunningGuide) {
    ui::testing::TestApp();
    bool backup = true;
    ui::ModalChain chain({[](ui::Dialog& d) {
        EXPECT_EQ(d.Template().id, 134);
        EXPECT_FALSE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());
        EXPECT_FALSE(d.GetDlgItem(ids::kBackup)->IsWindowVisible());
        Press(d, ids::kRunAnyway);
        EXPECT_TRUE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());
        EXPECT_TRUE(d.GetDlgItem(ids::kBackup)->IsWindowVisible());
        EXPECT_EQ(d.IsDlgButtonChecked(ids::kBackup), 1);  // kept while hidden
        Press(d, ids::kRunAnyway);
        EXPECT_FALSE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());
        Press(d, ids::kRunAnyway);
        Press(d, ids::kBackup);
        Press(d, ui::kIdOk);
    }});
    SetupPages pages;
    EXPECT_TRUE(pages.ExistingConfiguration(backup));
    EXPECT_FALSE(backup);
}

}  // namespace
}  // namespace veltrane::wizards
