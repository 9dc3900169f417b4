// The hop count of a message as its data streams in: the Received: fields of
// its header, which the intake holds against MaxSMTPHops to cut a mail loop
// off. The rule by which the intake splits its own Received field lives here
// too, as the count must know a split one when it meets it again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane::mail {

// A Received field the server writes lists recipients while its running
// length (the names in its first line, 50, each address's user and domain,
// each fold) stays within this; the next recipients go into a field of their
// own with the same first line and date.
inline constexpr std::size_t kReceivedSplitLength = 200;
inline std::size_t ReceivedStartLength(std::size_t namesLength) {
    return namesLength + 50;
}

// Counts the Received: fields before the first empty line, a byte at a time;
// a run of fields this server (by ownHost) wrote for one pass counts once.
// Past the header a byte costs one test, so the count never holds up a
// large body.
class HopCounter {
  public:
    explicit HopCounter(std::string ownHost) : ownHost_(std::move(ownHost)) {}
    void Put(char c) {
        if (inBody_) return;
        if (c == '\n') {
            EndLine();
        } else if (line_.size() < kKept) {
            line_.push_back(c);
        } else {
            lineCut_ = true;
        }
    }
    // The hops counted, the field under way included.
    int Finish();

  private:
    // What identifies a field of one pass of this server, and whether the
    // intake split it (so that its pass goes on in the next field).
    struct OwnField {
        std::string firstLine;
        std::string dateLine;
        bool split = false;
    };
    // Lines and fields longer than this are nobody's split: they still count.
    static constexpr std::size_t kKept = 1024;
    static constexpr std::size_t kFieldKept = 8192;

    void EndLine();
    void EndField();
    std::optional<OwnField> OwnSplitField() const;

    std::string ownHost_;
    bool inBody_ = false;
    std::string line_;
    bool lineCut_ = false;
    bool inReceived_ = false;  // the field under way is a Received field
    std::vector<std::string> field_;
    std::size_t fieldSize_ = 0;
    bool fieldCut_ = false;
    std::optional<OwnField> previous_;  // the field before, when this server wrote it
    int hops_ = 0;
};

}  // namespace veltrane::mail
