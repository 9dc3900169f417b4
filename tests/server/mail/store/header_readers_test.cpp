// Header readers and the recipient list check.
#include "server/mail/store/header_readers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

// Checks how single header fields are found in an open message file, how the sender is picked from
// several field names, and when a recipient list counts as well formed. The scans read on from the
// descriptor's current position, so a test rewinds before searching again from the top.
TEST(HeaderLineScan, FindsFoldedValueWithoutRegardToCase) {
    MailFixture f;
    int fd = f.OpenMessage("m.msg",
                           "From: a@b\r\nSubject: one\r\n two\r\nTo: x\r\n\r\nSubject: body\r\n");
    std::int64_t start = -1;
    // The fold inside the value is kept, and of the closing line end only the line feed is
    // dropped.
    EXPECT_EQ(HeaderLineScan("SUBJECT:", fd, nullptr, &start),
              std::optional<std::string>("one\r\n two\r"));
    // "From: a@b" and its CR LF take bytes 0 to 10, so the Subject line starts at 11.
    EXPECT_EQ(start, 11);
    // The file is left at the next field.
    EXPECT_EQ(HeaderLineScan("to:", fd), std::optional<std::string>("x\r"));
    ::lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(HeaderLineScan("CC:", fd), std::nullopt);  // the header ends first
    ::lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(HeaderLineScan("FROM:", fd), std::optional<std::string>("a@b\r"));
    ::close(fd);
}

TEST(HeaderLineScan, NameMustStartTheLine) {
    MailFixture f;
    int fd = f.OpenMessage("m.msg", "X-To: no\r\nTo: yes");
    // The file ends without a line end, so no CR trails the value.
    EXPECT_EQ(HeaderLineScan("TO:", fd), std::optional<std::string>("yes"));
    ::close(fd);
}

TEST(ScanForFromLine, FirstOriginatorFieldOfTheList) {
    MailFixture f;
    const std::vector<std::string> fields{"FROM:", "SENDER:"};
    int fd = f.OpenMessage("m.msg", "Received: x\r\nSender: s@x\r\n cont\r\nFrom: f@x\r\n\r\n");
    // Order in the file decides, not order in the list; the continuation line and the CR are left
    // out.
    EXPECT_EQ(ScanForFromLine(fd, fields), std::optional<std::string>("s@x"));
    ::close(fd);
    fd = f.OpenMessage("n.msg", "To: a\r\n\r\nFrom: late@x\r\n");
    EXPECT_EQ(ScanForFromLine(fd, fields), std::nullopt);
    EXPECT_TRUE(f.Logged("Reached message body without finding sender"));
    ::close(fd);
}

TEST(CheckRecipientFile, WellFormedListsOnly) {
    MailFixture f;
    struct Case {
        const char* content;
        int expected;
    } cases[] = {
        {"<>\r\n<a@b>\r\n", 0},
        {"<a@b>\r\n", 1},
        {"<a@b>\r\n<c@d>", 1},
        {"<a@b>\r\n      \r\n<c@d>\r\n", 0},
        {"<a@b> RET=FULL\r\n<c@d> NOTIFY=NEVER\r\n", 0},
        {"<a@b>\r\nc@d\r\n", 1},
        {"<a@b>\r\n<c>@d\r\n", 1},
        {"", 1},
        {"<a@b>\r\n<c@d>\r\n\r\n", 0},
        {"<a@b>\r\n\r\n<c@d>\r\n", 1},
    };
    // A 0 means well formed: a sender line and at least one recipient, each line ended. An empty
    // line passes at the end but not between entries, where one of spaces does.
    for (const auto& c : cases) {
        int fd = f.OpenMessage("l.msr", c.content);
        EXPECT_EQ(CheckRecipientFile(fd), c.expected) << c.content;
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
        ::close(fd);
    }
    // The form is right here; the length of over 1100 characters is what gets the line refused.
    int fd = f.OpenMessage("long.msr", "<a@b>\r\n<" + std::string(1100, 'x') + "@d>\r\n");
    EXPECT_EQ(CheckRecipientFile(fd), 1);
    ::close(fd);
}

}  // namespace
}  // namespace veltrane::mail
