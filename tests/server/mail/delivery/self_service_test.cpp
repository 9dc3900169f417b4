// The self-service mailbox: subject fields, the checks before any change,
// each option's change, .upd record and notice, the wait for an account held
// by a POP3 session, and the framing checks of a remote-control block.
#include "server/mail/delivery/self_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "common/des.h"
#include "platform/sys/ascii.h"
#include "server/engine/config/audit_event_codes.h"
#include "server/engine/config/user_directory.h"
#include "server/mail/store/message_files.h"
#include "tests/server/mail/mail_fixture.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/sys_wait.h"

namespace veltrane::mail {
namespace {

class SelfServiceTest : public ::testing::Test {
  protected:
    SelfServiceTest() {
        f.AddAccount("alice");
        engine::UserRecord record = *f.state.users->FindUser("alice");
        record.passwordText = common::MakeAccountPasswordText("alice", "secret");
        record.userUpdate = true;
        f.state.users->ReplaceUser(record);
        f.state.users->AddAlias("ally", "alice");
        f.state.allowBlankPasswords = false;
        // Most cases follow a wrong password with a right one at once.
        f.runtime.selfServiceAccounts.SetTimings(engine::testing::NoLogOnHold());
        f.runtime.logOnThrottle.SetTimings(engine::testing::NoLogOnHold());
    }
    void Request(const std::string& subject, std::string_view clientAddress = {}) {
        ProcessSelfServiceRequest(f.context, subject, -1, kQuick, clientAddress);
    }
    // A request over SMTP on a thread of its own, as a session makes it: the
    // clock stands still, so a request that waits its turn waits until the
    // test moves the clock on.
    std::future<void> RequestFrom(const std::string& subject, const std::string& clientAddress) {
        return std::async(std::launch::async,
                          [this, subject, clientAddress] { Request(subject, clientAddress); });
    }
    // Whether the request ended; one the deadline ends is let go by moving
    // the clock past any turn, so that the test fails instead of hanging.
    bool Ended(std::future<void>& request) {
        if (request.wait_for(test::kEventDeadline) == std::future_status::ready) return true;
        f.clock.AdvanceSeconds(3600);
        return false;
    }
    // The log's lines saying that a check over SMTP waits its address's turn.
    int HeldChecks(const std::string& text) const {
        int held = 0;
        for (const std::string& line : f.log.OfflineLines())
            if (line.find("Remote update password check held for " + text) != std::string::npos)
                ++held;
        return held;
    }
    // Holds of holdMs after each failure, with no spacing beyond them.
    static engine::LogOnThrottle::Timings Holding(std::int64_t holdMs) {
        engine::LogOnThrottle::Timings timings;
        timings.firstHoldMs = holdMs;
        timings.maxHoldMs = holdMs;
        timings.spacingMs = 0;
        return timings;
    }
    engine::UserRecord Alice() const { return *f.state.users->FindUser("alice"); }
    std::string Upd() const { return f.folder.ReadFile("users/alice.upd"); }
    // The notices in the mailbox, oldest name first.
    std::vector<std::string> Notices() const {
        std::vector<std::string> texts;
        for (const auto& name : f.Files("users/alice"))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".MSG")
                texts.push_back(f.folder.ReadFile("users/alice/" + name));
        return texts;
    }

