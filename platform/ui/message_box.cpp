// Message boxes: the test hook, the headless fallback, and QMessageBox.
#include "platform/ui/message_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

#include "platform/ui/application.h"
#include "platform/ui/internal/focus.h"
#include "platform/ui/internal/message_box_fill.h"
#include "platform/ui/internal/placement.h"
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

// The box's text as given, wrapped between words and, where a word (a typed
// value, a path) is longer than a line, inside it. The box's own label
// cannot break a word without a character put into it, which a reader who
// copies the text would carry away. A label still, whose text is the text.
class BoxText : public QLabel {
  public:
    BoxText(const QString& text, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setText(text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        return Lay(width - m.left() - m.right(), nullptr) + m.top() + m.bottom();
    }
    // As wide as the longest line, up to about sixty characters.
    QSize sizeHint() const override {
        int natural = 0;
        for (const QString& line : Lines())
            natural = std::max(natural, fontMetrics().horizontalAdvance(line) + 1);
        const QMargins m = contentsMargins();
        const int width =
            std::min(natural, fontMetrics().averageCharWidth() * 60) + m.left() + m.right();
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.translate(contentsRect().topLeft());
        Lay(contentsRect().width(), &painter);
    }

  private:
    QStringList Lines() const {
        QString shown = text();
        shown.remove(QChar('\r'));
        return shown.split(QChar('\n'));
    }
    // The height of the text laid out in that width; drawn when a painter
    // is given.
    int Lay(int width, QPainter* painter) const {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        qreal y = 0;
        for (const QString& line : Lines()) {
            QTextLayout layout(line, font());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
                row.setLineWidth(std::max(width, 1));
                row.setPosition({0, y});
                y += row.height();
            }
            layout.endLayout();
            if (painter) layout.draw(painter, {0, 0});
        }
        return static_cast<int>(std::ceil(y));
    }
};

// A text taller than the work area leaves room for goes into a scroll area
// of the height that is left: the box then ends inside the work area with
// its buttons below the text, and the wheel or the keyboard scrolls the text.
void ScrollLongText(QMessageBox& box, QGridLayout& grid, BoxText* shown) {
    box.ensurePolished();
    const int room = internal::ClientRoom().cy;
    const int boxWidth = grid.totalMinimumSize().width();
    const int boxHeight = grid.totalHeightForWidth(boxWidth);
    if (room <= 0 || boxHeight <= room) return;
    const int width = std::max(shown->minimumWidth(), shown->sizeHint().width());
    const int textHeight = shown->heightForWidth(width);
    const int height = std::max(textHeight - (boxHeight - room), 3 * shown->fontMetrics().height());
    const int at = grid.indexOf(shown);
    int row = 0, column = 0, rows = 0, columns = 0;
    grid.getItemPosition(at, &row, &column, &rows, &columns);
    grid.removeWidget(shown);
    QScrollArea* scroll = internal::MakeFormScroll(&box);
    scroll->setFocusPolicy(Qt::TabFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidgetResizable(true);
    scroll->setWidget(shown);
    // A little room keeps the longest line off the scroll bar.
    scroll->setFixedSize(width + shown->fontMetrics().averageCharWidth() +
                             scroll->verticalScrollBar()->sizeHint().width(),
                         height);
    grid.addWidget(scroll, row, column, rows, columns);
}

}  // namespace

namespace internal {

void FittedMessageBox::showEvent(QShowEvent* e) {
    QMessageBox::showEvent(e);
    if (!e->spontaneous()) PlaceInWorkArea(this);
}

void FillMessageBox(QMessageBox& box, const MessageBoxRequest& request,
                    std::map<QAbstractButton*, int>& answerOf) {
    box.setWindowTitle(internal::ToQ(request.caption));
    box.setTextFormat(Qt::PlainText);
    // The box keeps the text (it copies it with Ctrl+C); BoxText shows it.
    box.setText(internal::ToQ(request.text));
    switch (request.type & 0xF0) {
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
    const std::vector<int> answers = Answers(request.type);
    for (int answer : answers) {
        QPushButton* b = box.addButton(QtButton(answer));
        answerOf[b] = answer;
        if (answer == request.defaultAnswer) box.setDefaultButton(b);
        if (answer == kIdCancel || (answer == kIdOk && answers.size() == 1)) box.setEscapeButton(b);
    }
    // Last: setting the icon lays the box out anew.
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const int at = label && grid ? grid->indexOf(label) : -1;
    if (at >= 0) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(at, &row, &column, &rows, &columns);
        auto* shown = new BoxText(box.text(), &box);
        shown->setObjectName(kBoxTextName);
        shown->setFont(label->font());
        shown->setContentsMargins(label->contentsMargins());
        grid->removeWidget(label);
        label->hide();
        grid->addWidget(shown, row, column, rows, columns);
        // A short text with a longer title: the box is as wide as its title
        // bar needs, as every dialog is, so that the title is not cut ("M... e!").
        if (!request.caption.empty()) {
            const int beside = grid->contentsMargins().left() + grid->contentsMargins().right() +
                               (box.icon() == QMessageBox::NoIcon
                                    ? 0
                                    : box.iconPixmap().width() + grid->horizontalSpacing());
            shown->setMinimumWidth(
                std::max(shown->sizeHint().width(), CaptionWidth(box.windowTitle()) - beside));
        }
        ScrollLongText(box, *grid, shown);
    }
}

MessageBoxRequest MakeMessageBoxRequest(const std::string& text, const std::string& caption,
                                        unsigned type) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    if (request.caption.empty() && Application::Instance())
        request.caption = Application::Instance()->GetAppTitle();
    request.type = type;
    request.defaultAnswer = DefaultAnswer(type);
    return request;
}

}  // namespace internal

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
    const MessageBoxRequest request = internal::MakeMessageBoxRequest(text, caption, type);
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
    internal::FittedMessageBox box(owner && owner->Exists() ? owner->impl().widget->window()
                                                            : nullptr);
    internal::MakeModalFrame(&box);
    if (type & mb::kTopMost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    std::map<QAbstractButton*, int> answerOf;
    internal::FillMessageBox(box, request, answerOf);
    box.exec();
    auto it = answerOf.find(box.clickedButton());
    return it == answerOf.end()
               ? (Answers(type).back() == kIdCancel ? kIdCancel : request.defaultAnswer)
               : it->second;
}

}  // namespace veltrane::ui
