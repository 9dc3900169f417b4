// The user account builder: the 17-field lines, the mailbox folder and the
// welcome message of an added account.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder_fixture.h"

namespace veltrane::admin {
namespace {

// Reads an expected file from the golden folder beside this source file. Binary mode keeps each
// CRLF as it is. A file that cannot be opened gives an empty string, so the comparison fails
// instead of throwing.
std::string Golden(const std::string& name) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "golden" / name,
                     std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// An account on the given mailbox folder; an empty name stands for an account without one. The
// limit -1 and the rule strict are the last two of the 17 fields in the expected lines.
std::unique_ptr<UserAccountRecord> Account(const char* folder) {
    auto r = std::make_unique<UserAccountRecord>();
    r->mail_store_directory = folder;
    r->password = "A1B2C3";
    r->remote_user_update = 1;
    r->forwarding = 1;
    r->mailbox_size_limit = -1;
    r->ravelin_rule = "strict";
    return r;
}

// Starts with the accounts Alice and bob in the model and copies of their records on the page. The
// users folder is made first, as added accounts get their mailbox folders inside it.
class BuilderUsersTest : public BuilderFixture {
  protected:
    void SetUp() override {
        BuilderFixture::SetUp();
        dir_.MakeFolder("users");
        StringTableRow* row = model_.UserAccountTable->AddRow({"T", "Alice", "Alice Adams"});
        model_.UserAccountTable->AttachRecord(row, Account("alice"));
        row = model_.UserAccountTable->AddRow({"T", "bob", "Bob Brown"});
        model_.UserAccountTable->AttachRecord(row, Account("bob"));
        Page().LoadFrom(*model_.UserAccountTable, CopyRecordAs<UserAccountRecord>);
    }
    MemoryListPage& Page() { return console_.Page(pages::kUserAccounts); }
    const std::string prefix_ = "UserAccount,config\\users.dat,[UserNames],";
};

TEST_F(BuilderUsersTest, ChangedAndRemovedAccounts) {
    Page().SetText(0, 1, "alice");  // new letter case, with a new full name
    Page().SetText(0, 2, "Alice B. Adams");
    Page().RemoveRow(1);
    // The file edit looks for the old spelling Alice before the bar and puts the whole new line
    // after it. Only the removed account's name is needed for its deletion.
    EXPECT_EQ(Run(BuildUserAccountChanges),
              (Lines{"MOD UserAccount alice,Alice B. Adams,alice,A1B2C3,Enabled,Enabled,Disabled,,"
                     "Yes,No,No,No,,,No,-1,strict | MOD,ModifyOnFirstSetting," +
                         prefix_ +
                         "Alice|alice,Alice B. Adams,alice,A1B2C3,Enabled,Enabled,Disabled,,Yes,"
                         "No,No,No,,,No,-1,strict",
                     "DEL UserAccount bob | DEL,DeleteOnFirstSetting," + prefix_ + "bob"}));
    model_.PendingChanges.clear();

    // A password or mailbox folder changed only in letter case is a change.
    Page().Record<UserAccountRecord>(0)->password = "a1b2c3";
    // The password was changed in the record behind the page's back, so the page has to be flagged
    // as modified by hand.
    Page().SetModified(true);
    EXPECT_EQ(Run(BuildUserAccountChanges).size(), 1u);
}

// The account line and the work on disk belong together: the one save queues the line, makes
// users/carol and puts the message there. No lock file may stay behind in the mailbox.
TEST_F(BuilderUsersTest, AnAddedAccountGetsItsFolderAndWelcomeMessage) {
    console_.welcome.create = true;
    Page().AddRow({"T", "carol", "Carol Clark"}, Account("carol"));
    Lines lines = Run(BuildUserAccountChanges);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "ADD UserAccount carol,Carol Clark,carol,A1B2C3,Enabled,Enabled,Disabled,,"
              "Yes,No,No,No,,,No,-1,strict | ADD,AddSetting," +
                  prefix_ +
                  "carol,Carol Clark,carol,A1B2C3,Enabled,Enabled,Disabled,,Yes,No,No,"
                  "No,,,No,-1,strict");
    EXPECT_TRUE(failed_.empty());
    EXPECT_EQ(dir_.ReadFile("users/carol/welcome.msg"), Golden("welcome_builtin.msg"));
    EXPECT_FALSE(dir_.Exists("users/carol/welcome.lck"));
}

TEST_F(BuilderUsersTest, WelcomeMessageFromAFile) {
    // Mixes bare LF with CRLF and has a line that starts with a dot. Each line must come out
    // ending in CRLF, and .dot line becomes ..dot line.
    dir_.WriteFile("welcome.txt", "Subject: Hi\n\nHello.\r\n.dot line\n");
    // With includesHeader the file brings its own header and only the To line is put before it.
    // Without it a full header and an empty line come first, so Subject: Hi becomes part of the
    // body.
    struct Case {
        bool includesHeader;
        std::string file;
        std::string expected;
    } cases[] = {
        {true, dir_.Path("welcome.txt"), "To: Dan\r\nSubject: Hi\r\n\r\nHello.\r\n..dot line\r\n"},
        {false, dir_.Path("welcome.txt"),
         "To: Dan\r\nFrom: Veltrane Server\r\nSubject: Welcome to the E-Mail system\r\n\r\n"
         "Subject: Hi\r\n\r\nHello.\r\n..dot line\r\n"},
    };
    for (const Case& c : cases) {
        WelcomeMessageOptions options{true, c.file, c.includesHeader};
        // An empty result means success. Both cases write to the same folder, so the second must
        // replace the first message.
        EXPECT_EQ(WriteWelcomeMessage(dir_.path(), "dan", "Dan", false, options), "");
        EXPECT_EQ(dir_.ReadFile("welcome.msg"), c.expected);
    }
    // A named file that is missing: the header, two empty lines, the built-in body.
    WelcomeMessageOptions missing{true, dir_.Path("nope.txt"), false};
    // The empty full name turns into New mail user in the To line, and the empty login leaves
    // nothing after "login name is ".
    EXPECT_EQ(WriteWelcomeMessage(dir_.path(), "", "", false, missing), "");
    std::string text = dir_.ReadFile("welcome.msg");
    // The first 92 characters are the header lines with their line ends (81), two empty lines (4)
    // and "Hello, " (7).
    EXPECT_EQ(text.substr(0, 92),
              "To: New mail user\r\nFrom: Veltrane Server\r\nSubject: Welcome to the E-Mail "
              "system\r\n\r\n\r\nHello, ");
    EXPECT_EQ(text.substr(text.size() - 25), "Your POP login name is \r\n");
}

TEST_F(BuilderUsersTest, ARelativeWelcomeFileIsReadFromTheConfigFolder) {
    // Both files exist, so the text shows which one was read. The name on disk has a capital W
    // while the option says welcome.txt, so the file must be found without regard to letter case.
    dir_.WriteFile("config/Welcome.txt", "Hello from config.\r\n");
    dir_.WriteFile("welcome.txt", "Hello from the base.\r\n");
    console_.welcome = {true, "welcome.txt", true};
    Page().AddRow({"T", "carol", "Carol Clark"}, Account("carol"));
    Run(BuildUserAccountChanges);
    EXPECT_TRUE(failed_.empty());
    EXPECT_EQ(dir_.ReadFile("users/carol/welcome.msg"), "To: Carol Clark\r\nHello from config.\r\n");
}

TEST_F(BuilderUsersTest, AnAccountWithoutMailboxFolderGetsNoWelcomeMessage) {
    console_.welcome.create = true;
    Page().AddRow({"T", "dave", "Dave"}, Account(""));
    // The account itself is still queued; only its welcome message fails, and the failure is
    // reported.
    EXPECT_EQ(Run(BuildUserAccountChanges).size(), 1u);
    ASSERT_EQ(failed_.size(), 1u);
    EXPECT_NE(failed_[0].find("names no mail store directory"), std::string::npos);
    EXPECT_FALSE(dir_.Exists("users/welcome.msg"));
}

TEST_F(BuilderUsersTest, AMailboxFolderOutsideUsersIsRefused) {
    // The parent folder, a path through it, a nested path with either slash, and a path with a
    // drive letter.
    for (const char* folder : {"..", "../etc", "a/b", "a\\b", "C:\\mail"}) {
        Page().AddRow({"T", "eve", "Eve"}, Account(folder));
        EXPECT_TRUE(Run(BuildUserAccountChanges).empty()) << folder;
        ASSERT_FALSE(refused_.empty()) << folder;
        EXPECT_NE(refused_[0].find("inside users"), std::string::npos);
        // Takes the refused account off again. It follows the two from SetUp, so it is at row 2 in
        // every round.
        Page().RemoveRow(2);
    }
    EXPECT_FALSE(dir_.Exists("etc"));
}

}  // namespace
}  // namespace veltrane::admin
