// The compact form layout: the template is read into rows (label, field,
// then its unit and the controls that trail it), single controls, group
// boxes with rows of their own, and list blocks
// (a grid or list with the buttons that follow it); blocks are stacked in one
// column or, when the page is too short, two.
#include "platform/ui/form_layout.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace veltrane::ui {
namespace {

bool IsButton(ControlKind k) {
    return k == ControlKind::PushButton || k == ControlKind::DefPushButton ||
           k == ControlKind::BitmapButton;
}

bool IsList(const ControlTemplate& t) {
    return t.kind == ControlKind::ListBox || t.kind == ControlKind::ListView ||
           t.kind == ControlKind::TreeView || t.kind == ControlKind::Custom ||
           (t.kind == ControlKind::Edit && (t.style & cs::kMultiLine));
}

bool IsRowField(ControlKind k) {
    return k == ControlKind::Edit || k == ControlKind::ComboBox;
}

struct Node {
    enum Kind { Row, Single, List, Group } kind = Single;
    int label = -1, field = -1;  // Row
    std::vector<int> after;      // Row: its unit and trailing controls, left to right
    int control = -1;                       // Single, List, Group (the box)
    std::vector<int> buttons;               // List: its buttons, stacked beside it
    std::vector<Node> children;             // Group
};

class Arranger {
  public:
    Arranger(const DialogTemplate& t, const FormMetrics& m)
        : t_(t), m_(m), rects_(t.controls.size()) {
        for (size_t i = 0; i < t.controls.size(); ++i) sizes_.push_back(Measure(i));
        AlignLeftTextBoxes();
    }

    FormPlacement Run(Size page, int minWidth) {
        std::vector<Node> nodes = Parse(0);
        std::vector<int> dialogButtons;
        for (size_t i = 0; i < t_.controls.size(); ++i)
            if (t_.controls[i].group == 0 && IsButton(t_.controls[i].kind) && !claimed_[i])
                dialogButtons.push_back(static_cast<int>(i));

        int buttonRow = 0;
        for (int b : dialogButtons) buttonRow = std::max(buttonRow, sizes_[b].cy);
        int top = Dy(7), left = Dx(7);
        maxWidth_ = page.cx > 0 ? page.cx - 2 * left : 0;
        std::vector<int> heights;
        for (const Node& n : nodes) heights.push_back(Height(n));
        // Two columns when one would not fit the page; the split that makes
        // the taller column shortest.
        size_t split = nodes.size();
        int available = page.cy - 2 * top - (buttonRow ? buttonRow + Dy(7) : 0);
        if (page.cy > 0 && StackHeight(heights, 0, nodes.size()) > available && nodes.size() > 1) {
            int best = -1;
            for (size_t k = 1; k < nodes.size(); ++k) {
                int tallest =
                    std::max(StackHeight(heights, 0, k), StackHeight(heights, k, nodes.size()));
                if (best < 0 || tallest < best) {
                    best = tallest;
                    split = k;
                }
            }
        }
        int x = left, bottom = top, right = left;
        for (auto [from, to] : {std::pair{size_t{0}, split}, std::pair{split, nodes.size()}}) {
            if (from >= to) continue;
            int labels = LabelColumn(nodes, from, to);
            // Fields of the group boxes in one column line up.
            groupLabels_ = 0;
            for (size_t k = from; k < to; ++k)
                if (nodes[k].kind == Node::Group)
                    groupLabels_ = std::max(
                        groupLabels_, LabelColumn(nodes[k].children, 0, nodes[k].children.size()));
            int width = 0;
            for (size_t k = from; k < to; ++k) width = std::max(width, Width(nodes[k], labels));
            int y = top;
            for (size_t k = from; k < to; ++k) {
                Place(nodes[k], x, y, width, labels);
                y += heights[k] + Dy(4);
            }
            bottom = std::max(bottom, y - Dy(4));
            right = x + width;
            x = right + Dx(10);
        }
        // A caption wider than the form widens it; the buttons keep to the right.
        right = std::max(right, minWidth - left);
        if (!dialogButtons.empty()) {
            int y = bottom + Dy(7);
            int total = 0;
            for (int b : dialogButtons) total += ButtonWidth(b) + Dx(4);
            int bx = std::max(left, right - (total - Dx(4)));
            for (int b : dialogButtons) {
                rects_[b] = {bx, y, bx + ButtonWidth(b), y + sizes_[b].cy};
                bx += ButtonWidth(b) + Dx(4);
            }
            right = std::max(right, bx - Dx(4));
            bottom = y + buttonRow;
        }
        return {rects_, {right + left, bottom + top}};
    }

