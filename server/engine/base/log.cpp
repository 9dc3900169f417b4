// The server log. The file handle, the settings and the in-memory record are
// only touched under the log lock; sends to the remote consoles are
// serialised by a lock of their own.
#include "server/engine/base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "common/base32_text.h"
#include "platform/sys/file.h"
#include "platform/sys/machine.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"

namespace veltrane::engine {

namespace {

// Event turns a message into one line with its time and date, escaped and shortened, writes it to
// the file and the in-memory record under mutex_, then hands it to the window and the remote
// consoles under outputs_mutex_. Opening, reopening and rolling the file turn on file_open_: while
// it is false, events still reach the record and the outputs but not the file. mutex_ is not
// recursive, so methods let it go before they call Event, Settings or StartupBanner. The free
// functions at the end fill texts into a format and pass the result to the installed log, if there
// is one.
constexpr std::size_t kMaxMessage = 255;
constexpr std::string_view kCutMark = " [cut]";
constexpr std::size_t kWindowColumns = 78;
constexpr std::string_view kLogVersionText = "v4.00 Public Alpha 2.02";
constexpr std::string_view kStars = "****************************************";

std::atomic<ServerLog*> g_server_log{nullptr};

// A full disk costs the line, nothing more: a line only partly written is
// cut off again, so the file never holds half a line followed by the next.
// Callers hold the log lock, so nothing else of this process appends between.
void WriteAll(int fd, std::string_view text) {
    // The seek gives the length to cut back to, and it also puts a descriptor opened without
    // O_APPEND (start mode 1) at the end of the file. When it fails, before is -1 and nothing is
    // cut.
    const off_t before = ::lseek(fd, 0, SEEK_END);
    if (!sys::WriteAll(fd, text).ok() && before >= 0) (void)::ftruncate(fd, before);
}

bool RenameFile(const std::string& from, const std::string& to) {
    auto source = sys::ResolvePath(from);
    auto target = sys::ResolvePath(to);
    return source && target && std::rename(source->c_str(), target->c_str()) == 0;
}

// Text from outside (a client's command line, a header, an address) reaches
// the log as it was sent. A control byte in it would act on the terminal or
// viewer that shows the line (an escape sequence rewrites an operator's
// screen, a NUL makes the file binary to grep): each is shown as \x and two
// hexadecimal digits instead. Tabs stay, and so do bytes above 0x7F, which
// names in UTF-8 or Latin-1 need.
bool ShownEscaped(char c) {
    // The cast keeps bytes above 0x7F out of the first test: as a signed char 0xE9 is -23, which
    // is below 0x20 and would be escaped.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

void AppendEscaped(std::string& line, std::string_view message) {
    static constexpr char kHex[] = "0123456789abcdef";
    // What lies between escaped bytes goes in as one piece.
    for (auto at = message.begin();;) {
        const auto next = std::find_if(at, message.end(), ShownEscaped);
        line.append(at, next);
        if (next == message.end()) return;
        const auto byte = static_cast<unsigned char>(*next);
        // The high half of the byte picks the first digit and the low half the second, so 0x1B is
        // shown as \x1b. The array has no closing NUL, hence the explicit size below.
        const char shown[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
        line.append(shown, sizeof shown);
        at = next + 1;
    }
}

// A message that would show more than kMaxMessage characters is shortened to
// fit, with kCutMark at its end, rather than dropped: text from outside could
// otherwise hide the event it belongs to by being long. The cut never splits
// an escape, nor a UTF-8 character (its lead byte goes with it).
void AppendShown(std::string& line, std::string_view message) {
    const std::size_t start = line.size();
    // A short message can still grow too long, as each escape takes four places: 100 control bytes
    // give 400 characters. The line then goes back to start, which keeps the prefix, and the
    // message is cut like a long one.
    if (message.size() <= kMaxMessage) {
        AppendEscaped(line, message);
        if (line.size() - start <= kMaxMessage) return;
        line.resize(start);
    }
    // The mark takes 6 of the 255 characters and leaves 249. A message of 300 plain letters keeps
    // 249 of them; one of 100 control bytes keeps 62, or 248 characters, because a 63rd escape
    // would need 252.
    const std::size_t room = kMaxMessage - kCutMark.size();
    std::size_t shown = 0;
    std::size_t taken = 0;
    for (; taken < message.size(); ++taken) {
        const std::size_t width = ShownEscaped(message[taken]) ? 4 : 1;
        if (shown + width > room) break;
        shown += width;
    }
    const auto bits = [&message](std::size_t i) {
        return static_cast<unsigned char>(message[i]) & 0xC0;
    };
    // The byte at taken is the first that did not fit. If it continues a UTF-8 character, cut
    // steps back up to three bytes to the lead byte: with a two-byte character at 248 and 249,
    // taken is 249 and cut becomes 248. With no lead byte in reach, the cut stays at taken.
    std::size_t cut = taken;
    while (cut > 0 && taken - cut < 3 && bits(cut) == 0x80) --cut;
    if (bits(cut) != 0xC0) cut = taken;
    AppendEscaped(line, message.substr(0, cut));
    line += kCutMark;
}

// Returns 0 where no known placeholder starts, and SubstituteLogTexts then copies the sign as
// plain text. Other printf forms, such as %lld, %x or %5d, give 0 as well.
std::size_t PlaceholderLength(std::string_view format, std::size_t at) {
    std::string_view rest = format.substr(at);
    for (std::string_view p : {"%ld", "%lu"})
        if (rest.substr(0, 3) == p) return 3;
    for (std::string_view p : {"%s", "%d", "%i", "%u"})
        if (rest.substr(0, 2) == p) return 2;
    return 0;
}

}  // namespace

ServerLog::ServerLog(const sys::Clock& clock) : ServerLog(clock, sys::PhysicalMemory()) {}

ServerLog::ServerLog(const sys::Clock& clock, std::uint64_t mostOfflineMemory)
    : clock_(clock), most_offline_memory_(mostOfflineMemory) {
    Configure(LogSettings{});
}

ServerLog::~ServerLog() {
    // A log that is still the installed one takes itself out, so a later LogEvent finds null and
    // returns 0. Another log installed since then stays.
    if (g_server_log.load() == this) g_server_log.store(nullptr);
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ >= 0) ::close(fd_);
}

void ServerLog::Configure(const LogSettings& settings) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The record is built anew only when its size setting changes or there is none; any other
    // change keeps the lines held so far. A resize starts with an empty record.
    const bool resize =
        settings.max_offline_memory != settings_.max_offline_memory || offline_.empty();
    // A new record is had before anything changes, so that a failure leaves
    // the log as it was.
    std::vector<char> record;
    if (resize && settings.max_offline_memory > 0) {
        const auto wanted = static_cast<std::uint64_t>(settings.max_offline_memory);
        // A most_offline_memory_ of 0 sets no limit.
        if (most_offline_memory_ > 0 && wanted > most_offline_memory_) throw std::bad_alloc();
        // Two equal halves and 16 spare bytes: a setting of 1001 gives 2 * 500 + 16 = 1016 bytes,
        // from which half_ is worked back as 500. A setting of zero or less leaves the record
        // empty, and StoreOffline then keeps nothing.
        record.assign(2 * static_cast<std::size_t>(wanted / 2) + 16, '\0');
    }
    // In write mode 1 Event uses a new file name from the next line on. In the other mode the open
    // descriptor goes on writing to the old file until Reopen.
    settings_ = settings;
    if (settings_.roll_time < 0) settings_.roll_time = 0;
    if (!resize) return;
    offline_ = std::move(record);
    half_ = offline_.empty() ? 0 : (offline_.size() - 16) / 2;
    write_position_ = 0;
    current_half_ = 0;
    half_end_[0] = half_end_[1] = 0;
}

LogSettings ServerLog::Settings() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return settings_;
}

