// The standard controls by kind. Dialog templates make them; a program can
// also make one on its own with Create and add it to a window (AddControl).
// Every setter here fills without notifying (FillGuard).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace veltrane::ui {

class Control : public Window {
  public:
    ControlKind Kind() const { return kind_; }
    unsigned Style() const { return style_; }
    // Makes this control's window as a child of parent at r (pixels), for
    // controls a program makes itself (a subclass such as the grid's
    // in-place editor); the parent receives its notifications but does not
    // own it.
    bool Create(Window& parent, const Rect& r, int id, const std::string& text = {});

  protected:
    Control(ControlKind kind, unsigned style) : kind_(kind), style_(style) {}

  private:
    ControlKind kind_;
    unsigned style_;
};

// Makes the control of a template line as a child of parent; r in pixels.
std::unique_ptr<Control> CreateControl(const ControlTemplate& t, Window& parent, const Rect& r);

class StaticControl : public Control {
  public:
    explicit StaticControl(unsigned style = 0) : Control(ControlKind::Static, style) {}
};

class GroupBox : public Control {
  public:
    GroupBox() : Control(ControlKind::GroupBox, 0) {}
};

class Bitmap;

class Picture : public Control {
  public:
    explicit Picture(unsigned style = 0) : Control(ControlKind::Picture, style) {}
    // Shows a picture (picture.h) at its size, its transparent colour left out.
    void SetBitmap(const Bitmap& picture);
};

class Edit : public Control {
  public:
    explicit Edit(unsigned style = 0) : Control(ControlKind::Edit, style) {}
    // Caps what the user can type or paste (the program's own text is not
    // capped); in a multi-line edit a line break counts two, as CR LF.
    // 0: a single-line edit's default, no cap on a multi-line one.
    void SetLimitText(int maxChars);
    int GetLimitText() const;
    void SetSel(int start, int end);
    void ReplaceSel(const std::string& text);
    int GetLineCount() const;
    // Whether the user changed the text since the program last set it or
    // cleared the flag.
    bool GetModify() const;
    void SetModify(bool modified);
    // 0 shows the text; any other character hides it.
    void SetPasswordChar(char c);
    // '*' while the text is hidden, 0 while it shows.
    char GetPasswordChar() const;
    // dt::kLeft, dt::kCenter or dt::kRight.
    void SetAlignment(unsigned alignment);
};

class Button : public Control {
  public:
    Button(ControlKind kind, unsigned style) : Control(kind, style) {}
    // 0 unchecked, 1 checked, 2 indeterminate
    int GetCheck() const;
    void SetCheck(int state);
    // As if the user clicked it: the clicked notification goes out.
    void Click();
    // Check boxes: switch between two and three states (0, 1, 2).
    void SetThreeState(bool threeState);
    bool IsThreeState() const;
    // Push buttons: a stock picture instead of, or beside, the text.
    void SetStockImage(StockImage image);
};

// Shared by the drop-down list and the list box; indexes from 0, -1 none.
class ListControl : public Control {
  public:
    int AddString(const std::string& text);                // sorted position when the style sorts
    int InsertString(int index, const std::string& text);  // -1: at the end
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);  // -1 clears; returns index or -1
    std::string GetText(int index) const;
    int FindStringExact(int start, const std::string& text) const;  // without regard to case
    void SetItemData(int index, std::intptr_t data);
    std::intptr_t GetItemData(int index) const;

  protected:
    using Control::Control;
};

class ComboBox : public ListControl {
  public:
    explicit ComboBox(unsigned style = 0) : ListControl(ControlKind::ComboBox, style) {}
    std::string GetLBText(int index) const { return GetText(index); }
};

class ListBox : public ListControl {
  public:
    explicit ListBox(unsigned style = 0) : ListControl(ControlKind::ListBox, style) {}
    int GetTopIndex() const;
    void SetTopIndex(int index);
    // Multi-selection list boxes.
    void SetSel(int index, bool select);
};

// A report-style list: rows of cells under column headings.
class ListView : public Control {
  public:
    explicit ListView(unsigned style = 0) : Control(ControlKind::ListView, style) {}
    int InsertColumn(int column, const std::string& heading, int width);
    int GetColumnCount() const;
    int GetColumnWidth(int column) const;
    int InsertItem(int index, const std::string& text);  // -1 or past the end: appends
    bool SetItemText(int item, int column, const std::string& text);
    std::string GetItemText(int item, int column) const;
    int GetItemCount() const;
    bool DeleteItem(int item);
    void DeleteAllItems();
    void SetItemData(int item, std::intptr_t data);
    std::intptr_t GetItemData(int item) const;
    std::vector<int> GetSelectedItems() const;
    void SetItemSelected(int item, bool selected);
    void EnsureVisible(int item);
    // The first row in view; SetTopIndex scrolls a row to the top.
    int GetTopIndex() const;
    void SetTopIndex(int item);
    // The row with the focus rectangle (-1: none); setting it selects nothing.
    int GetFocusedItem() const;
    void SetFocusedItem(int item);
    // Starts editing an item's label (the style kEditLabels); kEndLabelEdit
    // tells the parent what was typed, which keeps it only when accepted.
    bool EditLabel(int item);
};

// Tree items are handles; 0 is none.
using TreeItem = std::intptr_t;
constexpr TreeItem kTreeRoot = 0;
constexpr TreeItem kTreeLast = -0xFFFF;

class TreeView : public Control {
  public:
    explicit TreeView(unsigned style = 0);
    ~TreeView() override;
    TreeItem InsertItem(const std::string& text, TreeItem parent = kTreeRoot,
                        TreeItem after = kTreeLast, std::intptr_t data = 0);
    bool DeleteItem(TreeItem item);
    void DeleteAllItems();
    std::string GetItemText(TreeItem item) const;
    bool SetItemText(TreeItem item, const std::string& text);
    std::intptr_t GetItemData(TreeItem item) const;
    bool SetItemData(TreeItem item, std::intptr_t data);
    // Shows the expand box before the children exist (filled on kItemExpanding).
    void SetItemHasChildren(TreeItem item, bool hasChildren);
    bool Expand(TreeItem item, bool expand);
    bool IsExpanded(TreeItem item) const;
    TreeItem GetSelectedItem() const;
    bool SelectItem(TreeItem item);
    TreeItem GetRootItem() const;
    TreeItem GetChildItem(TreeItem item) const;
    TreeItem GetNextSiblingItem(TreeItem item) const;
    TreeItem GetParentItem(TreeItem item) const;
    int GetCount() const;
    // The item at a point of the client area, or 0.
    TreeItem HitTest(Point p) const;
    void EnsureVisible(TreeItem item);
    // The item's rectangle in client coordinates (empty when not shown);
    // textOnly: only its label.
    Rect GetItemRect(TreeItem item, bool textOnly) const;

    struct TreeState;
    TreeState& state() const { return *tree_; }

  private:
    std::unique_ptr<TreeState> tree_;
};

// The placeholder of a custom control; a program's control takes it over
// with SubclassDlgItem, or draws it through its parent until then.
class CustomControl : public Control {
  public:
    CustomControl() : Control(ControlKind::Custom, 0) {}
};

}  // namespace veltrane::ui