  private:
    int Dx(int du) const { return (du * m_.base.cx + 2) / 4; }
    int Dy(int du) const { return (du * m_.base.cy + 4) / 8; }
    const ControlTemplate& T(int i) const { return t_.controls[static_cast<size_t>(i)]; }

    Size Measure(size_t i) const {
        const ControlTemplate& c = t_.controls[i];
        Size natural = m_.natural ? m_.natural(i) : Size{};
        if (c.kind == ControlKind::ComboBox && c.hint.fixedWidth && c.hint.chars > 0) {
            natural.cx = HintedWidth(c, m_);
        } else if (c.kind == ControlKind::ComboBox) {
            // As wide as its longest item (the natural width once filled), as
            // its hint asks, and never a stub when it is empty.
            natural.cx = std::max({natural.cx, HintedWidth(c, m_),
                                   kMinDropDownChars * m_.charWidth + m_.editPadding});
        } else if (int w = HintedWidth(c, m_)) {
            natural.cx = w;
        }
        if (c.hint.size.cx > 0 && c.hint.size.cy > 0)
            natural = {Dx(c.hint.size.cx), Dy(c.hint.size.cy)};
        if (IsButton(c.kind)) natural.cx = std::max(natural.cx, Dx(50));
        return natural;
    }

    int ButtonWidth(int b) const { return sizes_[static_cast<size_t>(b)].cx; }

    // Check boxes with their text on the left draw the box at their right
    // edge: those of one box (or of the dialog) are made one width, so their
    // boxes stand in one column under each other.
    void AlignLeftTextBoxes() {
        std::map<int, int> widest;  // group: width
        auto leftText = [&](size_t i) {
            const ControlTemplate& c = t_.controls[i];
            return (c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton) &&
                   (c.style & cs::kLeftText);
        };
        for (size_t i = 0; i < sizes_.size(); ++i)
            if (leftText(i))
                widest[t_.controls[i].group] =
                    std::max(widest[t_.controls[i].group], sizes_[i].cx);
        for (size_t i = 0; i < sizes_.size(); ++i)
            if (leftText(i)) sizes_[i].cx = widest[t_.controls[i].group];
    }

    // The nodes of one level: the dialog (group 0) or a group box's members.
    std::vector<Node> Parse(int group) {
        claimed_.resize(t_.controls.size(), false);
        std::vector<Node> out;
        const auto& list = t_.controls;
        auto next = [&](size_t i) {  // the next control of this level after i
            for (size_t j = i + 1; j < list.size(); ++j)
                if (list[j].group == group) return static_cast<int>(j);
            return -1;
        };
        for (size_t i = 0; i < list.size(); ++i) {
            const ControlTemplate& c = list[i];
            if (c.group != group || claimed_[i]) continue;
            int n = next(i);
            // The dialog's own buttons go to its bottom row.
            if (IsButton(c.kind) && group == 0) continue;
            claimed_[i] = true;
            Node node;
            node.control = static_cast<int>(i);
            if (c.kind == ControlKind::GroupBox) {
                node.kind = Node::Group;
                node.children = Parse(c.id);
            } else if (IsList(c)) {
                node.kind = Node::List;
                for (int b = n; b >= 0 && IsButton(T(b).kind); b = next(static_cast<size_t>(b))) {
                    node.buttons.push_back(b);
                    claimed_[static_cast<size_t>(b)] = true;
                }
            } else if ((c.kind == ControlKind::Static || c.kind == ControlKind::CheckBox ||
                        c.kind == ControlKind::RadioButton) &&
                       !c.hint.unit && !c.hint.trails && n >= 0 &&
                       (IsRowField(T(n).kind) || T(n).hint.trails)) {
                node.kind = Node::Row;
                node.label = static_cast<int>(i);
                int last = static_cast<int>(i);
                if (IsRowField(T(n).kind)) {
                    node.field = n;
                    claimed_[static_cast<size_t>(n)] = true;
                    last = n;
                }
                ClaimAfter(node, last, next);
            } else if (IsRowField(c.kind)) {
                node.kind = Node::Row;  // a field without a label
                node.field = static_cast<int>(i);
                ClaimAfter(node, node.field, next);
            }
            // Out of sight and not a labelled row the window shows later: no place.
            if ((c.style & cs::kHidden) &&
                (node.kind == Node::Single || (node.kind == Node::Row && node.label < 0)))
                continue;
            out.push_back(std::move(node));
        }
        return out;
    }

    // The row's unit and the controls marked to trail it, as they follow
    // its last control in the template.
    template <class Next>
    void ClaimAfter(Node& node, int last, Next next) {
        int u = next(static_cast<size_t>(last));
        if (node.field >= 0 && u >= 0 && T(u).kind == ControlKind::Static && T(u).hint.unit) {
            node.after.push_back(u);
            claimed_[static_cast<size_t>(u)] = true;
            u = next(static_cast<size_t>(u));
        }
        for (; u >= 0 && T(u).hint.trails; u = next(static_cast<size_t>(u))) {
            node.after.push_back(u);
            claimed_[static_cast<size_t>(u)] = true;
        }
    }

