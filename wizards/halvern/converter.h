// The configuration converter: turns files in the numbered layout (numbered
// key groups, older key names) into the files the server and the console read.
// Each converter reads one old file whole into a working copy, writes the new
// layout to a ".wz4" file beside it and cuts every line it recognised, so that
// what is left at the end is exactly what nothing recognised.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::wizards {

// What the status dialog shows while the conversion runs. Halvern's window
// implements it; tests may leave every call unanswered.
class ConversionObserver {
  public:
    virtual ~ConversionObserver() = default;
    virtual void StatusLine(const std::string& /*text*/) {}
    virtual void EventAdded(const std::string& /*line*/) {}
    virtual void ProblemAdded(const std::string& /*line*/) {}
    // The "Critical Error" box (exclamation icon) of a failing converter.
    virtual void CriticalError(const std::string& /*text*/) {}
};

// The status dialog's members and lists: one conversion run.
struct ConversionRun {
    std::string baseDirectory;
    std::string transitionNotes;
    bool conversionFailed = false;
    bool problemsReported = false;
    std::string postmasterName;
    std::string primaryDomain;
    std::vector<std::string> events;
    std::vector<std::string> problems;
    ConversionObserver* observer = nullptr;
    // A file in the numbered layout holds a collector's password under a key
    // made of its user name; the server decrypts it with one made of the host
    // name. An upgrade re-encodes it; Guide's files already carry the
    // server's form.
    bool recodeOlderCollectorPasswords = true;
    // Where the alias converter appends a postmaster found in the alias table;
    // the file frame points it at Veltrane.wz4.
    std::function<void(const std::string&)> appendToMainOutput;

    void Status(const std::string& text);
    void Event(const std::string& line);
    void Problem(const std::string& line);
    void Critical(const std::string& text);
};

// The working copy of one old file: CRLF, the file, CRLF. Every cut removes a
// line together with the CRLF in front of it.
struct WorkingCopy {
    std::string text;
    static WorkingCopy FromFile(std::string_view content);
};

// Lines of a working copy by the position of their leading CRLF: where the
// line ends (its closing CRLF, or the end of the text), its text without the
// CRLFs, and its cut together with the CRLF in front of it.
std::size_t LineEnd(const std::string& text, std::size_t pos);
std::string LineAt(const std::string& text, std::size_t pos);
void CutLine(std::string& text, std::size_t pos);

// Position of the first match of `pattern` in `text` without regard to case
// (ASCII letters), or npos.
std::size_t FindTextInOldFile(std::string_view text, std::string_view pattern,
                              std::size_t from = 0);

// The primitives. A key is given without the CRLF and "=" that the search adds.
// Each returns true when it found its line; otherwise it writes and logs nothing.
bool TransferKey(ConversionRun& run, WorkingCopy& buffer, std::string& out, std::string_view key,
                 bool cut = true);
bool ConvertKey(ConversionRun& run, WorkingCopy& buffer, std::string& out, std::string_view oldKey,
                std::string_view newKey, bool cut = true);
bool ConvertKeyScaled(ConversionRun& run, WorkingCopy& buffer, std::string& out,
                      std::string_view oldKey, std::string_view newKey, long long factor,
                      bool cut = true);
bool TransferKeyScaled(ConversionRun& run, WorkingCopy& buffer, std::string& out,
                       std::string_view key, long long factor, bool cut = true);
bool ReconstructKey(ConversionRun& run, WorkingCopy& buffer, std::string& out, std::string_view key,
                    std::string_view order);
bool RemoveKey(ConversionRun& run, WorkingCopy& buffer, std::string_view key);
// Finds CRLF + member + suffix + "="; fills `value` (empty when absent) and
// returns the line's position (of its leading CRLF) or npos. Cuts nothing.
std::size_t FindKeyValue(const WorkingCopy& buffer, std::string_view suffix,
                         std::string_view member, std::string& value);
void DropCommentLines(WorkingCopy& buffer);
void AppendUnrecognisedEntries(ConversionRun& run, WorkingCopy& buffer, std::string& out,
                               std::string_view fileName);

// The old field order a value is rewritten into: digit i names the old field
// written at position i.
std::string ReorderFields(std::string_view value, std::string_view order);

// The seventeen converters, in the order RunConversion runs them.
enum class ConverterKind {
    MainConfig,
    Alias,
    Parse,
    Schedule,
    Connect,
    Domain,
    Users,
    Replace,
    AutoCC,
    Access,
    Etrn,
    Mailscan,
    Userlink,
    Respond,
    Ravelin,
    MimeTypes,
    SystemMessages,
};

// The old file a converter reads ("parse.dat"), as its texts name it, and
// the stem of its new file ("parse" for parse.wz4).
std::string_view OldFileName(ConverterKind kind);
std::string_view FileStem(ConverterKind kind);

// Converts one old file's content in memory: the converter's table, then
// (for all but the replacement file) DropCommentLines and
// AppendUnrecognisedEntries. Used by the file frame and by Guide's writer.
// Not for MimeTypes and SystemMessages, which copy bytes unchanged.
std::string ConvertText(ConversionRun& run, ConverterKind kind, std::string_view oldContent);

// Whether the server stops when the converter's file is missing.
bool ServerNeedsFile(ConverterKind kind);

// One converter inside the common frame: reads config/<old file> of the base
// directory, writes config/<stem>.wz4. False when it failed (critical error).
// A missing old file is skipped, unless the server needs it (the main file
// aside, which fails): then the file is written with the server's defaults
// (the domain file with the primary domain as its hosted domain), and the
// problems list and the summary name it.
bool RunConverter(ConversionRun& run, ConverterKind kind);

// The whole conversion: the folder tree, then every converter in order; sets
// conversionFailed and problemsReported.
void RunConversion(ConversionRun& run);

// The text "&Save" of the status dialog writes.
std::string UpgradeLogText(const ConversionRun& run);

}  // namespace veltrane::wizards
