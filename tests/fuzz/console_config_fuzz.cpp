// The console's reading of the configuration files, and its editing of them
// at Save && Apply. The first byte picks the file the rest of the input
// becomes (the others are missing, as on a new base directory) and its reader
// reads it; the same text then takes each kind of edit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "admin/model/admin_model.h"
#include "admin/model/config_editor.h"
#include "admin/model/config_readers.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/admin_command_text.h"
#include "tests/support/sys_temp_folder.h"

using namespace veltrane;

namespace {

// A file of the config folder and the console's reader of it. The readers
// are independent of each other (each overwrites the defaults with its own
// file), so an input runs the reader of its file alone.
struct FileRow {
    const char* name;
    void (*reader)(admin::AdminModel&);
};
constexpr FileRow kFiles[] = {
    {"VELTRANE.DAT", admin::ReadMainConfig},
    {"ALIAS.DAT", admin::ReadAliasDat},
    {"PARSE.DAT", admin::ReadParseDat},
    {"ETRN.DAT", admin::ReadEtrnDat},
    {"USERS.DAT", admin::ReadUsersDat},
    {"SCHEDULE.DAT", admin::ReadScheduleDat},
    {"CONNECT.DAT", admin::ReadConnectDat},
    {"AUTOCC.DAT", admin::ReadAutoCCDat},
    {"REPLACE.DAT", admin::ReadReplaceDat},
    {"DOMAIN.DAT", admin::ReadDomainDat},
    {"RESPOND.DAT", admin::ReadRespondDat},
    {"MAILSCAN.DAT", admin::ReadMailScanDat},
    {"USERLINK.DAT", admin::ReadUserLinkDat},
    {"ACCESS.DAT", admin::ReadAccessDat},
    {"SYSM0004.TXT", admin::ImportSystemMessages},
    {"RAVELIN.DAT", admin::ReadRavelinDat},
    {"MIMETYPE.DAT", admin::ReadMimeTypeDat},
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
        // One base directory with its config folder for the process; the
        // input's file goes again after its reading.
        static test::TempFolder base;
        const FileRow& file = kFiles[choice % kFileCount];
        const std::string name = std::string("config/") + file.name;
        base.WriteFile(name, content);
        admin::AdminModel model;
        model.BaseDirectory = base.path() + "/";
        admin::InitModelDefaults(model);
        model.DamagedConfigFiles.clear();
        file.reader(model);
        if (std::remove(base.Path(name).c_str()) != 0)
            fuzz::PropertyFailed("the input's file was moved by its reading");
    }
    const std::string prepared = admin::PrepareConfigText(content);
    for (const char* edit : kEdits) {
        const auto command = test::ParseConfigCommand(edit);
        if (!command) fuzz::PropertyFailed("a known edit command does not parse");
        std::string text = prepared;
        (void)admin::EditConfigText(text, *command, "7");
    }
    return 0;
}
