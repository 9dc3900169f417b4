// List pages off screen: the form page fixture's sheet and sample base, plus
// the grid of a page, selections, and answers for the Enter Data dialog that
// a page's "&Add" opens.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "admin/pages/grid_page.h"
#include "form_page_fixture.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_helpers.h"

namespace veltrane::admin::testing {

class GridPageFixture : public FormPageFixture {
  public:
    using Answer = std::function<void(ui::Dialog&)>;

    // Save && Apply as the console runs it: the builders read the grids of
    // the open pages, and the field being typed in is taken first.
    class SheetConsole : public MemoryConsole {
      public:
        explicit SheetConsole(GridPageFixture& f) : f_(f) {}
        ListPage* GetListPage(int index) override {
            auto it = f_.pages_.find(index);
            auto* page =
                it == f_.pages_.end() ? nullptr : dynamic_cast<GridPage*>(it->second.get());
            return page ? page->Grid() : MemoryConsole::GetListPage(index);
        }
        void CommitFocusedEdit() override {
            for (auto& [index, page] : f_.pages_)
                if (page && page->Exists()) page->CommitFocusedEdit();
        }

      private:
        GridPageFixture& f_;
    };
    SaveReport Save() { return OnSaveAndApply(model_, sheetConsole_); }
    SheetConsole sheetConsole_{*this};

    GridPage& List(int index) { return dynamic_cast<GridPage&>(Page(index)); }
    CVersaGridCtrl& Grid(int index) { return *List(index).Grid(); }

    // The texts of one column below the header.
    std::vector<std::string> ColumnTexts(int index, int column) {
        CVersaGridCtrl& g = Grid(index);
        std::vector<std::string> out;
        for (int r = g.GetFixedRowCount(); r < g.GetRowCount(); ++r)
            out.push_back(g.GetItemText(r, column));
        return out;
    }

    // Selects exactly these rows, every cell of each, as row clicks do in
    // list mode.
    void SelectRows(int index, std::vector<int> rows) {
        CVersaGridCtrl& g = Grid(index);
        g.ResetSelectedRange();
        for (int r : rows)
            for (int c = 0; c < g.GetColumnCount(); ++c)
                g.SetItemState(r, c, g.GetItemState(r, c) | gvis::kSelected);
    }

    // Fills the Enter Data dialog (texts of the edits, the boxes' ticks: -1
    // leaves a box as it is), sets its create-another box and presses OK.
    static void FillEnterData(ui::Dialog& d, const std::array<std::string, 4>& texts,
                              bool another = false, std::array<int, 4> ticks = {-1, -1, -1, -1}) {
        for (std::size_t i = 0; i < 4; ++i) {
            d.SetDlgItemText(enter_data::kEditIds[i], texts[i]);
            if (ticks[i] >= 0) d.CheckDlgButton(enter_data::kYesNoIds[i], ticks[i]);
        }
        d.CheckDlgButton(enter_data::kAnotherId, another ? 1 : 0);
        d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
    }
    static Answer Enter(std::array<std::string, 4> texts, bool another = false,
                        std::array<int, 4> ticks = {-1, -1, -1, -1}) {
        return [=](ui::Dialog& d) { FillEnterData(d, texts, another, ticks); };
    }
    // Presses OK with these texts where a field that must hold text is
    // empty: returns the message that refused it (empty: none), and the
    // dialog is left open.
    static std::string RefusedOk(ui::Dialog& d, const std::array<std::string, 4>& texts,
                                 bool another = false) {
        std::string said;
        ui::MessageBoxHook previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& r) {
            said = r.text;
            return ui::kIdOk;
        });
        FillEnterData(d, texts, another);
        ui::SetMessageBoxHook(previous);
        return said;
    }
    static Answer Cancel() {
        return [](ui::Dialog& d) { d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click(); };
    }

    // Clicks a button of the page with these dialog answers in turn; returns
    // how many dialogs were answered.
    int ClickWith(int index, int id, std::vector<Answer> answers) {
        ui::ModalChain chain(std::move(answers));
        Click(index, id);
        return chain.Answered();
    }
    int AddRows(int index, std::vector<Answer> answers) {
        return ClickWith(index, kIdcAdd, std::move(answers));
    }

    // The values of a key's lines in a section of a configuration file.
    std::vector<std::string> Values(const std::string& file, const std::string& section,
                                    const std::string& key) const {
        std::vector<std::string> out;
        for (const std::string& line : SectionLines(file, section))
            if (line.size() > key.size() && line.compare(0, key.size() + 1, key + "=") == 0)
                out.push_back(line.substr(key.size() + 1));
        return out;
    }
};

}  // namespace veltrane::admin::testing
