// The update groups of a delta file: what runs once after the whole file
// for the changes that asked for it (a log file reopened, a listener
// restarted, a configuration file read again).
#pragma once

namespace veltrane::engine {

// Update group codes of SET lines: what runs once after the whole file.
inline constexpr int kNoGroup = -1;
inline constexpr int kLogFileGroup = 0;
inline constexpr int kPopListenerGroup = 1;
inline constexpr int kSmtpListenerGroup = 2;
inline constexpr int kImapListenerGroup = 3;
inline constexpr int kNntpListenerGroup = 4;
inline constexpr int kHttpListenerGroup = 5;
inline constexpr int kKavrinListenerGroup = 6;
inline constexpr int kAuditGroup = 7;
// From here on, one group per configuration file the server reads again
// (live_reread.h).
inline constexpr int kFirstRereadGroup = 8;
inline constexpr int kGroupCount = 32;
// The group that reads the main configuration file again.
inline constexpr int kMainConfigRereadGroup = kFirstRereadGroup;

}  // namespace veltrane::engine
