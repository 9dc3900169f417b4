// Halvern's windows: the ready and final-phase pages, the status dialog that
// runs the conversion while it shows each step, the complete page with the
// summary, and the run through them.
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "wizards/halvern/converter.h"
#include "wizards/shell/windows/pages.h"

namespace veltrane::wizards {

namespace halvern_ids {
constexpr int kBackedUp = 1076;
constexpr int kStatusLine = 1077, kEvents = 1078, kProblems = 1079;
constexpr int kBegin = 1016, kSave = 1029;
constexpr int kSummaryText = 1025;
}  // namespace halvern_ids

// The status dialog (IDD 165): the conversion starts once the dialog is up;
// the status line and the two lists follow it as it runs.
class UpgradeStatusDialog : public ui::Dialog, public ConversionObserver {
  public:
    explicit UpgradeStatusDialog(std::string baseDirectory);
    ConversionRun run;

    bool OnInitDialog() override;
    void OnCancel() override;

    void StatusLine(const std::string& text) override;
    void EventAdded(const std::string& line) override;
    void ProblemAdded(const std::string& line) override;
    void CriticalError(const std::string& text) override;

  private:
    void Begin();
    void AddLine(int list, const std::string& line);
    bool beginPending_ = false;
    bool running_ = false;
};

// The complete page (IDD 163): the summary and "&Save"; "E&xit" ends it.
class UpgradeCompletePage : public ui::Dialog {
  public:
    explicit UpgradeCompletePage(std::string summary);
    bool OnInitDialog() override;

  private:
    std::string summary_;
};

// A save-file dialog for a text file of the given default name; empty when
// cancelled.
std::string ChooseTextFile(ui::Window* owner, const std::string& defaultName);

struct UpgradeRunResult {
    bool converted = false;  // the status dialog was continued
    bool swapped = false;    // "&Finish !!" was pressed
    std::string summary;
};
UpgradeRunResult RunUpgradeWizard(const std::string& commandLineValue,
                                  const std::string& registryValue, WizardPanel& panel,
                                  ui::Window* owner = nullptr);

}  // namespace veltrane::wizards
