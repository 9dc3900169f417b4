/*
 * Checks that copies of the console's records stand on their own. Some records carry string
 * tables, which a copy must duplicate row by row so that a later change to the source does not
 * reach it. The tests therefore fill a source, copy it, alter or clear the source and then look at
 * the copy again. They also pin the lengths at which texts are cut and one set of initial values.
 */
#include "admin/model/records.h"

#include <gtest/gtest.h>

#include "model_fixture.h"

namespace veltrane::admin {
namespace {

std::vector<std::string> Items(const StringTable& list) {
    std::vector<std::string> out;
    for (StringTableRow* row = list.GetHead(); row; row = row->Next())
        out.push_back(row->Column(0));
    return out;
}

// Each item becomes a row of its own with a single cell; the count fields of a record are not
// touched, so the tests set those by hand.
void Fill(StringTable& list, std::initializer_list<const char*> items) {
    for (const char* item : items) list.AddRow({item});
}

TEST(RecordCopyTest, TypeSetCopyFromReplacesListsAndKeepsItsChangedMark) {
    RavelinTypeSetRecord source;
    source.changed = 0;
    source.description = "Images";
    source.storage_location = 2;
    source.scanner_password = "pw";
    Fill(source.mime_types, {"image/gif", "image/png", "image/jpeg"});
    source.mime_type_count = 3;
    Fill(source.file_names, {"*.bmp"});
    source.file_name_count = 1;

    RavelinTypeSetRecord target;
    // The two marks differ (0 in the source, 1 here) so that the check at the end can tell a kept
    // mark from a copied one.
    target.changed = 1;
    // Five rows against the source's three: if the copy appended or overwrote in place, leftover
    // rows would show up in the comparison.
    Fill(target.mime_types, {"a", "b", "c", "d", "e"});
    target.mime_type_count = 5;
    EXPECT_EQ(&target.CopyFrom(source), &target);
    EXPECT_EQ(Items(target.mime_types),
              (std::vector<std::string>{"image/gif", "image/png", "image/jpeg"}));
    EXPECT_EQ(target.mime_type_count, 3);
    EXPECT_EQ(Items(target.file_names), (std::vector<std::string>{"*.bmp"}));
    EXPECT_EQ(target.description, "Images");
    EXPECT_EQ(target.storage_location, 2);
    EXPECT_EQ(target.scanner_password, "pw");
    EXPECT_EQ(target.changed, 1);
    // The copy is deep: changing the source later leaves the copy alone.
    source.mime_types.GetHead();
    // ReplaceColumnText works on the row under the cursor, so the cursor has to be placed on the
    // first row before the text is changed.
    source.mime_types.MoveFirst();
    source.mime_types.ReplaceColumnText("changed", 0);
    EXPECT_EQ(target.mime_types.GetHead()->Column(0), "image/gif");
}

TEST(RecordCopyTest, AutoResponderCopiesItsListsDeeply) {
    AutoResponderRecord original;
    original.subject = "Away";
    original.unchanged = 0;
    Fill(original.attachments, {"a.pdf", "b.pdf"});
    original.attachment_count = 2;
    Fill(original.security_items, {"example.com"});
    original.security_count = 1;

    AutoResponderRecord copy(original);
    EXPECT_EQ(copy.subject, "Away");
    EXPECT_EQ(copy.unchanged, 0);
    EXPECT_EQ(Items(copy.attachments), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_EQ(Items(copy.security_items), (std::vector<std::string>{"example.com"}));
    // Emptying the original must leave both rows of the copy in place, which fails if the two
    // records share a table.
    original.ClearLists();
    EXPECT_EQ(copy.attachments.RowCount(), 2);

    AutoResponderRecord assigned;
    // The assignment has to drop this row as well as bring in the new ones.
    Fill(assigned.attachments, {"old"});
    assigned = copy;
    EXPECT_EQ(Items(assigned.attachments), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST(RecordCopyTest, PlainRecordsAndAutoCCCopyWhole) {
    AutoCCRecord cc;
    cc.targets = {"a@example.com", "b@example.com"};
    cc.target_count = 2;
    cc.mailing_list = 1;
    AutoCCRecord ccCopy = cc;
    cc.targets[0] = "changed";
    EXPECT_EQ(ccCopy.targets, (std::vector<std::string>{"a@example.com", "b@example.com"}));
    EXPECT_EQ(ccCopy.mailing_list, 1);

    UserAccountRecord user;
    user.password = "ABCD";
    user.forwarding = 1;
    user.mailbox_size_limit = 10;
    UserAccountRecord userCopy = user;
    EXPECT_EQ(userCopy.password, "ABCD");
    EXPECT_EQ(userCopy.forwarding, 1);
    EXPECT_EQ(userCopy.mailbox_size_limit, 10);

    TollivarPathOptions fresh;
    EXPECT_EQ(fresh.values, (std::array<std::int32_t, 8>{1, 2, 1, 2, 1, 2, 0, 2}));
}

// A responder's texts are the exception: the server uses them whole.
TEST(RecordCopyTest, RecordTextsAreCutToTheirWidthButAResponderKeepsItsWhole) {
    UserAccountRecord user;
    // 300 characters go in and 255 remain.
    user.forward_to = std::string(300, 'f');
    EXPECT_EQ(user.forward_to.size(), 255u);
    AutoResponderRecord responder;
    responder.subject = std::string(600, 's');
    // The length is read from a copy, so both the assignment and the copy constructor must keep
    // all 600 characters.
    EXPECT_EQ(AutoResponderRecord(responder).subject.size(), 600u);
}

}  // namespace
}  // namespace veltrane::admin
