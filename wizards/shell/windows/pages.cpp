/*
 * Runs the wizards' modal pages and the help window that their "&?" button opens. Show lends a
 * page the caller's rectangle and starts the dialog; OnInitDialog fills the controls and then
 * moves the window there. Next and Previous both end in OnOK, which saves the controls, lets
 * CheckPage hold back Next alone, and records the rectangle that Show hands on to the following
 * page. The help window keeps its own remembered place in function statics, apart from the page
 * rectangle.
 */
#include "wizards/shell/windows/pages.h"

#include "platform/ui/application.h"
#include "platform/ui/extra_controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_styles.h"
#include "wizards/shell/folder_paths.h"
#include "wizards/shell/windows/folder_browser.h"

namespace veltrane::wizards {

namespace {

unsigned IconBits(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information:
            return ui::mb::kIconInformation;
        case BoxIcon::Exclamation:
            return ui::mb::kIconWarning;
        case BoxIcon::Question:
            return ui::mb::kIconQuestion;
        case BoxIcon::Error:
            return ui::mb::kIconError;
        case BoxIcon::None:
            break;
    }
    return 0;
}

ui::ControlTemplate Button(int id, const std::string& text, bool isDefault = false) {
    return {id, isDefault ? ui::ControlKind::DefPushButton : ui::ControlKind::PushButton, text};
}

}  // namespace

void MessageBoxPrompter::ShowMessage(const std::string& text, const std::string& caption,
                                     BoxIcon icon) {
    ui::MessageBox(owner_, text, caption, ui::mb::kOk | IconBits(icon));
}

// The second button of a Yes/No box is No, so defaultNo makes Enter answer No. Any result other
// than Yes, a box that could not be shown included, counts as No.
bool MessageBoxPrompter::AskYesNo(const std::string& text, const std::string& caption, BoxIcon icon,
                                  bool defaultNo) {
    unsigned type = ui::mb::kYesNo | IconBits(icon) | (defaultNo ? ui::mb::kDefButton2 : 0);
    return ui::MessageBox(owner_, text, caption, type) == ui::kIdYes;
}

ui::DialogTemplate PageTemplate(int id, const std::string& caption,
                                std::vector<ui::ControlTemplate> controls,
                                const PageButtons& buttons) {
    ui::DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.controls = std::move(controls);
    // The layout takes the buttons that follow a list for the list's own;
    // a static that takes no place keeps the page's buttons in their row
    // at the bottom.
    t.controls.push_back({-1, ui::ControlKind::Static, "", ui::cs::kHidden});
    if (buttons.help) t.controls.push_back(Button(kIdHelp, "&?"));
    if (buttons.previous) t.controls.push_back(Button(kIdPrevious, "<< &Previous"));
    // Next carries kIdOk and Cancel kIdCancel, so the dialog's standard OK and Cancel handling
    // reaches OnOK and OnCancel without a binding. Only Previous and "&?" need their own.
    t.controls.push_back(Button(ui::kIdOk, buttons.next, true));
    // An empty cancel caption leaves the button out of the row.
    if (!buttons.cancel.empty()) t.controls.push_back(Button(ui::kIdCancel, buttons.cancel));
    return t;
}

// The handlers read helpTitle and helpText at the click, so a derived constructor may set them
// after this one has run.
WizardPage::WizardPage(ui::DialogTemplate tmpl, std::string cancelCaption)
    : ui::Dialog(std::move(tmpl)), cancelCaption_(std::move(cancelCaption)) {
    BindNotify(kIdPrevious, ui::nc::kClicked, [this](ui::Notification&) {
        // Set before OnOK, which reads it to skip the checks: a user may go back from a page that
        // is still filled in wrongly.
        back_ = true;
        OnOK();
    });
    BindNotify(kIdHelp, ui::nc::kClicked, [this](ui::Notification&) {
        AssistantWindow assistant(helpTitle, helpText);
        assistant.DoModal(this);
    });
}

int WizardPage::Show(ui::Window* owner, PagePlace& place) {
    rect_ = place.rect;
    // A page object can be shown again; without the reset, a Next after an earlier Previous would
    // still report Back() and go unchecked.
    back_ = false;
    int result = DoModal(owner);
    // After a cancel the caller's place stays as it was. The test of rect_ keeps a page that
    // recorded nothing from wiping the place handed in.
    if (result == ui::kIdOk && storesPageRect && rect_) place.rect = rect_;
    return result == ui::kIdOk ? ui::kIdOk : ui::kIdCancel;
}

// LoadControls comes before InitPage so that InitPage can enable or hide controls by the values
// they now hold. The move comes last and needs a rectangle, so the first page of a run stays where
// the dialog layer put it.
bool WizardPage::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    LoadControls();
    InitPage();
    if (opensAtPageRect && rect_) {
        // The position only: the layer sizes the page to its own controls.
        ui::Rect now = GetWindowRect();
        // A stored rectangle at (100, 80) and a page now 400 by 300 give {100, 80, 500, 380}: the
        // stored right and bottom are not used.
        MoveWindow({rect_->left, rect_->top, rect_->left + now.Width(), rect_->top + now.Height()});
    }
    return true;
}

