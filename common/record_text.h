// The one rule for text from outside in the server's records. A record is
// read line by line, so no field may end a line or begin another one:
// - in the records of our own form (the spool's routing record, a refusal
//   record, a retry record, the collector's stored record) a field is
//   escaped, reversibly: a byte below 0x20, 0x7F and the backslash itself
//   become "\" and two upper-case hex digits. A field without those bytes is
//   written byte for byte (paths and names a pass takes never hold a
//   backslash), so records of earlier builds read the same;
// - in the formats other programs and earlier builds share (recipient lists,
//   UID lists, the subscription file, the self-service change file) an item
//   that would hold a CR, LF or NUL is refused instead: the writer skips it
//   and says so in one log line.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::common {

// The field as a record holds it.
std::string EscapeRecordField(std::string_view field);
// The field a record holds, as it was given. A backslash not followed by two
// upper-case hex digits stands for itself (as an earlier build wrote it).
std::string UnescapeRecordField(std::string_view text);
// Whether a text would end a line of a record, or cut one short (CR, LF, NUL).
bool BreaksRecordLine(std::string_view text);

}  // namespace veltrane::common
