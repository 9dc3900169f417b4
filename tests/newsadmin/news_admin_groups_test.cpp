// Connecting, newsgroup selection, articles, group settings, adding and
// removing newsgroups and deleting articles, against the fake news server.
#include <gtest/gtest.h>

#include "newsadmin/news_admin.h"
#include "tests/newsadmin/news_admin_fake_ui.h"
#include "tests/support/newsadmin_fake_server.h"

namespace veltrane::newsadmin {
namespace {

using Lines = std::vector<std::string>;

// The members are built in the order they are declared, so ui_ exists before admin_ takes it, and
// they are destroyed in reverse, so admin_ goes before the ui_ and server_ it works with.
// GoogleTest builds a new fixture for each test, so nothing one test changes on the server reaches
// the next.
class NewsAdminGroups : public ::testing::Test {
  protected:
    // TEST_F builds its fixture without arguments, so a test that needs another server behaviour
    // derives a fixture that passes one up here.
    explicit NewsAdminGroups(fake::Behaviour behaviour = {})
        : server_(fake::SampleState(), behaviour), admin_(ui_) {}

    // Taking the received commands empties the server's log, so the exact comparisons that follow
    // see just what the step under test sent. A failed assertion here returns from this helper,
    // not from the test that called it.
    void ConnectAndForget() {
        admin_.Connect(server_.Address(), "secret");
        ASSERT_TRUE(admin_.Connected()) << ui_.viewer;
        server_.TakeReceived();
    }
    // Tests compare this count before and after a step to show that the step opened no connection,
    // which an empty command log alone would not prove.
    int Connections() { return server_.Snapshot().connections; }

    fake::Server server_;
    FakeUi ui_;
    NewsAdmin admin_;
};

TEST_F(NewsAdminGroups, ConnectLoadsTheServer) {
    admin_.OnConnect();  // cancelled
    EXPECT_EQ(Connections(), 0);
    ui_.connection = {server_.Address(), "secret"};
    admin_.OnConnect();
    // Connected() tells that the lists were loaded, not that a socket is open: the log below ends
    // with QUIT, so the session is already over, and later actions log in again for themselves.
    ASSERT_TRUE(admin_.Connected()) << ui_.viewer;
    EXPECT_EQ(admin_.Title(), "Mordane - " + server_.Address());
    EXPECT_EQ(ui_.Status(), "Connection to server successful");
    // One session carries the whole refresh. The access list is asked for group by group after the
    // general lists, and alt.empty comes before comp.test here although comp.test is row 0.
    EXPECT_EQ(server_.TakeReceived(),
              (Lines{"!ADMINISTRATOR MODE secret", "!LIST", "!USERLIST", "!GROUPLIST",
                     "!GROUPACCESS alt.empty", "!GROUPACCESS comp.test", "!SERVERPARAMS", "QUIT"}));

    const auto& rows = admin_.GroupRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "comp.test");
    // 101 to 110 is 110 - 101 + 1 = 10 articles, the number that selecting this group loads.
    EXPECT_EQ(rows[0].first, "101");
    EXPECT_EQ(rows[0].last, "110");
    EXPECT_EQ(rows[0].post, "y");
    EXPECT_EQ(rows[0].record.access,
              (std::vector<GroupAccessEntry>{{"guests", kReadOnly}, {"staff", kReadAndPost}}));
    // A last number one below the first marks a group without articles: 4 - 5 + 1 = 0.
    EXPECT_EQ(rows[1].first, "5");
    EXPECT_EQ(rows[1].last, "4");

    ASSERT_EQ(admin_.UserList().size(), 2u);
    EXPECT_EQ(admin_.UserList()[0].name, "bob");
    EXPECT_EQ(admin_.UserList()[0].password, "Pw2");
    EXPECT_EQ(admin_.UserList()[0].groups, (Lines{"guests", "staff"}));
    EXPECT_EQ(admin_.AccessGroups(), (Lines{"guests", "staff"}));
    EXPECT_TRUE(admin_.Params().requireAuthentication);
    // The value must differ from the 30 that stands when the server gives no parameters, or this
    // line could not tell that the reply was read.
    EXPECT_EQ(admin_.Params().clientTimeout, 45);
    EXPECT_EQ(admin_.Params().precacheFrequency, 120);

    // Refreshing again replaces the lists rather than adding to them.
    EXPECT_TRUE(admin_.OnRefresh());
    EXPECT_EQ(admin_.UserList().size(), 2u);
    EXPECT_EQ(admin_.AccessGroups().size(), 2u);
    EXPECT_EQ(admin_.GroupRows().size(), 2u);

