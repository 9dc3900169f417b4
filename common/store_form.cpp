// Line ends and dot-stuffing of messages: see store_form.h.
#include "common/store_form.h"

#include <cstring>

namespace veltrane::common {

// Copies the inside of a line in bulk and gives its first byte, its line end and the byte after a
// held CR to Put, so a text split into pieces converts as one whole; Finish must follow the last
// piece.
void StoreFormWriter::Add(std::string_view piece, std::string& out) {
    out.reserve(out.size() + piece.size() + piece.size() / 32 + 4);
    std::size_t i = 0;
    while (i < piece.size()) {
        // Inside a line, everything up to the next CR or LF is copied whole.
        if (!held_cr_ && !line_start_) {
            std::size_t end = i;
            while (end < piece.size() && piece[end] != '\r' && piece[end] != '\n') ++end;
            if (end > i) {
                // More bytes follow on this line, so a dot that opened it is not alone.
                lone_dot_ = false;
                out.append(piece.data() + i, end - i);
                i = end;
                continue;
            }
        }
        Put(piece[i++], out);
    }
}

void StoreFormWriter::Finish(std::string& out) {
    if (held_cr_) {
        held_cr_ = false;
        EndLine(false, out);
    } else if (lone_dot_) {
        out.push_back('.');
        lone_dot_ = false;
    }
}

std::string ToStoreForm(std::string_view text, StoreFormSource source) {
    StoreFormWriter writer(source);
    std::string out;
    writer.Add(text, out);
    writer.Finish(out);
    return out;
}

std::string ToStoreFormEnding(std::string_view text) {
    // ToStoreForm keeps blank lines, and just one line end is then dropped: "a\n\n" becomes
    // "a\r\n\r\n" and ends as "a\r\n".
    std::string out = ToStoreForm(text, StoreFormSource::kPlainText);
    DropLastLineEnd(out);
    return out;
}

void DropLastLineEnd(std::string& text) {
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
}

}  // namespace veltrane::common
