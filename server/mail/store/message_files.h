// server/mail/store: message files, their companions and readers, the server's own texts.
//
// Message files by name: the eight-character base-32 names and how a
// creation picks its first, the companion files beside each message (lock,
// receiving mark, recipient lists, priority, read mark) by their paths, and
// the small companions written whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/mailbox_door.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

// The companions' names and contents are the mailbox door's (common/mailbox_door.h),
// the one spelling every program uses.
using common::Companion;
using common::ExtensionOf;
using common::HasExtensionOf;
using common::kLockContent;
using common::kReadMarkContent;
using common::kReceivingContent;
using common::ToBase;

// The eight-character name of a value: base 32 (0-9, a-v), leading zeros.
std::string MessageFileName(std::uint32_t value);

// The first value of a creation: the counter plus the time times 1000, in
// 32-bit arithmetic. The counter moves on by one per creation, running 0 to
// 1001 and starting again, so names made in one second follow each other;
// each further try of the same creation takes the next value.
std::uint32_t FirstNameValue(MailContext& context);

// path (a message or any of its companions) with its extension replaced by
// the companion's.
std::string CompanionPath(std::string_view path, Companion kind);
// "*.<extension>" of a companion under folder (which ends in a separator).
std::string CompanionPattern(const std::string& folder, Companion kind);

// Writes a small companion file exclusively (a file of that name is never
// replaced): the store's own companions, and the claim lock a queue run
// takes on a message that exists. 0, or -1 when it could not be made whole.
int WriteCompanionFile(const std::string& path, std::string_view content);
// The four bytes of a priority, least significant first.
std::string PriorityFileContent(std::int32_t priority);

// Deletes a file when it exists; 0, or -1 when it could not be removed.
int RemoveFileIfPresent(const std::string& path);
// Drops what the store knows of folders' names, and this thread's newest
// names, as at the start of the process: start-up recovery begins from the
// disk, and a program that puts a base directory back under the store
// between runs (the fuzz targets) keeps one run's names from outliving it.
void ForgetFolderNames();

// A folder path with its closing separator.
std::string WithSeparator(std::string folder);

}  // namespace veltrane::mail
