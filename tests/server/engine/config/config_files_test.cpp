// The configuration file set as a whole: folders, order and failure rules,
// and the sample base directory shipped with the sources.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>

#include "common/des.h"
#include "tests/server/engine/config_fixture.h"
#include "tests/support/sys_wait.h"

namespace veltrane::engine::testing {
namespace {

// Runs the reading of a whole configuration set against a base directory on disk and checks three
// things: the return code, the values left in state_ and the lines in the log. A test changes the
// set through Config(), RemoveConfig() or the file system, then calls Read(), which gives 0 for
// success and -1 for a failed start. Some files stop the reading at once, PARSE.DAT makes it fail
// while later files are still read, and others may be absent. Tests that loop over files call
// Reset() between turns, because state_, log_ and base_ are shared within a test.
TEST_F(ConfigTest, SmallestSetReadsAndSetsTheFolders) {
    ASSERT_EQ(Read(), 0);
    const std::string base = base_.path() + "/";
    EXPECT_EQ(state_.folders[kBaseDir], base);
    EXPECT_EQ(state_.folders[kConfigDir], base + "config/");
    // The VSCAN path carries no slash at its end, unlike the base, config and outbox paths, so
    // code that appends a file name to it has to add one.
    EXPECT_EQ(state_.folders[kVScanDir], base + "VSCAN");
    EXPECT_EQ(state_.folders[kOutboxDir], base + "Outbox/");
    for (const char* made : {"work", "VSCAN", "spool", "audit", "BadMsgs", "Outbox", "Safe",
                             "users", "UID", "domain"}) {
        EXPECT_TRUE(std::filesystem::is_directory(base + made)) << made;
    }
    EXPECT_TRUE(Logged("Read VELTRANE.DAT succeeded"));
    EXPECT_TRUE(Logged("Read TYPES.DAT succeeded"));
    EXPECT_TRUE(Logged("Could not open " + base + "config/USERS.DAT"));
}

TEST_F(ConfigTest, FileNamesAreFoundWithoutRegardToCase) {
    // The upper-case file has to go first, otherwise it could be the one found and the lower-case
    // name would prove nothing.
    RemoveConfig("VELTRANE.DAT");
    Config("veltrane.dat", "PrimaryDomain=a.test\nPostmasterAddress=pm@a.test\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(state_.primaryDomain.Value(), "a.test");
}

// Each of these files ends the start by itself, and the log names its full path.
TEST_F(ConfigTest, MissingFilesThatStopTheStart) {
    for (const char* name : {"VELTRANE.DAT", "CONNECT.DAT", "DOMAIN.DAT"}) {
        SCOPED_TRACE(name);
        RemoveConfig(name);
        EXPECT_EQ(Read(), -1);
        EXPECT_TRUE(Logged("Veltrane: Could not open " + base_.path() + "/config/" + name));
        EXPECT_TRUE(Logged("Critical errors were reported during initialization"));
        Reset();
    }
}

// The failure is remembered rather than acted on at once: the result is -1, yet the one account in
// USERS.DAT is held.
TEST_F(ConfigTest, MissingParseDatFailsButLaterFilesAreRead) {
    RemoveConfig("PARSE.DAT");
    Config("USERS.DAT", "UserAccount=alice,,,,Enabled\r\n");
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(state_.users->UserCount(), 1u);
}

TEST_F(ConfigTest, MissingOptionalFilesAreNoFailure) {
    // USERS.DAT, ALIAS.DAT, REPLACE.DAT, HTTP.DAT and the rest are absent here.
    EXPECT_EQ(Read(), 0);
    EXPECT_TRUE(Logged("Could not open ALIAS.DAT, no aliases will be defined"));
    EXPECT_TRUE(Logged("Respond.DAT open failed, no responders activated"));
}

// A missing config folder has to stay visible as a failure, so the reading must not leave an empty
// one behind.
TEST_F(ConfigTest, MissingConfigFolderIsNeverCreated) {
    std::filesystem::remove_all(base_.Path("config"));
    EXPECT_EQ(Read(), -1);
    EXPECT_FALSE(std::filesystem::exists(base_.Path("config")));
}

TEST_F(ConfigTest, CorruptUsersDatFailsAndStopsTheReading) {
    // The middle value of 1100 characters is over the 1023 a value may have, which makes the line
    // too long and the file corrupt.
    Config("USERS.DAT", "UserAccount=alice,,,,Enabled\r\nUserAccount=" + std::string(1100, 'b') +
                            "\r\nUserAccount=carol,,,,Enabled\r\n");
    Config("ALIAS.DAT", "AliasAccount=pm,alice\r\n");
    EXPECT_EQ(Read(), -1);
    EXPECT_TRUE(Logged("Veltrane: USERS.DAT initialization file is corrupt"));
    EXPECT_EQ(state_.users->AliasCount(), 0u);  // nothing after USERS.DAT was read
}

TEST_F(ConfigTest, CorruptStoppingFilesFail) {
    for (const char* name : {"VELTRANE.DAT", "CONNECT.DAT", "DOMAIN.DAT"}) {
        SCOPED_TRACE(name);
        // The same text serves all three files. It holds the required settings and a domain line,
        // so the overlong last line is what makes each of them fail.
        Config(name,
               "PrimaryDomain=a.test\nPostmasterAddress=pm@a.test\nHostedDomain=a.test,E\nX=" +
                   std::string(1500, 'x') + "\n");
        EXPECT_EQ(Read(), -1);
        EXPECT_TRUE(Logged(std::string("Veltrane: ") + name));
        Reset();
    }
}

// A domain line without a name stops the start-up, and the log says so.
TEST_F(ConfigTest, FailingDomainDatStopsBeforeUsers) {
    // A good domain line stands in front of each bad one, so the failure comes from the missing
    // name and not from an empty domain list.
    for (const char* line : {"HostedDomain=,Enabled\r\n", "RemoteDomain=,Enabled,relay.test\r\n"}) {
        SCOPED_TRACE(line);
        Config("DOMAIN.DAT", std::string("HostedDomain=a.test,Enabled\r\n") + line);
        Config("USERS.DAT", "UserAccount=alice,,,,Enabled\r\n");
        EXPECT_EQ(Read(), -1);
        EXPECT_TRUE(Logged(std::string(line[0] == 'H' ? "Hosted" : "Remote") +
                           " domain line without a domain name in DOMAIN.DAT"));
        EXPECT_TRUE(Logged("Veltrane: DOMAIN.DAT holds a domain line without a domain name"));
        // The cause must not be reported as a lack of memory.
        EXPECT_FALSE(Logged("memory"));
        EXPECT_EQ(state_.users->UserCount(), 0u);
        Reset();
    }
}

// Every file of the set: a FIFO nobody writes to, a folder or a device in
// its place is refused at once, named in the log, and read as missing.
TEST_F(ConfigTest, OnlyRegularFilesAreRead) {
    namespace fs = std::filesystem;
    // Required and optional files stand side by side here; what a missing one means is measured
    // for each name below instead of being listed.
    const char* const kFiles[] = {
        "config/PARSE.DAT",    "config/VELTRANE.DAT", "config/CONNECT.DAT", "config/SCHEDULE.DAT",
        "config/DOMAIN.DAT",   "config/USERS.DAT",    "config/ALIAS.DAT",   "config/REPLACE.DAT",
        "config/AUTOCC.DAT",   "config/SUBSCRBE.DAT", "config/RESPOND.DAT", "config/MAILSCAN.DAT",
        "config/ACCESS.DAT",   "config/ETRN.DAT",     "config/RAVELIN.DAT", "config/SYSM0001",
        "config/SYSM0002.TXT", "HTTP/RES/HTTP.DAT",   "HTTP/RES/TYPES.DAT"};
    const struct {
        const char* kind;
        // Puts something that is no regular file at the given full path. It returns void because
        // ASSERT_EQ can be used only in functions that do.
        std::function<void(const std::string&)> make;
    } kKinds[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::string& p) { fs::create_directory(p); }},
        {"device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
    };
    // Read() in a thread of its own: a reader caught in a FIFO is let go by
    // opening it for writing, so that the test fails instead of hanging.
    auto readWithin = [this](const std::string& path) {
        // The launch policy matters: without std::launch::async the call may be deferred until
        // get(), and wait_for() would then never report a time-out.
        auto reading = std::async(std::launch::async, [this] { return Read(); });
        if (reading.wait_for(test::kEventDeadline) == std::future_status::timeout) {
            ADD_FAILURE() << "the reading waited on " << path;
            // With O_NONBLOCK this open fails at once when no reader holds the FIFO, instead of
            // blocking the test too. Opening and closing the writing end gives a waiting reader
            // its end of file.
            int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        // Waits for the thread to end, so no reading is still using state_ when the caller goes
        // on.
        return reading.get();
    };
    auto prepare = [this] {
        // The log keeps its lines when the main file configures it as the
        // fixture did, so PARSE.DAT's refusal is still there to be seen.
        Config("VELTRANE.DAT",
               "PrimaryDomain=veltrane.test\r\nPostmasterAddress=postmaster@veltrane.test\r\n"
               "MaxOfflineLogMemory=1024\r\n");
        Config("AUTOCC.DAT", "AutoCC=list@veltrane.test,100000000,a@x.test\r\n");
        // The parent folder must exist before a FIFO, folder or link can be made at
        // HTTP/RES/HTTP.DAT or TYPES.DAT.
        fs::create_directories(base_.Path("HTTP/RES"));
    };
    for (const char* name : kFiles) {
        prepare();
        fs::remove(base_.Path(name));
        // The result with the file absent is the measure for the three kinds: -1 for a file such
        // as DOMAIN.DAT, 0 for one such as ALIAS.DAT.
        const int missing = Read();
        for (const auto& kind : kKinds) {
            SCOPED_TRACE(std::string(name) + " as a " + kind.kind);
            Reset();
            prepare();
            const std::string path = base_.Path(name);
            // prepare() may just have written this very file, as it does for VELTRANE.DAT and
            // AUTOCC.DAT, and mkfifo() fails on a name that exists.
            fs::remove(path);
            kind.make(path);
            // Counts the refusals that name this path. A count is compared before and after the
            // reading, because a line left by an earlier kind would satisfy a plain search.
            const auto refusals = [this, &path] {
                const auto lines = log_.OfflineLines();
                return std::count_if(lines.begin(), lines.end(), [&path](const std::string& l) {
                    return l.find("Configuration file refused, not a regular file") !=
                               std::string::npos &&
                           l.find(path) != std::string::npos;
                });
            };
            const auto before = refusals();
            EXPECT_EQ(readWithin(path), missing);
            EXPECT_GT(refusals(), before);
            // Removes the FIFO, the empty folder or the link itself; the device a link points to
            // is not touched.
            fs::remove(path);
        }
        Reset();
    }
}

// Administrators link the files to where they keep them.
TEST_F(ConfigTest, LinkedFilesAreRead) {
    namespace fs = std::filesystem;
    base_.WriteFile("kept/TYPES.DAT", "MimeType=text/plain,txt,Plain\r\n");
    base_.WriteFile("kept/VELTRANE.DAT",
                    "PrimaryDomain=linked.test\r\nPostmasterAddress=pm@linked.test\r\n");
    fs::create_directories(base_.Path("HTTP/RES"));
    fs::create_symlink(base_.Path("kept/TYPES.DAT"), base_.Path("HTTP/RES/TYPES.DAT"));
    // create_hard_link() fails when the target name exists, so the fixture's file is removed
    // first.
    RemoveConfig("VELTRANE.DAT");
    fs::create_hard_link(base_.Path("kept/VELTRANE.DAT"), base_.Path("config/VELTRANE.DAT"));
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(state_.primaryDomain.Value(), "linked.test");
    EXPECT_EQ(state_.mimeTypes.Snapshot().size(), 1u);
}

TEST_F(ConfigTest, SampleBaseDirectoryLoadsCompletely) {
    namespace fs = std::filesystem;
    // This file sits in tests/server/engine/config/ of the source tree.
    const fs::path sample = fs::path(__FILE__).parent_path() / "../../../../sample/base";
    ASSERT_TRUE(fs::is_directory(sample)) << sample;
    // The sample files replace those of the same name that the fixture wrote.
    fs::copy(sample, base_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    ASSERT_EQ(Read(), 0);
    // Even a missing optional file logs this text, so the sample has to hold the complete set.
    EXPECT_FALSE(Logged("Could not open"));
    EXPECT_EQ(state_.primaryDomain.Value(), "veltrane.test");
    EXPECT_EQ(state_.domains->LookupDomain("VELTRANE.test"), DomainLookup::Hosted);
    EXPECT_EQ(state_.listenPort[kSmtpListener].load(), 2525);
    EXPECT_EQ(state_.listenPort[kPopListener].load(), 1110);
    EXPECT_EQ(state_.listenPort[kKavrinListener].load(), 13976);
    for (int listener : {kPopListener, kSmtpListener, kKavrinListener}) {
        EXPECT_TRUE(state_.serviceEnabled[listener].load());
        EXPECT_TRUE(state_.bindSpecific[listener].load());
        EXPECT_EQ(state_.bindAddress[listener].Value(), "127.0.0.1");
    }
    EXPECT_FALSE(state_.allowSMTPRelaying.load());
    // Relaying is off and the anti-relay list has an entry, so neither of those warnings is due.
    EXPECT_FALSE(Logged("Warning!"));
    EXPECT_EQ(state_.antiRelay->Size(), 1u);
    // 0 lets the address pass and 1 refuses it: the local machine may relay, another host may not.
    EXPECT_EQ(state_.antiRelay->CheckIpSecurity("127.0.0.1"), 0);
    EXPECT_EQ(state_.antiRelay->CheckIpSecurity("10.0.0.1"), 1);

    auto alice = state_.users->ResolveAlias("postmaster");
    ASSERT_TRUE(alice.has_value());
    EXPECT_EQ(alice->accountName, "alice");
    // The check gives 1 for the right password and 0 for a wrong one, as bob's two checks below
    // show.
    EXPECT_EQ(CheckUserPassword(*alice, "alice-secret", false), 1);
    auto bob = state_.users->FindUser("bob");
    ASSERT_TRUE(bob.has_value());
    EXPECT_EQ(CheckUserPassword(*bob, "bob-secret", false), 1);
    EXPECT_EQ(CheckUserPassword(*bob, "alice-secret", false), 0);
    EXPECT_EQ(state_.kavrinPasswords.Snapshot().at(0).passwordLine, "kavrin-secret\r\n");
    EXPECT_EQ(state_.log.file, base_.path() + "/norvik.log");
    EXPECT_TRUE(std::filesystem::exists(base_.path() + "/norvik.log"));
}

}  // namespace
}  // namespace veltrane::engine::testing
