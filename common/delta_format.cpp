/*
 * Builds and splits the texts of the delta file without touching the disk. Names and patterns
 * share the two extensions, so a file written under either name is matched by its pattern.
 */
#include "common/delta_format.h"

namespace veltrane::common {

namespace {
constexpr std::string_view kExtension = ".DLT";
constexpr std::string_view kTemporaryExtension = ".DL~";
}  // namespace

std::string DeltaFileName(std::string_view stem) {
    return std::string(stem).append(kExtension);
}

std::string DeltaTemporaryName(std::string_view stem) {
    return std::string(stem).append(kTemporaryExtension);
}

std::string DeltaFilePattern() {
    return std::string("*").append(kExtension);
}

std::string DeltaTemporaryPattern() {
    return std::string("*").append(kTemporaryExtension);
}

std::string DeltaLine(std::string_view verb, std::string_view name, std::string_view value) {
    std::string line;
    // The 4 covers two commas, CR and LF.
    line.reserve(verb.size() + name.size() + value.size() + 4);
    line.append(verb).append(",").append(name).append(",").append(value).append("\r\n");
    return line;
}

// Called twice, it takes a line apart: "SET,Name,a,b" gives "SET" and "Name,a,b", then "Name" and
// "a,b". The views point into the caller's text, which must outlive them.
std::optional<DeltaFields> SplitDeltaFields(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    return DeltaFields{text.substr(0, comma), text.substr(comma + 1)};
}

}  // namespace veltrane::common
