// The page that stands for a configuration page whose controls are not built
// yet: its dialog title, and the frame caption it sets when it becomes active
// once start-up is over. Form pages (form_page.h) and list pages
// (grid_page.h) replace it page by page.
#pragma once

#include <memory>
#include <string>

#include "admin/model/admin_model.h"
#include "admin/pages/page_table.h"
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

class CAdminPage : public ui::PropertyPage {
  public:
    CAdminPage(const PageInfo& info, PageHost& host);
    ~CAdminPage() override;

    const PageInfo& Info() const { return info_; }
    int Index() const { return info_.index; }

    bool OnSetActive() override;

  private:
    const PageInfo& info_;
    PageHost& host_;
};

}  // namespace veltrane::admin
