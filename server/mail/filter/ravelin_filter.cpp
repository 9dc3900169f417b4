#include "server/mail/filter/ravelin_filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/base32_text.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "server/engine/base/log.h"
#include "server/engine/config/config_line.h"
#include "server/mail/address/addresses.h"
#include "server/mail/fault_seam.h"
#include "server/mail/filter/ravelin_variables.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"
#include "server/mail/store/server_messages.h"

namespace veltrane::mail {

namespace {

std::string Trim(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r' || text[a] == '\n')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r' ||
                     text[b - 1] == '\n'))
        --b;
    return std::string(text.substr(a, b - a));
}

// End of the line that starts at pos (the position after its line feed, or the
// end of the text).
std::size_t LineEnd(std::string_view text, std::size_t pos) {
    std::size_t lf = text.find('\n', pos);
    return lf == std::string_view::npos ? text.size() : lf + 1;
}

bool IsEmptyLine(std::string_view text, std::size_t pos) {
    return pos < text.size() && (text[pos] == '\n' || (text[pos] == '\r' && pos + 1 < text.size() &&
                                                       text[pos + 1] == '\n'));
}

// Splits an entity at the empty line that ends its header: the header's length
// and the body's start. Without an empty line the whole text is header.
void SplitEntity(std::string_view entity, std::size_t& headerLength, std::size_t& bodyStart) {
    std::size_t pos = 0;
    while (pos < entity.size()) {
        if (IsEmptyLine(entity, pos)) {
            headerLength = pos;
            bodyStart = LineEnd(entity, pos);
            return;
        }
        pos = LineEnd(entity, pos);
    }
    headerLength = entity.size();
    bodyStart = entity.size();
}

// Finds the next line at or after pos that begins with the delimiter; npos
// when there is none.
std::size_t FindDelimiterLine(std::string_view text, std::size_t pos, std::string_view delimiter) {
    while (pos < text.size()) {
        if (text.compare(pos, delimiter.size(), delimiter) == 0) return pos;
        pos = LineEnd(text, pos);
    }
    return std::string_view::npos;
}

bool IsClosingDelimiter(std::string_view text, std::size_t line, std::string_view delimiter) {
    return text.compare(line + delimiter.size(), 2, "--") == 0;
}

std::string ReplaceVariables(std::string_view text, const RavelinSection& section) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "%%") == 0) {
            std::string_view rest = text.substr(i + 2);
            if (sys::StartsWithNoCase(rest, "AttachmentName")) {
                out += section.attachmentName && !section.attachmentName->empty()
                           ? *section.attachmentName
                           : std::string("(unidentified attachment)");
                i += 2 + 14;
                continue;
            }
            if (sys::StartsWithNoCase(rest, "MIMEtype")) {
                out += section.type;
                i += 2 + 8;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// The replacement text of a section, or nothing when the file cannot be read.
std::optional<std::string> ReplacementText(const engine::RavelinTypeSet& typeSet,
                                           const RavelinRun& run, const RavelinSection& section) {
    const std::string& name = *typeSet.replacementFile;
    std::string path = name;
    if (name.find_first_of("/\\:") == std::string::npos) {
        path = run.resourceFolder;
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
    }
    auto text = engine::ReadKeptFile(path);
    if (!text) {
        engine::LogEvent(engine::kLogLimited, "Failed to open replacement text file for ravelin");
        return std::nullopt;
    }
    if (typeSet.expandReplacement) return ReplaceVariables(*text, section);
    return std::move(*text);
}

const engine::RavelinTypeSet* MatchSection(const RavelinRun& run, const RavelinSection& section) {
    for (const auto& typeSet : run.rule->typeSets) {
        if (section.attachmentName && !section.attachmentName->empty()) {
            for (const auto& pattern : typeSet.fileNamePatterns) {
                if (MatchFileNamePattern(pattern, *section.attachmentName)) {
                    engine::LogEvent(engine::kLogDiagnostic,
                                     "Ravelin rule triggered on filename: " + pattern);
                    return &typeSet;
                }
            }
        }
        if (!section.type.empty()) {
            for (const auto& pattern : typeSet.mimeTypes) {
                if (MatchTypeSpec(pattern, section.type)) {
                    engine::LogEvent(engine::kLogDiagnostic,
                                     "Ravelin rule triggered on typespec: " + pattern);
                    return &typeSet;
                }
            }
        }
    }
    return nullptr;
}

// Removes the first header field of that name (with its continuation lines).
void RemoveHeaderField(std::string& header, std::string_view name) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = LineEnd(header, pos);
        if (sys::StartsWithNoCase(std::string_view(header).substr(pos), name)) {
            while (end < header.size() && (header[end] == ' ' || header[end] == '\t'))
                end = LineEnd(header, end);
            header.erase(pos, end - pos);
            return;
        }
        pos = end;
    }
}

