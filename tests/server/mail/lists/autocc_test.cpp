// AutoCC expansion, mailing-list membership and the manager copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/sys/file.h"
#include "server/mail/lists/auto_cc.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

// Here testing names the mail namespace's own, so GoogleTest's base class needs the leading ::.
struct AutoCCTest : testing::MailFixture, ::testing::Test {
    AutoCCTest() {
        AddHostedDomain("example.com");
        AddAccount("boss");
    }
    // Only the first four flag characters are read: mailing list, SMTP mail, downloaded mail,
    // outside SMTP senders. "110000000" is thus a list for SMTP mail that outside senders cannot
    // use. Entries are appended, so the first call's entry sits at index 0.
    void SetEntry(const std::string& watched, const std::string& flags,
                  std::vector<std::string> targets) {
        engine::AutoCCEntry e;
        e.watchedAddress = watched;
        e.mailingList = flags[0] == '1';
        e.smtpMail = flags[1] == '1';
        e.downloadedMail = flags[2] == '1';
        e.externalSmtpSenders = flags[3] == '1';
        e.targets = std::move(targets);
        state.autoCC.Write([&](auto& l) { l.push_back(e); });
    }
    // The table starts with a single recipient at example.com and ApplyAutoCC changes it in place,
    // so the returned addresses show whether that recipient was replaced, kept with copies added,
    // or left alone.
    std::vector<std::string> Expand(const std::string& user, int kind, bool external,
                                    bool pickup = false) {
        std::vector<OutboundRecipient> table(1);
        table[0].user = user;
        table[0].domain = "example.com";
        (void)ApplyAutoCC(context, table, 0, kind, external, pickup);
        std::vector<std::string> out;
        for (const auto& r : table) out.push_back(r.user + "@" + r.domain);
        return out;
    }
};

TEST_F(AutoCCTest, ListsReplaceAndWatchersCopy) {
    SetEntry("list@example.com", "110000000", {"a@example.com", "b@else.org"});
    // Without the list flag the watched address stays and the targets follow it. The empty target
    // must add no recipient.
    SetEntry("watched@example.com", "011000000", {"w@example.com", ""});
    SetEntry("never@example.com", "000000000", {"n@example.com"});
    EXPECT_EQ(Expand("LIST", kSmtpMail, false),
              (std::vector<std::string>{"a@example.com", "b@else.org"}));
    // An outside SMTP sender is not let through a list without the flag.
    EXPECT_EQ(Expand("list", kSmtpMail, true), (std::vector<std::string>{"list@example.com"}));
    EXPECT_TRUE(Logged("AutoCC skipped, user is not in defined domain"));
    // Header-routed mail: only entries for downloaded mail, or any entry for a pick-up message.
    EXPECT_EQ(Expand("list", kHeaderRoutedMail, false),
              (std::vector<std::string>{"list@example.com"}));
    // The list's downloaded-mail flag is 0, so only the pick-up argument lets it expand here.
    EXPECT_EQ(Expand("list", kHeaderRoutedMail, false, true),
              (std::vector<std::string>{"a@example.com", "b@else.org"}));
    EXPECT_EQ(Expand("watched", kHeaderRoutedMail, false),
              (std::vector<std::string>{"watched@example.com", "w@example.com"}));
    EXPECT_EQ(Expand("never", kSmtpMail, false), (std::vector<std::string>{"never@example.com"}));
    EXPECT_EQ(Expand("never", kHeaderRoutedMail, false),
              (std::vector<std::string>{"never@example.com"}));
}

