// The routing record of a spool message: its format and its file.
#include "server/mail/store/routing_record.h"

#include <algorithm>
#include <cerrno>

#include "platform/sys/ascii.h"
#include "platform/sys/folder.h"
#include "server/mail/address/addresses.h"
#include "server/mail/store/message_store.h"

namespace veltrane::mail {

namespace {

constexpr std::string_view kServedLine = "Served";
constexpr std::string_view kPendingLine = "Pending";
constexpr std::string_view kPendingPickupLine = "Pending pick-up";

std::string RecordName(std::string_view messageName) {
    return CompanionPath(messageName, Companion::kRoutingRecord);
}

}  // namespace

bool RoutingRecord::Lists(std::string_view address) const {
    return std::any_of(addresses.begin(), addresses.end(), [&](const std::string& listed) {
        return sys::EqualsNoCase(listed, address);
    });
}

void RoutingRecord::Add(std::string_view address) {
    if (!address.empty() && !Lists(address)) addresses.emplace_back(address);
}

std::string FormatRoutingRecord(const RoutingRecord& record) {
    std::string_view kind = kServedLine;
    if (record.kind == RoutingRecord::Kind::kPending)
        kind = record.pickup ? kPendingPickupLine : kPendingLine;
    std::string text(kind);
    text += "\r\n";
    for (const auto& address : record.addresses) text += ListLine(address);
    return text;
}

std::optional<RoutingRecord> ParseRoutingRecord(std::string_view text) {
    RoutingRecord record;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            first = false;
            if (line == kServedLine) {
                record.kind = RoutingRecord::Kind::kServed;
            } else if (line == kPendingLine || line == kPendingPickupLine) {
                record.kind = RoutingRecord::Kind::kPending;
                record.pickup = line == kPendingPickupLine;
            } else {
                return std::nullopt;
            }
            continue;
        }
        if (line.size() < 3 || line.front() != '<' || line.back() != '>') return std::nullopt;
        const std::string_view address = line.substr(1, line.size() - 2);
        if (address.find('@') == std::string_view::npos) return std::nullopt;
        record.Add(address);
    }
    if (first) return std::nullopt;
    return record;
}

RecordState ReadRoutingRecord(const sys::Folder& folder, std::string_view messageName,
                              RoutingRecord& record) {
    const std::string name = RecordName(messageName);
    auto text = folder.Read(name);
    if (!text.ok()) return folder.Exists(name) ? RecordState::kUnreadable : RecordState::kAbsent;
    auto parsed = ParseRoutingRecord(*text);
    if (!parsed) return RecordState::kUnreadable;
    record = std::move(*parsed);
    return RecordState::kRead;
}

bool ReplaceRoutingRecord(const sys::Folder& folder, std::string_view messageName,
                          const RoutingRecord& record) {
    return folder.WriteAtomically(RecordName(messageName), FormatRoutingRecord(record)).ok();
}

bool RemoveRoutingRecord(const sys::Folder& folder, std::string_view messageName) {
    const sys::Status removed = folder.Remove(RecordName(messageName));
    return removed.ok() || removed.error().code == ENOENT;
}

}  // namespace veltrane::mail
