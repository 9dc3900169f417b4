// The record of collected messages whose fate on the outside server is not
// yet settled ("<host>-<user>.stored" beside the UID list file): one line
// per message, its record ("UID=...", "Message-ID=...", either with
// "Copy=<digest> " in front). A message's record must stand before the
// commit that stores it, or a kill between the two stores it again; yet a
// record that stands for a commit that never came would have the message
// deleted on the outside server unstored. So the line written ahead of the
// commit says which saves it waits for ("Committing="), and the outcome
// follows it: the record line itself once the commit is through,
// "Abandoned=" and the record when it failed. A kill leaves the outcome
// untold; start-up, before the store's recovery, asks the store whether the
// commit's saves were let go and writes the outcome in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::mail {

// The line that goes ahead of a commit of the saves at paths (message paths,
// as the batch holds them), for the record it leads to.
std::string CommittingLine(const std::string& record, const std::vector<std::string>& paths);
// The line that tells a commit written ahead failed.
std::string AbandonedLine(const std::string& record);

struct StoredRecords {
    struct Entry {
        std::string record;
        std::int64_t offset = 0;  // where its line (or its commit's line) begins
    };
    std::vector<Entry> records;  // in the order of the file
    bool told = false;           // a commit's outcome was read or found: a rewrite drops it
};
// The records of a record file's text. A commit whose outcome is untold
// counts as the store leaves its saves (SavesLetGo): its record when they
// were let go, none when not. offsets are counted from base.
StoredRecords ReadStoredRecords(std::string_view text, std::int64_t base = 0);
// The file text of records.
std::string FormatStoredRecords(const std::vector<StoredRecords::Entry>& records);

// At start-up, before the store's recovery takes back what a kill left
// unfinished: every record file of the folder (ending in a separator) that
// holds a commit's line is rewritten with the records it comes to. The
// number of files rewritten.
int SettleCollectorRecords(const std::string& uidFolder);

}  // namespace veltrane::mail
