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
    // The next piece, at most `maximum` bytes; empty at the end.
    std::string_view Next(std::size_t maximum) {
        const std::string_view piece = input_.substr(at_, std::min(maximum, piece_));
        at_ += piece.size();
        return piece;
    }
    // As a socket does, one byte of the room is kept for a zero. 0 at the end.
    int Take(char* buffer, std::size_t size) {
        if (size < 2) return -1;
        const std::string_view piece = Next(size - 1);
        std::copy(piece.begin(), piece.end(), buffer);
        return static_cast<int>(piece.size());
    }

  private:
    std::string_view input_;
    std::size_t at_ = 0;
    std::size_t piece_;
};

}  // namespace veltrane::fuzz
