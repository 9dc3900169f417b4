// Reading configuration files one key-and-value line at a time. The readers of
// every program pull lines through ReadIniLine and apply the common skipping
// rules with ForEachIniSetting; TrimSpaces and FindNextComma split values.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace veltrane::common {

// Result codes of ReadIniLine and ReadIniLineLong; no other value is returned.
enum IniLineCode : int {
    kIniLineRead = 0,   // a whole line: key and value hold their texts
    kIniNoEquals = 1,   // the line ended before any "=" (blank, section, comment)
    kIniEndOfFile = 3,  // the file ended before any "="
    kIniLineCut = 4,    // key or value reached its limit, or the file ended inside the value
};

inline constexpr std::size_t kIniFieldLimit = 1024;
// The readers take lines shorter than this many bytes (the line end not
// counted); no program writes a longer one.
inline constexpr std::size_t kConfigLineLimit = 1024;

// A text as the windows show it, for a message: UTF-8 as it stands, any
// other bytes read as Latin-1 (a line written by hand in an older editor).
std::string ShownText(std::string_view text);

// The start of a text that is too long for a line, as a refusal names it
// (shown as ShownText shows it): texts over 40 bytes are cut there (never
// inside a UTF-8 character) and end in "...".
std::string ShownStart(std::string_view text);

// The longest start of a text that holds at most maxBytes bytes and does not
// end inside a UTF-8 character (a limit on bytes cut where a reader sees a
// whole character last).
std::string_view WholeCharacterStart(std::string_view text, std::size_t maxBytes);

// Reads the next line of `file` (opened in binary mode: carriage returns are
// dropped here, wherever they stand). The key is cut at 1024 bytes; the value
// too. Only the first "=" splits the line.
int ReadIniLine(std::FILE* file, std::string& key, std::string& value);

// Like ReadIniLine, but the value may grow: whenever it reaches `capacity`
// bytes the capacity is raised by 1024 and reading goes on.
int ReadIniLineLong(std::FILE* file, std::string& key, std::string& value, std::size_t& capacity);

// Removes leading and trailing blanks (code 32 only; tabs stay).
void TrimSpaces(std::string& text);

// Position of the first comma at or after `offset`, or npos.
std::size_t FindNextComma(std::string_view text, std::size_t offset);

// Whether a line of a configuration file the server reads is a setting: not
// when its key begins with a blank, ";", "#" or "[", nor when its key or value
// is empty once trimmed of blanks (a value of blanks leaves the value an
// earlier line gave). Trims key and value. Every program reads those files'
// lines by this rule.
bool TakeConfigFileLine(std::string& key, std::string& value);

// How the reading loop tells a setting line: by TakeConfigFileLine, or, for
// the programs' own files, by an empty key or value before trimming (so that
// a value of blanks reaches the reader as an empty value).
enum class IniLineRule : unsigned char { kConfigFile, kEmptyBeforeTrim };

// The reading loop every reader wraps around the line reader: skips lines
// without "=" and the lines `rule` says are no setting; trims key and value
// and hands them to `setting`. The last
// line of a file without a line end is used too; under kConfigFile a line
// too long for the reader is not (the server takes nothing from it). Returns the code of the last
// line read, and whether reading stopped at a line too long for its buffer (the
// file is then damaged: the lines after it were not read).
struct IniReadResult {
    int lastCode = kIniEndOfFile;
    bool lineTooLong = false;
    int lineNumber = 0;  // of the last line read, from 1: the cut one when reading stopped early
};
using IniSettingHandler = std::function<void(const std::string& key, const std::string& value)>;
IniReadResult ForEachIniSetting(std::FILE* file, const IniSettingHandler& setting,
                                bool longValues = false,
                                IniLineRule rule = IniLineRule::kEmptyBeforeTrim);

}  // namespace veltrane::common
