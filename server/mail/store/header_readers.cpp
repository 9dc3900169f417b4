// Header readers over open message files. They read through a small buffer
// and put the file position back where a byte-at-a-time reader would leave it.
#include "server/mail/store/header_readers.h"

#include <unistd.h>

#include "platform/sys/ascii.h"
#include "server/engine/base/log.h"
#include "server/mail/store/byte_reader.h"

namespace veltrane::mail {

using engine::LogEvent;

// Each reader walks its file through a ByteReader, whose destructor sets the descriptor just after
// the last byte handed out, so the two header scans leave the file there and not at the end of a
// buffered block. Both scans keep the last four bytes in a window: CR LF ends a line and starts
// the name matching afresh, and CR LF CR LF ends the header. HeaderLineScan starts where the file
// stands; the originator scan and the recipient list check rewind first.
std::optional<std::string> HeaderLineScan(std::string_view name, int fd, bool* memoryFailed,
                                          std::int64_t* lineStart) {
    if (memoryFailed) *memoryFailed = false;
    const std::string upperName = sys::Upper(name);
    ByteReader reader(fd);
    std::int64_t currentLineStart = reader.position();
    std::size_t matched = 0;
    bool comparing = true;
    std::uint32_t window = 0;  // the last four bytes
    char c = 0;
    while (reader.Next(c) == 1) {
        window = (window << 8) | static_cast<unsigned char>(c);
        if (window == 0x0D0A0D0Au) return std::nullopt;
        if (comparing) {
            // The name must match from the first byte of a line, and one mismatch rules the line
            // out until the next CR LF. An empty name matches nothing, and the test for it keeps
            // the index in range.
            if (!upperName.empty() && sys::Upper(c) == upperName[matched]) {
                if (++matched == upperName.size()) {
                    if (lineStart) *lineStart = currentLineStart;
                    std::string value;
                    char skipped;
                    if (reader.Next(skipped) != 1) return value;
                    // Up to a CR LF that is followed by neither blank nor tab.
                    while (reader.Next(c) == 1) {
                        const std::size_t n = value.size();
                        if (n >= 2 && value[n - 2] == '\r' && value[n - 1] == '\n' && c != ' ' &&
                            c != '\t') {
                            value.pop_back();  // the LF
                            // The byte that proved the field ended belongs to the next line and is
                            // given back. "Subject: a", CR LF, " b", CR LF, "To:" gives "a", CR
                            // LF, " b", CR, and leaves the file at the "T".
                            reader.StepBack();
                            return value;
                        }
                        value.push_back(c);
                    }
                    return value;
                }
            } else {
                comparing = false;
            }
        }
        if ((window & 0xFFFFu) == 0x0D0Au) {
            comparing = true;
            matched = 0;
            // The reader's position counts bytes handed out, so it is right even though the
            // descriptor is already a whole buffer ahead. After a first line "A: b" with its CR
            // LF, read from 0, the next line starts at 6.
            currentLineStart = reader.position();
        }
    }
    return std::nullopt;
}

std::optional<std::string> ScanForFromLine(int fd, const std::vector<std::string>& originatorFields,
                                           std::size_t bufferSize) {
    if (bufferSize == 0) {
        LogEvent(engine::kLogNone, "ScanForFromLine No Buffer?");
        return std::nullopt;
    }
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        LogEvent(engine::kLogNone, "Failed to reset to beginning of message file");
        return std::nullopt;
    }
    ByteReader reader(fd);
    std::string collected;
    bool skipping = false;
    std::uint32_t window = 0;
    char c = 0;
    for (;;) {
        const int got = reader.Next(c);
        if (got < 0) {
            LogEvent(engine::kLogNone, "Read from message file failed");
            return std::nullopt;
        }
        if (got == 0) return std::nullopt;
        // The window moves on before the skipping test, so that line ends and the end of the
        // header are still seen inside a skipped line.
        window = (window << 8) | static_cast<unsigned char>(c);
        if (window == 0x0D0A0D0Au) {
            LogEvent(engine::kLogDiagnostic, "Reached message body without finding sender");
            return std::nullopt;
        }
        if ((window & 0xFFFFu) == 0x0D0Au) {
            collected.clear();
            skipping = false;
            continue;
        }
        if (skipping) continue;
        if (c != ':') {
            if (c == '\r' || c == '\n') continue;
            // A name holds at most bufferSize - 1 characters, 511 by default; the line of a longer
            // one is passed over.
            if (collected.size() + 1 >= bufferSize) {
                skipping = true;
                continue;
            }
            collected.push_back(c);
            continue;
        }
        bool match = false;
        for (const auto& field : originatorFields) {
            // The listed names carry their colon and the collected one does not: "FROM:" has 5
            // characters, "From" has 4. Without the length test a line "F:" would match as a
            // prefix.
            if (field.size() != collected.size() + 1) continue;
            if (sys::StartsWithNoCase(field, collected)) {
                match = true;
                break;
            }
        }
        if (!match) {
            // Later colons in this line, as in a time of day, must not be taken for the end of a
            // field name.
            skipping = true;
            continue;
        }
        char skipped;
        const int s = reader.Next(skipped);
        if (s < 0) {
            LogEvent(engine::kLogNone, "File access failed during ScanForFromLine");
            return std::nullopt;
        }
        std::string value;
        // An empty value still means the field was found; none means it was not, or that a read
        // failed.
        if (s == 0 || skipped == '\r') return value;
        for (;;) {
            const int r = reader.Next(c);
            if (r < 0) {
                LogEvent(engine::kLogNone, "File access failed during ScanForFromLine");
                return std::nullopt;
            }
            // The value stops at the first CR or LF, so folded lines are not joined to it.
            if (r == 0 || c == '\r' || c == '\n') break;
            value.push_back(c);
        }
        return value;
    }
}

