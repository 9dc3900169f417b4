// Resource files byte for byte: New File's header block, the split editor's
// save, an unchanged save that touches nothing, Latin-1 bytes kept, renames
// and new names that never replace another file, and the refusals.
#include "admin/dialogs/resource_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "admin/dialogs/enter_data.h"
#include "dialogs_test_app.h"
#include "platform/sys/file.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/test_helpers.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::admin {
namespace {

using namespace resource_files;
using Answer = std::function<void(ui::Dialog&)>;

// A press that opens further dialogs returns only once they are closed, so a test can read the
// list on its next line.
void Press(ui::Dialog& d, int id) { d.GetDlgItemAs<ui::Button>(id)->Click(); }

// An item dialog with one file-name field, as the callers have.
class Owner : public ui::Dialog {
  public:
    // The template comes from a lambda called on the spot, because the base constructor needs it
    // before any body of this class can run. 1399 is the field the tests hand to EditResourceFile
    // and BrowseResourceFile, which read the file name from it or put the chosen one there.
    Owner() : Dialog([] {
          ui::DialogTemplate t;
          t.size = ui::Size{120, 40};
          t.controls = {{1399, ui::ControlKind::Edit, "", 0, ui::DialogUnits{4, 4, 100, 12}}};
          return t;
      }()) {}
};

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and owner
// window, and files written by one test are not seen by the next.
class ResourceFilesTest : public ::testing::Test {
  protected:
    // The test application is set up before the owner window is created. If creating the window
    // fails, the fatal assertion keeps the test body from running.
    void SetUp() override {
        testing::DialogsTestApp();
        ASSERT_TRUE(owner.Create(nullptr, false));
    }
    void TearDown() override { owner.DestroyWindow(); }
    std::string File(const std::string& name) { return base.ReadFile("resource/" + name); }
    // The answers must be queued before the call, since EditResourceFile runs its dialogs before
    // it returns. Tests pass an empty list where message boxes alone are expected.
    void Edit(const std::string& name, bool split, std::vector<Answer> answers, bool reject = false) {
        owner.SetDlgItemText(1399, name);
        ui::ModalChain chain(std::move(answers));
        EditResourceFile(owner, 1399, split, reject, base.path());
    }
    // Names are read from column 0 in row order, so comparing the result checks the sorting as
    // well as which files are listed.
    std::vector<std::string> Listed(ui::Dialog& d) {
        auto* list = d.GetDlgItemAs<ui::ListView>(kListId);
        std::vector<std::string> names;
        for (int i = 0; i < list->GetItemCount(); ++i) names.push_back(list->GetItemText(i, 0));
        return names;
    }
    // Answers one name prompt. With another set, the prompt comes back for a further name, so a
    // run of these must end with one that passes false. The lambda copies its arguments, as it is
    // called long after this function has returned.
    static Answer Type(std::string name, bool another) {
        return [=](ui::Dialog& e) {
            e.SetDlgItemText(enter_data::kEditIds[0], name);
            e.CheckDlgButton(enter_data::kAnotherId, another ? 1 : 0);
            Press(e, ui::kIdOk);
        };
    }
    test::TempFolder base;
    Owner owner;
};

TEST_F(ResourceFilesTest, NewFileWritesTheHeaderBlockAndNeverReplacesAFile) {
    base.WriteFile("resource/Old.rsc", "keep me");
    testing::MessageBoxes boxes;
    std::vector<std::string> listed;
    // The first lambda serves the selection dialog; the five typed names are used up inside its
    // New File press. Of these, "OLD" matches Old in other case and is dropped without a message,
    // while "a/b" brings the one kBadName box. A typed ".rsc" is not doubled, but ".RSC" does not
    // count as the ending, so that file becomes Third.RSC.rsc.
    ui::ModalChain chain({
        [&](ui::Dialog& d) {
            // The list shows names without ".rsc", and OK stays disabled until a row is selected.
            EXPECT_EQ(Listed(d), std::vector<std::string>{"Old"});
            EXPECT_FALSE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());
            Press(d, kNewFileId);
            listed = Listed(d);
            // Row 1 is "reply": the order ignores case, as by plain byte values the small r would
            // come after Second and Third.RSC.
            ui::SimulateChoose(*d.GetDlgItem(kListId), 1);
            EXPECT_TRUE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());
            EXPECT_TRUE(d.GetDlgItem(kDeleteFileId)->IsWindowEnabled());
            Press(d, ui::kIdOk);
        },
        Type("reply", true), Type("Second.rsc", true), Type("OLD", true), Type("a/b", true),
        Type("Third.RSC", false),
    });
    BrowseResourceFile(owner, 1399, base.path());
    EXPECT_EQ(listed, (std::vector<std::string>{"Old", "reply", "Second", "Third.RSC"}));
    EXPECT_EQ(owner.GetDlgItemText(1399), "reply.rsc");
    std::string header = kNewFileText;
    // The two header lines have 42 and 31 characters, and three CR LF pairs add 6: one after each
    // line and one for the empty line, 79 in all.
    EXPECT_EQ(header.size(), 79u);
    EXPECT_EQ(File("reply.rsc"), header);
    EXPECT_EQ(File("Second.rsc"), header);
    EXPECT_EQ(File("Third.RSC.rsc"), header);
    EXPECT_EQ(File("Old.rsc"), "keep me");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{kBadName});
    // Only the permission bits are compared; a new file must be readable and writable by its owner
    // and closed to everyone else.
    struct stat st;
    ASSERT_EQ(::stat(base.Path("resource/reply.rsc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A file of the name in other case that the list does not show (it was
    // made after the list was filled) is not truncated either.
    ui::ModalChain late({
        [&](ui::Dialog& d) {
            base.WriteFile("resource/LATE.rsc", "late");
            Press(d, kNewFileId);
            listed = Listed(d);
            Press(d, ui::kIdCancel);
        },
        Type("late", false),
    });
    BrowseResourceFile(owner, 1399, base.path());
    EXPECT_EQ(File("LATE.rsc"), "late");
    // On a file system that tells case apart, this shows that no second file was made beside
    // LATE.rsc.
    EXPECT_FALSE(base.Exists("resource/late.rsc"));
    EXPECT_EQ(owner.GetDlgItemText(1399), "reply.rsc");  // Cancel leaves the field
}

TEST_F(ResourceFilesTest, RenamesNeverReplaceAnotherFile) {
    base.WriteFile("resource/alpha.rsc", "a");
    base.WriteFile("resource/Beta.rsc", "b");
    testing::MessageBoxes boxes;
    // Sends the end-of-edit notification straight to the dialog, without typing. The handler gets
    // a pointer to this copy of the text and may rewrite it, so the result is the label the list
    // would show, or "(refused)" when the notification was not handled.
    auto rename = [](ui::Dialog& d, int item, std::string text) {
        ui::Notification n;
        n.id = kListId;
        n.code = ui::nc::kEndLabelEdit;
        n.item = item;
        n.text = &text;
        d.OnNotify(n);
        return n.handled ? text : std::string("(refused)");
    };
    std::vector<std::string> results;
    ui::ModalChain chain({[&](ui::Dialog& d) {
        // Rows are alpha at 0 and Beta at 1. A refused name leaves row 0 as alpha, so the next
        // calls still act on the same file.
        results.push_back(rename(d, 0, "beta"));       // Beta exists in other case
        results.push_back(rename(d, 0, "x/y"));        // a path
        // The check for an existing file must not count the item's own file, or a change of letter
        // case would be refused. The label comes back as "ALPHA", without the ending.
        results.push_back(rename(d, 0, "ALPHA.rsc"));  // letter case only
        results.push_back(rename(d, 1, "Gamma"));
        // An empty name is refused silently: the boxes checked below hold no text for it.
        results.push_back(rename(d, 1, ""));
        Press(d, ui::kIdCancel);
    }});
    BrowseResourceFile(owner, 1399, base.path());
    EXPECT_EQ(results, (std::vector<std::string>{"(refused)", "(refused)", "ALPHA", "Gamma", "(refused)"}));
    EXPECT_EQ(File("ALPHA.rsc"), "a");
    // Listing the folder shows that the old names are gone too, which reading the new files alone
    // would not prove.
    auto found = sys::FindFiles(base.Path("resource/*.rsc"));
    ASSERT_TRUE(found.ok());
    std::vector<std::string> names;
    for (const auto& f : *found) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA.rsc", "Gamma.rsc"}));
    EXPECT_EQ(File("Gamma.rsc"), "b");
    EXPECT_EQ(
        boxes.texts,
        (std::vector<std::string>{
            "A resource file named \"beta\" exists already: the file keeps its name.", kBadName}));
}

// Typed into the list itself (F2, the name, Enter): the item's file is
// renamed and the list is in name order again at once, a refused name
// leaves the items and their files as they were, and Delete removes the
// file the selected item stands for: the renamed one, still selected.
TEST_F(ResourceFilesTest, ARenamedItemStandsForItsRenamedFile) {
    base.WriteFile("resource/reply1.rsc", "one");
    base.WriteFile("resource/reply2.rsc", "two");
    // Each box is answered Yes, which the delete question at the end needs; the two refusals only
    // have to be dismissed.
    testing::MessageBoxes boxes(ui::kIdYes);
    std::vector<std::vector<std::string>> listed;
    // Ctrl+A selects the old name in the label editor, so the typed text replaces it instead of
    // being added. A failed ASSERT_TRUE leaves only this lambda, not the test, and then no list is
    // recorded for that step.
    auto rename = [&](ui::Dialog& d, int item, const std::string& typed) {
        auto* list = d.GetDlgItemAs<ui::ListView>(kListId);
        ASSERT_TRUE(list->EditLabel(item));
        ui::Application::ProcessPendingEvents();
        ui::SimulateKey(*list, 'A', ui::mk::kControl);
        ui::SimulateText(*list, typed);
        ui::SimulateKey(*list, ui::vk::kReturn);
        listed.push_back(Listed(d));
    };
    ui::ModalChain chain({[&](ui::Dialog& d) {
        // Row 1 is reply2. Its rename to "other" moves it to row 0, and the selection has to move
        // with it: a selection kept by row number would make Delete remove reply1.
        ui::SimulateChoose(*d.GetDlgItem(kListId), 1);
        rename(d, 1, "other");   // before reply1 now
        rename(d, 0, "reply1");  // taken
        rename(d, 0, "a/b");     // a path
        Press(d, kDeleteFileId);
        listed.push_back(Listed(d));
        Press(d, ui::kIdCancel);
    }});
    CSelectFileDlg dlg(ResourceFolder(base.path()));
    EXPECT_EQ(dlg.DoModal(&owner), ui::kIdCancel);
    const std::vector<std::string> renamed{"other", "reply1"};
    EXPECT_EQ(listed, (std::vector<std::vector<std::string>>{renamed, renamed, renamed,
                                                             std::vector<std::string>{"reply1"}}));
    EXPECT_EQ(
        boxes.texts,
        (std::vector<std::string>{
            "A resource file named \"reply1\" exists already: the file keeps its name.", kBadName,
            "Are you sure you want to permanently remove the selected resource file?"}));
    // The pattern takes in every name, not just ".rsc" ones, so a leftover under some other ending
    // would be noticed. The content "one" then proves that the file deleted was the one that began
    // as reply2.
    auto found = sys::FindFiles(base.Path("resource/*"));
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].name, "reply1.rsc");
    EXPECT_EQ(File("reply1.rsc"), "one");
}

