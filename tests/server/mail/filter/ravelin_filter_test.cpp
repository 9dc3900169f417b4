/*
 * Checks the attachment filter from its small helpers up to its effect on a mail store. Decoders
 * and name matching come first, then the walk that cuts or replaces sections of a text in memory,
 * then the same walk through an open file with copies stored beside it. Later tests use a mail
 * fixture and read alerts, forwards and replies back from its Outbox folder. The last ones put
 * those messages in a caller's batch, and kill a child process at chosen steps to see that
 * recovery and a second run finish the work. Many expectations compare exact bytes, so the message
 * builders and the expected texts have to change together.
 */
#include "server/mail/filter/ravelin_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "tests/server/mail/fault_points.h"
#include "tests/support/sys_fifo_guard.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/sys_thread_time.h"

namespace veltrane::mail {
namespace {

// The rule has one type set, which matches names ending in .exe in any case. With remove set,
// method 0 cuts the section out and method 1 puts the text of the replacement file in its place.
engine::RavelinRuleDef ExeRule(bool remove, int method,
                               std::optional<std::string> replacement = {}) {
    engine::RavelinRuleDef rule;
    rule.name = "Block";
    engine::RavelinTypeSet set;
    set.ruleName = "Block";
    set.fileNamePatterns = {"*.exe"};
    set.remove = remove;
    set.removalMethod = method;
    set.replacementFile = replacement;
    rule.typeSets.push_back(set);
    return rule;
}

// A type set that stores what it matches, at the place and by the naming
// given (a configured place in path).
engine::RavelinTypeSet StoringSet(int place, int naming, std::optional<std::string> path = {}) {
    // Built on ExeRule with removal off, so the set still matches *.exe by name.
    engine::RavelinTypeSet set = ExeRule(false, 0).typeSets[0];
    set.skipStoring = false;
    // Place 0 is the folder Attach beside the message, 1 a folder beside it with the message's own
    // name, and 2 the configured path.
    set.storagePlace = place;
    // Naming 0 keeps the attachment's own name while it is free; 1 goes straight to a generated
    // name.
    set.naming = naming;
    set.storagePath = std::move(path);
    return set;
}

// A section whose body (text that outlives it) goes unencoded, under the
// attachment's name.
RavelinSection PlainSection(std::string_view body, std::optional<std::string> attachmentName) {
    RavelinSection section;
    section.header = "Content-Transfer-Encoding: 7bit\r\n";
    section.body = body;
    section.attachmentName = std::move(attachmentName);
    return section;
}

// Two parts between XX delimiters: a plain text "hello" and the one given. secondHeader must end
// in its own line break, since the one added here is the empty line that closes the header. The
// sender a@b turns up again in the alert's text.
std::string Multipart(const std::string& secondHeader, const std::string& secondBody) {
    return "From: a@b\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; "
           "boundary=\"XX\"\r\n\r\n"
           "preamble\r\n--XX\r\nContent-Type: text/plain\r\n\r\nhello\r\n--XX\r\n" +
           secondHeader + "\r\n" + secondBody + "\r\n--XX--\r\n";
}

TEST(RavelinDecoders, Base64QuotedPrintableAndDotStuffing) {
    // Line breaks inside base64 are skipped: the two halves give "Hel" and "lo!".
    EXPECT_EQ(DecodeBase64("SGVs\r\nbG8h"), "Hello!");
    EXPECT_EQ(DecodeBase64("SGk="), "Hi");
    // The padding ends the data. Without that, the letters of the delimiter line after it would be
    // decoded as well, as X is in the base64 alphabet.
    EXPECT_EQ(DecodeBase64("SGVsbA==\r\n--XX"), "Hell");
    EXPECT_EQ(DecodeBase64("!!@@##"), "");
    // The encoded =0D=0A becomes a real line break, while the = at the end of a line is a soft
    // break that vanishes together with it and joins b and c.
    EXPECT_EQ(DecodeQuotedPrintable("=41=0D=0Ab=\r\nc"), std::string("A\r\nbc"));
    // An = without two hex digits after it stays as it is, and lower-case digits count as hex.
    EXPECT_EQ(DecodeQuotedPrintable("=4G and =e9"), "=4G and \xe9");
    EXPECT_EQ(DecodeQuotedPrintable("x="), "x=");
    // Undoes SMTP dot stuffing: a line that starts with two dots loses one, and a line of a single
    // dot is kept.
    EXPECT_EQ(DecodePlain("a\r\n..b\r\n.\r\n"), "a\r\n.b\r\n.\r\n");
    // Quoted-printable text loses the stuffed dot too: "..=41" becomes ".A", not "..A".
    EXPECT_EQ(DecodeQuotedPrintable("..=41"), ".A");
}

TEST(RavelinParameters, NamesAndPatterns) {
    EXPECT_EQ(GetMimeParameter("filename", "attachment; filename=\"Run.EXE\""), "Run.EXE");
    // Without quotes the value loses its leading space and ends at the semicolon, which leaves
    // "a"; in quotes, as in the next line, the semicolon belongs to the name.
    EXPECT_EQ(GetMimeParameter("name", "text/plain; charset=x; name= a;b.txt"), "a");
    EXPECT_EQ(GetMimeParameter("name", "x; name=\"a;b.txt\""), "a;b.txt");
    EXPECT_FALSE(GetMimeParameter("name", "text/plain"));
    // With a name in both headers the filename of Content-Disposition wins, although it comes
    // second and stands on a folded line.
    EXPECT_EQ(GetAttachmentName("Content-Type: application/x; name=t.bin\r\n"
                                "Content-Disposition: attachment;\r\n filename=d.exe\r\n"),
              "d.exe");
    // Matching ignores case. "*.*" takes a name without a dot but not an empty one, and "*.exe"
    // needs the dot, so plain "exe" does not match.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {{"invoice*", "INVOICE-2.pdf", true},
                 {"invoice*", "invoice", true},
                 {"invoice*", "inv", false},
                 {"*.*", "x", true},
                 {"*.*", "", false},
                 {"*.exe", "RUN.Exe", true},
                 {"*.exe", "exe", false},
                 {"a.txt", "A.TXT", true}};
    for (const auto& c : cases)
        EXPECT_EQ(MatchFileNamePattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    EXPECT_TRUE(MatchTypeSpec("image/*", "image/gif"));
    EXPECT_TRUE(MatchTypeSpec("*", "text/plain"));
    // Without a star the whole type has to be equal; a mere prefix is not enough.
    EXPECT_FALSE(MatchTypeSpec("image/gif", "image/gifx"));
    // What comes up to the last slash or backslash is dropped, so a name cannot lead out of the
    // folder. If ".." is what remains the result is empty, and there is no name of its own to
    // store under.
    EXPECT_EQ(CleanAttachmentName("..\\..\\evil.exe"), "evil.exe");
    EXPECT_EQ(CleanAttachmentName("a/b/.."), "");
    EXPECT_EQ(CleanAttachmentName("x\x01y\r\n.txt"), "xy.txt");
    // A cleaned name is cut to 128 bytes, here from 300.
    EXPECT_EQ(CleanAttachmentName(std::string(300, 'a')).size(), 128u);
}

TEST(RavelinWalk, CutsMatchingSectionWithItsDelimiterLine) {
    auto rule = ExeRule(true, 0);
    RavelinRun run;
    run.rule = &rule;
    int triggered = 0;
    // The actions see the section as it was found, with its name and type already read from the
    // header, and run once for the one match.
    run.actions = [&](const RavelinSection& s, const engine::RavelinTypeSet&) {
        ++triggered;
        EXPECT_EQ(s.attachmentName, "Run.EXE");
        EXPECT_EQ(s.type, "application/octet-stream");
    };
    std::string message = Multipart(
        "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
        "filename='Run.EXE'"
        "\r\nContent-Transfer-Encoding: base64\r\n",
        "TVo=");
    // The single quotes are part of the name and so it does not end in .exe.
    EXPECT_FALSE(RunRavelinText(message, run));
    // The same part with double quotes: these are taken off, the name becomes Run.EXE and matches
    // *.exe without case.
    message = Multipart(
        "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
        "filename=\"Run.EXE\""
        "\r\nContent-Transfer-Encoding: base64\r\n",
        "TVo=");
    EXPECT_TRUE(RunRavelinText(message, run));
    EXPECT_EQ(triggered, 1);
    // The "--XX" line that opened the section has gone with it. Had it stayed, an empty part would
    // stand before the closing "--XX--".
    EXPECT_EQ(
        message,
        "From: a@b\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "preamble\r\n--XX\r\nContent-Type: text/plain\r\n\r\nhello\r\n--XX--\r\n");
}

TEST(RavelinWalk, ReplacesOnceNestedMessagesAndSinglePart) {
    test::TempFolder folder;
    {
        std::ofstream out(folder.path() + "/repl.txt", std::ios::binary);
        // The replacement brings its own header and empty line, as it stands where the section's
        // header stood. The two %% words are filled in because expandReplacement is set below.
        out << "Content-Type: text/plain\r\n\r\nRemoved %%AttachmentName (%%MIMEtype)\r\n";
    }
    auto rule = ExeRule(true, 1, std::string("repl.txt"));
    rule.typeSets[0].mimeTypes = {"text/*"};  // the replacement matches again
    rule.typeSets[0].fileNamePatterns = {"*.exe"};
    rule.typeSets[0].expandReplacement = true;
    RavelinRun run;
    // The run holds a pointer to the rule, so the changes made to the rule further down take
    // effect in the next run without setting it again.
    run.rule = &rule;
    run.resourceFolder = folder.path();
    std::string inner = Multipart("Content-Type: application/x; name=\"v.exe\"\r\n", "MZ");
    std::string message =
        "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=OUT\r\n\r\n--OUT\r\n"
        "Content-Type: message/rfc822\r\n\r\n" +
        inner + "--OUT--\r\n";
    // The type list is emptied for the first run, so that the name *.exe alone decides there and
    // "hello" in the attached message stays.
    rule.typeSets[0].mimeTypes = {};
    EXPECT_TRUE(RunRavelinText(message, run));
    // The section lies in a message attached to a multipart, so the walk has gone through both
    // layers; the outer closing delimiter must still be there afterwards.
    EXPECT_NE(message.find("Removed v.exe (application/x)"), std::string::npos);
    EXPECT_EQ(message.find("MZ"), std::string::npos);
    EXPECT_NE(message.find("--OUT--"), std::string::npos);
    rule.typeSets[0].mimeTypes = {"text/*"};
    // A section matches by type or by name. The text part goes for its type text/plain and v.exe
    // for its name, which makes two.
    std::string once = Multipart("Content-Type: application/x; name=\"v.exe\"\r\n", "MZ");
    EXPECT_TRUE(RunRavelinText(once, run));
    // Both sections are replaced once; the replacements, though they match, are not.
    std::size_t count = 0;
    for (std::size_t at = once.find("Removed"); at != std::string::npos;
         at = once.find("Removed", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_NE(once.find("Removed (unidentified attachment) (text/plain)"), std::string::npos);

    auto cut = ExeRule(true, 0);
    cut.typeSets[0].fileNamePatterns = {};
    cut.typeSets[0].mimeTypes = {"application/octet-stream"};
    run.rule = &cut;
    // A message without parts has no section that could be taken out of it, so the body is cut and
    // the header stays.
    std::string single = "Mime-Version: 1.0\r\nContent-Type: application/octet-stream\r\n\r\nbody";
    EXPECT_TRUE(RunRavelinText(single, run));
    EXPECT_EQ(single, "Mime-Version: 1.0\r\nContent-Type: application/octet-stream\r\n\r\n");
}

TEST(RavelinFile, EditsThroughTheOpenFileAndStoresDecodedCopy) {
    test::TempFolder folder;
    std::string path = folder.path() + "/0kqm5v7t.msg";
    // The length 11 is given because of the zero byte inside. The data has a line that starts with
    // a dot, which must come through unchanged: dot stuffing does not apply to decoded base64.
    std::string payload("MZ\x90\0\x03..\r\n.x", 11);
    // The message holds a name with "..", backslashes and evil.exe; the copy has to end up in
    // Attach as plain evil.exe.
    std::string message = Multipart(
        "Content-Type: application/octet-stream; name=\"..\\\\evil.exe\"\r\n"
        "Content-Transfer-Encoding: base64\r\n",
        "TVqQAAMuLg0KLng=");
    {
        std::ofstream out(path, std::ios::binary);
        // The 100 bytes after the closing delimiter stand for a tail that has to move up when the
        // section before it is cut.
        out << message << std::string(100, 'z');
    }
    auto rule = ExeRule(true, 0);
    rule.typeSets[0].skipStoring = false;
    rule.typeSets[0].storagePlace = 0;
    rule.typeSets[0].naming = 0;
    std::vector<std::string> stored;
    RavelinRun run;
    run.rule = &rule;
    // Storing is done by the caller's action, while the decoded data can still be read from the
    // section. The message's file name is passed for the case that a generated name is needed.
    run.actions = [&](const RavelinSection& s, const engine::RavelinTypeSet& t) {
        if (auto p = StoreAttachment(s, t, folder.path(), "0kqm5v7t.msg")) stored.push_back(*p);
    };
    // Opened for reading and writing, as the filter edits the message through this descriptor and
    // is not told the path.
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(RunRavelin(fd, run), 1);
    ::close(fd);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("evil"), std::string::npos);
    // The closing delimiter line has 8 bytes and the tail 100, so the file ends exactly there. A
    // file that was not shortened after the cut would keep old bytes past this point.
    EXPECT_EQ(text.str().size(), text.str().find("--XX--\r\n") + 8 + 100);
    // A second run with the same own name never overwrites the first copy.
    fd = ::open(path.c_str(), O_RDWR);
    std::string again = Multipart(
        "Content-Type: application/octet-stream; name=\"evil.exe\"\r\nContent-Transfer-Encoding: "
        "base64\r\n",
        "QUJD");
    // Written over the start of the file through the new descriptor; what the first run left
    // beyond its length stays behind it as tail.
    ASSERT_EQ(::pwrite(fd, again.data(), again.size(), 0), static_cast<ssize_t>(again.size()));
    EXPECT_EQ(RunRavelin(fd, run), 1);
    ::close(fd);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], folder.path() + "/Attach/evil.exe");
    // evil.exe is taken by the first run's copy, so the second goes under the message's name with
    // the first free number.
    EXPECT_EQ(stored[1], folder.path() + "/Attach/0kqm5v7t.000");
    std::ifstream first(stored[0], std::ios::binary);
    std::stringstream bytes;
    bytes << first.rdbuf();
    EXPECT_EQ(bytes.str(), payload);
}

// The type set's duplicate choice is kept, not applied: whatever it says, a
// file already there (here a link planted in its place) is never written
// through, and the copy goes under a generated name.
TEST(RavelinStore, EveryDuplicateChoiceKeepsTheFileThere) {
    for (int duplicates : {0, 1, 2}) {
        SCOPED_TRACE(duplicates);
        test::TempFolder folder;
        folder.WriteFile("outside.txt", "kept");
        folder.MakeFolder("Attach");
        // A store that opened report.pdf for writing would follow this link and change
        // outside.txt, which lies outside Attach.
        ASSERT_EQ(::symlink((folder.path() + "/outside.txt").c_str(),
                            (folder.path() + "/Attach/report.pdf").c_str()),
                  0);
        auto rule = ExeRule(false, 0);
        engine::RavelinTypeSet& set = rule.typeSets[0];
        set.skipStoring = false;
        set.storagePlace = 0;
        set.naming = 0;
        set.duplicateHandling = duplicates;
        RavelinSection section;
        section.header = "Content-Transfer-Encoding: 7bit\r\n";
        section.body = "new\r\n";
        section.attachmentName = "report.pdf";
        // Naming 0 tries report.pdf first, finds the link there and falls back to the generated
        // name ending in .000.
        auto stored = StoreAttachment(section, set, folder.path(), "0kqm5v7t.msg");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, folder.path() + "/Attach/0kqm5v7t.000");
        EXPECT_EQ(folder.ReadFile("outside.txt"), "kept");
        // With naming 1 the attachment's own name is not tried. Number 000 was used by the call
        // above, so 001 is next.
        set.naming = 1;
        EXPECT_EQ(StoreAttachment(section, set, folder.path(), "0kqm5v7t.msg"),
                  folder.path() + "/Attach/0kqm5v7t.001");
    }
}

// A generated name is the message's name and a number, whatever the
// attachment was called: in the folders beside the message the message's
// name keeps its dot, in a configured folder it loses it.
TEST(RavelinStore, GeneratedNamesAreTheMessagesNameAndANumber) {
    // The second path is what the same call gives when it is made again, with the first file in
    // place.
    struct Case {
        int place;
        std::optional<std::string> attachmentName;
        const char* first;
        const char* second;
    } cases[] = {
        {0, "report.pdf", "Attach/0kqm5v7t.000", "Attach/0kqm5v7t.001"},
        {0, std::nullopt, "Attach/0kqm5v7t.000", "Attach/0kqm5v7t.001"},
        {1, "report.pdf", "0kqm5v7t/0kqm5v7t.000", "0kqm5v7t/0kqm5v7t.001"},
        {2, "report.pdf", "keep/0kqm5v7t000", "keep/0kqm5v7t001"},
        {2, std::nullopt, "keep/0kqm5v7t000", "keep/0kqm5v7t001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        test::TempFolder folder;
        folder.MakeFolder("keep");
        // The configured path is passed for each place, but the expected names under places 0 and
        // 1 show that it counts for place 2 alone.
        const auto set = StoringSet(c.place, 1, folder.Path("keep"));
        const auto section = PlainSection("data", c.attachmentName);
        EXPECT_EQ(StoreAttachment(section, set, folder.path(), "0kqm5v7t.msg"),
                  folder.Path(c.first));
        EXPECT_EQ(StoreAttachment(section, set, folder.path(), "0kqm5v7t.msg"),
                  folder.Path(c.second));
        // Read back from the second file, to show that the copy was written and not merely named.
        EXPECT_EQ(folder.ReadFile(c.second), "data");
    }
}

// One run stores many copies of one name: each continues where the run's
// last copy left the numbers, files already there are stepped over and stay
// as they were, and a second run (no memory) still never overwrites.
TEST(RavelinStore, CopiesOfOneNameContinueTheRunsNumbersAndKeepWhatIsThere) {
    test::TempFolder folder;
    // The own name same.txt and the numbers 000 and 002 are taken from the start. The four copies
    // therefore get 001, 003, 004 and 005.
    folder.WriteFile("Attach/same.txt", "there before");
    folder.WriteFile("Attach/m.000", "zero");
    folder.WriteFile("Attach/m.002", "two");
    auto rule = ExeRule(false, 0);
    engine::RavelinTypeSet& set = rule.typeSets[0];
    set.skipStoring = false;
    set.storagePlace = 0;
    set.naming = 0;
    RavelinSection section;
    section.header = "Content-Transfer-Encoding: 7bit\r\n";
    section.attachmentName = "same.txt";
    // The memory of one run, shared by the calls below, from which each of them takes the number
    // to go on with.
    RavelinStoredNames names;
    std::vector<std::string> stored;
    for (const char* body : {"a", "b", "c", "d"}) {
        section.body = body;
        auto path = StoreAttachment(section, set, folder.path(), "m.msg", &names);
        ASSERT_TRUE(path.has_value());
        // Cuts off the temporary folder and its slash, so that the names compare without the
        // changing part.
        stored.push_back(path->substr(folder.path().size() + 1));
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"Attach/m.001", "Attach/m.003", "Attach/m.004",
                                                "Attach/m.005"}));
    // A file made behind the run's back, at the number it would take next.
    folder.WriteFile("Attach/m.006", "six");
    section.body = "e";
    // The remembered number 006 is only a first guess: the file found there pushes the copy on to
    // 007, and "six" stays as written.
    EXPECT_EQ(StoreAttachment(section, set, folder.path(), "m.msg", &names),
              folder.Path("Attach/m.007"));
    section.body = "f";
    // Without the memory the search begins anew, steps over 000 to 007 and takes 008.
    EXPECT_EQ(StoreAttachment(section, set, folder.path(), "m.msg"), folder.Path("Attach/m.008"));
    EXPECT_EQ(folder.ReadFile("Attach/same.txt"), "there before");
    EXPECT_EQ(folder.ReadFile("Attach/m.000"), "zero");
    EXPECT_EQ(folder.ReadFile("Attach/m.002"), "two");
    EXPECT_EQ(folder.ReadFile("Attach/m.006"), "six");
    EXPECT_EQ(folder.ReadFile("Attach/m.005"), "d");
}

