/*
 * Gives the item dialogs their common field handling: limits on typing, reading of whole numbers,
 * rule checks at OK and check boxes for several items at once. The limits and box states are set
 * while a dialog opens; the readers and checks run in its OnOK. A failed reader or check has
 * already shown its message and moved the focus, so the caller only has to return without ending
 * the dialog.
 */
#include "admin/dialogs/dialog_support.h"

namespace veltrane::admin {

std::string TrimBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string EmptyFieldMessage(std::string_view label) {
    std::string name;
    // A label such as "&Name: " becomes "Name": the mnemonic mark goes first, then colons and
    // blanks at the end.
    for (char c : label)
        if (c != '&') name += c;
    while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
    return "The field \"" + name + "\" is empty. Please type it, or press Cancel.";
}

}  // namespace veltrane::admin

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/list_fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin {

bool ReadIntegerField(ui::Dialog& dlg, int id, std::int32_t& value) {
    std::string text = TrimBlanks(dlg.GetDlgItemText(id));
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    long long n = text.empty() ? 0 : std::strtoll(begin, &end, 10);
    // The whole text must be used up: "12x" stops at the x, "1 2" at the blank, and empty text
    // never sets end.
    bool digits = !text.empty() && end && *end == '\0' && text.find_first_of("0123456789") != std::string::npos &&
                  text.find_first_of(" \t") == std::string::npos;
    // 3000000000 is well formed but above INT32_MAX, so it is refused with the reason added; "12x"
    // gets the plain message. The caller's value is not touched in either case.
    if (!digits || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) {
        // A whole number the field cannot hold says why: the server would
        // read it as the bound it passed.
        const auto problem = common::NumberFieldProblem(common::kNumber32, text);
        std::string message = kEnterInteger;
        if (digits && problem) message += " \"" + text + "\" is " + *problem + ".";
        ui::MessageBox(&dlg, message, {}, ui::mb::kOk | ui::mb::kIconWarning);
        dlg.GotoDlgCtrl(id);
        return false;
    }
    value = static_cast<std::int32_t>(n);
    return true;
}

// A width of 256 allows 255 bytes. Widths of 0 and 1 leave no room for text and are passed over;
// for 0 the subtraction would wrap round.
void LimitEdits(ui::Dialog& dlg, std::initializer_list<std::pair<int, std::size_t>> idsAndWidths) {
    for (auto [id, width] : idsAndWidths)
        if (auto* edit = dlg.GetDlgItemAs<ui::Edit>(id); edit && width > 1)
            edit->SetLimitText(static_cast<int>(width - 1));
}

void LimitTyping(ui::Dialog& dlg, std::initializer_list<TypedLimit> edits) {
    // With 255 bytes allowed, an opening text of 300 bytes raises the limit to 300.
    for (const TypedLimit& e : edits)
        if (auto* edit = dlg.GetDlgItemAs<ui::Edit>(e.id))
            edit->SetLimitText(static_cast<int>(std::max(e.typed, e.opening.size())));
}

bool CheckLineFields(ui::Dialog& dlg, std::string_view listTitle,
                     std::initializer_list<LineField> fields) {
    for (const LineField& f : fields) {
        const std::string text = dlg.GetDlgItemText(f.id);
        if (auto refused = CheckFieldText(text, f.rule, listTitle, f.what, text != f.opening)) {
            ui::MessageBox(&dlg, *refused, {}, ui::mb::kOk | ui::mb::kIconWarning);
            dlg.GotoDlgCtrl(f.id);
            return false;
        }
    }
    return true;
}

void SetupTriStateBoxes(ui::Dialog& dlg, bool multiple,
                        std::initializer_list<std::pair<int, int>> idsAndValues) {
    for (auto [id, v] : idsAndValues) {
        auto* box = dlg.GetDlgItemAs<ui::Button>(id);
        // Value 2 counts as mixed only in multiple mode; for a single item it shows as unchecked.
        // The number of states is set before the check, so that the box can take the value 2.
        bool mixed = multiple && v == 2;
        box->SetThreeState(mixed);
        box->SetCheck(mixed ? 2 : (v == 1 ? 1 : 0));
    }
}

}  // namespace veltrane::admin
