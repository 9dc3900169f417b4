// How the pad and the mailer show the outcome of a send: the box, when the
// report has one (owned by the dialog, OK only), then the status line.
#pragma once

#include "platform/ui/window.h"
#include "utilities/ludwell32/smtp_quick_send.h"

namespace veltrane::ludwell32 {

void ShowSendReport(ui::Window& dialog, int statusId, const SendReport& report);

}  // namespace veltrane::ludwell32