// The filter's own places beside the message (A, M) are private whatever
// the umask; a configured folder's copies keep 0644 less the umask.
TEST(RavelinStore, ModesOfStoredCopiesAndTheFoldersMadeForThem) {
    // For the configured folder 0644 less 022 stays 0644, and less 027 gives 0640. For a private
    // place the mode is 0600 even under umask 0277, which by itself would leave 0400.
    struct Case {
        int place;
        const char* file;
        const char* madeFolder;  // nullptr: the filter makes none
        mode_t umask;
        mode_t fileMode;
    } cases[] = {
        {0, "Attach/run.exe", "Attach", 0, 0600}, {1, "m/run.exe", "m", 0, 0600},
        {1, "m/run.exe", "m", 0277, 0600},        {2, "keep/run.exe", nullptr, 0, 0644},
        {2, "keep/run.exe", nullptr, 022, 0644},  {2, "keep/run.exe", nullptr, 027, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + std::string(" umask ") + std::to_string(c.umask));
        test::TempFolder folder;
        folder.MakeFolder("keep");
        const auto set = StoringSet(c.place, 0, folder.Path("keep"));
        const auto section = PlainSection("MZ", "run.exe");
        // The umask belongs to the whole process, so it is put back right after the call and
        // before the assertions, one of which could leave the test early.
        const mode_t old = ::umask(c.umask);
        auto stored = StoreAttachment(section, set, folder.path(), "m.msg");
        ::umask(old);
        ASSERT_EQ(stored, folder.Path(c.file));
        struct stat info {};
        ASSERT_EQ(::stat(stored->c_str(), &info), 0);
        // The mask 07777 drops the file type from st_mode and keeps the permission bits with
        // setuid, setgid and sticky.
        EXPECT_EQ(info.st_mode & 07777, c.fileMode);
        if (c.madeFolder) {
            ASSERT_EQ(::stat(folder.Path(c.madeFolder).c_str(), &info), 0);
            // A folder made with a plain mkdir under umask 0277 would come out as 0500, in which
            // no copy could be created.
            EXPECT_EQ(info.st_mode & 07777, 0700u);
        }
    }
}

