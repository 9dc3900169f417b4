// A model with its defaults in a temporary base directory and an in-memory
// console whose pages the builder tests edit, with helpers that run one
// builder and show its changes as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/model/change_builders.h"
#include "admin/model/config_editor.h"
#include "admin/model/memory_console.h"
#include "model_fixture.h"

namespace veltrane::admin {

// "VERB Kind value | command" of one change ("-" for no command).
inline std::string Show(const PendingChange& c) {
    return c.verb.str() + " " + c.setting_name.str() + " " + c.value + " | " +
           (c.command ? c.command->Text() : std::string("-"));
}

inline std::vector<std::string> ShowAll(const PendingChangeList& list) {
    std::vector<std::string> lines;
    for (const PendingChange& c : list) lines.push_back(Show(c));
    return lines;
}

using Lines = std::vector<std::string>;

class BuilderFixture : public ModelFixture {
  protected:
    // Runs a builder for real and returns what it queued (the pending list).
    Lines Run(ChangeBuilder builder) {
        BuildContext context{model_, console_, false, {}, {}};
        builder(context);
        refused_ = context.refused;
        failed_ = context.failed;
        return ShowAll(model_.PendingChanges);
    }

    // The text a list of commands leaves in a file that held `text`.
    static std::string ApplyAll(std::string text, const PendingChangeList& changes) {
        text = PrepareConfigText(text);
        for (const PendingChange& c : changes) {
            if (c.command) EditConfigText(text, *c.command, c.value);
        }
        return text;
    }

    MemoryConsole console_;
    std::vector<std::string> refused_;
    std::vector<std::string> failed_;
};

}  // namespace veltrane::admin
