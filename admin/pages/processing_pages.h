// The pages of message processing and scheduling that do more than the
// common page: the Ravelin portals, which offer the rules of the Ravelin
// Rules page at each SMTP entry point.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "admin/pages/form_page.h"

namespace veltrane::admin {

inline constexpr int kRavelinRulesPage = 58;
inline constexpr int kRavelinPortalsPage = 59;
// The portal combos: local, remote and external SMTP mail.
inline constexpr std::array<int, 3> kPortalComboIds = {1289, 1287, 1288};

// Page 59: each combo holds an empty item and every rule of page 58's grid,
// sorted; the choice is recorded as the rule's name. The combos are filled
// again each time the page is shown, so a removed rule goes while the
// setting that names it keeps its text.
class CPropPage_RavelinPortals : public FormPage {
  public:
    CPropPage_RavelinPortals(AdminModel& model, FormPageHost host);

    // The rule names as page 58's grid holds them, first row first.
    void SetRuleSource(std::function<std::vector<std::string>()> source) {
        rules_ = std::move(source);
    }
    // Page 58 offers a rule it has just added.
    void AddRuleName(const std::string& name);

    bool OnInitDialog() override;
    bool OnSetActive() override;

  private:
    void Fill(const std::array<std::string, 3>& chosen);

    std::function<std::vector<std::string>()> rules_;
};

}  // namespace veltrane::admin
