// Address parsing, rewrite rules and the lines of the recipient lists.
#include "server/mail/address/addresses.h"

#include "common/record_text.h"
#include "platform/sys/ascii.h"
#include "server/engine/base/log.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

constexpr std::size_t kMaxAddress = 512;
constexpr std::size_t kMaxPart = 255;

void TrimBlanks(std::string& text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        text.clear();
        return;
    }
    const std::size_t end = text.find_last_not_of(' ');
    text = text.substr(start, end - start + 1);
}

}  // namespace

bool HasControlByte(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

namespace {

// Takes the comments out of text and keeps what its first set of angle
// brackets holds, if it has one; false (logged) when the comments or the
// brackets do not balance, or the brackets hold nothing.
bool TakeAddressFromBrackets(std::string& text) {
    int commentDepth = 0;
    std::size_t commentStart = 0;
    int bracketDepth = 0;
    bool firstSetClosed = false;
    int openings = 0;
    int closings = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    bool haveEnd = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') {
            if (commentDepth == 0) commentStart = i;
            ++commentDepth;
            continue;
        }
        if (c == ')') {
            if (commentDepth == 0) {
                LogEvent(engine::kLogInformational, "Recipient has unbalanced comment bracket");
                return false;
            }
            if (--commentDepth == 0) {
                text.erase(commentStart, i - commentStart + 1);
                i = commentStart - 1;  // wraps at 0; the loop's step lands where the comment began
            }
            continue;
        }
        if (commentDepth > 0) continue;
        if (c == '<') {
            ++bracketDepth;
            if (!firstSetClosed) {
                ++openings;
                start = i;
            }
        } else if (c == '>') {
            if (bracketDepth == 0) {
                LogEvent(engine::kLogInformational, "Recipient has unbalanced bracket sets");
                return false;
            }
            if (!firstSetClosed) {
                ++closings;
                if (!haveEnd) {
                    end = i;
                    haveEnd = true;
                }
            }
            if (--bracketDepth == 0) firstSetClosed = true;
        }
    }
    if (openings > 0 || closings > 0) {
        if (openings != closings || end < start) {
            LogEvent(engine::kLogInformational, "Recipient has unbalanced bracket sets");
            return false;
        }
        if (end == start + 1) {
            LogEvent(engine::kLogDiagnostic, "No recipient in address field");
            return false;
        }
        text = text.substr(start + 1, end - start - 1);
    }
    return true;
}

// The user and the domain of text, split at its last "@" that has a character
// after it; all of it is the user when there is none.
void SplitUserAndDomain(const std::string& text, AddressParts& out) {
    const std::size_t at = text.rfind('@');
    if (at != std::string::npos && at + 1 < text.size()) {
        out.user = text.substr(0, at);
        out.domain = text.substr(at + 1);
    } else {
        std::size_t split = std::string::npos;
        // The last "@" followed by at least one character.
        for (std::size_t i = text.size(); i-- > 0;)
            if (text[i] == '@' && i + 1 < text.size()) {
                split = i;
                break;
            }
        if (split == std::string::npos) {
            out.user = text;
        } else {
            out.user = text.substr(0, split);
            out.domain = text.substr(split + 1);
        }
    }
    // A comment between the parts leaves its blanks behind.
    TrimBlanks(out.user);
    TrimBlanks(out.domain);
}

// Whether the parts can name a recipient somewhere: a domain, no port, and
// parts within their bounds; false (logged) when not.
bool PartsNameARecipient(AddressParts& out) {
    if (out.domain.empty()) {
        LogEvent(engine::kLogDiagnostic, "Recipient invalid");
        return false;
    }
    // "host:port" is no domain: it must never steer a connection to another
    // port. Only an address literal in brackets may hold a colon.
    if (out.domain.find(':') != std::string::npos && out.domain.front() != '[') {
        LogEvent(engine::kLogDiagnostic, "Recipient invalid");
        out = AddressParts{};
        return false;
    }
    if (out.user.size() > kMaxPart || out.domain.size() > kMaxPart) {
        LogEvent(engine::kLogDiagnostic, "Recipient name exceeds allowable limit");
        out = AddressParts{};
        return false;
    }
    return true;
}

// Where the domain's mail goes: to an account here, to a remote domain, or out.
RecipientClass ClassOfDomain(const MailContext& context, const std::string& domain) {
    if (!context.state.domains) return kExternalRecipient;
    switch (context.state.domains->LookupDomain(domain)) {
        case engine::DomainLookup::Hosted:
            return kLocalRecipient;
        case engine::DomainLookup::Remote:
            return kRemoteRecipient;
        default:
            return kExternalRecipient;
    }
}

