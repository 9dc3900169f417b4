/*
 * Exercises a registry kept in text files, one for each root, through RegistryKey handles. The
 * fixture points the store at a temporary folder, and the tests write through one handle, read
 * back through another, and look into the file where its format matters. A handle holds no private
 * copy of the values: later writes by others show through it, and it stops working once its key is
 * deleted.
 */
#include "platform/sys/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/sys_temp_folder.h"

namespace veltrane::sys {
namespace {

constexpr const char* kConfigKey = "Software\\Trenmoor\\Veltrane\\Config";

class RegistryTest : public ::testing::Test {
  protected:
    test::TempFolder temp_;
    // Must be declared after temp_, whose path it uses; members are built in this order and
    // destroyed in reverse.
    test::ScopedEnvironmentVariable root_{kRegistryRootVariable, temp_.Path("reg")};
};

TEST_F(RegistryTest, ValuesRoundTripWithoutRegardToCase) {
    EXPECT_EQ(RegistryStorePath(RegistryRoot::kMachine), temp_.Path("reg/machine.reg"));
    EXPECT_EQ(RegistryStorePath(RegistryRoot::kUser), temp_.Path("reg/user.reg"));

    Result<RegistryKey> missing = RegistryKey::Open(RegistryRoot::kMachine, kConfigKey);
    ASSERT_FALSE(missing.ok());
    // No store file has been written yet, and that reads as a missing key.
    EXPECT_EQ(missing.error().code, ENOENT);

    RegistryKey key = RegistryKey::Create(RegistryRoot::kMachine, kConfigKey).value();
    ASSERT_TRUE(key.WriteString("ConfigDir", "/srv/veltrane").ok());
    ASSERT_TRUE(key.WriteNumber("QuickRefCount", -3).ok());
    ASSERT_TRUE(key.WriteString("CONFIGDIR", "/srv/other").ok());  // the same value

    RegistryKey again =
        RegistryKey::Open(RegistryRoot::kMachine, "\\SOFTWARE\\trenmoor\\VELTRANE\\config\\")
            .value();
    // Case and the outer backslashes of the path asked for are ignored, and the handle reports the
    // spelling the key was created with.
    EXPECT_EQ(again.path(), kConfigKey);
    EXPECT_EQ(again.ReadString("configdir").value(), "/srv/other");
    EXPECT_EQ(again.ReadNumber("quickrefcount").value(), -3);
    // A value of the other type gives EINVAL, so callers can tell it from an absent one, which
    // gives ENOENT.
    EXPECT_EQ(again.ReadString("QuickRefCount").error().code, EINVAL);
    EXPECT_EQ(again.ReadNumber("ConfigDir").error().code, EINVAL);
    EXPECT_EQ(again.ReadString("Absent").error().code, ENOENT);
    // Creating the Config key made its parents openable as well.
    EXPECT_TRUE(RegistryKey::Open(RegistryRoot::kMachine, "Software\\Trenmoor").ok());

    // The user root is a store of its own.
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kUser, kConfigKey).ok());