    static constexpr SelfServiceWait kQuick{3, 10};
    testing::MailFixture f;
};

TEST_F(SelfServiceTest, ForwardTurnsOnWithRecordAndNotice) {
    Request("'alice'  'secret' and then 'FORWARD' some words 'YES'");
    EXPECT_TRUE(Alice().forwarding);
    EXPECT_FALSE(Alice().inUse);
    EXPECT_EQ(Upd(), "ACCOUNT=alice\r\nFORWARD=YES\r\n");
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Subject: Forwarding Status"), std::string::npos);
    EXPECT_NE(notices[0].find("The forwarding status of your mailbox has been changed to 'Yes'"),
              std::string::npos);
}

// The commit given gets the request's acts whole, before anything is
// changed; when it cannot make them, the account stays as it was and free,
// nothing is left in the mailbox or the record, and the request says so.
TEST_F(SelfServiceTest, NothingChangesWhenTheActsCannotBeMade) {
    std::string lines;
    std::size_t messages = 0;
    bool changedBefore = true;
    const SelfServiceCommit refuse = [&](SelfServiceActs& acts) {
        lines = acts.updLines;
        messages = acts.messages.Paths().size();
        changedBefore = Alice().forwarding;
        return false;
    };
    const std::string subject = "'alice' 'secret' 'FORWARD' 'YES'";
    EXPECT_FALSE(ProcessSelfServiceRequest(f.context, subject, -1, kQuick, {}, refuse));
    EXPECT_EQ(lines, "ACCOUNT=alice\r\nFORWARD=YES\r\n");
    EXPECT_EQ(messages, 1u);
    EXPECT_FALSE(changedBefore);
    EXPECT_FALSE(Alice().forwarding);
    EXPECT_FALSE(Alice().inUse);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(Upd(), "");

    EXPECT_TRUE(ProcessSelfServiceRequest(f.context, subject, -1, kQuick));
    EXPECT_TRUE(Alice().forwarding);
    EXPECT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Upd(), "ACCOUNT=alice\r\nFORWARD=YES\r\n");
}

TEST_F(SelfServiceTest, FlagOptionsReadNoAsOffAndAnythingElseAsOn) {
    const struct {
        const char* subject;
        bool forwarding, notify, attached;
        const char* line;
    } cases[] = {
        {"'alice' 'secret' 'forward' 'no'", false, true, false, "FORWARD=NO"},
        {"'alice' 'secret' 'FORWARD' 'maybe'", true, true, false, "FORWARD=YES"},
        {"'alice' 'secret' 'Notify' 'NO'", true, false, false, "NOTIFY=NO"},
        {"'alice' 'secret' 'FORWARDATTACHED' 'y'", true, false, true, "FORWARDATTACHED=YES"},
    };
    for (const auto& c : cases) {
        Request(c.subject);
        EXPECT_EQ(Alice().forwarding, c.forwarding) << c.subject;
        EXPECT_EQ(Alice().netNotify, c.notify) << c.subject;
        EXPECT_EQ(Alice().forwardAsAttachment, c.attached) << c.subject;
        EXPECT_NE(Upd().find(std::string("ACCOUNT=alice\r\n") + c.line + "\r\n"), std::string::npos)
            << c.subject;
    }
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_NE(notices[2].find("The notification status of your mailbox has been changed to 'No'"),
              std::string::npos);
    EXPECT_NE(notices[3].find("Subject: Forwarding Attachment Status"), std::string::npos);
}

TEST_F(SelfServiceTest, RefusedRequestsChangeNothingAndAnswerNothing) {
    const struct {
        const char* subject;
        const char* logged;
    } cases[] = {
        {"'nobody' 'secret' 'FORWARD' 'YES'", "Unknown user nobody attempted remote update"},
        {"'alice' 'wrong' 'FORWARD' 'YES'",
         "User alice attempted remote update but failed on password"},
        {"'alice' 'secret' 'EXPLODE' 'YES'", "User alice selected invalid remote update option"},
        {"'alice' 'secret' 'FORWARD'", nullptr},         // no value: nothing is carried out
        {"'alice' 'secret' 'FORWARD' 'YES", nullptr},    // the value is never closed
        {"'alice' 'secret' 'FORWARDTO' 'ab'", nullptr},  // too short an address
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        Request(c.subject);
        if (c.logged) {
            EXPECT_TRUE(f.Logged(c.logged)) << c.subject;
        }
    }
    EXPECT_FALSE(Alice().forwarding);
    EXPECT_TRUE(Alice().forwardTo.empty());
    EXPECT_TRUE(Notices().empty());
    // Only the short address got as far as the record.
    EXPECT_EQ(Upd(), "ACCOUNT=alice\r\n");

    engine::UserRecord record = Alice();
    record.userUpdate = false;
    f.state.users->ReplaceUser(record);
    Request("'alice' 'secret' 'FORWARD' 'YES'");
    EXPECT_TRUE(f.Logged("User alice attempted remote update but was rejected"));
    EXPECT_FALSE(Alice().forwarding);
}

