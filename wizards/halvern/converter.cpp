// The converter's working copy, its primitives and the common frame that
// reads an old file and writes its ".wz4" file.
#include "wizards/halvern/converter.h"

#include <algorithm>

#include "common/setting_reading.h"
#include "platform/sys/ascii.h"
#include "wizards/halvern/upgrade.h"
#include "wizards/shell/wizard_files.h"

namespace veltrane::wizards {

namespace {

// Turns the old configuration files of a base directory into ".wz4" files. RunConversion makes the
// folders and calls RunConverter for each kind; that reads the old file, has ConvertText build the
// new text in memory and writes it. The primitives work on a WorkingCopy in which a line is known
// by the position of its leading CRLF: they find a line, append its new form to the output and
// usually cut it. ConversionRun is shared by all steps: it collects events, problems and summary
// notes, and carries the postmaster and primary domain from the main file to later converters.
constexpr std::string_view kCrLf = "\r\n";

// Splits at the first "=" only, so a value may hold more of them: "A=b=c" gives "b=c".
std::string ValueAfterEquals(const std::string& text, std::size_t pos) {
    std::string line = LineAt(text, pos);
    std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// A setting line of the key: written in the key's own letter case first,
// then in any case, as the readers find it.
std::size_t FindSetting(const std::string& text, std::string_view key) {
    // The CRLF in front and the "=" behind make the match a whole key: "POPName" finds neither
    // "POPName2=" nor a longer key that ends in "POPName".
    std::string pattern;
    pattern.reserve(key.size() + 3);
    pattern.append(kCrLf).append(key).push_back('=');
    std::size_t pos = text.find(pattern);
    // An exact match further down wins over an earlier one in other letters: with "logfile=a"
    // before "LogFile=b", the key "LogFile" finds b.
    return pos != std::string::npos ? pos : FindTextInOldFile(text, pattern);
}

std::string Cat(std::string_view a, std::string_view b) {
    std::string s(a);
    s.append(b);
    return s;
}

}  // namespace

std::size_t LineEnd(const std::string& text, std::size_t pos) {
    // The search starts behind the line's own leading CRLF; from pos itself it would find that one
    // and every line would seem empty. In "\r\nA=1\r\n" the line at 0 ends at 5.
    std::size_t end = text.find(kCrLf, pos + 2);
    return end == std::string::npos ? text.size() : end;
}

std::string LineAt(const std::string& text, std::size_t pos) {
    std::size_t end = LineEnd(text, pos);
    return text.substr(pos + 2, end - pos - 2);
}

void CutLine(std::string& text, std::size_t pos) {
    // The closing CRLF stays and becomes the leading one of the next line, so that line can still
    // be found: cutting A from "\r\nA=1\r\nB=2\r\n" leaves "\r\nB=2\r\n".
    text.erase(pos, LineEnd(text, pos) - pos);
}

void ConversionRun::Status(const std::string& text) {
    if (observer) observer->StatusLine(text);
}
void ConversionRun::Event(const std::string& line) {
    events.push_back(line);
    if (observer) observer->EventAdded(line);
}
void ConversionRun::Problem(const std::string& line) {
    problems.push_back(line);
    if (observer) observer->ProblemAdded(line);
}
// Unlike events and problems, a critical text is kept in no list and so is not in the saved log;
// the converter reports the failure by returning false as well.
void ConversionRun::Critical(const std::string& text) {
    if (observer) observer->CriticalError(text);
}

WorkingCopy WorkingCopy::FromFile(std::string_view content) {
    // A file edited on Linux may end its lines with a bare LF: give every line
    // the CRLF the searches are anchored on.
    WorkingCopy copy;
    copy.text.reserve(content.size() + 16);
    // Without this the first line of the file would have no leading CRLF, and no anchored search
    // would find it.
    copy.text.append(kCrLf);
    for (std::size_t i = 0; i < content.size(); ++i) {
        char c = content[i];
        // Only an LF without a CR before it is widened; the LF of a CRLF is copied as it is.
        // "a\nb\r\n" becomes "\r\na\r\nb\r\n\r\n".
        if (c == '\n' && (i == 0 || content[i - 1] != '\r')) {
            copy.text.append(kCrLf);
        } else {
            copy.text.push_back(c);
        }
    }
    copy.text.append(kCrLf);
    return copy;
}

std::size_t FindTextInOldFile(std::string_view text, std::string_view pattern, std::size_t from) {
    // substr throws when its start lies beyond the end; a start exactly at the end is allowed and
    // searches an empty text.
    if (from > text.size()) return std::string::npos;
    const std::size_t at = sys::FindNoCase(text.substr(from), pattern);
    // The match was counted from `from`, so it is shifted back to a position in the whole text;
    // npos must pass unshifted, or it would wrap round to a small number that looks like a match.
    return at == std::string::npos ? at : at + from;
}

namespace {

// An old value read as the server reads a number of bytes, twelve digits
// counting, so that a value scaled to bytes passes 32 bits whole; then
// scaled.
long long ScaledValue(std::string_view text, long long factor) {
    return common::ReadDecimal(text, common::DecimalReach::kTwelveDigits) * factor;
}

}  // namespace

bool TransferKey(ConversionRun& run, WorkingCopy& buffer, std::string& out, std::string_view key,
                 bool cut) {
    std::size_t pos = FindSetting(buffer.text, key);
    if (pos == std::string::npos) return false;
    out.append(LineAt(buffer.text, pos)).append(kCrLf);
    run.Event(Cat("Transferring ", key));
    // Callers that repeat until false, such as TransferAll, end only because of this cut; with cut
    // false the same line would be found again and again.
    if (cut) CutLine(buffer.text, pos);
    return true;
}

bool ConvertKey(ConversionRun& run, WorkingCopy& buffer, std::string& out, std::string_view oldKey,
                std::string_view newKey, bool cut) {
    std::size_t pos = FindSetting(buffer.text, oldKey);
    if (pos == std::string::npos) return false;
    out.append(newKey).append("=").append(ValueAfterEquals(buffer.text, pos)).append(kCrLf);
    run.Event(Cat(Cat(Cat("Converting ", oldKey), " to "), newKey));
    if (cut) CutLine(buffer.text, pos);
    return true;
}

bool ConvertKeyScaled(ConversionRun& run, WorkingCopy& buffer, std::string& out,
                      std::string_view oldKey, std::string_view newKey, long long factor,
                      bool cut) {
    std::size_t pos = FindSetting(buffer.text, oldKey);
    if (pos == std::string::npos) return false;
    // With factor 60 an old interval of 5 minutes is written as 300 seconds.
    long long value = ScaledValue(ValueAfterEquals(buffer.text, pos), factor);
    out.append(newKey).append("=").append(std::to_string(value)).append(kCrLf);
    run.Event(Cat(Cat(Cat("Converting ", oldKey), " to "), newKey));
    // With cut false the line stays for further keys: the schedule converter writes three new
    // intervals from one old line and lets TransferKeyScaled take it last.
    if (cut) CutLine(buffer.text, pos);
    return true;
}

// The key keeps its name while its unit changes, so the line itself does not show whether it was
// scaled. The caller must know that: the schedule converter comes here only when the file has no
// ProcessOutbox line.
bool TransferKeyScaled(ConversionRun& run, WorkingCopy& buffer, std::string& out,
                       std::string_view key, long long factor, bool cut) {
    std::size_t pos = FindSetting(buffer.text, key);
    if (pos == std::string::npos) return false;
    long long value = ScaledValue(ValueAfterEquals(buffer.text, pos), factor);
    out.append(key).append("=").append(std::to_string(value)).append(kCrLf);
    run.Event(Cat("Transferring ", key));
    if (cut) CutLine(buffer.text, pos);
    return true;
}

// The result has as many fields as `order` has digits, whatever the value held. With "201",
// "a,b,c" becomes "c,a,b"; "a,b" becomes ",a,b", its missing field left empty; a fourth field
// would be dropped.
std::string ReorderFields(std::string_view value, std::string_view order) {
    std::size_t n = order.size();
    std::size_t commas = static_cast<std::size_t>(std::count(value.begin(), value.end(), ','));
    // The highest old field index that may be used. The test for an empty order keeps n - 1 from
    // wrapping, since the type is unsigned.
    std::size_t available = std::min(commas, n == 0 ? 0 : n - 1);
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(value.substr(start));
            break;
        }
        fields.push_back(value.substr(start, comma - start));
        start = comma + 1;
    }
    std::string result;
    for (std::size_t i = 0; i < n; ++i) {
        // A character below '0' turns into a huge index here, fails the test on the next line and
        // leaves its field empty.
        std::size_t d = static_cast<std::size_t>(order[i] - '0');
        if (d <= available && d < fields.size()) result.append(fields[d]);
        if (i + 1 < n) result.push_back(',');
    }
    return result;
}