// Whether text, of class cls, is the server's own name (or the alternate
// one) at a domain the server's scope counts as its own.
bool NamesTheServer(const MailContext& context, const std::string& text, const std::string& domain,
                    RecipientClass cls, const std::string& primary) {
    const std::string alternate = context.state.alternateServerUsername.Value();
    if (!sys::StartsWithNoCase(text, "VeltraneServer@") &&
        (alternate.empty() || !sys::StartsWithNoCase(text, alternate + "@")))
        return false;
    LogEvent(engine::kLogDiagnostic, "Determining mail server scope");
    if (sys::EqualsNoCase(domain, primary)) return true;
    switch (context.state.serverScope.load()) {
        case engine::ServerScope::Hosted:
            return cls == kLocalRecipient;
        case engine::ServerScope::RoutedAndHosted:
            return cls == kLocalRecipient || cls == kRemoteRecipient;
        case engine::ServerScope::Primary:
            return false;
        default:
            return true;
    }
}

}  // namespace

RecipientClass LookupRecipient(const MailContext& context, std::string_view address,
                               AddressParts* parts) {
    AddressParts local;
    AddressParts& out = parts ? *parts : local;
    out = AddressParts{};
    if (address.size() >= kMaxAddress) {
        LogEvent(engine::kLogDiagnostic, "Recipient name exceeds allowable limit");
        return kInvalidRecipient;
    }
    LogEvent(engine::kLogDiagnostic, "Parsing recipient " + std::string(address));
    std::string text(address);
    if (!TakeAddressFromBrackets(text)) return kInvalidRecipient;
    TrimBlanks(text);
    SplitUserAndDomain(text, out);
    // A control byte would split a list line or a header.
    if (HasControlByte(text)) {
        LogEvent(engine::kLogDiagnostic, "Recipient invalid");
        out = AddressParts{};
        return kInvalidRecipient;
    }
    const std::string primary = context.PrimaryDomain();
    if (sys::EqualsNoCase(text, "VeltraneServer")) {
        LogEvent(engine::kLogDiagnostic, "Lookup found server (non-domain)");
        out.user = "VeltraneServer";
        out.domain = primary.size() <= 254 ? primary : std::string();
        return kServerRecipient;
    }
    if (!PartsNameARecipient(out)) return kInvalidRecipient;
    const RecipientClass cls = ClassOfDomain(context, out.domain);
    if (NamesTheServer(context, text, out.domain, cls, primary)) {
        out.user = "VeltraneServer";
        LogEvent(engine::kLogDiagnostic, "Lookup found server");
        return kServerRecipient;
    }
    static const char* const kFound[] = {"Lookup detected external recipient ",
                                         "Lookup found local recipient ",
                                         "Lookup found remote recipient "};
    LogEvent(engine::kLogDiagnostic, kFound[cls] + std::string(address));
    return cls;
}

std::optional<std::string> GetAddressParameters(std::string_view line) {
    const std::size_t open = line.find('<');
    if (open == std::string_view::npos) return std::nullopt;
    int depth = 0;
    for (std::size_t i = open; i < line.size(); ++i) {
        if (line[i] == '<') ++depth;
        if (line[i] == '>' && --depth == 0) {
            if (i + 2 > line.size() || i + 2 == line.size()) return std::nullopt;
            return std::string(line.substr(i + 2));
        }
    }
    return std::nullopt;
}