TEST_F(SelfServiceTest, EachOutcomeIsAuditedThroughTheMailContext) {
    struct Event {
        int code;
        std::string user, detail;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;
    f.context.hooks.audit = [&](int code, std::string_view user, std::string_view detail,
                                long long) {
        events.push_back({code, std::string(user), std::string(detail)});
    };
    const struct {
        const char* subject;
        Event event;
    } cases[] = {
        {"'nobody' 'secret' 'FORWARD' 'YES'",
         {engine::kAuditUserUpdateRefused, "nobody", "User unknown"}},
        {"'alice' 'wrong' 'FORWARD' 'YES'",
         {engine::kAuditUserUpdateRefused, "alice", "Password failed"}},
        {"'ally' 'secret' 'FULLNAME' 'Alice A'",
         {engine::kAuditUserUpdated, "alice", "User updated full name"}},
    };
    for (const auto& c : cases) {
        events.clear();
        Request(c.subject);
        ASSERT_EQ(events.size(), 1u) << c.subject;
        EXPECT_EQ(events[0], c.event) << c.subject;
    }
}

// Requests from the spool or a pick-up folder have no client address and
// their pass must not wait: after a failed password the account is refused
// unchecked until its hold is over, the right password too, through any of
// its names, while other accounts go on.
TEST_F(SelfServiceTest, AFailedPasswordHoldsTheAccountWithoutWaiting) {
    f.AddAccount("bob");
    engine::UserRecord bob = *f.state.users->FindUser("bob");
    bob.passwordText = common::MakeAccountPasswordText("bob", "bob-pw");
    bob.userUpdate = true;
    f.state.users->ReplaceUser(bob);
    std::vector<std::string> details;
    f.context.hooks.audit = [&](int code, std::string_view, std::string_view detail, long long) {
        if (code == engine::kAuditUserUpdateRefused) details.emplace_back(detail);
    };
    f.runtime.selfServiceAccounts.SetTimings(Holding(400));

    // The clock stands still: a request that waited out the hold would never end.
    Request("'alice' 'wrong' 'FULLNAME' 'Guess'");
    Request("'alice' 'secret' 'FULLNAME' 'Mallory'");
    Request("'ally' 'secret' 'FULLNAME' 'Mallory'");
    Request("'bob' 'bob-pw' 'FULLNAME' 'Bob'");
    EXPECT_EQ(Alice().fullName, "");
    EXPECT_EQ(f.state.users->FindUser("bob")->fullName, "Bob");
    EXPECT_TRUE(f.Logged(
        "User alice attempted remote update but was refused unchecked after failed passwords"));
    EXPECT_EQ(details, (std::vector<std::string>{"Password failed",
                                                 "Refused unchecked after failed passwords",
                                                 "Refused unchecked after failed passwords"}));
    EXPECT_FALSE(f.folder.Exists("users/alice.upd"));

    f.clock.AdvanceMilliseconds(400);
    Request("'alice' 'secret' 'FULLNAME' 'Alice'");
    EXPECT_EQ(Alice().fullName, "Alice");
}

// Over SMTP the check is a log-on from the client's address: it waits its
// turn after failed log-ons from there, POP3's included, and its own failures
// hold the address's log-ons in turn. A retry after a typo that has waited
// out its address's hold is checked, not refused.
TEST_F(SelfServiceTest, OverSmtpTheCheckWaitsItsAddressTurnAsLogOnsDo) {
    f.runtime.logOnThrottle.SetTimings(Holding(300));
    f.runtime.selfServiceAccounts.SetTimings(Holding(300));
    const std::string guesser = "10.0.0.9";
    const std::string held = "300 ms after failed log-ons from 10.0.0.9";

    f.runtime.logOnThrottle.RecordFailure(guesser);  // a failed POP3 log-on
    auto one = RequestFrom("'alice' 'secret' 'FULLNAME' 'One'", guesser);
    ASSERT_TRUE(test::WaitUntil([&] { return HeldChecks(held) == 1; }));
    // Another address goes at once, while the first waits.
    Request("'alice' 'secret' 'FULLNAME' 'Two'", "10.0.0.10");
    EXPECT_EQ(Alice().fullName, "Two");
    f.clock.AdvanceMilliseconds(300);
    ASSERT_TRUE(Ended(one));
    EXPECT_EQ(Alice().fullName, "One");

    Request("'alice' 'typo' 'FULLNAME' 'Three'", guesser);
    EXPECT_EQ(f.runtime.logOnThrottle.failures(guesser), 2);
    EXPECT_EQ(f.runtime.logOnThrottle.failures("10.0.0.10"), 0);
    auto four = RequestFrom("'alice' 'secret' 'FULLNAME' 'Four'", guesser);
    ASSERT_TRUE(test::WaitUntil([&] { return HeldChecks(held) == 2; }));
    f.clock.AdvanceMilliseconds(300);
    ASSERT_TRUE(Ended(four));
    EXPECT_EQ(Alice().fullName, "Four");

    // A stop ends the wait, and the request is not looked at.
    Request("'alice' 'typo' 'FULLNAME' 'Five'", guesser);
    f.runtime.logOnThrottle.Stop();
    auto six = RequestFrom("'alice' 'secret' 'FULLNAME' 'Six'", guesser);
    EXPECT_TRUE(Ended(six));
    EXPECT_EQ(HeldChecks(held), 3);
    EXPECT_EQ(Alice().fullName, "Four");
}

TEST_F(SelfServiceTest, AValueHoldingALineBreakOrNulChangesNothing) {
    const engine::UserRecord before = Alice();
    int requests = 0;
    for (const std::string& breaking :
         {std::string("\n"), std::string("\r"), std::string(1, '\0')}) {
        for (const std::string& subject : {
                 "'alice' 'secret' 'FORWARDTO' 'ev" + breaking + "il@outside.example'",
                 "'alice' 'secret' 'FULLNAME' 'Eve" + breaking + "X-Header: injected'",
                 "'alice' 'secret' 'FORWARD' 'NO" + breaking + "'",
                 "'alice' 'secret' 'NOTIFY' 'YES" + breaking + "'",
                 "'alice' 'secret' 'FORWARDATTACHED' 'YES" + breaking + "'",
                 "'alice' 'secret' 'PASSWORD' 'new" + breaking + "pass' 'new" + breaking + "pass'",
                 "'alice' 'secret' 'PASSWORD' 'newpass' 'newpass" + breaking + "'",
                 "'alice' 'secret' 'INFO' 'carol" + breaking + "@outside.test'",
             }) {
            SCOPED_TRACE(subject);
            Request(subject);
            if (subject.find("'INFO'") == std::string::npos) ++requests;
        }
    }
    EXPECT_TRUE(f.Logged("User alice gave a remote update value holding a line break or NUL"));
    const engine::UserRecord after = Alice();
    EXPECT_EQ(after.forwardTo, before.forwardTo);
    EXPECT_EQ(after.fullName, before.fullName);
    EXPECT_EQ(after.forwarding, before.forwarding);
    EXPECT_EQ(after.netNotify, before.netNotify);
    EXPECT_EQ(after.forwardAsAttachment, before.forwardAsAttachment);
    EXPECT_EQ(engine::CheckUserPassword(after, "secret", false), 1);
    EXPECT_TRUE(Notices().empty());
    EXPECT_TRUE(f.Files("spool").empty());
    EXPECT_TRUE(f.Files("Outbox").empty());
    // As with an address of the wrong length, only the account's line is kept.
    std::string expected;
    for (int i = 0; i < requests; ++i) expected += "ACCOUNT=alice\r\n";
    EXPECT_EQ(Upd(), expected);
}

TEST_F(SelfServiceTest, PasswordChangeNeedsTwoMatchingValuesAndWorksThroughAnAlias) {
    Request("'alice' 'secret' 'PASSWORD' 'one' 'two'");
    EXPECT_TRUE(f.Logged("User alice entered wrong verification password"));
    EXPECT_EQ(engine::CheckUserPassword(Alice(), "secret", false), 1);

    Request("'ally' 'secret' 'PASSWORD' 'NewPass' 'newpass'");
    EXPECT_EQ(engine::CheckUserPassword(Alice(), "newpass", false), 1);
    EXPECT_EQ(engine::CheckUserPassword(Alice(), "secret", false), 0);
    EXPECT_NE(Upd().find("ACCOUNT=alice\r\nPASSWORD=" +
                         common::MakeAccountPasswordText("alice", "newpass") + "\r\n"),
              std::string::npos);
    EXPECT_TRUE(Notices().empty());
    // The next request takes the new password at once.
    Request("'alice' 'newpass' 'FULLNAME' 'Alice Liddell'");
    EXPECT_EQ(Alice().fullName, "Alice Liddell");
    EXPECT_NE(Upd().find("FULLNAME=Alice Liddell\r\n"), std::string::npos);
}

TEST_F(SelfServiceTest, ABlankPasswordIsTakenOnlyWhereLogOnTakesIt) {
    Request("'alice' 'secret' 'PASSWORD' '' ''");
    EXPECT_TRUE(f.Logged("User alice entered a password that log-on refuses"));
    EXPECT_EQ(engine::CheckUserPassword(Alice(), "secret", false), 1);
    EXPECT_EQ(Upd(), "ACCOUNT=alice\r\n");

    f.state.allowBlankPasswords = true;
    Request("'alice' 'secret' 'PASSWORD' '' ''");
    EXPECT_EQ(engine::CheckUserPassword(Alice(), "", true), 1);
    EXPECT_NE(Upd().find("PASSWORD="), std::string::npos);
}

TEST_F(SelfServiceTest, ForwardToTakesTheAddressAndSaysSo) {
    Request("'alice' 'secret' 'FORWARDTO' 'alice@elsewhere.example'");
    EXPECT_EQ(Alice().forwardTo, "alice@elsewhere.example");
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(
                  "Your forwarding address has been changed to\r\nalice@elsewhere.example"),
              std::string::npos);
}

