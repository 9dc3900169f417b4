// Users, access groups and server parameters against the fake news server.
#include <gtest/gtest.h>

#include "newsadmin/news_admin.h"
#include "tests/newsadmin/news_admin_fake_ui.h"
#include "tests/support/newsadmin_fake_server.h"

namespace veltrane::newsadmin {
namespace {

using Lines = std::vector<std::string>;

// Drives the administrator's user, access group and server parameter dialogs against a live fake
// server. The fixture connects once and discards the commands of that first session, so each test
// sees only what its own operation sends. A test puts an edit into ui_, calls the operation, then
// compares three things: the exact command lines received, the server's state, and the
// administrator's own copy of the lists. TakeReceived empties the log as it reads it, so its calls
// divide one operation's commands from the next. The server and the dialogs are declared before
// admin_, which uses both and is destroyed before them.
class NewsAdminAccounts : public ::testing::Test {
  protected:
    NewsAdminAccounts() : server_(fake::SampleState()), admin_(ui_) {
        admin_.Connect(server_.Address(), "secret");
        server_.TakeReceived();
    }
    // Compared before and after an operation to show that refused input does not even open a
    // connection.
    int Connections() { return server_.Snapshot().connections; }
    // Takes a new snapshot at each call, so it shows the server's present state. The result points
    // to found_, which the next call overwrites: use it before asking for another user. Null means
    // the server has no such user.
    const NewsUserRecord* ServerUser(const std::string& name) {
        state_ = server_.Snapshot();
        const fake::User* user = state_.FindUser(name);
        if (!user) return nullptr;
        found_ = {user->name, user->password, user->groups};
        return &found_;
    }