    std::string text = temp_.ReadFile("reg/machine.reg");
    EXPECT_NE(text.find("[Software\\Trenmoor\\Veltrane\\Config]\n"), std::string::npos);
    // S: marks a string. The name keeps its first spelling, though the last write called it
    // CONFIGDIR.
    EXPECT_NE(text.find("ConfigDir=S:/srv/other\n"), std::string::npos);
    EXPECT_EQ(text.find("CONFIGDIR"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(temp_.Path("reg/machine.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, AnyBytesSurviveTheTextFormat) {
    RegistryKey key = RegistryKey::Create(RegistryRoot::kUser, "Odd]Key\\[x]").value();
    // The length is given so that the zero byte inside is kept; 25 counts the 24 characters
    // written and the closing zero. "%41" has to come back as these three characters and not as
    // "A", so a percent sign in the data must itself be escaped.
    const std::string awkward("line one\r\nS:=%41[]\x7f\t\0end", 25);
    ASSERT_TRUE(key.WriteString("name=with%equals", awkward).ok());
    // The empty name is a value name like the others.
    ASSERT_TRUE(key.WriteString("", "default value").ok());
    RegistryKey read = RegistryKey::Open(RegistryRoot::kUser, "odd]key\\[X]").value();
    EXPECT_EQ(read.ReadString("NAME=WITH%EQUALS").value(), awkward);
    EXPECT_EQ(read.ReadString("").value(), "default value");

    // Names that begin as a comment line or a key line does.
    for (const char* name : {"#comment", "[key", "[key]"}) {
        ASSERT_TRUE(key.WriteString(name, name).ok()) << name;
        // This second write has to read back the store with the awkward name already in it. Left
        // unescaped, "#comment" would be taken for a comment line and lost.
        ASSERT_TRUE(key.WriteString("later", name).ok()) << name;  // rewritten after it
        EXPECT_EQ(read.ReadString(name).value(), name);
    }
}

TEST_F(RegistryTest, DeletingValuesAndKeys) {
    RegistryKey config = RegistryKey::Create(RegistryRoot::kMachine, kConfigKey).value();
    RegistryKey child =
        RegistryKey::Create(RegistryRoot::kMachine, "Software\\Trenmoor\\Veltrane\\Config\\Sub")
            .value();
    // Shares the text "Config" with the deleted key but is not below it, so it catches a deletion
    // that compares bare prefixes.
    RegistryKey sibling =
        RegistryKey::Create(RegistryRoot::kMachine, "Software\\Trenmoor\\Veltrane\\ConfigX")
            .value();
    ASSERT_TRUE(config.WriteString("ConfigDir", "/a").ok());
    ASSERT_TRUE(config.WriteString("Other", "b").ok());
    ASSERT_TRUE(sibling.WriteNumber("Kept", 1).ok());

    ASSERT_TRUE(config.DeleteValue("configdir").ok());
    EXPECT_EQ(config.DeleteValue("configdir").error().code, ENOENT);
    EXPECT_EQ(config.ReadString("ConfigDir").error().code, ENOENT);
    EXPECT_EQ(config.ReadString("Other").value(), "b");

    ASSERT_TRUE(
        DeleteRegistryKey(RegistryRoot::kMachine, "software\\trenmoor\\veltrane\\CONFIG").ok());
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kMachine, kConfigKey).ok());
    // Deleting a key takes its subkeys along.
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::kMachine, child.path()).ok());
    EXPECT_EQ(sibling.ReadNumber("Kept").value(), 1);
    // Writing through a handle to a deleted key fails; it does not bring the key back.
    EXPECT_EQ(config.WriteString("ConfigDir", "/a").error().code, ENOENT);
    EXPECT_EQ(DeleteRegistryKey(RegistryRoot::kMachine, kConfigKey).error().code, ENOENT);
}

TEST_F(RegistryTest, DamagedStoreIsReportedAndLeftAlone) {
    const std::string damaged = "[Software]\nno equals sign here\n";
    temp_.WriteFile("reg/machine.reg", damaged);
    Result<RegistryKey> open = RegistryKey::Open(RegistryRoot::kMachine, "Software");
    ASSERT_FALSE(open.ok());
    // The second line has no equals sign, and the message must name that line.
    EXPECT_NE(open.error().reason.find("line 2"), std::string::npos);
    EXPECT_FALSE(RegistryKey::Create(RegistryRoot::kMachine, "Software\\X").ok());
    // Create would have to rewrite the store, so it must give up before writing, or the text it
    // could not parse would be lost.
    EXPECT_EQ(temp_.ReadFile("reg/machine.reg"), damaged);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    RegistryKey key = RegistryKey::Create(RegistryRoot::kUser, "Software\\Test").value();
    std::vector<std::thread> writers;
    // The names never collide: thread 0 writes V0 to V19 and thread 3 writes V300 to V319, 80
    // values in all. They share one file, so two writers that both started from the same old
    // content would lose a value.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&key, t] {
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(key.WriteNumber("V" + std::to_string(t * 100 + i), i).ok());
        });
    for (std::thread& w : writers) w.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(key.ReadNumber("v" + std::to_string(t * 100 + i)).value(), i);
}

TEST(RegistryRootTest, UserRootFollowsXdgAndHome) {
    // The override would win over the variables tested here, so it has to be absent.
    test::ScopedEnvironmentVariable unset(kRegistryRootVariable, std::nullopt);
    {
        // The inner scope ends this setting before the variable is unset below.
        test::ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", "/xdg/config");
        EXPECT_EQ(RegistryStorePath(RegistryRoot::kUser), "/xdg/config/veltrane/registry/user.reg");
    }
    test::ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnvironmentVariable home("HOME", "/home/mail");
    EXPECT_EQ(RegistryStorePath(RegistryRoot::kUser),
              "/home/mail/.config/veltrane/registry/user.reg");
    // Either the system-wide folder or the one under HOME is accepted, since the test does not
    // control which of them is chosen.
    std::string machine = RegistryStorePath(RegistryRoot::kMachine);
    EXPECT_TRUE(machine == "/var/lib/veltrane/registry/machine.reg" ||
                machine == "/home/mail/.config/veltrane/registry/machine.reg")
        << machine;
}

}  // namespace
}  // namespace veltrane::sys
