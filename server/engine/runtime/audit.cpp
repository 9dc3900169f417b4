// Audit trail: the file of the day, its roll-over and the summary report.
#include "server/engine/runtime/audit.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/sys/file.h"
#include "server/engine/config/audit_event_codes.h"

namespace veltrane::engine {

namespace {

// Writes one line per enabled event to the current audit file and, at a daily roll-over, hands a
// summary of the counters to the service that posts it. Events come in through AuditEventHook,
// which finds its state through this pointer, so nothing is written until SetAuditContext has run.
// RollAuditFile closes the old file, composes the report, clears the counters and opens the next
// file, in that order. The audit lock guards the descriptor, while the atomic open flag lets the
// hook leave early without locking.
std::atomic<EngineContext*> g_auditContext{nullptr};

// Fields are cut to their width in the fixed-width form and freed of the
// delimiter in the others, so that one event is always one line.
std::string Field(std::string_view text, char drop) {
    // Each unwanted character becomes one space, so the length stays the same: with ',' as the
    // delimiter, "a,b" gives "a b".
    std::string out;
    for (char c : text) out += (c == '\r' || c == '\n' || c == drop) ? ' ' : c;
    return out;
}

}  // namespace

void SetAuditContext(EngineContext* context) { g_auditContext = context; }

// Clears the pointer only if it still holds this context, so a late detach cannot remove a
// successor. It does not wait for a hook that has already loaded the pointer; the context must
// outlive such calls.
void DetachAuditContext(EngineContext* context) {
    g_auditContext.compare_exchange_strong(context, nullptr);
}

// Mode 0 gives fixed columns, 1 comma-separated values, and any other value the Name=value form.
// The result has no line end; AuditEventHook adds it.
std::string FormatAuditLine(int storeMode, std::string_view when, int code,
                            std::string_view user, std::string_view detail, long long number) {
    char buffer[512];
    if (storeMode == 0) {
        // A zero byte would end the %s text early and is therefore replaced by a space. Cutting to
        // 40 and 60 bytes keeps the columns aligned and the line well inside the buffer.
        std::string u = Field(user, '\0').substr(0, 40), d = Field(detail, '\0').substr(0, 60);
        std::snprintf(buffer, sizeof buffer, "%-24.24s %5d %-40s %-60s %12lld",
                      std::string(when).c_str(), code, u.c_str(), d.c_str(), number);
        return buffer;
    }
    std::string u = Field(user, ','), d = Field(detail, ',');
    if (storeMode == 1)
        return std::string(when) + "," + std::to_string(code) + "," + u + "," + d + "," +
               std::to_string(number);
    return "Time=" + std::string(when) + ",Event=" + std::to_string(code) + ",User=" + u +
           ",Detail=" + d + ",Number=" + std::to_string(number);
}

void AuditEventHook(int code, std::string_view user, std::string_view detail, long long number) {
    EngineContext* context = g_auditContext.load();
    if (!context) return;
    // A negative index means the code has no switch, and the event is dropped before the array is
    // touched.
    int index = AuditEventSwitch(code);
    if (index < 0 || !context->state.auditEventEnabled[index].load()) return;
    auto& audit = context->runtime.audit;
    if (!audit.open.load()) return;
    // The line is built before the lock is taken, so other threads wait only for the write.
    std::string line = FormatAuditLine(context->state.auditStoreMode.load(),
                                       sys::CalendarText(context->clock.Now(), context->clock),
                                       code, user, detail, number) +
                       "\r\n";
    std::lock_guard<std::mutex> guard(audit.lock);
    // The open check above ran without the lock, so CloseAuditFile may have come in between; only
    // this test under the lock protects the descriptor's use.
    if (audit.fd < 0) return;
    // A failed write loses the line, never the caller's work.
    const char* data = line.data();
    size_t left = line.size();
    // write may take only part of the line: of 100 bytes it may accept 60, and the next turn sends
    // the other 40. Holding the lock throughout keeps lines of different threads from mixing.
    while (left > 0) {
        ssize_t n = ::write(audit.fd, data, left);
        if (n <= 0) break;
        data += n;
        left -= static_cast<size_t>(n);
    }
    ++audit.totalEvents;
}

std::string AuditFileName(const EngineContext& context, TimeValue t) {
    const EngineState& state = context.state;
    sys::LocalCalendar local = context.clock.LocalTime(t);
    char stem[16];
    // The seven-day mode takes the first three characters of the calendar text, so names repeat
    // each week. Otherwise day 5, month 3 of 2024 gives 05032024 in format 1 and 03052024 in the
    // others.
    if (state.auditRolloverMode.load() == AuditRolloverMode::SevenDay) {
        std::string calendar = sys::CalendarText(t, context.clock);
        std::snprintf(stem, sizeof stem, "%s", calendar.substr(0, 3).c_str());
    } else if (state.auditDateFormat.load() == 1) {
        std::snprintf(stem, sizeof stem, "%02d%02d%04d", local.day, local.month, local.year);
    } else {
        std::snprintf(stem, sizeof stem, "%02d%02d%04d", local.month, local.day, local.year);
    }
    // The folder is joined without a separator, so its text must already end in one.
    return state.folders[kAuditDir] + stem + (state.auditStoreMode.load() == 0 ? ".txt" : ".csv");
}

// Leaves the descriptor, the open flag and startedAtMidnight alone. It must run after the summary
// is composed, which reads these values.
void ResetAuditCounters(EngineRuntime& runtime) {
    auto& audit = runtime.audit;
    audit.totalEvents = 0;
    for (auto& value : audit.messages) value = 0;
    for (auto& value : audit.bytes) value = 0;
    for (auto& value : audit.peaks) value = 0;
    for (auto& value : audit.peakTimes) value = 0;
}

// Takes the audit lock itself, so a caller must not hold it. A second call does nothing more,
// because the descriptor is already -1.
void CloseAuditFile(EngineRuntime& runtime) {
    std::lock_guard<std::mutex> guard(runtime.audit.lock);
    if (runtime.audit.fd >= 0) ::close(runtime.audit.fd);
    runtime.audit.fd = -1;
    runtime.audit.open = false;
}

namespace {

std::string Plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
}

// Zero parts are left out and spare seconds dropped: 93784 seconds gives "1 day 2 hours 3
// minutes".
std::string Uptime(long long seconds) {
    if (seconds < 60) return "less than a minute";
    if (seconds < 120) return "about a minute";
    long long days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
    std::string text;
    if (days) text += Plural(days, " day ", " days ");
    if (hours) text += Plural(hours, " hour ", " hours ");
    if (minutes) text += Plural(minutes, " minute", " minutes");
    return text;
}

}  // namespace