    fake::Server server_;
    FakeUi ui_;
    NewsAdmin admin_;
    fake::State state_;
    NewsUserRecord found_;
};

TEST_F(NewsAdminAccounts, UsersWithoutChangesSendsOnlyTheLogin) {
    ASSERT_TRUE(admin_.Connected());
    // No answer is scripted yet, so the dialog counts as cancelled and not even a login is sent.
    admin_.OnUsers();  // cancelled
    EXPECT_TRUE(server_.TakeReceived().empty());
    // Handing the list back unchanged counts as OK: the session is opened and closed with no
    // command between.
    ui_.users = [](std::vector<NewsUserRecord> users) { return users; };
    admin_.OnUsers();
    EXPECT_EQ(server_.TakeReceived(), (Lines{"!ADMINISTRATOR MODE secret", "QUIT"}));
}

TEST_F(NewsAdminAccounts, UsersSendsTheDifferences) {
    // The edit is compared with the old list by name, ignoring letter case, so "ALICE" changes
    // alice instead of adding a user. She already has staff, so only guests is sent. Bob is absent
    // from the answer and is therefore deleted.
    ui_.users = [](std::vector<NewsUserRecord>) {
        return std::vector<NewsUserRecord>{{"ALICE", "PW1", {"guests", "staff"}},
                                           {"carol", "c3", {"staff", "guests"}},
                                           {"dave", "", {}}};
    };
    admin_.OnUsers();
    EXPECT_EQ(server_.TakeReceived(),
              (Lines{"!ADMINISTRATOR MODE secret", "!MOD USER PASSWORD ALICE,PW1",
                     "!MOD USER ADDGROUP ALICE,guests", "!ADD USER carol,c3,staff,guests",
                     "!ADD USER dave,", "!DEL USER bob", "QUIT"}));
    ASSERT_NE(ServerUser("alice"), nullptr);
    EXPECT_EQ(ServerUser("alice")->password, "PW1");
    // The new membership goes to the end, so the order differs from the guests, staff of the edit.
    EXPECT_EQ(ServerUser("alice")->groups, (Lines{"staff", "guests"}));
    ASSERT_NE(ServerUser("carol"), nullptr);
    EXPECT_EQ(ServerUser("carol")->groups, (Lines{"staff", "guests"}));
    // An empty password is legal: the command "!ADD USER dave," keeps its comma with nothing after
    // it.
    EXPECT_EQ(ServerUser("dave")->password, "");
    EXPECT_EQ(ServerUser("bob"), nullptr);
    // The administrator's own list follows the accepted commands without a refresh.
    ASSERT_EQ(admin_.UserList().size(), 3u);
    EXPECT_EQ(admin_.UserList()[1].name, "carol");

    // Memberships taken away; a failing command shows its reply and the run goes on.
    fake::Behaviour refusing;
    // Only this one command is refused. Carol's guests membership and both of alice's are still
    // taken away, which leaves staff as the single one remaining.
    refusing.failCommands = {"!MOD USER DELGROUP carol,staff"};
    server_.SetBehaviour(refusing);
    ui_.users = [](std::vector<NewsUserRecord> users) {
        for (NewsUserRecord& u : users) u.groups.clear();
        return users;
    };
    admin_.OnUsers();
    EXPECT_EQ(ui_.viewer,
              "Error while while modifying user group membership\r\n503 Refused by the test");
    EXPECT_EQ(ServerUser("alice")->groups, Lines{});
    EXPECT_EQ(ServerUser("carol")->groups, Lines{"staff"});
}

TEST_F(NewsAdminAccounts, UsersRefusesWhatWouldBreakACommand) {
    // Commas separate the fields of a user command, so a password "x,y" in "!ADD USER carol,x,y"
    // would read as password x and access group y. Blanks are refused in names but not in
    // passwords.
    struct Case {
        NewsUserRecord user;
        std::string message;
    } cases[] = {
        {{"car ol", "x", {}},
         "Invalid Data: The user name \"car ol\" cannot hold a comma or a blank."},
        {{"carol", "x,y", {}}, "Invalid Data: The password of user \"carol\" cannot hold a comma."},
        {{"carol", "x", {"a,b"}},
         "Invalid Data: The access group name \"a,b\" cannot hold a comma or a blank."},
    };
    for (const Case& c : cases) {
        ui_.messages.clear();
        ui_.users = [&](std::vector<NewsUserRecord> users) {
            users.push_back(c.user);
            return users;
        };
        // The check comes before the connection, so the count stays the same.
        int before = Connections();
        admin_.OnUsers();
        EXPECT_EQ(Connections(), before);
        EXPECT_EQ(ui_.messages, Lines{c.message});
    }
    // A refused edit leaves the two original users in the administrator's list.
    EXPECT_EQ(admin_.UserList().size(), 2u);
}

TEST_F(NewsAdminAccounts, GroupsRemovesAddsAndSendsNewMembers) {
    ui_.groups = [](std::vector<AccessGroupMembers> rows) {
        // As the dialog opens: guests {bob}, staff {bob, alice}.
        EXPECT_EQ(rows.size(), 2u);
        // One edit covers three cases: guests is dropped, editors is new, and alice moves from
        // staff to editors while bob keeps staff.
        return std::vector<AccessGroupMembers>{{"staff", {"bob"}}, {"editors", {"alice"}}};
    };
    admin_.OnGroups();
    // The order matters: editors is created before alice is put into it. Deleting guests also
    // takes it from its member bob and from the access list of both newsgroups, and only then are
    // the remaining membership changes sent.
    EXPECT_EQ(
        server_.TakeReceived(),
        (Lines{"!ADMINISTRATOR MODE secret", "!ADD ACCESSGROUP editors", "!DEL ACCESSGROUP guests",
               "!MOD USER DELGROUP bob,guests", "!MOD GROUP alt.empty AccessControl=-guests",
               "!MOD GROUP comp.test AccessControl=-guests", "!MOD USER DELGROUP alice,staff",
               "!MOD USER ADDGROUP alice,editors", "QUIT"}));
    fake::State state = server_.Snapshot();
    EXPECT_EQ(state.accessGroups, (Lines{"staff", "editors"}));
    EXPECT_EQ(state.FindUser("bob")->groups, Lines{"staff"});
    EXPECT_EQ(state.FindUser("alice")->groups, Lines{"editors"});
    // Staff's entry survives on the server as 'P', which the administrator's copy below holds as
    // kReadAndPost.
    EXPECT_EQ(state.FindGroup("comp.test")->access,
              (std::vector<std::pair<std::string, char>>{{"staff", 'P'}}));
    EXPECT_TRUE(state.FindGroup("alt.empty")->access.empty());

    EXPECT_EQ(admin_.AccessGroups(), (Lines{"staff", "editors"}));
    EXPECT_EQ(admin_.GroupRows()[0].record.access,
              (std::vector<GroupAccessEntry>{{"staff", kReadAndPost}}));
    EXPECT_TRUE(admin_.GroupRows()[1].record.access.empty());
    for (const NewsUserRecord& u : admin_.UserList())
        EXPECT_EQ(u.groups, u.name == "bob" ? Lines{"staff"} : Lines{"editors"}) << u.name;

    // Unchanged: nothing but the login.
    ui_.groups = [](std::vector<AccessGroupMembers> rows) { return rows; };
    admin_.OnGroups();
    EXPECT_EQ(server_.TakeReceived(), (Lines{"!ADMINISTRATOR MODE secret", "QUIT"}));

    // A new name with a comma is refused before anything is sent.
    ui_.groups = [](std::vector<AccessGroupMembers> rows) {
        rows.push_back({"a,b", {}});
        return rows;
    };
    admin_.OnGroups();
    EXPECT_TRUE(server_.TakeReceived().empty());
    EXPECT_EQ(ui_.messages,
              Lines{"Invalid Data: The access group name \"a,b\" cannot hold a comma or a blank."});
}

TEST_F(NewsAdminAccounts, PropertiesCapsTheNumbersAndChangesThePassword) {
    ui_.properties = [](std::string& password, ServerParams& params) {
        EXPECT_EQ(password, "secret");
        EXPECT_TRUE(params.administrationEnabled);
        EXPECT_EQ(params.clientTimeout, 45);
        password = "Secret";  // a change of letter case alone
        params.requireAuthentication = false;
        // The record gives this number three digits and the next one five, so larger values are
        // capped: 5000 becomes 999 and 200000 becomes 99999.
        params.clientTimeout = 5000;
        params.precacheFrequency = 200000;
        return true;
    };
    admin_.OnProperties();
    // After the leading 1, N is the authentication switched off and Y the administration left on;
    // then come 999 and 99999. The password follows in double quotes. The session ends here
    // without a QUIT.
    EXPECT_EQ(server_.TakeReceived(),
              (Lines{"!ADMINISTRATOR MODE secret",
                     "!SETSERVERPARAMS 1NY99999999.....................\"Secret\""}));
    EXPECT_EQ(admin_.Params().clientTimeout, 999);
    EXPECT_EQ(admin_.Params().precacheFrequency, 99999);
    EXPECT_EQ(admin_.Password(), "Secret");
    fake::State state = server_.Snapshot();
    EXPECT_EQ(state.adminPassword, "Secret");
    EXPECT_EQ(state.paramRecord, "1NY99999999.....................");

    // Every later operation logs in with the new password.
    admin_.OnGroupListClick({0}, 0);
    admin_.ShowArticle("101", "comp.test");
    // Default options stand for OK; left unset, the dialog would cancel and the removal would not
    // run.
    ui_.removeGroup = RemoveGroupOptions{};
    admin_.OnRemoveGroup(1);
    int logins = 0;
    for (const std::string& line : server_.TakeReceived()) {
        if (!line.starts_with("!ADMINISTRATOR")) continue;
        EXPECT_EQ(line, "!ADMINISTRATOR MODE Secret");
        ++logins;
    }
    // Three calls give four logins, so at least one of them opens more than one session.
    EXPECT_EQ(logins, 4);
    // The refresh logs in with the new password too, and the capped value is still there
    // afterwards.
    EXPECT_TRUE(admin_.OnRefresh());
    EXPECT_EQ(admin_.Params().clientTimeout, 999);
}

TEST_F(NewsAdminAccounts, PropertiesRefusalsAndFailures) {
    ui_.properties = [](std::string& password, ServerParams&) {
        // The password is sent between double quotes, so one inside it would end it early.
        password = "a\"b";
        return true;
    };
    int before = Connections();
    admin_.OnProperties();
    EXPECT_EQ(Connections(), before);
    EXPECT_EQ(ui_.messages, Lines{"Invalid Data: The administration password cannot hold a "
                                  "double-quote character (\")."});

    fake::Behaviour refusing;
    refusing.failCommands = {"!SETSERVERPARAMS"};
    server_.SetBehaviour(refusing);
    ui_.properties = [](std::string& password, ServerParams&) {
        password = "other";
        return true;
    };
    admin_.OnProperties();
    EXPECT_EQ(ui_.viewer, "Update error, server responded:\r\n503 Refused by the test");
    EXPECT_EQ(ui_.Status(), "Server rejected data");
    // The new password is kept only once the server accepts it; otherwise later logins would use
    // one the server does not know.
    EXPECT_EQ(admin_.Password(), "secret");
    EXPECT_EQ(server_.TakeReceived().back(), "QUIT");

    // Turning administration off is sent, and leaves the window disconnected.
    server_.SetBehaviour({});
    ui_.properties = [](std::string&, ServerParams& params) {
        params.administrationEnabled = false;
        return true;
    };
    admin_.OnProperties();
    // Y and N are authentication on and administration off, followed by the time-out 45 as 045 and
    // the frequency 120 as 00120, both padded with zeros.
    EXPECT_EQ(server_.Snapshot().paramRecord, "1YN04500120.....................");
    EXPECT_FALSE(admin_.Connected());
    EXPECT_EQ(admin_.Title(), "Untitled - Mordane");
}

}  // namespace
}  // namespace veltrane::newsadmin
