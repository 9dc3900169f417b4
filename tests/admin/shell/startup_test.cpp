// Start-up of the console: where the base directory comes from, the
// directory dialogs with their create and change answers, and the state the
// console is left in (title, tree, model, page windows).
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "admin/res/res_admin.h"
#include "admin/shell/shell_dialogs.h"
#include "admin_shell_fixture.h"
#include "platform/sys/spawn.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_box_picture.h"

namespace veltrane::admin::testing {
namespace {

// Presses OK in a dialog after ticking a radio button (0: none).
std::function<void(ui::Dialog&)> Choose(int radio) {
    // radio is captured by value because the returned function runs after Choose has returned,
    // when the dialog opens.
    return [radio](ui::Dialog& d) {
        // The two ids are the ends of the radio group: ticking one button clears the other one in
        // that range.
        if (radio) d.CheckRadioButton(kIdcCreateChoice, kIdcChangeChoice, radio);
        d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
    };
}

// Types a path and presses OK. When the dialog refuses the path it stays open, so the function can
// be called again on the same dialog, or the caller has to end it.
std::function<void(ui::Dialog&)> EnterPath(std::string path) {
    return [path](ui::Dialog& d) {
        d.SetDlgItemText(kIdcBasePath, path);
        d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
    };
}

// Gives the permission bits alone, or -1 when stat fails, so a missing folder can't be mistaken
// for one with mode 0. A directory whose st_mode is 040700 gives 0700.
int Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// The first element is the program's name and is skipped. A quote is dropped at either end even
// when its partner is missing, a lone quote leaves an empty path, and a second path is ignored.
TEST(BaseDirArgument, TakesTheFirstArgumentWithoutOneQuoteAtEachEnd) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"admin"}, ""},
        {{"admin", "/srv/mail"}, "/srv/mail"},
        {{"admin", "\"/srv/my mail\""}, "/srv/my mail"},
        {{"admin", "\"/srv/mail"}, "/srv/mail"},
        {{"admin", "/srv/a", "/srv/b"}, "/srv/a"},
        {{"admin", "\""}, ""},
    };
    for (auto& c : cases) {
        // The pointers lead into the strings of c.args, which outlive the call. No null pointer
        // ends this array as it would in main, so the count is the sole limit.
        std::vector<char*> argv;
        for (auto& a : c.args) argv.push_back(a.data());
        EXPECT_EQ(BaseDirArgument(static_cast<int>(argv.size()), argv.data()), c.expected);
    }
}

// Having no directory is not a failed start: Start still succeeds, but one message is shown, the
// tree is disabled and InitialisedFlag stays 0.
TEST_F(AdminShellTest, WithoutABaseDirectoryTheConsoleStaysOpenWithoutAModel) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(Title(), "Veltrane Administrator - Base Directory Not Set");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Directory Not Set");
    EXPECT_FALSE(app->GetMainFrame()->GetPageTree().Tree().IsWindowEnabled());
    EXPECT_EQ(app->InitialisedFlag, 0);
    // AnyPage can be asked for a page whose window was not made; Exists tells the two apart. Here
    // page 0 has a window and page 1 has none.
    EXPECT_TRUE(Sheet().AnyPage(0)->Exists());
    EXPECT_FALSE(Sheet().AnyPage(1)->Exists());
    EXPECT_EQ(Sheet().AnyPage(0)->GetDlgItemText(kIdcWorkingDirectory), "(not configured)");
}

