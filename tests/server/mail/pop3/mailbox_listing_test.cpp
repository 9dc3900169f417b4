// The mailbox listing: what is listed, its order and its unique ids.
#include "server/mail/pop3/mailbox_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "server/mail/store/mailbox_folder.h"
#include "server/mail/store/message_save.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

// Each file here except the first breaks one condition for being listed, so the listing must end
// up with one message of 5 octets. A second group of files then repeats the lock and read-mark
// checks with letter case mixed, on the same account.
TEST(MailboxListing, SkipsLockedAndEmptyMessagesAndBuildsUniqueIds) {
    MailFixture f;
    f.AddAccount("bob");
    f.folder.WriteFile("users/bob/0000000a.MSG", "hello");
    f.folder.WriteFile("users/bob/0000000b.MSG", "locked");
    f.folder.WriteFile("users/bob/0000000b.LCK", "lck");
    f.folder.WriteFile("users/bob/0000000c.MSG", "");
    // The extension has to match as a whole: .msgx starts with the letters of .MSG, so a
    // comparison of the first four characters would list it.
    f.folder.WriteFile("users/bob/0000000d.msgx", "not a message");
    // Only regular files are messages: not a folder, nor a link to a message.
    ASSERT_TRUE(sys::CreateFolder(f.folder.Path("users/bob/0000000g.MSG")).ok());
    // The link's target is relative, so it resolves to the real message beside it. If links were
    // followed, the count would be 2 and the octets 10.
    ASSERT_EQ(::symlink("0000000a.MSG", f.folder.Path("users/bob/0000000h.MSG").c_str()), 0);
    MailboxListing listing;
    // With the last argument false the entries are filled in as well as the totals; 0 means the
    // mailbox could be read.
    ASSERT_EQ(GetMailBoxStatus(f.context, *f.state.users->FindUser("bob"), listing, false), 0);
    ASSERT_EQ(listing.count, 1);
    EXPECT_EQ(listing.octets, 5);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].fileName, "0000000a.MSG");
    const auto info = sys::GetFileInfo(f.folder.Path("users/bob/0000000a.MSG"));
    char hex[32];
    // The unique id starts with the modification time in lower-case hex, without leading zeros.
    // The size follows, here 5, then the file name without its extension.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(info->modified));
    EXPECT_EQ(listing.entries[0].uniqueId, std::string(hex) + "5" + "0000000a");

    EXPECT_FALSE(listing.entries[0].readMark);

    // A lock and a read mark count in any letter case.
    f.folder.WriteFile("users/bob/0000000e.MSG", "marked");
    // The mark differs from its message in the case of both name and extension (0000000E.lst
    // beside 0000000e.MSG), so looking for the exact name on a case-sensitive file system would
    // miss it.
    f.folder.WriteFile("users/bob/0000000E.lst", "lst");
    f.folder.WriteFile("users/bob/0000000f.MSG", "locked");
    f.folder.WriteFile("users/bob/0000000F.lck", "lck");
    // The listing object from the first call is passed in again. Two entries, not three, show that
    // old results are replaced rather than added to.
    ASSERT_EQ(GetMailBoxStatus(f.context, *f.state.users->FindUser("bob"), listing, false), 0);
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[1].fileName, "0000000e.MSG");
    EXPECT_TRUE(listing.entries[1].readMark);

    // With the last argument true the messages are counted but no entries are built.
    MailboxListing status;
    ASSERT_EQ(GetMailBoxStatus(f.context, *f.state.users->FindUser("bob"), status, true), 0);
    EXPECT_EQ(status.count, 2);
    EXPECT_TRUE(status.entries.empty());
}

