// Encoders for the text of composed messages: base64, encoded words,
// quoted-printable and RFC 2231 parameters.
#include "common/mime_text.h"

#include <algorithm>
#include <vector>

namespace veltrane::common {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";

// A line that holds an encoded word may not pass 76 characters; an encoded
// word may not pass 75. 45 bytes give 60 characters of base64, 72 with the
// word's own 12.
constexpr std::size_t kLineLimit = 76;
constexpr std::string_view kWordStart = "=?utf-8?B?";
constexpr std::string_view kWordEnd = "?=";
constexpr std::size_t kWordOverhead = kWordStart.size() + kWordEnd.size();
constexpr std::size_t kMaxWordBytes = 45;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

void AppendHex(unsigned char c, char mark, std::string& out) {
    out += mark;
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// Header text laid out on lines: an atom goes after its blanks, and the line
// is folded before the blanks when the atom would carry it past the limit.
class FoldedLine {
  public:
    explicit FoldedLine(std::size_t used) : column_(used) {}

    void Put(std::string_view blanks, std::string_view atom) {
        if (!blanks.empty() && started_ && column_ + blanks.size() + atom.size() > kLineLimit) {
            Fold();
        }
        out_ += blanks;
        out_ += atom;
        column_ += blanks.size() + atom.size();
        started_ = true;
    }
    // Blanks at the end of the value, never moved onto a line of their own.
    void Append(std::string_view blanks) { out_ += blanks; }

    // Room for an atom after `blanks` on the current line.
    std::size_t Room(std::string_view blanks) const {
        const std::size_t taken = column_ + blanks.size();
        return taken < kLineLimit ? kLineLimit - taken : 0;
    }
    bool CanFold(std::string_view blanks) const { return !blanks.empty() && started_; }
    void Fold() {
        out_ += "\r\n";
        column_ = 0;
    }
    std::string Take() { return std::move(out_); }

  private:
    std::string out_;
    std::size_t column_;
    bool started_ = false;
};

// At most `limit` bytes of text from `pos`, never ending inside a character.
std::size_t WholeCharacters(std::string_view text, std::size_t pos, std::size_t limit) {
    std::size_t n = std::min(limit, text.size() - pos);
    while (n > 0 && pos + n < text.size() && IsContinuationByte(text[pos + n])) --n;
    return n;
}

std::string EncodedWord(std::string_view bytes) {
    return std::string(kWordStart) + Base64Lines(bytes) + std::string(kWordEnd);
}

// One run of text as encoded words, the first after `blanks`. A reader drops
// the blanks between two encoded words, so a run is split anywhere between
// characters and the words are joined by one blank (or a fold).
void PutEncoded(FoldedLine& line, std::string_view blanks, std::string_view run) {
    std::size_t pos = 0;
    while (pos < run.size()) {
        const std::size_t room = line.Room(blanks);
        const std::size_t fits = room > kWordOverhead ? (room - kWordOverhead) / 4 * 3 : 0;
        std::size_t take = WholeCharacters(run, pos, std::min(fits, kMaxWordBytes));
        if (take == 0 && line.CanFold(blanks)) {
            line.Fold();
            continue;
        }
        if (take == 0) {
            // Nothing fits and the line cannot be folded here: one character
            // goes on it all the same.
            take = 1;
            while (take < 4 && pos + take < run.size() && IsContinuationByte(run[pos + take])) {
                ++take;
            }
        }
        line.Put(blanks, EncodedWord(run.substr(pos, take)));
        pos += take;
        blanks = " ";
    }
}

// A word a reader would take for an encoded word, or for one inside an
// atom: "=?" with "?=" after it. Typed as text, it must itself be encoded to
// be read as typed.
bool LooksEncoded(std::string_view word) {
    const std::size_t start = word.find("=?");
    return start != std::string_view::npos && word.find("?=", start + 2) != std::string_view::npos;
}

// Whether a word of header text goes out as encoded words.
bool NeedsEncoding(std::string_view word) {
    return !IsAsciiText(word) || LooksEncoded(word);
}

// Whether any blank-separated word of the text needs encoding.
bool AnyWordNeedsEncoding(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
        std::size_t end = pos;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        if (end > pos && NeedsEncoding(text.substr(pos, end - pos))) return true;
        pos = end;
    }
    return false;
}

bool IsAttributeChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool IsAsciiText(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

void Base64LineEncoder::Group(const unsigned char* g, std::size_t n, std::string& out) {
    const unsigned bits = (static_cast<unsigned>(g[0]) << 16) |
                          (n > 1 ? static_cast<unsigned>(g[1]) << 8 : 0u) | (n > 2 ? g[2] : 0u);
    out += kAlphabet[(bits >> 18) & 63];
    out += kAlphabet[(bits >> 12) & 63];
    out += n > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[bits & 63] : '=';
    if (++groupsOnLine_ == 18) {
        out += "\r\n";
        groupsOnLine_ = 0;
    }
}

void Base64LineEncoder::Add(const unsigned char* data, std::size_t length, std::string& out) {
    for (std::size_t i = 0; i < length; ++i) {
        partial_[partialCount_++] = data[i];
        if (partialCount_ == 3) {
            Group(partial_, 3, out);
            partialCount_ = 0;
        }
    }
}

void Base64LineEncoder::Finish(std::string& out) {
    if (partialCount_ > 0) Group(partial_, partialCount_, out);
    partialCount_ = 0;
}

std::string Base64Lines(std::string_view bytes) {
    Base64LineEncoder encoder;
    std::string out;
    encoder.Add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    encoder.Finish(out);
    return out;
}

std::string EncodeHeaderText(std::string_view text, std::size_t used) {
    if (!AnyWordNeedsEncoding(text)) return std::string(text);
    FoldedLine line(used);
    std::string_view runBlanks;
    std::string run;
    bool inRun = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        while (start < text.size() && IsBlank(text[start])) ++start;
        const std::string_view blanks = text.substr(pos, start - pos);
        if (start == text.size()) {
            if (inRun) PutEncoded(line, runBlanks, run);
            inRun = false;
            line.Append(blanks);
            break;
        }
        std::size_t end = start;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        const std::string_view word = text.substr(start, end - start);
        if (NeedsEncoding(word)) {
            // Neighbouring words that need encoding share their words, with
            // the blanks between them inside.
            if (inRun) {
                run.append(blanks).append(word);
            } else {
                runBlanks = blanks;
                run.assign(word);
                inRun = true;
            }
        } else {
            if (inRun) PutEncoded(line, runBlanks, run);
            inRun = false;
            line.Put(blanks, word);
        }
        pos = end;
    }
    if (inRun) PutEncoded(line, runBlanks, run);
    return line.Take();
}

std::string EncodeDisplayName(std::string_view name, std::size_t used) {
    if (IsAsciiText(name) && !AnyWordNeedsEncoding(name)) {
        // A name holding a comma, a quote, angle brackets, ... would be read
        // as more than one mailbox or as part of the address.
        constexpr std::string_view kSpecials = "()<>[]:;@\\,.\"";
        if (name.find_first_of(kSpecials) == std::string_view::npos) return std::string(name);
        std::string quoted = "\"";
        for (char c : name) {
            if (c == '"' || c == '\\') quoted.push_back('\\');
            quoted.push_back(c);
        }
        quoted.push_back('"');
        return quoted;
    }
    FoldedLine line(used);
    PutEncoded(line, "", name);
    return line.Take();
}

std::string QuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t column = 0;
    auto put = [&](std::string_view piece) {
        // The "=" of a soft line break is the 76th character at most.
        if (column + piece.size() > kLineLimit - 1) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            column = 0;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
        }
        const bool lastOnLine = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
        const auto u = static_cast<unsigned char>(c);
        if ((IsBlank(c) && !lastOnLine) || (u >= 33 && u <= 126 && c != '=')) {
            put(std::string_view(&c, 1));
        } else {
            std::string hex;
            AppendHex(u, '=', hex);
            put(hex);
        }
    }
    return out;
}