TEST_F(AdminShellTest, AFileCutShortAtATooLongLineIsToldOnceWhenTheConsoleOpens) {
    std::string base = CopySample();
    {
        // The block closes the stream, so the appended lines are on disk before Start reads the
        // file. The long line comes first and a normal one follows it, so the damage is not at the
        // end of the file.
        std::ofstream users(base + "/config/USERS.DAT", std::ios::binary | std::ios::app);
        users << "UserAccount=long," << std::string(1100, 'x') << "\r\nUserAccount=after,A\r\n";
    }
    ASSERT_TRUE(Start({base}));
    ASSERT_EQ(app->model.DamagedConfigFiles.size(), 1u);
    // The model keeps a lower-case name with a backslash, while the message must show the path on
    // disk; the checks below hold the two forms apart.
    EXPECT_EQ(app->model.DamagedConfigFiles[0].file, "config\\users.dat");
    EXPECT_EQ(app->model.DamagedConfigFiles[0].line, 5);
    // The message names the file by its path on disk, as a save's does.
    ASSERT_EQ(messages.size(), 1u);
    // The leading newline in the searched text requires the path to begin a line of the message.
    EXPECT_NE(messages[0].text.find("\n" + base + "/config/USERS.DAT, line 5"), std::string::npos)
        << messages[0].text;
    EXPECT_EQ(messages[0].text.find('\\'), std::string::npos) << messages[0].text;
}