// Takes no lock, since RollAuditFile calls it with the audit lock held.
std::string ComposeAuditSummary(const EngineContext& context, TimeValue now) {
    const auto& audit = context.runtime.audit;
    const EngineState& state = context.state;
    std::string report = "Veltrane Auditing Report:\r\n\r\n";
    report += "The Veltrane auditor successfully rolled over at midnight\r\n";
    report += "At time of rollover, Veltrane has been active for " +
              Uptime(now - state.startTime.load()) + "\r\n\r\n";
    if (!audit.startedAtMidnight.load()) {
        report += "The auditor was started during the day and some statistics may not\r\n";
        report += "be complete.  100% accuracy requires a full day of uninterrupted\r\n";
        report += "auditing.\r\n\r\n";
    }
    static const char* const kStoreModes[] = {
        "The auditing file is using fixed width fields\r\n",
        "The auditing file is using comma delimited fields\r\n",
        "The auditing file is using indexed fields\r\n"};
    int store = state.auditStoreMode.load();
    // An out-of-range mode reports indexed fields, matching the last branch of FormatAuditLine.
    report += kStoreModes[store >= 0 && store <= 2 ? store : 2];
    report += state.auditRolloverMode.load() == AuditRolloverMode::SevenDay
                  ? "The auditing file is named by yesterdays day\r\n"
                  : "The auditing file is named by yesterdays date\r\n";
    report += "\r\nStatistics:\r\n\r\n";
    report += "Total auditing events recorded: " + std::to_string(audit.totalEvents.load());
    static const char* const kTraffic[] = {
        "\r\nData sent to external recipients: ", "\r\nData collected from the internet: ",
        "\r\nData sent to named hosts: ",         "\r\nData collected by clients: ",
        "\r\nData received from clients: ",       "\r\nData stored locally for users: "};
    // The position in kTraffic is the index into messages and bytes, so the labels must keep the
    // order of those arrays.
    for (int i = 0; i < 6; ++i) {
        long long bytes = audit.bytes[i].load();
        report += kTraffic[i] + std::to_string(audit.messages[i].load()) + " messages in " +
                  std::to_string(bytes) + " bytes ";
        // Divisions round down and the limits are exclusive: 1024 bytes gets no bracket, 1048576
        // gives "(1024Kb)" and 5000000 gives "(4Mb)".
        if (bytes > 1024) {
            long long kilobytes = bytes / 1024;
            if (kilobytes > 1024)
                report += "(" + std::to_string(kilobytes / 1024) + "Mb)";
            else
                report += "(" + std::to_string(kilobytes) + "Kb)";
        }
    }
    report += "\r\n\r\n";
    static const char* const kPeaks[] = {
        "Peak POP clients connected: ", "Peak IMAP clients connected: ",
        "Peak SMTP clients connected: ", "Peak SMTP connections: ",
        "Peak POP mail waiting for download: "};
    // Stored in the order POP, IMAP, SMTP clients, SMTP connections, POP mail waiting.
    for (int i = 0; i < 5; ++i) {
        int peak = audit.peaks[i].load();
        if (peak == 0)
            report += std::string(kPeaks[i]) + "No data recorded\r\n";
        else
            report += kPeaks[i] + std::to_string(peak) + " recorded " +
                      sys::CalendarText(audit.peakTimes[i].load(), context.clock) + "\r\n";
    }
    report += "\r\nPeak data is recorded at its first occurence only.  Peaks\r\n";
    report += "may be reached several times in any 24 hour period.\r\n";
    return report;
}

