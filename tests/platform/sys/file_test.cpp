/*
 * Runs the file functions on real files in temporary folders, and the journal and mount rules
 * mostly on tables of literal text. Paths are looked up without regard to letter case, and
 * backslashes count as slashes, while a file keeps the spelling it was made with. The tests
 * therefore create a name in one spelling, act on it in another and then look with the temporary
 * folder's exact-spelling helpers. Failures are told apart by error code, such as EEXIST, ENOENT
 * or EINVAL. Parts of the journal tests depend on the machine and are left out where it lacks what
 * they need.
 */
#include "platform/sys/file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/sys_fifo_guard.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::sys {
namespace {

// Keeps the low twelve bits and drops the file type, so that a regular file compares equal to a
// plain 0600. The path must be spelled exactly, since stat is called directly.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The umask belongs to the whole process, so it has to be put back even when an ASSERT leaves the
// test early. Setting it returns the old one, which the constructor keeps for the destructor.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

  private:
    mode_t old_;
};

// A failed search gives an empty list, so a comparison with expected names fails cleanly instead
// of reading a result that is not there.
std::vector<std::string> Names(const Result<std::vector<FoundFile>>& found) {
    std::vector<std::string> names;
    if (found)
        for (const FoundFile& f : *found) names.push_back(f.name);
    return names;
}

TEST(FileTest, NewFilesAndFoldersArePrivateWhateverTheUmask) {
    // Mask 0 shows that the calls ask for no more than private modes. Mask 0277 takes the owner's
    // write bit: 0600 would come out as 0400 and 0700 as 0500, so the mode must be set apart from
    // the creation itself.
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        test::TempFolder temp;
        // Declared after the folder on purpose. The folder is made under the normal umask, and as
        // destruction runs backwards, the umask is restored before the folder is removed.
        ScopedUmask umask(mask);
        ASSERT_TRUE(OpenFile(temp.Path("open.dat"), O_WRONLY | O_CREAT).ok());
        ASSERT_TRUE(CreateFileExclusive(temp.Path("excl.lck")).ok());
        ASSERT_TRUE(WriteFileAtomically(temp.Path("atomic.dat"), "x").ok());
        ASSERT_TRUE(CreateFolder(temp.Path("one")).ok());
        ASSERT_TRUE(CreateFolderPath(temp.Path("a/b/c")).ok());
        // This call returns a bare descriptor, not an owning one, so the test has to close it.
        int fd = OpenDataFile(temp.Path("data.pri"), O_RDWR | O_CREAT, O_APPEND);
        ASSERT_GE(fd, 0);
        ::close(fd);
        for (const char* file : {"open.dat", "excl.lck", "atomic.dat", "data.pri"})
            EXPECT_EQ(ModeOf(temp.Path(file)), 0600u) << file << " umask " << mask;
        // The folders made on the way, "a" and "a/b", need the private mode just as the last one
        // does.
        for (const char* folder : {"one", "a", "a/b", "a/b/c"})
            EXPECT_EQ(ModeOf(temp.Path(folder)), 0700u) << folder << " umask " << mask;
    }
}

