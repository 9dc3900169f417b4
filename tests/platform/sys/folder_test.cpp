/*
 * Exercises Folder, a handle on one directory whose entries are reached by name, on real files in
 * a temporary tree. Each test builds its entries through TempFolder or plain system calls, acts
 * through Folder, and mostly checks the disk by a second route, so that a mistake in Folder cannot
 * vouch for itself. The fixture supplies entries that have to be refused, while the free tests
 * cover lookup without regard to case, creation, atomic writing and renaming. Failures are
 * compared as errno values, because the code tells a bad name from a bad entry or a missing one.
 */
#include "platform/sys/folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/sys_temp_folder.h"

namespace veltrane::sys {
namespace {

// A failed listing gives an empty vector, which then differs from the non-empty lists the tests
// expect. The order is kept, so a comparison also pins the order in which List returns its
// entries.
std::vector<std::string> Names(const Result<std::vector<FoundFile>>& found) {
    std::vector<std::string> names;
    if (found)
        for (const FoundFile& f : *found) names.push_back(f.name);
    return names;
}

// Reads from the descriptor's current offset to the end and leaves it open. A read error ends the
// loop just as the end of the file does, so it shows up as short content.
std::string ReadFd(int fd) {
    std::string content;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, n);
    return content;
}

// A pick-up folder as a hostile local user leaves it: entries whose names
// would leave the folder if they were joined to its path, a folder link,
// a file link, a hard link and a FIFO beside one plain message.
class HostileFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.MakeFolder("outside");
        temp_.WriteFile("outside/x.MSG", "outside");
        temp_.MakeFolder("pickup");
        temp_.WriteFile("pickup/plain.MSG", "plain");
        // A backslash is an ordinary byte in a Linux file name, so this is one entry inside
        // pickup. Turned into slashes, its name would lead to outside/x.MSG.
        temp_.WriteFile("pickup/..\\outside\\x.MSG", "named with backslashes");
        ASSERT_EQ(::symlink(temp_.Path("outside").c_str(), temp_.Path("pickup/sub").c_str()), 0);
        // Also a single entry. With a slash in place of the backslash, the name would pass through
        // the link sub made above and reach the outside file.
        temp_.WriteFile("pickup/sub\\x.MSG", "beside the link");
        ASSERT_EQ(
            ::symlink(temp_.Path("outside/x.MSG").c_str(), temp_.Path("pickup/link.MSG").c_str()),
            0);
        // A hard link looks like any regular file. Only the link count, now 2 for this file, shows
        // that it has another name elsewhere.
        ASSERT_EQ(
            ::link(temp_.Path("outside/x.MSG").c_str(), temp_.Path("pickup/hard.MSG").c_str()), 0);
        // Nothing ever opens the other end, so a plain blocking open for reading would wait here
        // forever.
        ASSERT_EQ(::mkfifo(temp_.Path("pickup/fifo.MSG").c_str(), 0600), 0);
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socket_path = temp_.Path("pickup/socket.MSG");
        // Strictly less, because the path needs a closing zero byte. The copy below adds none; it
        // comes from the zeroed address.
        ASSERT_LT(socket_path.size(), sizeof address.sun_path);
        socket_path.copy(address.sun_path, socket_path.size());
        // Binding is what creates the entry in the folder, so the socket need not listen.
        ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // The name fits the pattern *.msg, so a listing can leave this entry out only by its type.
        temp_.MakeFolder("pickup/folder.MSG");
    }

    // Runs even when an assertion ended SetUp early, so the socket may not exist yet.
    void TearDown() override {
        if (socket_ >= 0) ::close(socket_);
    }

    test::TempFolder temp_;
    // Stays -1 until SetUp has made the socket, which tells TearDown that there is nothing to
    // close.
    int socket_ = -1;
};

