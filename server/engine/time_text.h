// Calendar texts and local-time arithmetic shared by the log, the dispatcher,
// the housekeeper and the audit trail. Times are seconds since 1970; calendar
// texts use the machine's local time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace veltrane::engine {

using TimeValue = std::int64_t;

std::tm LocalTime(TimeValue t);
// Weekday with Monday 0 to Sunday 6.
int WeekdayFromMonday(const std::tm& local);
// The local midnight that begins the day of t (seconds, minutes and hours of
// the local time taken off).
TimeValue StartOfLocalDay(TimeValue t);
// "Sat Dec 05 17:18:53 2026": English weekday and month, two-digit day.
std::string CalendarText(TimeValue t);
// The calendar text followed by a line feed.
std::string FormatTimeText(TimeValue t);
// Dotted-decimal text of an IPv4 address held in network byte order.
std::string FormatIpAddress(std::uint32_t address_network_order);

}  // namespace veltrane::engine
