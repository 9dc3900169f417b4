// The names the server takes: an account's, an alias's, a domain's, the name
// that opens any other list line. The server reads a list line's value
// trimmed of blanks and splits it at its commas; a delta line's value it
// takes as it stands. So a name that is empty or only blanks leaves its line
// without a name (the server refuses to start over an account, alias or
// domain line without one), a blank before a name is lost when the file is
// read but kept by a live change, and a blank after it stays part of the
// name, which then no address or log-on reaches. An account's name holds no
// blank at all: mail reaches an account only by an unquoted address, which
// cannot carry one. Every program that takes a name for such a line (the
// console, the wizards) asks here.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::common {

// Where the name goes.
enum class ServerName : unsigned char {
    kAccount,      // USERS.DAT's account name, also its mailbox folder under users
    kAlias,        // ALIAS.DAT's alias name (before the line's first comma)
    kAliasTarget,  // ALIAS.DAT's target, the rest of the line
    kDomain,       // DOMAIN.DAT's hosted or remote domain name
    kEntry,        // the name that opens any other list line
    kWholeValue,   // an entry that is its line's whole value (a header field, an address)
};

// Why the server would refuse or never match `name`, as words that follow
// the name ("is empty or only blanks: ...", "holds a comma, ..."), or empty
// when it takes the name as given.
std::string ServerNameProblem(std::string_view name, ServerName kind);

// Why `domain` cannot stand as a domain name, the name of a folder and a
// value of a list at once, as words that follow the name, or empty when it
// can: it holds a "/" or "\", or a label is empty (a dot at either end, two
// dots together), so "..", "." and "../x" never pass.
std::string DomainNameProblem(std::string_view domain);

// Whether a configuration file holding a line with this name keeps the
// server from starting (an account, alias or domain line without a name).
bool ServerRefusesName(std::string_view name, ServerName kind);

// Whether the name is empty or only blanks: the line has no name.
bool IsBlankName(std::string_view name);

}  // namespace veltrane::common
