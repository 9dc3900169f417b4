// Text a program of the suite writes into a message it composes itself:
// base64, header text and display names as RFC 2047 encoded words, bodies in
// quoted-printable, and MIME parameters (a file name) that a reader takes
// whole. Pure-ASCII text that needs no quoting comes back as it was given,
// unless a word of it would be read as an encoded word.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrane::common {

// True when every byte is below 0x80.
bool IsAsciiText(std::string_view text);

// Base64 of RFC 2045 with a line end after every 72 characters; the last line
// has none unless it is full. Fed in pieces, it gives what one piece gives.
class Base64LineEncoder {
  public:
    void Add(const unsigned char* data, std::size_t length, std::string& out);
    void Finish(std::string& out);

  private:
    void Group(const unsigned char* g, std::size_t n, std::string& out);
    unsigned char partial_[3] = {};
    std::size_t partialCount_ = 0;
    int groupsOnLine_ = 0;
};
std::string Base64Lines(std::string_view bytes);

// The value of an unstructured header (a subject) that begins `used`
// characters into its line ("Subject: " is 9). Each run of words holding a
// byte above 0x7F, or shaped like an encoded word ("=?" and then "?="), is
// written as UTF-8 encoded words ("B"), none longer than 75 characters, and
// the line folded before a blank so that no line holding an encoded word
// passes 76 characters; the words between the runs, and the blanks around
// them, stay as typed. Text without such a word comes back as given.
std::string EncodeHeaderText(std::string_view text, std::size_t used);

// A display name of an address header, beginning `used` characters into its
// line: as typed when it is ASCII without any of the specials of an address
// header; as a quoted string (quotes and backslashes escaped) when it is
// ASCII with one; else (a byte above 0x7F, or a word shaped like an encoded
// word) the whole name as encoded words, folded as above.
std::string EncodeDisplayName(std::string_view name, std::size_t used);

// Quoted-printable of RFC 2045 for text whose lines end in CR LF (a bare CR
// or LF ends a line too): "=", control bytes and bytes above 0x7E as "=XX",
// a blank or tab at a line's end as "=20" / "=09", and a soft line break
// ("=" CR LF) wherever a line would pass 76 characters.
std::string QuotedPrintable(std::string_view text);

// The lines that label a text part (or a whole message) of subtype `subtype`
// as UTF-8 in quoted-printable, each ended by CR LF.
std::string Utf8TextPartLines(std::string_view subtype);

// One parameter of a Content-Type or Content-Disposition line, with what
// goes before it: `; attribute="value"` for ASCII (a quote or backslash in
// it escaped); for a value with a control byte, a byte above 0x7F or "=?"
// and then "?=", RFC 2231's `attribute*=utf-8''...` on a line of its own,
// split into numbered sections (`attribute*0*=`, ...) where one line would
// pass 76 characters.
std::string MimeParameter(std::string_view attribute, std::string_view value);

}  // namespace veltrane::common