// Boundaries of one width, so that none is the start of another.
std::string Boundary(int level) {
    // Level 7 gives N0007. The width holds up to level 9999, far inside the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "N%04d", level);
    return text;
}

// Multiparts nested depth deep, a text part at each level and innermost at
// the bottom.
std::string NestedMultipart(int depth, const std::string& innermost) {
    // Built from the inside out: the deepest multipart holds innermost alone, and the loop then
    // wraps it level by level up to 1. depth has to be at least 1.
    std::string inner = "Content-Type: multipart/mixed; boundary=" + Boundary(depth) +
                        "\r\n\r\n--" + Boundary(depth) + "\r\n" + innermost + "\r\n--" +
                        Boundary(depth) + "--\r\n";
    for (int level = depth - 1; level >= 1; --level)
        inner = "Content-Type: multipart/mixed; boundary=" + Boundary(level) + "\r\n\r\n--" +
                Boundary(level) + "\r\nContent-Type: text/plain\r\n\r\nlevel " +
                std::to_string(level) + "\r\n--" + Boundary(level) + "\r\n" + inner + "\r\n--" +
                Boundary(level) + "--\r\n";
    // Mime-Version stands once, before the outermost Content-Type; the inner levels are parts and
    // do not repeat it.
    return "Mime-Version: 1.0\r\n" + inner;
}