    // The field of a row with what trails it: their width side by side.
    int FieldWidth(const Node& n) const {
        int w = S(n.field).cx;
        for (int a : n.after) w += (w > 0 ? Dx(3) : 0) + S(a).cx;
        return w;
    }
    int AfterHeight(const Node& n) const {
        int h = 0;
        for (int a : n.after) h = std::max(h, S(a).cy);
        return h;
    }

    // A row whose label and field side by side would leave the page: the
    // field goes under its label (and the label stays out of the column).
    bool Stacked(const Node& n) const {
        if (n.kind != Node::Row || n.label < 0 || maxWidth_ <= 0) return false;
        int w = S(n.label).cx + Dx(4) + FieldWidth(n);
        return w > maxWidth_ - 2 * Dx(6);  // room for a group box's frame
    }

    int LabelColumn(const std::vector<Node>& nodes, size_t from, size_t to) const {
        int w = 0;
        for (size_t k = from; k < to; ++k)
            if (nodes[k].kind == Node::Row && nodes[k].label >= 0 && !Stacked(nodes[k]))
                w = std::max(w, sizes_[static_cast<size_t>(nodes[k].label)].cx);
        return w;
    }

    int StackHeight(const std::vector<int>& heights, size_t from, size_t to) const {
        if (from >= to) return 0;
        int sum = std::accumulate(heights.begin() + static_cast<std::ptrdiff_t>(from),
                                  heights.begin() + static_cast<std::ptrdiff_t>(to), 0);
        return sum + static_cast<int>(to - from - 1) * Dy(4);
    }

    Size S(int i) const { return i < 0 ? Size{} : sizes_[static_cast<size_t>(i)]; }

    int ButtonColumn(const Node& n) const {
        int w = 0;
        for (int b : n.buttons) w = std::max(w, ButtonWidth(b));
        return w;
    }

    // A list's buttons go below it when beside it they would leave the page.
    bool ButtonsBelow(const Node& n) const {
        return !n.buttons.empty() && maxWidth_ > 0 &&
               S(n.control).cx + Dx(6) + ButtonColumn(n) > maxWidth_;
    }
    // Below it, they go in rows as wide as the page takes.
    int ButtonsPerRow(const Node& n) const {
        const int count = static_cast<int>(n.buttons.size());
        if (maxWidth_ <= 0) return std::max(count, 1);
        return std::clamp((maxWidth_ + Dx(4)) / (ButtonColumn(n) + Dx(4)), 1, std::max(count, 1));
    }
    int ButtonRow(const Node& n) const {
        return ButtonsPerRow(n) * (ButtonColumn(n) + Dx(4)) - Dx(4);
    }
    int ButtonHeight(const Node& n) const {
        int h = 0;
        for (int b : n.buttons) h = std::max(h, S(b).cy);
        return h;
    }
    int ButtonRowsHeight(const Node& n) const {
        const int count = static_cast<int>(n.buttons.size());
        const int rows = (count + ButtonsPerRow(n) - 1) / ButtonsPerRow(n);
        return rows * (ButtonHeight(n) + Dy(4)) - Dy(4);
    }

    // Below the box's title and clear of its frame line, which the style
    // draws under the title.
    int GroupInsetTop() const { return m_.base.cy + Dy(6); }

    int Width(const Node& n, int labels) const {
        switch (n.kind) {
            case Node::Row: {
                int field = FieldWidth(n);
                if (Stacked(n)) return std::max(S(n.label).cx, field);
                return (n.label >= 0 ? labels + Dx(4) : 0) + field;
            }
            case Node::Single:
                return S(n.control).cx;
            case Node::List:
                if (ButtonsBelow(n)) return std::max(S(n.control).cx, ButtonRow(n));
                return S(n.control).cx + (n.buttons.empty() ? 0 : Dx(6) + ButtonColumn(n));
            case Node::Group: {
                int inner = std::max(groupLabels_, LabelColumn(n.children, 0, n.children.size()));
                int w = S(n.control).cx;  // the box's own title
                for (const Node& c : n.children) w = std::max(w, Width(c, inner));
                return w + 2 * Dx(6);
            }
        }
        return 0;
    }