void ServerLog::SetBuild(std::string build) {
    std::lock_guard<std::mutex> guard(mutex_);
    build_ = std::move(build);
}

void ServerLog::SetOutputs(LogOutputs outputs) {
    std::lock_guard<std::mutex> guard(outputs_mutex_);
    outputs_ = std::move(outputs);
}

void ServerLog::SetNameCounter(std::atomic<int>* counter) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Null goes back to the log's own counter. A counter from outside is held by pointer only, so
    // it must outlive its use here.
    name_counter_ = counter ? counter : &own_name_counter_;
}

void ServerLog::AppendLinePrefix(std::string& line, TimeValue t,
                                 const LogSettings& settings) const {
    if (!settings.time && !settings.date) return;
    char buffer[sys::kTimeTextSize];
    // The pieces are cut out at fixed places in this text. With both settings on, the time comes
    // first and the prefix is "17:18:53 Dec 05 2026 ".
    const std::string_view calendar =
        sys::FormatTimeText(t, buffer, clock_);  // "Sat Dec 05 17:18:53 2026\n"
    if (settings.time) line.append(calendar.substr(11, 8)).push_back(' ');
    if (settings.date) {
        line.append(calendar.substr(4, 6)).push_back(' ');
        line.append(calendar.substr(20, 4)).push_back(' ');
    }
}

