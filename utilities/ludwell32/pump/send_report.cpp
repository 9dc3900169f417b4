// The send's box and status line.
#include "utilities/ludwell32/pump/send_report.h"

#include "platform/ui/message_box.h"

namespace veltrane::ludwell32 {

// Puts up the box before it writes the status line; an empty text skips its own half, so a report
// without a status leaves the line as it was.
void ShowSendReport(ui::Window& dialog, int statusId, const SendReport& report) {
    if (!report.boxText.empty()) {
        unsigned type = ui::mb::kOk;
        if (report.icon == SendReport::Icon::Exclamation) type |= ui::mb::kIconWarning;
        ui::MessageBox(&dialog, report.boxText, report.boxTitle, type);
    }
    if (!report.status.empty()) dialog.SetDlgItemText(statusId, report.status);
}

}  // namespace veltrane::ludwell32