    // Disconnecting also empties the lists, so no row of the old server can be acted on
    // afterwards.
    admin_.OnDisconnect();
    EXPECT_FALSE(admin_.Connected());
    EXPECT_EQ(admin_.Title(), "Untitled - Mordane");
    EXPECT_TRUE(admin_.GroupRows().empty());
    EXPECT_TRUE(admin_.UserList().empty());
}

// The failures run one after another on the same NewsAdmin, so they also show that a failed
// attempt does not spoil the next. How far an attempt gets decides its text: a refused login, no
// connection, a refused list, and last a refusal that does not count as a failure.
TEST_F(NewsAdminGroups, ConnectFailures) {
    admin_.Connect(server_.Address(), "wrong");
    EXPECT_FALSE(admin_.Connected());
    EXPECT_EQ(ui_.viewer,
              "Connection error, server responded:\r\n481 Administration password rejected");
    EXPECT_EQ(ui_.Status(), "Server rejected connection");
    EXPECT_EQ(admin_.Title(), "Untitled - Mordane");
    EXPECT_EQ(admin_.Server(), server_.Address());  // kept for the next try
    // A refused login asks for no list, but the session is still closed with QUIT.
    EXPECT_EQ(server_.TakeReceived(), (Lines{"!ADMINISTRATOR MODE wrong", "QUIT"}));

    std::string nowhere;
    {
        // The inner scope destroys this server before its address is used, which leaves an address
        // that is well formed but has nothing listening behind it.
        fake::Server gone;
        nowhere = gone.Address();
    }
    admin_.Connect(nowhere, "secret");
    EXPECT_FALSE(admin_.Connected());
    EXPECT_EQ(ui_.viewer, "Connection error:\r\nCannot find specified host");
    EXPECT_EQ(ui_.Status(), "Failed to connect to server");

    fake::Behaviour refusing;
    // Commands beginning with an entry of this list are answered with 503 and are still logged.
    // SetBehaviour applies to the server already running, so its address stays the same.
    refusing.failCommands = {"!USERLIST"};
    server_.SetBehaviour(refusing);
    admin_.Connect(server_.Address(), "secret");
    EXPECT_FALSE(admin_.Connected());
    EXPECT_EQ(ui_.viewer, "Error while while retrieving user list:\r\n503 Refused by the test");
    // The refusal ends the refresh at once: !GROUPLIST, which would come next, is not sent, and
    // the QUIT still is.
    EXPECT_EQ(server_.TakeReceived(),
              (Lines{"!ADMINISTRATOR MODE secret", "!LIST", "!USERLIST", "QUIT"}));

    // Without the server's parameters the rest of the refresh still stands.
    refusing.failCommands = {"!SERVERPARAMS"};
    server_.SetBehaviour(refusing);
    admin_.Connect(server_.Address(), "secret");
    EXPECT_TRUE(admin_.Connected());
    EXPECT_EQ(ui_.viewer, "Could not retrieve server parameters\r\n503 Refused by the test");
    EXPECT_EQ(admin_.GroupRows().size(), 2u);
    // 30 is what the parameters hold without an answer; the sample server would have said 45.
    EXPECT_EQ(admin_.Params().clientTimeout, 30);
}

// What is typed into Connection Parameters goes out as one value: a control
// byte in the address or the password is refused before any connection is
// made. An empty password is still sent, as an empty one.
TEST_F(NewsAdminGroups, ConnectionParametersThatWouldSplitALineAreRefused) {
    const std::string address = server_.Address();
    // Sent as typed, the first password would end its line early and the server would read "!ADD
    // GROUP x" as a second command. The tab ends no line, so its case shows that the rule covers
    // other control characters too.
    const struct {
        std::string server;
        std::string password;
        std::string message;
    } refused[] = {
        {address, "secret\r\n!ADD GROUP x",
         "Invalid Data: The administration password cannot hold a line break or another control "
         "character."},
        {address, "sec\tret",
         "Invalid Data: The administration password cannot hold a line break or another control "
         "character."},
        {address + "\n", "secret",
         "Invalid Data: The server address cannot hold a line break or another control "
         "character."},
    };
    for (const auto& c : refused) {
        // Emptied for each case, so that the comparison with a single message also proves that no
        // second one was shown.
        ui_.messages.clear();
        ui_.connection = {c.server, c.password};
        admin_.OnConnect();
        EXPECT_EQ(ui_.messages, Lines{c.message});
        EXPECT_FALSE(admin_.Connected());
    }
    // Checked after the loop, so the zero covers the three cases together.
    EXPECT_EQ(Connections(), 0);
    EXPECT_EQ(server_.Snapshot().FindGroup("x"), nullptr);

    ui_.messages.clear();
    ui_.connection = {address, ""};
    admin_.OnConnect();
    EXPECT_TRUE(ui_.messages.empty());
    // The blank after MODE stays although nothing follows it. This server refuses the empty
    // password, so QUIT comes next and no list is asked for.
    EXPECT_EQ(server_.TakeReceived(), (Lines{"!ADMINISTRATOR MODE ", "QUIT"}));
}

// Uses its own server, since the fixture's is filled with sample newsgroups. With no newsgroup
// there is no name to ask access for, and the refresh must still count as successful.
TEST(NewsAdminRefresh, ServerWithoutNewsgroups) {
    fake::Server server;
    FakeUi ui;
    NewsAdmin admin(ui);
    admin.Connect(server.Address(), "secret");
    EXPECT_TRUE(admin.Connected());
    EXPECT_EQ(ui.Status(), "Connection to server successful");
    for (const std::string& line : server.TakeReceived())
        EXPECT_FALSE(line.starts_with("!GROUPACCESS"));
}

// Names that begin with a full stop come back as the server keeps them, and
// the commands that name them afterwards name the same thing.
TEST(NewsAdminRefresh, NamesBeginningWithAFullStopAreKept) {
    // The state puts a leading full stop on each kind of name that travels in a list: newsgroup,
    // access group, user and moderator. Reading these lists with the usual NNTP removal of a
    // leading full stop would turn ".hidden" into "hidden".
    fake::State state;
    fake::Newsgroup hidden{".hidden"};
    hidden.access = {{".staff", 'P'}};
    hidden.fullTimeModerators = {".moderator@example.org"};
    state.groups = {hidden};
    state.users = {{".hidden", "pw", {".staff"}}};
    state.accessGroups = {".staff"};
    fake::Server server(state);
    FakeUi ui;
    NewsAdmin admin(ui);
    admin.Connect(server.Address(), "secret");
    ASSERT_TRUE(admin.Connected()) << ui.viewer;
    ASSERT_EQ(admin.GroupRows().size(), 1u);
    EXPECT_EQ(admin.GroupRows()[0].name, ".hidden");
    EXPECT_EQ(admin.GroupRows()[0].record.access,
              (std::vector<GroupAccessEntry>{{".staff", kReadAndPost}}));
    ASSERT_EQ(admin.UserList().size(), 1u);
    EXPECT_EQ(admin.UserList()[0].name, ".hidden");
    EXPECT_EQ(admin.UserList()[0].groups, Lines{".staff"});
    EXPECT_EQ(admin.AccessGroups(), Lines{".staff"});

    // Empties the log of the connection's commands, so that index 1 below is the first command
    // after the login.
    server.TakeReceived();
    admin.OnGroupListClick({0}, 0);
    EXPECT_EQ(ui.Status(), "Selected group: .hidden");
    EXPECT_EQ(admin.Moderators().fullTime, Lines{".moderator@example.org"});
    Lines sent = server.TakeReceived();
    // Stops the test before sent[1] is read from a log that is too short.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1], "!GROUPINFO .hidden");
}

TEST_F(NewsAdminGroups, SelectingAGroupLoadsItsSettingsAndArticles) {
    ConnectAndForget();
    admin_.OnGroupListClick({0}, 0);
    EXPECT_TRUE(admin_.FormEnabled());
    EXPECT_EQ(ui_.Status(), "Selected group: comp.test");
    // Two logins but one QUIT: the settings are read in a first session that ends without QUIT,
    // the articles in a second one. The range given to XOVER is the first and last number of the
    // group's row.
    EXPECT_EQ(server_.TakeReceived(),
              (Lines{"!ADMINISTRATOR MODE secret", "!GROUPINFO comp.test",
                     "!GROUPMODERATORS comp.test", "!GROUPPOSTMASTERS comp.test",
                     "!ADMINISTRATOR MODE secret", "GROUP comp.test", "XOVER 101-110", "QUIT"}));
    EXPECT_TRUE(admin_.Form().allowPosting);
    EXPECT_FALSE(admin_.Form().hideGroup);
    EXPECT_EQ(admin_.Form().anonymous, AnonymousAccess::Read);
    EXPECT_TRUE(admin_.Form().triggerPost);
    EXPECT_FALSE(admin_.Form().triggerPrecache);
    EXPECT_EQ(admin_.Form().distribution, DistributionMode::Rotate);
    EXPECT_EQ(admin_.Form().precacheServer, "upstream");
    EXPECT_EQ(admin_.Moderators().partTime, Lines{"part@example.org"});
    EXPECT_EQ(admin_.Moderators().fullTime, Lines{"full@example.org"});
    ASSERT_EQ(admin_.Articles().size(), 10u);
    // Article rows follow the numbers upwards from 101, so row 2 is 101 + 2 = 103.
    EXPECT_EQ(admin_.Articles()[2].number, "103");
    EXPECT_EQ(admin_.Articles()[2].subject, "Subject 103");
    EXPECT_EQ(admin_.Articles()[2].sender, "poster@example.org");
    EXPECT_EQ(admin_.Articles()[2].id, "<103@fake>");
    EXPECT_EQ(admin_.ArticleGroup(), "comp.test");

    // Two selected rows count as no selection: the form is switched off and the articles of the
    // earlier group are dropped, so neither can be taken for the settings or articles of both.
    admin_.OnGroupListClick({0, 1}, 1);
    EXPECT_FALSE(admin_.FormEnabled());
    EXPECT_TRUE(admin_.Articles().empty());
    EXPECT_EQ(ui_.Status(), "No group selected");

    // An empty group: its settings are loaded, its articles are not asked for.
    int before = Connections();
    admin_.OnGroupListClick({1}, 1);
    // One connection, for the settings. The group with articles above took two, as its two logins
    // show.
    EXPECT_EQ(Connections(), before + 1);
    EXPECT_TRUE(admin_.Articles().empty());

    // With messages switched off the articles are not fetched even for a group that has some.
    admin_.SetShowMessages(false);
    server_.TakeReceived();
    admin_.OnGroupListClick({0}, 0);
    EXPECT_TRUE(admin_.Articles().empty());
    for (const std::string& line : server_.TakeReceived()) EXPECT_NE(line, "XOVER 101-110");
}

// Runs the selection again with replies cut differently on the wire. What is loaded must be the
// same as in the test above, so the expected values repeat it.
class NewsAdminGroupsApart : public NewsAdminGroups {
  protected:
    // Static, because it runs to make the base class's argument, before there is an object to call
    // it on.
    static fake::Behaviour Apart() {
        fake::Behaviour b;
        // The settings line follows its status line in a separate write, so a reader that expects
        // both from one read would miss it. The small chunk makes the replies arrive in pieces as
        // well.
        b.settingsLineApart = true;
        b.chunk = 5;
        return b;
    }
    NewsAdminGroupsApart() : NewsAdminGroups(Apart()) {}
};

TEST_F(NewsAdminGroupsApart, SettingsLineInAWriteOfItsOwnAndRepliesInPieces) {
    ConnectAndForget();
    admin_.OnGroupListClick({0}, 0);
    EXPECT_EQ(admin_.Form().precacheServer, "upstream");
    EXPECT_EQ(admin_.Form().distribution, DistributionMode::Rotate);
    EXPECT_EQ(admin_.Moderators().fullTime, Lines{"full@example.org"});
    EXPECT_EQ(admin_.Articles().size(), 10u);
}

TEST_F(NewsAdminGroups, ShowingAnArticle) {
    ConnectAndForget();
    admin_.OnGroupListClick({0}, 0);
    server_.TakeReceived();
    // The header is shown unless switched off, so with this both parts are wanted and the article
    // is fetched with one ARTICLE command.
    admin_.SetShowBody(true);
    admin_.OnArticleListClick(2);
    EXPECT_EQ(server_.TakeReceived(),
              (Lines{"!ADMINISTRATOR MODE secret", "GROUP comp.test", "ARTICLE 103", "QUIT"}));
    EXPECT_EQ(
        ui_.viewer,
        "Path: fake!not-for-mail\nFrom: poster@example.org\nNewsgroups: comp.test\n"
        "Subject: Subject 103\nDate: Mon, 14 Dec 2026 09:00:00 +0000\nMessage-ID: <103@fake>\n"
        "\nbody of 103\n.dotted line\n");
    // One mark for each line shown: six header lines give H, then the blank line and two body
    // lines give full stops, nine in all.
    EXPECT_EQ(ui_.marks, "HHHHHH...");

    admin_.SetShowHeader(false);
    admin_.SetShowBody(true);
    admin_.ShowArticle("104", "comp.test");
    EXPECT_EQ(ui_.viewer, "body of 104\n.dotted line\n");
    // Without the header the blank line that parts it from the body is gone too, which leaves two
    // lines and two marks.
    EXPECT_EQ(ui_.marks, "..");

    admin_.SetShowHeader(true);
    admin_.SetShowBody(false);
    admin_.ShowArticle("104", "comp.test");
    // Six header lines again, but without H: header lines are set apart when the body is shown
    // with them, not when they stand alone.
    EXPECT_EQ(ui_.marks, "......");
    // The log was last emptied before two articles were shown, each with four commands. The first
    // fills 0 to 3, then the login is 4, GROUP is 5 and the fetch is 6.
    EXPECT_EQ(server_.TakeReceived()[6], "HEAD 104");

    admin_.ShowArticle("999", "comp.test");
    EXPECT_EQ(ui_.viewer, "Server said article does not exist");

    // The body was switched off further up, so now neither part is wanted. The view is emptied and
    // no connection is made.
    admin_.SetShowHeader(false);
    int before = Connections();
    admin_.ShowArticle("103", "comp.test");
    EXPECT_EQ(ui_.viewer, "");
    EXPECT_EQ(Connections(), before);
}

// An article past the session's bounds ends with the reason below what was
// shown of it, not as an article that does not exist.
TEST(NewsAdminArticle, AnArticlePastTheBoundEndsWithTheReason) {
    fake::Behaviour endless;
    // Answers a command that begins with "ARTICLE " with this status line and then numbered lines
    // without end, so it is the client's bound that stops the reading.
    endless.flood = fake::Flood{"ARTICLE ", "220 103 <103@fake> article",
                                [](long n) { return "line " + std::to_string(n); }};
    fake::Server server(fake::SampleState(), endless);
    FakeUi ui;
    SessionOptions options;
    // Small, so that the test reaches the bound quickly and can count the lines.
    options.maxListLines = 50;
    NewsAdmin admin(ui, options);
    admin.Connect(server.Address(), "secret");
    ASSERT_TRUE(admin.Connected()) << ui.viewer;
    admin.SetShowBody(true);
    admin.ShowArticle("103", "comp.test");
    EXPECT_EQ(ui.viewer.substr(0, 14), "line 1\nline 2\n");
    // The 50 lines within the bound are kept and marked; the reason below them gets no mark.
    EXPECT_EQ(ui.marks.size(), 50u);
    const std::string reason = "The server's list is longer than 50 lines.";
    // The subtraction below is unsigned and would wrap round if the text were shorter than the
    // reason.
    ASSERT_GE(ui.viewer.size(), reason.size());
    EXPECT_EQ(ui.viewer.substr(ui.viewer.size() - reason.size()), reason);
}

TEST_F(NewsAdminGroups, ApplySendsTheFormAndChangedLists) {
    ConnectAndForget();
    admin_.OnGroupListClick({0}, 0);
    // Form() gives the form itself, not a copy, so these assignments are the user's edits. The
    // server hears of them when ApplyGroupSettings runs.
    admin_.Form().allowPosting = false;
    admin_.Form().hideGroup = true;
    admin_.Form().anonymous = AnonymousAccess::None;
    admin_.Form().triggerPrecache = true;
    admin_.Form().distribution = DistributionMode::Random;
    admin_.Form().precacheGroup = "comp.up";
    admin_.Form().ravelinRule = "rule 1";

    // Unchanged dialogs set no change flag.
    ui_.moderators = [](ModeratorLists lists) { return lists; };
    ui_.access = [](std::vector<GroupAccessEntry> list) { return list; };
    admin_.OnModerators(0);
    admin_.OnAccessControl(0);
    EXPECT_FALSE(admin_.GroupRows()[0].record.partTimeChanged);
    EXPECT_FALSE(admin_.GroupRows()[0].record.fullTimeChanged);
    EXPECT_FALSE(admin_.GroupRows()[0].record.accessChanged);

    // Changes one of the two moderator lists, so that the part-time list should stay out of what
    // is sent. The leading full stop tests how a list is written to the server.
    ui_.moderators = [](ModeratorLists lists) {
        lists.fullTime.push_back(".dot@example.org");
        return lists;
    };
    ui_.access = [](std::vector<GroupAccessEntry>) {
        return std::vector<GroupAccessEntry>{{"staff", kReadOnly}};
    };
    admin_.OnModerators(0);
    admin_.OnAccessControl(0);
    EXPECT_TRUE(admin_.GroupRows()[0].record.fullTimeChanged);
    EXPECT_TRUE(admin_.GroupRows()[0].record.accessChanged);
    server_.TakeReceived();

    // The ten settings go first, empty ones included, and then the changed lists, each ended by a
    // line with a full stop. An entry that begins with a full stop gets a second one, ".dot" to
    // "..dot", or it could be confused with that end. ModeratorTrigger=B stands for both triggers:
    // the post trigger was loaded as set and the precache trigger was set above.
    admin_.ApplyGroupSettings(0);
    EXPECT_EQ(ui_.Status(), "Update request complete");
    EXPECT_EQ(
        server_.TakeReceived(),
        (Lines{
            "!ADMINISTRATOR MODE secret", "!MOD GROUP comp.test Post=N",
            "!MOD GROUP comp.test HideFolder=Y", "!MOD GROUP comp.test AnonymousAccess=N",
            "!MOD GROUP comp.test PreCacheServer=upstream",
            "!MOD GROUP comp.test PreCacheGroup=comp.up", "!MOD GROUP comp.test PreCacheAuthUser=",
            "!MOD GROUP comp.test PreCacheAuthPassword=", "!MOD GROUP comp.test RavelinRule=rule 1",
            "!MOD GROUP comp.test ModerationMode=R", "!MOD GROUP comp.test ModeratorTrigger=B",
            "!MOD GROUP comp.test GroupAccessList", "staff,R", ".",
            "!MOD GROUP comp.test AlwaysPostTo", "full@example.org", "..dot@example.org", ".",
            "QUIT"}));
    const auto& row = admin_.GroupRows()[0];
    // The row takes on the new posting flag at once, without a refresh.
    EXPECT_EQ(row.post, "n");
    // The flags are cleared after a successful send, so the next one leaves these lists out.
    EXPECT_FALSE(row.record.accessChanged);
    EXPECT_FALSE(row.record.fullTimeChanged);

    fake::State state = server_.Snapshot();
    const fake::Newsgroup& group = state.groups[0];
    EXPECT_EQ(group.access, (std::vector<std::pair<std::string, char>>{{"staff", 'R'}}));
    // The server has taken the doubled full stop off again.
    EXPECT_EQ(group.fullTimeModerators, (Lines{"full@example.org", ".dot@example.org"}));
    EXPECT_EQ(group.partTimeModerators, Lines{"part@example.org"});
    EXPECT_EQ(group.settings.at("Post"), "N");
    EXPECT_EQ(group.settings.at("RavelinRule"), "rule 1");

    // What was sent reads back the same.
    GroupSettings sent = admin_.Form();
    admin_.OnGroupListClick({0}, 0);
    EXPECT_EQ(admin_.Form(), sent);

    // The lists are sent again only when they change again.
    server_.TakeReceived();
    admin_.ApplyGroupSettings(0);
    Lines again = server_.TakeReceived();
    // The login, ten settings and QUIT make 12; the first time, the two lists added seven more
    // lines.
    EXPECT_EQ(again.size(), 12u);
    EXPECT_EQ(again.back(), "QUIT");
}

TEST_F(NewsAdminGroups, ApplyStopsAtTheFirstRefusedSetting) {
    ConnectAndForget();
    admin_.OnGroupListClick({0}, 0);
    fake::Behaviour refusing;
    // The entry stops before the value, so it matches whatever access the form sends. This is the
    // third setting in the order of sending.
    refusing.failCommands = {"!MOD GROUP comp.test AnonymousAccess="};
    server_.SetBehaviour(refusing);
    server_.TakeReceived();
    admin_.ApplyGroupSettings(0);
    EXPECT_EQ(ui_.Status(), "Error occurred sending request to server");
    EXPECT_EQ(
        ui_.viewer,
        "While setting 'Anonymous Access', the server responded with:\r\n503 Refused by the test");
    Lines received = server_.TakeReceived();
    // The login, Post, HideFolder, the refused setting and QUIT. No later setting is tried, and
    // nothing is sent to take back the two that were accepted.
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[3], "!MOD GROUP comp.test AnonymousAccess=R");
    EXPECT_EQ(received[4], "QUIT");