int ServerLog::OpenForAppend(const std::string& path) {
    int fd = sys::OpenDataFile(path, O_WRONLY | O_APPEND | O_CREAT);
    // The second try leaves out O_CREAT, so a file that already exists may still be opened where a
    // call that could create one is refused.
    if (fd < 0) fd = sys::OpenDataFile(path, O_WRONLY | O_APPEND);
    return fd;
}

int ServerLog::OpenForStart(const std::string& path, int start_mode) const {
    // Start mode 1 empties the file and any other value appends. Roll uses OpenForAppend directly,
    // so a file whose rename failed keeps its lines even in start mode 1.
    if (start_mode == 1) return sys::OpenDataFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    return OpenForAppend(path);
}

void ServerLog::StoreOffline(std::string_view line) {
    if (offline_.empty() || line.size() + 2 > half_ + 16) return;
    // When a line and its line end no longer fit, the end of this half is noted and writing starts
    // over in the other half, whose older lines are given up. With half_ 500 and 480 bytes
    // written, a line of 19 still fits and one of 20 switches.
    if (write_position_ + line.size() + 1 > half_) {
        half_end_[current_half_] = write_position_;
        current_half_ = 1 - current_half_;
        write_position_ = 0;
    }
    char* at = offline_.data() + current_half_ * half_ + write_position_;
    line.copy(at, line.size());
    at[line.size()] = '\n';
    // The NUL is not counted in write_position_, so the next line in this half writes over it.
    at[line.size() + 1] = '\0';
    write_position_ += line.size() + 1;
}

sys::Result<ServerLog::FileAsItStands> ServerLog::OpenFileAsItStands() const {
    // Lines are written whole under this lock, straight to the file.
    std::lock_guard<std::mutex> guard(mutex_);
    if (!file_open_.load(std::memory_order_acquire) || settings_.file.empty())
        return sys::MakeError("no log file is kept", ENOENT);
    // The caller gets a descriptor of its own, which stays with this file even when Roll renames
    // it later. The size beside it marks where the file ended while no line was being written, so
    // a reader can stop there as the log grows.
    auto opened = sys::OpenRegularFile(settings_.file);
    if (!opened) return opened.error();
    struct stat st;
    if (::fstat(opened->get(), &st) != 0)
        return sys::MakeError("cannot examine " + settings_.file, errno);
    return FileAsItStands{std::move(*opened), static_cast<std::int64_t>(st.st_size)};
}

std::vector<std::string> ServerLog::OfflineLines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> lines;
    if (offline_.empty()) return lines;
    auto collect = [&](int half, std::size_t end) {
        std::string_view text(offline_.data() + half * half_, end);
        while (!text.empty()) {
            std::size_t stop = text.find('\n');
            if (stop == std::string_view::npos) break;
            lines.emplace_back(text.substr(0, stop));
            text.remove_prefix(stop + 1);
        }
    };
    // The half not being written holds the older lines, so it goes first and the result runs from
    // oldest to newest. Before the first switch its end is 0 and it adds nothing.
    collect(1 - current_half_, half_end_[1 - current_half_]);
    collect(current_half_, write_position_);
    return lines;
}