bool ReconstructKey(ConversionRun& run, WorkingCopy& buffer, std::string& out, std::string_view key,
                    std::string_view order) {
    std::size_t pos = FindSetting(buffer.text, key);
    if (pos == std::string::npos) return false;
    out.append(key).append("=").append(ReorderFields(ValueAfterEquals(buffer.text, pos), order));
    out.append(kCrLf);
    run.Event(Cat("Reconstructing ", key));
    // Always cut, with no choice for the caller: Reordered repeats this call until no line of the
    // key is left.
    CutLine(buffer.text, pos);
    return true;
}

// Takes the first matching line only; a repeated one stays in the working copy.
bool RemoveKey(ConversionRun& run, WorkingCopy& buffer, std::string_view key) {
    std::size_t pos = FindSetting(buffer.text, key);
    if (pos == std::string::npos) return false;
    CutLine(buffer.text, pos);
    run.Event(Cat("Removing ", key));
    return true;
}

std::size_t FindKeyValue(const WorkingCopy& buffer, std::string_view suffix,
                         std::string_view member, std::string& value) {
    // The suffix ties a member to its numbered group, and the "=" closes it: member "POPName" with
    // suffix "2" does not match "POPName21=". Unlike FindSetting, this search heeds letter case.
    std::string pattern = Cat(Cat(Cat(kCrLf, member), suffix), "=");
    std::size_t pos = buffer.text.find(pattern);
    if (pos == std::string::npos) {
        // Cleared so that a string used for several lookups keeps no earlier value. An absent line
        // and an empty value both give "", and only the returned position tells them apart.
        value.clear();
        return pos;
    }
    std::size_t end = LineEnd(buffer.text, pos);
    std::size_t start = pos + pattern.size();
    value = buffer.text.substr(start, end - start);
    return pos;
}

