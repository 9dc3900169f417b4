// What every page of Guide and Halvern shares: the page rectangle that the
// next page opens at, the back flag of "<< &Previous", the cancel question,
// the help button with its assistant window; the welcome and base-directory
// pages; message boxes as the engines' prompter.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "wizards/shell/wizard_prompter.h"

namespace veltrane::wizards {

// Control ids the pages share.
inline constexpr int kIdPrevious = 1021;
inline constexpr int kIdHelp = 1017;
inline constexpr int kIdBrowse = 1016;
inline constexpr int kIdBaseDirectoryField = 1035;

// The engines' questions and messages as message boxes owned by a window.
class MessageBoxPrompter : public WizardPrompter {
  public:
    explicit MessageBoxPrompter(ui::Window* owner = nullptr) : owner_(owner) {}
    void ShowMessage(const std::string& text, const std::string& caption, BoxIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption, BoxIcon icon,
                  bool defaultNo) override;

  private:
    ui::Window* owner_;
};

// The buttons a page's template ends with.
struct PageButtons {
    std::string next = "&Next >>";
    std::string cancel = "&Cancel";
    bool previous = true;
    bool help = true;
};
// A page template: its own controls, then "&?", "<< &Previous", Next and Cancel.
ui::DialogTemplate PageTemplate(int id, const std::string& caption,
                                std::vector<ui::ControlTemplate> controls,
                                const PageButtons& buttons = {});

// The rectangle a page closed at; the next page opens there.
struct PagePlace {
    std::optional<ui::Rect> rect;
};

class WizardPage : public ui::Dialog {
  public:
    WizardPage(ui::DialogTemplate tmpl, std::string cancelCaption);

    // Runs the page at the place the previous page left (and updates it):
    // kIdOk or kIdCancel; after kIdOk Back() tells Previous from Next.
    int Show(ui::Window* owner, PagePlace& place);
    bool Back() const { return back_; }

    // The cancel question ("Are you sure you want to cancel the ...?").
    std::string cancelQuestion = "Are you sure you want to cancel the configuration guide?";
    // False: Cancel ends the page at once.
    bool askOnCancel = true;
    // False: the page does not open at the page rectangle (the framework
    // centres it); storesPageRect false: it does not store its own either.
    bool opensAtPageRect = true;
    bool storesPageRect = true;
    // The assistant window of "&?".
    std::string helpTitle;
    std::string helpText;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    // Keeps "&?" at the bottom left, where the welcome page says it is.
    void OnSize(int cx, int cy) override;

  protected:
    // Values into the controls, when the page opens.
    virtual void LoadControls() {}
    // Values out of the controls, on Next and on Previous.
    virtual void SaveControls() {}
    // The checks of Next; false keeps the page open (the message was shown).
    virtual bool CheckPage() { return true; }
    // After the controls are filled: enabling, hiding.
    virtual void InitPage() {}
    void StoreRect();

    MessageBoxPrompter prompter_{this};

  private:
    std::string cancelCaption_;
    std::optional<ui::Rect> rect_;
    bool back_ = false;
};

// Where the welcome page goes on a work area of width x height, given the
// rectangle it was made at: nothing (centred) when the width is at least
// 1000 pixels, else moved right by width - w - 148 and down by height - h.
std::optional<ui::Rect> WelcomePlacement(int workWidth, int workHeight, const ui::Rect& made);

class WelcomePage : public WizardPage {
  public:
    // The caption, the welcome lines and the help text of the wizard.
    WelcomePage(const std::string& caption, const std::vector<std::string>& lines);
    bool OnInitDialog() override;
};

// The help window: no caption, yellow, rounded, dragged by its body. Every
// assistant window of the program opens where the last one was closed with
// "&Close".
class AssistantWindow : public ui::Dialog {
  public:
    static constexpr int kIdTitle = 1065;
    static constexpr int kIdText = 1067;
    AssistantWindow(std::string title, std::string text);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // The remembered place (tests reset it).
    static std::optional<ui::Rect>& RememberedRect();
    static bool& OpenedBefore();

  private:
    std::string title_;
    std::string text_;
};

// The base-directory page; its OK check can be replaced (Halvern's).
class BaseDirectoryPage : public WizardPage {
  public:
    explicit BaseDirectoryPage(const std::string& cancelCaption = "But we haven't finished yet");
    std::string field;
    std::function<bool(const std::string&, WizardPrompter&)> check;

  protected:
    void LoadControls() override;
    void SaveControls() override;
    bool CheckPage() override;
};

// The base-directory page's help text.
std::string BaseDirectoryHelpText();

}  // namespace veltrane::wizards