int ServerLog::Event(int level, std::string_view message) {
    if (message.empty()) return 0;
    if (message.front() == '\r' || message.front() == '\n') return 0;
    // Two searches for one byte each: a search for either byte tests the
    // pair against every byte of the message.
    const std::size_t cut = std::min(message.find('\r'), message.find('\n'));
    if (cut != std::string_view::npos) message = message.substr(0, cut);

    TimeValue t = Now();
    std::string line;
    int configured_level;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        configured_level = settings_.level;
        // Room for the prefix (21 bytes at most), the message and its line end.
        line.reserve(24 + std::min(message.size(), kMaxMessage));
        AppendLinePrefix(line, t, settings_);
        AppendShown(line, message);
        // The level limits what goes to the file, while StoreOffline is given every line. The line
        // end is added before the write, so that text and end go out together, and is taken off
        // again for the record and the outputs.
        if (configured_level >= level && file_open_.load(std::memory_order_acquire)) {
            line += "\r\n";
            // Write mode 1 opens and closes the file for each line. A failed open costs the file
            // this line, and the next event tries again.
            if (settings_.write_mode == 1) {
                int fd = OpenForAppend(settings_.file);
                if (fd >= 0) {
                    WriteAll(fd, line);
                    ::close(fd);
                }
            } else if (fd_ >= 0) {
                WriteAll(fd_, line);
            }
            line.resize(line.size() - 2);
        }
        StoreOffline(line);
    }

    {
        // mutex_ is free again here, so a slow console does not keep other threads from the file,
        // but lines of two threads may reach the outputs in another order than the file. The
        // callbacks run under outputs_mutex_ and must not call Event or SetOutputs, which would
        // lock it a second time.
        std::lock_guard<std::mutex> guard(outputs_mutex_);
        // Levels below 2 are shown whatever level is configured. Padding to 78 columns changes
        // line itself, so the consoles get the padded text as well.
        if ((level < 2 || level <= configured_level) && outputs_.window) {
            if (line.size() < kWindowColumns) line.resize(kWindowColumns, ' ');
            outputs_.window(line);
        }
        if (outputs_.has_remote_consoles && outputs_.send_to_remote_consoles &&
            outputs_.has_remote_consoles()) {
            outputs_.send_to_remote_consoles(line + "\r\n");
        }
    }
    sys::YieldThread();
    return 0;
}

std::string ServerLog::StartupBanner(TimeValue t) const {
    std::string build;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        build = build_;
    }
    std::string banner = "\r\n\r\n";
    banner += kStars;
    banner += "\r\nNew log started " + sys::CalendarText(t, clock_) + "\r\nVeltrane ";
    banner += kLogVersionText;
    banner += " build " + build + "\r\n";
    banner += kStars;
    banner += "\r\n\r\n";
    return banner;
}

void ServerLog::OpenAtStartup() {
    LogSettings settings = Settings();
    if (!settings.to_file || settings.file.empty()) return;
    std::string banner = StartupBanner(Now());
    bool opened;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = OpenForStart(settings.file, settings.start_mode);
        opened = fd_ >= 0;
        if (opened) WriteAll(fd_, banner);
        // In write mode 1 this first open only applies the start mode and writes the banner.
        // file_open_ becomes true even if it failed, since each event opens the file anew.
        if (settings.write_mode == 1) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            file_open_.store(true);
        } else {
            file_open_.store(opened);
        }
    }
    if (opened || settings.write_mode == 1)
        Event(kLogInformational, "Information will be logged to " + settings.file);
    else
        Event(kLogNone, "Failed to open log file - " + settings.file);
}

void ServerLog::Reopen() {
    // Cleared first, so that events from other threads skip the file until the new one has its
    // banner.
    file_open_.store(false);
    LogSettings settings = Settings();
    bool closed = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (fd_ >= 0) {
            ::close(fd_);
            closed = true;
        }
        fd_ = -1;
    }
    if (!settings.to_file) {
        if (closed) Event(kLogLimited, "Log file closed");
        return;
    }
    if (settings.file.empty()) return;

    std::string build;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        build = build_;
    }
    std::string banner = sys::CalendarText(Now(), clock_) + "\r\nVeltrane ";
    banner += kLogVersionText;
    if (settings.write_mode == 0) banner += " build " + build;
    banner += "\r\n";
    banner += kStars;
    banner += "\r\n\r\n";

    bool opened;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        fd_ = OpenForStart(settings.file, settings.start_mode);
        opened = fd_ >= 0;
        if (opened) WriteAll(fd_, banner);
        if (settings.write_mode == 1) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
        }
        // A failed open in the other write mode leaves file_open_ false, and the log goes on
        // without a file until it is opened again.
        if (opened || settings.write_mode == 1) file_open_.store(true);
    }
    if (settings.write_mode == 1)
        LogEventFormat(kLogInformational, "Log file %s started", settings.file);
    else if (opened)
        LogEventFormat(kLogLimited, "Log file %s started", settings.file);
    else
        Event(kLogNone, "Failed to open log file - " + settings.file);
}

