#include "common/mime_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::common {
namespace {

// The lines of a header value (first line after `used` characters of name).
std::vector<std::string> Lines(const std::string& text, std::size_t used) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", pos);
        lines.push_back(std::string(used, 'x') + text.substr(pos, end - pos));
        used = 0;
        if (end == std::string::npos) return lines;
        pos = end + 2;
    }
}

std::string Base64Decode(std::string_view text) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const std::size_t v = kAlphabet.find(c);
        if (v == std::string::npos) continue;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// What a reader makes of an unstructured value: folds undone, encoded words
// decoded, the blanks between two encoded words dropped. Each word must hold
// whole UTF-8 characters and be at most 75 characters long.
std::string Decoded(const std::string& value) {
    std::string unfolded;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value.compare(i, 2, "\r\n") == 0) {
            ++i;
            continue;
        }
        unfolded += value[i];
    }
    std::string out;
    std::string blanks;
    bool lastWasWord = false;
    std::size_t pos = 0;
    while (pos < unfolded.size()) {
        if (unfolded[pos] == ' ') {
            blanks += ' ';
            ++pos;
            continue;
        }
        std::size_t end = unfolded.find(' ', pos);
        if (end == std::string::npos) end = unfolded.size();
        const std::string word = unfolded.substr(pos, end - pos);
        const bool encoded = word.rfind("=?utf-8?B?", 0) == 0 && word.size() >= 12 &&
                             word.compare(word.size() - 2, 2, "?=") == 0;
        if (!(encoded && lastWasWord)) out += blanks;
        blanks.clear();
        if (encoded) {
            EXPECT_LE(word.size(), 75u) << word;
            const std::string bytes = Base64Decode(word.substr(10, word.size() - 12));
            EXPECT_FALSE(!bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0xC0) == 0x80)
                << "a word begins inside a character: " << word;
            out += bytes;
        } else {
            out += word;
        }
        lastWasWord = encoded;
        pos = end;
    }
    return out + blanks;
}

TEST(MimeText, HeaderTextIsEncodedWhereItMustBeAndReadsBackAsTyped) {
    struct Case {
        std::string text;
        std::size_t used;
        std::string expected;  // empty: only read back and measured
    };
    const std::string longText = "Grüße aus Köln – " + std::string(40, 'x') +
                                 " und noch ein sehr langer Satz mit Ümlauten "
                                 "über Zeilen hinweg: ✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓✓ Ende";
    const std::vector<Case> cases = {
        {"Message from: Joe of Acme", 9, "Message from: Joe of Acme"},
        {std::string(120, 'a') + " b", 9, std::string(120, 'a') + " b"},
        {"Grüße – test 2 ✓", 9, "=?utf-8?B?R3LDvMOfZSDigJM=?= test 2 =?utf-8?B?4pyT?="},
        {"Message from: Jürgen of ACME ™", 9,
         "Message from: =?utf-8?B?SsO8cmdlbg==?= of ACME =?utf-8?B?4oSi?="},
        {"  ü  x  ", 0, ""},
        {longText, 9, ""},
        {std::string(200, '\xe2'), 9, ""},  // no UTF-8 at all: cut anywhere
        {"€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€", 9, ""},
        // Typed text a reader would decode is itself encoded, also inside an
        // atom; "=?" or "?=" alone is plain text.
        {"Re: =?utf-8?B?SGk=?= again", 9, "Re: =?utf-8?B?PT91dGYtOD9CP1NHaz0/PQ==?= again"},
        {"abc=?utf-8?q?x?=def", 9, "=?utf-8?B?YWJjPT91dGYtOD9xP3g/PWRlZg==?="},
        {"a=?b c?=d =?= x?=", 9, "a=?b c?=d =?= x?="},
        {"Message from: Jürgen \"Q\" <x@y> & =?utf-8?B?SGk=?= of " + std::string(40, 'o'), 9, ""},
    };
    for (const auto& c : cases) {
        const std::string value = EncodeHeaderText(c.text, c.used);
        if (!c.expected.empty()) {
            EXPECT_EQ(value, c.expected) << c.text;
        }
        EXPECT_EQ(Decoded(value), c.text) << value;
        if (value == c.text) continue;  // no encoded word, so no folding either
        for (const auto& line : Lines(value, c.used)) EXPECT_LE(line.size(), 76u) << value;
    }
}

