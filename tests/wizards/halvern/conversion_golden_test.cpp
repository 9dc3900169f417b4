// Converts a whole older configuration (data/old) and compares every new file
// with its reference (data/ref). VELTRANE_UPDATE_GOLDEN=1 rewrites the
// references; review the difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/setting.h"
#include "platform/sys/path.h"
#include "tests/support/sys_temp_folder.h"
#include "wizards/halvern/converter.h"
#include "wizards/halvern/upgrade.h"

namespace veltrane::wizards {
namespace {

namespace fs = std::filesystem;

// Taken from this source's own path as given to the compiler, so the tests find their data beside
// the source. A relative path there is resolved against the working directory of the test run.
const fs::path kData = fs::path(__FILE__).parent_path() / "data";

// Keeps copies of the texts, because the conversion reports while the Converted constructor runs,
// before a test can look at anything.
class RecordingObserver : public ConversionObserver {
  public:
    std::vector<std::string> statusLines, criticals;
    void StatusLine(const std::string& text) override { statusLines.push_back(text); }
    void CriticalError(const std::string& text) override { criticals.push_back(text); }
};

// The target is created first, so that fs::copy finds an existing directory and puts the contents
// of the source directly into it. With overwrite_existing a file already there is replaced;
// without it the copy would throw.
void CopyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// A finished conversion of the fixture in a folder of its own. The run holds a pointer to the
// observer member beside it, so an object of this type must stay where it was built: in a copy,
// the pointer would still lead to the first object's observer.
struct Converted {
    test::TempFolder base;
    ConversionRun run;
    RecordingObserver observer;
    // The old files are copied before the run, which works on the copy alone. That leaves data/old
    // unchanged, even for a test that goes on to swap files.
    Converted() {
        CopyTree(kData / "old", base.path());
        run.baseDirectory = base.path();
        run.observer = &observer;
        RunConversion(run);
    }
};

TEST(ConversionGolden, EveryConverterWritesItsReferenceFile) {
    Converted c;
    // The fixture holds faulty entries on purpose. They count as reported problems, which neither
    // fail the conversion nor reach the observer as critical errors.
    EXPECT_FALSE(c.run.conversionFailed);
    EXPECT_TRUE(c.run.problemsReported);
    EXPECT_TRUE(c.observer.criticals.empty());
    // Only the presence of the variable is tested, so setting it to 0 rewrites the references too.
    const bool update = std::getenv("VELTRANE_UPDATE_GOLDEN") != nullptr;
    const char* outputs[] = {"Veltrane.wz4", "alias.wz4",   "parse.wz4",   "schedule.wz4",
                             "connect.wz4",  "domain.wz4",  "users.wz4",   "replace.wz4",
                             "autocc.wz4",   "access.wz4",  "etrn.wz4",    "mailscan.wz4",
                             "userlink.wz4", "respond.wz4", "Ravelin.wz4", "mimetype.wz4",
                             "SYSM0001.wz4", "sysm0002.wz4"};
    for (const char* name : outputs) {
        std::string produced = c.base.ReadFile(std::string("config/") + name);
        fs::path ref = kData / "ref" / name;
        // In update mode the comparison is skipped for each file, while the checks before and
        // after the loop still apply.
        if (update) {
            fs::create_directories(ref.parent_path());
            // Binary mode keeps the CRLF line ends byte for byte; a text mode that translates them
            // would make the reference differ from the output.
            FILE* f = std::fopen(ref.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(produced.data(), 1, produced.size(), f);
            std::fclose(f);
            continue;
        }
        FILE* f = std::fopen(ref.c_str(), "rb");
        ASSERT_NE(f, nullptr) << name;
        std::string expected;
        char chunk[4096];
        // Appending by the count read keeps zero bytes and a short last chunk right: a file of
        // 5000 bytes comes in as 4096, then 904, then 0, which ends the loop.
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            expected.append(chunk, n);
        std::fclose(f);
        EXPECT_EQ(produced, expected) << name;
    }
    EXPECT_FALSE(c.base.Exists("config/SYSM0001.OLD.wz4"));

    // The upgrade log lists events, then problems, each in list order.
    std::string log = UpgradeLogText(c.run);
    // A search with rfind from position 0 can match only at the very start, so this is a test for
    // a prefix. The same form is used for the summaries.
    EXPECT_EQ(log.rfind("[Upgrade Log Events]\r\n\r\nUpgrade wizard started\r\n", 0), 0u);
    std::size_t errors = log.find("\r\n\r\n[Upgrade Log Errors]\r\n\r\n");
    ASSERT_NE(errors, std::string::npos);
    EXPECT_GT(log.find("\r\nNo alias entry for: AliasMap3\r\n"), errors);
}

// Every line the converter writes, list lines too, is a catalogued setting of
// its file under its key (in the letter case of the old file, as it was
// carried over); the entries it did not recognise and carried over
// as they were are not its own. Two switches keep their older names, which
// the readers take too; the Ravelin portal lines it carries are read by no
// program and not catalogued.
TEST(ConversionGolden, EveryLineWrittenIsCataloguedForItsFile) {
    Converted c;
    // These two are still looked up and must belong to the right file; just the comparison with
    // the setting's current key is left out for them.
    const std::set<std::string, std::less<>> olderNamesKept = {"EnableSMTPConnection",
                                                               "EnableSMTPExternal"};
    const std::set<std::string, std::less<>> uncatalogued = {
        "RavelinPortalFromSMTPLocalEnabled", "RavelinPortalFromSMTPRemoteEnabled",
        "RavelinPortalFromSMTPUnknownEnabled", "RavelinPortalFromSMTPUnknownRule"};
    for (const char* name :
         {"Veltrane.wz4", "alias.wz4", "parse.wz4", "schedule.wz4", "connect.wz4", "domain.wz4",
          "users.wz4", "replace.wz4", "autocc.wz4", "access.wz4", "etrn.wz4", "mailscan.wz4",
          "userlink.wz4", "respond.wz4", "Ravelin.wz4"}) {
        std::string text = c.base.ReadFile(std::string("config/") + name);
        // Without such a heading, find gives npos and the whole text is kept.
        text = text.substr(0, text.find("[Unrecognised entries"));
        // The catalogue names files by their .dat name, so alias.wz4 is compared as alias.dat,
        // without regard to letter case.
        const std::string file = fs::path(name).replace_extension(".dat").string();
        int lines = 0;
        for (std::size_t start = 0; start < text.size();) {
            // A last line without CRLF ends at the end of the text. The next start then lies two
            // past the size, which ends the loop.
            std::size_t end = std::min(text.find("\r\n", start), text.size());
            std::string line = text.substr(start, end - start);
            start = end + 2;
            std::size_t eq = line.find('=');
            if (line.empty() || line[0] == '[' || line[0] == ';' || eq == std::string::npos)
                continue;
            // Split at the first equals sign, so a value may hold others.
            std::string key = line.substr(0, eq);
            if (uncatalogued.contains(key)) continue;
            const common::Setting* setting = common::FindSetting(key);
            ASSERT_NE(setting, nullptr) << name << ": " << line;
            EXPECT_TRUE(sys::EqualsNoCase(setting->file, file)) << name << ": " << line;
            if (!olderNamesKept.contains(key)) {
                EXPECT_TRUE(sys::EqualsNoCase(setting->key, key)) << name << ": " << line;
            }
            // Counted so that an output with no settings fails below instead of passing with
            // nothing checked.
            ++lines;
        }
        EXPECT_GT(lines, 0) << name;
    }
}

TEST(ConversionGolden, ProblemsAndNotesOfTheFixture) {
    Converted c;
    const std::vector<std::string>& p = c.run.problems;
    // Compares whole entries, so a text that is only part of a problem line does not count as
    // found.
    auto has = [&](const std::string& line) {
        return std::find(p.begin(), p.end(), line) != p.end();
    };
    EXPECT_TRUE(has("No alias entry for: AliasMap3"));
    EXPECT_TRUE(has("Invalid alias map entry: AliasMap=broken"));
    EXPECT_TRUE(has("Invalid user account: EMailName=nobody"));
    EXPECT_TRUE(has("The following entries from 'Veltrane.dat' were unrecognised"));
    // An older name in another letter case is converted, as the readers take it.
    EXPECT_FALSE(has("pop_out=1110"));
    // An unrecognised entry is listed as a problem line of its own, after the heading checked
    // above. LogLevel is converted and so must not appear there.
    EXPECT_TRUE(has("SomethingNobodyKnows=42"));
    EXPECT_FALSE(has("LogLevel=3"));
    EXPECT_NE(c.run.transitionNotes.find(
                  "POP collectors no longer require bracketed separation indicators\r\n"),
              std::string::npos);
    EXPECT_NE(c.run.transitionNotes.find("Entries from 'users.dat' that were not recognised"),
              std::string::npos);
    // The run also keeps these two values from the files it reads; the alias converter needs them
    // to complete a postmaster address.
    EXPECT_EQ(c.run.postmasterName, "postmaster@example.com");
    EXPECT_EQ(c.run.primaryDomain, "example.com");
}

TEST(ConversionGolden, SwapPutsNewFilesInPlaceAndKeepsTheOldOnes) {
    Converted c;
    // Both texts are read before the swap, because afterwards the same name stands for other
    // contents.
    std::string oldUsers = c.base.ReadFile("config/USERS.DAT");
    std::string newUsers = c.base.ReadFile("config/users.wz4");
    std::vector<std::string> failures = SwapConvertedFiles(c.base.path());
    EXPECT_TRUE(failures.empty());
    // The new text takes over the old file's name in its own letter case, USERS.DAT and not
    // users.dat, and the old text moves to the .bwz name.
    EXPECT_EQ(c.base.ReadFile("config/USERS.DAT"), newUsers);
    EXPECT_EQ(c.base.ReadFile("config/USERS.bwz"), oldUsers);
    EXPECT_FALSE(c.base.Exists("config/users.wz4"));
    EXPECT_TRUE(c.base.Exists("config/MIMETYPE.DAT"));
    // Message templates go back to a .TXT name, unlike the .DAT files, and the old template is
    // kept as .bwz as well.
    EXPECT_EQ(c.base.ReadFile("config/SYSM0001.TXT"), "Subject: Welcome\r\n\r\nHello\r\n");
    EXPECT_TRUE(c.base.Exists("config/SYSM0001.bwz"));
    EXPECT_TRUE(c.base.Exists("config/sysm0002.TXT"));
    EXPECT_TRUE(c.base.Exists("config/SYSM0001.OLD"));  // not a template: untouched

    // The swap had no failures here, so the opening about problems comes from those the conversion
    // itself recorded.
    std::string summary = UpgradeSummaryText(c.run, failures);
    EXPECT_EQ(summary.rfind("Upgrade Wizard Summary\r\n\r\nSome problems were reported", 0), 0u);
}

}  // namespace
}  // namespace veltrane::wizards
