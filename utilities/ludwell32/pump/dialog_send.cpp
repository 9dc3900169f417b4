// The send behind a dialog's Send button, and its stop.
#include "utilities/ludwell32/pump/dialog_send.h"

#include "platform/sys/socket.h"
#include "platform/ui/application.h"
#include "platform/ui/wait_cursor.h"

namespace veltrane::ludwell32 {

SendResult DialogSend::Run(const std::function<SendResult(const SendProgress&)>& send) {
    running_ = true;
    stopped_ = false;
    dialog_.SetDlgItemText(statusId_, std::string(kSendingStatus));
    SendResult result;
    {
        ui::WaitCursor wait;
        // Every wait on the server (the connection, each reply, a message
        // the server is slow to take) lets the window messages through, and
        // a Stop they bring ends it.
        sys::ScopedBlockingHook hook([this] {
            ui::Application::ProcessPendingEvents();
            return !stopped_;
        });
        result =
            send([this](const std::string& status) { dialog_.SetDlgItemText(statusId_, status); });
    }
    running_ = false;
    return result;
}

}  // namespace veltrane::ludwell32