TEST(MimeText, DisplayNames) {
    EXPECT_EQ(EncodeDisplayName("Bob Desk", 6), "Bob Desk");
    EXPECT_EQ(EncodeDisplayName("Smith, \"J\" \\x", 6), "\"Smith, \\\"J\\\" \\\\x\"");
    // The whole name in encoded words: its comma and dot never reach a reader
    // as specials.
    EXPECT_EQ(EncodeDisplayName("Zoë Tester, Jr.", 6), "=?utf-8?B?Wm/DqyBUZXN0ZXIsIEpyLg==?=");
    // Also a name that a reader would decode, quoted or not.
    EXPECT_EQ(EncodeDisplayName("=?utf-8?B?SGk=?=", 6), "=?utf-8?B?PT91dGYtOD9CP1NHaz0/PQ==?=");
    const std::string longName = "Zoë " + std::string(100, 'y') + ", Jr.";
    const std::string value = EncodeDisplayName(longName, 6);
    EXPECT_EQ(Decoded(value), longName);
    for (const auto& line : Lines(value, 6)) EXPECT_LE(line.size(), 76u) << value;
}

TEST(MimeText, QuotedPrintable) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Größe € …", "Gr=C3=B6=C3=9Fe =E2=82=AC =E2=80=A6"},
        {"a = b \r\nc\t\r\n\r\nlast ", "a =3D b=20\r\nc=09\r\n\r\nlast=20"},
        {"bare\nline\rends", "bare\r\nline\r\nends"},
        {"\x01.", "=01."},
        // 75 characters and the soft break's "=": never more, and an "=XX" is
        // never cut.
        {std::string(74, 'a') + "éb", std::string(74, 'a') + "=\r\n=C3=A9b"},
        {std::string(76, 'a'), std::string(75, 'a') + "=\r\na"},
    };
    for (const auto& c : cases) EXPECT_EQ(QuotedPrintable(c.text), c.expected) << c.text;
}

TEST(MimeText, ParametersAReaderTakesWhole) {
    struct Case {
        std::string value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"b.txt", "; filename=\"b.txt\""},
        {"a\"b\\c.txt", "; filename=\"a\\\"b\\\\c.txt\""},
        {"résumé \"q\".txt", ";\r\n filename*=utf-8''r%C3%A9sum%C3%A9%20%22q%22.txt"},
        {"tab\there", ";\r\n filename*=utf-8''tab%09here"},
        // A quoted value a reader would decode as an encoded word.
        {"=?utf-8?B?SGk=?= x.txt", ";\r\n filename*=utf-8''%3D%3Futf-8%3FB%3FSGk%3D%3F%3D%20x.txt"},
        {"a=?b.txt", "; filename=\"a=?b.txt\""},
    };
    for (const auto& c : cases) EXPECT_EQ(MimeParameter("filename", c.value), c.expected);

    // A long name is split into numbered sections, no character cut (a
    // reader decodes each section alone), no line past 76 characters; the
    // sections joined are the one-line form.
    std::string longName = std::string(19, 'a');
    for (int i = 0; i < 40; ++i) longName += "\xc3\xa9";
    const std::string sections = MimeParameter("filename", longName);
    std::string joined;
    int section = 0;
    for (const auto& line : Lines(sections, 0)) {
        if (line.empty() || line == ";") continue;
        EXPECT_LE(line.size(), 76u) << sections;
        const std::string head = " filename*" + std::to_string(section++) + "*=";
        ASSERT_EQ(line.rfind(head, 0), 0u) << sections;
        std::string value = line.substr(head.size());
        if (!value.empty() && value.back() == ';') value.pop_back();
        EXPECT_NE(value.rfind("%C3"), value.size() - 3) << value;
        joined += value;
    }
    EXPECT_GT(section, 2);
    std::string single = "utf-8''" + std::string(19, 'a');
    for (int i = 0; i < 40; ++i) single += "%C3%A9";
    EXPECT_EQ(joined, single);
}

}  // namespace
}  // namespace veltrane::common
