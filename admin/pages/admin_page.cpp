// The page class of the table: templates, activation and the list grids.
#include "admin/pages/admin_page.h"

#include "admin/model/change_builders.h"
#include "admin/model/setting_recorders.h"

namespace veltrane::admin {

namespace {

ui::ControlTemplate Auto(int id, ui::ControlKind kind, std::string text, unsigned style = 0) {
    ui::ControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.text = std::move(text);
    c.style = style;
    return c;
}

}  // namespace

ui::DialogTemplate PageTemplate(const PageInfo& info) {
    using ui::ControlKind;
    ui::DialogTemplate t;
    t.id = info.dialog;
    t.caption = info.title;
    if (info.IsListPage()) {
        ui::ControlTemplate grid =
            Auto(info.grid, ControlKind::Custom, "CVersaGridCtrl", ui::cs::kBorder);
        grid.hint.size = ui::Size{264, 220};
        t.controls.push_back(grid);
        if (info.has_details)
            t.controls.push_back(Auto(kIdcDetails, ControlKind::PushButton, "&Details"));
        if (info.has_add_remove) {
            t.controls.push_back(Auto(kIdcAdd, ControlKind::PushButton, "&Add"));
            t.controls.push_back(Auto(kIdcRemove, ControlKind::PushButton, "&Remove"));
        }
    } else if (info.index == kGeneralPage) {
        t.controls.push_back(Auto(-1, ControlKind::Static,
                                  "Welcome to the Veltrane administration station"));
        t.controls.push_back(Auto(-1, ControlKind::Static, "Working directory"));
        ui::ControlTemplate field = Auto(kIdcWorkingDirectory, ControlKind::Edit, "",
                                         ui::cs::kReadOnly | ui::cs::kBorder);
        field.hint.chars = 64;
        t.controls.push_back(field);
    } else if (info.index == pages::kUserCreateDefaults) {
        t.controls.push_back(
            Auto(kIdcCreateWelcome, ControlKind::CheckBox, "&Create welcome message"));
        t.controls.push_back(Auto(-1, ControlKind::Static,
                                  "&Override welcome message file with the following local file"));
        ui::ControlTemplate field = Auto(kIdcWelcomeFile, ControlKind::Edit, "", ui::cs::kBorder);
        field.hint.chars = 48;
        t.controls.push_back(field);
        t.controls.push_back(Auto(kIdcIncludesHeader, ControlKind::CheckBox, "Includes &header"));
    }
    return t;
}

CAdminPage::CAdminPage(const PageInfo& info, PageHost& host)
    : PropertyPage(PageTemplate(info)), info_(info), host_(host) {
    if (info.IsListPage()) grid_ = std::make_unique<CVersaGridCtrl>();
}

CAdminPage::~CAdminPage() {
    // The grid's window goes with the page's; the records after the grid.
    if (Exists()) DestroyWindow();
    grid_.reset();
}

bool CAdminPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    AdminModel& model = host_.Model();
    if (info_.index == kGeneralPage) {
        SetDlgItemText(kIdcWorkingDirectory, host_.WorkingDirectoryText());
    } else if (info_.index == pages::kUserCreateDefaults) {
        CheckDlgButton(kIdcCreateWelcome, model.CreateWelcome ? 1 : 0);
        SetDlgItemText(kIdcWelcomeFile, model.WelcomeFile.str());
        // "Includes header" is ticked when the file says not to make a header.
        CheckDlgButton(kIdcIncludesHeader, model.DontCreateMessageHeader ? 1 : 0);
    }
    if (grid_) FillGrid();
    return true;
}

void CAdminPage::FillGrid() {
    CVersaGridCtrl& grid = *grid_;
    DDX_GridControl(*this, info_.grid, grid);
    const int columns = static_cast<int>(info_.columns.size());
    grid.SetRowCount(1);
    grid.SetColumnCount(columns);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(0);
    for (int c = 0; c < columns; ++c) {
        const GridColumn& column = info_.columns[static_cast<std::size_t>(c)];
        if (column.tick) grid.SetColumnType(c, kTickColumn);
        GridItem item;
        item.row = 0;
        item.col = c;
        item.mask = gvif::kText | gvif::kFormat;
        item.format = ui::dt::kWordBreak;
        item.text = column.header;
        grid.SetItem(item);
        grid.SetColumnWidth(c, column.width);
    }

    AdminModel& model = host_.Model();
    StringTable* list = info_.list ? (model.*info_.list).get() : nullptr;
    std::vector<std::unique_ptr<RavelinRuleRecord>> rules;
    if (info_.record == RowRecord::kRavelinRule) rules = TakeRavelinRuleRecords(model);
    std::size_t index = 0;
    for (StringTableRow* row = list ? list->GetHead() : nullptr; row; row = row->Next(), ++index) {
        int r = grid.InsertRow(row->ColumnCount() > 0 ? row->Column(0) : std::string(), -1);
        if (r < 0) continue;  // the grid refuses a row after an empty one
        for (int c = 1; c < columns && c < row->ColumnCount(); ++c)
            grid.SetItemText(r, c, row->Column(c));
        for (int c = 0; c < columns; ++c) {
            const GridColumn& column = info_.columns[static_cast<std::size_t>(c)];
            unsigned state = grid.GetItemState(r, c);
            if (column.masked) state |= gvis::kPassword;
            if (column.read_only) state |= gvis::kReadOnly;
            grid.SetItemState(r, c, state);
        }
        RecordBase* record = nullptr;
        switch (info_.record) {
            case RowRecord::kNone:
                break;
            case RowRecord::kShared:
                record = row->Record();
                break;
            case RowRecord::kCopy:
                if (row->Record() && info_.copy_record) {
                    records_.push_back(info_.copy_record(row->Record()));
                    record = records_.back().get();
                }
                break;
            case RowRecord::kRavelinRule:
                if (index < rules.size() && rules[index]) {
                    records_.push_back(std::move(rules[index]));
                    record = records_.back().get();
                }
                break;
        }
        if (record) grid.SetItemData(r, 0, reinterpret_cast<std::intptr_t>(record));
    }
    grid.SetModified(false);
    grid.SetModifiedCallback([this] { MarkModified(host_.Model()); });
}

bool CAdminPage::OnSetActive() {
    if (info_.index == kSmtpToSpoolPage) return PropertyPage::OnSetActive();
    if (info_.index != kGeneralPage && !host_.Initialised()) return true;
    if (info_.caption) host_.SetFrameTitle(info_.caption);
    return PropertyPage::OnSetActive();
}

std::vector<std::unique_ptr<CAdminPage>> CreatePages(PageHost& host) {
    std::vector<std::unique_ptr<CAdminPage>> pages;
    for (const PageInfo& info : PageTable()) pages.push_back(std::make_unique<CAdminPage>(info, host));
    return pages;
}

}  // namespace veltrane::admin
