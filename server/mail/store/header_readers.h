// Readers of a stored message's header: the value of one named field, the
// originator field, and the check of a recipient list file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/mail/mail_context.h"

namespace veltrane::mail {

// Scans from the file's current position for a header field whose name (with
// its colon, "REPLY-TO:") matches without regard to case. The value starts one
// byte after the name and runs, folded lines included, up to the CR of the
// field's last line (callers trim). None when the header or the file ends
// first. lineStart receives the position where the matching line begins. The
// file is left at the start of the line after the field.
std::optional<std::string> HeaderLineScan(std::string_view name, int fd,
                                          bool* memoryFailed = nullptr,
                                          std::int64_t* lineStart = nullptr);

// The value of the first field named in the originator list ("FROM:",
// "SENDER:" ...): the rest of that one line after the colon and one more
// character. Rewinds first. bufferSize bounds the name that is collected.
std::optional<std::string> ScanForFromLine(int fd, const std::vector<std::string>& originatorFields,
                                           std::size_t bufferSize = 512);
// The same with the engine's originator list.
std::optional<std::string> ScanForFromLine(MailContext& context, int fd);

// 0 when the recipient list is well formed, 1 when it is not. Leaves the file
// at its start.
int CheckRecipientFile(int fd);

}  // namespace veltrane::mail