// Finds a name not yet in use, in the folder of file: "logs/server.log" gives "logs/", a bare name
// an empty folder. Roll holds mutex_ around the call, because SetNameCounter changes name_counter_
// under it.
std::string ServerLog::NextRolloverName(const std::string& file) {
    std::size_t folder_end = file.find_last_of("\\:/");
    std::string folder =
        folder_end == std::string::npos ? std::string() : file.substr(0, folder_end + 1);
    std::atomic<int>& counter = *name_counter_;
    int n = counter.fetch_add(1);
    // With t = 5000000 and n = 3 the sum is 5000000003, which wraps to 705032707.
    TimeValue t = Now();
    // The candidate wraps in 32 bits, as the message names do.
    std::uint32_t candidate = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t) * 1000u +
                                                         static_cast<std::uint64_t>(n));
    for (;;) {
        sys::YieldThread();
        std::string digits = common::Base32Text(candidate);
        // 32 bits need at most 7 base32 digits, so the count of zeros cannot go below zero.
        std::string name = folder + std::string(8 - digits.size(), '0') + digits + ".LOG";
        bool chosen = !sys::PathExists(name);
        int seen = counter.load();
        // Each pass moves the counter on, even when the name was taken, and sends it back to 0
        // once it is above 1000. A failed exchange reloads seen, so a step made by another thread
        // is not overwritten.
        while (!counter.compare_exchange_weak(seen, seen > 1000 ? 0 : seen + 1)) {
        }
        if (chosen) return name;
        ++candidate;
    }
}

void ServerLog::ScheduleNextRollover() {
    LogSettings settings = Settings();
    TimeValue t = Now();
    sys::LocalCalendar local = clock_.LocalTime(t);
    TimeValue start_of_today = t - local.second - local.minute * 60 - local.hour * 3600;
    // The roll falls on tomorrow at the earliest: at 01:00 with roll_time 3 it is set for 03:00
    // tomorrow, not for two hours from now.
    TimeValue offset = 86400;
    if (settings.roll_frequency == 1) {
        // Weekly rolls count the days to the next roll_day: today 2 and roll_day 4 give 2, today 5
        // and roll_day 1 give 3. The same day gives a full 7.
        int today = WeekdayFromMonday(local);
        int days =
            today < settings.roll_day ? settings.roll_day - today : settings.roll_day - today + 7;
        offset = static_cast<TimeValue>(days) * 86400;
    }
    TimeValue next = start_of_today + offset + static_cast<TimeValue>(settings.roll_time) * 3600;
    next_rollover_.store(next);
    Event(kLogInformational, "Log rollover scheduled for " + sys::CalendarText(next, clock_));
}

// With no time scheduled yet (0), this renames nothing and only schedules one. Without an open
// file it returns before even that.
void ServerLog::Roll() {
    if (!FileOpen()) return;
    if (next_rollover_.load() != 0) {
        LogSettings settings = Settings();
        std::string name;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            name = NextRolloverName(settings.file);
        }
        // Sent while file_open_ is still true, so the old file itself can name where it went.
        Event(kLogDiagnostic, "Current log rolling over to " + name);
        std::string banner = StartupBanner(Now());

        if (settings.write_mode == 1) {
            // In this mode Event opens the file by name and would create it again between the
            // rename and the banner, so events are kept off the file until the banner is in.
            file_open_.store(false);
            bool renamed;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                renamed = RenameFile(settings.file, name);
            }
            // A failed rename does not stop the roll: the same file is appended to, and the banner
            // follows its old lines.
            if (!renamed) Event(kLogDiagnostic, "File rename failed for " + settings.file);
            {
                std::lock_guard<std::mutex> guard(mutex_);
                int fd = OpenForAppend(settings.file);
                if (fd >= 0) {
                    WriteAll(fd, banner);
                    ::close(fd);
                }
                fd_ = -1;
                file_open_.store(true);
            }
        } else {
            bool was_open;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                was_open = fd_ >= 0;
                if (was_open) {
                    file_open_.store(false);
                    ::close(fd_);
                    fd_ = -1;
                }
            }
            // file_open_ can be true with no descriptor, for instance when Configure changed the
            // write mode from 1 to 0 without a Reopen. Nothing is renamed then, but the next roll
            // is still scheduled.
            if (!was_open) {
                Event(kLogLimited, "Log not rolled over, file not open");
            } else {
                Event(kLogVerbose, "Closed log file");
                bool renamed;
                {
                    std::lock_guard<std::mutex> guard(mutex_);
                    renamed = RenameFile(settings.file, name);
                }
                if (!renamed) Event(kLogDiagnostic, "File rename failed for " + settings.file);
                bool reopened;
                {
                    std::lock_guard<std::mutex> guard(mutex_);
                    fd_ = OpenForAppend(settings.file);
                    reopened = fd_ >= 0;
                }
                // After a failed reopen file_open_ stays false, so this message and later ones go
                // to the record and the outputs only.
                if (!reopened) {
                    Event(kLogNone, "Failed to reopen log file");
                } else {
                    Event(kLogVerbose, "Reopened log file");
                    std::lock_guard<std::mutex> guard(mutex_);
                    // The banner goes in before file_open_ is set, so no event line gets ahead of
                    // it. For the same reason the "Reopened log file" event does not reach the
                    // file.
                    WriteAll(fd_, banner);
                    file_open_.store(true);
                }
            }
        }
    }
    ScheduleNextRollover();
}