// What the walk cannot look into is never delivered as it stands: it goes
// as the rule's first removing type set removes (cut, or replaced by its
// text), and it goes even under a rule that removes nothing. The rest stays.
TEST(RavelinWalk, SectionsItCannotScanAreRemovedAsTheRuleRemoves) {
    test::TempFolder folder;
    folder.WriteFile("repl.txt", "Content-Type: text/plain\r\n\r\n[unscanned %%MIMEtype]\r\n");
    // The walk of the multipart at the depth limit meets a nested one.
    const std::string deep = NestedMultipart(
        kRavelinMaxDepth + 3, "Content-Type: application/x; name=\"v.exe\"\r\n\r\nMZ");
    const std::string limit = Boundary(kRavelinMaxDepth);
    // The boundary of the first level that is refused. Its absence from the result shows that the
    // whole section went, not just its contents.
    const std::string tooDeep = "boundary=" + Boundary(kRavelinMaxDepth + 1);
    // Cut together with its delimiter line: the level above closes at once.
    const std::string deepCut =
        deep.substr(0, deep.find("--" + limit + "\r\nContent-Type: multipart")) +
        deep.substr(deep.find("--" + limit + "--"));
    // An attached message cut short: no empty line ends its header.
    const std::string head =
        "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "--XX\r\nContent-Type: text/plain\r\n\r\nhello\r\n";
    const std::string cutShort = head +
                                 "--XX\r\nContent-Type: message/rfc822\r\nContent-Type: "
                                 "application/x; name=\"w.exe\"\r\nMZ\r\n--XX--\r\n";
    // An attached message whose own type is an attached message.
    const std::string twice =
        head + "--XX\r\nContent-Type: message/rfc822\r\n\r\nContent-Type: message/rfc822\r\n\r\n" +
        Multipart("Content-Type: application/x; name=\"x.exe\"\r\n", "MZ") + "--XX--\r\n";
    struct Case {
        const char* name;
        int typeSet;  // 0 cut, 1 replace, 2 a replacement that cannot be read, 3 no removal
        const std::string& message;
        std::string gone;      // text that is gone
        std::string expected;  // the whole result, when given
        std::string added;     // text that takes the section's place
        // Actions run for a section that a type set matched. One that is removed because it could
        // not be scanned matched none, so 0 is expected for it.
        int actions;
    } cases[] = {
        {"too deep, cut", 0, deep, tooDeep, deepCut, "", 0},
        {"too deep, replaced", 1, deep, tooDeep, "", "[unscanned multipart/mixed]", 0},
        {"too deep, replacement unreadable", 2, deep, tooDeep, deepCut, "", 0},
        {"too deep, rule removes nothing", 3, deep, tooDeep, deepCut, "", 0},
        {"cut short, cut", 0, cutShort, "w.exe", head + "--XX--\r\n", "", 0},
        {"cut short, replaced", 1, cutShort, "w.exe", "", "[unscanned message/rfc822]", 0},
        {"message in a message", 0, twice, "x.exe", "", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::RavelinRuleDef rule;
        rule.name = "Block";
        engine::RavelinTypeSet keep;  // matches nothing here, removes nothing
        keep.fileNamePatterns = {"*.doc"};
        rule.typeSets.push_back(keep);
        engine::RavelinTypeSet set;
        set.fileNamePatterns = {"*.exe"};
        set.remove = c.typeSet != 3;
        // Choices 1 and 2 both ask for replacement, but none.txt does not exist. An unscannable
        // section is then cut, so case 2 expects the same text as case 0.
        set.removalMethod = c.typeSet == 1 || c.typeSet == 2 ? 1 : 0;
        if (set.removalMethod) set.replacementFile = c.typeSet == 1 ? "repl.txt" : "none.txt";
        set.expandReplacement = true;
        rule.typeSets.push_back(set);
        RavelinRun run;
        run.rule = &rule;
        run.resourceFolder = folder.path();
        int actions = 0;
        run.actions = [&](const RavelinSection&, const engine::RavelinTypeSet&) { ++actions; };
        std::string message = c.message;
        // The result is true under choice 3 as well: the message was changed although the rule
        // itself removes nothing.
        EXPECT_TRUE(RunRavelinText(message, run));
        EXPECT_EQ(message.find(c.gone), std::string::npos);
        EXPECT_EQ(message.find("MZ"), std::string::npos);
        if (!c.expected.empty()) {
            EXPECT_EQ(message, c.expected);
        }
        if (!c.added.empty()) {
            EXPECT_NE(message.find(c.added), std::string::npos);
        }
        EXPECT_EQ(actions, c.actions);
    }
}

// Cutting 50,000 small sections of a 10 MB message costs about what walking
// it without a match does (one pass): moving the tail once per cut section
// took a hundred times as long. Measured against that walk in this thread's
// processor time, so a slower build or a busy machine weighs on both alike.
TEST(RavelinWalk, CuttingManySectionsCostsOnePass) {
    std::string message = "Content-Type: multipart/mixed; boundary=Q\r\n\r\n";
    const std::string kept = "--Q\r\nContent-Type: text/plain\r\n\r\nkept\r\n";
    for (int i = 0; i < 50000; ++i)
        message += "--Q\r\nContent-Type: application/x; name=a.exe\r\n\r\n" +
                   std::string(100, 'A') + "\r\n" + kept;
    message += "--Q--\r\n";
    // The least processor time of three runs of the rule over a copy of the
    // message; the copy it leaves in `text`.
    auto measure = [&](const engine::RavelinRuleDef& rule, std::string& text) {
        // The least of three runs is taken, since a disturbance can make a run longer but not
        // shorter.
        return test::LeastOf(3, [&] {
            text = message;
            RavelinRun run;
            run.rule = &rule;
            bool changed = false;
            // The clock covers the run alone; the copy of the 10 MB message is made before it
            // starts.
            const double took = test::ThreadSecondsOf([&] { changed = RunRavelinText(text, run); });
            EXPECT_EQ(changed, text != message);
            return took;
        });
    };
    // A rule that matches nothing gives the cost of the bare walk, the yardstick for the cutting
    // run.
    auto matchNothing = ExeRule(true, 0);
    matchNothing.typeSets[0].fileNamePatterns = {"*.doc"};
    std::string walked;
    const double walk = measure(matchNothing, walked);
    EXPECT_EQ(walked, message);
    std::string cut;
    const double cutting = measure(ExeRule(true, 0), cut);
    // Five times the walk leaves room for the copying that cutting needs, and the added 0.05 s
    // keeps a very short walk from making the limit too tight. Moving the tail per section would
    // exceed it many times over.
    EXPECT_LT(cutting, 5 * walk + 0.05) << "walk " << walk << " s, cutting " << cutting << " s";
    std::string expected = "Content-Type: multipart/mixed; boundary=Q\r\n\r\n";
    for (int i = 0; i < 50000; ++i) expected += kept;
    EXPECT_EQ(cut, expected + "--Q--\r\n");
}

TEST(RavelinHostile, UnclosedDeepAndGarbageInputsEndCleanly) {
    auto rule = ExeRule(true, 0);
    rule.typeSets[0].mimeTypes = {"*"};
    RavelinRun run;
    run.rule = &rule;
    // There is no closing delimiter, so the section runs to the end of the text. It matches the
    // type "*" and is still cut, hence true.
    std::string unclosed =
        "Content-Type: multipart/mixed; boundary=Q\r\n\r\n--Q\r\nContent-Type: a/b\r\n\r\nxx";
    EXPECT_TRUE(RunRavelinText(unclosed, run));
    // A thousand levels that share one boundary, none of them closed. Each delimiter line could
    // belong to any level, which tries both the depth limit and the search for the end of a
    // section.
    std::string deep = "Content-Type: multipart/mixed; boundary=B\r\n\r\n";
    for (int i = 0; i < 1000; ++i)
        deep += "--B\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n";
    // Run on a copy, because deep is needed unchanged for the seeds below.
    std::string copy = deep;
    RunRavelinText(copy, run);
    std::string garbage =
        Multipart("Content-Type: a/b; name=x.exe\r\nContent-Transfer-Encoding: base64\r\n",
                  std::string("\x01\xff====\0\0", 9));
    RunRavelinText(garbage, run);

    // The fixed seed gives the same edits in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    const std::string seeds[] = {unclosed, garbage,
                                 Multipart("Content-Type: message/rfc822\r\n", deep)};
    for (int i = 0; i < 3000; ++i) {
        std::string m = seeds[static_cast<std::size_t>(i) % 3];
        int edits = 1 + static_cast<int>(random() % 8);
        // An erase can empty the text; the loop then ends, as the remainder by a size of zero is
        // undefined.
        for (int e = 0; e < edits && !m.empty(); ++e) {
            std::size_t at = random() % m.size();
            switch (random() % 3) {
                case 0:
                    m[at] = static_cast<char>(random());
                    break;
                case 1:
                    m.erase(at, random() % 16);
                    break;
                default:
                    // Inserts up to 31 bytes copied from the message itself, which can double
                    // parts of delimiters and headers where random bytes would hardly form one.
                    m.insert(at, m.substr(random() % m.size(), random() % 32));
                    break;
            }
        }
        // The result is not checked: returning without a crash or a hang is what the test asks
        // for.
        RunRavelinText(m, run);
    }
}

}  // namespace
}  // namespace veltrane::mail

