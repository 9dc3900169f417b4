// The configuration pages: one page class driven by the page table. Every
// page sets the frame's title when it becomes active (once start-up is
// over); a list page binds its grid to the template's placeholder and fills
// it from its model list the first time it is shown, and every later change
// in the grid marks the console modified. The pages issues extend this base
// with each page's own controls and handlers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/pages/page_table.h"
#include "admin/shell/grid/grid_window.h"
#include "platform/ui/dialog.h"

namespace veltrane::admin {

// What a page needs of the console around it.
class PageHost {
  public:
    virtual ~PageHost() = default;
    // Start-up has activated every page once.
    virtual bool Initialised() const = 0;
    virtual void SetFrameTitle(const std::string& title) = 0;
    virtual AdminModel& Model() = 0;
    // Page 0's working-directory text.
    virtual std::string WorkingDirectoryText() const = 0;
};

// The page's dialog: the controls the console reads, laid out by the layer.
ui::DialogTemplate PageTemplate(const PageInfo& info);

class CAdminPage : public ui::PropertyPage {
  public:
    CAdminPage(const PageInfo& info, PageHost& host);
    ~CAdminPage() override;

    const PageInfo& Info() const { return info_; }
    int Index() const { return info_.index; }
    // A list page's grid (null on a form page).
    CVersaGridCtrl* Grid() const { return grid_.get(); }

    bool OnInitDialog() override;
    bool OnSetActive() override;

  private:
    void FillGrid();

    const PageInfo& info_;
    PageHost& host_;
    std::unique_ptr<CVersaGridCtrl> grid_;
    std::vector<std::unique_ptr<RecordBase>> records_;  // the rows' records the page owns
};

// The 82 pages in index order.
std::vector<std::unique_ptr<CAdminPage>> CreatePages(PageHost& host);

}  // namespace veltrane::admin
