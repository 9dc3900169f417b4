// The form page: its dialog from the rows, filling from the model, and the
// handlers that record what the operator clicks, chooses or leaves.
#include "admin/pages/form_page.h"

#include <algorithm>
#include <optional>

#include "admin/model/setting_recorders.h"
#include "admin/model/typed_settings.h"
#include "common/password_codec.h"
#include "common/settings_catalogue.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin {

namespace {

// Only the rows made as ranged number fields carry a range and a default.
bool HasRange(const FormRow& row) {
    return row.catalogued && (row.kind == FormKind::kNumber || row.kind == FormKind::kLongNumber);
}

}  // namespace

std::string_view FormRow::Key() const {
    // A row without a catalogue entry has an empty key here, and likewise an empty delta name and
    // a default ConfigCommand.
    return catalogued ? catalogued->key : std::string_view();
}

std::string_view FormRow::DeltaName() const {
    if (!catalogued) return {};
    // The delta line names a drop-down list of texts by the setting's key.
    return kind == FormKind::kTextCombo ? catalogued->key : catalogued->DeltaName();
}

std::int32_t FormRow::Minimum() const {
    // Rows that are not ranged number fields report 0 here, as they do for Maximum and
    // DefaultValue. That 0 is no real bound, which is why OnRowChanged keeps kFreeNumber away from
    // the range check.
    return HasRange(*this) ? static_cast<std::int32_t>(common::FieldMinimum(*catalogued)) : 0;
}

std::int32_t FormRow::Maximum() const {
    return HasRange(*this) ? static_cast<std::int32_t>(common::FieldMaximum(*catalogued)) : 0;
}

std::int32_t FormRow::DefaultValue() const {
    if (!HasRange(*this)) return 0;
    // A default that stands for "none" is no value the field can record: it
    // records what the server takes for a value out of range.
    return static_cast<std::int32_t>(catalogued->defaultIsNone
                                         ? catalogued->server.FieldDefault()
                                         : common::StartingValue(*catalogued));
}

bool FormRow::ZeroToo() const {
    // The zero is accepted in addition to the range, even where Minimum lies above it.
    // OnRowChanged therefore tests for it before the range, and Tooltip prints it apart from the
    // range.
    return HasRange(*this) && catalogued->zeroAllowed;
}

ConfigCommand FormRow::Command() const {
    return catalogued ? SetCommand(*catalogued) : ConfigCommand{};
}

bool ServerDoesNotActOn(const common::Setting& setting) {
    return setting.withoutEffect;
}

bool FormRow::NotActedOn() const {
    return catalogued && ServerDoesNotActOn(*catalogued);
}

std::string FormRow::Tooltip() const {
    std::string text;
    // A field with minimum 5, maximum 60, default 20 and zero allowed reads "(range=0, 5-60
    // default=20)". A row of another kind has no range part, so its tooltip is either the
    // not-acted-on text alone or empty.
    if (kind == FormKind::kNumber || kind == FormKind::kLongNumber)
        text = std::string("(range=") + (ZeroToo() ? "0, " : "") + std::to_string(Minimum()) + "-" +
               std::to_string(Maximum()) + "  default=" + std::to_string(DefaultValue()) + ")";
    if (NotActedOn()) text += (text.empty() ? "" : "  ") + std::string(kNotActedOnText);
    return text;
}