void WizardPage::OnSize(int cx, int cy) {
    ui::Dialog::OnSize(cx, cy);
    // The laid-out row keeps the other buttons at the right; "&?" leaves it
    // for the left edge, at the page's margin, on the same line, unless
    // another control stands there: then it stays where the row put it.
    ui::Window* help = GetDlgItem(kIdHelp);
    if (!help) return;
    // The margin is 7 horizontal dialog units turned into pixels with the template's font, so it
    // grows with the font.
    const int margin = ui::DialogUnitsToPixels({7, 0, 0, 0}, Template().font).left;
    const ui::Rect at = help->GetWindowRect();
    const ui::Rect left{margin, at.top, margin + at.Width(), at.bottom};
    if (at == left) return;
    for (ui::Window* control : Controls()) {
        // Hidden ones count too: a page may show them later.
        if (control == help) continue;
        // One overlapping control is enough to leave "&?" in the row. With a margin of 12 and a
        // button 30 wide, the strip tested runs from 12 to 42 at the button's own height.
        if (!control->GetWindowRect().Intersect(left).IsEmpty()) return;
    }
    help->MoveWindow(left);
}

void WizardPage::StoreRect() {
    rect_ = GetWindowRect();
}

// Saving comes first because CheckPage works on the saved values, and it happens for Previous too,
// so what was typed is kept. The rectangle is read before EndDialog, while the window is still
// there to measure.
void WizardPage::OnOK() {
    SaveControls();
    if (!back_ && !CheckPage()) return;
    StoreRect();
    EndDialog(ui::kIdOk);
}

// Answering No returns without EndDialog and the page stays open. Cancelling neither saves the
// controls nor stores the rectangle.
void WizardPage::OnCancel() {
    if (askOnCancel &&
        !prompter_.AskYesNo(cancelQuestion, cancelCaption_, BoxIcon::Question, false))
        return;
    EndDialog(ui::kIdCancel);
}

// A page made at {0, 0, 400, 300} on an 800 by 600 work area moves by 800 - 400 - 148 = 252 and
// 600 - 300 = 300, to {252, 300, 652, 600}: its bottom edge meets that of the work area.
std::optional<ui::Rect> WelcomePlacement(int workWidth, int workHeight, const ui::Rect& made) {
    if (workWidth >= 1000) return std::nullopt;
    int w = made.Width(), h = made.Height();
    return made.Offset(workWidth - w - 148, workHeight - h);
}

WelcomePage::WelcomePage(const std::string& caption, const std::vector<std::string>& lines)
    : WizardPage(
          [&] {
              std::vector<ui::ControlTemplate> texts;
              // Each line becomes a static of its own, and kNoPrefix shows an "&" in it as a plain
              // character instead of an underline.
              for (const std::string& line : lines)
                  texts.push_back({-1, ui::ControlKind::Static, line, ui::cs::kNoPrefix});
              PageButtons buttons;
              buttons.next = "&Start >>";
              buttons.previous = false;
              return PageTemplate(134, caption, texts, buttons);
          }(),
          "Cancel, So Soon?") {
    // storesPageRect stays true, so the page after this one opens where the welcome page was
    // closed.
    opensAtPageRect = false;
}

bool WelcomePage::OnInitDialog() {
    WizardPage::OnInitDialog();
    // The size is known once the layer has laid the page out.
    ui::WindowHandle self = GetSafeHandle();
    // The closure runs later from the event queue, when the page may already be closed. It
    // therefore holds the handle rather than this, and looks the page up again; a null result ends
    // it.
    ui::Application::PostClosure([self] {
        auto* page = dynamic_cast<WelcomePage*>(ui::Window::FromHandle(self));
        if (!page) return;
        ui::Rect r = page->GetWindowRect();
        // The size is passed with its origin at 0, 0, so the offset that comes back is the final
        // position and not a shift from where the page stands.
        auto placed = WelcomePlacement(ui::GetSystemMetrics(ui::SystemMetric::FullScreenWidth),
                                       ui::GetSystemMetrics(ui::SystemMetric::FullScreenHeight),
                                       {0, 0, r.Width(), r.Height()});
        if (placed) page->MoveWindow(*placed);
    });
    return true;
}

// ---- the assistant window ----

std::optional<ui::Rect>& AssistantWindow::RememberedRect() {
    // One value for the whole process, empty until a help window is first closed through OnOK, and
    // gone when the program ends.
    static std::optional<ui::Rect> rect;
    return rect;
}

bool& AssistantWindow::OpenedBefore() {
    static bool opened = false;
    return opened;
}

