// The questions and messages a wizard's engine asks and shows. A wizard's
// window answers them with message boxes; tests answer them directly.
#pragma once

#include <string>
#include <vector>

namespace veltrane::wizards {

enum class BoxIcon { None, Information, Exclamation, Question, Error };

class WizardPrompter {
  public:
    virtual ~WizardPrompter() = default;
    // A box with an OK button.
    virtual void ShowMessage(const std::string& text, const std::string& caption, BoxIcon icon) = 0;
    // A box with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption, BoxIcon icon,
                          bool defaultNo) = 0;
};

// The instruction panel of the wizard's view: element 0 is the title, "STOP"
// ends the lines that are drawn.
class WizardPanel {
  public:
    virtual ~WizardPanel() = default;
    virtual void SetPanel(const std::vector<std::string>& elements) = 0;
    virtual void SetElement(std::size_t index, const std::string& text) = 0;
    // Lets the window repaint and take input between two long steps.
    virtual void Pump() {}
};

}  // namespace veltrane::wizards
