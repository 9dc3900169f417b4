// Dialogs from templates: modal (a nested event loop until EndDialog),
// modeless, or as a child form inside another window; property pages and a
// property sheet that shows one page at a time, without tabs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace veltrane::ui {

class Dialog : public Window {
  public:
    explicit Dialog(DialogTemplate tmpl);
    ~Dialog() override;

    // Runs a nested event loop until EndDialog; returns its result, kIdCancel
    // when the dialog could not be made or was closed.
    int DoModal(Window* owner = nullptr);
    // A modeless dialog: a top-level window (child false) or a child form of
    // parent (child true) placed at its top left corner.
    bool Create(Window* parent, bool child);
    void EndDialog(int result);
    bool IsModal() const;
    const DialogTemplate& Template() const { return template_; }
    // A number of the current showing that no other showing of any dialog
    // has (tests tell one dialog object shown again, or two objects made at
    // the same address, apart).
    unsigned Showing() const { return showing_; }
    // The dialog of the innermost modal loop, or null (tests drive dialogs with it).
    static Dialog* ActiveModal();
    // The push button that Enter presses.
    void SetDefID(int id);
    void GotoDlgCtrl(int id);

    // After the controls exist and before the dialog shows; nothing
    // notifies while it runs. Return true to let the layer set the focus.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void OnNotify(Notification& n) override;
    bool OnClose() override;
    // Bound commands first; then command 1 runs OnOK and 2 OnCancel, as a
    // click on those buttons does (a menu's E&xit item, Enter).
    bool OnCmdMsg(int id) override;

  protected:
    bool BuildWindow(Window* parent, bool child);

    DialogTemplate template_;
    int result_ = kIdCancel;
    bool modal_ = false;
    bool ending_ = false;  // EndDialog came before the modal loop started
    unsigned showing_ = 0;
};

class PropertySheet;

class PropertyPage : public Dialog {
  public:
    explicit PropertyPage(DialogTemplate tmpl) : Dialog(std::move(tmpl)) {}
    ~PropertyPage() override;
    PropertySheet* GetSheet() const { return sheet_; }
    // The page becomes the shown one; return false to refuse.
    virtual bool OnSetActive();
    // The page is left; return false to stay.
    virtual bool OnKillActive();
    // Wizard buttons: return the index to go to, -1 for the default (the
    // previous or next page), -2 to stay. Finish: return true to close.
    virtual int OnWizardBack();
    virtual int OnWizardNext();
    virtual bool OnWizardFinish();

  private:
    friend class PropertySheet;
    PropertySheet* sheet_ = nullptr;
};

// Wizard buttons.
namespace psw {
constexpr unsigned kBack = 0x1;
constexpr unsigned kNext = 0x2;
constexpr unsigned kFinish = 0x4;
constexpr unsigned kDisabledFinish = 0x8;
}  // namespace psw

class PropertySheet : public Window {
  public:
    explicit PropertySheet(std::string caption);
    ~PropertySheet() override;
    // Pages are not owned; add them before Create.
    void AddPage(PropertyPage* page);
    // withCancel false: the wizard has no Cancel button (it ends with Finish only).
    void SetWizardMode(bool withCancel = true);
    // A child of parent at r; no tabs. The start page is made active.
    bool Create(Window* parent, const Rect& r, int startPage = 0);
    // Activates a page: the current page may refuse to be left; the new
    // page's window is made the first time it is shown.
    bool SetActivePage(int index);
    int GetActiveIndex() const;
    PropertyPage* GetActivePage() const;
    PropertyPage* GetPage(int index) const;
    int GetPageCount() const;
    void SetWizardButtons(unsigned flags);
    unsigned GetWizardButtons() const;
    // Ends a wizard: OnFinished(true) after Finish, (false) after Cancel.
    std::function<void(bool)> OnFinished;

    void PressButton(unsigned which);  // psw:: kBack, kNext, kFinish; or 0 for Cancel

  private:
    std::string caption_;
    std::vector<PropertyPage*> pages_;
    int active_ = -1;
    bool wizard_ = false;
    bool wizardCancel_ = true;
    unsigned wizardButtons_ = psw::kBack | psw::kNext;
    struct SheetImpl;
    std::unique_ptr<SheetImpl> sheet_;
    void UpdateWizardButtons();
    void RemovePage(PropertyPage* page);
    friend class PropertyPage;
};

}  // namespace veltrane::ui
