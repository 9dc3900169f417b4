// server/mail/store: what a routed message has done, kept beside it.
//
// A spool message may carry a routing record, so that no recipient gets a
// second copy of it. A spool copy made for a name that sends mail to the
// spool carries the envelope recipients its transaction served already: the
// spool pass routes the header's other recipients only. A message routed in
// part (one copy failed) carries the recipients still to serve: the next
// pass serves exactly those, without reading its recipients or running the
// rules again. A spool message without a record is routed whole.
//
// While a pass serves a message, its record is written again ahead of each
// commit of copies, naming the recipients that commit serves and the copies
// it lets go: after a crash, start-up settles the record by what the store's
// recovery makes of those copies (each commit's all or none), before that
// recovery removes what was not let go, so no recipient is served twice and
// none is left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/folder.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

struct RoutingRecord {
    enum class Kind {
        kServed,    // the addresses were served: route the others
        kPending,   // the addresses are still to serve: route only them
        kPickedUp,  // taken from a pick-up folder: route it whole, as pick-up mail
    };
    Kind kind = Kind::kServed;
    // kPending: the message was routed as a pick-up message is (its outside
    // recipients are queued, not dropped).
    bool pickup = false;
    std::vector<std::string> addresses;  // user@domain
    // The commits under way: the addresses (of addresses) each serves, and
    // the message paths of the copies it lets go. A commit happened when one
    // of its copies stands whole.
    //
    // A commit may also append to a file (a self-service request's record
    // of the change): the lines stand between the two offsets, and they go
    // in before its copies are let go. Without copies, the commit happened
    // when the file reaches the second offset; a commit that did not
    // happen has its lines taken back.
    struct Appended {
        long long from = 0;
        long long to = 0;
        std::string path;
    };
    struct Commit {
        std::vector<std::string> addresses;
        std::vector<std::string> copies;
        std::optional<Appended> appended;
    };
    std::vector<Commit> commits;
    // kPickedUp: the pick-up file it was taken from ("<device> <inode>
    // <size> <modified ns> <path>"), removed at start-up should a crash have
    // come before the pass removed it.
    std::string taken;

    // Whether address (user@domain) is listed, without regard to case.
    bool Lists(std::string_view address) const;
    // Adds address unless it is listed already.
    void Add(std::string_view address);
    // Removes address (without regard to case).
    void Remove(std::string_view address);
};

// The record as stored: its kind line, then one "<user@domain>" line per
// address, each ended by CRLF. Every address and path is written escaped
// (common::EscapeRecordField): a pick-up file's name, or an address a header
// gave, never ends its line.
std::string FormatRoutingRecord(const RoutingRecord& record);
// Nothing when the text is no record (a reader also takes LF-only lines).
std::optional<RoutingRecord> ParseRoutingRecord(std::string_view text);

// What a record may name for the start and the passes to act on: an
// Appended line only an .upd file of the base's users folder (or a folder
// under it), a Taken line only a file of a pick-up folder (each folder as
// its path leads to it).
struct RecordReach {
    std::string usersFolder;
    std::vector<std::string> pickupFolders;
};
// The reach of the routing records of the server context serves.
RecordReach RoutingRecordReach(const MailContext& context);
// Why the record names a file beyond reach; none when it does not.
std::optional<std::string> RecordOutOfReach(const RoutingRecord& record, const RecordReach& reach);

// The record beside a message of folder (messageName names the message or
// any of its companions). kAbsent: the message has none; kUnreadable: one is
// there but cannot be read, is no record, or names a file beyond reach (why,
// when given, says which), and nothing it names is acted on.
enum class RecordState { kAbsent, kRead, kUnreadable };
RecordState ReadRoutingRecord(const sys::Folder& folder, std::string_view messageName,
                              const RecordReach& reach, RoutingRecord& record,
                              std::string* why = nullptr);
// Writes the record beside the message, replacing any it had: readers see
// the old record or the new one, never part of one. False on failure (the
// old record, if any, stays).
bool ReplaceRoutingRecord(const sys::Folder& folder, std::string_view messageName,
                          const RoutingRecord& record);
// Removes the record beside the message; false when it is there and cannot
// be removed.
bool RemoveRoutingRecord(const sys::Folder& folder, std::string_view messageName);

// Writes the record ahead of a commit of copies that follows at once: where
// the journal keeps its order, the commit's own folder flush carries the
// record to disk before the copies it names (no flush of its own); anywhere
// else it is flushed as ReplaceRoutingRecord flushes it.
bool WriteRoutingRecordAhead(const sys::Folder& folder, std::string_view messageName,
                             const RoutingRecord& record);
// Folds the commits the record names into it: the addresses of each are
// served when the store lets its copies go (SavesLetGo: the batch whole, as
// recovery leaves it), still to serve when not. False when nothing was under
// way.
bool SettleCommit(RoutingRecord& record);
// Cuts a commit's lines from their file, unless other lines follow them.
void TakeBackAppended(const RoutingRecord::Appended& appended);
// "<device> <inode> <size> <modified ns> <path>" of an open pick-up file.
std::string TakenFileIdentity(int fd, const std::string& path);

// At start-up, before the store's recovery: every record of the spool is
// settled, a pick-up file already taken into the spool is removed, a record
// without its message and a record's unfinished temporary file go. A record
// that cannot be read is logged and kept (its message is routed whole). The
// number of records changed.
int SettleRoutingRecords(const std::string& spoolFolder, const RecordReach& reach);

}  // namespace veltrane::mail