    int Height(const Node& n) const {
        switch (n.kind) {
            case Node::Row:
                if (Stacked(n)) return S(n.label).cy + Dy(2) + std::max(S(n.field).cy, AfterHeight(n));
                return std::max({S(n.label).cy, S(n.field).cy, AfterHeight(n)});
            case Node::Single:
                return S(n.control).cy;
            case Node::List: {
                if (ButtonsBelow(n)) return S(n.control).cy + Dy(4) + ButtonRowsHeight(n);
                int buttons = 0;
                for (int b : n.buttons) buttons += S(b).cy + Dy(4);
                return std::max(S(n.control).cy, buttons - (n.buttons.empty() ? 0 : Dy(4)));
            }
            case Node::Group: {
                int h = 0;
                for (const Node& c : n.children) h += Height(c) + Dy(3);
                return GroupInsetTop() + std::max(0, h - Dy(3)) + Dy(6);
            }
        }
        return 0;
    }

    void Put(int i, int x, int y, int w, int h) {
        if (i >= 0) rects_[static_cast<size_t>(i)] = {x, y, x + w, y + h};
    }

    void Place(const Node& n, int x, int y, int width, int labels) {
        int h = Height(n);
        auto centred = [&](int i, int cx) { Put(i, cx, y + (h - S(i).cy) / 2, S(i).cx, S(i).cy); };
        switch (n.kind) {
            case Node::Row: {
                if (Stacked(n)) {
                    Put(n.label, x, y, S(n.label).cx, S(n.label).cy);
                    int fy = y + S(n.label).cy + Dy(2);
                    Put(n.field, x, fy, S(n.field).cx, S(n.field).cy);
                    int ax = x + S(n.field).cx;
                    for (int a : n.after) {
                        if (ax > x) ax += Dx(3);
                        Put(a, ax, fy, S(a).cx, S(a).cy);
                        ax += S(a).cx;
                    }
                    break;
                }
                int fx = x;
                if (n.label >= 0) {
                    centred(n.label, x);
                    fx = x + labels + Dx(4);
                }
                if (n.field >= 0) centred(n.field, fx);
                int ax = fx + S(n.field).cx;
                for (int a : n.after) {
                    if (ax > fx) ax += Dx(3);
                    centred(a, ax);
                    ax += S(a).cx;
                }
                break;
            }
            case Node::Single:
                Put(n.control, x, y, std::min(width, S(n.control).cx), S(n.control).cy);
                break;
            case Node::List: {
                Put(n.control, x, y, S(n.control).cx, S(n.control).cy);
                if (ButtonsBelow(n)) {
                    const int top = y + S(n.control).cy + Dy(4);
                    for (size_t k = 0; k < n.buttons.size(); ++k) {
                        const int column = static_cast<int>(k) % ButtonsPerRow(n);
                        const int row = static_cast<int>(k) / ButtonsPerRow(n);
                        Put(n.buttons[k], x + column * (ButtonColumn(n) + Dx(4)),
                            top + row * (ButtonHeight(n) + Dy(4)), ButtonColumn(n),
                            S(n.buttons[k]).cy);
                    }
                    break;
                }
                int by = y, bx = x + S(n.control).cx + Dx(6);
                for (int b : n.buttons) {
                    Put(b, bx, by, ButtonColumn(n), S(b).cy);
                    by += S(b).cy + Dy(4);
                }
                break;
            }
            case Node::Group: {
                Put(n.control, x, y, width, h);
                int inner = std::max(groupLabels_, LabelColumn(n.children, 0, n.children.size()));
                int cy = y + GroupInsetTop();
                for (const Node& c : n.children) {
                    Place(c, x + Dx(6), cy, width - 2 * Dx(6), inner);
                    cy += Height(c) + Dy(3);
                }
                break;
            }
        }
    }

    const DialogTemplate& t_;
    const FormMetrics& m_;
    std::vector<Size> sizes_;
    std::vector<Rect> rects_;
    std::vector<bool> claimed_;
    int groupLabels_ = 0;  // the label column of the group boxes in the current column
    int maxWidth_ = 0;     // the width the page leaves for a column (0: any)
};

}  // namespace

int HintedWidth(const ControlTemplate& t, const FormMetrics& m) {
    if (t.kind != ControlKind::Edit && t.kind != ControlKind::ComboBox) return 0;
    if (t.hint.digits > 0) return t.hint.digits * m.digitWidth + m.editPadding;
    if (t.hint.chars > 0) return t.hint.chars * m.charWidth + m.editPadding;
    if (t.kind != ControlKind::Edit || (t.style & cs::kMultiLine)) return 0;
    // An edit without a hint: five digits for a number, twenty characters for text.
    return (t.style & cs::kNumber) ? 5 * m.digitWidth + m.editPadding
                                   : 20 * m.charWidth + m.editPadding;
}

FormPlacement ArrangeForm(const DialogTemplate& tmpl, const FormMetrics& m, Size page,
                          int minWidth) {
    return Arranger(tmpl, m).Run(page, minWidth);
}

}  // namespace veltrane::ui
