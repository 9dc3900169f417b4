// The names the server can hold an ETRN queue under. A queue's messages are
// kept in a folder of that name in the base directory's ETRN folder, so the
// server, which stores and runs the queue there, and the console, which
// takes the name where it is typed, refuse the same names.
#pragma once

#include <optional>
#include <string_view>

namespace veltrane::common {

// Why no folder of the ETRN folder can hold the queue (a name that is empty,
// would leave the folder or name the folder itself), or nothing.
inline std::optional<std::string_view> EtrnQueueNameProblem(std::string_view name) {
    if (name.empty()) return "no name";
    if (name.find_first_of("/\\") != std::string_view::npos)
        return "a \"/\" or \"\\\", which would put the queue outside the ETRN folder";
    if (name.find("..") != std::string_view::npos)
        return "\"..\", which would put the queue outside the ETRN folder";
    if (name == ".") return "only \".\", which names the ETRN folder itself";
    return std::nullopt;
}

}  // namespace veltrane::common