// A list line the server passes by that no row can show is no entry of its
// page, but told once, with its reason, when the console opens.
TEST_F(AdminShellTest, ALineTheServerDoesNotReadIsToldWhenTheConsoleOpens) {
    std::string base = CopySample();
    {
        std::ofstream main(base + "/config/VELTRANE.DAT", std::ios::binary | std::ios::app);
        // The address has no comma after it, which is the reason the message is expected to give.
        main << "POPAddressSecurity=10.9.9.9\r\n";
    }
    ASSERT_TRUE(Start({base}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find(base + "/config/VELTRANE.DAT: POPAddressSecurity=10.9.9.9: "
                                           "not read by the server: has no comma after the "
                                           "address"),
              std::string::npos)
        << messages[0].text;
    // Walks the firewall table from its head until Next gives null: the unread line must not have
    // become a row.
    for (auto* row = app->model.POPFirewallTable->GetHead(); row; row = row->Next())
        EXPECT_NE(row->Column(0), "10.9.9.9");
    // The box holds the whole text (into $VELTRANE_PNG_DIR when set, for a look).
    const char* dir = std::getenv("VELTRANE_PNG_DIR");
    const auto shown = ui::RenderMessageBox(messages[0].text, messages[0].caption,
                                            ui::mb::kIconWarning,
                                            (dir ? dir : folder.path()) + "/admin_unread_lines.png");
    EXPECT_TRUE(shown.saved && shown.textFits);
}

TEST_F(AdminShellTest, AConfigDirOfTheStoreIsUsedAndTooLongAValueCountsAsMissing) {
    std::string base = CopySample();
    // The value is stored before Start, which gets no path here and so has to take it from the
    // store.
    StoreConfigDirValue(base);
    ASSERT_TRUE(Start());
    // The stored path has no slash at its end; BaseDirectory is the same path with one added.
    EXPECT_EQ(app->BaseDirectory, base + "/");
    EXPECT_EQ(app->InitialisedFlag, 1);
    EXPECT_EQ(Sheet().AnyPage(0)->GetDlgItemText(kIdcWorkingDirectory), base + "/");
    // The first console is destroyed before the second Start, while the store keeps its contents
    // between the two.
    app.reset();

    // The value is 1101 characters long. It is treated like an absent one, so the title is the one
    // shown when no directory is set.
    StoreConfigDirValue("/" + std::string(1100, 'x'));
    ASSERT_TRUE(Start());
    EXPECT_EQ(Title(), "Veltrane Administrator - Base Directory Not Set");
}

TEST_F(AdminShellTest, AMissingPathIsCreatedWithItsStructureAndTheModelLoads) {
    // The path mixes both separators on purpose: the backslash must also split folders, giving
    // new/mail/base and not a folder with a backslash in its name.
    std::string base = folder.Path("new/mail\\base");
    // Choose(0) leaves the radio buttons alone, so OK accepts the dialog's preselected answer,
    // which is to create. The chain comes before Start because the dialog opens during start-up.
    ui::ModalChain chain({Choose(0)});
    ASSERT_TRUE(Start({base}));
    EXPECT_EQ(chain.Answered(), 1);
    EXPECT_TRUE(messages.empty()) << messages[0].text;
    std::string made = folder.Path("new/mail/base/");
    EXPECT_EQ(app->BaseDirectory, made);
    for (const std::string& name : StructureFolders()) EXPECT_EQ(Mode(made + name), 0700) << name;
    // The parent folders made on the way get the same owner-only mode as the structure itself.
    EXPECT_EQ(Mode(folder.Path("new")), 0700);
    EXPECT_EQ(app->InitialisedFlag, 1);
    EXPECT_EQ(Title(), "Veltrane Administrator - Welcome");
    EXPECT_TRUE(app->GetMainFrame()->GetPageTree().Tree().IsWindowEnabled());
    // Pages 0 to 80 have windows, 81 in number, and index 81 is the first without one.
    for (int page = 0; page <= 80; ++page) EXPECT_TRUE(Sheet().AnyPage(page)->Exists()) << page;
    EXPECT_FALSE(Sheet().AnyPage(81)->Exists());
    EXPECT_EQ(Sheet().GetActiveIndex(), 0);
    // The suffix marks a directory given on the command line; one taken from the store is shown
    // without it.
    EXPECT_EQ(Sheet().AnyPage(0)->GetDlgItemText(kIdcWorkingDirectory), made + " (command line set)");
    // The audit events are always there: the page shows the model's list.
    EXPECT_EQ(Sheet().Page(31)->Grid()->GetRowCount(), 17);
}

TEST_F(AdminShellTest, OnlyConfigMissingReusesFoldersInAnyCaseAndAsksAboutTheStructure) {
    // Two folders of the structure exist already, in other letter case than the structure uses,
    // and config is missing.
    folder.MakeFolder("base/USERS");
    folder.MakeFolder("base/Spool");
    std::vector<std::string> seen;
    ui::ModalChain chain({[&](ui::Dialog& d) {
        // The text is copied inside the handler, since the dialog is gone once Start returns.
        seen.push_back(d.GetDlgItemText(kIdcExplanation));
        EXPECT_EQ(d.IsDlgButtonChecked(kIdcCreateChoice), 1);
        Choose(0)(d);
    }});
    ASSERT_TRUE(Start({folder.Path("base")}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "The configured Veltrane directory '" + folder.Path("base/") +
                           "' does not contain the necessary base directory structure.  What "
                           "action would you like to take?");
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(folder.Exists("base/config"));
    // A lower-case users or spool would mean that a second folder had been made beside the
    // existing one.
    EXPECT_FALSE(folder.Exists("base/users"));
    EXPECT_FALSE(folder.Exists("base/spool"));
    EXPECT_EQ(app->InitialisedFlag, 1);
}

TEST_F(AdminShellTest, APathThatCannotBeMadeEndsStartUpWithTheTreeDisabled) {
    struct Case {
        std::string path;
        std::string text_start;
    } cases[] = {
        {"C:\\mail", "Failed to create the specified directory."},
        {"\\\\server\\share", "Failed to create the specified directory."},
    };
    for (auto& c : cases) {
        // messages and the chain start afresh for each path, so the count of one message belongs
        // to this path alone.
        messages.clear();
        ui::ModalChain chain({Choose(0)});
        ASSERT_TRUE(Start({c.path}));
        ASSERT_EQ(messages.size(), 1u) << c.path;
        // rfind with position 0 can match just at the start, so this is a prefix test and any
        // detail after the first sentence is left open.
        EXPECT_EQ(messages[0].text.rfind(c.text_start, 0), 0u) << messages[0].text;
        EXPECT_EQ(messages[0].caption, "Directory Creation Error");
        EXPECT_EQ(Title(), "Veltrane Administrator - Base Directory Not Found");
        EXPECT_FALSE(app->GetMainFrame()->GetPageTree().Tree().IsWindowEnabled());
        EXPECT_EQ(app->InitialisedFlag, 0);
        app.reset();
    }
}

TEST_F(AdminShellTest, ChangingTheDirectoryAtStartUpStoresItAndAnEmptyOneIsRefused) {
    std::string sample = CopySample();
    // The empty path is refused as typed: the same dialog then takes the next.
    ui::ModalChain chain({Choose(kIdcChangeChoice), [&](ui::Dialog& d) {
                              EnterPath("")(d);
                              EnterPath(sample)(d);
                          }});
    ASSERT_TRUE(Start({folder.Path("missing")}));
    EXPECT_EQ(chain.Answered(), 2);
    EXPECT_EQ(Captions(), std::vector<std::string>{"Invalid Directory"});
    EXPECT_EQ(app->BaseDirectory, sample + "/");
    // The store keeps the path as typed, without the slash that BaseDirectory ends in.
    EXPECT_EQ(ReadConfigDir().value.value_or(""), sample);
    EXPECT_EQ(app->InitialisedFlag, 1);
}

TEST_F(AdminShellTest, CancelThenSetBaseDirectoryStoresThePathAndAsksToRestart) {
    std::string sample = CopySample();
    {
        // Cancelling leaves the console open without a model. The block ends this chain before the
        // next one is set up for the command's dialog.
        ui::ModalChain chain({Press(ui::kIdCancel)});
        ASSERT_TRUE(Start({folder.Path("missing")}));
    }
    EXPECT_EQ(Title(), "Veltrane Administrator - Base Directory Not Found");
    EXPECT_EQ(app->InitialisedFlag, 0);
    // No key in the store: the dialog starts from the command-line path.
    std::string shown;
    answers = {ui::kIdNo};
    ui::ModalChain chain({[&](ui::Dialog& d) {
        // The proposed path is read before EnterPath overwrites it.
        shown = d.GetDlgItemText(kIdcBasePath);
        EnterPath(sample)(d);
    }});
    ASSERT_TRUE(app->GetMainFrame()->ExecuteCommand(kIdSetBaseDirectory));
    EXPECT_EQ(shown, folder.Path("missing"));
    EXPECT_EQ(Captions(), std::vector<std::string>{"Restart Required"});
    EXPECT_EQ(Title(), "Veltrane Administrator - Restart Required");
    // No declines just the restart: the path is stored all the same, the title reminds of the
    // restart, and the program does not quit.
    EXPECT_EQ(ReadConfigDir().value.value_or(""), sample);
    EXPECT_TRUE(quitCodes.empty());
}

// Starts from a loaded console whose directory comes from the store, and replaces the program
// starter with one that records its calls. A restart can then be tested without a second program
// being run.
class SetBaseDirectoryTest : public AdminShellTest {
  protected:
    void SetUp() override {
        base = CopySample("Base");
        StoreConfigDirValue(base);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use app
        // without checking it again.
        ASSERT_TRUE(Start());
        ASSERT_EQ(app->InitialisedFlag, 1);
        app->starter = [this](const std::string& path, const std::vector<std::string>& args)
            -> sys::Result<int> {
            started.push_back(path);
            // Argument counts are summed over the calls, so 0 means that no start was given an
            // argument.
            startedArgs += static_cast<int>(args.size());
            if (startError) return sys::MakeError("cannot start", startError);
            return 4242;
        };
    }
    // For paths the dialog accepts. A refused path would leave the dialog open after the handler,
    // so tests of a refusal build their own chain and end the dialog themselves.
    void SetPath(const std::string& path) {
        ui::ModalChain chain({EnterPath(path)});
        ASSERT_TRUE(app->GetMainFrame()->ExecuteCommand(kIdSetBaseDirectory));
        EXPECT_EQ(chain.Answered(), 1);
    }
    std::string base;
    std::vector<std::string> started;
    int startedArgs = 0;
    // A test sets this before the restart to make the starter fail with that code.
    int startError = 0;
};

TEST_F(SetBaseDirectoryTest, TheSameFolderInOtherLetterCaseChangesInPlace) {
    // Same name as the folder "Base" but for its case. It counts as the same directory, so there
    // is no restart question, yet the new spelling is taken over and stored.
    std::string other = folder.Path("BASE");
    SetPath(other);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(app->ConfiguredBaseDirectory, other);
    EXPECT_EQ(app->BaseDirectory, other + "/");
    EXPECT_EQ(ReadConfigDir().value.value_or(""), other);
    EXPECT_EQ(Title(), "Veltrane Administrator - Welcome");
}

TEST_F(SetBaseDirectoryTest, ANewPathWithYesStartsTheProgramWithoutArgumentsAndQuits27) {
    std::string other = CopySample("other");
    answers = {ui::kIdYes};
    SetPath(other);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "This change requires Veltrane admin to be restarted.  Would you like to reload "
              "now?");
    // On Linux this link leads to the running program itself, so the restart does not depend on
    // where it is installed.
    EXPECT_EQ(started, std::vector<std::string>{"/proc/self/exe"});
    EXPECT_EQ(startedArgs, 0);
    EXPECT_EQ(quitCodes, std::vector<int>{27});
    EXPECT_EQ(ReadConfigDir().value.value_or(""), other);
}

TEST_F(SetBaseDirectoryTest, AFailedStartShowsTheShellTextAndStillQuits) {
    // The code is turned into the sentence that ends the second message.
    startError = sys::kShellFileNotFound;
    answers = {ui::kIdYes};
    SetPath(CopySample("other"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].caption, "Failed To Restart");
    EXPECT_EQ(messages[1].text,
              "There was a problem restarting the Veltrane administrator.  You will need to "
              "restart manually.\n\nThe error reported was:\nThe specified file was not found.");
    // The program quits with the same code as after a successful start, although nothing took its
    // place.
    EXPECT_EQ(quitCodes, std::vector<int>{27});
}

TEST_F(SetBaseDirectoryTest, CancelOnTheRestartQuestionKeepsTheDialogOpen) {
    std::string other = folder.Path("other");
    // Cancel differs from No: it takes back the change, so the configured directory stays as it
    // was and the typed path remains in the dialog.
    answers = {ui::kIdCancel};
    ui::ModalChain chain({[&](ui::Dialog& d) {
        EnterPath(other)(d);
        EXPECT_TRUE(d.Exists());
        EXPECT_EQ(d.GetDlgItemText(kIdcBasePath), other);
        // The dialog is still open at this point and has to be ended here for the command to
        // return.
        d.EndDialog(ui::kIdCancel);
    }});
    ASSERT_TRUE(app->GetMainFrame()->ExecuteCommand(kIdSetBaseDirectory));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(app->ConfiguredBaseDirectory, base);
}

TEST_F(SetBaseDirectoryTest, ABlankPathIsRefusedAsTypedAndNothingIsStored) {
    // Spaces alone count as blank, just as an empty string does.
    for (std::string blank : {"", "   "}) {
        messages.clear();
        ui::ModalChain chain({[&](ui::Dialog& d) {
            EnterPath(blank)(d);
            // The refusal leaves the dialog open, so the handler closes it.
            d.EndDialog(ui::kIdCancel);
        }});
        ASSERT_TRUE(app->GetMainFrame()->ExecuteCommand(kIdSetBaseDirectory));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].caption, "Invalid Directory");
        EXPECT_EQ(messages[0].text, "The base directory cannot be blank.  Please try again.");
        EXPECT_EQ(ReadConfigDir().value.value_or(""), base);
        EXPECT_EQ(Title(), "Veltrane Administrator - Welcome");
    }
}

TEST_F(SetBaseDirectoryTest, AFailedStoreKeepsTheConfiguredPathSoItCanBeEnteredAgain) {
    // The store cannot be written: its folder is a file now.
    std::filesystem::remove_all(folder.Path("registry"));
    // With a plain file where the folder was, nothing can be created below that path.
    folder.WriteFile("registry", "");
    std::string other = folder.Path("other");
    answers = {ui::kIdNo};
    SetPath(other);
    // The order matters: the restart question comes first, and the store's failure is reported
    // after its answer.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Restart Required", "Local Registry Setup"}));
    // Were the new path kept here, entering it again would count as the same directory and raise
    // no question. As base is kept, the second attempt runs the full course again and shows both
    // messages.
    EXPECT_EQ(app->ConfiguredBaseDirectory, base);
    messages.clear();
    answers = {ui::kIdNo};
    SetPath(other);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Restart Required", "Local Registry Setup"}));
}

}  // namespace
}  // namespace veltrane::admin::testing
