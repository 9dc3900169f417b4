// What Guide writes is what the server starts from and the console loads.
#include <gtest/gtest.h>

#include <algorithm>

#include "admin/model/admin_model.h"
#include "common/des.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "tests/support/wizards_fixture.h"
#include "tests/support/wizards_guide_answers.h"
#include "wizards/guide/guide_flow.h"
#include "wizards/guide/guide_writer.h"
#include "wizards/shell/wizard_prompter.h"

namespace veltrane::wizards {
namespace {

// Each test starts from a configuration freshly written from the sample mail server answers. A
// fatal failure in SetUp makes gtest skip the test body, so no test reads a configuration that
// Guide reported errors for.
class GuideEndToEnd : public test::WrittenConfigurationTest {
  protected:
    void SetUp() override {
        // The base class sets up first, because the answers below are built from folder_.
        WrittenConfigurationTest::SetUp();
        GuideAnswers answers = test::GuideMailServerAnswers(folder_.path());
        answers.connectionSpeed = 0;
        GuideWriteResult result = WriteGuideConfiguration(answers);
        ASSERT_EQ(result.errorList, "");
    }
};

// The state is initialised before the configuration is read into it, and both calls return 0 on
// success. The test then follows the data through to use: accounts accept their own passwords, the
// postmaster alias leads to an account, and the collector's password can be recovered.
TEST_F(GuideEndToEnd, TheServerStartsFromItAndItsAccountsLogOn) {
    engine::EngineState state;
    ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
    ASSERT_EQ(engine::ReadSystemConfiguration(state, folder_.path()), 0);

    ASSERT_EQ(state.users->UserCount(), 2u);
    for (const auto& [name, password] :
         {std::pair{"anna", "pw-anna"}, std::pair{"joe", "pw-joe"}}) {
        std::optional<engine::UserRecord> user = state.users->FindUser(name);
        ASSERT_TRUE(user) << name;
        EXPECT_TRUE(user->enabled);
        // The check gives 1 for the right password and 0 for a wrong one. The empty password is
        // tried as well, because an account whose password was lost in writing might otherwise go
        // unnoticed.
        EXPECT_EQ(engine::CheckUserPassword(*user, password, false), 1) << name;
        EXPECT_EQ(engine::CheckUserPassword(*user, "wrong", false), 0) << name;
        EXPECT_EQ(engine::CheckUserPassword(*user, "", false), 0) << name;
    }
    std::optional<engine::UserRecord> postmaster = state.users->ResolveAlias("postmaster");
    ASSERT_TRUE(postmaster);
    EXPECT_EQ(postmaster->accountName, "joe");

    std::vector<engine::DomainEntry> hosted = state.domains->HostedDomains();
    ASSERT_EQ(hosted.size(), 3u);
    // The lambda returns by value, so the list is copied out while Read runs and can be used after
    // it has returned.
    std::vector<engine::PopCollectorEntry> collectors =
        state.popCollectors.Read([](const auto& list) { return list; });
    ASSERT_EQ(collectors.size(), 1u);
    EXPECT_EQ(collectors[0].host, "pop.isp.example");
    // The stored password is decrypted with the collector's host name, so host and password must
    // come from the same entry.
    EXPECT_EQ(common::DecryptCollectorPassword(collectors[0].fields[3], collectors[0].host),
              "secret99");
}

// The counts match those the server test expects from the same answers, two accounts and three
// domains, so both readers must agree on the files. A file the console could not read properly
// would be listed as damaged.
TEST_F(GuideEndToEnd, TheConsoleLoadsEveryAccountAndDomain) {
    admin::AdminModel model;
    LoadConsoleModel(model);
    EXPECT_TRUE(model.DamagedConfigFiles.empty());
    EXPECT_EQ(model.UserAccountTable->RowCount(), 2);
    EXPECT_EQ(model.HostedDomainTable->RowCount(), 3);
    EXPECT_EQ(model.PrimaryDomain.str(), "example.com");
}

// Guide writes no priority header field: the console's Priority Mail list
// shows the field the server uses then, in the order it tries them.
TEST_F(GuideEndToEnd, TheConsoleShowsThePriorityFieldsTheServerUses) {
    engine::EngineState state;
    ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
    ASSERT_EQ(engine::ReadSystemConfiguration(state, folder_.path()), 0);
    std::vector<std::string> used = state.priorityHeaderField.Read([](const auto& l) { return l; });
    // Without this, two empty lists would compare equal below and the test would prove nothing.
    ASSERT_FALSE(used.empty());

    admin::AdminModel model;
    LoadConsoleModel(model);
    std::vector<std::string> shown;
    for (auto* row = model.PriorityHeaderTable->GetHead(); row; row = row->Next())
        shown.push_back(row->Column(0));
    std::reverse(shown.begin(), shown.end());  // the server puts each line in front
    EXPECT_EQ(shown, used);
}

// With Guide's own answers a mail server's postmaster is an account with a
// password, so that the mailbox where undeliverable mail lands can be
// opened; an alias Postmaster that would name itself is left out.
class GuideDefaults : public test::WrittenConfigurationTest {};

// The two addresses cover both ways to reach the mailbox. For admin the name postmaster must be an
// alias of another account, while for Postmaster it is the account's own name, and ResolveAlias
// must find the account in both cases.
TEST_F(GuideDefaults, ThePostmastersMailboxOpens) {
    for (const char* postmaster : {"admin@example.com", "Postmaster@example.com"}) {
        SCOPED_TRACE(postmaster);
        // Each pass writes to a folder of its own, so the account of the first pass cannot add to
        // the UserCount of the second.
        test::TempFolder folder;
        GuideAnswers answers = test::GuideMailServerDefaultAnswers(folder.path(), postmaster);
        ASSERT_EQ(WriteGuideConfiguration(answers).errorList, "");
        std::string account = std::string(postmaster).substr(0, std::string(postmaster).find('@'));
        EXPECT_TRUE(folder.Exists("users/" + account));

        engine::EngineState state;
        ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
        ASSERT_EQ(engine::ReadSystemConfiguration(state, folder.path()), 0);
        EXPECT_EQ(state.users->UserCount(), 1u);
        std::optional<engine::UserRecord> user = state.users->ResolveAlias("postmaster");
        ASSERT_TRUE(user);
        EXPECT_EQ(user->accountName, account);
        EXPECT_TRUE(user->enabled);
        EXPECT_EQ(engine::CheckUserPassword(*user, "pm-secret", false), 1);
    }
}

// Collects the text of every message and question and answers No, so a page that needs the user to
// insist counts as refused.
struct RefusalCounter : WizardPrompter {
    std::vector<std::string> texts;
    void ShowMessage(const std::string& t, const std::string&, BoxIcon) override {
        texts.push_back(t);
    }
    bool AskYesNo(const std::string& t, const std::string&, BoxIcon, bool) override {
        texts.push_back(t);
        return false;
    }
};

// Every branch of Guide, with the longest texts its pages take: the server
// reads what it wrote and switches on the listeners and jobs by which mail
// comes in.
class GuideBranches : public test::WrittenConfigurationTest {};

TEST_F(GuideBranches, TheServerStartsWhatTheIncomingMethodNeeds) {
    const std::string longest(255, 'x');
    const std::string account(160, 'a');  // with its NetWare account, the longest line taken
    struct Branch {
        int mode, outboundRouting, incoming, outgoing;
    };
    // Each of the three incoming methods gives two branches per outgoing method and one with
    // outbound routing 1, where no outgoing method is chosen (-1). That makes 3 * (2 * 2 + 1) = 15
    // branches.
    std::vector<Branch> branches;
    for (int incoming : {0, 1, 2}) {
        for (int outgoing : {0, 1}) {
            branches.push_back({0, -1, incoming, outgoing});
            branches.push_back({1, 0, incoming, outgoing});
        }
        branches.push_back({1, 1, incoming, -1});
    }
    for (const Branch& b : branches) {
        SCOPED_TRACE("mode " + std::to_string(b.mode) + " routing " +
                     std::to_string(b.outboundRouting) + " in " + std::to_string(b.incoming) +
                     " out " + std::to_string(b.outgoing));
        test::TempFolder folder;
        GuideAnswers a;
        a.baseDirectory = folder.path();
        a.serverMode = b.mode;
        // Leaving the page sets the lookup method that suits the mode, so serverMode must be set
        // before this call. A router keeps that method further down.
        LeaveGuidePageForward(GuidePage::ServerMode, a);
        // 250 characters and the five of ".test" make 255, the longest domain taken.
        a.primaryDomain = longest.substr(0, 250) + ".test";
        a.moreThanOneDomain = true;
        ASSERT_TRUE(AddAdditionalDomain(a, longest));
        ASSERT_TRUE(AddAdditionalDomain(a, "CHK.test"));
        // Differs from CHK.test only in letter case and is refused, so the branch has three
        // domains: the primary and two more.
        ASSERT_FALSE(AddAdditionalDomain(a, "chk.TEST"));
        a.outboundRouting = b.outboundRouting;
        a.bindAddress = longest;
        a.remoteSystem = "10.0.0.9";
        a.incomingMethod = b.incoming;
        a.outgoingMethod = b.outgoing;
        a.dnsServer1 = "255.255.255.255";  // an address at its longest
        // With host and user at their longest, the collector's line leaves
        // room for a password of only so many characters.
        a.popServer = a.popUserName = longest;
        // Tries passwords from 255 characters downwards and keeps the first one the page accepts.
        // Other incoming methods do not use the collector, so they stop at once with the full
        // length. The refusals on the way go to a prompter of their own, which keeps them out of
        // the final check.
        for (std::size_t n = longest.size(); n > 0; --n) {
            a.popPassword = std::string(n, 'p');
            RefusalCounter quiet;
            if (b.incoming != 0 || CheckGuidePage(GuidePage::PopCollection, a, quiet)) break;
        }
        a.etrnHost = a.etrnQueueName = longest;
        a.antiRelaySecurity = a.mxLookupSecurity = true;
        a.rejectionAction = 0;
        a.connectionSpeed = 1;
        a.ispRelayHost = longest;
        a.userLookupMethod = b.mode == 0 ? 1 : a.userLookupMethod;
        ASSERT_TRUE(AddGuideUserAccount(a, {account, longest, account}));
        // On a mail server the postmaster must be a listed account, so the address uses the
        // account added just above and the primary domain.
        a.postmasterAddress = account + "@" + a.primaryDomain;
        RefusalCounter prompter;
        // Visits the pages in the order these answers lead to, so only pages the user would see
        // are checked. Summary ends the walk unchecked.
        for (GuidePage page = GuidePage::ServerMode; page != GuidePage::Summary;
             page = NextGuidePage(page, a)) {
            EXPECT_TRUE(CheckGuidePage(page, a, prompter)) << static_cast<int>(page);
        }
        // Comparing with an empty list, instead of asking whether it is empty, makes a failure
        // print the texts that were shown.
        EXPECT_EQ(prompter.texts, std::vector<std::string>{});
        ASSERT_EQ(WriteGuideConfiguration(a).errorList, "");

        engine::EngineState state;
        ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
        ASSERT_EQ(engine::ReadSystemConfiguration(state, folder.path()), 0);
        const bool mailServer = b.mode == 0;
        EXPECT_EQ(state.serviceEnabled[engine::kPopListener].load(), mailServer);
        // A router needs the SMTP listener if its outbound routing is 0 or its mail comes in by
        // method 2. With routing 1 and incoming 0, for example, it stays off and only POP
        // collection runs.
        EXPECT_EQ(state.serviceEnabled[engine::kSmtpListener].load(),
                  mailServer || b.outboundRouting == 0 || b.incoming == 2);
        EXPECT_EQ(state.enablePOPCollection.load(), b.incoming == 0);
        EXPECT_EQ(state.enableETRNClient.load(), b.incoming == 1);
        // The two lists are counted together, so the total must be three whichever list a domain
        // was put in.
        EXPECT_EQ(state.domains->HostedDomains().size() + state.domains->RemoteDomains().size(),
                  3u);
        if (mailServer) {
            std::optional<engine::UserRecord> postmaster = state.users->ResolveAlias("postmaster");
            ASSERT_TRUE(postmaster);
            // The 255-character password must come back whole from the written line. Routers are
            // left out, since their postmaster need not be an account here.
            EXPECT_EQ(engine::CheckUserPassword(*postmaster, longest, false), 1);
        }
    }
}

}  // namespace
}  // namespace veltrane::wizards
