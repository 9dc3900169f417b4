/*
 * Checks the order in which the base directory is sought: the command-line switch where it is
 * allowed, then the machine's registry value, then the older per-user one, and at last an empty
 * text. Most tests pass in a reader over fixed values, which also checks the key and value name
 * asked for. The last test goes through the registry store itself, with its root moved to a
 * temporary folder, and adds one source at a time so that each new one must outrank those before
 * it.
 */
#include "common/base_directory_lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace veltrane::common {
namespace {

// A registry of fixed values; a missing entry reads as unreadable.
RegistryStringReader FixedRegistry(std::map<RegistryHive, std::string> values) {
    // The map is captured by copy, because the reader is called after this function has returned.
    return [values](RegistryHive hive, std::string_view key,
                    std::string_view value) -> std::optional<std::string> {
        EXPECT_EQ(value, kConfigDirValue);
        EXPECT_EQ(key, hive == RegistryHive::kLocalMachine ? kConfigKey : kLegacyConfigKey);
        auto it = values.find(hive);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(BaseDirectoryLookup, CommandLineSwitch) {
    // The value runs to the end of the line and loses only the quotes at that end, so a quote
    // before " extra" stays in it. A value that is empty after this counts as not given, and /PATH
    // is not the switch, since case matters.
    struct {
        const char* line;
        const char* expected;
    } cases[] = {
        {R"(guide /path="D:\Mail Server")", R"(D:\Mail Server)"},
        {R"(guide /path="D:\MAIL"")", R"(D:\MAIL)"},
        {R"(guide /path="/srv/mail" extra)", R"(/srv/mail" extra)"},
        {"guide /path=/srv/mail", "/srv/mail"},  // a shell took the quotes away
        {R"(guide /path=")", "from registry"},
        {R"(guide /PATH="/srv/mail")", "from registry"},
        {"guide", "from registry"},
    };
    auto registry = FixedRegistry({{RegistryHive::kLocalMachine, "from registry"}});
    for (auto& c : cases) {
        EXPECT_EQ(BaseDirectoryLookup(true, c.line, registry), c.expected) << c.line;
    }
    // With false as the first argument the switch is ignored even when it is well formed.
    EXPECT_EQ(BaseDirectoryLookup(false, R"(setup /path="/srv/mail")", registry), "from registry");
}

TEST(BaseDirectoryLookup, RegistryFallbacks) {
    // An empty machine value counts as missing and does not end the search.
    EXPECT_EQ(BaseDirectoryLookup(true, "x",
                                  FixedRegistry({{RegistryHive::kLocalMachine, ""},
                                                 {RegistryHive::kCurrentUser, "/old"}})),
              "/old");
    // A value of 1024 characters is passed over as if it were missing; 1023 is the longest that is
    // taken.
    EXPECT_EQ(
        BaseDirectoryLookup(true, "x",
                            FixedRegistry({{RegistryHive::kLocalMachine, std::string(1024, 'a')},
                                           {RegistryHive::kCurrentUser, "/old"}})),
        "/old");
    EXPECT_EQ(
        BaseDirectoryLookup(true, "x",
                            FixedRegistry({{RegistryHive::kLocalMachine, std::string(1023, 'a')}})),
        std::string(1023, 'a'));
    EXPECT_EQ(BaseDirectoryLookup(true, "x", FixedRegistry({})), "");
}

TEST(JoinCommandLine, JoinsWithBlanks) {
    const char* argv[] = {"guide", "/path=\"/a b\""};
    EXPECT_EQ(JoinCommandLine(2, argv), "guide /path=\"/a b\"");
}

}  // namespace
}  // namespace veltrane::common

#include "platform/sys/registry.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::common {
namespace {

TEST(BaseDirectoryLookup, ThroughTheRegistryStore) {
    test::TempFolder folder;
    // This must stand before the first lookup, which would otherwise read the registry root of the
    // environment the test runs in.
    test::ScopedEnvironmentVariable root(sys::kRegistryRootVariable, folder.path());
    EXPECT_EQ(BaseDirectoryLookup(true, "guide"), "");

    auto legacy = sys::RegistryKey::Create(sys::RegistryRoot::kUser, kLegacyConfigKey);
    ASSERT_TRUE(legacy.ok());
    ASSERT_TRUE(legacy->WriteString("ConfigDir", "/old/base").ok());
    EXPECT_EQ(BaseDirectoryLookup(true, "guide"), "/old/base");

    // The older value is still stored, so this shows that the new one wins, not merely that it is
    // found.
    ASSERT_TRUE(StoreBaseDirectory("/srv/veltrane"));
    EXPECT_EQ(BaseDirectoryLookup(true, "guide"), "/srv/veltrane");
    EXPECT_EQ(BaseDirectoryLookup(true, "guide /path=\"/given\""), "/given");
}

}  // namespace
}  // namespace veltrane::common
