// server/engine/base: what needs no setting: log, time text, locks, indexes, loops, jobs.
//
// The server log: one routine, LogEvent, sends each line to the log file (when
// its level is within the configured level), an in-memory record of recent
// lines, the log window and the logged-on remote consoles. Also the file's
// opening, banners, roll-over and closing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/sys/file.h"
#include "server/engine/base/server_defaults.h"
#include "server/engine/base/time_text.h"

namespace veltrane::engine {

enum LogLevel : int {
    kLogNone = 0,
    kLogLimited = 1,
    kLogInformational = 2,
    kLogVerbose = 3,
    kLogDiagnostic = 4
};

struct LogSettings {
    int level = ServerDefault(common::settings::LogLevel);   // highest level that reaches the file
    bool time = ServerDefaultOn(common::settings::LogTime);  // prefix the time of day
    bool date = ServerDefaultOn(common::settings::LogDate);  // prefix the date
    bool to_file = ServerDefaultOn(common::settings::LogToFile);
    std::string file;  // full path of the log file; empty: none
    // 0 the file stays open, 1 opened and closed per line
    int write_mode = ServerDefault(common::settings::LogWriteMode);
    // 1 the file is emptied when opened, 0 appended to
    int start_mode = ServerDefault(common::settings::LogStartMode);
    bool roll = ServerDefaultOn(common::settings::RollLog);
    int roll_frequency = ServerDefault(common::settings::LogRollFrequency);  // 0 daily, 1 weekly
    int roll_time = ServerDefault(common::settings::LogRollTime);            // hour 0 to 23
    int roll_day = ServerDefault(common::settings::LogRollDay);              // 0 Monday to 6 Sunday
    // bytes; 0 keeps no in-memory record
    std::int64_t max_offline_memory =
        std::int64_t{common::settings::MaxOfflineLogMemory.server.defaultValue} * 1024;
};

// Where lines go besides the file: the log window and the remote consoles.
struct LogOutputs {
    // Receives window lines (padded to 78 columns); empty while no log window is open.
    std::function<void(const std::string&)> window;
    // True while at least one remote-console connection exists.
    std::function<bool()> has_remote_consoles;
    // Sends one line (ending in CR LF) to every logged-on remote console.
    std::function<void(const std::string&)> send_to_remote_consoles;
};

class ServerLog {
  public:
    // An in-memory record larger than the machine's physical memory is
    // refused as an allocation that failed: a record the machine cannot hold
    // would only push the server into swap (or past the kernel's overcommit)
    // once lines fill it.
    explicit ServerLog(const sys::Clock& clock = sys::SystemClock());
    // The same with a limit of mostOfflineMemory bytes of its own.
    ServerLog(const sys::Clock& clock, std::uint64_t mostOfflineMemory);
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    // Takes the settings (from the main configuration file or a live change)
    // and sizes the in-memory record; opens nothing. Throws std::bad_alloc,
    // with the log as it was, when the record cannot be had.
    void Configure(const LogSettings& settings);
    LogSettings Settings() const;
    void SetBuild(std::string build);
    void SetOutputs(LogOutputs outputs);
    // The message-name counter shared with the mail store; roll-over names
    // are drawn from it. Without one the log keeps its own.
    void SetNameCounter(std::atomic<int>* counter);

    // One line at a level 0 to 4. Returns 0.
    int Event(int level, std::string_view message);

    // Opening while the main configuration file is read (after all its keys).
    void OpenAtStartup();
    // After a live change of a log setting.
    void Reopen();
    // Called by the dispatcher while rolling is on and the roll-over time has passed.
    void Roll();
    // End of shut-down; nothing reaches the file afterwards.
    void Close();

    bool FileOpen() const { return file_open_.load(std::memory_order_acquire); }
    // The log file as it stands, for a copy of it: opened for reading, with
    // its length taken under the log lock, so that a copy of that length
    // ends after a whole line. Code ENOENT when no file is kept; only a
    // regular file is opened (a FIFO in its place is not waited on).
    struct FileAsItStands {
        sys::UniqueFd file;
        std::int64_t size = 0;
    };
    sys::Result<FileAsItStands> OpenFileAsItStands() const;
    TimeValue NextRollover() const { return next_rollover_.load(std::memory_order_acquire); }
    // The in-memory record of recent lines, oldest first (for diagnostics and tests).
    std::vector<std::string> OfflineLines() const;

    std::string StartupBanner(TimeValue t) const;

  private:
    TimeValue Now() const { return clock_.Now(); }
    int OpenForStart(const std::string& path, int start_mode) const;
    static int OpenForAppend(const std::string& path);
    // The time and date before each line, as the settings ask for them.
    void AppendLinePrefix(std::string& line, TimeValue t, const LogSettings& settings) const;
    void StoreOffline(std::string_view line);
    void ScheduleNextRollover();
    std::string NextRolloverName(const std::string& file);

    const sys::Clock& clock_;
    const std::uint64_t most_offline_memory_;
    mutable std::mutex mutex_;  // the log lock: settings, file handle and in-memory record
    LogSettings settings_;
    std::string build_ = "3454";
    int fd_ = -1;
    std::atomic<bool> file_open_{false};
    std::atomic<TimeValue> next_rollover_{0};

    // In-memory record: two halves of half_ bytes; lines go into the current
    // half until one does not fit, then the other half is started over.
    std::vector<char> offline_;
    std::size_t half_ = 0;
    std::size_t write_position_ = 0;
    int current_half_ = 0;
    std::size_t half_end_[2] = {0, 0};

    std::mutex outputs_mutex_;  // the remote viewers' lock
    LogOutputs outputs_;

    std::atomic<int> own_name_counter_{0};
    std::atomic<int>* name_counter_ = &own_name_counter_;
};

// The log that LogEvent writes to; none until the server installs one.
void SetServerLog(ServerLog* log);
ServerLog* CurrentServerLog();

// A text for the formatting wrappers that may be absent (a null pointer).
class LogText {
  public:
    LogText(std::nullptr_t) {}
    LogText(const char* text) : present_(text != nullptr), text_(text ? text : "") {}
    LogText(std::string_view text) : present_(true), text_(text) {}
    LogText(const std::string& text) : present_(true), text_(text) {}
    bool present() const { return present_; }
    std::string_view text() const { return text_; }

  private:
    bool present_ = false;
    std::string_view text_;
};

// Logs the message up to its first line break; one that would show more than
// 255 characters is shortened, ending in " [cut]".
int LogEvent(int level, std::string_view message);

// The wrappers put the texts into the format literally: a text is never read
// as a format, so a peer's "%s" or "%n" is logged as it stands. The
// placeholders are the first "%s" (or "%d", "%i", "%u", "%ld", "%lu") for each
// text in turn; a text with no placeholder left is appended; "%%" is "%".
void LogEventFormat(int level, std::string_view format, LogText text);
void LogEventFormat2(int level, std::string_view format, LogText text1, LogText text2);
void LogEventFormat3(int level, std::string_view format, LogText text1, LogText text2,
                     LogText text3);
void LogEventNumber(int level, std::string_view format, long long number);
void LogEventNumberText(int level, std::string_view format, long long number, LogText text);
void LogEventTwoNumbers(int level, std::string_view format, long long number1, long long number2);

// Builds what the wrappers log; exposed for the wrappers of other parts and
// for tests.
std::string SubstituteLogTexts(std::string_view format, const std::vector<std::string_view>& texts);

}  // namespace veltrane::engine