RavelinSection MakeSection(std::string_view whole, std::string_view type) {
    RavelinSection section;
    std::size_t headerLength = 0, bodyStart = 0;
    SplitEntity(whole, headerLength, bodyStart);
    section.whole = whole;
    section.header = whole.substr(0, headerLength);
    section.body = whole.substr(bodyStart);
    std::string cut(type.substr(0, type.find(';')));
    section.type = Trim(cut);
    section.attachmentName = GetAttachmentName(section.header);
    return section;
}

// Makes a folder of the filter's own, 0700 whatever the umask; one that is
// there already is left as it is.
void MakePrivateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno != EEXIST)
            engine::LogEvent(engine::kLogVerbose, "Could not create the folder " + folder);
        return;
    }
    if (::chmod(folder.c_str(), 0700) != 0)
        engine::LogEvent(engine::kLogLimited, "Could not set the mode of " + folder);
}

// Where a section lies in the message being walked: from its first header
// line to the first byte of the delimiter line that closes it (for a single
// part, the end of the message).
struct SectionPlace {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t headerLength = 0;        // from start, without the empty line
    std::size_t bodyStart = 0;           // from start
    bool multipart = false;              // a part of a multipart, else the whole entity
    std::size_t delimiterLineStart = 0;  // the delimiter line in front of a part
};

// What filtering a section changes: message[from, to) becomes text.
struct SectionEdit {
    std::size_t from = 0;
    std::size_t to = 0;
    std::string text;
};

// Puts text in the section's place or, without one, cuts the section out: a
// part together with the delimiter line in front of it, a single part's
// body. A single part keeps its header without the content fields, which the
// replacement brings.
SectionEdit ReplaceOrCut(std::string_view message, const SectionPlace& at,
                         const std::string* text) {
    if (text) {
        if (at.multipart) return {at.start, at.end, *text};
        std::string header(message.substr(at.start, at.headerLength));
        RemoveHeaderField(header, "Content-Type:");
        RemoveHeaderField(header, "Content-Transfer-Encoding:");
        RemoveHeaderField(header, "Content-Disposition:");
        return {at.start, at.end, header + *text};
    }
    if (at.multipart) return {at.delimiterLineStart, at.end, {}};
    return {at.start + at.bodyStart, at.end, {}};
}

// A section the walk cannot look into (nested past the depth limit, or an
// attached message cut short, its inner message not found) may hold whatever
// the rule removes, so it is never passed as it stands. No type set matched
// it, so the manner is the rule's own: the first type set that removes
// decides, and where it replaces, the section is replaced by its text.
// Otherwise - that text unreadable or empty, or a rule that removes nothing
// at all - the section is cut: a rule that only stores or reports copies
// could not do so for what it never saw, and cutting is what keeps an unseen
// attachment from being delivered. The actions (store, forward, reply,
// alert) belong to a type set that matched and are not run.
SectionEdit RemoveUnscanned(std::string_view message, const SectionPlace& at,
                            std::string_view typeText, const RavelinRun& run) {
    const engine::RavelinTypeSet* remover = nullptr;
    for (const auto& typeSet : run.rule->typeSets) {
        if (typeSet.remove) {
            remover = &typeSet;
            break;
        }
    }
    std::optional<std::string> text;
    if (remover && remover->removalMethod != 0 && remover->replacementFile &&
        !remover->replacementFile->empty()) {
        RavelinSection section = MakeSection(message.substr(at.start, at.end - at.start), typeText);
        text = ReplacementText(*remover, run, section);
        if (text && text->empty()) text.reset();
    }
    engine::LogEvent(engine::kLogLimited, text ? "Replacing unscanned section in message"
                                               : "Removing unscanned section from message");
    return ReplaceOrCut(message, at, text ? &*text : nullptr);
}

