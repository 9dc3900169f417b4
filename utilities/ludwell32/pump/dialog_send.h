// A send started by the Send button of the pad or the mailer, on the UI
// thread: the wait cursor shows, the status line says what the send waits
// for, the window messages go on while it waits, and the dialog's Cancel or
// Close (also Escape and the close box) can end it at once.
#pragma once

#include <functional>

#include "platform/ui/window.h"
#include "utilities/ludwell32/smtp_quick_send.h"

namespace veltrane::ludwell32 {

class DialogSend {
  public:
    DialogSend(ui::Window& dialog, int statusId) : dialog_(dialog), statusId_(statusId) {}

    bool Running() const { return running_; }
    // Ends the running send at its wait: the connection is closed and
    // nothing more is sent. The dialog acts on the stop once Run returns.
    void Stop() {
        if (running_) stopped_ = true;
    }
    // Whether the last send was ended by Stop.
    bool Stopped() const { return stopped_; }

    // Runs send, handing it what updates the status line.
    SendResult Run(const std::function<SendResult(const SendProgress&)>& send);

  private:
    ui::Window& dialog_;
    int statusId_;
    bool running_ = false;
    bool stopped_ = false;
};

}  // namespace veltrane::ludwell32
