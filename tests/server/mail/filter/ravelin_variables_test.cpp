/*
 * Checks how %% variables in a template are filled from a starting message, with its originator
 * and recipients, and from the attachment's name and type. The fixture keeps one message open and
 * expands each template from a file on disk, with a block size the test picks. Recipients come out
 * sorted by domain and then user, with duplicates merged, and the last test checks that sorting on
 * a table of its own.
 */
#include "server/mail/filter/ravelin_variables.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

struct VariablesFixture : testing::MailFixture {
    int message = -1;

    VariablesFixture() {
        // The header names are given in upper case, yet the message's To:, Cc: and From: lines are
        // expected to match them.
        state.parseTo.Write([](auto& l) { l = {"TO:", "CC:"}; });
        state.parseFrom.Write([](auto& l) { l = {"FROM:"}; });
        // Only example.com is hosted, so the alpha.example and other.example addresses must drop
        // out of the Hosted variables.
        AddHostedDomain("example.com");
        AddAccount("zed");
        AddAccount("amy");
        message = OpenMessage("start.msg",
                              "From: Sender <sender@far.example>\r\n"
                              "To: zed@example.com, bob@other.example, x@alpha.example\r\n"
                              "Cc: Amy@example.com, zed@EXAMPLE.com\r\n"
                              "Subject: hi\r\n\r\nbody\r\n");
    }
    ~VariablesFixture() { ::close(message); }

    // A starting value of -2 stands for the fixture's own message, which leaves -1 free to be
    // passed on as no message.
    std::string Expand(const std::string& text, std::size_t blockSize,
                       std::optional<std::string> name = "run.exe", int starting = -2) {
        folder.WriteFile("template.txt", text);
        int fd = ::open(folder.Path("template.txt").c_str(), O_RDONLY);
        std::string out;
        ExpandMetaVariables(context, out, fd, starting == -2 ? message : starting,
                            "application/x-msdownload", name, blockSize);
        ::close(fd);
        return out;
    }
};

TEST(RavelinVariables, FillsEveryVariableWhateverTheBlockSize) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"File %%AttachmentName (%%mimetype).", "File run.exe (application/x-msdownload)."},
        {"From %%ORIGINATOR", "From sender@far.example"},
        {"%%AllRecipientsSpaced",
         "x@alpha.example Amy@example.com zed@example.com bob@other.example"},
        {"%%AllRecipientsCommaDelimited",
         "x@alpha.example, Amy@example.com, zed@example.com, bob@other.example"},
        {"%%HostedRecipientsSpaced|%%HostedRecipientsCommaDelimited",
         "Amy@example.com zed@example.com|Amy@example.com, zed@example.com"},
        {"%%FirstRecipient %%firsthostedrecipient", "x@alpha.example Amy@example.com"},
        // 16 counted for each of the first three: the break comes once 30 is reached.
        {"%%DelimitWrapLength030%%AllRecipientsCommaDelimited",
         "x@alpha.example, Amy@example.com,\r\nzed@example.com, bob@other.example"},
        {"%%DelimitWrapLength03x", "%%DelimitWrapLength03x"},
        {"100%% sure, %%%AttachmentName, %%Nothing, 50%", "100%% sure, %run.exe, %%Nothing, 50%"},
        {"%%", "%%"},
    };
    // A block of 1 or 7 bytes is shorter than each variable used here, so a name must be pieced
    // together across blocks; 33 cuts the second variable of the wrap case, which covers bytes 22
    // to 50.
    for (std::size_t block : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{33}}) {
        VariablesFixture fixture;
        for (const Case& c : cases)
            EXPECT_EQ(fixture.Expand(c.text, block), c.expected)
                << c.text << " with blocks of " << block;
    }
}

TEST(RavelinVariables, MissingValuesAndAVariableAcrossBlocks) {
    VariablesFixture fixture;
    EXPECT_EQ(
        fixture.Expand("[%%AttachmentName][%%Originator][%%FirstRecipient]", 0, std::nullopt, -1),
        "[(unidentified attachment)][][]");
    EXPECT_TRUE(fixture.Logged("Originator of message not located, cannot fill out meta variable"));

    // A long template whose variable straddles the boundary of 64-byte blocks.
    std::string padding(50, 'x');
    // The variable fills bytes 50 to 81, so the first block ends after %%HostedRecipi and the rest
    // comes with the second.
    EXPECT_EQ(fixture.Expand(padding + "%%HostedRecipientsCommaDelimited!", 64),
              padding + "Amy@example.com, zed@example.com!");
    // The starting message's read position is left where it was.
    ASSERT_EQ(::lseek(fixture.message, 5, SEEK_SET), 5);
    (void)fixture.Expand("%%Originator %%AllRecipientsSpaced", 0);
    EXPECT_EQ(::lseek(fixture.message, 0, SEEK_CUR), 5);
}

TEST(RavelinVariables, SortMergesSameAddressWithoutCase) {
    std::vector<OutboundRecipient> table = {
        {"b", "Y.org", {}, 0}, {"a", "y.org", {}, 0}, {"B", "y.ORG", {}, 0}, {"z", "x.org", {}, 0}};
    SortRecipientList(table);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].user + "@" + table[0].domain, "z@x.org");
    EXPECT_EQ(table[1].user + "@" + table[1].domain, "a@y.org");
    EXPECT_EQ(table[2].user + "@" + table[2].domain, "b@Y.org");
}

}  // namespace
}  // namespace veltrane::mail
