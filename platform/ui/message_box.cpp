// Message boxes: the test hook, the headless fallback, and QMessageBox.
#include "platform/ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <iostream>

#include "platform/ui/application.h"
#include "platform/ui/internal/focus.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"
#include "platform/ui/types.h"

namespace veltrane::ui {
namespace {

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

std::vector<int> Answers(unsigned type) {
    switch (type & 0xF) {
        case mb::kOkCancel:
            return {kIdOk, kIdCancel};
        case mb::kAbortRetryIgnore:
            return {kIdAbort, kIdRetry, kIdIgnore};
        case mb::kYesNoCancel:
            return {kIdYes, kIdNo, kIdCancel};
        case mb::kYesNo:
            return {kIdYes, kIdNo};
        case mb::kRetryCancel:
            return {kIdRetry, kIdCancel};
        default:
            return {kIdOk};
    }
}

QMessageBox::StandardButton QtButton(int answer) {
    switch (answer) {
        case kIdOk:
            return QMessageBox::Ok;
        case kIdCancel:
            return QMessageBox::Cancel;
        case kIdAbort:
            return QMessageBox::Abort;
        case kIdRetry:
            return QMessageBox::Retry;
        case kIdIgnore:
            return QMessageBox::Ignore;
        case kIdYes:
            return QMessageBox::Yes;
        case kIdNo:
            return QMessageBox::No;
        default:
            return QMessageBox::Ok;
    }
}

// A word longer than a line of the box (a typed value, a path) would run out
// of it: such a word may break after every 40 characters.
QString Breakable(const QString& text) {
    QString out;
    int run = 0;
    for (QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else if (++run > 40) {
            out += QChar(0x200B);  // zero-width space: a place to break
            run = 1;
        }
        out += c;
    }
    return out;
}

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    MessageBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

int DefaultAnswer(unsigned type) {
    std::vector<int> answers = Answers(type);
    size_t index = (type & mb::kDefButton3) == mb::kDefButton3 ? 2
                   : (type & mb::kDefButton2)                  ? 1
                                                               : 0;
    if (index >= answers.size()) index = 0;
    return answers[index];
}

int MessageBox(Window* owner, const std::string& text, const std::string& caption, unsigned type) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    if (request.caption.empty() && Application::Instance())
        request.caption = Application::Instance()->GetAppTitle();
    request.type = type;
    request.defaultAnswer = DefaultAnswer(type);
    // The windows behind the box lose the capture and the focus control, as
    // when a real box opens; nothing else of theirs is muted.
    internal::ModalScope modal;
    if (Hook()) return Hook()(request);
    if (!Application::Instance() || !Application::IsUiThread() || Application::IsHeadless()) {
        // Nobody could answer a window: say it where an operator can read it.
        std::cerr << (request.caption.empty() ? std::string() : request.caption + ": ") << text
                  << std::endl;
        return request.defaultAnswer;
    }
    QMessageBox box(owner && owner->Exists() ? owner->impl().widget->window() : nullptr);
    box.setWindowTitle(internal::ToQ(request.caption));
    internal::MakeModalFrame(&box);
    if (type & mb::kTopMost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setTextFormat(Qt::PlainText);
    box.setText(Breakable(internal::ToQ(text)));
    switch (type & 0xF0) {
        case mb::kIconError:
            box.setIcon(QMessageBox::Critical);
            break;
        case mb::kIconQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case mb::kIconWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case mb::kIconInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    std::map<QAbstractButton*, int> answerOf;
    for (int answer : Answers(type)) {
        QPushButton* b = box.addButton(QtButton(answer));
        answerOf[b] = answer;
        if (answer == request.defaultAnswer) box.setDefaultButton(b);
        if (answer == kIdCancel || (answer == kIdOk && Answers(type).size() == 1))
            box.setEscapeButton(b);
    }
    box.exec();
    auto it = answerOf.find(box.clickedButton());
    return it == answerOf.end()
               ? (Answers(type).back() == kIdCancel ? kIdCancel : request.defaultAnswer)
               : it->second;
}

}  // namespace veltrane::ui
