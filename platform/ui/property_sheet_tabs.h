// A modal property sheet with a tab for each page and OK and Cancel buttons:
// the options dialogs of the companions. A page's window is made the first
// time its tab is shown; OK asks the shown page to let go, then gives OnOK to
// every page that was made; Cancel gives them OnCancel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace veltrane::ui {

class TabbedPropertySheet : public Window {
  public:
    explicit TabbedPropertySheet(std::string caption);
    ~TabbedPropertySheet() override;
    // Pages are not owned; the tab shows the page template's caption.
    void AddPage(PropertyPage* page);
    // kIdOk or kIdCancel.
    int DoModal(Window* owner = nullptr, int startPage = 0);
    // The shown page may refuse to be left.
    bool SetActivePage(int index);
    int GetActiveIndex() const;
    PropertyPage* GetPage(int index) const;
    int GetPageCount() const;
    std::string GetTabText(int index) const;
    // As if the user pressed OK (kIdOk) or Cancel (kIdCancel).
    void PressButton(int id);
    // The sheet of the innermost modal loop, or null (tests drive it).
    static TabbedPropertySheet* ActiveModal();

  private:
    struct SheetImpl;
    std::unique_ptr<SheetImpl> sheet_;
    std::string caption_;
    std::vector<PropertyPage*> pages_;
    int active_ = -1;
    int result_ = kIdCancel;
};

}  // namespace veltrane::ui
