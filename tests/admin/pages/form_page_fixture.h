// A copy of the sample base directory loaded into a model, and form pages
// hosted in a plain property sheet off screen, driven by control id; and the
// walk that sets a new value through every control row of the form pages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/model/memory_console.h"
#include "admin/model/save_and_apply.h"
#include "admin/model/typed_settings.h"
#include "admin/pages/form_pages.h"
#include "admin/pages/grid_page.h"
#include "common/password_codec.h"
#include "platform/sys/ascii.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::admin::testing {

inline ui::Application& PagesTestApp() {
    static ui::Application* app = [] {
        if (!std::getenv("VELTRANE_UI_TEST_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "test_veltrane_admin_pages";
        static char* argv[] = {name, nullptr};
        return new ui::Application(1, argv);
    }();
    return *app;
}

// One control row of the walk: the value set through the control, as the
// model holds it and as the control shows it.
struct WalkedRow {
    const FormRow* row = nullptr;
    std::int32_t number = 0;  // checks, combos, radios and number fields
    std::string text;         // text fields: the member (a password encoded)
    std::string shown;        // text fields: what the field shows (a password in clear)
};

inline std::filesystem::path SampleBase() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
           "sample" / "base";
}

inline int ItemCount(const FormRow& row) {
    int count = 1;
    for (const char* p = row.items; *p; ++p) count += *p == '|';
    return count;
}

class FormPageFixture : public ::testing::Test {
  public:
    void SetUp() override {
        PagesTestApp();
        std::filesystem::copy(SampleBase(), dir_.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        PrepareBase();
        LoadInto(model_);
        previousHook_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes_.push_back(r);
            return ui::kIdOk;
        });
        ASSERT_TRUE(host_.CreateEx(nullptr, {0, 0, 720, 560}, 0, "Veltrane Administrator"));
    }
    void TearDown() override {
        sheet_.reset();
        pages_.clear();
        ui::SetMessageBoxHook(previousHook_);
    }

    // Edits the copied base directory before the model reads it.
    virtual void PrepareBase() {}

    void LoadInto(AdminModel& model) {
        model.BaseDirectory = dir_.path() + "/";
        InitModelDefaults(model);
        LoadAllConfig(model);
    }

    FormPageHost Host() {
        FormPageHost host;
        host.appInitialised = [this] { return initialised_; };
        host.setFrameTitle = [this](const std::string& t) { title_ = t; };
        host.page = [this](int index) -> ui::PropertyPage* {
            auto it = pages_.find(index);
            return it == pages_.end() ? nullptr : it->second.get();
        };
        return host;
    }

    // Hosts these pages (form or list pages) over a model (the fixture's
    // unless told) in one sheet, in place of any sheet open before, and shows
    // each once, the first last.
    void Open(std::vector<int> indexes) { Open(indexes, model_); }
    void Open(std::vector<int> indexes, AdminModel& model) {
        sheet_.reset();
        pages_.clear();
        sheet_ = std::make_unique<ui::PropertySheet>("Veltrane Administrator");
        for (int index : indexes) {
            pages_[index] = MakeFormPage(index, model, Host());
            if (!pages_[index]) pages_[index] = MakeGridPage(index, model, Host());
            ASSERT_TRUE(pages_[index]) << index;
            sheet_->AddPage(pages_[index].get());
        }
        ASSERT_TRUE(sheet_->Create(&host_, {0, 0, 700, 540}, 0));
        for (int i = static_cast<int>(indexes.size()) - 1; i >= 0; --i) sheet_->SetActivePage(i);
        host_.ShowWindow(ui::ShowCommand::Show);
        ui::ActivateTopLevel(host_);
    }

    FormPage& Page(int index) { return *pages_.at(index); }
    int SheetIndexOf(int index) {
        for (int i = 0; i < sheet_->GetPageCount(); ++i)
            if (sheet_->GetPage(i) == pages_.at(index).get()) return i;
        return -1;
    }
    void Show(int index) { sheet_->SetActivePage(SheetIndexOf(index)); }

    // Types text into a field and leaves it.
    void TypeAndLeave(int page, int id, const std::string& text) {
        Show(page);
        ui::Window* field = Page(page).GetDlgItem(id);
        ASSERT_TRUE(field) << page << "/" << id;
        field->SetFocus();
        Page(page).SetDlgItemText(id, text);
        host_.SetFocus();
    }
    // Types text into a field with key events, then clicks another control
    // of the page, as a user leaves a field.
    void TypeThenClick(int page, int id, const std::string& text, int other) {
        Show(page);
        ui::Window* field = Page(page).GetDlgItem(id);
        ASSERT_TRUE(field) << page << "/" << id;
        ui::SimulateClick(*field);
        Page(page).SetDlgItemText(id, "");
        ui::SimulateText(*field, text);
        ui::SimulateClick(*Page(page).GetDlgItem(other));
        ASSERT_FALSE(field->HasFocus());
    }
    void Click(int page, int id) {
        Show(page);
        auto* button = Page(page).GetDlgItemAs<ui::Button>(id);
        ASSERT_TRUE(button) << page << "/" << id;
        ui::SimulateClick(*button);
    }
    void Choose(int page, int id, int item) {
        Show(page);
        ui::Window* combo = Page(page).GetDlgItem(id);
        ASSERT_TRUE(combo) << page << "/" << id;
        ui::SimulateChoose(*combo, item);
    }

    // Every visible control of the page lies inside it, and none overlaps
    // another (group boxes hold others and are left out of that).
    static void ExpectControlsInsideWithoutOverlap(ui::PropertyPage& p, int index) {
        auto overlap = [](const ui::Rect& a, const ui::Rect& b) {
            return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        };
        ui::Rect client = p.GetClientRect();
        std::vector<std::pair<int, ui::Rect>> boxes;
        for (ui::Window* c : p.Controls()) {
            if (!c->IsWindowVisible()) continue;
            ui::Rect r = c->MapRectTo(p, c->GetClientRect());
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right &&
                        r.bottom <= client.bottom)
                << "page " << index << " control " << c->GetDlgCtrlID() << " outside the page";
            if (dynamic_cast<ui::GroupBox*>(c) == nullptr) boxes.push_back({c->GetDlgCtrlID(), r});
        }
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(overlap(boxes[i].second, boxes[j].second))
                    << "page " << index << ": " << boxes[i].first << " and " << boxes[j].first;
    }

    // The pages that hold control rows: the form pages, and the list pages
    // with form controls beside their grids.
    static std::vector<int> PagesWithFormRows() {
        std::vector<int> indexes;
        for (const FormRow& row : FormRows())
            if (std::find(indexes.begin(), indexes.end(), row.page) == indexes.end())
                indexes.push_back(row.page);
        return indexes;
    }
    static std::string Where(const FormRow& row) {
        return std::to_string(row.page) + "/" + std::to_string(row.id) + " " +
               std::string(row.Key());
    }

    // What the walk types into a text or number field, where a test needs a
    // value of its own (a free port, an address that binds); nullopt leaves
    // the walk's choice.
    virtual std::optional<std::string> WalkText(const FormRow&, const std::string& /*current*/) {
        return std::nullopt;
    }
    virtual std::optional<std::int32_t> WalkNumber(const FormRow&, std::int32_t /*current*/) {
        return std::nullopt;
    }

    // A text the walk types that the field takes: a plain word, else an
    // address, else a dotted IP address.
    std::string WalkDefaultText(const FormRow& row) {
        const std::string id = std::to_string(row.id), page = std::to_string(row.page);
        for (std::string text : {"t" + id + "p" + page, "t" + id + "@p" + page + ".test",
                                 "10." + page + "." + std::to_string(row.id / 256) + "." +
                                     std::to_string(row.id % 256)})
            if (!TypedTextRefusal(*row.catalogued, text, model_)) return text;
        ADD_FAILURE() << Where(row) << " takes none of the walk's texts";
        return {};
    }
    // A number the walk types that the field takes: one its neighbours do
    // not hold (a listener's port), else one above the minimum.
    std::int32_t WalkDefaultNumber(const FormRow& row, std::int32_t v) {
        const std::int32_t near = v == row.Minimum() + 1 ? row.Minimum() + 2 : row.Minimum() + 1;
        if (!TypedNumberRefusal(*row.catalogued, near, model_)) return near;
        return 20000 + row.id;
    }

    // Sets a value other than the model's through every control row of the
    // open pages (PagesWithFormRows()), as the operator clicks, chooses and
    // types, and returns what each control now holds.
    std::vector<WalkedRow> SetEveryRow() {
        // The fields are typed first: a binding is ticked once its address
        // is there.
        std::vector<const FormRow*> order;
        for (bool typed : {true, false})
            for (const FormRow& row : FormRows())
                if ((row.IsNumberField() || row.kind == FormKind::kText ||
                     row.kind == FormKind::kCodecPassword) == typed)
                    order.push_back(&row);
        std::vector<WalkedRow> walked;
        for (const FormRow* next : order) {
            const FormRow& row = *next;
            WalkedRow w{&row};
            const std::int32_t v = row.number ? model_.*row.number : 0;
            switch (row.kind) {
                case FormKind::kInert:
                case FormKind::kTextCombo:  // offers what another page holds: tested with it
                    continue;
                case FormKind::kCheck:
                    w.number = v == 1 ? 0 : 1;
                    Click(row.page, row.id);
                    break;
                case FormKind::kThreeState: {
                    w.number = v == 1 ? 0 : 1;
                    auto* box = Page(row.page).GetDlgItemAs<ui::Button>(row.id);
                    for (int i = 0; i < 3 && box->GetCheck() != w.number; ++i)
                        Click(row.page, row.id);
                    break;
                }
                case FormKind::kCombo: {
                    const int count = ItemCount(row);
                    const int item = ((v - row.value + 1) % count + count) % count;
                    w.number = item + row.value;
                    Choose(row.page, row.id, item);
                    break;
                }
                case FormKind::kRadio:
                    // The buttons of a group share their member: the last click holds.
                    w.number = row.value;
                    Click(row.page, row.id);
                    for (WalkedRow& earlier : walked)
                        if (earlier.row->number == row.number) earlier.number = row.value;
                    break;
                case FormKind::kNumber:
                case FormKind::kLongNumber:
                    w.number = WalkNumber(row, v).value_or(WalkDefaultNumber(row, v));
                    TypeAndLeave(row.page, row.id, std::to_string(w.number));
                    break;
                case FormKind::kFreeNumber:
                    w.number = WalkNumber(row, v).value_or(v == 77 ? 78 : 77);
                    TypeAndLeave(row.page, row.id, std::to_string(w.number));
                    break;
                case FormKind::kText:
                    w.text = WalkText(row, row.text.get(model_)).value_or(WalkDefaultText(row));
                    w.shown = w.text;
                    TypeAndLeave(row.page, row.id, w.text);
                    break;
                case FormKind::kCodecPassword:
                    w.shown = "pw" + std::to_string(row.id);
                    w.text = common::EncodePasswordText(w.shown);
                    TypeAndLeave(row.page, row.id, w.shown);
                    break;
            }
            walked.push_back(w);
        }
        return walked;
    }

    // The model holds every walked value in its row's member.
    static void ExpectModelHolds(const AdminModel& model, const std::vector<WalkedRow>& walked) {
        for (const WalkedRow& w : walked) {
            if (w.row->number)
                EXPECT_EQ(model.*w.row->number, w.number) << Where(*w.row);
            else
                EXPECT_EQ(w.row->text.get(model), w.text) << Where(*w.row);
        }
    }

    // The open pages show every walked value in its control.
    void ExpectPagesShow(const std::vector<WalkedRow>& walked) {
        for (const WalkedRow& w : walked) {
            const FormRow& row = *w.row;
            Show(row.page);
            FormPage& page = Page(row.page);
            ASSERT_TRUE(page.GetDlgItem(row.id)) << Where(row);
            switch (row.kind) {
                case FormKind::kCheck:
                case FormKind::kThreeState:
                    EXPECT_EQ(page.GetDlgItemAs<ui::Button>(row.id)->GetCheck(), w.number)
                        << Where(row);
                    break;
                case FormKind::kRadio:
                    EXPECT_EQ(page.GetDlgItemAs<ui::Button>(row.id)->GetCheck(),
                              w.number == row.value ? 1 : 0)
                        << Where(row);
                    break;
                case FormKind::kCombo:
                    EXPECT_EQ(page.GetDlgItemAs<ui::ComboBox>(row.id)->GetCurSel() + row.value,
                              w.number)
                        << Where(row);
                    break;
                case FormKind::kNumber:
                case FormKind::kLongNumber:
                case FormKind::kFreeNumber:
                    EXPECT_EQ(page.GetDlgItemText(row.id), std::to_string(w.number)) << Where(row);
                    break;
                case FormKind::kText:
                case FormKind::kCodecPassword:
                    EXPECT_EQ(page.GetDlgItemText(row.id), w.shown) << Where(row);
                    break;
                case FormKind::kInert:
                case FormKind::kTextCombo:
                    break;
            }
        }
    }

    SaveReport Save() { return OnSaveAndApply(model_, console_); }

    // The configuration file's path under the base directory, in its own spelling.
    std::string ConfigPath(const std::string& file) const {
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path("config"))) {
            std::string name = e.path().filename().string();
            if (sys::EqualsNoCase(name, file)) return "config/" + name;
        }
        return "config/" + file;
    }
    std::string ReadConfig(const std::string& file) const {
        return dir_.ReadFile(ConfigPath(file));
    }
    // The lines of a file's section (without line ends).
    std::vector<std::string> SectionLines(const std::string& file,
                                          const std::string& section) const {
        std::istringstream in(ReadConfig(file));
        std::vector<std::string> lines;
        std::string line;
        bool inside = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] == '[') {
                inside = sys::EqualsNoCase(line, section);
                continue;
            }
            if (inside) lines.push_back(line);
        }
        return lines;
    }
    std::string DeltaText() const {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            std::string name = e.path().filename().string();
            if (name.size() > 4 && sys::EndsWithNoCase(name, ".DLT")) all += dir_.ReadFile(name);
        }
        return all;
    }

    test::TempFolder dir_;
    AdminModel model_;
    MemoryConsole console_;
    ui::Window host_;
    std::unique_ptr<ui::PropertySheet> sheet_;
    std::map<int, std::unique_ptr<FormPage>> pages_;
    bool initialised_ = true;
    std::string title_;
    std::vector<ui::MessageBoxRequest> boxes_;
    ui::MessageBoxHook previousHook_;
};

}  // namespace veltrane::admin::testing