TEST_F(ResourceFilesTest, SplitSaveOfANewFileGainsOneLineEnd) {
    base.WriteFile("resource/new.rsc", kNewFileText);
    Edit("new.rsc", true, {[](ui::Dialog& d) {
             EXPECT_TRUE(d.GetDlgItem(kToggleHeaderId)->IsWindowVisible());
             EXPECT_EQ(d.GetDlgItemText(kHeaderId),
                       "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit");
             EXPECT_EQ(d.GetDlgItemText(kBodyId), "");
             // The header starts out hidden, and the button both shows it and changes its own
             // caption. Window coordinates grow downwards, so a body top greater than the header's
             // bottom means that the two do not overlap.
             Press(d, kToggleHeaderId);
             EXPECT_TRUE(d.GetDlgItem(kHeaderId)->IsWindowVisible());
             EXPECT_EQ(d.GetDlgItemText(kToggleHeaderId), "Hide &Header");
             EXPECT_GT(d.GetDlgItem(kBodyId)->GetWindowRect().top,
                       d.GetDlgItem(kHeaderId)->GetWindowRect().bottom);
             Press(d, ui::kIdOk);
         }});
    // The save joins the header, CR LF twice, the body and a closing CR LF. With 73 characters of
    // header text, one CR LF inside it and an empty body that is 75 + 4 + 0 + 2 = 81, two more
    // than the 79 of the new file.
    EXPECT_EQ(File("new.rsc").size(), 81u);
    EXPECT_EQ(File("new.rsc"), std::string(kNewFileText) + "\r\n");

    // A header ending in blank lines keeps exactly one empty line.
    Edit("new.rsc", true, {[](ui::Dialog& d) {
             // The line ends after "X-A: 1" are cut before joining, so three of them still give
             // one empty line. The body has no line end of its own and gains one.
             d.SetDlgItemText(kHeaderId, "X-A: 1\r\n\r\n\r\n");
             d.SetDlgItemText(kBodyId, "Hello");
             Press(d, ui::kIdOk);
         }});
    EXPECT_EQ(File("new.rsc"), "X-A: 1\r\n\r\nHello\r\n");
}