TEST_F(SelfServiceTest, AccountHeldByASessionMakesTheChangeFail) {
    ASSERT_TRUE(f.state.users->TryMarkInUse("alice"));
    Request("'alice' 'secret' 'NOTIFY' 'NO'");
    EXPECT_TRUE(Alice().netNotify);
    EXPECT_TRUE(Alice().inUse);  // still the session's
    EXPECT_EQ(Upd(), "ACCOUNT=alice\r\n");
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(
        notices[0].find("Your request to change your notification status failed, please try again"),
        std::string::npos);
    f.state.users->ClearInUse("alice");
}

TEST_F(SelfServiceTest, SystemMessagesReplaceSubjectAndBodyEachOnItsOwn) {
    f.state.systemMessages.Write([](auto& messages) {
        messages[0].subject = "Forwarding is on";      // 1: forwarding turned on
        messages[2].body = "..Off now, as you asked";  // 3: forwarding turned off (wire form)
        return 0;
    });
    Request("'alice' 'secret' 'FORWARD' 'YES'");
    Request("'alice' 'secret' 'FORWARD' 'NO'");
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("Subject: Forwarding is on"), std::string::npos);
    EXPECT_NE(notices[0].find("changed to 'Yes'"), std::string::npos);
    EXPECT_NE(notices[1].find("Subject: Forwarding Status"), std::string::npos);
    EXPECT_NE(notices[1].find("\r\n..Off now, as you asked"), std::string::npos);
}

