// server/mail/store: what a routed message has done, kept beside it.
//
// A spool message may carry a routing record, so that no recipient gets a
// second copy of it. A spool copy made for a name that sends mail to the
// spool carries the envelope recipients its transaction served already: the
// spool pass routes the header's other recipients only. A message routed in
// part (one copy failed) carries the recipients still to serve: the next
// pass serves exactly those, without reading its recipients or running the
// rules again. A spool message without a record is routed whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/folder.h"

namespace veltrane::mail {

struct RoutingRecord {
    enum class Kind {
        kServed,   // the addresses were served: route the others
        kPending,  // the addresses are still to serve: route only them
    };
    Kind kind = Kind::kServed;
    // kPending: the message was routed as a pick-up message is (its outside
    // recipients are queued, not dropped).
    bool pickup = false;
    std::vector<std::string> addresses;  // user@domain

    // Whether address (user@domain) is listed, without regard to case.
    bool Lists(std::string_view address) const;
    // Adds address unless it is listed already.
    void Add(std::string_view address);
};

// The record as stored: its kind line, then one "<user@domain>" line per
// address, each ended by CRLF.
std::string FormatRoutingRecord(const RoutingRecord& record);
// Nothing when the text is no record (a reader also takes LF-only lines).
std::optional<RoutingRecord> ParseRoutingRecord(std::string_view text);

// The record beside a message of folder (messageName names the message or
// any of its companions). kAbsent: the message has none; kUnreadable: one is
// there but cannot be read or is no record.
enum class RecordState { kAbsent, kRead, kUnreadable };
RecordState ReadRoutingRecord(const sys::Folder& folder, std::string_view messageName,
                              RoutingRecord& record);
// Writes the record beside the message, replacing any it had: readers see
// the old record or the new one, never part of one. False on failure (the
// old record, if any, stays).
bool ReplaceRoutingRecord(const sys::Folder& folder, std::string_view messageName,
                          const RoutingRecord& record);
// Removes the record beside the message; false when it is there and cannot
// be removed.
bool RemoveRoutingRecord(const sys::Folder& folder, std::string_view messageName);

}  // namespace veltrane::mail