    // A setting holding a line break is refused before anything is sent.
    int before = Connections();
    // Written out as it stands, this value would end the setting's line and start a second command
    // that deletes the group.
    admin_.Form().ravelinRule = "x\r\n!DEL GROUP comp.test OPT=YYYY";
    admin_.ApplyGroupSettings(0);
    EXPECT_EQ(Connections(), before);
    ASSERT_EQ(ui_.messages.size(), 1u);
}

// The server keeps the four precache fields and the Ravelin rule between
// double quotes in the group's settings line: a quote typed into one is
// refused, naming the field, and nothing is sent.
TEST_F(NewsAdminGroups, ApplyRefusesAQuoteInAFieldTheServerQuotes) {
    ConnectAndForget();
    admin_.OnGroupListClick({0}, 0);
    // Pointers to members let one loop put the same bad value into each field in turn.
    const struct {
        std::string GroupSettings::*field;
        const char* name;
    } fields[] = {{&GroupSettings::precacheServer, "precache NNTP server"},
                  {&GroupSettings::precacheGroup, "precache newsgroup"},
                  {&GroupSettings::precacheLogin, "precache login name"},
                  {&GroupSettings::precachePassword, "precache password"},
                  {&GroupSettings::ravelinRule, "Ravelin rule"}};
    const GroupSettings loaded = admin_.Form();
    server_.TakeReceived();
    for (const auto& f : fields) {
        ui_.messages.clear();
        // Puts back the loaded form first, so that just one field is bad and the message must name
        // that one.
        admin_.Form() = loaded;
        // The settings line holds quoted pieces such as "PCSRV=upstream", so a quote inside a
        // value would end its piece and let the rest pass for another setting.
        admin_.Form().*f.field = "x\" PCSRV=evil";
        admin_.ApplyGroupSettings(0);
        EXPECT_EQ(ui_.messages, Lines{std::string("Invalid Data: The ") + f.name +
                                      " cannot hold a double-quote character (\")."});
    }
    // Not even a login is logged: the form is checked before a session is opened.
    EXPECT_TRUE(server_.TakeReceived().empty());
    EXPECT_EQ(server_.Snapshot().groups[0].settings.at("PreCacheServer"), "upstream");
}