#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

TEST(RavelinRuleLookupTest, FindsRuleWithoutCaseAndLeavesUnknownRulesAlone) {
    testing::MailFixture fixture;
    auto rule = ExeRule(true, 0);
    rule.typeSets[0].skipStoring = false;
    rule.typeSets[0].storagePlace = 0;
    rule.typeSets[0].virusScan = true;
    // The rule to switch to on an infection does not exist. That must cost no more than a log
    // line: the section is still stored, reported and removed.
    rule.typeSets[0].infectionRule = "nosuch";
    // The alert template is filled in from the filtered message.
    fixture.state.parseFrom.Write([](auto& l) { l = {"FROM:"}; });
    rule.typeSets[0].alert = true;
    rule.typeSets[0].alertAddress = "guard@far.example";
    rule.typeSets[0].alertFile = fixture.folder.path() + "/alert.txt";
    // %%Originator is filled from the message's From line, found through the FROM: entry above,
    // and gives a@b. The empty line in the template separates the alert's header from its body.
    fixture.folder.WriteFile("alert.txt",
                             "Subject: Blocked\r\n\r\n%%Originator sent %%AttachmentName\r\n");
    fixture.state.ravelinRules.Write([&](auto& rules) { rules.push_back(rule); });
    std::string path = fixture.folder.path() + "/users/ab12cd34.msg";
    std::string message = Multipart(
        "Content-Type: application/octet-stream; name=\"x.exe\"\r\nContent-Transfer-Encoding: "
        "base64\r\n",
        "QUJD");
    {
        std::ofstream out(path, std::ios::binary);
        out << message;
    }
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // An unknown or empty rule name returns 0 and leaves the file as it was, which is why the
    // third call still finds its section.
    EXPECT_EQ(RavelinRuleLookup(fixture.context, fd, path, "nosuch"), 0);
    EXPECT_EQ(RavelinRuleLookup(fixture.context, fd, path, ""), 0);
    // The rule is called "Block"; the lookup finds it without case.
    EXPECT_EQ(RavelinRuleLookup(fixture.context, fd, path, "BLOCK"), 1);
    ::close(fd);
    // No naming was set in this rule, and the copy goes under the generated name and not as x.exe.
    // QUJD decodes to ABC.
    std::ifstream stored(fixture.folder.path() + "/users/Attach/ab12cd34.000", std::ios::binary);
    std::stringstream bytes;
    bytes << stored.rdbuf();
    EXPECT_EQ(bytes.str(), "ABC");
    EXPECT_TRUE(fixture.Logged("Virus scan redirect rule not found, skipping virus check"));
    bool alerted = false;
    // The Outbox holds more than the alert's text, so its files are searched for the filled-in
    // line instead of being opened by name.
    for (const auto& entry :
         std::filesystem::directory_iterator(fixture.folder.path() + "/Outbox/")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        alerted = alerted || text.str().find("\r\n\r\na@b sent x.exe\r\n") != std::string::npos;
    }
    EXPECT_TRUE(alerted);
}

