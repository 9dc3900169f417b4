// The one rule for the line ends of a message: the store keeps, and the SMTP
// sender sends, every line ended by CR LF and dot-stuffed. A bare CR or LF
// becomes CR LF wherever it comes from, so no byte sequence a writer or a
// client gives can end the message early here or at a next hop that takes a
// bare line end, or a lone "." line, for the end of the data.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::common {

enum class StoreFormSource {
    // Lines as a file or a composer holds them: every line that begins with
    // "." gets one more.
    kPlainText,
    // SMTP data, or a message already in the store: a line begun by CR LF
    // carries its writer's dot-stuffing. A line begun by a bare CR or LF was
    // no line to its writer, so it is stuffed as plain text is; and a lone
    // "." line is always stuffed, as a lone "." can only end the data.
    kWireForm,
};

// Converts a text given in pieces; the state carries over from one piece to
// the next (a CR at the end of a piece waits for the next byte).
class StoreFormWriter {
  public:
    explicit StoreFormWriter(StoreFormSource source) : plain_(source == StoreFormSource::kPlainText) {}

    // Appends the store form of one byte to out.
    void Put(char c, std::string& out) {
        if (held_cr_) {
            held_cr_ = false;
            if (c == '\n') {
                EndLine(true, out);
                return;
            }
            EndLine(false, out);
        }
        if (c == '\r') {
            held_cr_ = true;
        } else if (c == '\n') {
            EndLine(false, out);
        } else if (line_start_) {
            line_start_ = false;
            lone_dot_ = false;
            if (c == '.') {
                if (plain_ || bare_start_)
                    out.push_back('.');
                else
                    lone_dot_ = true;
            }
            out.push_back(c);
        } else {
            lone_dot_ = false;
            out.push_back(c);
        }
    }
    // Appends the store form of the next piece to out.
    void Add(std::string_view piece, std::string& out);
    // Ends the text: a CR held back ends its line, and a last line that is a
    // lone "." is stuffed. The last line gets no line end of its own.
    void Finish(std::string& out);

  private:
    void EndLine(bool crlf, std::string& out) {
        if (lone_dot_) out.push_back('.');
        out += "\r\n";
        line_start_ = true;
        lone_dot_ = false;
        bare_start_ = !crlf;
    }

    bool plain_;
    bool held_cr_ = false;
    bool line_start_ = true;
    bool bare_start_ = false;
    bool lone_dot_ = false;
};

// The store form of a whole text.
std::string ToStoreForm(std::string_view text, StoreFormSource source);
// The store form of plain text that ends a message: as above, without the
// text's last line end (the closing "." line gives it back when the message
// is read or sent).
std::string ToStoreFormEnding(std::string_view text);
// Removes one CR LF from the end of a text in store form.
void DropLastLineEnd(std::string& text);

}  // namespace veltrane::common
