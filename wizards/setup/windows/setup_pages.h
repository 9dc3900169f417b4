// Setup's windows: its pages as plain modal dialogs answering the install
// sequence, over the full-screen panel.
#pragma once

#include <string>

#include "platform/ui/window.h"
#include "wizards/setup/installer.h"

namespace veltrane::wizards {

namespace setup_ids {
constexpr int kVersionLabel = 1013, kNetWareBuild = 1014, kWindowsBuild = 1015;
constexpr int kDirectoryLabel = 1016, kDirectory = 1004, kBrowse = 1012;
constexpr int kShortcuts = 1010, kDocumentation = 1005;
constexpr int kManualsPath = 1007;
constexpr int kRunAnyway = 1008, kBackup = 1009;
}  // namespace setup_ids

// The pages of the install sequence, owned by the frame (null: none).
class SetupPages : public InstallPages {
  public:
    explicit SetupPages(ui::Window* owner = nullptr) : owner_(owner) {}
    bool ProductVersion() override;
    bool InstallDirectories(InstallChoices& choices) override;
    bool ManualsPath(std::string& path) override;
    bool RunGuide() override;
    bool ExistingConfiguration(bool& backup) override;
    bool RunUpgradeWizard(bool& backup) override;
    void InstallDoneNew() override;
    void InstallDoneUpdate() override;

  private:
    ui::Window* owner_;
};

}  // namespace veltrane::wizards
