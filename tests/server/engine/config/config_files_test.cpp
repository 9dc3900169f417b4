// The configuration file set as a whole: folders, order and failure rules,
// and the sample base directory shipped with the sources.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/des.h"
#include "tests/server/engine/config_fixture.h"

namespace veltrane::engine::testing {
namespace {

TEST_F(ConfigTest, SmallestSetReadsAndSetsTheFolders) {
    ASSERT_EQ(Read(), 0);
    const std::string base = base_.path() + "/";
    EXPECT_EQ(state_.folders[kBaseDir], base);
    EXPECT_EQ(state_.folders[kConfigDir], base + "config/");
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
    RemoveConfig("VELTRANE.DAT");
    Config("veltrane.dat", "PrimaryDomain=a.test\nPostmasterAddress=pm@a.test\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(state_.primaryDomain.Value(), "a.test");
}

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

TEST_F(ConfigTest, MissingConfigFolderIsNeverCreated) {
    std::filesystem::remove_all(base_.Path("config"));
    EXPECT_EQ(Read(), -1);
    EXPECT_FALSE(std::filesystem::exists(base_.Path("config")));
}

TEST_F(ConfigTest, CorruptUsersDatFailsAndStopsTheReading) {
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
    for (const char* line : {"HostedDomain=,Enabled\r\n", "RemoteDomain=,Enabled,relay.test\r\n"}) {
        SCOPED_TRACE(line);
        Config("DOMAIN.DAT", std::string("HostedDomain=a.test,Enabled\r\n") + line);
        Config("USERS.DAT", "UserAccount=alice,,,,Enabled\r\n");
        EXPECT_EQ(Read(), -1);
        EXPECT_TRUE(Logged(std::string(line[0] == 'H' ? "Hosted" : "Remote") +
                           " domain line without a domain name in DOMAIN.DAT"));
        EXPECT_TRUE(Logged("Veltrane: DOMAIN.DAT holds a domain line without a domain name"));
        EXPECT_FALSE(Logged("memory"));
        EXPECT_EQ(state_.users->UserCount(), 0u);
        Reset();
    }
}

TEST_F(ConfigTest, SampleBaseDirectoryLoadsCompletely) {
    namespace fs = std::filesystem;
    // This file sits in tests/server/engine/config/ of the source tree.
    const fs::path sample = fs::path(__FILE__).parent_path() / "../../../../sample/base";
    ASSERT_TRUE(fs::is_directory(sample)) << sample;
    fs::copy(sample, base_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    ASSERT_EQ(Read(), 0);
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
    EXPECT_FALSE(Logged("Warning!"));
    EXPECT_EQ(state_.antiRelay->Size(), 1u);
    EXPECT_EQ(state_.antiRelay->CheckIpSecurity("127.0.0.1"), 0);
    EXPECT_EQ(state_.antiRelay->CheckIpSecurity("10.0.0.1"), 1);

    auto alice = state_.users->ResolveAlias("postmaster");
    ASSERT_TRUE(alice.has_value());
    EXPECT_EQ(alice->accountName, "alice");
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