TEST_F(HostileFolder, OnlyThePlainRegularFileIsOpenedAndNothingOutsideIsTouched) {
    Result<Folder> folder = Folder::Open(temp_.Path("PickUp"));  // its own name in any case
    ASSERT_TRUE(folder.ok()) << folder.error().reason;
    // Every entry but the folder is listed, so that it can be refused by name.
    EXPECT_EQ(Names(folder->List("*.msg")),
              (std::vector<std::string>{"..\\outside\\x.MSG", "fifo.MSG", "hard.MSG", "link.MSG",
                                        "plain.MSG", "socket.MSG", "sub\\x.MSG"}));

    Result<UniqueFd> plain = folder->OpenFile("PLAIN.msg", O_RDONLY);
    ASSERT_TRUE(plain.ok()) << plain.error().reason;
    EXPECT_EQ(ReadFd(plain->get()), "plain");
    // O_NONBLOCK keeps an open from waiting on a FIFO, but the caller must get a descriptor that
    // does not carry it.
    EXPECT_EQ(::fcntl(plain->get(), F_GETFL) & O_NONBLOCK, 0);

    // Two kinds of refusal. Names that are empty, dots alone or hold either slash give EINVAL
    // whether or not such an entry exists. Plain names are judged by the entry found: ELOOP for a
    // symbolic link, EMLINK for a file with a second name, EISDIR for a folder, EINVAL for a FIFO
    // or socket, and ENOENT when nothing matches.
    const struct {
        const char* name;
        int code;
    } refused[] = {{"..\\outside\\x.MSG", EINVAL},
                   {"sub\\x.MSG", EINVAL},
                   {"sub/x.MSG", EINVAL},
                   {"../outside/x.MSG", EINVAL},
                   {"..", EINVAL},
                   {".", EINVAL},
                   {"", EINVAL},
                   {"link.MSG", ELOOP},
                   {"fifo.MSG", EINVAL},
                   {"hard.MSG", EMLINK},
                   {"socket.MSG", EINVAL},
                   {"folder.MSG", EISDIR},
                   {"none.MSG", ENOENT}};
    for (const auto& r : refused) {
        Result<UniqueFd> opened = folder->OpenFile(r.name, O_RDONLY);  // never blocks on the FIFO
        ASSERT_FALSE(opened.ok()) << r.name;
        EXPECT_EQ(opened.error().code, r.code) << r.name << ": " << opened.error().reason;
    }
    // An open that writes and empties is refused the same way, before the
    // file is emptied: the outside file keeps its content.
    for (const int flags : {O_WRONLY | O_TRUNC, O_WRONLY | O_CREAT | O_TRUNC}) {
        // The kernel empties a file within the open call itself, so a link count looked at only
        // after opening with O_TRUNC would come too late.
        EXPECT_EQ(folder->OpenFile("hard.MSG", flags).error().code, EMLINK);
        EXPECT_EQ(folder->OpenEntry("hard.MSG", flags).error().code, EMLINK);
        EXPECT_EQ(folder->OpenEntry("link.MSG", flags).error().code, ELOOP);
    }
    EXPECT_EQ(temp_.ReadFile("outside/x.MSG"), "outside");
    // The first two are real entries that List returns, yet they cannot be removed or described
    // through Folder: the name is refused before the entry matters.
    for (const char* name : {"..\\outside\\x.MSG", "sub\\x.MSG", "sub/x.MSG", "..", ""}) {
        EXPECT_EQ(folder->Remove(name).error().code, EINVAL) << name;
        EXPECT_EQ(folder->Info(name).error().code, EINVAL) << name;
    }
    // Info describes the entry itself: the link, not the file it names.
    Result<FileInfo> link = folder->Info("link.msg");
    ASSERT_TRUE(link.ok());
    EXPECT_FALSE(link->is_regular);
    Result<FileInfo> info = folder->Info("Plain.MSG");
    ASSERT_TRUE(info.ok());
    EXPECT_TRUE(info->is_regular);
    // The five bytes of "plain".
    EXPECT_EQ(info->size, 5);
    // The link goes, never what it points to.
    ASSERT_TRUE(folder->Remove("LINK.msg").ok());
    EXPECT_FALSE(temp_.Exists("pickup/link.MSG"));
    EXPECT_EQ(temp_.ReadFile("outside/x.MSG"), "outside");
    // The removals refused above left these entries in place.
    EXPECT_TRUE(temp_.Exists("pickup/..\\outside\\x.MSG"));
    EXPECT_TRUE(temp_.Exists("pickup/sub\\x.MSG"));
}

