// The names the server takes, held against the reading of the lines that
// carry them: a name the rule lets through reads back as written, from the
// file and from a delta line alike; a name it refuses for its blanks does not.
#include "common/server_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/account_lines.h"
#include "common/ini_line.h"

namespace veltrane::common {
namespace {

struct NameCase {
    std::string name;
    ServerName kind;
    bool taken;
    bool refusesFile;  // the server does not start over the line
    std::string words;  // a part of the reason
};

const std::vector<NameCase> kCases = {
    {"gina", ServerName::kAccount, true, false, ""},
    // Mail reaches no account whose name holds a blank; other names may.
    {"frank smith", ServerName::kAccount, false, false, "holds a blank"},
    {"Gina Lo", ServerName::kAlias, true, false, ""},
    {"Gina Lo", ServerName::kEntry, true, false, ""},
    {"a.b", ServerName::kAccount, true, false, ""},
    {"", ServerName::kAccount, false, true, "server will not start with an account line"},
    {" ", ServerName::kAccount, false, true, "only blanks"},
    {"   ", ServerName::kAlias, false, true, "an alias line without a name"},
    {" ", ServerName::kAliasTarget, false, true, "an alias line without an account"},
    {" ", ServerName::kDomain, false, true, "a domain line without a name"},
    {" ", ServerName::kEntry, false, false, "reads no entry without a name"},
    {" gina", ServerName::kAccount, false, false, "begins with a blank"},
    {" gina", ServerName::kAlias, false, false, "begins with a blank"},
    {"gina ", ServerName::kAccount, false, false, "ends with a blank"},
    {"gina ", ServerName::kDomain, false, false, "no address or log-on"},
    {" gina", ServerName::kAliasTarget, false, false, "leads to no account"},
    {"gina ", ServerName::kAliasTarget, false, false, "drops when it reads the file"},
    {"gi,na", ServerName::kAlias, false, false, "comma"},
    {"gi,na", ServerName::kEntry, false, false, "comma"},
    {"gi\tna", ServerName::kAccount, false, false, "control character"},
    {"a/b", ServerName::kAccount, false, false, "outside the users folder"},
    {"a\\b", ServerName::kAccount, false, false, "outside the users folder"},
    {"..", ServerName::kAccount, false, false, "\"..\""},
    {"a..b", ServerName::kAccount, false, false, "\"..\""},
    {".", ServerName::kAccount, false, false, "users folder itself"},
    {"SYS:gina", ServerName::kAccount, false, false, "volume"},
    {" ", ServerName::kWholeValue, false, false, "reads no entry"},
    {" X-To", ServerName::kWholeValue, false, false, "begins with a blank"},
    {"X-To ", ServerName::kWholeValue, false, false, "ends with a blank, which the server drops"},
    {"a@b.test,c", ServerName::kWholeValue, true, false, ""},
    // Only an account's name becomes a folder.
    {"a/b", ServerName::kAlias, true, false, ""},
    {"a..b", ServerName::kDomain, true, false, ""},
};

TEST(ServerNames, RefusesWhatTheServerRefusesOrNeverMatches) {
    for (const NameCase& c : kCases) {
        SCOPED_TRACE("\"" + c.name + "\" kind " + std::to_string(static_cast<int>(c.kind)));
        const std::string problem = ServerNameProblem(c.name, c.kind);
        EXPECT_EQ(problem.empty(), c.taken) << problem;
        EXPECT_NE(problem.find(c.words), std::string::npos) << problem;
        EXPECT_EQ(ServerRefusesName(c.name, c.kind), c.refusesFile);
    }
}

// The account's line as the server's start-up reading and its live update
// take it.
std::string NameFromFile(const std::string& written) {
    std::string key = "UserAccount";
    std::string value = written + ",Gina L,gina";
    if (!TakeConfigFileLine(key, value)) return "<no setting>";
    return ReadUserAccountLine(value).accountName;
}
std::string NameFromDelta(const std::string& written) {
    return ReadUserAccountLine(written + ",Gina L,gina").accountName;
}

TEST(ServerNames, ATakenAccountNameReadsBackAsWrittenAndABlankOneAsNone) {
    for (const std::string name : {"gina", "a.b", "x"})
        ASSERT_TRUE(ServerNameProblem(name, ServerName::kAccount).empty()) << name;
    // A name a file already holds with a blank inside reads back as it stands.
    for (const std::string name : {"gina", "Gina Lo", "a.b", "x"}) {
        EXPECT_EQ(NameFromFile(name), name);
        EXPECT_EQ(NameFromDelta(name), name);
    }
    // A blank before the name: the file and a live change give two names.
    EXPECT_NE(NameFromFile(" gina"), NameFromDelta(" gina"));
    // Blanks alone: the file's line has no name, which the server refuses.
    EXPECT_EQ(NameFromFile("  "), "");
    // A blank after it stays, from either.
    EXPECT_EQ(NameFromFile("gina "), "gina ");
    EXPECT_EQ(NameFromDelta("gina "), "gina ");
}

}  // namespace
}  // namespace veltrane::common
