// For the tests of the wizards' windows: message boxes answered in turn and
// kept, a panel that records its titles, and a press of a page's button.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "wizards/shell/wizard_prompter.h"

namespace veltrane::test {

// Answers every message box while it lives: the answers in turn, then each
// box's default; every request is kept.
struct MessageBoxAnswers {
    std::vector<ui::MessageBoxRequest> seen;
    std::vector<int> answers;
    ui::MessageBoxHook previous;
    MessageBoxAnswers() {
        previous = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            seen.push_back(r);
            if (answers.empty()) return r.defaultAnswer;
            int a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }
    ~MessageBoxAnswers() { ui::SetMessageBoxHook(previous); }
    MessageBoxAnswers(const MessageBoxAnswers&) = delete;
    MessageBoxAnswers& operator=(const MessageBoxAnswers&) = delete;
    std::string LastText() const { return seen.empty() ? "" : seen.back().text; }
};

struct RecordingPanel : wizards::WizardPanel {
    std::vector<std::string> titles;
    void SetPanel(const std::vector<std::string>& e) override { titles.push_back(e.at(0)); }
    void SetElement(std::size_t, const std::string&) override {}
};

inline void Press(ui::Window& page, int id) {
    page.GetDlgItemAs<ui::Button>(id)->Click();
}

// A page's "&?" button (id 1017) stands on no other control, so a click
// meant for that control reaches it.
inline void ExpectHelpCoversNothing(ui::Dialog& page) {
    ui::Window* help = page.GetDlgItem(1017);
    if (!help) return;
    const ui::Rect at = help->GetWindowRect();
    for (ui::Window* control : page.Controls()) {
        if (control == help) continue;
        EXPECT_TRUE(control->GetWindowRect().Intersect(at).IsEmpty())
            << "\"&?\" of \"" << page.GetWindowText() << "\" covers control "
            << control->GetDlgCtrlID() << " \"" << control->GetWindowText() << "\"";
    }
}

}  // namespace veltrane::test
