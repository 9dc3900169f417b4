// The console's reading of the configuration files, and its editing of them
// at Save && Apply. The first byte picks the file the rest of the input
// becomes (the others are missing, as on a new base directory); the same text
// then takes each kind of edit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "admin/model/admin_model.h"
#include "admin/model/config_editor.h"
#include "admin/model/config_readers.h"
#include "tests/fuzz/folder_snapshot.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/sys_temp_folder.h"

using namespace veltrane;

namespace {

constexpr const char* kFiles[] = {
    "VELTRANE.DAT", "ALIAS.DAT",    "PARSE.DAT",   "ETRN.DAT",    "USERS.DAT",
    "SCHEDULE.DAT", "CONNECT.DAT",  "AUTOCC.DAT",  "REPLACE.DAT", "DOMAIN.DAT",
    "RESPOND.DAT",  "MAILSCAN.DAT", "USERLINK.DAT", "ACCESS.DAT", "SYSM0004.TXT",
    "RAVELIN.DAT",  "MIMETYPE.DAT",
};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

// One command of each verb and method the editor knows, on one file.
constexpr const char* kEdits[] = {
    "SET,INT,Alias,config\\alias.dat,[Aliases],a,b",
    "SET,STR,Alias,config\\alias.dat,[Aliases],a,b",
    "ADD,AddSetting,Alias,config\\alias.dat,[Aliases],a,b",
    "ADD,AddValueToVarX,Alias,config\\alias.dat,[Aliases],a,b",
    "MOVE,MoveOnFirstSetting,Alias,config\\alias.dat,[Aliases],a,b",
    "MOD,ModifyOnFirstSetting,Alias,config\\alias.dat,[Aliases],a,b",
    "MOD,ModifySettingsBlock,Alias,config\\alias.dat,[Aliases],a,b",
    "DEL,DeleteValueFromVarX,Alias,config\\alias.dat,[Aliases],a,b",
    "DEL,DeleteAnyINILine,Alias,config\\alias.dat,[Aliases],a,b",
    "DEL,DeleteOnAllFirstSettings,Alias,config\\alias.dat,[Aliases],a,b",
    "DEL,DeleteOnExactSetting,Alias,config\\alias.dat,[Aliases],a,b",
    "DEL,DeleteOnFirstSetting,Alias,config\\alias.dat,[Aliases],a,b",
    "DEL,DeleteOnFirstTwoSettings,Alias,config\\alias.dat,[Aliases],a,b",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, content] = fuzz::TakeChoice(data, size);
    {
        // One base directory for the process, emptied back to its config
        // folder before each input.
        static test::TempFolder base;
        static fuzz::FolderSnapshot empty = [] {
            base.MakeFolder("config");
            return fuzz::FolderSnapshot(base.path());
        }();
        empty.Restore();
        base.WriteFile(std::string("config/") + kFiles[choice % kFileCount], content);
        admin::AdminModel model;
        model.BaseDirectory = base.path() + "/";
        admin::InitModelDefaults(model);
        admin::LoadAllConfig(model);
    }
    for (const char* edit : kEdits) {
        const auto command = admin::ParseConfigCommand(edit);
        if (!command) fuzz::PropertyFailed("a known edit command does not parse");
        std::string text = admin::PrepareConfigText(content);
        (void)admin::EditConfigText(text, *command, "7");
    }
    (void)admin::ParseConfigCommand(content);
    return 0;
}
