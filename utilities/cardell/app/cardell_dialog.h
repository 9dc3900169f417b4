// Cardell's windows: the mailbox manager with its icon list of mailboxes by
// state, marks, filters and sort; the store operations (removal with its
// progress window, emptying, the paste with its bars and animation) and the
// contents, forwarding, options and About dialogs.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/icon_view.h"
#include "utilities/cardell/copy_animation.h"
#include "utilities/cardell/mailbox_list.h"
#include "utilities/cardell/store_operations.h"

namespace veltrane::cardell {

// A list that hands its keys to its dialog first: the handler sees each key
// with the modifiers held at that moment and returns true to keep it.
template <class List>
class KeyedList : public List {
  public:
    using KeyHandler = std::function<bool(int vkey, unsigned modifiers)>;
    explicit KeyedList(KeyHandler handler, unsigned style = 0)
        : List(style), handler_(std::move(handler)) {}
    bool PreTranslateKey(int vkey, const std::string& text, unsigned flags) override {
        if (vkey != 0 && handler_(vkey, flags)) return true;
        return List::PreTranslateKey(vkey, text, flags);
    }

  private:
    KeyHandler handler_;
};

class CUserlinkSettingsDlg : public ui::Dialog {
  public:
    explicit CUserlinkSettingsDlg(UserlinkSettings settings);
    bool OnInitDialog() override;
    void OnOK() override;
    UserlinkSettings settings;
};

class CMailboxContentsDlg : public ui::Dialog {
  public:
    CMailboxContentsDlg(std::string folder, std::string name);
    bool OnInitDialog() override;
    void OnDeleteMessage();
    void OnUserlink();
    bool Changed() const { return changed_; }

  private:
    void FillList();
    std::string folder_;
    std::string name_;
    std::string userlinkPath_;
    bool changed_ = false;
    ui::ListView* list_ = nullptr;
};

class CMailboxManagerDlg : public ui::Dialog {
  public:
    explicit CMailboxManagerDlg(std::string commandLine);
    ~CMailboxManagerDlg() override;

    bool OnInitDialog() override;
    void OnOK() override;      // Exit
    void OnCancel() override;  // Escape, the close box
    bool OnClose() override;
    void OnSize(int cx, int cy) override;
    void OnTimer(unsigned id) override;

    void RefillList();
    void RebuildDomainList();
    void OnRebuildDomainList();
    void OnOptions();
    void OnSort();
    void OnFilter(int command);
    void OnMark(int (*change)(int), bool allItems);
    void OnCommitDeletions();
    void RemoveMarkedMailboxes();
    void OnEmptyMailbox();
    void OnPasteMarkedMailboxes();
    void OnListDblClk();
    // The list's keys; true when the key was a command of the list.
    bool OnListKey(int vkey, unsigned modifiers);

    ui::IconView& List() { return *list_; }
    const CardellSettings& Settings() const { return settings_; }
    const ClassFilter& Filter() const { return filter_; }
    bool Busy() const { return busy_; }
    // The clock the scan compares message ages with.
    std::function<std::time_t()> now = [] { return std::time(nullptr); };

  private:
    void Command(int id, std::function<void()> handler);
    void ShowMenuChecks();
    std::string FolderOf(int item) const;
    void ShowPasteControls(bool pasting);
    void PasteFrom(MessagePaste& paste, int source);

    std::string commandLine_;
    CardellSettings settings_;
    ClassFilter filter_;
    KeyedList<ui::IconView>* list_ = nullptr;
    bool initialised_ = false;
    bool busy_ = false;
    int copyState_ = 0;  // 0 none, 1 copying, 2 cancel asked
    CopyAnimation animation_;
    int sourceItem_ = -1;
    int targetItem_ = -1;
    int marginRight_ = 0;
    int marginBottom_ = 0;
};

// Where the last domain viewed is kept between runs.
std::string ReadLastDomainViewed();
void WriteLastDomainViewed(const std::string& domain);

}  // namespace veltrane::cardell
