// Checks the fake news server's reading commands with Python's own NNTP
// client, so the administrator's tests run against a server that answers as
// real ones do.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "tests/support/newsadmin_fake_server.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::newsadmin {
namespace {

// Runs a Python NNTP client script against the fake news server and passes when the script finds
// each reply as it expects. The script takes the port as its only argument, stops at the first
// failed check with exit code 1, and prints its closing line only after QUIT is answered. The test
// looks for a Python that can still import nntplib, fills the server's state, starts it, and then
// runs the script as a child process, reading its output through a pipe. The group names, numbers
// and texts in the script mirror the state built in the test, so the two must change together.
constexpr const char* kScript = R"PY(
import sys, warnings
warnings.simplefilter("ignore")
import nntplib

port = int(sys.argv[1])
def check(cond, what):
    if not cond:
        print("FAILED: " + what)
        sys.exit(1)

s = nntplib.NNTP("127.0.0.1", port, timeout=20)
check(s.getwelcome().startswith("200"), "welcome " + s.getwelcome())
check("READER" in s.getcapabilities(), "capabilities")

resp, groups = s.list()
names = {g.group: g for g in groups}
check(set(names) == {"comp.test", "alt.empty"}, "list " + repr(groups))
check((names["comp.test"].first, names["comp.test"].last) == ("1", "3"), "list numbers")
check(names["alt.empty"].flag == "n", "posting flag")

resp, count, first, last, name = s.group("comp.test")
check((count, first, last, name) == (3, 1, 3, "comp.test"), "group " + resp)

resp, overviews = s.xover(1, 3)
check([n for n, _ in overviews] == [1, 2, 3], "xover numbers")
check(overviews[1][1]["subject"] == "Dots", "xover subject")
check(overviews[1][1]["from"] == "bob@example.org", "xover from")
check(overviews[1][1]["message-id"] == "<2@fake>", "xover id")

resp, info = s.article(2)
lines = [l.decode() for l in info.lines]
check(info.number == 2 and info.message_id == "<2@fake>", "article " + resp)
check("Subject: Dots" in lines, "article header")
blank = lines.index("")
check(lines[blank + 1:] == [".hidden", "..two", "end"], "article body " + repr(lines))

resp, info = s.head(2)
check(resp.startswith("221") and "" not in [l.decode() for l in info.lines], "head")
resp, info = s.body(2)
check([l.decode() for l in info.lines] == [".hidden", "..two", "end"], "body")

try:
    s.article(99)
    check(False, "missing article accepted")
except nntplib.NNTPTemporaryError as e:
    check(str(e).startswith("423"), "missing article " + str(e))
try:
    s.group("no.such.group")
    check(False, "missing group accepted")
except nntplib.NNTPTemporaryError as e:
    check(str(e).startswith("411"), "missing group " + str(e))

resp, count, first, last, name = s.group("alt.empty")
check(count == 0 and last < first, "empty group")
check(s.quit().startswith("205"), "quit")
print("NNTP CHECK OK")
)PY";

// The shell's exit status answers the question: it is non-zero both when the import fails and when
// there is no such interpreter. The name goes into the command unquoted, so it must be one plain
// shell word.
bool HasNntplib(const std::string& python) {
    std::string command = python + " -W ignore -c 'import nntplib' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Tries the fixed path before whatever PATH gives. An empty result means neither can import the
// module, and the test is then skipped instead of failing.
std::string FindPython() {
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (HasNntplib(candidate)) return candidate;
    return {};
}

TEST(FakeNewsServer, ReadingCommandsSatisfyPythonsNntpClient) {
    std::string python = FindPython();
    if (python.empty()) GTEST_SKIP() << "no Python with nntplib";

    fake::State state;
    fake::Newsgroup group{"comp.test"};
    group.Add(
        {"Hello", "alice@example.org", "Mon, 14 Dec 2026 09:00:00 +0000", "<1@fake>", {"hi"}});
    // NNTP doubles a leading dot on the wire, so ".hidden" travels as "..hidden" and "..two" as
    // "...two". The client strips one dot again, and the script compares with the lines as they
    // stand here.
    group.Add({"Dots",
               "bob@example.org",
               "Mon, 14 Dec 2026 09:01:00 +0000",
               "<2@fake>",
               {".hidden", "..two", "end"}});
    group.Add({"Third", "carol@example.org", "Mon, 14 Dec 2026 09:02:00 +0000", "<3@fake>", {"x"}});
    state.groups.push_back(group);
    fake::Newsgroup empty{"alt.empty"};
    // Numbering has moved on although the group holds no article. The script wants a count of 0
    // and a last number below the first.
    empty.nextNumber = 5;
    empty.settings["Post"] = "N";
    state.groups.push_back(empty);
    fake::Behaviour behaviour;
    behaviour.chunk = 7;  // replies in small pieces, as a slow link delivers them
    fake::Server server(state, behaviour);

    test::TempFolder folder;
    folder.WriteFile("check.py", kScript);
    // The client's own 20 seconds bound single socket waits; the outer 60 bound the whole run.
    // Error output is merged so that a Python traceback appears in the failure text.
    std::string command = "timeout 60 " + python + " " + folder.Path("check.py") + " " +
                          std::to_string(server.Port()) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // The pipe is read to its end first, so the child cannot block on a full pipe while this waits
    // for it.
    int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("NNTP CHECK OK"), std::string::npos) << output;
}

}  // namespace
}  // namespace veltrane::newsadmin
