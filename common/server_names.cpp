#include "common/server_names.h"

#include "platform/sys/path.h"

namespace veltrane::common {
namespace {

// What a line without the name is, for the words of a refusal.
std::string_view LineWithout(ServerName kind) {
    switch (kind) {
        case ServerName::kAccount: return "an account line without a name";
        case ServerName::kAlias: return "an alias line without a name";
        case ServerName::kAliasTarget: return "an alias line without an account";
        case ServerName::kDomain: return "a domain line without a name";
        case ServerName::kEntry:
        case ServerName::kWholeValue: break;
    }
    return "";
}

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool IsBlankName(std::string_view name) {
    return name.find_first_not_of(' ') == std::string_view::npos;
}

bool ServerRefusesName(std::string_view name, ServerName kind) {
    return kind != ServerName::kEntry && kind != ServerName::kWholeValue && IsBlankName(name);
}

std::string ServerNameProblem(std::string_view name, ServerName kind) {
    if (IsBlankName(name)) {
        if (kind == ServerName::kEntry || kind == ServerName::kWholeValue)
            return "is empty or only blanks: the server reads no entry without a name";
        return "is empty or only blanks: the server will not start with " +
               std::string(LineWithout(kind));
    }
    for (char c : name) {
        if (IsControl(c))
            return "holds a tab, a line break or another control character, which no name "
                   "in the server's files can carry";
    }
    // The whole value keeps its commas; the reading of the file drops the
    // blanks that begin or end it.
    if (kind == ServerName::kWholeValue) {
        if (name.front() == ' ' || name.back() == ' ')
            return std::string(name.front() == ' ' ? "begins" : "ends") +
                   " with a blank, which the server drops when it reads the file, so the entry "
                   "it holds is not the one saved";
        return {};
    }
    if (name.find(',') != std::string_view::npos)
        return "holds a comma, which separates the fields of its line";
    // The target is the rest of its line: the file's reading drops the blanks
    // that end it, a live change keeps them, and blanks before it stay.
    if (kind == ServerName::kAliasTarget) {
        if (name.front() == ' ') return "begins with a blank, so the alias leads to no account";
        if (name.back() == ' ')
            return "ends with a blank, which the server drops when it reads the file, so the "
                   "name it holds is not the one saved";
        return {};
    }
    if (name.front() == ' ') {
        if (kind == ServerName::kEntry)
            return "begins with a blank, so the name the server reads is not the one saved";
        return "begins with a blank, which the server drops when it reads the file, so the name "
               "it holds is not the one saved";
    }
    if (name.back() == ' ') {
        if (kind == ServerName::kEntry)
            return "ends with a blank, which stays part of the name, so nothing the server is "
                   "given ever matches it";
        return "ends with a blank, which stays part of the name: no address or log-on ever "
               "matches it";
    }
    // A new account's mailbox folder under users has the account's name; the
    // server delivers into no mail store that leaves users or names a volume.
    if (kind == ServerName::kAccount) {
        if (name.find_first_of("/\\") != std::string_view::npos)
            return "holds a \"/\" or \"\\\", which would put its mailbox folder outside the "
                   "users folder";
        if (name.find("..") != std::string_view::npos)
            return "holds \"..\", which would put its mailbox folder outside the users folder";
        // The server takes a recipient's name only unquoted, where a blank
        // cannot stand: such an account logs on, but its mail goes to the
        // postmaster. Lines that already hold one are read as they stand.
        if (name.find(' ') != std::string_view::npos)
            return "holds a blank, which no mail address to the account can carry: its mail "
                   "would go to the postmaster";
        if (name == ".") return "is only \".\", which names the users folder itself";
        if (sys::NamesForeignVolume(name))
            return "holds a \":\" after its first letters, which would make its mailbox folder "
                   "a drive or volume";
    }
    return {};
}

std::string DomainNameProblem(std::string_view domain) {
    if (domain.find_first_of("/\\") != std::string_view::npos)
        return "holds a \"/\" or \"\\\", which no domain name holds and which would lead out "
               "of a folder named after it";
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
        domain.find("..") != std::string_view::npos)
        return "has an empty label (a dot at its start or end, or two dots together), which no "
               "domain name has";
    return {};
}

}  // namespace veltrane::common