std::string Utf8TextPartLines(std::string_view subtype) {
    return "Content-Type: text/" + std::string(subtype) +
           "; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n";
}

std::string MimeParameter(std::string_view attribute, std::string_view value) {
    // A reader decodes an encoded word inside a quoted value too.
    const bool plain = !LooksEncoded(value) && std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u >= 0x7F;
    });
    if (plain) {
        std::string out = "; " + std::string(attribute) + "=\"";
        for (char c : value) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out + "\"";
    }
    // Each character's encoding whole: a reader decodes each section on
    // its own, so no character may be split between two.
    std::vector<std::string> characters;
    int bytes = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (characters.empty() || !IsContinuationByte(value[i]) || bytes == 4) {
            characters.emplace_back();
            bytes = 0;
        }
        ++bytes;
        if (IsAttributeChar(value[i])) {
            characters.back() += value[i];
        } else {
            AppendHex(static_cast<unsigned char>(value[i]), '%', characters.back());
        }
    }
    const std::string name(attribute);
    std::string encoded = "utf-8''";
    for (const auto& c : characters) encoded += c;
    // " name*=" and a ";" after the value leave the rest of the line.
    if (name.size() + 4 + encoded.size() <= kLineLimit) return ";\r\n " + name + "*=" + encoded;
    const std::size_t room = kLineLimit - name.size() - 10;  // " name*99*=" and ";"
    std::string out;
    std::string section = "utf-8''";
    int number = 0;
    auto flush = [&] {
        out += ";\r\n " + name + "*" + std::to_string(number++) + "*=" + section;
        section.clear();
    };
    for (const auto& c : characters) {
        if (!section.empty() && section.size() + c.size() > room) flush();
        section += c;
    }
    flush();
    return out;
}

}  // namespace veltrane::common
