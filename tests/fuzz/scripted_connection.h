// A connection whose peer's bytes are the fuzz input, handed over in pieces
// of a chosen size; what the program sends is dropped. The sessions over
// sockets read through such seams, so the fuzz targets run them whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace veltrane::fuzz {

class ScriptedBytes {
  public:
    ScriptedBytes(std::string_view input, std::size_t piece)
        : input_(input), piece_(piece == 0 ? 1 : piece) {}
    // As a socket does, one byte of the room is kept for a zero. 0 at the end.
    int Take(char* buffer, std::size_t size) {
        if (size < 2) return -1;
        const std::size_t n = std::min({size - 1, piece_, input_.size() - at_});
        std::copy_n(input_.data() + at_, n, buffer);
        at_ += n;
        return static_cast<int>(n);
    }
    bool Done() const { return at_ == input_.size(); }

  private:
    std::string_view input_;
    std::size_t at_ = 0;
    std::size_t piece_;
};

}  // namespace veltrane::fuzz