TEST_F(ResourceFilesTest, UnchangedSaveTouchesNothingAndLatin1BytesStay) {
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows: "\xdfe" would be read as one number too large for a char.
    std::string latin1 = "Subject: caf\xe9\r\n\r\nGr\xfc\xdf" "e\r\n";
    base.WriteFile("resource/l1.rsc", latin1);
    std::string path = base.Path("resource/l1.rsc");
    // Both the access and the modification time are set far in the past, so any rewrite, even with
    // the same bytes, would show as a newer time.
    struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    Edit("l1.rsc", false, {[](ui::Dialog& d) { Press(d, ui::kIdOk); }});
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000);
    EXPECT_EQ(File("l1.rsc"), latin1);

    Edit("l1.rsc", false, {[](ui::Dialog& d) {
             ui::SimulateClick(*d.GetDlgItem(kBodyId));
             // The caret is put at the start after the click, which may place it elsewhere, so
             // that X becomes the first byte. The rest must follow unchanged, with each accented
             // letter still one byte and not turned into UTF-8.
             d.GetDlgItemAs<ui::Edit>(kBodyId)->SetSel(0, 0);
             ui::SimulateText(*d.GetDlgItem(kBodyId), "X");
             Press(d, ui::kIdOk);
         }});
    EXPECT_EQ(File("l1.rsc"), "X" + latin1);
}