// Filters one leaf or nested section of message: what it changes, if
// anything. The message itself is left as it is.
std::optional<SectionEdit> FilterSection(std::string_view message, SectionPlace at,
                                         const RavelinRun& run, int depth) {
    std::string_view whole = message.substr(at.start, at.end - at.start);
    SplitEntity(whole, at.headerLength, at.bodyStart);
    auto type = FindHeaderField(whole.substr(0, at.headerLength), "Content-Type:");
    if (!type) {
        engine::LogEvent(engine::kLogDiagnostic,
                         "No Content-Type found for MIME section, will not scan with ravelin");
        return std::nullopt;
    }
    std::string typeText = Trim(*type);

    // An attached message is walked whether it is a part or the whole of what
    // is walked (a message whose own type is message/rfc822).
    const bool isMessage = sys::StartsWithNoCase(typeText, "message");
    if (isMessage || (at.multipart && sys::StartsWithNoCase(typeText, "multipart"))) {
        if (depth + 1 >= kRavelinMaxDepth) {
            engine::LogEvent(engine::kLogLimited,
                             "Ravelin nesting too deep, inner sections not scanned");
            return RemoveUnscanned(message, at, typeText, run);
        }
        std::size_t innerStart = isMessage ? at.start + at.bodyStart : at.start;
        if (isMessage) {
            engine::LogEvent(engine::kLogNone, "Recursing into attached message");
            if (innerStart >= at.end) {
                engine::LogEvent(engine::kLogNone, "Could not locate attached message end point");
                return RemoveUnscanned(message, at, typeText, run);
            }
        }
        std::string inner(message.substr(innerStart, at.end - innerStart));
        if (!RunRavelinText(inner, run, depth + 1)) return std::nullopt;
        return SectionEdit{innerStart, at.end, std::move(inner)};
    }

    RavelinSection section = MakeSection(whole, typeText);
    const engine::RavelinTypeSet* typeSet = MatchSection(run, section);
    if (!typeSet) return std::nullopt;
    if (typeSet->virusScan) {
        // No scanner is reached from here: the section passes as it is.
        if (!typeSet->infectionRule || !run.ruleExists || !run.ruleExists(*typeSet->infectionRule))
            engine::LogEvent(engine::kLogLimited,
                             "Virus scan redirect rule not found, skipping virus check");
        else
            engine::LogEvent(engine::kLogLimited,
                             "No virus scanner is configured, attachment passed unscanned");
    }
    if (run.actions) run.actions(section, *typeSet);
    if (!typeSet->remove) return std::nullopt;

    bool replace = typeSet->removalMethod != 0 && typeSet->replacementFile &&
                   !typeSet->replacementFile->empty();
    if (replace) {
        engine::LogEvent(engine::kLogVerbose, "Replacing attachment in message");
        auto text = ReplacementText(*typeSet, run, section);
        if (!text) return std::nullopt;
        if (at.multipart && text->empty()) return std::nullopt;
        return ReplaceOrCut(message, at, &*text);
    }
    engine::LogEvent(engine::kLogVerbose, "Removing attachment from message");
    return ReplaceOrCut(message, at, nullptr);
}

}  // namespace

std::string RemoveDotStuffing(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (lineStart && c == '.' && i + 1 < text.size() && text[i + 1] == '.') {
            lineStart = false;
            continue;  // drop the stuffed dot; the next one is copied
        }
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t group = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            continue;
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    if (count == 2) {
        out += static_cast<char>((group >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((group >> 10) & 0xFF);
        out += static_cast<char>((group >> 2) & 0xFF);
    }
    return out;
}

std::string DecodeQuotedPrintable(std::string_view wire) {
    engine::LogEvent(engine::kLogDiagnostic, "Decoding quoted printable attachment");
    std::string text = RemoveDotStuffing(wire);
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
                i += 2;  // soft line break
                continue;
            }
            int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    engine::LogEvent(engine::kLogDiagnostic, "Decoded quoted printable attachment");
    return out;
}

std::string DecodePlain(std::string_view text) {
    return RemoveDotStuffing(text);
}

std::optional<std::string> GetMimeParameter(std::string_view name, std::string_view value) {
    std::size_t pos = 0;
    while (pos < value.size()) {
        // One item: up to the next ";" outside double quotes.
        std::size_t end = pos;
        bool quoted = false;
        while (end < value.size() && (quoted || value[end] != ';')) {
            if (value[end] == '"') quoted = !quoted;
            ++end;
        }
        std::string_view item = value.substr(pos, end - pos);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        std::size_t eq = item.find('=');
        if (eq != std::string_view::npos && sys::StartsWithNoCase(item, name)) {
            std::string v = Trim(item.substr(eq + 1));
            if (!v.empty() && v.front() == '"') v.erase(0, 1);
            if (!v.empty() && v.back() == '"') v.pop_back();
            return Trim(v);
        }
        pos = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> FindHeaderField(std::string_view header, std::string_view name) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = LineEnd(header, pos);
        if (sys::StartsWithNoCase(header.substr(pos), name)) {
            std::string value(header.substr(pos + name.size(), end - pos - name.size()));
            while (end < header.size() && (header[end] == ' ' || header[end] == '\t')) {
                std::size_t next = LineEnd(header, end);
                value += header.substr(end, next - end);
                end = next;
            }
            std::string unfolded;
            for (char c : value) {
                if (c == '\r' || c == '\n') continue;
                unfolded += c == '\t' ? ' ' : c;
            }
            return Trim(unfolded);
        }
        pos = end;
    }
    return std::nullopt;
}

std::optional<std::string> GetAttachmentName(std::string_view header) {
    if (auto disposition = FindHeaderField(header, "Content-Disposition:")) {
        if (auto name = GetMimeParameter("filename", *disposition)) return name;
    }
    if (auto type = FindHeaderField(header, "Content-Type:"))
        return GetMimeParameter("name", *type);
    return std::nullopt;
}

bool MatchFileNamePattern(std::string_view pattern, std::string_view name) {
    if (name.empty()) return false;
    if (pattern == "*" || pattern == "*.*") return true;
    std::size_t star = pattern.find('*');
    if (star == 0) return sys::EndsWithNoCase(name, pattern.substr(1));
    if (star != std::string_view::npos) return sys::StartsWithNoCase(name, pattern.substr(0, star));
    return sys::EqualsNoCase(pattern, name);
}

bool MatchTypeSpec(std::string_view pattern, std::string_view type) {
    if (type.empty()) return false;
    std::size_t star = pattern.find('*');
    if (star == 0) return true;
    if (star != std::string_view::npos) return sys::StartsWithNoCase(type, pattern.substr(0, star));
    return sys::EqualsNoCase(pattern, type);
}

std::string CleanAttachmentName(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string out;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ':' || c == '/' || c == '\\') continue;
        out += c;
    }
    out = Trim(out);
    if (out.size() > 128) out.resize(128);
    if (out == "." || out == ".." || out.find_first_not_of('.') == std::string::npos) return {};
    return out;
}