TEST(FileTest, OpeningWithCreateKeepsAnExistingFileInAnyCase) {
    test::TempFolder temp;
    temp.WriteFile("Config/Users.dat", "old");
    ::chmod(temp.Path("Config/Users.dat").c_str(), 0640);
    {
        // O_CREAT with another spelling must find the existing file. Creating blindly would leave
        // two files that differ only in case, and later lookups could not tell which one is meant.
        Result<UniqueFd> fd =
            OpenFile(temp.Path("CONFIG\\USERS.DAT"), O_WRONLY | O_CREAT | O_APPEND);
        ASSERT_TRUE(fd.ok()) << fd.error().reason;
        ASSERT_TRUE(WriteAll(fd->get(), "+new").ok());
        ASSERT_TRUE(fd->Close().ok());
    }
    EXPECT_EQ(temp.ReadFile("Config/Users.dat"), "old+new");
    EXPECT_FALSE(temp.Exists("CONFIG"));
    // The private mode is for new files; an existing file keeps the 0640 it was given.
    EXPECT_EQ(ModeOf(temp.Path("Config/Users.dat")), 0640u);

    // Exclusive creation has to treat a name in another case as taken, or two holders could each
    // create their own lock file.
    Result<UniqueFd> again = CreateFileExclusive(temp.Path("config/users.DAT"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, EEXIST);
    // A path with a drive letter gives -1 even with O_CREAT; no file is made under that literal
    // name.
    EXPECT_EQ(OpenDataFile("C:\\VELTRANE\\x.dat", O_RDWR | O_CREAT), -1);
}

TEST(FileTest, AKeptFileIsFollowedThroughLinksButOpenedOnlyWhenRegular) {
    test::TempFolder temp;
    temp.WriteFile("kept/TYPES.DAT", "MimeType=a,b,c");
    ASSERT_EQ(::symlink(temp.Path("kept/TYPES.DAT").c_str(), temp.Path("linked.dat").c_str()), 0);
    ASSERT_EQ(::link(temp.Path("kept/TYPES.DAT").c_str(), temp.Path("hard.dat").c_str()), 0);
    ASSERT_EQ(::mkfifo(temp.Path("fifo.dat").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(temp.Path("fifo.dat").c_str(), temp.Path("to-fifo.dat").c_str()), 0);
    // The device would deliver zeros without end, so it has to be refused by its kind before
    // anything is read.
    ASSERT_EQ(::symlink("/dev/zero", temp.Path("device.dat").c_str()), 0);
    for (const char* name : {"KEPT/types.dat", "linked.dat", "hard.dat"}) {
        Result<UniqueFd> opened = OpenRegularFile(temp.Path(name));
        ASSERT_TRUE(opened.ok()) << name << ": " << opened.error().reason;
        char buffer[8];
        // Eight bytes, "MimeType", are enough to show that the descriptor reads the kept file
        // through the link.
        EXPECT_EQ(::read(opened->get(), buffer, sizeof buffer), 8) << name;
        // The caller must receive an ordinary blocking descriptor, however the open itself avoided
        // waiting on a FIFO.
        EXPECT_EQ(::fcntl(opened->get(), F_GETFL) & O_NONBLOCK, 0) << name;
    }
    // Each returns at once: a FIFO nobody writes to is not waited on.
    for (const char* name : {"fifo.dat", "to-fifo.dat", "device.dat", "kept"}) {
        Result<UniqueFd> opened = OpenRegularFile(temp.Path(name));
        ASSERT_FALSE(opened.ok()) << name;
        EXPECT_EQ(opened.error().code, EINVAL) << name;
        EXPECT_NE(opened.error().reason.find("not a regular file"), std::string::npos) << name;
    }
    // A missing file keeps its own error, so a caller can tell "not there" from "there but of the
    // wrong kind".
    EXPECT_EQ(OpenRegularFile(temp.Path("none.dat")).error().code, ENOENT);
}

// Every caller reads a file whole to use it as text: a FIFO nobody writes to
// is refused at once rather than waited on, and a device or a folder is
// refused rather than read as empty or as an error of the read.
TEST(FileTest, AWholeFileIsReadOnlyWhenRegular) {
    test::TempFolder temp;
    temp.WriteFile("kept/TEXT.TXT", "kept text");
    temp.MakeFolder("folder.txt");
    ASSERT_EQ(::symlink(temp.Path("kept/TEXT.TXT").c_str(), temp.Path("linked.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(temp.Path("fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(temp.Path("fifo.txt").c_str(), temp.Path("to-fifo.txt").c_str()), 0);
    // This device reads as empty, so without the check of its kind it would pass for an empty text
    // file.
    ASSERT_EQ(::symlink("/dev/null", temp.Path("device.txt").c_str()), 0);
    for (const char* name : {"KEPT/text.txt", "linked.txt"}) {
        Result<std::string> read = ReadWholeFile(temp.Path(name));
        ASSERT_TRUE(read.ok()) << name << ": " << read.error().reason;
        EXPECT_EQ(*read, "kept text") << name;
    }
    for (const char* name : {"fifo.txt", "to-fifo.txt", "device.txt", "folder.txt"}) {
        // The guard is given the FIFO's own path for every name, because "to-fifo.txt" leads to
        // the same FIFO. The name being read is the one inside the lambda.
        Result<std::string> read = test::WithoutWaitingOn(
            temp.Path("fifo.txt"), [&] { return ReadWholeFile(temp.Path(name)); });
        ASSERT_FALSE(read.ok()) << name;
        EXPECT_EQ(read.error().code, EINVAL) << name;
        EXPECT_NE(read.error().reason.find("not a regular file"), std::string::npos) << name;
    }
    EXPECT_EQ(ReadWholeFile(temp.Path("none.txt")).error().code, ENOENT);
}

TEST(FileTest, AtomicReplaceSwapsWholeFileAndLeavesNoTemporary) {
    test::TempFolder temp;
    temp.WriteFile("VELTRANE.DAT", "old content");
    // Opened before the replacement, this descriptor stays on the old file. That shows the new
    // content arrives as a new file under the name, not by overwriting in place, which a reader
    // could see half done.
    int reader = ::open(temp.Path("VELTRANE.DAT").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);

    // The line ends must come back byte for byte; nothing translates CR LF.
    ASSERT_TRUE(WriteFileAtomically(temp.Path("veltrane.dat"), "new\r\ncontent\r\n").ok());
    EXPECT_EQ(temp.ReadFile("VELTRANE.DAT"), "new\r\ncontent\r\n");
    EXPECT_FALSE(temp.Exists("veltrane.dat"));  // written under the existing spelling
    char buffer[32] = {};
    EXPECT_EQ(::read(reader, buffer, sizeof buffer - 1), 11);  // an open reader keeps the old file
    EXPECT_STREQ(buffer, "old content");
    ::close(reader);

    // The pattern takes every name, so a single result also proves that no temporary file was left
    // behind.
    Result<std::vector<FoundFile>> all = FindFiles(temp.Path("*"));
    EXPECT_EQ(Names(all), std::vector<std::string>{"VELTRANE.DAT"});
    // The missing folder is not created on the way; the write fails.
    EXPECT_FALSE(WriteFileAtomically(temp.Path("missing/x.dat"), "x").ok());
}

TEST(FileTest, RenameNeverReplacesAnExistingFile) {
    test::TempFolder temp;
    temp.WriteFile("1.DL~", "delta");
    temp.WriteFile("2.DL~", "second");
    temp.WriteFile("2.DLT", "applied");

    // The source is found in any case, but the new name is written exactly as given, "1.DLT".
    ASSERT_TRUE(RenameWithoutReplacing(temp.Path("1.dl~"), temp.Path("1.DLT")).ok());
    EXPECT_EQ(temp.ReadFile("1.DLT"), "delta");
    EXPECT_FALSE(temp.Exists("1.DL~"));

    // "2.dlt" does not exist in that spelling, but "2.DLT" does and counts as the same name. Both
    // files must come through the refusal unchanged.
    Status refused = RenameWithoutReplacing(temp.Path("2.DL~"), temp.Path("2.dlt"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(temp.ReadFile("2.DLT"), "applied");
    EXPECT_EQ(temp.ReadFile("2.DL~"), "second");

    // A change of letter case alone renames the file itself.
    ASSERT_TRUE(RenameWithoutReplacing(temp.Path("2.dl~"), temp.Path("2.Dl~")).ok());
    EXPECT_EQ(temp.ReadFile("2.Dl~"), "second");
    // One result shows that the change of case moved the file and did not leave a second one
    // beside it.
    auto found = FindFiles(temp.Path("2.dl~"));
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].name, "2.Dl~");
    // The very same name is no rename: it is taken, by the file itself.
    Status same = RenameWithoutReplacing(temp.Path("2.Dl~"), temp.Path("2.Dl~"));
    ASSERT_FALSE(same.ok());
    EXPECT_EQ(same.error().code, EEXIST);
    EXPECT_EQ(temp.ReadFile("2.Dl~"), "second");
}

TEST(FileTest, FindFilesListsMatchingRegularFilesInNameOrder) {
    test::TempFolder temp;
    // "x.msgx" checks that the pattern must match up to the end of the name, and the folder made
    // below checks that only files are listed.
    for (const char* name : {"b.MSG", "A.msg", "c.msg", "x.msgx", "0000.MSG", "d.lck"})
        temp.WriteFile(std::string("Outbox/") + name, "12345");
    temp.MakeFolder("Outbox/folder.msg");

    Result<std::vector<FoundFile>> found = FindFiles(temp.Path("OUTBOX\\*.Msg"));
    ASSERT_TRUE(found.ok()) << found.error().reason;
    EXPECT_EQ(Names(found), (std::vector<std::string>{"0000.MSG", "A.msg", "b.MSG", "c.msg"}));
    EXPECT_EQ(found->front().size, 5);
    EXPECT_GT(found->front().modified, 0);

    // No match in an existing folder is a success with an empty list; a folder that does not
    // exist, tested last, is a failure.
    EXPECT_TRUE(FindFiles(temp.Path("Outbox/*.zzz"))->empty());
    temp.MakeFolder("Outbox/Sub");
    // The order ignores case: by bytes "Sub" would come first, since capitals precede small
    // letters.
    EXPECT_EQ(Names(FindFolders(temp.Path("outbox/*"))),
              (std::vector<std::string>{"folder.msg", "Sub"}));
    EXPECT_FALSE(FindFiles(temp.Path("nowhere/*.msg")).ok());
}

TEST(FileTest, DeleteFileTakesTheNameAsSpelledDeleteMatchingFilesThePattern) {
    test::TempFolder temp;
    for (const char* name : {"A.LCK", "A.LCKX", "B.lck", "A.MSG"}) temp.WriteFile(name, "");

    const std::string exact = temp.Path("a.lck");
    // The name matches in any case but as a whole, so "A.LCKX" stays although it begins the same
    // way.
    EXPECT_TRUE(DeleteFile(exact).ok());
    EXPECT_EQ(exact, temp.Path("a.lck"));
    EXPECT_FALSE(temp.Exists("A.LCK"));
    EXPECT_TRUE(temp.Exists("A.LCKX"));
    EXPECT_TRUE(temp.Exists("B.lck"));
    EXPECT_FALSE(DeleteFile(exact).ok());  // nothing left of that name

    temp.WriteFile("C.LCK", "");
    // The count covers B.lck and C.LCK; A.LCK is already gone and "A.LCKX" does not match.
    EXPECT_EQ(*DeleteMatchingFiles(temp.Path("*.lck")), 2);
    EXPECT_FALSE(temp.Exists("B.lck"));
    EXPECT_FALSE(temp.Exists("C.LCK"));
    EXPECT_TRUE(temp.Exists("A.LCKX"));
    EXPECT_TRUE(temp.Exists("A.MSG"));
    EXPECT_EQ(*DeleteMatchingFiles(temp.Path("*.lck")), 0);  // nothing to do is no failure

    temp.WriteFile("star*.txt", "");
    temp.WriteFile("starX.txt", "");
    // The star is an ordinary character for DeleteFile. Taken as a pattern it would also match
    // "starX.txt", which has to remain and is then the one file the next pattern deletes.
    EXPECT_TRUE(DeleteFile(temp.Path("STAR*.TXT")).ok());  // literal name
    EXPECT_TRUE(temp.Exists("starX.txt"));
    EXPECT_EQ(*DeleteMatchingFiles(temp.Path("*.txt")), 1);
}

TEST(FileTest, FoldersInfoAndFlush) {
    test::TempFolder temp;
    temp.WriteFile("Users/Box/1.MSG", "hello");
    // The existing "Users/Box" is used in its own spelling, and just the missing folders are
    // added. CreateFolder, in contrast, reports an existing folder as EEXIST.
    EXPECT_TRUE(CreateFolderPath(temp.Path("USERS/box/sub/deeper")).ok());
    EXPECT_TRUE(temp.Exists("Users/Box/sub/deeper"));
    EXPECT_EQ(CreateFolder(temp.Path("users")).error().code, EEXIST);
    temp.WriteFile("plain", "");
    // A regular file stands where a folder is needed, so the path cannot be made.
    EXPECT_FALSE(CreateFolderPath(temp.Path("plain/x")).ok());

    Result<FileInfo> info = GetFileInfo(temp.Path("users/box/1.msg"));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->size, 5);
    EXPECT_TRUE(info->is_regular);
    // The bound is a moment in 2020 in Unix seconds. It catches a time left at zero or counted
    // from the machine's start.
    EXPECT_GT(info->modified, 1600000000);
    EXPECT_GT(info->created, 1600000000);
    EXPECT_TRUE(IsFolder(temp.Path("USERS")));
    EXPECT_TRUE(PathExists(temp.Path("users\\BOX\\1.msg")));
    EXPECT_FALSE(PathExists(temp.Path("users/box/2.msg")));

    // Takes the path of a file and flushes the folder holding it; FlushFolder takes the folder
    // itself.
    EXPECT_TRUE(FlushFolderOf(temp.Path("users/box/1.msg")).ok());
    EXPECT_FALSE(FlushFolder(temp.Path("none")).ok());
    Result<std::string> content = ReadWholeFile(temp.Path("USERS/BOX/1.MSG"));
    ASSERT_TRUE(content.ok());
    EXPECT_EQ(*content, "hello");
}

// Only a file system whose journal commits in order lets a later change
// carry data merely written out; every other one keeps its own flush.
TEST(FileTest, OnlyAnOrderedJournalLetsACommitCarryDataWrittenOut) {
    constexpr long kExt = 0xEF53, kXfs = 0x58465342, kTmpfs = 0x01021994;
    // A device matches an entry only by its whole name before the dash: "loop1" must not match
    // "loop12-8", nor "vd" match "vda-8". The entry "sdb" has no dash and number, so it does not
    // count for the device "sdb".
    const std::vector<std::string> journals{"vda-8", "loop12-8", "sdc-8", "sdb"};
    struct Case {
        long type;
        const char* device;
        bool ordered;
    } cases[] = {
        {kExt, "vda", true},     {kExt, "loop12", true},  {kExt, "loop1", false},
        {kExt, "vd", false},     {kExt, "vdb", false},    {kExt, "", false},
        {kXfs, "sdb1", true},    {kTmpfs, "vda", false},  {0x9123683E, "vda", false},
        {kExt, "sdb", false},    {kExt, "sdc", true},
    };
    // The list matters for kExt alone. kXfs is accepted with "sdb1", which is not listed, and
    // kTmpfs is refused although "vda" is.
    for (const Case& c : cases)
        EXPECT_EQ(JournalKeepsOrder(c.type, c.device, journals), c.ordered)
            << std::hex << c.type << " " << c.device;
    EXPECT_FALSE(JournalKeepsOrder(kExt, "vda", {}));

    // Writing out works on any file, and a file in memory has no journal.
    test::TempFolder temp;
    temp.WriteFile("1.MSG", "hello");
    // A descriptor opened only for reading is enough to write out the file's data.
    Result<UniqueFd> fd = OpenFile(temp.Path("1.MSG"), O_RDONLY);
    ASSERT_TRUE(fd.ok());
    EXPECT_TRUE(WriteOutData(fd->get()).ok());
    EXPECT_FALSE(WriteOutData(-1).ok());
    struct statfs shm {};
    // The check needs a file system in memory; where /dev/shm is something else, it is left out
    // without failing.
    if (::statfs("/dev/shm", &shm) == 0 && shm.f_type == kTmpfs) {
        char name[] = "/dev/shm/veltrane-file-test-XXXXXX";
        // mkstemp fills in the X characters, so the name has to be a writable array. The name is
        // removed right away and the file lives on through its descriptor, so nothing stays behind
        // if a check fails.
        const int memoryFd = ::mkstemp(name);
        ASSERT_GE(memoryFd, 0);
        ::unlink(name);
        EXPECT_FALSE(JournalKeepsOrder(memoryFd));
        ::close(memoryFd);
    }
}

// The mount says whether the journal's commits wait for the device's cache:
// read from the file system's own options, after the " - " separator, and
// anything the rule does not know answers no.
TEST(FileTest, AMountKeepsOrderOnlyWithBarriersAndASynchronousCommit) {
    const struct {
        const char* line;
        // Tells a line that cannot be split from one that is split but refused by the rule. Among
        // the lines that fail to split, one lacks the separator, one has a device number without
        // its minor part, and one has a field too many.
        bool parsed;
        bool ordered;
    } cases[] = {
        {"27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard", true, true},
        {"27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,data=ordered", true, true},
        {"27 1 254:0 / / rw - ext4 /dev/vda rw,barrier=1,data=writeback", true, true},
        {"27 1 254:0 / / rw - ext4 /dev/vda rw,journal_checksum,journal_async_commit", true, false},
        {"27 1 254:0 / / rw - ext4 /dev/vda rw,nobarrier,data=ordered", true, false},
        {"27 1 254:0 / / rw - ext4 /dev/vda rw,barrier=0", true, false},
        {"27 1 254:0 / / rw - ext4 /dev/vda rw,data=journal", true, false},
        {"27 1 254:0 / / rw - ext4 /dev/vda ro,noload", true, false},
        {"27 1 254:0 / / rw - ext4 /dev/vda rw,journal_path=/dev/vdb", true, false},
        {"27 1 8:1 / /srv rw - xfs /dev/sda1 rw,attr2,inode64", true, true},
        {"27 1 8:1 / /srv rw - xfs /dev/sda1 rw,nobarrier", true, false},
        {"27 1 8:1 / /srv rw - ext3 /dev/sda1 rw", true, false},
        {"27 1 0:35 / /srv rw - btrfs /dev/sda1 rw,ssd", true, false},
        {"25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw,size=24682076k", true, false},
        // The per-mount options are not the file system's: a mount point
        // or mount options that look like one never count.
        {"40 27 7:3 / /mnt/nobarrier rw,nobarrier - ext4 /dev/loop3 rw", true, true},
        {"40 27 7:3 / /mnt/a\\040-\\040b rw master:2 shared:9 - ext4 /dev/loop3 rw,nobarrier", true,
         false},
        // A mount with no source still has its options in their place.
        {"40 27 7:3 / /mnt/x rw - ext4  rw,journal_async_commit", true, false},
        {"", false, false},
        {"27 1 254:0 / / rw,relatime ext4 /dev/vda rw", false, false},
        {"27 1 254 / / rw - ext4 /dev/vda rw", false, false},
        {"27 1 254:0 / / rw - ext4 /dev/vda rw extra", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<MountLine> mount = ParseMountLine(c.line);
        EXPECT_EQ(mount.has_value(), c.parsed);
        // The left side guards the dereference: a line that was not parsed counts as not ordered.
        EXPECT_EQ(mount && MountKeepsOrder(*mount), c.ordered);
    }

    // Blanks separate the fields, so a blank inside a path is written as an octal escape: \040 is
    // 32, the blank, and \134 is 92, the backslash. "store\134x" must therefore read as "store\x".
    // The line break at the end must not become part of the last options.
    const std::optional<MountLine> escaped = ParseMountLine(
        "40 27 7:3 /spool /srv/mail\\040store\\134x rw,nosuid shared:4 - ext4 /dev/loop3 "
        "rw,data=ordered\n");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->major, 7u);
    EXPECT_EQ(escaped->minor, 3u);
    EXPECT_EQ(escaped->mountPoint, "/srv/mail store\\x");
    EXPECT_EQ(escaped->mountOptions, "rw,nosuid");
    EXPECT_EQ(escaped->type, "ext4");
    EXPECT_EQ(escaped->superOptions, "rw,data=ordered");
}

// Run by the journaled file system test with the temporary folders there.
TEST(FileTest, AJournalInsideTheFileSystemKeepsOrder) {
    // In an ordinary run the temporary folder may lie on any file system, so the result would say
    // nothing. The variable is set by the run that provides a journaled one.
    if (!std::getenv("VELTRANE_ORDERED_JOURNAL")) GTEST_SKIP() << "needs the journal test";
    test::TempFolder temp;
    temp.WriteFile("1.MSG", "hello");
    Result<UniqueFd> fd = OpenFile(temp.Path("1.MSG"), O_RDWR);
    ASSERT_TRUE(fd.ok());
    // This form takes just the descriptor and has to find the file system and its journal by
    // itself, unlike the table test above, which passes them in.
    EXPECT_TRUE(JournalKeepsOrder(fd->get()));
    EXPECT_TRUE(WriteOutData(fd->get()).ok());
}

}  // namespace
}  // namespace veltrane::sys