// The places are in dialog units: the button is 50 wide in a window of 236, so 93 on either side
// centres it. The two texts stay empty here and are filled in OnInitDialog.
AssistantWindow::AssistantWindow(std::string title, std::string text)
    : ui::Dialog([] {
          ui::DialogTemplate t;
          t.id = 160;
          t.size = ui::Size{236, 219};
          t.controls = {
              {kIdTitle, ui::ControlKind::Static, "", ui::cs::kNoPrefix,
               ui::DialogUnits{8, 8, 220, 12}},
              {kIdText, ui::ControlKind::Static, "", ui::cs::kNoPrefix,
               ui::DialogUnits{8, 24, 220, 168}},
              {ui::kIdOk, ui::ControlKind::DefPushButton, "&Close", 0,
               ui::DialogUnits{93, 198, 50, 14}},
          };
          return t;
      }()),
      title_(std::move(title)),
      text_(std::move(text)) {}

bool AssistantWindow::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    ui::SetBorderless(*this, true);
    // Without a remembered rectangle the window stays where the dialog layer placed it, also when
    // earlier ones were closed by Cancel.
    if (OpenedBefore() && RememberedRect()) MoveWindow(*RememberedRect());
    OpenedBefore() = true;
    ui::Rect client = GetClientRect();
    // The region is cut from the client size, so it has to follow the border change and the move.
    // It leaves out one pixel at the edges.
    ui::SetWindowRgnRoundRect(*this, {1, 1, client.Width() - 1, client.Height() - 1}, {16, 16});
    const ui::Colour yellow = ui::Rgb(250, 250, 40);
    ui::SetControlColours(*this, ui::Rgb(0, 0, 0), yellow);
    // Controls are given the colours one by one as well, so that the texts and the button match
    // the yellow around them.
    for (ui::Window* control : Controls())
        ui::SetControlColours(*control, ui::Rgb(0, 0, 0), yellow);
    // A copy of the dialog's own font with another weight keeps the title in the same face and
    // size as the text.
    ui::FontDescription bold = GetFont();
    bold.weight = 700;
    if (ui::Window* title = GetDlgItem(kIdTitle)) title->SetFont(bold);
    ui::EnableDragByBody(*this);
    SetDlgItemText(kIdTitle, title_);
    SetDlgItemText(kIdText, text_);
    return true;
}

void AssistantWindow::OnOK() {
    RememberedRect() = GetWindowRect();
    EndDialog(ui::kIdOk);
}

// Leaves the remembered rectangle alone, so the next help window opens at the place of the last
// "&Close".
void AssistantWindow::OnCancel() {
    EndDialog(ui::kIdCancel);
}

// ---- the base-directory page ----

std::string BaseDirectoryHelpText() {
    return "The Veltrane base directory is the base level of the system: Veltrane keeps all of "
           "its configuration files, message files and temporary work files below it.\r\n\r\n"
           "Enter the full path of the base level as this computer sees it, for example "
           "'/srv/veltrane'.  A path with a drive letter such as 'F:\\VELTRANE' or a network "
           "path such as '\\\\SERVERNAME\\SYS\\VELTRANE' names no folder here and is not "
           "accepted.";
}

BaseDirectoryPage::BaseDirectoryPage(const std::string& cancelCaption)
    : WizardPage(
          PageTemplate(
              150, "Veltrane Configuration Directory",
              {{-1, ui::ControlKind::Static, "Veltrane base &directory"},
               {kIdBaseDirectoryField, ui::ControlKind::Edit, "", 0, {}, 0, ui::LayoutHint{40}},
               // Beside the field it fills, clear of the page's own buttons.
               {kIdBrowse, ui::ControlKind::PushButton, "&Browse", 0, {}, 0,
                ui::LayoutHint{.trails = true}}},
              PageButtons{"&Next >>", "&Cancel", false, true}),
          cancelCaption) {
    helpTitle = "Veltrane Base Directory";
    helpText = BaseDirectoryHelpText();
    // A default that the owner may replace after construction, since CheckPage looks at check when
    // Next is pressed.
    check = CheckBaseDirectoryField;
    // The browser starts from the text in the control, not from field, which is brought up to date
    // only when the page is left. Unless a folder was accepted, the typed text stays.
    BindNotify(kIdBrowse, ui::nc::kClicked, [this](ui::Notification&) {
        FolderBrowser browser("Browse Directories", "Select the Veltrane base directory",
                              GetDlgItemText(kIdBaseDirectoryField), this);
        if (browser.BrowseForFolder() == 1) SetDlgItemText(kIdBaseDirectoryField, browser.Path());
    });
}

void BaseDirectoryPage::LoadControls() {
    SetDlgItemText(kIdBaseDirectoryField, field);
}
void BaseDirectoryPage::SaveControls() {
    field = GetDlgItemText(kIdBaseDirectoryField);
}
// OnOK has already copied the control into field. An empty check accepts anything; otherwise the
// check shows its messages through prompter_, whose boxes belong to this page.
bool BaseDirectoryPage::CheckPage() {
    return !check || check(field, prompter_);
}

}  // namespace veltrane::wizards
