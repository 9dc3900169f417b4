/*
 * Writes message template files into a config folder, loads the whole configuration once and
 * checks which table entries the files filled. A template is read as a comment line, an Enabled
 * line, a Subject line and a body, and the malformed files each break one of these parts. The
 * files must all be in place before LoadAllConfig runs, since the expectations afterwards read the
 * entries straight from the model's table.
 */
#include <gtest/gtest.h>

#include "model_fixture.h"

namespace veltrane::admin {
namespace {

using SystemMessagesTest = ModelFixture;

// Scans the rows for an exact, case-sensitive name and returns a reference to the record itself,
// not a copy. A missing entry throws, which fails the test instead of leaving a null to
// dereference.
const SystemMessageEntry& Entry(const AdminModel& model, const std::string& fileName) {
    for (StringTableRow* row = model.SystemMessageTable->GetHead(); row; row = row->Next()) {
        auto* entry = row->RecordAs<SystemMessageEntry>();
        if (entry->file_name == fileName) return *entry;
    }
    throw std::runtime_error("no entry " + fileName);
}

TEST_F(SystemMessagesTest, TemplatesFillTheirEntries) {
    const std::string comment = ";Do not manually edit this file!  Use Veltrane Admin.\r\n";
    WriteConfig("sysm0014.txt", comment + "Enabled=Yes\r\nSubject=\r\nLine 1\r\nLine 2\r\n\r\n");
    WriteConfig("SYSM0015.TXT", comment + "Enabled=No\r\nSubject=Delivered\r\nBody\r\n");
    WriteConfig("SYSM0023.TXT", comment + "Enabled=yes\r\nSubject=Welcome to POP\r\n");
    WriteConfig("SYSM0001.TXT", comment + "Enabled = Yes\r\nSubject=x\r\nbody\r\n");
    WriteConfig("SYSM0003.TXT", "a=b\r\nEnabled=Yes\r\nSubject=x\r\nbody\r\n");
    WriteConfig("SYSM0004.TXT", comment + "Enabled=Yes\r\nTitle=x\r\nbody\r\n");
    WriteConfig("SYSM0005.TXT", comment + "Enabled=Yes\r\nSubject=" + std::string(1100, 's'));
    WriteConfig("SYSM0002.TXT", comment + "Enabled=Yes\r\nSubject=Unknown\r\n");
    WriteConfig("SYSM0099.TXT", comment + "Enabled=Yes\r\nSubject=Unknown\r\n");
    // A folder under a template's name offers no text to read: its entry stays empty and it is not
    // listed as damaged.
    dir_.MakeFolder("config/SYSM0006.TXT");
    LoadAllConfig(model_);

    // The file was written as sysm0014.txt, so finding this entry filled shows that file names
    // match without regard to case.
    const SystemMessageEntry& failed = Entry(model_, "SYSM0014.TXT");
    EXPECT_EQ(failed.enabled, 1);
    EXPECT_FALSE(failed.subject.has_value());
    EXPECT_EQ(failed.body, std::optional<std::string>("Line 1\r\nLine 2\r\n\r\n"));
    EXPECT_EQ(failed.edited, 0);

    const SystemMessageEntry& delivered = Entry(model_, "SYSM0015.TXT");
    EXPECT_EQ(delivered.enabled, 0);
    EXPECT_EQ(delivered.subject, std::optional<std::string>("Delivered"));
    EXPECT_EQ(delivered.body, std::optional<std::string>("Body\r\n"));

    const SystemMessageEntry& greeting = Entry(model_, "SYSM0023.TXT");
    EXPECT_EQ(greeting.enabled, 1);
    EXPECT_EQ(greeting.subject, std::optional<std::string>("Welcome to POP"));
    EXPECT_FALSE(greeting.body.has_value());

    // Blanks around "=" (the key is not trimmed), a first line with "=", and a
    // third line that is not the Subject line all leave their entry alone.
    for (const char* untouched :
         {"SYSM0001.TXT", "SYSM0003.TXT", "SYSM0004.TXT", "SYSM0005.TXT", "SYSM0006.TXT"}) {
        const SystemMessageEntry& entry = Entry(model_, untouched);
        EXPECT_EQ(entry.enabled, 0) << untouched;
        EXPECT_FALSE(entry.subject.has_value()) << untouched;
        EXPECT_FALSE(entry.body.has_value()) << untouched;
    }
    EXPECT_EQ(model_.SystemMessageTable->RowCount(), 20);
    // The subject line too long for the reader is reported.
    EXPECT_EQ(model_.DamagedConfigFiles, (std::vector<AdminModel::DamagedFile>{{"config\\SYSM0005.TXT", 3}}));
}

}  // namespace
}  // namespace veltrane::admin
