// The record of stored messages read back after a kill at any step.

#include "server/mail/collect/stored_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/file.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

std::vector<std::string> Records(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& entry : ReadStoredRecords(text).records) out.push_back(entry.record);
    return out;
}

// A commit's line stands for its record only once the commit is told, by
// its record line or by what the store left of its saves; told failed, or
// never let go, it stands for nothing.
TEST(StoredRecord, ACommitsLineStandsForItsRecordOnlyOnceItsSavesWereLetGo) {
    testing::MailFixture f;
    f.folder.WriteFile("users/alice/00000001.MSG", "whole");
    f.folder.WriteFile("users/alice/00000002.MSG", "cut short");
    f.folder.WriteFile("users/alice/00000002.LCC", "");
    const std::string whole = f.folder.Path("users/alice/00000001.MSG");
    const std::string partial = f.folder.Path("users/alice/00000002.MSG");
    const std::string gone = f.folder.Path("users/alice/00000003.MSG");
    const std::string earlier = "UID=old\r\n";
    const struct {
        std::string text;
        std::vector<std::string> records;
    } cases[] = {
        // Told by the record line that follows it.
        {earlier + CommittingLine("UID=a", {gone}) + "\r\nUID=a\r\n", {"UID=old", "UID=a"}},
        // Told failed.
        {earlier + CommittingLine("UID=a", {whole}) + "\r\n" + AbandonedLine("UID=a") + "\r\n",
         {"UID=old"}},
        // Untold: the store let it go, cut it short, or has nothing of it.
        {earlier + CommittingLine("UID=a", {whole}) + "\r\nUID=b\r\n",
         {"UID=old", "UID=a", "UID=b"}},
        {earlier + CommittingLine("UID=a", {partial}) + "\r\n", {"UID=old"}},
        {earlier + CommittingLine("UID=a", {gone}) + "\r\n", {"UID=old"}},
        // Of two commits of one record, the outcome tells the older.
        {CommittingLine("UID=a", {gone}) + "\r\n" + CommittingLine("UID=a", {whole}) +
             "\r\nUID=a\r\n",
         {"UID=a", "UID=a"}},
        // A line cut off by the kill is no commit.
        {earlier + "Committing=1\t" + whole, {"UID=old"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Records(c.text), c.records) << c.text;

    // Start-up writes the outcome in and drops the commits' lines.
    f.folder.WriteFile("UID/host-user.stored", cases[2].text);
    f.folder.WriteFile("UID/other-user.stored", earlier);
    EXPECT_EQ(SettleCollectorRecords(f.folder.Path("UID") + "/"), 1);
    EXPECT_EQ(*sys::ReadWholeFile(f.folder.Path("UID/host-user.stored")),
              "UID=old\r\nUID=a\r\nUID=b\r\n");
    EXPECT_EQ(*sys::ReadWholeFile(f.folder.Path("UID/other-user.stored")), earlier);
}

}  // namespace
}  // namespace veltrane::mail
