// The SMTP initiator: which runs are due, the priority order of the starts,
// the exclusive lock of each message, and the start-up removal of locks
// left in ETRN queue folders.
#include "server/mail/smtp_out/smtp_initiator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>

#include "server/mail/store/message_files.h"
#include "tests/server/mail/mail_fixture.h"
#include "tests/support/engine_fakes.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

class SmtpInitiatorTest : public ::testing::Test {
  protected:
    SmtpInitiatorTest() {
        mail_.state.enableSMTPOutExternalDomain = true;
        mail_.state.outboundMailSentOnMailboxLimit = false;
        mail_.state.outboundMailSentOnMailAge = false;
        links_.startPauseMs = 0;
        links_.startExec = [this](const OutboxExecArgument& argument) {
            std::lock_guard lock(mutex_);
            const std::string name = argument.listPath.substr(argument.listPath.rfind('/') + 1);
            started_.push_back(name.substr(0, 8));
            return startSucceeds_;
        };
    }

    // Message n with an external list, and a priority when given.
    void Queue(int n, int priority = 0, bool list = true) {
        const std::string stem = "Outbox/" + MessageFileName(static_cast<std::uint32_t>(n));
        mail_.folder.WriteFile(stem + ".MSG", "Subject: x\r\n\r\nbody");
        if (list) mail_.folder.WriteFile(stem + ".MSR", "<me@example.com>\r\n<a@far.test>\r\n");
        if (priority) mail_.folder.WriteFile(stem + ".PRI", PriorityFileContent(priority));
    }
    std::string Name(int n) { return MessageFileName(static_cast<std::uint32_t>(n)); }
    bool Locked(int n) { return sys::PathExists(mail_.folder.Path("Outbox/" + Name(n) + ".LCK")); }
    std::vector<std::string> Run(int forced) {
        started_.clear();
        EXPECT_EQ(SmtpInitiator(mail_.context, links_, forced), 0);
        return started_;
    }

    MailFixture mail_;
    OutboundShared shared_;
    SmtpInitiatorLinks links_{{}, {}, {}, shared_};
    std::mutex mutex_;
    std::vector<std::string> started_;
    bool startSucceeds_ = true;
};

TEST_F(SmtpInitiatorTest, MessagesStartInPriorityOrderThenScanOrder) {
    Queue(1, 3);
    Queue(2, 1);
    Queue(3, 3);
    Queue(4, 2);
    Queue(5, 9);  // out of range: the default priority (3)
    EXPECT_EQ(Run(1), (std::vector<std::string>{Name(2), Name(4), Name(1), Name(3), Name(5)}));
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(Locked(n)) << n;
    EXPECT_EQ(engine::testing::ReadWholeFile(mail_.folder.Path("Outbox/" + Name(1) + ".LCK")),
              "lck");
}

TEST_F(SmtpInitiatorTest, LockedAndListlessMessagesAreNotStarted) {
    Queue(1);
    Queue(2);
    Queue(3, 0, false);  // only a remote-domain list: the Outbox processor's
    mail_.folder.WriteFile("Outbox/" + Name(3) + ".MSL", "<me@example.com>\r\n<a@r.test>\r\n");
    mail_.folder.WriteFile("Outbox/" + Name(2) + ".LCK", "lck");
    mail_.folder.WriteFile("Outbox/" + Name(4) + ".MSG", "");  // empty: passed over
    mail_.folder.WriteFile("Outbox/" + Name(4) + ".MSR", "<me@example.com>\r\n<a@far.test>\r\n");
    EXPECT_EQ(Run(1), (std::vector<std::string>{Name(1)}));
    EXPECT_TRUE(mail_.Logged("Message file locked by "));
    EXPECT_FALSE(Locked(3));

    // A thread that cannot start leaves no lock behind.
    startSucceeds_ = false;
    Queue(5);
    EXPECT_EQ(Run(1), (std::vector<std::string>{Name(5)}));
    EXPECT_FALSE(Locked(5));
}

// A message whose name and companions are spelled in lower case, as the
// receiving session writes its list and priority, is found, ordered and
// claimed as any other; the claim keeps its upper-case name.
TEST_F(SmtpInitiatorTest, CompanionsAreFoundInEitherCaseAndTheClaimIsNamedAsEver) {
    Queue(1);
    const std::string stem = "Outbox/" + Name(2);
    mail_.folder.WriteFile(stem + ".msg", "Subject: x\r\n\r\nbody");
    mail_.folder.WriteFile(stem + ".msr", "<me@example.com>\r\n<a@far.test>\r\n");
    mail_.folder.WriteFile(stem + ".pri", PriorityFileContent(1));
    EXPECT_EQ(Run(1), (std::vector<std::string>{Name(2), Name(1)}));
    EXPECT_EQ(mail_.Files("Outbox"),
              (std::vector<std::string>{Name(1) + ".LCK", Name(1) + ".MSG", Name(1) + ".MSR",
                                        Name(2) + ".LCK", Name(2) + ".msg", Name(2) + ".msr",
                                        Name(2) + ".pri"}));
}

TEST_F(SmtpInitiatorTest, TwoScannersNeverTakeOneMessage) {
    for (int n = 1; n <= 60; ++n) Queue(n);
    std::thread other([this] { (void)SmtpInitiator(mail_.context, links_, 1); });
    (void)SmtpInitiator(mail_.context, links_, 1);
    other.join();
    std::set<std::string> distinct(started_.begin(), started_.end());
    EXPECT_EQ(distinct.size(), started_.size());
    EXPECT_EQ(started_.size(), 60u);
}