// Every answer takes its own template, numbered as the template files are: a
// change made, or refused while a session holds the account.
TEST_F(SelfServiceTest, EachAnswerReadsItsTemplate) {
    f.NumberSystemMessages();
    const struct {
        const char* request;
        bool held;
        int number;
    } cases[] = {
        {"'FORWARD' 'YES'", false, 1},
        {"'FORWARD' 'NO'", false, 3},
        {"'FORWARD' 'YES'", true, 4},
        {"'FORWARDTO' 'al@far.example'", false, 5},
        {"'FORWARDTO' 'al@far.example'", true, 6},
        {"'NOTIFY' 'YES'", false, 7},
        {"'NOTIFY' 'NO'", false, 9},
        {"'NOTIFY' 'NO'", true, 10},
        {"'FORWARDATTACHED' 'YES'", false, 18},
        {"'FORWARDATTACHED' 'NO'", false, 19},
        {"'FORWARDATTACHED' 'YES'", true, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request) + (c.held ? " held" : ""));
        if (c.held) {
            ASSERT_TRUE(f.state.users->TryMarkInUse("alice"));
        }
        Request(std::string("'alice' 'secret' ") + c.request);
        if (c.held) f.state.users->ClearInUse("alice");
        const auto notices = Notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("\r\nSubject: template " + std::to_string(c.number) + "\r\n"),
                  std::string::npos)
            << notices[0];
        for (const auto& name : f.Files("users/alice"))
            (void)RemoveFileIfPresent(f.folder.Path("users/alice/" + name));
    }
}