// Has to run after the converter's own table: the kept lines are joined without a leading CRLF, so
// the anchored searches would no longer find the first of them.
void DropCommentLines(WorkingCopy& buffer) {
    std::string kept;
    std::size_t start = 0;
    const std::string& text = buffer.text;
    while (start < text.size()) {
        std::size_t end = text.find(kCrLf, start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        // Empty lines, section headings, comments and indented lines are dropped; if nothing else
        // is left the text ends up empty, and AppendUnrecognisedEntries then adds nothing.
        bool setting =
            !line.empty() && line[0] != '[' && line[0] != ';' && line[0] != '#' && line[0] != ' ';
        if (setting) kept.append(line).append(kCrLf);
        start = end + 2;
    }
    // Assigned only after the loop, because `text` and each `line` refer to this same buffer.
    buffer.text = std::move(kept);
}

void AppendUnrecognisedEntries(ConversionRun& run, WorkingCopy& buffer, std::string& out,
                               std::string_view fileName) {
    if (buffer.text.empty()) return;
    run.Problem(Cat(Cat("The following entries from '", fileName), "' were unrecognised"));
    out.append("\r\n\r\n[Unrecognised entries transferred by upgrade wizard]\r\n");
    run.transitionNotes.append("Entries from '")
        .append(fileName)
        .append(
            "' that were not recognised have been stored at the end of the file.  These should "
            "be reviewed against your new configuration.\r\n");
    std::size_t start = 0;
    while (start < buffer.text.size()) {
        std::size_t end = buffer.text.find(kCrLf, start);
        if (end == std::string::npos) end = buffer.text.size();
        std::string line = buffer.text.substr(start, end - start);
        // Each leftover line goes both to the problems list and to the end of the new file, so no
        // setting is lost silently.
        run.Problem(line);
        out.append(line).append(kCrLf);
        start = end + 2;
    }
}

std::string UpgradeLogText(const ConversionRun& run) {
    std::string text = "[Upgrade Log Events]\r\n\r\n";
    for (const std::string& line : run.events) text.append(line).append(kCrLf);
    text.append("\r\n\r\n[Upgrade Log Errors]\r\n\r\n");
    for (const std::string& line : run.problems) text.append(line).append(kCrLf);
    return text;
}

// ---- The common frame -------------------------------------------------------

namespace {

fs::path ConfigFolder(const ConversionRun& run) {
    return ResolveNoCase(BasePath(run.baseDirectory), "config");
}

// Deletes an earlier new file of any letter case, then creates it.
bool CreateNewFile(const fs::path& folder, const std::string& name, std::string_view bytes) {
    if (auto old = FindEntryNoCase(folder, name)) {
        std::error_code ec;
        // With the error code a failed removal does not throw; the write below decides the
        // outcome.
        fs::remove(*old, ec);
    }
    return static_cast<bool>(WriteFileFresh(folder / name, bytes));
}

bool RunMimeTypes(ConversionRun& run) {
    run.Status("Read types.dat");
    fs::path source = ResolveNoCase(BasePath(run.baseDirectory), "HTTP/RES/TYPES.DAT");
    // No types file, or one that cannot be read, counts as success; only a failed write makes this
    // converter fail.
    if (!FileExists(source)) return true;
    sys::Result<std::string> bytes = ReadWholeFile(source);
    if (!bytes) return true;
    run.Event("Successfully opened file '\\http\\res\\types.dat'");
    run.Status("Create mimetype.wz4");
    if (!CreateNewFile(ConfigFolder(run), "mimetype.wz4", *bytes)) {
        run.Critical("Could not open 'mimetype.wz4' for writing");
        return false;
    }
    run.Event("'\\http\\res\\types.dat' processing complete");
    return true;
}

bool IsSystemMessageName(const std::string& name) {
    if (name.size() < 4 || name.size() > 8) return false;
    if (FindTextInOldFile(name.substr(0, 4), "sysm") != 0) return false;
    // Keeps the converter off its own output: "sysm.wz4" has eight characters and the right
    // beginning, and only its dot rules it out, while "SYSM0001" passes.
    return name.find('.') == std::string::npos;
}

bool RunSystemMessages(ConversionRun& run) {
    run.Status("Transfer system message files");
    bool ok = true;
    fs::path folder = ConfigFolder(run);
    for (const std::string& name : ListFiles(folder)) {
        if (!IsSystemMessageName(name)) continue;
        sys::Result<std::string> bytes = ReadWholeFile(folder / name);
        if (!bytes) continue;
        run.Event("Successfully opened file '" + name + "'");
        run.Status("Create '" + name + ".wz4'");
        if (!CreateNewFile(folder, name + ".wz4", *bytes)) {
            run.Critical("Could not open '" + name + ".wz4' for writing");
            // One message file that cannot be written does not stop the others; the failure is
            // returned at the end.
            ok = false;
            continue;
        }
        run.Event("Processed system message file '" + name + "'");
    }
    run.Event("System message file processing complete");
    return ok;
}

// What stands for a file the server needs that the old base lacks, said in
// the problems list and the summary. A domain is local only through the
// domain file, so it names the primary domain as a hosted domain, as the
// configuration guide writes it; every other file holds nothing but its
// headings, which the server reads as its own defaults.
std::string MissingFileContent(ConversionRun& run, ConverterKind kind) {
    const std::string oldName(OldFileName(kind));
    if (kind == ConverterKind::Domain && !run.primaryDomain.empty()) {
        std::string postmaster = run.postmasterName.substr(0, run.postmasterName.find('@'));
        if (postmaster.empty()) postmaster = "Postmaster";
        run.Problem("'" + oldName + "' not found: written to host the primary domain '" +
                    run.primaryDomain + "'");
        run.transitionNotes.append(
            "The file '" + oldName +
            "' was not found.  The server does not start without it, so it has been written "
            "with the primary domain '" +
            run.primaryDomain +
            "' as its one hosted domain, so that the server takes mail for it; review the "
            "domains in Veltrane admin.\r\n");
        // This is numbered-layout text, since the caller passes it through ConvertText like a file
        // that was read; the group becomes one hosted domain line such as "example.com,Yes,joe".
        return "[LocalHosts]\r\nHostDomain1=" + run.primaryDomain +
               "\r\nHostEnabled1=Yes\r\nHostUnknown1=" + postmaster + "\r\n";
    }
    run.Problem("'" + oldName + "' not found: written with the server's defaults");
    run.transitionNotes.append("The file '" + oldName +
                               "' was not found.  The server does not start without it, so "
                               "it has been written with the server's default settings; "
                               "review them in Veltrane admin.\r\n");
    // Empty content still goes through the converter, which writes its section headings even when
    // it finds no settings.
    return {};
}

}  // namespace

bool ServerNeedsFile(ConverterKind kind) {
    switch (kind) {
        case ConverterKind::MainConfig:
        case ConverterKind::Parse:
        case ConverterKind::Schedule:
        case ConverterKind::Connect:
        case ConverterKind::Domain:
            return true;
        default:
            return false;
    }
}

bool RunConverter(ConversionRun& run, ConverterKind kind) {
    if (kind == ConverterKind::MimeTypes) return RunMimeTypes(run);
    if (kind == ConverterKind::SystemMessages) return RunSystemMessages(run);

    const std::string oldName(OldFileName(kind));
    const std::string newName = std::string(FileStem(kind)) + ".wz4";
    run.Status("Read " + oldName);
    fs::path folder = ConfigFolder(run);
    std::optional<fs::path> oldPath = FindEntryNoCase(folder, oldName);
    sys::Result<std::string> content =
        oldPath ? ReadWholeFile(*oldPath) : sys::Result<std::string>(sys::MakeError("missing"));
    if (!content && kind == ConverterKind::MainConfig) {
        run.Critical("Could not open '" + oldName + "' for reading");
        return false;
    }
    if (!content) {
        // When oldPath is set the file exists but was not read; default content is written only in
        // place of a file that is absent.
        if (oldPath || !ServerNeedsFile(kind)) return true;
        content = MissingFileContent(run, kind);
    } else {
        run.Event("Successfully opened file '" + oldName + "'");
    }
    run.Status("Create " + newName);

    std::string appended;  // what the alias converter adds to Veltrane.wz4
    auto savedAppend = run.appendToMainOutput;
    if (kind == ConverterKind::Alias) {
        // The main file's output is already on disk, because its converter runs before this one;
        // in the other order CreateNewFile would delete what is appended here.
        run.appendToMainOutput = [&folder](const std::string& text) {
            std::optional<fs::path> main = FindEntryNoCase(folder, "Veltrane.wz4");
            if (main) (void)AppendToFile(*main, text);  // a failure stays silent
        };
    }
    std::string out = ConvertText(run, kind, *content);
    // The hook refers to the local `folder`, so it must not outlive this call.
    run.appendToMainOutput = savedAppend;

    // The earlier new file is removed only now, when the whole replacement text is ready in
    // memory.
    if (!CreateNewFile(folder, newName, out)) {
        run.Critical("Could not open '" + newName + "' for writing");
        return false;
    }
    run.Event("'" + oldName + "' processing complete");
    return true;
}

void RunConversion(ConversionRun& run) {
    run.Event("Upgrade wizard started");
    run.Status("Building version 4 default directory structures");
    fs::path base = BasePath(run.baseDirectory);
    MakeFolder(base);
    CreateBaseFolders(base, {"Apps", "Audit", "BadMsgs", "Config", "Config\\Ravelin", "Domain",
                             "Etrn", "Http", "Http\\res", "Tollivar", "News", "Outbox", "Resource",
                             "Safe", "Spool", "Users", "VScan", "Work"});
    run.Event("Directory structure creation/modification complete");

    run.conversionFailed = false;
    run.problemsReported = false;
    // The order matters: the main file's converter sets postmasterName and primaryDomain, which
    // the alias converter and a missing domain file's content rely on.
    for (ConverterKind kind :
         {ConverterKind::MainConfig, ConverterKind::Alias, ConverterKind::Parse,
          ConverterKind::Schedule, ConverterKind::Connect, ConverterKind::Domain,
          ConverterKind::Users, ConverterKind::Replace, ConverterKind::AutoCC,
          ConverterKind::Access, ConverterKind::Etrn, ConverterKind::Mailscan,
          ConverterKind::Userlink, ConverterKind::Respond, ConverterKind::Ravelin,
          ConverterKind::MimeTypes, ConverterKind::SystemMessages}) {
        // A failed converter is remembered, but the rest still run.
        if (!RunConverter(run, kind)) run.conversionFailed = true;
    }
    MakeAccountMailboxFolders(run.baseDirectory, true);
    // What the server will do otherwise than the numbered files said, and what
    // would keep it from starting on the new files, are problems of the
    // conversion too: the list shows them before the files are swapped, and
    // the summary names them.
    for (const BindingNote& note : BindingsServedOnAllAddresses(run.baseDirectory, true)) {
        run.Problem(note.problem);
        run.transitionNotes.append(note.summary).append("\r\n");
    }
    for (const std::string& problem : CheckConvertedConfiguration(run.baseDirectory, true))
        run.Problem(problem);
    run.Event("Conversion processing complete");
    run.Status("File conversion completed");
    // Independent of conversionFailed: a failed write raises a critical error and adds no problem,
    // while leftover entries are problems without being a failure.
    if (!run.problems.empty()) run.problemsReported = true;
}

}  // namespace veltrane::wizards