TEST_F(NewsAdminGroups, AddingNewsgroups) {
    ConnectAndForget();
    // The flag beside a name tells whether the user wants to add another. It is true for alt.new,
    // so the dialog returns; it is false for alt.two, so the third name stays unused.
    ui_.groupNames = {{"alt.new", true}, {"alt.two", false}, {"never.asked", false}};
    admin_.OnAddGroup();
    // The dialog first opens empty and then shows the name added last, as a start for the next.
    EXPECT_EQ(ui_.groupNamesShown, (Lines{"", "alt.new"}));
    EXPECT_EQ(ui_.viewer, "Server responded with:\r\n240 Newsgroup alt.two created");
    ASSERT_EQ(admin_.GroupRows().size(), 4u);
    // A new row goes to the front, so the group added last is row 0 and the earlier rows move
    // down.
    EXPECT_EQ(admin_.GroupRows()[0].name, "alt.two");
    EXPECT_EQ(admin_.GroupRows()[1].name, "alt.new");
    // The row of a new group starts empty, from 1 to 0, since 0 - 1 + 1 = 0 articles.
    EXPECT_EQ(admin_.GroupRows()[1].first, "1");
    EXPECT_EQ(admin_.GroupRows()[1].last, "0");
    EXPECT_EQ(admin_.GroupRows()[1].post, "y");
    fake::State state = server_.Snapshot();
    EXPECT_NE(state.FindGroup("alt.new"), nullptr);
    EXPECT_NE(state.FindGroup("alt.two"), nullptr);

    // A name the server refuses ends the loop.
    ui_.groupNames = {{"comp.test", true}, {"never.asked", false}};
    admin_.OnAddGroup();
    EXPECT_EQ(ui_.viewer, "Server responded with:\r\n435 Newsgroup already exists");
    // The flag asked for another round, yet the second name is still waiting: a refusal by the
    // server outweighs the flag.
    EXPECT_EQ(ui_.groupNames.size(), 1u);
    EXPECT_EQ(admin_.GroupRows().size(), 4u);

    // A name with a blank is refused before anything is sent, and shown again.
    int before = Connections();
    // The flag is false, but a name refused locally brings the dialog back all the same. No second
    // name is waiting, so that showing ends the loop.
    ui_.groupNames = {{"bad name", false}};
    ui_.groupNamesShown.clear();
    admin_.OnAddGroup();
    EXPECT_EQ(Connections(), before);
    EXPECT_EQ(
        ui_.messages,
        Lines{"Invalid Data: The newsgroup name \"bad name\" cannot hold a comma or a blank."});
    EXPECT_EQ(ui_.groupNamesShown, (Lines{"", "bad name"}));
}