int ApplyReplaceRule(std::string_view address, std::string& output, std::string_view replacement,
                     std::string_view pattern) {
    output.assign(address);
    if (!replacement.empty() && replacement.back() == '%') return -2;
    struct Segment {
        bool wildcard;
        std::string literal;
    };
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] == '*') {
            segments.push_back({true, {}});
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < pattern.size() && pattern[j] != '*') ++j;
        segments.push_back({false, std::string(pattern.substr(i, j - i))});
        i = j;
    }
    struct Capture {
        std::size_t start;
        std::size_t length;
    };
    std::vector<Capture> captures;
    std::size_t segment = 0;
    std::size_t p = 0;
    std::size_t captureStart = 0;
    bool captureOpen = false;
    while (segment < segments.size()) {
        if (segments[segment].wildcard) {
            captureStart = p;
            captureOpen = true;
            ++segment;
            if (segment == segments.size()) {
                // A wildcard at the end takes the rest of the address.
                captures.push_back({captureStart, address.size() - captureStart});
                captureOpen = false;
            }
            continue;
        }
        if (p >= address.size()) break;
        const std::string& literal = segments[segment].literal;
        if (p + literal.size() <= address.size() &&
            sys::EqualsNoCase(address.substr(p, literal.size()), literal)) {
            captures.push_back(
                {captureOpen ? captureStart : 0, p - (captureOpen ? captureStart : 0)});
            captureOpen = false;
            ++segment;
            // The next capture begins after the literal, wherever it matched.
            p += literal.size();
            continue;
        }
        ++p;
    }
    if (segment < segments.size()) return -1;

    const bool fromSecond = !captures.empty() && captures[0].length == 0;
    std::string result;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        if (c != '%') {
            result.push_back(c);
            continue;
        }
        const char d = i + 1 < replacement.size() ? replacement[i + 1] : '\0';
        int n = -1;
        if (d >= '1' && d <= '9')
            n = d - '0';
        else if (d >= 'A' && d <= 'F')
            n = d - 'A' + 10;
        else if (d >= 'a' && d <= 'f')
            n = d - 'a' + 10;
        if (n < 0) {
            output.assign(address);
            return -3;
        }
        ++i;
        const std::size_t index = static_cast<std::size_t>(n - 1) + (fromSecond ? 1 : 0);
        if (index < captures.size())
            result.append(address.substr(captures[index].start, captures[index].length));
    }
    if (result.empty()) {
        LogEvent(engine::kLogVerbose, "Rule converted recipient to nothing, resetting recipient");
        result.assign(address);
    } else if (result.front() == '@') {
        LogEvent(engine::kLogVerbose, "Rule removed name, resetting recipient");
        result.assign(address);
    } else if (result.back() == '@') {
        LogEvent(engine::kLogVerbose, "Rule removed domain, resetting recipient");
        result.assign(address);
    }
    if (result.size() > 511) result.resize(511);
    output = result;
    return 0;
}

int RunReplaceRules(const std::vector<engine::ReplaceRule>& rules, std::string_view address,
                    std::string& output) {
    if (rules.empty()) return -4;
    int code = -1;
    for (const auto& rule : rules) {
        code = ApplyReplaceRule(address, output, rule.replacement, rule.pattern);
        if (code == 0) return 0;
    }
    output.assign(address);
    return code;
}

int RunReplaceRules(const MailContext& context, std::string_view address, std::string& output) {
    return context.state.replaceRules.Read([&](const std::vector<engine::ReplaceRule>& rules) {
        return RunReplaceRules(rules, address, output);
    });
}

int ApplyReplaceRules(const MailContext& context, AddressParts& parts, std::string& address) {
    if (address.empty()) return 0;
    std::string output;
    const bool rewritten = RunReplaceRules(context, address, output) == 0;
    if (rewritten) address = output;
    // An address taken from a header without the parser (a Received line)
    // may hold what would split a list line or a record.
    if (HasControlByte(address)) {
        LogEvent(engine::kLogDiagnostic, "Recipient invalid");
        parts = AddressParts{};
        return 0;
    }
    const std::size_t at = address.find('@');
    parts.user = address.substr(0, at);
    parts.domain = at == std::string::npos ? std::string() : address.substr(at + 1);
    if (!parts.user.empty() && !parts.domain.empty()) return 1;
    if (rewritten) LogEvent(engine::kLogVerbose, "Recipient name corrupted by rules");
    return 0;
}

RecipientClass LookupRewrittenRecipient(const MailContext& context, const AddressParts& given,
                                        AddressParts& parts) {
    std::string rewritten = given.Address();
    std::string output;
    const bool ruled = RunReplaceRules(context, rewritten, output) == 0;
    if (ruled) rewritten = output;
    const RecipientClass cls = LookupRecipient(context, "<" + rewritten + ">", &parts);
    if (ruled && cls == kInvalidRecipient)
        LogEvent(engine::kLogVerbose, "Recipient name corrupted by rules");
    return cls;
}

