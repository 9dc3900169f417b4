// A base directory in a temporary folder with an empty config folder, and a
// model with its defaults that reads from it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/model/config_editor.h"
#include "admin/model/config_readers.h"
#include "tests/support/admin_command_text.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::admin {

class ModelFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.MakeFolder("config");
        model_.BaseDirectory = dir_.path() + "/";
        InitModelDefaults(model_);
    }

    void WriteConfig(const std::string& name, const std::string& content) {
        dir_.WriteFile("config/" + name, content);
    }

    test::TempFolder dir_;
    AdminModel model_;
};

using Rows = std::vector<std::vector<std::string>>;

// A command as the tests write it: "SET,INT,Key,config\\file,[Section],".
inline ConfigCommand CommandFrom(std::string_view text) {
    auto command = test::ParseConfigCommand(text);
    EXPECT_TRUE(command) << text;
    return command.value_or(ConfigCommand{});
}

inline Rows RowsOf(const StringTable& table) {
    Rows rows;
    for (StringTableRow* row = table.GetHead(); row; row = row->Next()) {
        std::vector<std::string> cells;
        for (int i = 0; i < row->ColumnCount(); ++i) cells.push_back(row->Column(i));
        rows.push_back(std::move(cells));
    }
    return rows;
}

}  // namespace veltrane::admin