void RollAuditFile(EngineContext& context, bool daily) {
    EngineRuntime& runtime = context.runtime;
    // Must come before the guard below, because the mutex is not recursive. From here until the
    // new file is open, the hook drops events.
    CloseAuditFile(runtime);
    TimeValue now = context.clock.Now();
    std::string name = AuditFileName(context, now);

    std::lock_guard<std::mutex> guard(runtime.audit.lock);
    if (daily) {
        LogEvent(kLogInformational, "A new day has started, audit file rolling over");
        (void)sys::DeleteFile(name);  // a weekday-named file starts the week empty
    }
    std::string recipient = context.state.sendAuditTo.Value();
    if (daily && context.state.sendAudit.load() && !recipient.empty()) {
        std::string report = ComposeAuditSummary(context, now);
        // Runs under the audit lock. An event raised by the callback on this thread leaves the
        // hook at its open check, before the lock would block it.
        if (context.services.postAuditSummary) context.services.postAuditSummary(recipient, report);
    }
    ResetAuditCounters(runtime);
    // Set only after the report was composed, so the first report after a start during the day
    // still carries the note on incomplete statistics.
    if (daily) runtime.audit.startedAtMidnight = true;

    int fd = sys::OpenDataFile(name, O_WRONLY | O_APPEND | O_CREAT);
    // Without O_CREAT this second attempt can succeed only on a file that already exists.
    if (fd < 0) fd = sys::OpenDataFile(name, O_WRONLY | O_APPEND);
    // The descriptor is still -1 and open still false here, so events are dropped until a later
    // roll succeeds.
    if (fd < 0) {
        LogEvent(kLogNone, "Failed to open audit tracking file " + name);
        return;
    }
    runtime.audit.fd = fd;
    runtime.audit.open = true;
    LogEvent(kLogVerbose, "Opened new audit file " + name);
}

void RestartAuditAfterUpdate(EngineContext& context) {
    if (context.state.enableAudit.load()) {
        // Not a daily roll: today's file is kept and appended to, and no summary is posted.
        RollAuditFile(context, false);
    } else {
        CloseAuditFile(context.runtime);
        ResetAuditCounters(context.runtime);
    }
}

}  // namespace veltrane::engine
