// The Ravelin portals page.
#include "admin/pages/processing_pages.h"

namespace veltrane::admin {

CPropPage_RavelinPortals::CPropPage_RavelinPortals(AdminModel& model, FormPageHost host)
    : FormPage(kRavelinPortalsPage, model, std::move(host)) {}

void CPropPage_RavelinPortals::AddRuleName(const std::string& name) {
    for (int id : kPortalComboIds)
        if (auto* combo = GetDlgItemAs<ui::ComboBox>(id)) combo->AddString(name);
}

void CPropPage_RavelinPortals::Fill(const std::array<std::string, 3>& chosen) {
    std::vector<std::string> names = rules_ ? rules_() : std::vector<std::string>();
    for (std::size_t i = 0; i < kPortalComboIds.size(); ++i) {
        auto* combo = GetDlgItemAs<ui::ComboBox>(kPortalComboIds[i]);
        if (!combo) continue;
        combo->ResetContent();
        combo->AddString("");
        for (const std::string& name : names) combo->AddString(name);
        SelectText(*combo, chosen[i]);
    }
}

bool CPropPage_RavelinPortals::OnInitDialog() {
    FormPage::OnInitDialog();
    Fill({model_.RavelinPortalFromSMTPLocalRule.str(), model_.RavelinPortalFromSMTPRemoteRule.str(),
          model_.RavelinPortalFromSMTPExternalRule.str()});
    return true;
}

bool CPropPage_RavelinPortals::OnSetActive() {
    if (!host_.appInitialised()) return true;
    std::array<std::string, 3> chosen;
    for (std::size_t i = 0; i < kPortalComboIds.size(); ++i)
        if (auto* combo = GetDlgItemAs<ui::ComboBox>(kPortalComboIds[i]))
            if (int sel = combo->GetCurSel(); sel >= 0) chosen[i] = combo->GetLBText(sel);
    Fill(chosen);
    return FormPage::OnSetActive();
}

}  // namespace veltrane::admin