TEST_F(ResourceFilesTest, PathsNulBytesAndMissingFilesAreRefused) {
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold just "ab".
    base.WriteFile("resource/nul.rsc", std::string("ab\0cd", 5));
    testing::MessageBoxes boxes(ui::kIdNo);
    // With reject set, a subfolder and a drive prefix are both refused, with the same message.
    Edit("sub/x.rsc", false, {}, true);
    Edit("C:x.rsc", false, {}, true);
    Edit("nul.rsc", false, {});
    Edit("missing.rsc", false, {});
    Edit("", false, {});  // asked whether to create one; No
    // This has to stop the test on a wrong count, since the lines below index into the texts. A
    // search with rfind from position 0 that returns 0 means that the text starts with the given
    // words.
    ASSERT_EQ(boxes.texts.size(), 5u);
    EXPECT_EQ(boxes.texts[0].rfind("The file specified contains additional path information", 0), 0u);
    EXPECT_EQ(boxes.texts[1], boxes.texts[0]);
    EXPECT_NE(boxes.texts[2].find("NUL"), std::string::npos);
    EXPECT_EQ(boxes.texts[3].rfind("Failed to open ", 0), 0u);
    EXPECT_EQ(boxes.texts[4],
              "No filename has been specified, would you like to create/select a message resource file?");
    EXPECT_EQ(File("nul.rsc"), std::string("ab\0cd", 5));
}

