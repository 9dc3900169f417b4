// The rich-text view on a read-only QTextEdit.
#include "platform/ui/rich_text.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {
namespace {

// Works directly on the QTextEdit behind the window, which holds the text, the caret and the
// colour for the next insertion. If the window has no such widget, changes do nothing and queries
// return empty or 0. A caller typically picks a colour, moves the caret to the end with SetSel and
// adds text with ReplaceSel. Clear and SetSel save and restore the colour, because Qt may change
// it when the text or caret does.
QTextEdit* EditOf(const Window& w) {
    return qobject_cast<QTextEdit*>(w.impl().widget.data());
}

}  // namespace

void RichTextView::Clear() {
    FillGuard fill;
    if (QTextEdit* edit = EditOf(*this)) {
        QColor colour = edit->textColor();
        edit->clear();
        edit->setTextColor(colour);
    }
}

// characterCount includes the closing paragraph mark, so "abc" has 4 and its last position is 3.
// Positions out of range go to the end, which makes (0, -1) select everything.
void RichTextView::SetSel(int start, int end) {
    QTextEdit* edit = EditOf(*this);
    if (!edit) return;
    QTextCursor cursor = edit->textCursor();
    int last = cursor.document()->characterCount() - 1;
    auto clamp = [last](int pos) { return pos < 0 || pos > last ? last : pos; };
    // Has to be read before setTextCursor, which takes over the format found at the new position.
    QTextCharFormat format = edit->currentCharFormat();
    cursor.setPosition(clamp(start));
    cursor.setPosition(clamp(end), QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    // Moving the caret keeps the colour chosen for the next insertion.
    edit->setCurrentCharFormat(format);
}

void RichTextView::SetInsertColour(Colour c) {
    if (QTextEdit* edit = EditOf(*this)) edit->setTextColor(internal::ToQColor(c));
}

void RichTextView::ReplaceSel(const std::string& text) {
    QTextEdit* edit = EditOf(*this);
    if (!edit) return;
    FillGuard fill;
    QString q = internal::ToQ(text);
    // The pair must be replaced first; otherwise "\r\n" would become two line ends.
    q.replace("\r\n", "\n").replace(u'\r', u'\n');
    QTextCursor cursor = edit->textCursor();
    cursor.insertText(q, edit->currentCharFormat());
    // textCursor returned a copy, so the edit's own caret follows the insertion only once it is
    // set back.
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
}

std::string RichTextView::GetText() const {
    QTextEdit* edit = EditOf(*this);
    return edit ? internal::FromQ(edit->toPlainText()) : std::string();
}

// Counts paragraphs, not wrapped rows; an empty document has 1.
int RichTextView::GetLineCount() const {
    QTextEdit* edit = EditOf(*this);
    return edit ? edit->document()->blockCount() : 0;
}

// Walks the fragments of each block and joins neighbours of equal colour, even across lines. A red
// "a" above a blue "b" gives {"a\n", red} and {"b", blue}.
std::vector<RichTextView::Run> RichTextView::GetRuns() const {
    std::vector<Run> runs;
    QTextEdit* edit = EditOf(*this);
    if (!edit) return runs;
    auto add = [&runs](const QString& text, Colour colour) {
        if (text.isEmpty()) return;
        if (!runs.empty() && runs.back().colour == colour)
            runs.back().text += internal::FromQ(text);
        else
            runs.push_back({internal::FromQ(text), colour});
    };
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            add(f.text(), internal::FromQColor(f.charFormat().foreground().color()));
        }
        if (block.next().isValid() && !runs.empty()) runs.back().text += "\n";
    }
    return runs;
}

}  // namespace veltrane::ui
