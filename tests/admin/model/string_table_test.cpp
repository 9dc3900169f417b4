/*
 * Exercises the table that holds the console's lists: linked rows of text cells, a cursor and an
 * optional record on each row. The tests walk the cursor in both directions, delete rows during a
 * walk, sort, search and compare texts. Records that count themselves show when one is freed, when
 * it passes to the caller and that sorting loses none. The case flag has opposite meanings in
 * sorting and searching, and the tests pin both.
 */
#include "admin/model/string_table.h"

#include <gtest/gtest.h>

namespace veltrane::admin {
namespace {

// A record that counts how many of its kind are alive.
struct CountedRecord : RecordBase {
    // The record keeps a pointer to the counter, so the counter must outlive each record; the
    // tests declare it ahead of their tables for that reason.
    explicit CountedRecord(int* alive) : alive_(alive) { ++*alive_; }
    ~CountedRecord() override { --*alive_; }
    int* alive_;
};

std::vector<std::string> Column(const StringTable& table, int index) {
    std::vector<std::string> out;
    for (StringTableRow* row = table.GetHead(); row; row = row->Next()) {
        out.push_back(row->Column(index));
    }
    return out;
}

TEST(StringTableTest, CursorWalksFromHeadAndEndsWithNone) {
    StringTable table(2, false);
    EXPECT_EQ(table.MoveNext(), nullptr);
    StringTableRow* first = table.AddRow({"a", "1"});
    StringTableRow* second = table.AddRow({"b", "2"});
    // Resetting leaves the cursor on no row, and from there MoveNext steps to the head.
    table.ResetCursor();
    EXPECT_EQ(table.MoveNext(), first);
    EXPECT_STREQ(table.GetColumn(1), "1");
    EXPECT_EQ(table.MoveNext(), second);
    EXPECT_EQ(table.MoveNext(), nullptr);
    // Without a current row the result is null, which differs from the empty string given for an
    // empty cell.
    EXPECT_EQ(table.GetColumn(0), nullptr);
    // Backwards: none steps to the tail.
    EXPECT_EQ(table.MovePrev(), second);
    EXPECT_EQ(table.MovePrev(), first);
    EXPECT_EQ(table.MovePrev(), nullptr);
    EXPECT_EQ(table.MoveLast(), second);
    EXPECT_EQ(table.MoveFirst(), first);
}

TEST(StringTableTest, DeletingTheCursorRowRestartsTheWalkAtTheHead) {
    StringTable table(1, false);
    for (const char* t : {"keep", "drop", "keep2", "drop2"}) table.AddRow({t});
    // The change builders remove rows while they walk a table this way.
    table.ResetCursor();
    int steps = 0;
    // The walk ends because each restart has one row fewer. It visits keep, drop, then keep,
    // keep2, drop2, then keep, keep2: seven steps for four rows.
    while (table.MoveNext()) {
        ++steps;
        // rfind with position 0 tests for a prefix, so this matches "drop" and "drop2" but not
        // "keep2".
        if (std::string(table.GetColumn(0)).rfind("drop", 0) == 0) {
            table.DeleteCursorRow(true);
            EXPECT_EQ(table.GetCursor(), nullptr);
        }
    }
    EXPECT_EQ(Column(table, 0), (std::vector<std::string>{"keep", "keep2"}));
    EXPECT_EQ(table.RowCount(), 2);
    EXPECT_GT(steps, 4);  // the walk started over after each deletion
}

TEST(StringTableTest, RowsStoreCopiesAndNoneAsEmpty) {
    StringTable table(3, false);
    // Three columns but two cells, one of them null: the null cell and the missing one must both
    // read as empty text.
    StringTableRow* row = table.AddRow({"x", nullptr});
    ASSERT_NE(row, nullptr);
    table.SetCursor(row);
    EXPECT_STREQ(table.GetColumn(1), "");
    EXPECT_STREQ(table.GetColumn(2), "");
    EXPECT_EQ(table.ReplaceColumnText("new", 1), 1);
    EXPECT_EQ(row->Column(1), "new");
    table.ResetCursor();
    EXPECT_EQ(table.ReplaceColumnText("no cursor", 1), 0);

    StringTableRow* head = table.PrependRow({"first"});
    EXPECT_EQ(table.GetHead(), head);
    EXPECT_EQ(Column(table, 0), (std::vector<std::string>{"first", "x"}));
    // The results fit the number of rows left: one after the tail is gone, then none.
    EXPECT_EQ(table.RemoveTail(true), 1);
    EXPECT_EQ(table.RemoveHead(true), 0);
    EXPECT_EQ(table.RemoveHead(true), 0);  // empty: nothing to do
    EXPECT_EQ(table.DeleteRow(nullptr, true), 0);
}

TEST(StringTableTest, SortFlagOneComparesExactlyOtherValuesIgnoreCase) {
    StringTable table(1, false);
    for (const char* t : {"alpha", "Zeta", "_under"}) table.AddRow({t});
    table.Sort(0, 1);
    // Byte order decides here: Z is 0x5A, the underscore 0x5F and a 0x61.
    EXPECT_EQ(Column(table, 0), (std::vector<std::string>{"Zeta", "_under", "alpha"}));
    table.Sort(0, 0);
    // The underscore comes first because letters are compared in lower case; folded to upper case,
    // they would sort ahead of it.
    EXPECT_EQ(Column(table, 0), (std::vector<std::string>{"_under", "alpha", "Zeta"}));
}

TEST(StringTableTest, SortIsStableAndMovesRowsWithTheirRecords) {
    int alive = 0;
    StringTable table(2, true);
    // The second column records the order of insertion, so the expected 2, 4, 1, 3, 5 shows that
    // equal keys keep their order, with "B" counted equal to "b".
    const char* rows[][2] = {{"b", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}, {"B", "5"}};
    for (auto& r : rows) {
        StringTableRow* row = table.AddRow({r[0], r[1]});
        table.AttachRecord(row, std::make_unique<CountedRecord>(&alive));
    }
    RecordBase* recordOfRow2 = table.GetHead()->Next()->Record();
    table.Sort(0, 0);
    EXPECT_EQ(Column(table, 1), (std::vector<std::string>{"2", "4", "1", "3", "5"}));
    EXPECT_EQ(table.GetHead()->Record(), recordOfRow2);
    // Appending after a sort checks that the tail and the backward links were rebuilt along with
    // the order.
    StringTableRow* added = table.AddRow({"c", "6"});
    EXPECT_EQ(table.GetTail(), added);
    EXPECT_EQ(added->Prev()->Column(1), "5");
    EXPECT_EQ(alive, 5);
}

TEST(StringTableTest, FindFlagOneIgnoresCaseOtherValuesCompareExactly) {
    StringTable table(2, false);
    table.AddRow({"x", "ABC"});
    StringTableRow* second = table.AddRow({"y", "abc"});
    // Flag 1 ignores case here, whereas for Sort it asks for an exact comparison. The search
    // includes the row it starts from.
    EXPECT_EQ(table.FindFrom("abc", 1, 1, table.GetHead()), table.GetHead());
    EXPECT_EQ(table.FindFrom("abc", 1, 0, table.GetHead()), second);
    EXPECT_EQ(table.FindExact("ABc", 1), nullptr);
    EXPECT_EQ(table.FindNoCase("ABc", 1), table.GetHead());
    EXPECT_EQ(table.FindNextNoCase("abc", second, 1), second);
    // The search runs towards the tail and does not wrap, so the match in the first row is not
    // found from the second.
    EXPECT_EQ(table.FindNextExact("ABC", second, 1), nullptr);
}

TEST(StringTableTest, RecordsAreFreedExactlyWhenTheRulesSaySo) {
    int alive = 0;
    {
        StringTable owning(1, true);
        for (int i = 0; i < 3; ++i) {
            owning.AttachRecord(owning.AddRow({"r"}), std::make_unique<CountedRecord>(&alive));
        }
        // Delete with flag 0: the record outlives its row, handed to the caller.
        std::unique_ptr<RecordBase> kept;
        owning.DeleteRow(owning.GetHead(), false, &kept);
        EXPECT_EQ(alive, 3);
        ASSERT_NE(dynamic_cast<CountedRecord*>(kept.get()), nullptr);
        // Delete with flag 1 frees it.
        owning.DeleteRow(owning.GetHead(), true);
        EXPECT_EQ(alive, 2);
        // Clear with flag 0 on an owning table still frees.
        owning.Clear(false);
        // The one still alive is the record held by kept, which is freed when the block ends.
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(owning.RowCount(), 0);
        EXPECT_EQ(owning.GetHead(), nullptr);
    }
    EXPECT_EQ(alive, 0);

    StringTable notOwning(1, false);
    notOwning.AttachRecord(notOwning.AddRow({"a"}), std::make_unique<CountedRecord>(&alive));
    notOwning.AttachRecord(notOwning.AddRow({"b"}), std::make_unique<CountedRecord>(&alive));
    std::vector<std::unique_ptr<RecordBase>> kept;
    // The table does not own its records and the flag is 0, so they move into the vector and live
    // until it is cleared.
    notOwning.Clear(false, &kept);
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(alive, 2);
    kept.clear();
    EXPECT_EQ(alive, 0);

    // A record the page takes over leaves the row without one.
    notOwning.AttachRecord(notOwning.AddRow({"c"}), std::make_unique<CountedRecord>(&alive));
    notOwning.MoveFirst();
    std::unique_ptr<RecordBase> taken = notOwning.TakeRecord(notOwning.GetCursor());
    EXPECT_EQ(notOwning.GetCursorRecord(), nullptr);
    // The record is now held by taken, so it stays alive although its row no longer has it.
    EXPECT_EQ(alive, 1);
}

TEST(StringTableTest, ComparisonIsBytewiseOnUnsignedValues) {
    EXPECT_LT(CompareTexts("abc", "abcd", false), 0);
    // Read as signed characters, 0xE9 would be negative and sort before z.
    EXPECT_GT(CompareTexts("\xe9", "z", false), 0);  // bytes above 0x7f sort last
    EXPECT_EQ(CompareTexts("MiXeD", "mixed", true), 0);
    EXPECT_LT(CompareTexts("_", "a", true), 0);
    EXPECT_GT(CompareTexts("_", "A", false), 0);
}

}  // namespace
}  // namespace veltrane::admin