TEST_F(NewsAdminGroups, RemovingANewsgroup) {
    ConnectAndForget();
    admin_.OnRemoveGroup(1);  // cancelled
    EXPECT_TRUE(server_.TakeReceived().empty());

    // The four choices become the letters after OPT= in the same order, so true, false, true, true
    // is sent as YNYY.
    ui_.removeGroup = RemoveGroupOptions{true, false, true, true};
    admin_.OnRemoveGroup(1);
    EXPECT_EQ(server_.TakeReceived(),
              (Lines{"!ADMINISTRATOR MODE secret", "!DEL GROUP alt.empty OPT=YNYY", "QUIT"}));
    EXPECT_EQ(ui_.viewer, "Server responded with:\r\n240 Newsgroup alt.empty removed");
    fake::State state = server_.Snapshot();
    EXPECT_EQ(state.FindGroup("alt.empty"), nullptr);
    EXPECT_EQ(admin_.GroupRows().size(), 2u);  // until the next refresh
}

TEST_F(NewsAdminGroups, DeletingArticlesInRuns) {
    ConnectAndForget();
    admin_.OnGroupListClick({0}, 0);
    admin_.OnDeleteArticle(0, {2, 3, 4, 9});  // cancelled
    // Default options are sent as OPT=DFF; the three false values further down give OPT=LTT.
    ui_.removeArticle = RemoveArticleOptions{};
    server_.TakeReceived();

    // The rows come in no order. Sorted they are 2, 3, 4 and 9, that is articles 103, 104, 105 and
    // 110: neighbours go out as one range and a single article by its number. The GROUP command
    // after them brings the new first and last numbers.
    admin_.OnDeleteArticle(0, {9, 2, 3, 4});
    EXPECT_EQ(
        server_.TakeReceived(),
        (Lines{"!ADMINISTRATOR MODE secret", "!DEL ARTICLE GROUP=comp.test RNG=103-105 OPT=DFF",
               "!DEL ARTICLE GROUP=comp.test NUM=110 OPT=DFF", "GROUP comp.test", "QUIT"}));
    EXPECT_EQ(ui_.viewer, "Operation complete\r\n");
    fake::State state = server_.Snapshot();
    std::vector<long> left;
    for (const auto& [number, article] : state.groups[0].articles) left.push_back(number);
    EXPECT_EQ(left, (std::vector<long>{101, 102, 106, 107, 108, 109}));
    EXPECT_EQ(admin_.GroupRows()[0].first, "101");
    // 110 was the highest article, so the last number falls to 109.
    EXPECT_EQ(admin_.GroupRows()[0].last, "109");
    Lines numbers;
    for (const ArticleRow& a : admin_.Articles()) numbers.push_back(a.number);
    // The log above holds no XOVER, so the deleted rows were taken out of the loaded list and not
    // fetched again.
    EXPECT_EQ(numbers, (Lines{"101", "102", "106", "107", "108", "109"}));

    // A refused deletion stays on show and the next run is still sent.
    fake::Behaviour refusing;
    refusing.failCommands = {"!DEL ARTICLE GROUP=comp.test NUM=101"};
    server_.SetBehaviour(refusing);
    ui_.removeArticle = RemoveArticleOptions{false, false, false};
    // Rows now count in the shortened list: row 0 is 101 and row 3 is 107. They are not
    // neighbours, so they make two commands.
    admin_.OnDeleteArticle(0, {0, 3});
    EXPECT_EQ(ui_.viewer, "Server responded:\r\n503 Refused by the test");
    Lines received = server_.TakeReceived();
    // The login, two deletions, GROUP and QUIT.
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[2], "!DEL ARTICLE GROUP=comp.test NUM=107 OPT=LTT");
    // 101 was refused and 107 lies inside the range, so neither bound moves.
    EXPECT_EQ(admin_.GroupRows()[0].first, "101");
    EXPECT_EQ(admin_.GroupRows()[0].last, "109");
}

}  // namespace
}  // namespace veltrane::newsadmin