TEST(RavelinAlert, OutsideAddressGetsOutboxMessageWithRecipientList) {
    testing::MailFixture fixture;
    auto rule = ExeRule(true, 0);
    auto& set = rule.typeSets[0];
    RavelinSection section;
    section.type = "application/x";
    section.attachmentName = "v.exe";
    EXPECT_FALSE(SendRavelinAlert(fixture.context, section, set));  // alert off
    set.alert = true;
    set.alertAddress = "not an address";
    // An address that cannot be used is refused with false, so the two Outbox files counted below
    // come from the third call alone.
    EXPECT_FALSE(SendRavelinAlert(fixture.context, section, set));
    set.alertAddress = "guard@far.example";
    ASSERT_TRUE(SendRavelinAlert(fixture.context, section, set));
    std::string outbox = fixture.folder.path() + "/Outbox/";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outbox))
        names.push_back(entry.path().filename().string());
    // Directory order is not fixed. Sorting puts the message text first and its recipient list
    // second.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << names[0];
    std::ifstream list(outbox + names[1], std::ios::binary),
        body(outbox + names[0], std::ios::binary);
    std::stringstream listText, bodyText;
    listText << list.rdbuf();
    bodyText << body.rdbuf();
    // The list names the postmaster first and the alert's address second.
    EXPECT_EQ(listText.str(), "<PostMaster@example.com>\r\n<guard@far.example>\r\n");
    EXPECT_NE(bodyText.str().find("To: guard@far.example"), std::string::npos);
    // No alertFile was set, so the body is the built-in sentence.
    EXPECT_NE(bodyText.str().find("\r\n\r\nAn attachment was received.\r\n"), std::string::npos);
}

