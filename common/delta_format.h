// The delta file by which the console tells the running server what it has
// just saved: its first line, its verbs and the form of its lines, for the
// program that writes it and the one that reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrane::common {

// The console's first line. The server's start-up clean-up knows the
// console's files by these 20 bytes; the line changes nothing when applied.
inline constexpr std::string_view kDeltaFirstLine = "SRC,Veltrane Admin\r\n";

// The verbs the server acts on: a setting's new value, and a list item
// changed, added or deleted. Any other verb changes nothing.
inline constexpr std::string_view kDeltaSet = "SET";
inline constexpr std::string_view kDeltaMod = "MOD";
inline constexpr std::string_view kDeltaAdd = "ADD";
inline constexpr std::string_view kDeltaDel = "DEL";

// The file's name: the console's number as its stem and ".DLT". The console
// writes it under a temporary name and renames it when whole, so the server,
// listing the folder by the pattern (matched without regard to case), never
// reads a file half-written.
std::string DeltaFileName(std::string_view stem);
std::string DeltaTemporaryName(std::string_view stem);
std::string DeltaFilePattern();
std::string DeltaTemporaryPattern();

// A temporary this old is no save under way: a save killed before its
// rename left it, and the change it held is in the configuration files.
inline constexpr long long kDeltaTemporaryStaleSeconds = 60;

// A line: "VERB,name,value" and CR LF. The value is the rest of the line and
// may hold commas of its own.
std::string DeltaLine(std::string_view verb, std::string_view name, std::string_view value);

// A line or the rest of one split at its first comma: the verb and the rest,
// or the name and the value. None without a comma.
struct DeltaFields {
    std::string_view first;
    std::string_view rest;
};
std::optional<DeltaFields> SplitDeltaFields(std::string_view text);

}  // namespace veltrane::common
