// Frames: a frame window with menu bar, toolbar and status bar (prompts of
// the hovered command), an MDI frame whose child windows hold views, views
// and form views, and a static splitter.
//
// Commands from menus, toolbar and accelerators are routed: the active view,
// the active MDI child, the frame, then the application; a command nobody
// binds is shown disabled. The frame itself binds the standard commands
// (toolbar and status bar toggles, cascade and tiling, exit) unless a target
// earlier in the route binds them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace veltrane::ui {

class FrameWindow;
class MdiChildWindow;

class View : public Window {
  public:
    // Makes the view's window as a child of parent (a frame, an MDI child or
    // a splitter does this when the view is given to it).
    virtual bool Create(Window* parent);
    // Called once the view sits in its frame, sized.
    virtual void OnInitialUpdate();
    // Plain views paint through OnDraw.
    virtual void OnDraw(DeviceContext& dc);
    void OnPaint(DeviceContext& dc) override;
    FrameWindow* GetParentFrame() const;
    // The title of the view's frame (an MDI child shows it as its caption).
    void SetDocumentTitle(const std::string& title);

  private:
    friend class FrameWindow;
    friend class MdiFrameWindow;
    friend class MdiChildWindow;
    friend class SplitterWindow;
    FrameWindow* frame_ = nullptr;
    MdiChildWindow* child_ = nullptr;
};

// A view made of the controls of a dialog template.
class FormView : public View {
  public:
    explicit FormView(DialogTemplate tmpl) : template_(std::move(tmpl)) {}
    bool Create(Window* parent) override;
    const DialogTemplate& Template() const { return template_; }

  private:
    DialogTemplate template_;
};

class FrameWindow : public Window {
  public:
    FrameWindow();
    ~FrameWindow() override;

    // Makes the frame with menu, accelerators and toolbar resourceId (each
    // only when the resources have it) and a status bar of the message pane
    // and the indicators given (kIdIndicator*). Prompts and tooltips come
    // from the string table.
    virtual bool LoadFrame(const Resources& res, int resourceId, const std::string& title,
                           std::vector<int> indicators = {kIdIndicatorCaps, kIdIndicatorNum,
                                                          kIdIndicatorScrl});
    // The single view filling the client area (an SDI frame).
    bool SetClientView(View& view);
    // Any window made as a child of the frame (a splitter) as the client area.
    bool SetClient(Window& client);
    View* GetActiveView() const;

    // Places the frame at `wanted` (its client-side geometry, as MoveWindow
    // takes it), made smaller and moved where needed so that the whole
    // frame, with the caption and border the window manager adds, lies in
    // the screen's available area at any scale factor.
    void PlaceFrame(const Rect& wanted);

    void SetMessageText(const std::string& text);
    std::string GetMessageText() const;
    void ShowToolbar(bool show);
    bool IsToolbarVisible() const;
    void ShowStatusBar(bool show);
    bool IsStatusBarVisible() const;
    // The id of the status pane at index (0 is the message pane).
    std::vector<int> StatusPanes() const;

    // Routes a command as a menu click would; false when nobody binds it.
    bool ExecuteCommand(int id);
    // The state the route gives the command (disabled when nobody binds it).
    CommandUI QueryCommand(int id);
    // Menu texts and ids as built, for checks and tests.
    std::vector<int> MenuCommandIds() const;
    std::vector<int> ToolbarCommandIds() const;
    std::string ToolbarTooltip(int id) const;
    // Whether the toolbar shows the button of id pressed in (a check button).
    bool IsToolbarButtonChecked(int id) const;

    // Called after the frame was minimised by the user or the program.
    virtual void OnMinimize();
    bool OnClose() override;

    struct FrameImpl;
    FrameImpl& frame() const { return *frame_; }

