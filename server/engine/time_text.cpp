// Calendar texts in English whatever the locale, from the local time.
#include "server/engine/time_text.h"

#include <cstdio>

namespace veltrane::engine {

namespace {
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

std::tm LocalTime(TimeValue t) {
    std::time_t value = static_cast<std::time_t>(t);
    // Zeroed first, so if localtime_r fails the caller gets all-zero fields rather than
    // indeterminate ones.
    std::tm local{};
    localtime_r(&value, &local);
    return local;
}

// tm_wday counts from Sunday as 0; adding 6 modulo 7 turns Sunday 0 into 6 and Monday 1 into 0.
int WeekdayFromMonday(const std::tm& local) { return (local.tm_wday + 6) % 7; }

TimeValue StartOfLocalDay(TimeValue t) {
    std::tm local = LocalTime(t);
    // At 17:18:53 local time this takes off 53 + 1080 + 61200 = 62333 seconds.
    return t - local.tm_sec - local.tm_min * 60 - local.tm_hour * 3600;
}

std::string CalendarText(TimeValue t) {
    std::tm local = LocalTime(t);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %s %02d %02d:%02d:%02d %04d", kWeekdays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return buffer;
}

std::string FormatTimeText(TimeValue t) { return CalendarText(t) + "\n"; }

std::string FormatIpAddress(std::uint32_t address_network_order) {
    // Network order stores the first octet at the lowest address, so reading bytes in memory order
    // needs no swap on any host.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address_network_order);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return buffer;
}

}  // namespace veltrane::engine