namespace {

// Group boxes take ids upwards from here. The count restarts with each AppendFormControls call, so
// two calls on one template would hand out the same ids again.
constexpr int kFirstGroupId = 9000;

std::vector<std::string> SplitItems(const char* items) {
    std::vector<std::string> out;
    std::string s = items;
    // An empty string gives no items at all, where the loop would give one empty item. Empty parts
    // inside a list are kept: "A||B" gives "A", "" and "B", so positions still match the values
    // counted from them. The pointer must not be null, as a std::string is built from it.
    if (s.empty()) return out;
    size_t start = 0;
    for (;;) {
        size_t bar = s.find('|', start);
        out.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

ui::ControlTemplate Control(int id, ui::ControlKind kind, std::string text, int group,
                            unsigned style = 0) {
    ui::ControlTemplate t;
    t.id = id;
    t.kind = kind;
    t.text = std::move(text);
    t.group = group;
    t.style = style;
    return t;
}

int Digits(std::int32_t n) {
    int d = n < 0 ? 2 : 1;
    // Counts the characters needed, sign included: -120 starts at 2 and the divisions to 12 and 1
    // bring it to 4. The 64-bit copy is needed because the lowest 32-bit value cannot be negated
    // in 32 bits.
    for (std::int64_t v = n < 0 ? -std::int64_t{n} : n; v >= 10; v /= 10) ++d;
    return d;
}

// What a number field records for a text that holds no number: a field
// taken as typed has no range of its own, so its setting's default.
std::int32_t NumberFieldDefault(const FormRow& row) {
    if (row.kind == FormKind::kFreeNumber && row.catalogued)
        return static_cast<std::int32_t>(row.catalogued->server.FieldDefault());
    return row.DefaultValue();
}

int TextLimit(const FormRow& row) {
    // A limit given in the row wins. Otherwise the limit is one less than the width of the stored
    // text, so a width of 64 lets 63 characters be typed.
    if (row.limit > 0) return row.limit;
    return static_cast<int>(row.text.width) - 1;
}

}  // namespace

std::vector<const FormRow*> FormRowsOf(int pageIndex) {
    std::vector<const FormRow*> rows;
    for (const FormRow& r : FormRows())
        if (r.page == pageIndex) rows.push_back(&r);
    return rows;
}

ui::DialogTemplate MakeFormTemplate(int pageIndex) {
    ui::DialogTemplate t;
    const FormPageInfo* info = FindFormPage(pageIndex);
    // An index that is no form page gives an empty template, without id, title or controls.
    if (!info) return t;
    t.id = info->dialogId;
    t.caption = info->title;
    AppendFormControls(t, FormRowsOf(pageIndex));
    return t;
}

void AppendFormControls(ui::DialogTemplate& t, const std::vector<const FormRow*>& rows) {
    using K = ui::ControlKind;
    std::string currentGroup;
    int groupId = 0, nextGroup = kFirstGroupId;
    for (const FormRow* r : rows) {
        // Only a change from the previous row's group matters. Rows in groups "A", "A", "", "A"
        // give box 9000, then no box, then a second box "A" with id 9001, so the rows of one group
        // must stand together in the table.
        if (currentGroup != r->group) {
            currentGroup = r->group;
            groupId = 0;
            if (!currentGroup.empty()) {
                groupId = nextGroup++;
                t.controls.push_back(Control(groupId, K::GroupBox, currentGroup, 0));
            }
        }
        // Adds the caption in front of a field. It carries id -1 because no handler has to find
        // it, and an empty label adds no control. Check boxes, radio buttons and push buttons
        // carry their label themselves and do not use this.
        auto label = [&] {
            if (*r->label) t.controls.push_back(Control(-1, K::Static, r->label, groupId));
        };
        switch (r->kind) {
            case FormKind::kCheck:
            case FormKind::kThreeState: {
                unsigned style = r->kind == FormKind::kThreeState ? ui::cs::kThreeState : 0;
                if (r->leftText) style |= ui::cs::kLeftText;
                t.controls.push_back(Control(r->id, K::CheckBox, r->label, groupId, style));
                break;
            }
            case FormKind::kRadio: {
                // The first button of a run of radio rows starts the group.
                bool first = t.controls.empty() || t.controls.back().kind != K::RadioButton;
                t.controls.push_back(
                    Control(r->id, K::RadioButton, r->label, groupId, first ? ui::cs::kGroup : 0));
                break;
            }
            case FormKind::kCombo: {
                label();
                ui::ControlTemplate c = Control(r->id, K::ComboBox, "", groupId);
                // The list is made as wide as its longest item plus 4, with the item counted as at
                // least 4: "Low|Quarantine" gives 10 + 4 = 14 characters, and an empty list gives
                // 8.
                size_t widest = 4;
                for (const std::string& item : SplitItems(r->items))
                    widest = std::max(widest, item.size());
                c.hint.chars = static_cast<int>(widest) + 4;
                t.controls.push_back(c);
                break;
            }
            case FormKind::kTextCombo: {
                label();
                // These lists are sorted, so an item's index says nothing about its value and
                // OnRowChanged records the item's text. The kCombo lists above must stay unsorted,
                // because there the index is what gets recorded.
                ui::ControlTemplate c = Control(r->id, K::ComboBox, "", groupId, ui::cs::kSort);
                c.hint.chars = 32;
                t.controls.push_back(c);
                break;
            }
            case FormKind::kNumber:
            case FormKind::kFreeNumber:
            case FormKind::kLongNumber: {
                label();
                ui::ControlTemplate c = Control(r->id, K::Edit, "", groupId);
                // A ranged field is sized for the longer of its two bounds, but for 3 digits at
                // least: 1 to 86400 gives 5, and 5 to 60 gives 3. A free number has no bounds to
                // measure and gets 5.
                c.hint.digits = r->kind == FormKind::kFreeNumber
                                    ? 5
                                    : std::max({Digits(r->Minimum()), Digits(r->Maximum()), 3});
                t.controls.push_back(c);
                if (*r->unit) {
                    ui::ControlTemplate u = Control(-1, K::Static, r->unit, groupId);
                    u.hint.unit = true;
                    t.controls.push_back(u);
                }
                break;
            }
            case FormKind::kText:
            case FormKind::kCodecPassword: {
                label();
                unsigned style =
                    (r->masked || r->kind == FormKind::kCodecPassword) ? ui::cs::kPassword : 0;
                ui::ControlTemplate c = Control(r->id, K::Edit, "", groupId, style);
                // This is only the visible width. A field that takes 255 characters is drawn 40
                // wide, and OnInitDialog sets the real typing limit from TextLimit.
                c.hint.chars = std::clamp(TextLimit(*r), 16, 40);
                t.controls.push_back(c);
                break;
            }
            case FormKind::kInert:
                // Inert rows are only drawn: FillRow puts nothing into them, OnInitDialog binds no
                // change handler and OnRowChanged ignores them. The letter picks the control, and
                // a letter not listed here becomes a static text.
                switch (r->inert) {
                    case 'i':
                        t.controls.push_back(
                            Control(r->id, K::Picture, "", groupId, ui::cs::kIcon));
                        break;
                    case 'e': {
                        label();
                        ui::ControlTemplate c =
                            Control(r->id, K::Edit, "", groupId, ui::cs::kReadOnly);
                        c.hint.chars = 64;  // room for a base directory path
                        t.controls.push_back(c);
                        break;
                    }
                    case 'c': {
                        label();
                        ui::ControlTemplate c =
                            Control(r->id, K::ComboBox, "", groupId, ui::cs::kDisabled);
                        c.hint.chars = 36;
                        t.controls.push_back(c);
                        break;
                    }
                    case 'b':
                        t.controls.push_back(
                            Control(r->id, K::PushButton, r->label, groupId, ui::cs::kDisabled));
                        break;
                    case 'x':
                        t.controls.push_back(Control(r->id, K::CheckBox, r->label, groupId));
                        break;
                    default:
                        t.controls.push_back(Control(r->id, K::Static, r->label, groupId));
                        break;
                }
                break;
        }
    }
}

// pageIndex must belong to a form page, because OnSetActive and the message boxes read info_
// without testing it for null.
FormPage::FormPage(int pageIndex, AdminModel& model, FormPageHost host)
    : ui::PropertyPage(MakeFormTemplate(pageIndex)),
      rows_(FormRowsOf(pageIndex)),
      model_(model),
      host_(std::move(host)),
      info_(FindFormPage(pageIndex)) {}

void FormPage::SelectText(ui::ComboBox& combo, const std::string& text) {
    // The whole text, in any letter case: a stored "Vir" is not the item "Virus".
    int index = combo.FindStringExact(-1, text);
    // A text that matches no item falls back to the empty item. If the list has none either, the
    // index stays below 0 and is passed on as no choice.
    if (index < 0) index = combo.FindStringExact(-1, "");
    combo.SetCurSel(index);
}

// For a page that brings its own dialog while the rows still come from the table by info.index.
// Only the address of info is kept, so it must outlive the page. Rows whose control is absent from
// the dialog are skipped when filling and binding.
FormPage::FormPage(ui::DialogTemplate dialog, const FormPageInfo& info, AdminModel& model,
                   FormPageHost host)
    : ui::PropertyPage(std::move(dialog)),
      rows_(FormRowsOf(info.index)),
      model_(model),
      host_(std::move(host)),
      info_(&info) {}

void FormPage::FillRow(const FormRow& row) {
    ui::Window* w = GetDlgItem(row.id);
    if (!w) return;
    switch (row.kind) {
        case FormKind::kCheck:
        case FormKind::kThreeState:
            CheckDlgButton(row.id, model_.*row.number);
            break;
        // The row's value is the number that the first item stands for. With a first value of 1, a
        // stored 3 selects index 2. A stored 0 gives -1, and anything lower is raised to -1 as
        // well. OnRowChanged adds the same value back.
        case FormKind::kCombo:
            // A value without an item (below the first) shows no choice.
            if (auto* combo = dynamic_cast<ui::ComboBox*>(w))
                combo->SetCurSel(std::max(model_.*row.number - row.value, -1));
            break;
        case FormKind::kRadio:
            // Each radio row compares the model's number with its own value, so among rows sharing
            // one number only those with that value are ticked, and none if the number matches no
            // row.
            CheckDlgButton(row.id, model_.*row.number == row.value ? 1 : 0);
            break;
        case FormKind::kTextCombo:
            if (auto* combo = dynamic_cast<ui::ComboBox*>(w))
                SelectText(*combo, row.text.get(model_));
            break;
        case FormKind::kNumber:
        case FormKind::kFreeNumber:
        case FormKind::kLongNumber:
        case FormKind::kText:
        case FormKind::kCodecPassword:
            // The text comes from RecordedText, which HasUncommittedEdit also compares against, so
            // a freshly filled field never counts as edited unless the control alters the text.
            SetDlgItemText(row.id, RecordedText(row));
            break;
        case FormKind::kInert:
            break;
    }
}

std::string FormPage::RecordedText(const FormRow& row) const {
    switch (row.kind) {
        case FormKind::kNumber:
        case FormKind::kFreeNumber:
        case FormKind::kLongNumber:
            return std::to_string(model_.*row.number);
        case FormKind::kText:
            return row.text.get(model_);
        case FormKind::kCodecPassword:
            // The model holds the password in its encoded form. Mode 1 gives the clear text for
            // the field, and OnRowChanged uses mode 0 for the way back.
            return common::PasswordTextCodec(row.text.get(model_), 1);
        default:
            return {};
    }
}

bool FormPage::IsTypedField(const FormRow& row) {
    // These are the fields recorded on losing the focus, so they are the ones that can show a text
    // the model does not have yet. Check boxes, radio buttons and lists are recorded at the click
    // or choice itself.
    return row.IsNumberField() || row.kind == FormKind::kText ||
           row.kind == FormKind::kCodecPassword;
}

bool FormPage::OnInitDialog() {
    ui::PropertyPage::OnInitDialog();
    bool tooltips = false;
    for (const FormRow* r : rows_) {
        ui::Window* w = GetDlgItem(r->id);
        // A dialog passed in ready made may lack controls for some rows. Such a row is left out
        // here and gets no handler.
        if (!w) continue;
        if (auto* combo = dynamic_cast<ui::ComboBox*>(w))
            for (const std::string& item : SplitItems(r->items)) combo->AddString(item);
        if (auto* edit = dynamic_cast<ui::Edit*>(w)) {
            if (r->kind == FormKind::kText || r->kind == FormKind::kCodecPassword)
                edit->SetLimitText(TextLimit(*r));
            if (r->masked || r->kind == FormKind::kCodecPassword) edit->SetPasswordChar('*');
        }
        // The items must already be in the list, or there would be nothing to select. The row's
        // change handler is bound only afterwards, so this first fill cannot be taken for a change
        // by the operator and recorded.
        FillRow(*r);
        // The handlers below capture this pointer by value. It leads into the form table, not to
        // the loop variable, so it stays valid after the loop.
        const FormRow* row = r;
        switch (r->kind) {
            case FormKind::kCheck:
            case FormKind::kThreeState:
            case FormKind::kRadio:
                BindNotify(r->id, ui::nc::kClicked,
                           [this, row](ui::Notification&) { OnRowChanged(*row); });
                break;
            case FormKind::kCombo:
            case FormKind::kTextCombo:
                BindNotify(r->id, ui::nc::kSelChange,
                           [this, row](ui::Notification&) { OnRowChanged(*row); });
                break;
            case FormKind::kInert:
                break;
            default:
                // Typed fields are recorded when they lose the focus, not at each key, so a
                // half-typed number or address is neither judged nor written to the model.
                BindNotify(r->id, ui::nc::kKillFocus,
                           [this, row](ui::Notification&) { OnRowChanged(*row); });
                break;
        }
        // One row with something to tell turns the tooltips on for the whole page. Free numbers do
        // not count by themselves, since they have no range to show.
        if ((r->IsNumberField() && r->kind != FormKind::kFreeNumber) || r->NotActedOn())
            tooltips = true;
    }
    if (tooltips) {
        for (ui::Window* c : Controls()) {
            int id = c->GetDlgCtrlID();
            if (id == 0) continue;
            // The row is looked up by id when the tooltip is asked for. A control with no row,
            // such as a caption, is still marked as handled but its text is left as it was.
            BindNotify(id, ui::nc::kNeedText, [this, id](ui::Notification& n) {
                n.handled = true;
                for (const FormRow* r : rows_)
                    if (r->id == id && n.text) *n.text = r->Tooltip();
            });
        }
        EnableToolTips(true);
    }
    return true;
}

bool FormPage::OnSetActive() {
    // While start-up is still running, the activation is accepted without changing the frame title
    // and without the base class's handling.
    if (!host_.appInitialised()) return true;
    host_.setFrameTitle(info_->caption);
    return ui::PropertyPage::OnSetActive();
}

// Shows a message for the two failing results only; any other result passes silently, so callers
// need not test for success before calling.
void FormPage::ShowRecordMessage(RecordResult result, const FormRow& row) {
    if (result == RecordResult::kRefused)
        ui::MessageBox(this, kRefusedTextMessage, kRefusedTextCaption, ui::mb::kIconWarning);
    else if (result == RecordResult::kTooLong)
        ui::MessageBox(this, TooLongTextMessage(row.DeltaName()), info_->title,
                       ui::mb::kIconWarning);
}

// Called before anything is recorded, so refilling the row from the model is enough to undo what
// the operator typed or ticked.
void FormPage::Refuse(const FormRow& row, const std::string& message) {
    ui::MessageBox(this, message, info_->title, ui::mb::kIconWarning);
    FillRow(row);  // the field shows what the model still holds
}

void FormPage::RecordText(const FormRow& row, const std::string& text) {
    // Only a changed text is judged: a value the files already hold stays
    // until the operator changes it. A text the files cannot carry gets the
    // recorder's own refusal.
    if (row.catalogued && text != row.text.get(model_) && IsPrintableText(text)) {
        if (auto refusal = TypedTextRefusal(*row.catalogued, text, model_))
            return Refuse(row, *refusal);
    }
    // The recorder has the last word even on a text that passed the check above, since it can
    // still find it refused or too long. In both cases the model's text goes back into the field.
    RecordResult result = row.text.record(model_, text, row.verb, row.DeltaName(), row.Command());
    if (result == RecordResult::kRefused || result == RecordResult::kTooLong) {
        ShowRecordMessage(result, row);
        FillRow(row);  // the field shows what the model still holds
    }
}

void FormPage::OnRowChanged(const FormRow& row) {
    const ConfigCommand command = row.Command();
    switch (row.kind) {
        case FormKind::kCheck: {
            // Only state 1 counts as ticked. An undecided box, state 2, would be recorded as 0
            // here, which is why three-state rows have their own case.
            const int ticked = IsDlgButtonChecked(row.id) == 1 ? 1 : 0;
            // A switch that already agrees with the model is not judged, so a state loaded from
            // the files raises no refusal when it is merely confirmed.
            if (row.catalogued && ticked != model_.*row.number) {
                if (auto refusal = SwitchRefusal(*row.catalogued, ticked == 1, model_))
                    return Refuse(row, *refusal);
            }
            RecordOptSetting(model_, model_.*row.number, ticked, row.verb, row.DeltaName(),
                             command);
            break;
        }
        case FormKind::kThreeState:
            // An undecided box is kept as its own state, "Default" in the file.
            RecordIntSetting(model_, model_.*row.number, IsDlgButtonChecked(row.id), row.verb,
                             row.DeltaName(), command);
            break;
        case FormKind::kCombo: {
            auto* combo = GetDlgItemAs<ui::ComboBox>(row.id);
            int index = combo ? combo->GetCurSel() : -1;
            // With no item chosen nothing is recorded, so a stored value that has no item survives
            // until the operator picks one. The row's value turns the index back into the setting:
            // index 2 with a first value of 1 records 3.
            if (index >= 0)
                RecordIntSetting(model_, model_.*row.number, index + row.value, row.verb,
                                 row.DeltaName(), command);
            break;
        }
        case FormKind::kTextCombo: {
            auto* combo = GetDlgItemAs<ui::ComboBox>(row.id);
            int index = combo ? combo->GetCurSel() : -1;
            // Records the item's own text from the sorted list, through the same checks as a typed
            // text.
            if (index >= 0) RecordText(row, combo->GetLBText(index));
            break;
        }
        case FormKind::kRadio:
            // Only the button that is now ticked records its value; a notification from a button
            // that is not ticked must not overwrite the choice.
            if (IsDlgButtonChecked(row.id) == 1)
                RecordOptSetting(model_, model_.*row.number, row.value, row.verb, row.DeltaName(),
                                 command);
            break;
        case FormKind::kNumber:
        case FormKind::kLongNumber:
        case FormKind::kFreeNumber: {
            std::string text = GetDlgItemText(row.id);
            // Text without digits (letters, a key meant for a menu) records
            // the field's default as an empty field does: a field records 0
            // only when a 0 was typed.
            const std::optional<std::int32_t> typed = ReadTypedNumber(text);
            std::int32_t value;
            // The order of these branches matters. With range 5-60, default 20 and zero allowed,
            // an empty field gives 20 and a typed 0 gives 0. Without the zero branch that 0 would
            // go to ValidateNumberField and be judged against the minimum of 5.
            if (!typed)
                value = NumberFieldDefault(row);
            else if (row.kind == FormKind::kFreeNumber)
                value = *typed;
            else if (row.ZeroToo() && *typed == 0)
                value = 0;
            else
                value = ValidateNumberField(text, row.DefaultValue(), row.Minimum(), row.Maximum());
            // Compares the resulting number, not the text: emptying a field whose default is
            // already the model's value leads to no question. The check comes before recording, so
            // a refused number never reaches the model.
            if (row.catalogued && value != model_.*row.number) {
                if (auto refusal = TypedNumberRefusal(*row.catalogued, value, model_))
                    return Refuse(row, *refusal);
            }
            if (row.kind == FormKind::kLongNumber)
                RecordLongSetting(model_, model_.*row.number, value, row.verb, row.DeltaName(),
                                  command);
            else
                RecordIntSetting(model_, model_.*row.number, value, row.verb, row.DeltaName(),
                                 command);
            // The field shows what was recorded, not what was typed; except a
            // field its page checks on leaving, which keeps what was typed
            // so that the check sees it.
            std::string shown = std::to_string(value);
            // An emptied field with default 20 now shows "20". The text is set only if it differs
            // from what the field already holds.
            if (shown != text && !row.exchanged) SetDlgItemText(row.id, shown);
            break;
        }
        case FormKind::kText:
            RecordText(row, GetDlgItemText(row.id));
            break;
        case FormKind::kCodecPassword: {
            std::string clear = GetDlgItemText(row.id);
            // An empty field is stored as an empty text and not run through the codec. RecordText
            // then compares encoded with encoded, as the model holds it, so leaving an untouched
            // password field does not count as a change if the codec gives back the same text.
            std::string encoded =
                clear.empty() ? std::string() : common::PasswordTextCodec(clear, 0);
            RecordText(row, encoded);
            break;
        }
        case FormKind::kInert:
            break;
    }
}

void FormPage::CommitFocusedEdit() {
    for (const FormRow* r : rows_) {
        if (!IsTypedField(*r)) continue;
        ui::Window* w = GetDlgItem(r->id);
        // Does by hand what losing the focus would do, for a field the operator is still in. It
        // can therefore show a refusal and put the old value back. When the focus does leave
        // later, the handler runs once more on what the field then shows.
        if (w && w->HasFocus()) OnRowChanged(*r);
    }
}

bool FormPage::HasUncommittedEdit() const {
    for (const FormRow* r : rows_) {
        if (!IsTypedField(*r)) continue;
        const ui::Window* w = GetDlgItem(r->id);
        // Compares texts, with passwords in clear, and records nothing. A number typed in another
        // spelling, such as "007" over a stored 7, also counts as uncommitted although its value
        // may be the same.
        if (w && w->HasFocus() && w->GetWindowText() != RecordedText(*r)) return true;
    }
    return false;
}

}  // namespace veltrane::admin