void ServerLog::Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    file_open_.store(false);
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as gone, so that a second Close or the destructor does not close a
    // number that may by then belong to another file.
    fd_ = -1;
}

// The pointer is borrowed, so the log must outlive every LogEvent call that has already loaded it.
void SetServerLog(ServerLog* log) {
    g_server_log.store(log);
}

ServerLog* CurrentServerLog() {
    return g_server_log.load();
}

int LogEvent(int level, std::string_view message) {
    ServerLog* log = g_server_log.load();
    return log ? log->Event(level, message) : 0;
}

// Texts fill the placeholders in order, whatever their kind: "%s of %d%%" with "3" and "7" gives
// "3 of 7%". A placeholder with no text left stays as written, and texts left over are added at
// the end. A text is not searched in turn, so a % inside it stays.
std::string SubstituteLogTexts(std::string_view format,
                               const std::vector<std::string_view>& texts) {
    std::string out;
    std::size_t next_text = 0;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                i += 2;
                continue;
            }
            std::size_t length = PlaceholderLength(format, i);
            if (length != 0 && next_text < texts.size()) {
                out += texts[next_text++];
                i += length;
                continue;
            }
        }
        out += format[i++];
    }
    while (next_text < texts.size()) out += texts[next_text++];
    return out;
}

void LogEventFormat(int level, std::string_view format, LogText text) {
    // Without a text the format goes out untouched, so even %% stays two signs.
    if (!text.present()) {
        LogEvent(level, format);
        return;
    }
    LogEvent(level, SubstituteLogTexts(format, {text.text()}));
}

void LogEventFormat2(int level, std::string_view format, LogText text1, LogText text2) {
    // A missing first text does not leave a gap: text2 then fills the first placeholder.
    if (!text1.present()) return LogEventFormat(level, format, text2);
    if (!text2.present()) return LogEventFormat(level, format, text1);
    LogEvent(level, SubstituteLogTexts(format, {text1.text(), text2.text()}));
}

void LogEventFormat3(int level, std::string_view format, LogText text1, LogText text2,
                     LogText text3) {
    // Missing texts are left out and the others move up in order. With text2 missing, text3 fills
    // the second placeholder.
    std::vector<LogText> present;
    for (const LogText& text : {text1, text2, text3})
        if (text.present()) present.push_back(text);
    switch (present.size()) {
        case 0:
            LogEvent(level, format);
            return;
        case 1:
            return LogEventFormat(level, format, present[0]);
        case 2:
            return LogEventFormat2(level, format, present[0], present[1]);
        default:
            break;
    }
    LogEvent(level, SubstituteLogTexts(format, {text1.text(), text2.text(), text3.text()}));
}

void LogEventNumber(int level, std::string_view format, long long number) {
    // The number becomes text before it is filled in, so %s, %d and %ld show it alike. The
    // temporary string lives until the call returns.
    LogEventFormat(level, format, std::to_string(number));
}

void LogEventNumberText(int level, std::string_view format, long long number, LogText text) {
    LogEventFormat2(level, format, std::to_string(number), text);
}

void LogEventTwoNumbers(int level, std::string_view format, long long number1, long long number2) {
    LogEventFormat2(level, format, std::to_string(number1), std::to_string(number2));
}

}  // namespace veltrane::engine