TEST_F(AutoCCTest, SubscriptionsChangeMembersAndAreRecorded) {
    SetEntry("list@example.com", "110000000", {"a@example.com"});
    SubscriptionFile file;
    SubscribeListMember(context, file, "List@example.com", "c@else.org");
    SubscribeListMember(context, file, "list@example.com", "C@else.org");
    EXPECT_TRUE(Logged("C@else.org already registered on list"));
    UnsubscribeListMember(context, file, "list@example.com", "a@example.com");
    UnsubscribeListMember(context, file, "list@example.com", "zz@example.com");
    SubscribeListMember(context, file, "other@example.com", "d@else.org");
    EXPECT_EQ(state.autoCC.Read([](const auto& l) { return l[0].targets; }),
              (std::vector<std::string>{"c@else.org"}));
    // The file is read while the SubscriptionFile object still exists, so both changes must have
    // reached it by now. Each line keeps the list name as the caller spelled it.
    auto text = sys::ReadWholeFile(folder.Path("config/SUBSCRBE.DAT"));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "List@example.com=+c@else.org\r\nlist@example.com=-a@example.com\r\n");
    EXPECT_TRUE(Logged("c@else.org added to List@example.com"));
    EXPECT_TRUE(Logged("Removing a@example.com from list@example.com"));
}

// SUBSCRBE.DAT keeps one change a line: a member that would break its line
// is neither added nor removed, and nothing is written for it.
TEST_F(AutoCCTest, AMemberHoldingALineBreakOrNulIsRefused) {
    SetEntry("list@example.com", "110000000", {"a@example.com"});
    SubscriptionFile file;
    SubscribeListMember(context, file, "list@example.com",
                        "c@else.org\r\nlist@example.com=-a@example.com");
    // The length of 11 keeps the NUL inside the string; built from the literal alone it would end
    // at d.
    SubscribeListMember(context, file, "list@example.com", std::string("d\0@else.org", 11));
    UnsubscribeListMember(context, file, "list@example.com", "a@example.com\n");
    EXPECT_EQ(state.autoCC.Read([](const auto& l) { return l[0].targets; }),
              (std::vector<std::string>{"a@example.com"}));
    EXPECT_FALSE(sys::PathExists(folder.Path("config/SUBSCRBE.DAT")));
    EXPECT_TRUE(
        Logged("A list member holding a line break or NUL is refused: "
               "c@else.org\\0D\\0Alist@example.com=-a@example.com"));
}

TEST_F(AutoCCTest, ManagerCopyAsAttachmentAndRefusedOutside) {
    state.enableManagerCC = true;
    state.enableManagerLocalSMTPCC = true;
    state.managerCCAsAttachment = true;
    state.managerCCMailbox.Set("boss@example.com");
    int fd = OpenMessage("m.msg", "Subject: hi\r\n\r\nbody\r\n");
    ApplyManagerCC(context, fd, kManagerLocal);
    ApplyManagerCC(context, fd, kManagerDownload);  // switched off: nothing
    auto files = Files("users/boss");
    ASSERT_EQ(files.size(), 1u);
    auto copy = sys::ReadWholeFile(folder.Path("users/boss/" + files[0]));
    ASSERT_TRUE(copy.ok());
    EXPECT_NE(copy->find("Subject: ManagerCC Auto Forwarded Message\r\n"), std::string::npos);
    EXPECT_NE(copy->find("Content-Type: message/rfc822"), std::string::npos);
    EXPECT_NE(copy->find("Subject: hi\r\n\r\nbody\r\n"), std::string::npos);
    // A multipart body closes with its boundary followed by two hyphens, so these last four
    // characters show that the copy was finished.
    EXPECT_EQ(copy->substr(copy->size() - 4), "--\r\n");

    // else.org is not hosted. The call below is the one that delivered before, so only the address
    // can cause the refusal, and neither the mailbox nor the Outbox may gain a file.
    state.managerCCMailbox.Set("boss@else.org");
    ApplyManagerCC(context, fd, kManagerLocal);
    EXPECT_TRUE(Logged("Warning: ManagerCC address must be on local or defined domain."));
    EXPECT_EQ(Files("users/boss").size(), 1u);
    EXPECT_TRUE(Files("Outbox").empty());
    ::close(fd);
}

}  // namespace
}  // namespace veltrane::mail
