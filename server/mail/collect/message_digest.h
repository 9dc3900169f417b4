// SHA-256 over a message as it is stored, so that a record of a stored
// message matches only the very same bytes again, whatever ids an outside
// server or a sender gives it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane::mail {

class MessageDigest {
  public:
    MessageDigest();
    void Add(std::string_view data);
    // 64 lower-case hexadecimal digits; the digest is done with after it.
    std::string Hex();

  private:
    void Block(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace veltrane::mail