std::optional<RuledRecipient> RecipientAfterRules(const MailContext& context,
                                                  std::string_view address) {
    AddressParts given;
    if (LookupRecipient(context, address, &given) == kInvalidRecipient) return std::nullopt;
    const std::string text = given.Address();
    const bool answered =
        context.state.responders.Read([&](const std::vector<engine::ResponderEntry>& list) {
            for (const auto& entry : list)
                if (entry.enabled && sys::EqualsNoCase(entry.address, text)) return true;
            return false;
        });
    if (answered) return std::nullopt;
    RuledRecipient ruled;
    ruled.cls = LookupRewrittenRecipient(context, given, ruled.parts);
    return ruled;
}

bool RulesLoseRecipient(const MailContext& context, std::string_view address) {
    const auto ruled = RecipientAfterRules(context, address);
    return ruled && ruled->cls == kInvalidRecipient;
}

int ReduceToAddress(std::string& text) {
    TrimBlanks(text);
    std::string kept;
    // Inside a quoted string or a comment a backslash takes the next
    // character as it stands: a name written "Al\" <x@y>" holds no address.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            std::string inner;
            std::size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; ++j) {
                if (text[j] == '\\' && j + 1 < text.size()) ++j;
                inner.push_back(text[j]);
            }
            if (j >= text.size()) break;
            kept += inner;
            i = j;
        } else if (c == '(') {
            int depth = 0;
            std::size_t j = i;
            for (; j < text.size(); ++j) {
                if (text[j] == '\\') {
                    ++j;
                    continue;
                }
                if (text[j] == '(') ++depth;
                if (text[j] == ')' && --depth == 0) break;
            }
            if (j >= text.size()) break;
            i = j;
        } else if (c == '<') {
            const std::size_t close = text.find('>', i + 1);
            if (close == std::string::npos) break;
            kept = text.substr(i + 1, close - i - 1);
            i = close;
        } else if (c != ' ') {
            kept.push_back(c);
        }
    }
    // A bracket still there came from a quoted string: the item is a name
    // with no address ("Name <x@y>"), and the bracket inside it is no address.
    if (kept.find_first_of("<>") != std::string::npos) kept.clear();
    text = kept;
    return 1;
}

std::vector<std::string> SplitAddressItems(std::string_view value) {
    std::vector<std::string> items;
    std::string current;
    int depth = 0;
    bool quoted = false;
    bool escaped = false;
    for (char c : value) {
        if (escaped) {
            escaped = false;
            current.push_back(c);
            continue;
        }
        if (c == '\\' && (quoted || depth > 0)) {
            escaped = true;
            current.push_back(c);
            continue;
        }
        if (c == '"' && depth == 0) quoted = !quoted;
        if (!quoted) {
            if (c == '(') ++depth;
            if (c == ')' && depth > 0) --depth;
        }
        if (c == ',' && depth == 0 && !quoted) {
            items.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    items.push_back(current);
    return items;
}

RecipientClass LookupHeaderAddress(const MailContext& context, std::string_view value,
                                   AddressParts* parts) {
    // Without a quoted string the older scan reads every form as it always
    // did. With one, that scan would take a bracket inside the name for the
    // address ("Name <evil@x>" <desk@y> read as evil@x), which RFC 5322 makes
    // part of the name.
    if (value.find('"') == std::string_view::npos) return LookupRecipient(context, value, parts);
    for (std::string item : SplitAddressItems(value)) {
        (void)ReduceToAddress(item);
        if (!item.empty()) return LookupRecipient(context, item, parts);
    }
    return LookupRecipient(context, std::string_view(), parts);
}

std::string ListLine(std::string_view address, const std::optional<std::string>& parameters) {
    // Every address reaching a list has passed the parser, which refuses
    // control bytes; a line break here would still write a recipient line
    // nobody gave.
    if (common::BreaksRecordLine(address) ||
        (parameters && common::BreaksRecordLine(*parameters))) {
        LogEvent(engine::kLogNone,
                 "A recipient list line holding a line break or NUL is left out: " +
                     common::EscapeRecordField(address));
        return {};
    }
    std::string line;
    line.reserve(address.size() + 4);
    line += '<';
    line += address;
    line += '>';
    if (parameters && !parameters->empty()) line += " " + *parameters;
    return line + "\r\n";
}

std::string RecipientListLine(const AddressParts& parts,
                              const std::optional<std::string>& parameters) {
    return ListLine(parts.user + "@" + parts.domain, parameters);
}

std::string SenderListLine(const AddressParts& parts, bool nullSender,
                           const std::optional<std::string>& parameters) {
    return ListLine(nullSender ? std::string() : parts.user + "@" + parts.domain, parameters);
}

}  // namespace veltrane::mail
