// The console's form pages: pages whose controls each edit one setting of
// the configuration model. One table holds a row per control (what it shows,
// where its setting lives, how it is recorded); FormPage builds its dialog
// from the rows, fills the controls from the model and records every click,
// choice or field the operator leaves. Pages with behaviour of their own
// derive from it under their class names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/model/config_command.h"
#include "admin/model/console_seam.h"
#include "admin/model/setting_recorders.h"
#include "admin/model/not_acted_on.h"
#include "common/setting.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace veltrane::admin {

// Whether the server never acts on the setting, as its catalogue row says:
// no part of it reads the setting, or it reads it (and logs a change) for a
// service it does not have.
bool ServerDoesNotActOn(const common::Setting& setting);

enum class FormKind {
    kCheck,          // check box: 0 or 1
    kThreeState,     // check box: 0, 1 or 2 (undecided)
    kCombo,          // drop-down list: the item index
    kNumber,         // number field with minimum, maximum and default
    kFreeNumber,     // number field taken as typed, no range
    kLongNumber,     // number field of a message-size limit
    kText,           // text field of a fixed width
    kCodecPassword,  // masked field; the model holds the encoded text
    kInert,          // shown only: records nothing
    kRadio,          // radio button: a click records its value
    kTextCombo,      // sorted drop-down list the page fills: the chosen text
};

// Reads and records one text member of the model, whatever its width.
struct TextMember {
    std::size_t width = 0;  // terminator included
    std::string (*get)(const AdminModel&) = nullptr;
    RecordResult (*record)(AdminModel&, std::string_view text, std::string_view verb,
                           std::string_view setting, const ConfigCommand& command) = nullptr;
};

// One control of a form page. What the row edits (its names, file, section,
// range and default) is its catalogue row's, read from there.
struct FormRow {
    int page = 0;
    int id = 0;
    FormKind kind = FormKind::kInert;
    const char* label = "";  // the control's label ("" none)
    const char* group = "";  // the group box it sits in ("" none)
    const char* verb = "SET";
    const char* items = "";  // combo items, separated by "|"
    const char* unit = "";   // the static after the field
    int limit = 0;           // characters a text field takes (0: its member's)
    char inert = 0;          // an inert control: 's' static, 'e' read-only edit, 'c' combo,
                             // 'b' button, 'x' check box, 'i' the program's icon
    bool leftText = false;   // check box: text on the left of the box
    bool masked = false;     // text field shown as asterisks
    bool exchanged = false;  // the page holds the value itself: it must be valid to leave
    std::int32_t value = 0;  // radio: the value its click records; combo: the first item's
    std::int32_t AdminModel::*number = nullptr;  // the binding table's member
    TextMember text;
    const common::Setting* catalogued = nullptr;  // the setting it edits (none: inert)

    // The file's key ("" for an inert row).
    std::string_view Key() const;
    // The name the delta line carries: the catalogue's delta name, or the key
    // for a drop-down list of texts.
    std::string_view DeltaName() const;
    // A number field's range and the value it records for a text out of it
    // (0 for other rows); ZeroToo: 0 is taken besides the range.
    std::int32_t Minimum() const;
    std::int32_t Maximum() const;
    std::int32_t DefaultValue() const;
    bool ZeroToo() const;

    // The edit of the setting's line in its file.
    ConfigCommand Command() const;
    // The range of a number field, and for a setting this server never acts
    // on, that it does not; empty otherwise.
    std::string Tooltip() const;
    bool NotActedOn() const;
    bool IsNumberField() const {
        return kind == FormKind::kNumber || kind == FormKind::kFreeNumber ||
               kind == FormKind::kLongNumber;
    }
};

struct FormPageInfo {
    int index = 0;
    const char* className = "";
    int dialogId = 0;
    const char* title = "";
    const char* caption = "";  // the frame's title while the page shows
};

// Every control row of the 35 form pages, in page order and in each page's
// dialog order.
const std::vector<FormRow>& FormRows();
const std::vector<FormPageInfo>& FormPages();
const FormPageInfo* FindFormPage(int pageIndex);
bool IsFormPage(int pageIndex);

// What a page needs of the console around it: whether start-up activation
// has ended, and the main frame's title.
struct FormPageHost {
    std::function<bool()> appInitialised = [] { return true; };
    std::function<void(const std::string&)> setFrameTitle = [](const std::string&) {};
    // Another page of the sheet by its index (null when the sheet has none).
    std::function<ui::PropertyPage*(int)> page = [](int) -> ui::PropertyPage* { return nullptr; };
};

// The dialog of a form page: ids and labels from its rows, no positions.
ui::DialogTemplate MakeFormTemplate(int pageIndex);
// The rows of one page (a list page's form controls too), and their
// controls added to a dialog.
std::vector<const FormRow*> FormRowsOf(int pageIndex);
void AppendFormControls(ui::DialogTemplate& dialog, const std::vector<const FormRow*>& rows);

class FormPage : public ui::PropertyPage {
  public:
    FormPage(int pageIndex, AdminModel& model, FormPageHost host);

    // Another page of the sheet, taken as its class (null when it is none).
    template <class P>
    P* OtherPage(int index) const {
        return dynamic_cast<P*>(host_.page(index));
    }
    const FormPageInfo& Info() const { return *info_; }

    bool OnInitDialog() override;
    bool OnSetActive() override;

    // Records what was typed into the field that has the focus, as leaving
    // it would (Save && Apply calls it first).
    virtual void CommitFocusedEdit();
    // Whether the field that has the focus shows another text than the one
    // its recorded value gives: leaving it (or Save && Apply) would record it.
    virtual bool HasUncommittedEdit() const;

  protected:
    // A page whose dialog holds more than its rows (a list page's grid).
    FormPage(ui::DialogTemplate dialog, const FormPageInfo& info, AdminModel& model,
             FormPageHost host);
    // Handlers of one row; pages override them for their own behaviour.
    virtual void OnRowChanged(const FormRow& row);
    void FillRow(const FormRow& row);
    // What a field shows for the value the model holds.
    std::string RecordedText(const FormRow& row) const;
    // A field the operator types into, whose text is recorded when it is left.
    static bool IsTypedField(const FormRow& row);
    // Selects the item that is this whole text, else the empty item, else none.
    static void SelectText(ui::ComboBox& combo, const std::string& text);
    void RecordText(const FormRow& row, const std::string& text);
    // Shows why the value typed or clicked cannot be taken, and the value
    // the model still holds again.
    void Refuse(const FormRow& row, const std::string& message);
    void ShowRecordMessage(RecordResult result, const FormRow& row);
    std::vector<const FormRow*> rows_;
    AdminModel& model_;
    FormPageHost host_;

  private:
    const FormPageInfo* info_;
};

// The form page at this index, nullptr for any other page.
std::unique_ptr<FormPage> MakeFormPage(int pageIndex, AdminModel& model, FormPageHost host = {});

}  // namespace veltrane::admin
