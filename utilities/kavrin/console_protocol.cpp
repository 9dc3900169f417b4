// Reading the remote console's stream: hello block, status records, log lines.
#include "utilities/kavrin/console_protocol.h"

#include <algorithm>
#include <cstring>

namespace veltrane::kavrin {
namespace {

std::int32_t ReadInt32(const unsigned char* p) {
    // Each byte is widened to unsigned before the shift, as shifting a high top byte in a signed
    // int could overflow. The result doesn't depend on the byte order of the machine: 2C 01 00 00
    // gives 300, and four FF bytes give -1.
    std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                      (static_cast<std::uint32_t>(p[2]) << 16) |
                      (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

// A text field of the record: at most `limit` characters, ended earlier by a zero.
std::string ReadText(const unsigned char* p, std::size_t limit) {
    // The limit is tested before the byte is read, so a field without a zero doesn't run into the
    // next one.
    std::size_t n = 0;
    while (n < limit && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

std::string Pair(std::int32_t now, std::int32_t maximum) {
    return std::to_string(now) + "/" + std::to_string(maximum);
}

}  // namespace

// The caller must supply at least 56 readable bytes. The text stops before the privileges at 48
// even when it has no zero, and the bytes from 56 on are ignored.
KavrinHelloBlock ParseHelloBlock(const unsigned char* bytes) {
    KavrinHelloBlock hello;
    hello.version = ReadText(bytes, 48);
    for (int i = 0; i < 8; ++i) hello.privileges[i] = static_cast<char>(bytes[48 + i]);
    return hello;
}

// Needs a whole record of 72 bytes, which Feed makes sure of before it calls.
KavrinStatusRecord ParseStatusRecord(const unsigned char* bytes) {
    KavrinStatusRecord record;
    for (std::size_t i = 0; i < record.values.size(); ++i)
        record.values[i] = ReadInt32(bytes + 4 * i);
    record.localUpdate = ReadText(bytes + 40, 9);
    record.remoteUpdate = ReadText(bytes + 50, 9);
    record.upTime = ReadText(bytes + 60, 11);
    return record;
}

StatusDisplay FormatStatusRecord(const KavrinStatusRecord& r) {
    const auto& v = r.values;  // index = offset / 4
    StatusDisplay d;
    // In the record the maximum comes before the current number, so the indexes are swapped for
    // display: v[1] = 50 and v[2] = 3 become "3/50". v[0] is not shown.
    d.popClients = Pair(v[2], v[1]);
    d.smtpClients = Pair(v[4], v[3]);
    d.popWorkers = Pair(v[6], v[5]);
    d.smtpWorkers = Pair(v[8], v[7]);
    d.activeManagers = std::to_string(v[9]);
    d.localUpdate = r.localUpdate;
    d.remoteUpdate = r.remoteUpdate;
    d.upTime = r.upTime;
    return d;
}

std::string_view CommandText(ConsoleCommand command) {
    switch (command) {
        case ConsoleCommand::Local:
            return "+LOCAL\r\n";
        case ConsoleCommand::Requeue:
            return "+REQ\r\n";
        case ConsoleCommand::Collect:
            return "+COLLECT\r\n";
        case ConsoleCommand::Send:
            return "+SEND\r\n";
        case ConsoleCommand::Export:
            return "+EXPORT\r\n";
        case ConsoleCommand::House:
            return "+HOUSE\r\n";
    }
    return {};
}

// Command bits start at 2. The -1 for an unknown value makes Grants answer false.
int CommandPrivilegeBit(ConsoleCommand command) {
    switch (command) {
        case ConsoleCommand::Local:
            return 2;
        case ConsoleCommand::Requeue:
            return 3;
        case ConsoleCommand::Collect:
            return 4;
        case ConsoleCommand::Send:
            return 5;
        case ConsoleCommand::Export:
            return 6;
        case ConsoleCommand::House:
            return 7;
    }
    return -1;
}

void ConsoleStreamParser::Feed(const char* data, std::size_t length, Sink& sink) {
    // New data joins the held rest before parsing, so it doesn't matter where a receive cuts a
    // line or a record.
    held_.insert(held_.end(), data, data + length);
    std::size_t pos = 0;
    const std::size_t end = held_.size();
    while (pos < end) {
        if (held_[pos] == '~') {
            // An incomplete record stays held; with 50 bytes here, parsing resumes once 22 more
            // have come.
            if (end - pos < kStatusRecordSize) break;
            sink.OnStatusRecord(
                ParseStatusRecord(reinterpret_cast<const unsigned char*>(held_.data() + pos)));
            pos += kStatusRecordSize;
            continue;
        }
        std::size_t crlf = pos;
        bool found = false;
        // A CR as the last byte doesn't count yet. "abc" and CR are held, and the LF in the next
        // call completes the line "abc".
        for (; crlf + 1 < end; ++crlf) {
            if (held_[crlf] == '\r' && held_[crlf + 1] == '\n') {
                found = true;
                break;
            }
        }
        if (!found) break;
        // The view points into held_, which the erase below changes, so a sink that keeps the text
        // must copy it.
        sink.OnLogLine(std::string_view(held_.data() + pos, crlf - pos));
        pos = crlf + 2;
    }
    // Erasing once after the loop saves shifting the buffer for each line, and leaves held_
    // starting at an unfinished line or record.
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(pos));
    // A line that never ends must not fill the buffer: once the next receive
    // could no longer fit, what is held is shown as a line of its own.
    if (!held_.empty() && held_[0] != '~' && held_.size() + kReceiveSize > kBufferSize) {
        sink.OnLogLine(std::string_view(held_.data(), held_.size()));
        held_.clear();
    }
}

void LogListModel::SetLimits(int maxLines, int rollover) {
    // Lines already in the list are not trimmed here; the new limits take effect in the next
    // AddLine.
    maxLines_ = maxLines;
    rollover_ = rollover;
}

void LogListModel::Clear() {
    lines_.clear();
    topIndex_ = 0;
}

// Scrolls no further than needed: with 20 rows and the top at 0, index 25 moves the top to 6.
void LogListModel::EnsureVisible(int index) {
    if (index < 0 || index >= static_cast<int>(lines_.size())) return;
    if (index < topIndex_) {
        topIndex_ = index;
    } else if (index >= topIndex_ + visibleRows_) {
        topIndex_ = index - visibleRows_ + 1;
    }
}

void LogListModel::DeleteFirst() {
    if (lines_.empty()) return;
    lines_.erase(lines_.begin());
    const int count = static_cast<int>(lines_.size());
    // Keeps the last page full: with 30 lines left, 20 rows and the top at 15, the top goes back
    // to 10.
    if (topIndex_ > 0 && topIndex_ + visibleRows_ > count)
        topIndex_ = std::max(0, count - visibleRows_);
}

void LogListModel::AddLine(std::string line, bool viewLocked) {
    const int notedTop = topIndex_;
    lines_.push_back(std::move(line));
    const int index = static_cast<int>(lines_.size()) - 1;
    if (!viewLocked) EnsureVisible(index);
    // index is one less than the line count, so with a maximum of 10 the eleventh line still stays
    // and the twelfth triggers the rule.
    if (index <= maxLines_) return;
    if (rollover_ == 0) {
        // The line just added goes with the others, so the list is empty afterwards.
        Clear();
        return;
    }
    DeleteFirst();
    if (viewLocked && notedTop > 0) topIndex_ = notedTop - 1;  // the same lines stay in view
    // After the maximum was lowered, a second line goes with each one added, so the list shrinks
    // step by step: 50 lines, one added, two removed, 49 left.
    if (index - 1 > maxLines_) DeleteFirst();
}

void LogListModel::AddLineShown(std::string line) {
    AddLine(std::move(line), false);
}

}  // namespace veltrane::kavrin