std::optional<std::string> ScanForFromLine(MailContext& context, int fd) {
    return ScanForFromLine(fd, context.state.parseFrom.Snapshot());
}

int CheckRecipientFile(int fd) {
    if (::lseek(fd, 0, SEEK_SET) < 0) return 1;
    int result = 1;
    {
        // The reader lives in its own block because its destructor moves the file to the reader's
        // position; it must be gone before the rewind below, or it would undo it.
        ByteReader reader(fd);
        int state = 0;  // 0 none, 1 "<", 2 "@" after "<", 3 ">" after "@"
        bool nullSender = false;
        bool hasText = false;
        std::size_t length = 0;
        int accepted = 0;
        int lines = 0;
        bool endedWithCrLf = false;
        char previous = 0;
        char c = 0;
        for (;;) {
            const int got = reader.Next(c);
            if (got < 0) {
                LogEvent(engine::kLogDiagnostic, "File read error while checking recipient file");
                result = 1;
                break;
            }
            if (got == 0) {
                // At least two counted lines are needed, and the file must end in CR LF. "<>" and
                // "<a@b>", each with its CR LF, give 2 and pass; a first line alone gives 1 and
                // fails.
                result = (endedWithCrLf && accepted > 1) ? 0 : 1;
                break;
            }
            endedWithCrLf = false;
            // The length includes the CR LF, so a line may hold 1022 characters before it.
            if (++length > 1024) {
                LogEvent(engine::kLogDiagnostic, "Excess length line detected in recipient list");
                result = 1;
                break;
            }
            if (c == '\n' && previous == '\r') {
                // A line passes with "<", "@" and ">" in that order, whatever else stands on it,
                // or when it holds nothing but blanks. "<>" passes on the first line alone. A bare
                // CR LF is refused until two lines have been counted.
                bool ok = false;
                if (length == 2 && accepted > 1) {
                    ok = true;  // an empty line after the list: accepted, not counted
                } else if (state == 3 || (!hasText && length > 2) || (lines == 0 && nullSender)) {
                    ok = true;
                    ++accepted;
                }
                if (!ok) {
                    LogEvent(engine::kLogDiagnostic, "Non address line found in recipient file");
                    result = 1;
                    break;
                }
                ++lines;
                state = 0;
                nullSender = false;
                hasText = false;
                length = 0;
                endedWithCrLf = true;
                previous = 0;
                continue;
            }
            if (c != ' ' && c != '\r') hasText = true;
            if (c == '<' && state == 0) {
                state = 1;
            } else if (c == '@' && state == 1) {
                state = 2;
            } else if (c == '>' && state == 2) {
                state = 3;
            } else if (c == '>' && state == 1 && previous == '<' && lines == 0) {
                nullSender = true;
            }
            previous = c;
        }
    }
    (void)::lseek(fd, 0, SEEK_SET);
    return result;
}

}  // namespace veltrane::mail