TEST_F(SmtpInitiatorTest, OneRunTakesAtMostOneHundredEntries) {
    for (int n = 1; n <= 150; ++n) Queue(n);
    EXPECT_EQ(Run(1).size(), 100u);
    for (const auto& name : started_) {  // those went out
        (void)sys::DeleteFile(mail_.folder.Path("Outbox/" + name + ".MSG"));
        (void)sys::DeleteFile(mail_.folder.Path("Outbox/" + name + ".LCK"));
    }
    EXPECT_EQ(Run(1).size(), 50u);  // the rest are taken by the next run
}

TEST_F(SmtpInitiatorTest, UnforcedRunsSendOnlyWhenDue) {
    Queue(1);
    Queue(2);
    // Neither mode on: a scheduled run sends without a test.
    EXPECT_EQ(Run(0).size(), 2u);

    for (int n = 1; n <= 2; ++n)
        (void)sys::DeleteFile(mail_.folder.Path("Outbox/" + Name(n) + ".LCK"));
    mail_.state.outboundMailSentOnMailboxLimit = true;
    mail_.state.maxWaitingMail = 3;
    EXPECT_TRUE(Run(0).empty());  // two waiting, three needed
    mail_.state.maxWaitingMail = 2;
    EXPECT_EQ(Run(0).size(), 2u);

    for (int n = 1; n <= 2; ++n)
        (void)sys::DeleteFile(mail_.folder.Path("Outbox/" + Name(n) + ".LCK"));
    mail_.state.outboundMailSentOnMailboxLimit = false;
    mail_.state.outboundMailSentOnMailAge = true;
    mail_.state.maxMailAge = 15;
    const auto created = sys::GetFileInfo(mail_.folder.Path("Outbox/" + Name(1) + ".MSG"))->created;
    mail_.clock.SetNow(created + 15 * 60);
    EXPECT_TRUE(Run(0).empty());
    mail_.clock.SetNow(created + 15 * 60 + 1);
    EXPECT_EQ(Run(0).size(), 2u);
}

TEST_F(SmtpInitiatorTest, UrgentPriorityMakesARunDue) {
    mail_.state.outboundMailSentOnMailboxLimit = true;
    mail_.state.maxWaitingMail = 100;
    Queue(1);
    Queue(2, 1);
    EXPECT_TRUE(Run(0).empty());  // priority 1 not accepted
    mail_.state.priorityLevelAccepted[0] = true;
    mail_.state.priorityTimeout[0] = 0;
    EXPECT_EQ(Run(0), (std::vector<std::string>{Name(2), Name(1)}));
    EXPECT_TRUE(mail_.Logged("High priority message initiating outbound processor"));
}

TEST_F(SmtpInitiatorTest, NothingHappensWhileExternalSendingIsOff) {
    mail_.state.enableSMTPOutExternalDomain = false;
    Queue(1);
    EXPECT_TRUE(Run(1).empty());
    EXPECT_FALSE(Locked(1));
}

TEST_F(SmtpInitiatorTest, StartUpRemovesLocksLeftInEtrnQueues) {
    mail_.folder.MakeFolder("ETRN");
    mail_.folder.MakeFolder("ETRN/far");
    mail_.folder.WriteFile("ETRN/far/00000001.MSG", "x");
    mail_.folder.WriteFile("ETRN/far/00000001.LCK", "lck");
    mail_.folder.WriteFile("ETRN/far/00000002.lck", "lck");
    EXPECT_EQ(RemoveStaleEtrnLocks(mail_.context), 2);
    EXPECT_EQ(mail_.Files("ETRN/far"), (std::vector<std::string>{"00000001.MSG"}));
}

// Entries are names in their folder: one whose name holds a backslash beside
// a link "sub" to a folder elsewhere, or a link itself, is neither sent,
// claimed nor removed, and nothing is made or removed where it points.
TEST_F(SmtpInitiatorTest, ListedNamesAreNeverFollowedOutOfTheirFolder) {
    mail_.folder.MakeFolder("outside");
    for (const char* name : {"00000001.MSG", "00000001.MSR", "00000003.LCK"})
        mail_.folder.WriteFile(std::string("outside/") + name,
                               "<me@example.com>\r\n<a@far.test>\r\n");
    const std::string outside = mail_.folder.Path("outside");
    mail_.folder.MakeFolder("ETRN");
    mail_.folder.MakeFolder("ETRN/far");
    for (const char* folder : {"Outbox", "ETRN/far"})
        ASSERT_EQ(
            ::symlink(outside.c_str(), mail_.folder.Path(std::string(folder) + "/sub").c_str()), 0);
    mail_.folder.WriteFile("Outbox/sub\\00000001.MSG", "Subject: x\r\n\r\nbody");
    mail_.folder.WriteFile("Outbox/sub\\00000001.MSR", "<me@example.com>\r\n<a@far.test>\r\n");
    ASSERT_EQ(::symlink((outside + "/00000001.MSG").c_str(),
                        mail_.folder.Path("Outbox/" + Name(2) + ".MSG").c_str()),
              0);
    mail_.folder.WriteFile("Outbox/" + Name(2) + ".MSR", "<me@example.com>\r\n<a@far.test>\r\n");
    Queue(3);
    EXPECT_EQ(Run(1), (std::vector<std::string>{Name(3)}));
    EXPECT_FALSE(Locked(2));

    mail_.folder.WriteFile("ETRN/far/sub\\00000003.LCK", "lck");
    EXPECT_EQ(RemoveStaleEtrnLocks(mail_.context), 0);
    EXPECT_EQ(mail_.Files("outside"),
              (std::vector<std::string>{"00000001.MSG", "00000001.MSR", "00000003.LCK"}));
}

}  // namespace
}  // namespace veltrane::mail
