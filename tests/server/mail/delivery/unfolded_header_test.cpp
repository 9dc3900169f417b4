// The unfolded header line reader and the corrupt message it moves aside.
#include "server/mail/delivery/unfolded_header.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

TEST(ReadUnfoldedHeaderLine, JoinsContinuationsAndStopsAtTheBody) {
    MailFixture f;
    int fd = f.OpenMessage("m.msg", "To: a,\r\n\tb\r\nSubject: s\r\n\r\nbody\r\n");
    std::string line;
    EXPECT_EQ(ReadUnfoldedHeaderLine(f.context, fd, line), 0);
    EXPECT_EQ(line, "To: a, b");
    EXPECT_EQ(ReadUnfoldedHeaderLine(f.context, fd, line), 0);
    EXPECT_EQ(line, "Subject: s");
    EXPECT_EQ(ReadUnfoldedHeaderLine(f.context, fd, line), 2);
    ::close(fd);
    fd = f.OpenMessage("n.msg", "To: only");
    EXPECT_EQ(ReadUnfoldedHeaderLine(f.context, fd, line), 0);
    EXPECT_EQ(line, "To: only");
    EXPECT_EQ(ReadUnfoldedHeaderLine(f.context, fd, line), 2);
    ::close(fd);
}

TEST(ReadUnfoldedHeaderLine, AnUnreadableFileGoesToTheBadMessageFolderAndThePostmasterIsTold) {
    MailFixture f;
    f.AddHostedDomain("example.com");
    f.state.postmasterAddress.Set("pm@example.com");
    f.folder.MakeFolder("unreadable");
    const int fd = ::open(f.folder.Path("unreadable").c_str(), O_RDONLY);  // reads fail
    std::string line;
    EXPECT_EQ(ReadUnfoldedHeaderLine(f.context, fd, line), -1);
    ::close(fd);
    EXPECT_TRUE(f.Logged("Corrupt message file detected, moving to BadMsg folder (0)"));
    EXPECT_EQ(f.Files("BadMsgs").size(), 1u);
    const auto spool = f.Files("spool");
    ASSERT_EQ(spool.size(), 1u);
    const std::string notice = f.folder.ReadFile("spool/" + spool[0]);
    EXPECT_NE(
        notice.find(
            "To: pm@example.com\r\nSubject: Veltrane server notification, Bad message created\r\n"
            "\r\nA message has been moved to the bad messages folder.\r\n"
            "An error was detected in the header of the message.\r\n"),
        std::string::npos);
}

}  // namespace
}  // namespace veltrane::mail
