// The form pages with behaviour of their own, and the factory.
#include "admin/pages/form_pages.h"

#include "admin/model/setting_recorders.h"
#include "admin/pages/processing_pages.h"
#include "common/setting_reading.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin {

// Gives some form pages conduct beyond filling and recording their rows, and picks the class for a
// page index. MakeFormPage is the way in: it builds a derived class for the indexes it lists and a
// plain FormPage for the other form pages. CheckedFormPage can veto leaving a page by returning
// false from OnKillActive, while the welcome page keeps its directory text in members, so that it
// can be set before or after the dialog exists.
CPropPage_General::CPropPage_General(AdminModel& model, FormPageHost host)
    : FormPage(0, model, std::move(host)), directory_(model.BaseDirectory) {}

void CPropPage_General::SetWorkingDirectory(const std::string& directory, bool fromCommandLine) {
    directory_ = directory;
    fromCommandLine_ = fromCommandLine;
    // Before the dialog exists there is no control to write to; the two members keep the values
    // and OnInitDialog calls this again to show them.
    if (!GetDlgItem(1361)) return;
    std::string shown = directory_.empty() ? "(not configured)" : directory_;
    if (fromCommandLine_) shown += " (command line set)";
    SetDlgItemText(1361, shown);
}

bool CPropPage_General::OnInitDialog() {
    FormPage::OnInitDialog();
    SetWorkingDirectory(directory_, fromCommandLine_);
    return true;
}

bool CPropPage_General::OnSetActive() {
    host_.setFrameTitle(Info().caption);
    // Goes straight to PropertyPage, past FormPage::OnSetActive, so the caption above is set
    // without asking appInitialised.
    return ui::PropertyPage::OnSetActive();
}

bool CheckedFormPage::OnKillActive() {
    // During start-up a file value out of range must not stop the activation.
    if (!host_.appInitialised()) return ui::PropertyPage::OnKillActive();
    // The first bad field ends the check, so the operator sees one message at a time.
    for (const FormRow* r : rows_) {
        if (!r->exchanged) continue;
        std::string text = GetDlgItemText(r->id);
        std::string message;
        if (r->kind == FormKind::kNumber) {
            // Leading spaces and one sign are let through, then only digits: "  +25" passes, while
            // "", "-" and "25 " fail whatever number ReadWholeNumber gives.
            size_t i = 0;
            while (i < text.size() && text[i] == ' ') ++i;
            if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
            bool digits = i < text.size();
            for (; i < text.size(); ++i)
                if (text[i] < '0' || text[i] > '9') digits = false;
            std::int32_t value = common::ReadWholeNumber(text);
            if (!digits || value < r->Minimum() || value > r->Maximum())
                message = "Please enter an integer between " + std::to_string(r->Minimum()) +
                          " and " + std::to_string(r->Maximum()) + ".";
        } else if (r->kind == FormKind::kText && r->limit > 0 &&
                   text.size() > static_cast<size_t>(r->limit)) {
            message = "Please enter no more than " + std::to_string(r->limit) + " characters.";
        }
        if (!message.empty()) {
            ui::MessageBox(this, message, {}, ui::mb::kIconInformation);
            GotoDlgCtrl(r->id);
            return false;
        }
    }
    return ui::PropertyPage::OnKillActive();
}

WelcomeMessageOptions CPropPage_UserCreateDefaults::WelcomeOptions() const {
    WelcomeMessageOptions options;
    // Read from the controls and not the model, so text not yet recorded counts too.
    options.create = IsDlgButtonChecked(1419) == 1;
    options.file = GetDlgItemText(1420);
    options.includes_header = IsDlgButtonChecked(1421) == 1;
    return options;
}

std::unique_ptr<FormPage> MakeFormPage(int pageIndex, AdminModel& model, FormPageHost host) {
    switch (pageIndex) {
        case 0:
            return std::make_unique<CPropPage_General>(model, std::move(host));
        case 9:
            return std::make_unique<CPropPage_NetNotify>(model, std::move(host));
        case 14:
            return std::make_unique<CPropPage_TCPBindings>(model, std::move(host));
        case 29:
            return std::make_unique<CPropPage_UserCreateDefaults>(model, std::move(host));
        case 36:
            return std::make_unique<CPropPage_Advanced>(model, std::move(host));
        case 42:
            return std::make_unique<CPropPage_POPSafetyNet>(model, std::move(host));
        case kRavelinPortalsPage:
            return std::make_unique<CPropPage_RavelinPortals>(model, std::move(host));
        default:
            // List pages such as 19 have rows in the table but no FormPageInfo, so they get null
            // here.
            if (!IsFormPage(pageIndex)) return nullptr;
            return std::make_unique<FormPage>(pageIndex, model, std::move(host));
    }
}

}  // namespace veltrane::admin
