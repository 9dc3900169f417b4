#include "common/mailbox_door.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sys_temp_folder.h"

namespace veltrane::common {
namespace {

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Names holding pattern characters are names like any other: removing one
// takes that file and its read mark, never a file the pattern would match.
TEST(MailboxDoor, ExpungeTakesExactlyTheNamedMessage) {
    struct {
        const char* expunged;
        bool readMarkListed;
        std::vector<std::string> left;
    } cases[] = {
        {"x*.MSG", true, {"x?.MSG", "xa.LST", "xa.MSG", "xb.MSG"}},
        {"x?.MSG", false, {"x*.LST", "x*.MSG", "xa.LST", "xa.MSG", "xb.MSG"}},
        {"xa.MSG", true, {"x*.LST", "x*.MSG", "x?.MSG", "xb.MSG"}},
    };
    for (const auto& c : cases) {
        test::TempFolder box;
        for (const char* name : {"x*.MSG", "x*.LST", "x?.MSG", "xa.MSG", "xa.lst", "xb.MSG"})
            box.WriteFile(name, "m");
        auto door = MailboxDoor::Open(box.path());
        ASSERT_TRUE(door.ok());
        ASSERT_TRUE(door->Expunge(c.expunged, c.readMarkListed).ok()) << c.expunged;
        std::vector<std::string> left = c.left;
        for (std::string& name : left)
            if (name == "xa.LST") name = "xa.lst";  // a mark keeps its writer's spelling
        std::sort(left.begin(), left.end());
        EXPECT_EQ(Entries(box.path()), left) << c.expunged;
        // A name already gone is reported, not looked for under another case.
        EXPECT_FALSE(door->Expunge(c.expunged, false).ok());
    }
}

TEST(MailboxDoor, ListsLocksAndReadMarksAndWritesTheStoreSpelling) {
    test::TempFolder box;
    box.WriteFile("a.MSG", "hello");
    box.WriteFile("b.msg", "hi");
    box.WriteFile("b.lck", "lck");
    box.WriteFile("c.MSG", "");
    box.WriteFile("c.Lst", "lst");
    box.WriteFile("notes.txt", "x");
    box.MakeFolder("d.MSG");
    auto door = MailboxDoor::Open(box.path());
    ASSERT_TRUE(door.ok());
    auto listed = door->List(MailboxDoor::Detail::kWithIds);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 3u);
    for (const MailboxMessage& m : *listed) {
        EXPECT_EQ(m.locked, m.name == "b.msg") << m.name;
        EXPECT_EQ(m.readMark, m.name == "c.MSG") << m.name;
        // An empty message gets no unique id; the others end with their stem.
        EXPECT_EQ(m.uniqueId.empty(), m.size == 0) << m.name;
    }

    ASSERT_TRUE(door->MarkRead("a.MSG").ok());
    EXPECT_EQ(box.ReadFile("a.LST"), "lst");
    ASSERT_TRUE(door->Lock("a.MSG").ok());
    EXPECT_EQ(box.ReadFile("a.LCK"), "lck");
    EXPECT_EQ(door->Lock("A.msg").error().code, EEXIST);
    EXPECT_TRUE(door->IsLocked("a.MSG"));
    door->Unlock("a.MSG");
    EXPECT_FALSE(door->IsLocked("a.MSG"));
    EXPECT_EQ(door->CreateMessage("A.msg").error().code, EEXIST);

    ASSERT_TRUE(door->PlaceWelcome("To: x\r\n").ok());
    EXPECT_EQ(box.ReadFile("welcome.msg"), "To: x\r\n");
    EXPECT_FALSE(box.Exists("welcome.lck"));
}

}  // namespace
}  // namespace veltrane::common
