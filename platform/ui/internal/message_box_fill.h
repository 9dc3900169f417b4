// Internal to platform/ui: how a message box is filled, shared by MessageBox
// and the pictures of boxes that tests take (message_box_picture.h).
#pragma once

#include <QAbstractButton>
#include <QMessageBox>
#include <map>
#include <string>

#include "platform/ui/message_box.h"

namespace veltrane::ui::internal {

// The object name of the label that shows a box's text.
inline constexpr char kBoxTextName[] = "veltrane_box_text";

// The box MessageBox runs and tests picture: it opens inside the screen's
// work area, over its owner.
class FittedMessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* e) override;
};

// A box's request: an empty caption takes the application's title.
MessageBoxRequest MakeMessageBoxRequest(const std::string& text, const std::string& caption,
                                        unsigned type);
// Puts the caption, the text, the icon and the buttons into a box; the
// answer of each button goes into answerOf.
void FillMessageBox(QMessageBox& box, const MessageBoxRequest& request,
                    std::map<QAbstractButton*, int>& answerOf);

}  // namespace veltrane::ui::internal
