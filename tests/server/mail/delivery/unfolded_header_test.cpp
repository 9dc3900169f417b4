// The unfolded header line reader and the corrupt message it moves aside.
#include "server/mail/delivery/unfolded_header.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

TEST(ReadHeaderLineOrSetAsideForPostmaster, JoinsContinuationsAndStopsAtTheBody) {
    MailFixture f;
    int fd = f.OpenMessage("m.msg", "To: a,\r\n\tb\r\nSubject: s\r\n\r\nbody\r\n");
    std::string line;
    EXPECT_EQ(ReadHeaderLineOrSetAsideForPostmaster(f.context, fd, line), 0);
    EXPECT_EQ(line, "To: a, b");
    EXPECT_EQ(ReadHeaderLineOrSetAsideForPostmaster(f.context, fd, line), 0);
    EXPECT_EQ(line, "Subject: s");
    EXPECT_EQ(ReadHeaderLineOrSetAsideForPostmaster(f.context, fd, line), 2);
    ::close(fd);
    fd = f.OpenMessage("n.msg", "To: only");
    EXPECT_EQ(ReadHeaderLineOrSetAsideForPostmaster(f.context, fd, line), 0);
    EXPECT_EQ(line, "To: only");
    EXPECT_EQ(ReadHeaderLineOrSetAsideForPostmaster(f.context, fd, line), 2);
    ::close(fd);
}

// A file that cannot be read cannot be copied whole either: nothing goes to
// the bad-message folder, the PostMaster is told of no copy, and the reader
// says the file is to stay where it is (-2), not to be deleted (-1).
TEST(ReadHeaderLineOrSetAsideForPostmaster, AnUnreadableFileStaysWhereItIsAndNoPartialCopyIsMade) {
    MailFixture f;
    f.AddHostedDomain("example.com");
    f.state.postmasterAddress.Set("pm@example.com");
    f.folder.MakeFolder("unreadable");
    const int fd = ::open(f.folder.Path("unreadable").c_str(), O_RDONLY);  // reads fail
    std::string line;
    EXPECT_EQ(ReadHeaderLineOrSetAsideForPostmaster(f.context, fd, line), -2);
    ::close(fd);
    EXPECT_TRUE(f.Logged("Corrupt message file detected, moving to BadMsg folder (0)"));
    EXPECT_TRUE(f.Logged("Warning: Bad message create failed, message may be lost!"));
    EXPECT_TRUE(f.Files("BadMsgs").empty());
    EXPECT_TRUE(f.Files("spool").empty());
}

}  // namespace
}  // namespace veltrane::mail