TEST_F(ResourceFilesTest, SplitEditorOnAFileWithoutAnEmptyLine) {
    base.WriteFile("resource/plain.rsc", "Hello\r\nWorld");
    // All of it is body; saved unchanged, the file is not rewritten.
    Edit("plain.rsc", true, {[](ui::Dialog& d) {
             EXPECT_EQ(d.GetDlgItemText(kHeaderId), "");
             EXPECT_EQ(d.GetDlgItemText(kBodyId), "Hello\r\nWorld");
             Press(d, ui::kIdOk);
         }});
    EXPECT_EQ(File("plain.rsc"), "Hello\r\nWorld");
    // Edited, it is saved as an empty header and the body.
    Edit("plain.rsc", true, {[](ui::Dialog& d) {
             d.SetDlgItemText(kBodyId, "Hi");
             Press(d, ui::kIdOk);
         }});
    // The separator is written even for an empty header: CR LF twice, "Hi" and the closing CR LF,
    // 8 bytes in all. Opened again, the file would therefore have its empty line.
    EXPECT_EQ(File("plain.rsc"), "\r\n\r\nHi\r\n");
}

TEST_F(ResourceFilesTest, DeleteFileAsksFirstAndRemovesOnlyOnYes) {
    base.WriteFile("resource/A.rsc", "a");
    base.WriteFile("resource/B.rsc", "b");
    // Both rounds share the folder, and No has to come first: B.rsc must survive it to be there
    // for the Yes round. The message boxes are new in each round, so each one expects a single
    // text.
    for (int answer : {ui::kIdNo, ui::kIdYes}) {
        testing::MessageBoxes boxes(answer);
        std::vector<std::string> listed;
        ui::ModalChain chain({[&](ui::Dialog& d) {
            ui::SimulateChoose(*d.GetDlgItem(kListId), 1);
            Press(d, kDeleteFileId);
            listed = Listed(d);
            Press(d, ui::kIdCancel);
        }});
        CSelectFileDlg dlg(ResourceFolder(base.path()));
        EXPECT_EQ(dlg.DoModal(&owner), ui::kIdCancel);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], "Are you sure you want to permanently remove the selected resource file?");
        if (answer == ui::kIdNo) {
            EXPECT_EQ(listed, (std::vector<std::string>{"A", "B"}));
            EXPECT_EQ(File("B.rsc"), "b");
        } else {
            EXPECT_EQ(listed, std::vector<std::string>{"A"});
            // A failed read is the sign here that the file is gone.
            EXPECT_FALSE(sys::ReadWholeFile(base.Path("resource/B.rsc")));
            EXPECT_EQ(File("A.rsc"), "a");
        }
    }
}

TEST_F(ResourceFilesTest, NoNameAnsweredYesSelectsAFileThenEditsIt) {
    base.WriteFile("resource/Reply.rsc", "Thanks\r\n");
    testing::MessageBoxes boxes(ui::kIdYes);
    // Yes leads to the selection dialog, served by the first lambda, and the chosen name goes into
    // the owner's field. The editor, served by the second, then opens on that file without another
    // call.
    Edit("", false,
         {[](ui::Dialog& s) {
              ui::SimulateChoose(*s.GetDlgItem(kListId), 0);
              Press(s, ui::kIdOk);
          },
          [](ui::Dialog& d) {
              EXPECT_EQ(d.GetDlgItemText(kBodyId), "Thanks\r\n");
              d.SetDlgItemText(kBodyId, "Thank you\r\n");
              Press(d, ui::kIdOk);
          }});
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(owner.GetDlgItemText(1399), "Reply.rsc");
    EXPECT_EQ(File("Reply.rsc"), "Thank you\r\n");
}

}  // namespace
}  // namespace veltrane::admin
