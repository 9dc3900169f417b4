// The console's one generic entry dialog: up to four labelled values (text,
// password or yes/no) for one new list item, with a retain box per field and
// a create-another box so the caller can collect several items in a row.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "admin/model/field_check.h"
#include "platform/ui/dialog.h"

namespace veltrane::admin {

// A caller's rule for one value at OK: the refusal message, or nothing.
using FieldCheck = std::function<std::optional<std::string>(const std::string&)>;

struct EnterDataSetup {
    std::string title;
    std::string anotherCaption;
    std::array<std::string, 4> labels;  // an empty label 2, 3 or 4 hides that field
    std::array<int, 4> checkBoxFlags{};  // 1: a yes/no box in place of the edit
    std::array<int, 4> checkStates{};    // initial ticks of the yes/no boxes
    std::array<int, 4> passwordFlags{};  // 1: the edit shows "*"
    // Beyond the classic setup: the byte limit of each edit (0: none), the
    // width of the record field it feeds, and a check run on the trimmed
    // value at OK (the dialog stays open on a refusal).
    std::array<int, 4> limits{};
    std::array<FieldCheck, 4> checks;
    // Fields OK refuses while empty, naming the field (the dialog stays open
    // with what was typed): an item without them would be dropped.
    std::array<bool, 4> required{};
    // The tooltip of each field's edit or yes/no box (null: none).
    std::array<const char*, 4> tips{};
};

namespace enter_data {
constexpr int kTemplateId = 156;
constexpr std::array<int, 4> kLabelIds = {1106, 1103, 1104, 1105};
constexpr std::array<int, 4> kEditIds = {1002, 1003, 1101, 1102};
constexpr std::array<int, 4> kYesNoIds = {1007, 1011, 1098, 1125};
constexpr std::array<int, 4> kRetainIds = {1107, 1108, 1109, 1110};
constexpr int kAnotherId = 1100;
inline constexpr const char* kRetainTip = "Check box to retain value for repeated operations";
}  // namespace enter_data

ui::DialogTemplate EnterDataTemplate();

class CEnterDataDlg : public ui::Dialog {
  public:
    CEnterDataDlg();
    void SetupFields(EnterDataSetup setup);

    // What OK hands back (and what a retained field shows next time).
    int createAnother = 0;
    std::array<std::string, 4> values;
    std::array<int, 4> retain{};
    std::array<int, 4> checkStates{};

    bool OnInitDialog() override;
    void OnOK() override;
    void OnNotify(ui::Notification& n) override;

  private:
    EnterDataSetup setup_;
};

// Runs the "&Add" loop: shows dlg until Cancel or until OK with the
// create-another box clear; accept gets each OK's dialog.
void RunEnterDataLoop(CEnterDataDlg& dlg, ui::Window* owner,
                      const std::function<void(const CEnterDataDlg&)>& accept);

// The one-field setup most "&Add" buttons use.
EnterDataSetup SingleFieldSetup(std::string title, std::string anotherCaption, std::string label,
                                FieldCheck check = {});

// The check of a value bound for a configuration line: the rule its change
// builder applies, the list and the name the refusal message gives. A key
// must also be a name the server takes (no blank at either end).
FieldCheck LineRule(FieldRule rule, std::string listTitle, std::string what);

}  // namespace veltrane::admin
