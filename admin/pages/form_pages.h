// The form pages that do more than record their controls.
#pragma once

#include <string>

#include "admin/pages/form_page.h"

namespace veltrane::admin {

// Page 0: the welcome page shows the working directory and names its own
// caption even during start-up, being activated last.
class CPropPage_General : public FormPage {
  public:
    CPropPage_General(AdminModel& model, FormPageHost host);
    bool OnInitDialog() override;
    bool OnSetActive() override;
    // The console's base directory, and whether the command line gave it.
    void SetWorkingDirectory(const std::string& directory, bool fromCommandLine);

  private:
    std::string directory_;
    bool fromCommandLine_ = false;
};

// Pages 9, 14 and 42 hold values of their own that must be valid before the
// operator may leave the page (once start-up has ended).
class CheckedFormPage : public FormPage {
  public:
    using FormPage::FormPage;
    bool OnKillActive() override;
};

class CPropPage_NetNotify : public CheckedFormPage {
  public:
    CPropPage_NetNotify(AdminModel& model, FormPageHost host)
        : CheckedFormPage(9, model, std::move(host)) {}
};

class CPropPage_TCPBindings : public CheckedFormPage {
  public:
    CPropPage_TCPBindings(AdminModel& model, FormPageHost host)
        : CheckedFormPage(14, model, std::move(host)) {}
};

class CPropPage_POPSafetyNet : public CheckedFormPage {
  public:
    CPropPage_POPSafetyNet(AdminModel& model, FormPageHost host)
        : CheckedFormPage(42, model, std::move(host)) {}
};

// Page 36. Blind forwarder mode warns of no restart: this server never acts
// on it, and its tooltip says so.
class CPropPage_Advanced : public FormPage {
  public:
    CPropPage_Advanced(AdminModel& model, FormPageHost host)
        : FormPage(36, model, std::move(host)) {}
};

// Page 29: the account builder reads the welcome options from its controls.
class CPropPage_UserCreateDefaults : public FormPage {
  public:
    CPropPage_UserCreateDefaults(AdminModel& model, FormPageHost host)
        : FormPage(29, model, std::move(host)) {}
    WelcomeMessageOptions WelcomeOptions() const;
};


}  // namespace veltrane::admin