TEST(RavelinActions, ForwardWrapsTheSectionAndReplyUsesTheTemplate) {
    testing::MailFixture fixture;
    std::string templatePath = fixture.folder.path() + "/reply.txt";
    {
        std::ofstream out(templatePath, std::ios::binary);
        out << "Subject: Blocked\r\n\r\nYour file %%AttachmentName was removed.\r\n";
    }
    auto rule = ExeRule(true, 0);
    auto& set = rule.typeSets[0];
    set.forwardAddress = "keep@far.example";
    set.reply = true;
    set.replyFile = templatePath;
    RavelinSection section;
    std::string whole = "Content-Type: application/x; name=v.exe\r\n\r\nMZ";
    section.whole = whole;
    section.attachmentName = "v.exe";
    std::string starting = fixture.folder.path() + "/start.msg";
    {
        std::ofstream out(starting, std::ios::binary);
        // The reply has to go to this Reply-To address, which the call reads from the message's
        // own header.
        out << "Reply-To: sender@far.example\r\nSubject: x\r\n\r\nbody\r\n";
    }
    // Read-only is enough here: the message is read for its header and not edited.
    int fd = ::open(starting.c_str(), O_RDONLY);
    ASSERT_TRUE(ForwardRavelinSection(fixture.context, section, set));
    ASSERT_TRUE(SendRavelinReply(fixture.context, fd, section, set));
    ::close(fd);
    std::vector<std::string> messages;
    for (const auto& entry :
         std::filesystem::directory_iterator(fixture.folder.path() + "/Outbox/")) {
        // Skips the recipient lists that lie beside the messages, so that two texts remain.
        if (entry.path().extension() != ".MSG" && entry.path().extension() != ".msg") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        messages.push_back(text.str());
    }
    ASSERT_EQ(messages.size(), 2u);
    // Puts the forward before the reply, since directory order is not fixed and the checks below
    // go by position.
    std::sort(messages.begin(), messages.end(), [](const std::string& a, const std::string& b) {
        return a.find("Ravelin attachments") != std::string::npos &&
               b.find("Ravelin attachments") == std::string::npos;
    });
    EXPECT_NE(messages[0].find("Subject: Ravelin attachments"), std::string::npos);
    // The forward carries the section whole, its header included, and a line of dashes follows it
    // directly.
    EXPECT_NE(messages[0].find(whole + "\r\n------------"), std::string::npos);
    EXPECT_NE(messages[1].find("To: sender@far.example"), std::string::npos);
    EXPECT_NE(messages[1].find("Subject: Blocked\r\n\r\nYour file v.exe was removed."),
              std::string::npos);
    // This is the subject of the default reply; it must not appear when a template could be read.
    EXPECT_EQ(messages[1].find("Veltrane automatic reply"), std::string::npos);
}

// The replacement text and the reply's template are the administrator's
// files. A FIFO nobody writes to in the place of one would hold the filter
// for good: it, a device or a folder is refused at once and named in the
// log, and the filter does what it does when the file is missing: the
// section stays as it is, the reply goes out with its default text.
TEST(RavelinFiles, ATemplateThatIsNotRegularIsTakenAsMissing) {
    namespace fs = std::filesystem;
    const struct {
        const char* kind;
        // Puts something of its kind at the path; "missing" leaves the place empty and is the case
        // the others are measured against.
        std::function<void(const std::string&)> make;
    } kKinds[] = {
        {"missing", [](const std::string&) {}},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"device", [](const std::string& p) { fs::create_symlink("/dev/null", p); }},
        {"folder", [](const std::string& p) { fs::create_directory(p); }},
    };
    const std::string exe = Multipart("Content-Type: application/x; name=\"v.exe\"\r\n", "MZ");
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.kind);
        testing::MailFixture fixture;
        fixture.folder.MakeFolder("resource");
        const std::string path = fixture.folder.Path("resource/repl.txt");
        kind.make(path);
        // A missing file is not refused, merely absent, so the log line about a file that is not
        // regular is expected for the other three kinds.
        const bool refused = std::string(kind.kind) != "missing";

        auto rule = ExeRule(true, 1, "repl.txt");
        RavelinRun run;
        run.rule = &rule;
        run.resourceFolder = fixture.folder.Path("resource");
        std::string message = exe;
        test::WithoutWaitingOn(path, [&] { return RunRavelinText(message, run); });
        // With no text to put in, a section that matched by name stays. This differs from one that
        // cannot be scanned, which is cut when its replacement cannot be read.
        EXPECT_EQ(message, exe);
        EXPECT_EQ(fixture.Logged("refused, not a regular file", path), refused);

        auto& set = rule.typeSets[0];
        set.reply = true;
        // A relative name, looked for in the resource folder, as the log entry naming path shows
        // below.
        set.replyFile = "repl.txt";
        const int starting =
            fixture.OpenMessage("start.msg", "Reply-To: s@far.example\r\n\r\nx\r\n");
        RavelinSection section;
        section.attachmentName = "v.exe";
        // The reply must still be sent. Both calls run under the guard, because opening a FIFO
        // without a writer would otherwise block the test itself.
        EXPECT_TRUE(test::WithoutWaitingOn(
            path, [&] { return SendRavelinReply(fixture.context, starting, section, set); }));
        ::close(starting);
        std::string reply;
        for (const auto& name : fixture.Files("Outbox"))
            if (name.ends_with(".MSG")) reply = fixture.folder.ReadFile("Outbox/" + name);
        EXPECT_NE(reply.find("Subject: Veltrane automatic reply"), std::string::npos) << reply;
        // This line is logged for each of the four kinds, the missing file included.
        EXPECT_TRUE(fixture.Logged("Failed to open " + path));
    }
}

}  // namespace
}  // namespace veltrane::mail

#include <signal.h>
#include <sys/wait.h>

#include "server/mail/store/store_upkeep.h"

namespace veltrane::mail {
namespace {

// The files of a folder whose names end in the extension (any case).
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& extension) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // The size is tested first, as the subtraction after it would wrap for a shorter name. A
        // file called just ".MSG" does not count.
        if (entry.is_regular_file() && name.size() > extension.size() &&
            sys::EqualsNoCase(name.substr(name.size() - extension.size()), extension))
            found.push_back(entry.path().string());
    }
    return found;
}

