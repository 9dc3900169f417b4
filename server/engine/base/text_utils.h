// Small text and file routines that the configuration readers and the mail
// handling share: comparisons and trims, comma-field splitting, CRLF line
// reading on open files, case-blind directory scans, the reply-wording turn.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::engine {

// Both null: 0; exactly one null: -1; else -1, 0 or 1 by unsigned bytes.
int CompareStrings(const char* left, const char* right);
// Index of the first case-blind occurrence of `pattern`; -1 when either is
// empty or the pattern is longer than the text.
int FindTextNoCase(std::string_view text, std::string_view pattern);
// Leading blanks, then trailing blanks (mode 1: trailing blanks, CR and LF).
void TrimTextInPlace(std::string& text, int mode);
void TrimTrailing(std::string& text, int mode);
// A text of two characters or more enclosed in double quotes loses them.
void StripQuotes(std::string& text);
void RemoveLineBreaks(std::string& text);  // every CR LF pair
void ReplaceChar(std::string& text, char from, char to);
void ByteToHex(char* buffer, std::uint8_t byte);  // two upper-case digits
void AppendDecimal(std::string& text, std::int64_t number);
// "RET=FULL ENVID=x": name and value of the first pair; the index of the
// character that ended the value, 0 for an empty text, -1 when malformed.
int SplitNameValue(std::string_view text, std::string& name, std::string& value);
void SplitPath(std::string_view path, std::string& drive, std::string& directory,
               std::string& name);
// Position of the first "," at or after `offset`, or npos.
std::size_t NextCommaField(std::string_view text, std::size_t offset);

// The comma-separated fields of a list line, never trimmed. At most `count`
// fields; missing ones are empty. With `lastTakesRest` the last field keeps any
// further commas.
std::vector<std::string> SplitCommaFields(std::string_view text, std::size_t count,
                                          bool lastTakesRest = false);
// The items of a "|"-separated list, empty items skipped.
std::vector<std::string> SplitBarList(std::string_view text);

int WriteText(std::FILE* file, std::string_view text);
// One CRLF-ended line (stored without it); `count` bytes without a line end
// also end it. 0, or -1 at the end of the file (with what was read stored).
int ReadLineFromHandle(std::FILE* file, std::string& line, int count);
// Positions the file after the first "\r\n\r\n"; 0, or -1 at the end of the file.
int SkipHeaderBlock(std::FILE* file);

// A directory search: regular files and folders of one folder whose names
// match a wildcard pattern ("*" and "?") without regard to case, in name order
// (the folder itself is found without regard to case too).
struct DirEntry {
    std::string name;
    bool directory = false;
    std::uint64_t size = 0;
};
class DirScan {
  public:
    // `pattern` is a folder path and a wildcard name ("/base/users/*.*").
    static std::unique_ptr<DirScan> Open(const std::string& pattern);
    // The next entry, or null after the last.
    const DirEntry* Next();

  private:
    std::vector<DirEntry> entries_;
    std::size_t next_ = 0;
};

}  // namespace veltrane::engine