// Only the exact names "." and ".." are refused for their dots; "..x" and ".hidden" are ordinary
// names.
TEST(FolderTest, PlainNames) {
    for (const char* name : {"x.MSG", "00000001.msr", "..x", "a b", ".hidden"})
        EXPECT_TRUE(Folder::IsPlainName(name)) << name;
    for (std::string_view name : {"", ".", "..", "a/b", "a\\b", "/", "\\", "x/"})
        EXPECT_FALSE(Folder::IsPlainName(name)) << name;
    // The length is given because a view made from the bare literal would stop at the zero byte
    // and hold only "a", which is a plain name.
    EXPECT_FALSE(Folder::IsPlainName(std::string_view("a\0b", 3)));
}

TEST(FolderTest, NamesAreFoundWithoutRegardToCaseAndMadeInTheGivenSpelling) {
    test::TempFolder temp;
    temp.MakeFolder("spool");
    temp.WriteFile("spool/0001.MSG", "message");
    temp.WriteFile("spool/0001.msr", "list");
    // These two differ in case alone and exist side by side, which gives the lookup a choice to
    // make.
    temp.WriteFile("spool/0002.msr", "lower");
    temp.WriteFile("spool/0002.MSR", "upper");
    Result<Folder> folder = Folder::Open(temp.Path("spool"));
    ASSERT_TRUE(folder.ok());

    EXPECT_EQ(folder->Spelling("0001.MSR"), "0001.msr");
    EXPECT_EQ(folder->Spelling("0002.msr"), "0002.msr");  // the exact one first
    // Neither spelling is exact here. 'M' (0x4D) sorts before 'm' (0x6D), so "0002.MSR" wins.
    EXPECT_EQ(folder->Spelling("0002.Msr"), "0002.MSR");  // else the first in byte order
    EXPECT_FALSE(folder->Spelling("0003.MSR").has_value());
    EXPECT_TRUE(folder->Exists("0001.msg"));

    Result<UniqueFd> list = folder->OpenFile("0001.MSR", O_RDONLY);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(ReadFd(list->get()), "list");
    EXPECT_EQ(*folder->Read("0002.Msr"), "upper");

    // O_CREAT opens what exists in any case, and makes a new name private.
    const mode_t old_mask = ::umask(0);
    // With the umask at zero, the mode checked below comes from the open alone. The mask belongs
    // to the whole process, so it is put back before an assertion can leave the test.
    Result<UniqueFd> made = folder->OpenFile("0003.LCK", O_WRONLY | O_CREAT);
    Result<UniqueFd> again = folder->OpenFile("0001.Msg", O_RDWR | O_CREAT);
    ::umask(old_mask);
    ASSERT_TRUE(made.ok()) << made.error().reason;
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(ReadFd(again->get()), "message");
    struct stat st;
    ASSERT_EQ(::stat(temp.Path("spool/0003.LCK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The open found 0001.MSG and made no second file in the spelling it was given.
    EXPECT_FALSE(temp.Exists("spool/0001.Msg"));
    // No entry has this exact spelling, so the kernel alone would create it. O_EXCL has to count
    // 0001.MSG as already there.
    EXPECT_EQ(folder->OpenFile("0001.msg", O_RDWR | O_CREAT | O_EXCL).error().code, EEXIST);

    ASSERT_TRUE(folder->Remove("0001.MSR").ok());
    EXPECT_FALSE(temp.Exists("spool/0001.msr"));
    EXPECT_EQ(folder->Remove("0001.MSR").error().code, ENOENT);
    EXPECT_EQ(Names(folder->List("*.msr")), (std::vector<std::string>{"0002.MSR", "0002.msr"}));
    EXPECT_TRUE(folder->Flush().ok());
}

TEST(FolderTest, AtomicWriteReplacesTheEntryInItsSpellingAndLeavesNoTemporary) {
    test::TempFolder temp;
    temp.MakeFolder("spool");
    temp.WriteFile("spool/0001.rte", "old");
    Result<Folder> folder = Folder::Open(temp.Path("spool"));
    ASSERT_TRUE(folder.ok());
    // Opened before the write to tell replacing from overwriting: if the file were rewritten in
    // place, this descriptor would read "new".
    const int reader = ::open(temp.Path("spool/0001.rte").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(folder->WriteAtomically("0001.RTE", "new").ok());
    ASSERT_TRUE(folder->WriteAtomically("0002.RTE", "made").ok());
    EXPECT_EQ(ReadFd(reader), "old");  // an open reader keeps the old file
    ::close(reader);
    // The whole listing is compared, so an extra entry fails the test. The replaced file keeps
    // .rte although it was written as .RTE, while the new one takes the spelling given.
    EXPECT_EQ(Names(folder->List("*")), (std::vector<std::string>{"0001.rte", "0002.RTE"}));
    EXPECT_EQ(temp.ReadFile("spool/0001.rte"), "new");
    EXPECT_EQ(temp.ReadFile("spool/0002.RTE"), "made");
    EXPECT_EQ(folder->WriteAtomically("../0003.RTE", "x").error().code, EINVAL);
}

TEST(FolderTest, RenameMovesBetweenFoldersAndNeverReplaces) {
    test::TempFolder temp;
    temp.MakeFolder("spool");
    temp.MakeFolder("Outbox");
    temp.WriteFile("spool/a.MSG", "a");
    temp.WriteFile("spool/b.MSG", "b");
    temp.WriteFile("Outbox/TAKEN.MSG", "taken");
    Result<Folder> spool = Folder::Open(temp.Path("spool"));
    Result<Folder> outbox = Folder::Open(temp.Path("outbox"));
    ASSERT_TRUE(spool.ok() && outbox.ok());

    ASSERT_TRUE(spool->Rename("A.msg", *outbox, "moved.MSG").ok());
    EXPECT_EQ(temp.ReadFile("Outbox/moved.MSG"), "a");
    EXPECT_FALSE(temp.Exists("spool/a.MSG"));

    // To the kernel taken.msg and TAKEN.MSG are different names, so its own check for an existing
    // target would not catch this.
    EXPECT_EQ(spool->Rename("b.MSG", *outbox, "taken.msg").error().code, EEXIST);
    EXPECT_EQ(temp.ReadFile("Outbox/TAKEN.MSG"), "taken");
    // A target spelled exactly like the source counts as taken, where a plain rename would succeed
    // and do nothing.
    EXPECT_EQ(spool->Rename("b.MSG", *spool, "b.MSG").error().code, EEXIST);
    // A change of letter case alone renames the entry itself.
    ASSERT_TRUE(spool->Rename("b.MSG", *spool, "B.msg").ok());
    // Looking up the target without regard to case finds the source itself, which must not count
    // as a file in the way.
    EXPECT_EQ(temp.ReadFile("spool/B.msg"), "b");
    EXPECT_EQ(spool->Rename("B.msg", *spool, "../b.MSG").error().code, EINVAL);
    EXPECT_EQ(spool->Rename("missing.MSG", *outbox, "c.MSG").error().code, ENOENT);
}

TEST(FolderTest, TheFolderItselfMayBeReachedThroughALinkAndMustExist) {
    test::TempFolder temp;
    temp.MakeFolder("real");
    temp.WriteFile("real/x.MSG", "x");
    // Links are refused as entries, but the path to the folder may lead through one.
    ASSERT_EQ(::symlink(temp.Path("real").c_str(), temp.Path("linked").c_str()), 0);
    Result<Folder> folder = Folder::Open(temp.Path("linked"));
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(Names(folder->List("*")), std::vector<std::string>{"x.MSG"});
    EXPECT_FALSE(Folder::Open(temp.Path("missing")).ok());
    EXPECT_EQ(Folder::Open(temp.Path("real/x.MSG")).error().code, ENOTDIR);
}

}  // namespace
}  // namespace veltrane::sys