bool RunRavelinText(std::string& message, const RavelinRun& run, int depth) {
    if (!run.rule) return false;
    engine::LogEvent(engine::kLogDiagnostic, "Running Ravelin");
    std::size_t headerLength = 0, bodyStart = 0;
    SplitEntity(message, headerLength, bodyStart);
    std::string_view header = std::string_view(message).substr(0, headerLength);
    if (depth == 0 && !FindHeaderField(header, "Mime-Version:"))
        engine::LogEvent(
            engine::kLogDiagnostic,
            "Non MIME-Type message detected, ravelin may have difficulties parsing message");
    auto type = FindHeaderField(header, "Content-Type:");
    if (!type) {
        engine::LogEvent(engine::kLogDiagnostic,
                         "No Content-Type found in MIME message, will not scan with ravelin");
        return false;
    }
    bool changed = false;
    if (!sys::StartsWithNoCase(*type, "multipart")) {
        engine::LogEvent(engine::kLogVerbose, "Ravelin scanning MIME message");
        SectionPlace whole;
        whole.end = message.size();
        if (auto edit = FilterSection(message, whole, run, depth)) {
            message.replace(edit->from, edit->to - edit->from, edit->text);
            changed = true;
        }
        engine::LogEvent(engine::kLogDiagnostic, "Ravelin complete");
        return changed;
    }
    engine::LogEvent(engine::kLogVerbose, "Ravelin scanning multipart MIME message");
    std::size_t at = sys::FindNoCase(*type, "boundary=");
    if (at == std::string::npos) return false;
    std::string_view rest = std::string_view(*type).substr(at + 9);
    std::string boundary;
    if (!rest.empty() && rest.front() == '"') {
        std::size_t close = rest.find('"', 1);
        boundary =
            std::string(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
    } else {
        boundary = std::string(rest.substr(0, rest.find_first_of("; \t")));
    }
    if (boundary.empty()) return false;
    std::string delimiter = "--" + boundary;

    // What the sections become is put together with the untouched text
    // around them once: cutting or replacing thousands of sections costs one
    // pass over the message, not one move of its tail per section. The next
    // section is sought after the original one, so a section the filter
    // wrote is never filtered again.
    std::string result;
    std::size_t copied = 0;  // message[0, copied) is in result
    std::size_t line = FindDelimiterLine(message, bodyStart, delimiter);
    while (line != std::string::npos && !IsClosingDelimiter(message, line, delimiter)) {
        std::size_t start = LineEnd(message, line);
        std::size_t next = FindDelimiterLine(message, start, delimiter);
        std::size_t end = next == std::string::npos ? message.size() : next;
        SectionPlace part;
        part.start = start;
        part.end = end;
        part.multipart = true;
        part.delimiterLineStart = line;
        if (auto edit = FilterSection(message, part, run, depth)) {
            if (!changed) result.reserve(message.size());
            result.append(message, copied, edit->from - copied);
            result += edit->text;
            copied = edit->to;
            changed = true;
        }
        line = next;
    }
    if (changed) {
        result.append(message, copied, std::string::npos);
        message.swap(result);
    }
    engine::LogEvent(engine::kLogDiagnostic, "Ravelin complete");
    return changed;
}

namespace {

// The whole file open as fd, read from its start.
bool ReadWhole(int fd, std::string& text) {
    char buffer[8192];
    std::int64_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

}  // namespace

// The message is read whole into memory, filtered there and written back
// once, instead of shifting the file's content in place, section by section,
// through a small copy buffer: one pass, no partial shifts to undo. Its size
// is what the size limits let in.
int RunRavelin(int fd, const RavelinRun& run) {
    std::string message;
    if (!ReadWhole(fd, message)) return 0;
    if (!RunRavelinText(message, run)) return 0;
    std::size_t written = 0;
    while (written < message.size()) {
        ssize_t n = ::pwrite(fd, message.data() + written, message.size() - written,
                             static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            engine::LogEvent(engine::kLogNone, "Ravelin could not write the filtered message");
            return -1;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::ftruncate(fd, static_cast<off_t>(message.size())) != 0) {
        engine::LogEvent(engine::kLogNone, "Ravelin could not cut the filtered message to length");
        return -1;
    }
    // The message's commit makes it durable with everything else it writes.
    (void)::lseek(fd, 0, SEEK_SET);
    return 1;
}

std::optional<std::string> StoreAttachment(const RavelinSection& section,
                                           const engine::RavelinTypeSet& typeSet,
                                           const std::string& messageFolder,
                                           const std::string& messageFileName,
                                           RavelinStoredNames* names) {
    if (typeSet.skipStoring) return std::nullopt;
    auto encoding = FindHeaderField(section.header, "Content-Transfer-Encoding:");
    if (!encoding) {
        engine::LogEvent(engine::kLogDiagnostic,
                         "Cannot determine section encoding method, will not scan with ravelin");
        return std::nullopt;
    }
    std::string decoded;
    if (sys::StartsWithNoCase(*encoding, "base64")) {
        engine::LogEvent(engine::kLogDiagnostic, "Detaching base64 encoded attachment");
        decoded = DecodeBase64(section.body);
    } else if (sys::StartsWithNoCase(*encoding, "7bit") ||
               sys::StartsWithNoCase(*encoding, "8bit")) {
        engine::LogEvent(engine::kLogDiagnostic, "Detaching unencoded attachment (7bit/8bit)");
        decoded = DecodePlain(section.body);
    } else if (sys::StartsWithNoCase(*encoding, "Quoted-Printable")) {
        engine::LogEvent(engine::kLogDiagnostic, "Detaching Quoted-Printable attachment");
        decoded = DecodeQuotedPrintable(section.body);
    } else {
        return std::nullopt;
    }

    std::string folder = messageFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string stem = messageFileName;
    const std::string_view extension = ExtensionOf(Companion::kMessage);
    if (sys::EndsWithNoCase(stem, extension))
        stem.resize(stem.size() - extension.size());  // keeps its dot
    // Copies in the filter's own folders beside the message are as private
    // as the message, whatever the umask; a folder the administrator named
    // keeps the modes its other readers may rely on.
    const bool ownPlace = typeSet.storagePlace == 0 || typeSet.storagePlace == 1;
    if (ownPlace) {
        if (typeSet.storagePlace == 0) {
            folder += "Attach/";
        } else {
            std::string name = stem;
            if (!name.empty() && name.back() == '.') name.pop_back();
            folder += name + "/";
        }
        MakePrivateFolder(folder);
    } else {
        if (!typeSet.storagePath || typeSet.storagePath->empty()) {
            engine::LogEvent(engine::kLogNone, "No path specified for ravelin detachment!");
            return std::nullopt;
        }
        folder = *typeSet.storagePath;
        if (folder.back() != '/') folder += '/';
        if (!stem.empty() && stem.back() == '.') stem.pop_back();
    }

    const mode_t mode = ownPlace ? 0600 : 0644;
    std::string own = section.attachmentName ? CleanAttachmentName(*section.attachmentName) : "";
    int fd = -1;
    std::string path;
    if (typeSet.naming == 0 && !own.empty()) {
        path = folder + own;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }
    // A generated name is the message's name and a number. The create is
    // exclusive whatever the type set's duplicate choice says: a file
    // already there (or a link planted in its place) is never written
    // through, and when every number is taken nothing is stored. The search
    // for a free number starts where the run's last copy under this
    // message's name left it, so the thousandth copy costs what the first did.
    RavelinStoredNames once;
    std::uint32_t& counter = (names ? *names : once)[folder + stem];
    for (std::uint32_t tries = 0; fd < 0 && tries < 100000; ++tries, ++counter) {
        std::string digits = common::Base32Text(counter);
        if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
        path = folder + stem + digits;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        engine::LogEvent(engine::kLogVerbose, "Could not create " + path);
        return std::nullopt;
    }
    sys::UniqueFd file(fd);
    // The umask may have taken bits away; the mode is meant to be exact.
    if (ownPlace && ::fchmod(file.get(), mode) != 0)
        engine::LogEvent(engine::kLogLimited, "Could not set the mode of " + path);
    engine::LogEvent(engine::kLogDiagnostic, "Storing attachment: " + path);
    if (!sys::WriteAll(file.get(), decoded).ok() || !file.Close().ok())
        engine::LogEvent(engine::kLogVerbose, "Could not write " + path);
    return path;
}

namespace {

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

namespace {

// One server-made message of the filter: the header (the From and Subject
// given, none when from is "0"), then the body as it stands; in the spool for
// a local address, else in the Outbox with its two-line recipient list. With
// a batch it joins the batch, on disk but held back until the batch commits;
// without one it is committed on its own.
bool SendFilterMessage(MailContext& context, const std::string& to, RecipientClass recipientClass,
                       const std::optional<std::string>& subject, const std::string& from,
                       const std::string& listSender, const std::string& body,
                       RavelinEffects* effects) {
    auto message = WriteServerMessageHeader(context, to, subject, from,
                                            recipientClass != kLocalRecipient, false);
    if (!message) {
        engine::LogEvent(engine::kLogVerbose, "Could not send ravelin message to listed recipient");
        if (effects) effects->failed = true;
        return false;
    }
    if (!WriteAll(message->fd(), body)) {
        if (effects) effects->failed = true;
        return false;
    }
    const Companion list = recipientClass == kExternalRecipient ? Companion::kRemoteList
                                                                : Companion::kRemoteDomainList;
    const bool listed = recipientClass != kLocalRecipient;
    if (listed) message->Add(list, ListLine(listSender) + ListLine(to));
    const std::string listPath = message->CompanionPath(list);
    if (effects ? effects->batch.Add(std::move(*message)) : message->Commit()) return true;
    if (effects) effects->failed = true;
    if (listed)
        engine::LogEvent(engine::kLogLimited, "Failed to create ravelin post file " + listPath);
    return false;
}

// A template file named without a path lies in the resource folder.
std::string ResourcePath(const MailContext& context, const std::string& name) {
    if (name.find_first_of("/\\:") != std::string::npos) return name;
    std::string path = context.Folder(engine::kBaseDir);
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "resource/" + name;
}

// A reply or alert: the template file (its variables filled in) supplies its
// own header lines; without one the default subject, From PostMaster and the
// text.
bool SendNotice(MailContext& context, int startingMessageFd, const RavelinSection& section,
                const std::string& to, RecipientClass recipientClass,
                const std::optional<std::string>& file, const char* defaultText,
                RavelinEffects* effects) {
    std::optional<std::string> body;
    if (file && !file->empty()) {
        const std::string path = ResourcePath(context, *file);
        auto templateFd = engine::OpenKeptFile(path);
        if (!templateFd) {
            engine::LogEvent(engine::kLogLimited, "Failed to open " + path);
        } else {
            body.emplace();
            ExpandMetaVariables(context, *body, templateFd->get(), startingMessageFd, section.type,
                                section.attachmentName);
        }
    }
    const std::string postmaster = "PostMaster@" + context.PrimaryDomain();
    if (body)
        return SendFilterMessage(context, to, recipientClass, std::nullopt, "0", postmaster,
                                 DotStuff(*body), effects);
    return SendFilterMessage(context, to, recipientClass, "Veltrane automatic reply", postmaster,
                             postmaster, DotStuff(std::string("\r\n") + defaultText + "\r\n"),
                             effects);
}

}  // namespace

bool SendRavelinAlert(MailContext& context, const RavelinSection& section,
                      const engine::RavelinTypeSet& typeSet, int startingMessageFd,
                      RavelinEffects* effects) {
    if (!typeSet.alert || !typeSet.alertAddress || typeSet.alertAddress->empty()) return false;
    engine::LogEvent(engine::kLogVerbose, "Sending Ravelin alert");
    const std::string& to = *typeSet.alertAddress;
    RecipientClass recipientClass = LookupRecipient(context, to);
    if (recipientClass == kInvalidRecipient) {
        engine::LogEvent(engine::kLogLimited, "Ravelin alert address is invalid");
        return false;
    }
    if (recipientClass == kServerRecipient) return false;
    return SendNotice(context, startingMessageFd, section, to, recipientClass, typeSet.alertFile,
                      "An attachment was received.", effects);
}

bool SendRavelinReply(MailContext& context, int startingMessageFd, const RavelinSection& section,
                      const engine::RavelinTypeSet& typeSet, RavelinEffects* effects) {
    if (!typeSet.reply) return false;
    auto originator = GetReplyTo(context, startingMessageFd);
    if (!originator || originator->empty()) {
        engine::LogEvent(engine::kLogLimited, "No originator found for attachment reply");
        return false;
    }
    engine::LogEvent(engine::kLogVerbose, "Replying to sender of attachment");
    RecipientClass recipientClass = LookupRecipient(context, *originator);
    if (recipientClass == kInvalidRecipient || recipientClass == kServerRecipient) return false;
    return SendNotice(context, startingMessageFd, section, *originator, recipientClass,
                      typeSet.replyFile, "Your attachment was received.", effects);
}

bool ForwardRavelinSection(MailContext& context, const RavelinSection& section,
                           const engine::RavelinTypeSet& typeSet, RavelinEffects* effects) {
    if (!typeSet.forwardAddress || typeSet.forwardAddress->empty()) return false;
    const std::string& to = *typeSet.forwardAddress;
    RecipientClass recipientClass = LookupRecipient(context, to);
    if (recipientClass == kInvalidRecipient || recipientClass == kServerRecipient) return false;
    engine::LogEvent(engine::kLogVerbose, "Sending ravelin attachment to " + to);
    const std::string sender = "VeltraneServer@" + context.PrimaryDomain();
    const std::string boundary = MakeMessageId(context);
    // The section is copied in its wire form (already dot-stuffed).
    std::string body = MimeWrapperHeader(boundary, false);
    body += section.whole;
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
    body += "------------" + boundary + "--\r\n";
    return SendFilterMessage(context, to, recipientClass, "Ravelin attachments", sender, sender,
                             body, effects);
}

std::optional<engine::RavelinRuleDef> FindRavelinRule(MailContext& context,
                                                      const std::string& ruleName) {
    return context.state.ravelinRules.Read([&](const std::vector<engine::RavelinRuleDef>& rules)
                                               -> std::optional<engine::RavelinRuleDef> {
        for (const auto& candidate : rules)
            if (sys::EqualsNoCase(candidate.name, ruleName)) return candidate;
        return std::nullopt;
    });
}

namespace {

// The run of a rule over one message: where its attachments are stored and
// where the messages it makes go. Empty when the message's name gives no
// folder.
std::optional<RavelinRun> MakeRun(MailContext& context, const engine::RavelinRuleDef& rule,
                                  const std::string& messagePath, int startingFd,
                                  RavelinStoredNames& storedNames, RavelinEffects* effects) {
    std::size_t slash = messagePath.find_last_of('/');
    if (slash == std::string::npos) return std::nullopt;
    std::string folder = messagePath.substr(0, slash);
    std::string name = messagePath.substr(slash + 1);
    if (name.size() <= 3) return std::nullopt;
    name = CompanionPath(name, Companion::kMessage);
    RavelinRun run;
    run.rule = &rule;
    run.resourceFolder = context.Folder(engine::kBaseDir);
    if (!run.resourceFolder.empty() && run.resourceFolder.back() != '/') run.resourceFolder += '/';
    run.resourceFolder += "resource";
    run.ruleExists = [&context](const std::string& name) {
        return FindRavelinRule(context, name).has_value();
    };
    run.actions = [&context, &storedNames, folder, name, startingFd, effects](
                      const RavelinSection& section, const engine::RavelinTypeSet& typeSet) {
        (void)StoreAttachment(section, typeSet, folder, name, &storedNames);
        // A run repeated after a crash whose messages were committed already
        // stores again, but sends nothing twice.
        if (!effects) return;
        (void)ForwardRavelinSection(context, section, typeSet, effects);
        (void)SendRavelinReply(context, startingFd, section, typeSet, effects);
        (void)SendRavelinAlert(context, section, typeSet, startingFd, effects);
    };
    return run;
}

std::optional<engine::RavelinRuleDef> RuleOrLog(MailContext& context, const std::string& ruleName) {
    std::optional<engine::RavelinRuleDef> rule = FindRavelinRule(context, ruleName);
    if (!rule)
        engine::LogEventFormat(engine::kLogLimited,
                               "Assigned ravelin rule not found, check configuration (%s)",
                               ruleName);
    return rule;
}

// The witness of a run's messages: a message file in the work folder, made
// and committed as the last save of the run's batch, and named in the held
// mark before the batch commits. Found whole after a crash, it says that
// the run's messages went out, so the repeated run sends none; found still
// marked or gone, it says that they were taken back by the start-up
// recovery, so the repeated run sends them. Nobody reads that folder.
bool WitnessCommitted(const std::string& witness) {
    return sys::PathExists(witness) &&
           !sys::PathExists(CompanionPath(witness, Companion::kReceivingMark));
}

void RemoveWitness(const std::string& witness) {
    for (Companion kind : {Companion::kReceivingMark, Companion::kLock, Companion::kMessage})
        (void)RemoveFileIfPresent(CompanionPath(witness, kind));
}

}  // namespace

std::string HeldRavelinRule(std::string_view heldMark) {
    return std::string(heldMark.substr(0, heldMark.find_first_of("\r\n")));
}

// The message is held (its lock and its held mark stay until the caller
// releases it) and whole; it must stay whole through any crash, so it is
// never written over. The filtered text becomes a new message file beside
// it, made through the store and flushed, that replaces it by a rename; the
// folder is flushed before the message is let go. The messages the run makes
// commit as one batch before that rename (see WitnessCommitted); stored
// attachments are not part of it, and a run repeated after a crash stores
// them again under new names, never over the first.
RavelinOutcome FilterHeldMessage(MailContext& context, int fd, const std::string& messagePath,
                                 const std::string& heldMark) {
    const std::string ruleName = HeldRavelinRule(heldMark);
    std::string earlierWitness;
    if (std::size_t line = heldMark.find_first_of("\r\n"); line != std::string::npos) {
        earlierWitness = heldMark.substr(line);
        while (!earlierWitness.empty() &&
               (earlierWitness.front() == '\r' || earlierWitness.front() == '\n'))
            earlierWitness.erase(0, 1);
        earlierWitness = earlierWitness.substr(0, earlierWitness.find_first_of("\r\n"));
    }
    const bool sentBefore = !earlierWitness.empty() && WitnessCommitted(earlierWitness);
    if (!earlierWitness.empty() && !sentBefore) RemoveWitness(earlierWitness);

    std::optional<engine::RavelinRuleDef> rule = RuleOrLog(context, ruleName);
    if (!rule) return RavelinOutcome::kUnchanged;
    RavelinStoredNames storedNames;
    MessageBatch messages;
    RavelinEffects effects(messages);
    std::optional<RavelinRun> run =
        MakeRun(context, *rule, messagePath, fd, storedNames, sentBefore ? nullptr : &effects);
    if (!run) return RavelinOutcome::kUnchanged;
    std::string text;
    if (!ReadWhole(fd, text)) {
        engine::LogEvent(engine::kLogNone, "Ravelin could not read " + messagePath);
        return RavelinOutcome::kKeptHeld;
    }
    const bool changed = RunRavelinText(text, *run);
    if (effects.failed) {
        engine::LogEvent(engine::kLogNone, "Ravelin could not make the messages of " +
                                               messagePath + ", it stays held for the next start");
        return RavelinOutcome::kKeptHeld;
    }
    const std::size_t slash = messagePath.find_last_of('/');
    const std::string folder = messagePath.substr(0, slash + 1);

    std::optional<MessageSave> copy;
    if (changed) {
        copy = MessageSave::InFolder(context, folder, true);
        bool whole = copy.has_value();
        if (whole) {
            (void)FaultAt(FaultPoint::kFilterWriteCopy);
            whole = sys::WriteAll(copy->fd(), text).ok();
        }
        if (whole) {
            (void)FaultAt(FaultPoint::kFilterFlushCopy);
            whole = sys::FlushFile(copy->fd()).ok();
        }
        if (!whole) {
            engine::LogEvent(engine::kLogNone, "Ravelin could not write the filtered copy of " +
                                                   messagePath +
                                                   ", it stays held for the next start");
            return RavelinOutcome::kKeptHeld;
        }
    }

    std::string witness;
    if (!effects.batch.empty()) {
        std::optional<MessageSave> mark =
            MessageSave::InFolder(context, WithSeparator(context.Folder(engine::kWorkDir)), true);
        bool recorded = mark && sys::WriteAll(mark->fd(), messagePath).ok();
        if (recorded) witness = mark->path();
        recorded = recorded && effects.batch.Add(std::move(*mark)) &&
                   sys::WriteFileAtomically(CompanionPath(messagePath, Companion::kHeldForFilter),
                                            ruleName + "\r\n" + witness)
                       .ok();
        (void)FaultAt(FaultPoint::kFilterCommitMessages);
        if (!recorded || !effects.batch.Commit()) {
            engine::LogEvent(engine::kLogNone, "Ravelin could not commit the messages of " +
                                                   messagePath +
                                                   ", it stays held for the next start");
            return RavelinOutcome::kKeptHeld;
        }
    }

    if (copy) {
        (void)FaultAt(FaultPoint::kFilterReplace);
        if (::rename(copy->path().c_str(), messagePath.c_str()) != 0) {
            engine::LogEvent(engine::kLogNone, "Ravelin could not replace " + messagePath +
                                                   ", it stays held for the next start");
            return RavelinOutcome::kKeptHeld;
        }
        (void)FaultAt(FaultPoint::kFilterFlushFolder);
        if (!sys::FlushFolder(folder).ok()) {
            engine::LogEvent(engine::kLogNone, "Ravelin could not flush the folder of " +
                                                   messagePath +
                                                   ", it stays held for the next start");
            return RavelinOutcome::kKeptHeld;
        }
        // Its file now stands under the message's name: what is discarded
        // is its lock and its mark.
        copy->Discard();
    }
    // The message stands filtered on disk: a run repeated now changes and
    // sends nothing, so the witnesses may go.
    for (const std::string& done : {earlierWitness, witness})
        if (!done.empty()) RemoveWitness(done);
    return changed ? RavelinOutcome::kChanged : RavelinOutcome::kUnchanged;
}

int RavelinRuleLookup(MailContext& context, int fd, const std::string& messagePath,
                      const std::string& ruleName, MessageBatch* batch) {
    if (ruleName.empty()) return 0;
    std::optional<engine::RavelinRuleDef> rule = RuleOrLog(context, ruleName);
    if (!rule) return 0;
    RavelinStoredNames storedNames;
    MessageBatch own;
    RavelinEffects effects(batch ? *batch : own);
    std::optional<RavelinRun> run =
        MakeRun(context, *rule, messagePath, fd, storedNames, &effects);
    if (!run) return 0;
    const int result = RunRavelin(fd, *run);
    if (result < 0) return -1;  // the message is half rewritten: the caller discards it
    if (effects.failed || (!batch && !own.empty() && !own.Commit())) {
        engine::LogEvent(engine::kLogNone, "Ravelin could not make the messages of " + messagePath);
        return -1;
    }
    return result;
}

}  // namespace veltrane::mail
