// A text member of fixed width, as the configuration files' settings and
// record fields are: it holds at most Width - 1 bytes (the width counts the
// terminator the files' consumers expect), and a longer value is cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrane::admin {

template <std::size_t Width>
class FixedText {
    static_assert(Width >= 2);

  public:
    static constexpr std::size_t kWidth = Width;

    FixedText() = default;
    FixedText(std::string_view text) { assign(text); }
    FixedText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    FixedText& operator=(const char* text) { return *this = std::string_view(text ? text : ""); }

    void assign(std::string_view text) { text_.assign(text.substr(0, Width - 1)); }

    const std::string& str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    operator std::string_view() const { return text_; }

    friend bool operator==(const FixedText& a, const FixedText& b) { return a.text_ == b.text_; }
    friend bool operator==(const FixedText& a, std::string_view b) { return a.text_ == b; }

  private:
    std::string text_;
};

}  // namespace veltrane::admin