  protected:
    virtual View* ActiveViewForRouting() const;
    bool BuildFrame(const Resources& res, int resourceId, const std::string& title,
                    std::vector<int> indicators, bool mdi);
    bool RouteCommand(int id);
    bool RouteUpdate(CommandUI& ui);
    void UpdateCommandStates();

    const Resources* resources_ = nullptr;
    View* view_ = nullptr;
    std::unique_ptr<FrameImpl> frame_;

    friend struct FrameImpl;
};

class MdiChildWindow : public Window {
  public:
    View* GetView() const { return view_.get(); }
    void MDIActivate();
    bool OnClose() override;

  private:
    friend class MdiFrameWindow;
    std::unique_ptr<View> view_;
    class MdiFrameWindow* frameWindow_ = nullptr;
};

class MdiFrameWindow : public FrameWindow {
  public:
    MdiFrameWindow();
    ~MdiFrameWindow() override;
    bool LoadFrame(const Resources& res, int resourceId, const std::string& title,
                   std::vector<int> indicators = {kIdIndicatorCaps, kIdIndicatorNum,
                                                  kIdIndicatorScrl}) override;
    // Opens a child window showing view, with the title as its caption, and
    // runs the view's initial update. The child owns the view.
    MdiChildWindow* CreateChild(std::unique_ptr<View> view, const std::string& title);
    // Open children in the MDI client's window order: the topmost first.
    std::vector<MdiChildWindow*> GetChildren() const;
    MdiChildWindow* MDIGetActive() const;
    void MDICascade();
    void MDITile(bool horizontal);
    Rect GetMdiClientRect() const;

  protected:
    View* ActiveViewForRouting() const override;

  private:
    friend class MdiChildWindow;
    void ChildClosed(MdiChildWindow* child);
    std::vector<std::unique_ptr<MdiChildWindow>> children_;
};

// A static splitter of one row, one column, or rows and columns of panes
// that the user can resize with the mouse; in a grid the panes of a column
// keep one width and the panes of a row one height.
class SplitterWindow : public Window {
  public:
    bool CreateStatic(Window* parent, int rows, int columns);
    // Grid splitters: the width of a column, the height of a row, in pixels.
    void SetColumnInfo(int column, int ideal);
    void SetRowInfo(int row, int ideal);
    int GetColumnWidth(int column) const;
    int GetRowHeight(int row) const;
    // Makes view in pane (row, column) with its initial width (or height).
    bool CreateView(int row, int column, View& view, Size initial);
    Window* GetPane(int row, int column) const;
    View* GetPaneView(int row, int column) const;
    // The pane view holding the focus, else the one that held it last, else the first.
    View* GetActivePane() const;
    // F6 and Shift+F6: the focus goes to the next (previous) pane, round.
    void ActivateNext(bool previous);
    // View > Split from the keyboard: the arrow keys move the bar, Enter or
    // a click keeps it there, Escape puts it back.
    void DoKeyboardSplit();
    bool IsTracking() const { return tracker_ != nullptr; }

  private:
    friend class SplitTracker;
    mutable View* lastActive_ = nullptr;
    class SplitTracker* tracker_ = nullptr;
    int rows_ = 1;
    int columns_ = 1;
    std::vector<View*> panes_;
    std::vector<int> initial_;  // pane sizes to apply once the splitter has its size
    bool CreateGrid(Window* parent, int rows, int columns);
    bool CreateGridView(int row, int column, View& view, Size initial);
};

// Window placement of MDI children, computed without windows (testable).
// Tile horizontally: windows one above the other, each the full width (a
// grid once there are more than three); tile vertically: side by side.
std::vector<Rect> TileLayout(const Rect& client, int count, bool horizontal);
// Where a new MDI child opens: three fifths of the client area, index steps
// right and down of the first, always inside the client area.
Rect NewChildPlacement(const Rect& client, int index, int step);
// Cascade: each window step pixels right and down of the one behind it.
std::vector<Rect> CascadeLayout(const Rect& client, int count, int step);

}  // namespace veltrane::ui