TEST_F(SelfServiceTest, InfoGoesToTheAddressAskedForOrNowhere) {
    f.AddHostedDomain("example.com");
    f.AddRemoteDomain("branch.example");
    const struct {
        const char* value;
        const char* folder;  // where the notice waits; none: not sent
        const char* list;    // its recipient list, for the Outbox
    } cases[] = {
        {"ally@example.com", "spool", nullptr},
        {"carol@outside.test", "Outbox", "MSR"},
        {"dan@branch.example", "Outbox", "MSL"},
        {"nobody@example.com", nullptr, nullptr},  // the PostMaster would get it
        {"not an address", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        for (const char* folder : {"spool", "Outbox"})
            for (const auto& name : f.Files(folder))
                ::unlink(f.folder.Path(std::string(folder) + "/" + name).c_str());
        Request(std::string("'alice' 'secret' 'INFO' '") + c.value + "'");
        std::vector<std::string> notices, lists;
        for (const char* folder : {"spool", "Outbox"})
            for (const auto& name : f.Files(folder)) {
                const std::string text = f.folder.ReadFile(std::string(folder) + "/" + name);
                if (text.find("POP Account Name: alice") != std::string::npos)
                    notices.push_back(folder);
                if (c.list && sys::Upper(name).ends_with(c.list)) lists.push_back(text);
            }
        if (!c.folder) {
            EXPECT_TRUE(notices.empty()) << c.value;
            EXPECT_TRUE(
                f.Logged(std::string("Account information not sent, no mailbox at ") + c.value))
                << c.value;
            continue;
        }
        EXPECT_EQ(notices, std::vector<std::string>{c.folder}) << c.value;
        if (c.list) {
            EXPECT_EQ(lists, std::vector<std::string>{"<>\r\n<" + std::string(c.value) + ">\r\n"})
                << c.value;
        }
    }
    EXPECT_FALSE(f.folder.Exists("users/alice.upd"));
}

TEST_F(SelfServiceTest, SubjectIsReadFromTheMessageHeader) {
    int fd =
        f.OpenMessage("work/request.MSG",
                      "Received: by test\r\nSubject: 'alice' 'secret' 'FORWARD'\r\n 'YES'\r\n\r\n"
                      "Subject: 'alice' 'secret' 'NOTIFY' 'NO'\r\n");
    ASSERT_GE(fd, 0);
    HandleServerAddressedMail(f.context, fd, kQuick);
    ::close(fd);
    EXPECT_TRUE(Alice().forwarding);  // the folded line is one subject
    EXPECT_TRUE(Alice().netNotify);   // a body line is no header

    fd = f.OpenMessage("work/none.MSG",
                       "From: a@b.c\r\n\r\nSubject: 'alice' 'secret' 'FORWARD' 'NO'\r\n");
    HandleServerAddressedMail(f.context, fd, kQuick);
    ::close(fd);
    EXPECT_TRUE(Alice().forwarding);
}

TEST_F(SelfServiceTest, RemoteControlBlocksAreCheckedAndRefused) {
    const std::string subject = "'alice' '(*Encrypted*)' 'FORWARD' 'YES'";
    auto run = [&](const std::string& content) {
        int fd = f.OpenMessage("work/rc.MSG", content);
        ProcessSelfServiceRequest(f.context, subject, fd, kQuick);
        ::close(fd);
    };
    run("Subject: x\r\n\r\n~~~~~~~~~~\r\nblock");
    EXPECT_TRUE(f.Logged("Remote control request rejected, no password set"));

    f.state.solvanePassword.Set("remote");
    run("Subject: x\r\n\r\nno delimiter here");
    EXPECT_TRUE(f.Logged("Invalid remote control file - no delimiters"));
    run("Subject: x\r\n\r\n~~~~~~~~~~\r\n" + std::string(8200, 'x'));
    EXPECT_TRUE(f.Logged("Invalid remote control file found - too long"));
    run("Subject: x\r\n\r\n~~~~~~~~~~\r\nenciphered block");
    EXPECT_TRUE(f.Logged("Remote control request rejected, remote control is not supported"));
    EXPECT_FALSE(Alice().forwarding);
    EXPECT_FALSE(f.folder.Exists("users/alice.upd"));
}

}  // namespace
}  // namespace veltrane::mail