std::string FileText(const std::string& path) {
    // A file that cannot be opened gives an empty string, not an error, so compare with an
    // expected text instead of testing for emptiness.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A message still being made (the SMTP session's, a delivered copy) is
// filtered where it is, and the messages the run makes join the caller's
// batch: nobody sees them until the caller commits it with the message, and
// a refused message takes them back.
TEST(RavelinRuleLookupTest, TheRunsMessagesJoinTheCallersBatch) {
    testing::MailFixture fixture;
    auto rule = ExeRule(true, 0);
    // The forward is the one message this run makes, hence the single path in the batch below.
    rule.typeSets[0].forwardAddress = "keep@far.example";
    fixture.state.ravelinRules.Write([&](auto& rules) { rules.push_back(rule); });
    const std::string path = fixture.folder.path() + "/Outbox/01abcd00.MSG";
    // Discarding comes first, since both rounds share the Outbox: a forward committed earlier
    // would be counted in the other round.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        // Written anew in each round, because the run before has cut the section out of it.
        fixture.folder.WriteFile("Outbox/01abcd00.MSG",
                                 Multipart("Content-Type: application/x; name=\"x.exe\"\r\n", "MZ"));
        const int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        MessageBatch batch;
        EXPECT_EQ(RavelinRuleLookup(fixture.context, fd, path, "Block", &batch), 1);
        ::close(fd);
        ASSERT_EQ(batch.Paths().size(), 1u);
        // While the batch is open the forward exists on disk under a receiving mark, which is what
        // keeps it out of sight.
        EXPECT_TRUE(sys::PathExists(CompanionPath(batch.Paths()[0], Companion::kReceivingMark)));
        if (commit)
            ASSERT_TRUE(batch.Commit());
        else
            batch.Discard();
        int forwards = 0;
        // The filtered message lies in the Outbox too, so forwards are told apart by the subject
        // in their text and not by counting files.
        for (const auto& message : FilesEndingIn(fixture.folder.path() + "/Outbox/", ".MSG"))
            forwards += FileText(message).find("Ravelin attachments") != std::string::npos;
        EXPECT_EQ(forwards, commit ? 1 : 0);
        EXPECT_TRUE(FilesEndingIn(fixture.folder.path() + "/Outbox/", ".LCC").empty());
    }
}

// A held mailbox message whose filter run is killed at one of its steps,
// then the start-up recovery and the run it queues: the message is the
// whole filtered text and its forward was sent once, whatever the step.
TEST(RavelinHeldMessage, AKillAtAnyStepOfTheReplacementLeavesItWholeAndForwardsOnce) {
    // No value means an undisturbed run, which must end in the same state as the killed ones.
    const std::optional<FaultPoint> steps[] = {std::nullopt,
                                               FaultPoint::kFilterWriteCopy,
                                               FaultPoint::kFilterFlushCopy,
                                               FaultPoint::kFilterCommitMessages,
                                               FaultPoint::kFilterReplace,
                                               FaultPoint::kFilterFlushFolder};
    for (const auto& step : steps) {
        SCOPED_TRACE(step ? static_cast<int>(*step) : -1);
        testing::MailFixture fixture;
        auto rule = ExeRule(true, 0);
        rule.typeSets[0].skipStoring = false;
        rule.typeSets[0].storagePlace = 0;
        rule.typeSets[0].forwardAddress = "keep@far.example";
        fixture.state.ravelinRules.Write([&](auto& rules) { rules.push_back(rule); });
        fixture.folder.MakeFolder("users/alice");
        const std::string mailbox = fixture.folder.path() + "/users/alice/";
        const std::string path = mailbox + "01abcd00.MSG";
        // Larger than what the filter leaves, so that a copy written over the
        // original would keep part of the old tail.
        const std::string original =
            Multipart("Content-Type: application/octet-stream; name=\"x.exe\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n",
                      std::string(20000, 'Q'));
        fixture.folder.WriteFile("users/alice/01abcd00.MSG", original);
        // The .LCK file marks the message as held, and .RVH carries the name of the rule still to
        // be run; recovery has to hand both path and name back.
        fixture.folder.WriteFile("users/alice/01abcd00.LCK", "lck");
        fixture.folder.WriteFile("users/alice/01abcd00.RVH", "Block");
        std::string expected = original;
        RavelinRun plain;
        plain.rule = &rule;
        // The same rule run over the text in memory, without actions, gives the bytes the file
        // must hold in the end.
        ASSERT_TRUE(RunRavelinText(expected, plain));

        if (step) {
            // The filter runs in a child, so the kill ends that process and leaves the test and
            // its temporary folder alive to look at the files.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Set after the fork, so the parent's own watcher stays unset and its recovery and
                // second run go undisturbed.
                testing::WatchFaultPoints([&](FaultPoint reached) {
                    if (reached == *step) ::raise(SIGKILL);
                });
                // If the step is not reached the child leaves by _exit with status 0, which the
                // parent reports. _exit also skips the destructors, so the child does not clear up
                // the parent's fixture.
                const int fd = ::open(path.c_str(), O_RDWR);
                (void)FilterHeldMessage(fixture.context, fd, path, "Block");
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the run was not killed at its step";
        }
        std::vector<std::pair<std::string, std::string>> queued;
        // Start-up recovery is given a callback that takes each held message with its rule. Here
        // they are gathered and run by hand afterwards.
        if (step) {
            (void)RecoverStore(fixture.context, [&](const std::string& p, const std::string& m) {
                queued.emplace_back(p, m);
            });
            // Whatever the step, the message must still be held and queued exactly once; otherwise
            // it would be released unfiltered or filtered twice.
            ASSERT_EQ(queued.size(), 1u) << "the message is still held after the kill";
        } else {
            queued.emplace_back(path, "Block");
        }
        // Opened by path only now, because the killed run may have put a new file in the place of
        // the old one.
        const int fd = ::open(queued[0].first.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        // Other outcomes are accepted, as a kill late in the run leaves less for the second one to
        // do; staying held is not.
        EXPECT_NE(FilterHeldMessage(fixture.context, fd, queued[0].first, queued[0].second),
                  RavelinOutcome::kKeptHeld);
        ::close(fd);
        ReleaseHeld(path);

        // Recovery may not leave the old text, a mixture or a shortened copy, so the whole file is
        // compared.
        EXPECT_EQ(FileText(path), expected);
        EXPECT_EQ(FilesEndingIn(mailbox, ".MSG"), std::vector<std::string>{path});
        for (const char* extension : {".LCK", ".LCC", ".RVH"})
            EXPECT_TRUE(FilesEndingIn(mailbox, extension).empty()) << extension;
        int forwards = 0;
        for (const auto& message : FilesEndingIn(fixture.folder.path() + "/Outbox/", ".MSG"))
            forwards += FileText(message).find("Ravelin attachments") != std::string::npos;
        // Neither lost nor doubled: a forward left uncommitted by the kill has to be taken back or
        // completed, not sent beside a new one.
        EXPECT_EQ(forwards, 1);
        EXPECT_TRUE(FilesEndingIn(fixture.folder.path() + "/Outbox/", ".LCC").empty());
        EXPECT_TRUE(FilesEndingIn(fixture.folder.path() + "/Outbox/", ".LCK").empty());
        // The working copies the filter makes on its way must be gone too, those left by the
        // killed run included.
        EXPECT_TRUE(std::filesystem::is_empty(fixture.folder.path() + "/work/"));
    }
}

}  // namespace
}  // namespace veltrane::mail
