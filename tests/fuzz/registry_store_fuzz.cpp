// The registry store file: the fuzz input is the machine root's file as a
// person or another program may have left it. Reading keys and values must
// not fault; a store that reads takes a change, and what it then holds reads
// back the same, old values included.
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sys/registry.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/sys_temp_folder.h"

using namespace veltrane;

namespace {

const test::TempFolder& Root() {
    static const test::TempFolder root;
    static const bool moved = ::setenv(sys::kRegistryRootVariable, root.path().c_str(), 1) == 0;
    (void)moved;
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, content] = fuzz::TakeChoice(data, size);
    const test::TempFolder& root = Root();
    root.WriteFile("machine.reg", content);

    const std::string paths[] = {"Software\\Trenmoor\\Veltrane\\Config", "Software", "",
                                 std::string(content.substr(0, choice % 24))};
    for (const std::string& path : paths) {
        auto key = sys::RegistryKey::Open(sys::RegistryRoot::kMachine, path);
        if (!key) continue;
        for (const char* name : {"BaseDirectory", "Port", "", "a"}) {
            (void)key->ReadString(name);
            (void)key->ReadNumber(name);
        }
    }

    // Values the file already holds, under names that are plain, or that
    // begin as a comment or a key line does.
    const std::string& path = paths[choice % 4];
    const char* const kNames[] = {"a", "#a", "[a", "[a]"};
    auto values = [&] {
        std::string all;
        auto key = sys::RegistryKey::Open(sys::RegistryRoot::kMachine, path);
        for (const char* name : kNames) {
            std::string text = "<none>";
            if (key)
                if (auto value = key->ReadString(name)) text = *value;
            all += text + "|";
        }
        return all;
    };
    const std::string before = values();
    auto key = sys::RegistryKey::Create(sys::RegistryRoot::kMachine, path);
    if (!key) return 0;
    const std::string value(content.substr(0, 40));
    if (!key->WriteString("Fuzz=Value]\n", value))
        fuzz::PropertyFailed("a store that read does not take a change");
    auto again = sys::RegistryKey::Open(sys::RegistryRoot::kMachine, path);
    if (!again) fuzz::PropertyFailed("a key just written does not open");
    auto read = again->ReadString("fuzz=value]\n");
    if (!read || *read != value) fuzz::PropertyFailed("a value just written does not read back");
    if (values() != before) fuzz::PropertyFailed("a change lost another value");
    (void)sys::DeleteRegistryKey(sys::RegistryRoot::kMachine, path);
    return 0;
}