// POP3 deletes what it lists: a mail store directory that delivery refuses
// is not read either, and both say why in the same words.
TEST(MailboxListing, ADirectoryTheStoreRefusesIsNeverRead) {
    // Each case names a directory that bob's record must not lead to. The reason is checked at its
    // source, then in both modes of the listing, in the log and in delivery.
    MailFixture f;
    f.AddAccount("bob");
    // This folder lies beside users, inside the temporary folder, and holds a valid message. A
    // listing that did follow ../outside would therefore find something, and the test would
    // notice.
    f.folder.WriteFile("outside/0000000a.MSG", "hello");
    const struct {
        const char* directory;
        const char* reason;
    } cases[] = {
        {"../outside", "leaves the users folder"},
        {"bob/../../outside", "leaves the users folder"},
        {"..\\outside", "leaves the users folder"},
        {"C:\\mail", "names a drive or volume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        // The record is copied and the copy is changed, so the stored account keeps its own
        // folder, which the last listing of this test needs.
        engine::UserRecord bob = *f.state.users->FindUser("bob");
        bob.mailStoreDirectory = c.directory;
        const std::string line =
            std::string("Mail store directory ") + c.directory + " of bob " + c.reason;
        // The line contains the directory of its case, so a line logged for an earlier case cannot
        // satisfy the log check below.
        EXPECT_EQ(MailStoreDirectoryRefusal(bob), line);
        MailboxListing listing;
        EXPECT_EQ(GetMailBoxStatus(f.context, bob, listing, false), -1);
        EXPECT_EQ(GetMailBoxStatus(f.context, bob, listing, true), -1);
        EXPECT_TRUE(listing.entries.empty());
        EXPECT_TRUE(f.Logged(line));
        EXPECT_FALSE(MessageSave::InMailbox(f.context, bob));
    }
    // The message is still there and nothing was delivered next to it.
    EXPECT_EQ(f.Files("outside"), std::vector<std::string>{"0000000a.MSG"});
    // The folder of its own is listed as ever.
    MailboxListing listing;
    EXPECT_EQ(GetMailBoxStatus(f.context, *f.state.users->FindUser("bob"), listing, false), 0);
}

// The unique ids POP3 clients keep between sessions, and the numbering:
// written out in full so that a change to the listing cannot move them.
TEST(MailboxListing, UniqueIdsAndOrderStayAsClientsKnowThem) {
    // The sizes and times are chosen to show how an id is put together: time in hex, size in base
    // 18, then the name in its own letter case. For 1000 bytes at 978307200 that gives 3a4fc880,
    // then 31a (3*324 + 1*18 + 10), then 00k3c9a1.
    MailFixture f;
    f.AddAccount("carol");
    struct Case {
        const char* name;
        std::size_t size;
        std::int64_t modified;
        const char* uniqueId;
    };
    // The last time, 4102444800, does not fit in a signed 32-bit number, and 323 is the largest
    // size with two base-18 digits: 17*18 + 17, written hh.
    const Case cases[] = {
        {"0tgk2b7q.MSG", 5120, 1733000000, "674b7b40fe80tgk2b7q"},
        {"0TGK2B7P.msg", 1, 978307200, "3a4fc88010TGK2B7P"},
        {"00k3c9a1.MSG", 1000, 978307200, "3a4fc88031a00k3c9a1"},
        {"0tgk2b7r.Msg", 323, 4102444800, "f4865700hh0tgk2b7r"},
    };
    for (const Case& c : cases) {
        const std::string path = f.folder.Path(std::string("users/carol/") + c.name);
        f.folder.WriteFile(std::string("users/carol/") + c.name, std::string(c.size, 'x'));
        // This sets access and modification time to a whole second. A creation time cannot be set
        // this way, so the expected order below has to be worked out from what the file system
        // reports.
        const timespec times[2] = {{c.modified, 0}, {c.modified, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    MailboxListing listing;
    ASSERT_EQ(GetMailBoxStatus(f.context, *f.state.users->FindUser("carol"), listing, false), 0);
    ASSERT_EQ(listing.entries.size(), 4u);
    // Oldest first by creation; files made in one second keep the folder's
    // order without regard to case.
    std::vector<std::pair<std::int64_t, std::string>> expected;
    for (const Case& c : cases)
        expected.emplace_back(
            sys::GetFileInfo(f.folder.Path(std::string("users/carol/") + c.name))->created, c.name);
    // When the four files share a creation second, the order is 00k3c9a1, 0TGK2B7P, 0tgk2b7q,
    // 0tgk2b7r. If a second passes between two writes, creation time decides instead, and the test
    // still holds.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : sys::LessNoCase(a.second, b.second);
    });
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listing.entries[i].fileName, expected[i].second);
        // The listing's order is not that of the table, so the row with the expected id is found
        // by file name.
        for (const Case& c : cases)
            if (listing.entries[i].fileName == c.name) {
                EXPECT_EQ(listing.entries[i].uniqueId, c.uniqueId);
            }
    }
    EXPECT_EQ(listing.octets, 5120 + 1 + 1000 + 323);
}

// A large mailbox is looked at by several threads: the listing is the same.
TEST(MailboxListing, LargeMailboxListsEveryMessageInOrder) {
    MailFixture f;
    f.AddAccount("dave");
    constexpr int kMessages = 9000;
    for (int i = 0; i < kMessages; ++i) {
        char name[32];
        // Every third name gets a lower-case extension, and sizes run from 1 to 7 bytes. No file
        // is empty, so the lock written below is the one reason for a message to be left out.
        std::snprintf(name, sizeof name, "users/dave/%08x.%s", i, i % 3 ? "MSG" : "msg");
        f.folder.WriteFile(name, std::string(1 + i % 7, 'x'));
    }
    f.folder.WriteFile("users/dave/00000007.LCK", "lck");
    MailboxListing listing;
    ASSERT_EQ(GetMailBoxStatus(f.context, *f.state.users->FindUser("dave"), listing, false), 0);
    ASSERT_EQ(listing.count, kMessages - 1);
    ASSERT_EQ(listing.entries.size(), static_cast<std::size_t>(kMessages - 1));
    std::int64_t octets = 0;
    std::int64_t created = 0;
    // Each entry is compared with the file system and with the entry before it: creation times may
    // not go down, and within one second names must rise strictly. That also catches a message
    // listed twice in a row, as could happen where the results of threads are joined.
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const MailboxEntry& entry = listing.entries[i];
        octets += entry.size;
        const auto info = sys::GetFileInfo(f.folder.Path("users/dave/" + entry.fileName));
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(entry.size, info->size);
        EXPECT_GE(info->created, created);
        if (i > 0 && info->created == created) {
            EXPECT_TRUE(sys::LessNoCase(listing.entries[i - 1].fileName, entry.fileName));
        }
        created = info->created;
    }
    EXPECT_EQ(octets, listing.octets);
    // Counting without entries must reach the same totals as the full listing.
    MailboxListing status;
    ASSERT_EQ(GetMailBoxStatus(f.context, *f.state.users->FindUser("dave"), status, true), 0);
    EXPECT_EQ(status.count, kMessages - 1);
    EXPECT_EQ(status.octets, listing.octets);
}

}  // namespace
}  // namespace veltrane::mail
