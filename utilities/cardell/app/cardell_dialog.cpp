// Cardell's main dialog, its store operations and its small dialogs.
#include "utilities/cardell/app/cardell_dialog.h"

#include <algorithm>

#include "common/setting_reading.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/extra_controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/picture.h"
#include "platform/ui/window_styles.h"
#include "utilities/cardell/app/res_cardell.h"

namespace veltrane::cardell {

namespace {

// Runs the windows of the mailbox manager. It scans a base directory into a list of icons, lets
// the user mark, empty, remove or paste mailboxes, and leaves the file work to the store
// functions. An item's label tells which mailbox it is and its data holds the state, so marks last
// until a refill replaces the items. Menu commands and list keys both go through Command, which
// drops them while a paste holds busy_. The paste pumps events between blocks, so the timer,
// Escape and repainting all run inside its loop.
const ui::DialogTemplate& CardellDialog(int dialogId) {
    return *CardellResources().FindDialog(dialogId);
}

constexpr ui::DialogUnits kMailboxListPlace{6, 20, 328, 194};
// The two lists are our own controls (they hand their keys to the dialog);
// the templates leave their places free.
constexpr ui::DialogUnits kMessageListPlace{6, 6, 288, 148};

// Makes a list of our own at a place of the dialog, adopted by it.
template <class List>
List* AddList(ui::Dialog& dialog, std::unique_ptr<List> list, const ui::DialogUnits& place,
              int listId) {
    // Taken before the move empties the unique_ptr; it stays good for as long as the dialog keeps
    // the control it adopts.
    List* raw = list.get();
    // Dialog units depend on the font, so the place is converted with the dialog's own font to
    // line up with the template's controls.
    raw->Create(dialog, ui::DialogUnitsToPixels(place, dialog.Template().font), listId);
    dialog.AddControl(std::move(list));
    return raw;
}

// Gives 0 for anything but one to nine plain digits: an empty field, "12a" and "-5" all give 0.
// Nine digits reach 999999999 at most, which fits a 32-bit int, while ten could pass 2147483647.
int TypedNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    return common::ReadWholeNumber(text);
}

class CAboutDlg : public ui::Dialog {
  public:
    CAboutDlg() : ui::Dialog(CardellDialog(id::kAboutDialog)) {}
    bool OnInitDialog() override {
        // 1000 is the picture's id in the About template, where it is also a bare number; the two
        // must change together.
        if (auto* icon = GetDlgItemAs<ui::Picture>(1000))
            icon->SetBitmap(ui::Bitmap::Load(id::kWindowIcon));
        return true;
    }
};

// Works on its own copy of the settings, so Cancel leaves the manager's untouched. OnOK overwrites
// just the three fields shown; the rest, such as sort, go back as they came in.
class COptionsDlg : public ui::Dialog {
  public:
    explicit COptionsDlg(CardellSettings s)
        : ui::Dialog(CardellDialog(id::kOptionsDialog)), settings(std::move(s)) {}
    bool OnInitDialog() override {
        SetDlgItemText(id::kOptionsBase, settings.baseDirectory);
        SetDlgItemInt(id::kOptionsFull, settings.limits.fullMailboxLimit);
        SetDlgItemInt(id::kOptionsOld, settings.limits.expiredMailLimit);
        return true;
    }
    void OnOK() override {
        settings.baseDirectory = GetDlgItemText(id::kOptionsBase);
        settings.limits.fullMailboxLimit = TypedNumber(GetDlgItemText(id::kOptionsFull));
        settings.limits.expiredMailLimit = TypedNumber(GetDlgItemText(id::kOptionsOld));
        EndDialog(ui::kIdOk);
    }
    CardellSettings settings;
};

// Asks before a paste whether the source messages are to go. The answer counts only after kIdOk;
// on any other result OnPasteMarkedMailboxes gives up the paste.
class CMoveMessagesOptionsDlg : public ui::Dialog {
  public:
    CMoveMessagesOptionsDlg() : ui::Dialog(CardellDialog(id::kMoveOptionsDialog)) {}
    bool OnInitDialog() override {
        CheckDlgButton(id::kDeleteAfterCopy, 1);
        return true;
    }
    void OnOK() override {
        deleteSource = IsDlgButtonChecked(id::kDeleteAfterCopy) == 1;
        EndDialog(ui::kIdOk);
    }
    bool deleteSource = true;
};

constexpr const char* kLastDomainKey =
    "Software\\Trenmoor\\Veltrane\\Mailbox Manager\\MailBoxManager";

}  // namespace

// A missing key and a missing value both give an empty string, which OnInitDialog takes as "choose
// the first domain".
std::string ReadLastDomainViewed() {
    auto key = sys::RegistryKey::Open(sys::RegistryRoot::kUser, kLastDomainKey);
    if (!key) return {};
    auto value = key->ReadString("LastDomainViewed");
    return value ? *value : std::string();
}

// Called from the manager's OnOK alone, so leaving by Cancel keeps the value stored before.
void WriteLastDomainViewed(const std::string& domain) {
    auto key = sys::RegistryKey::Create(sys::RegistryRoot::kUser, kLastDomainKey);
    if (key) (void)key->WriteString("LastDomainViewed", domain);  // passed over on failure
}

// ---- forwarding settings ----

CUserlinkSettingsDlg::CUserlinkSettingsDlg(UserlinkSettings s)
    : ui::Dialog(CardellDialog(id::kUserlinkDialog)), settings(std::move(s)) {}

bool CUserlinkSettingsDlg::OnInitDialog() {
    CheckDlgButton(id::kNetNotify, settings.netNotify);
    CheckDlgButton(id::kForwardMail, settings.forwardOn);
    CheckDlgButton(id::kKeepCopy, settings.keepCopy);
    // The template hides this box; it only carries the value from here to OnOK, so that saving
    // does not lose it.
    CheckDlgButton(id::kForwardAttached, settings.forwardAttached);
    SetDlgItemText(id::kForwardAddress, settings.forwardTo);
    return true;
}

// settings began as the record read from the file, so whatever is not set here is written back as
// it was. The file itself is written by OnUserlink, once the dialog has ended with kIdOk.
void CUserlinkSettingsDlg::OnOK() {
    settings.netNotify = IsDlgButtonChecked(id::kNetNotify) == 1;
    settings.forwardOn = IsDlgButtonChecked(id::kForwardMail) == 1;
    settings.keepCopy = IsDlgButtonChecked(id::kKeepCopy) == 1;
    settings.forwardAttached = IsDlgButtonChecked(id::kForwardAttached) == 1;
    settings.forwardTo = GetDlgItemText(id::kForwardAddress);
    EndDialog(ui::kIdOk);
}

// ---- contents of a mailbox ----

CMailboxContentsDlg::CMailboxContentsDlg(std::string folder, std::string name)
    : ui::Dialog(CardellDialog(id::kContentsDialog)),
      folder_(std::move(folder)),
      name_(std::move(name)) {}

bool CMailboxContentsDlg::OnInitDialog() {
    list_ = AddList(*this,
                    std::make_unique<KeyedList<ui::ListView>>(
                        [this](int vkey, unsigned modifiers) {
                            // Ctrl-Delete is not taken: returning false lets KeyedList pass the
                            // key on to the plain list.
                            if (vkey != ui::vk::kDelete || (modifiers & ui::mk::kControl))
                                return false;
                            OnDeleteMessage();
                            return true;
                        },
                        ui::cs::kBorder | ui::cs::kShowSelAlways),
                    kMessageListPlace, id::kMessageList);
    ui::SetDialogMenu(*this, CardellResources().menus.at(id::kContentsMenu));
    SetWindowText("Mailbox Contents - " + name_);
    list_->InsertColumn(0, "Message File", 130);
    // At least wide enough for the whole time text in the font at hand.
    const int timeWidth = list_->GetTextExtent("Wed Sep 30 23:59:59 2026").cx + 16;
    // A time text 170 pixels wide makes timeWidth 186, and so the column; one of 120 makes 136,
    // and the column stays at 150.
    list_->InsertColumn(1, "Date/Time", std::max(150, timeWidth));
    list_->InsertColumn(2, "Size (bytes)", 150);
    FillList();
    changed_ = false;
    // The file name is joined straight on, so folder_ has to end with its separator.
    const std::string path = folder_ + "USERLINK.DAT";
    // The path is kept only if the file can be read now. Otherwise userlinkPath_ stays empty, the
    // button is disabled and OnUserlink returns at once.
    if (ReadUserlinkFile(path)) {
        userlinkPath_ = path;
    } else {
        GetDlgItem(id::kUserlinkButton)->EnableWindow(false);
    }
    BindCommand(id::kContentsClose, [this] { EndDialog(ui::kIdOk); });
    BindCommand(id::kDeleteMessage, [this] { OnDeleteMessage(); });
    BindNotify(id::kUserlinkButton, ui::nc::kClicked, [this](ui::Notification&) { OnUserlink(); });
    return true;
}

// Rebuilds the rows from the folder. Column 0 must hold the bare file name, since OnDeleteMessage
// reads it back as the name to delete.
void CMailboxContentsDlg::FillList() {
    list_->DeleteAllItems();
    for (const MessageEntry& m : ListMailboxMessages(folder_)) {
        int row = list_->InsertItem(-1, m.name);
        list_->SetItemText(row, 1, m.time);
        list_->SetItemText(row, 2, std::to_string(m.size));
    }
}

void CMailboxContentsDlg::OnDeleteMessage() {
    std::vector<std::string> names;
    // Names are collected rather than row numbers, because DeleteMessages works on files and
    // FillList discards the rows afterwards.
    for (int row : list_->GetSelectedItems()) names.push_back(list_->GetItemText(row, 0));
    if (names.empty()) return;
    if (ui::MessageBox(this,
                       "Are you sure you want to permanently delete messages from this mailbox?",
                       "Confirm Delete", ui::mb::kYesNo | ui::mb::kIconQuestion) != ui::kIdYes)
        return;
    DeleteReport report = DeleteMessages(folder_, names);
    // One deleted message is enough to make OnListDblClk refill the main list. The flag is not
    // cleared by a later delete that removes nothing.
    if (report.deleted > 0) changed_ = true;
    // Reread after a partial delete too, so the rows that remain are files still in the folder.
    FillList();
    if (report.locked > 0)
        ui::MessageBox(this, std::string(kLockedNotDeletedText), std::string(kFilesInUseCaption),
                       ui::mb::kIconWarning);
}

void CMailboxContentsDlg::OnUserlink() {
    if (userlinkPath_.empty()) return;
    // Read again on each click, so the dialog starts from the file as it is now and not as it was
    // when the window opened.
    auto current = ReadUserlinkFile(userlinkPath_);
    if (!current) {
        ui::MessageBox(this, "Failed to open userlink.dat file for this mailbox",
                       "File Open Failed", ui::mb::kIconWarning);
        return;
    }
    CUserlinkSettingsDlg dlg(*current);
    if (dlg.DoModal(this) != ui::kIdOk) return;
    if (!WriteUserlinkFile(userlinkPath_, dlg.settings))
        ui::MessageBox(this, "Failed to save userlink.dat file for this mailbox",
                       "File Open Failed", ui::mb::kIconWarning);
}

// ---- the main window ----

CMailboxManagerDlg::CMailboxManagerDlg(std::string commandLine)
    : ui::Dialog(CardellDialog(id::kMainDialog)), commandLine_(std::move(commandLine)) {}

CMailboxManagerDlg::~CMailboxManagerDlg() = default;

// Binds a menu command behind the busy_ test, so a handler bound here cannot start while a paste
// is pumping events. Handlers can therefore change the list and the settings without testing busy_
// themselves.
void CMailboxManagerDlg::Command(int commandId, std::function<void()> handler) {
    BindCommand(commandId, [this, handler = std::move(handler)] {
        if (busy_) {
            ShowMenuChecks();  // a click changed a mark the state does not follow
            return;
        }
        handler();
    });
}

bool CMailboxManagerDlg::OnInitDialog() {
    settings_ = ReadCardellSettings();
    // A directory on the command line wins over the stored one in memory; nothing is written here.
    // The Options dialog starts from settings_, though, so OK there hands this directory to
    // WriteCardellOptions.
    std::string fromLine = BaseDirectoryFromCommandLine(commandLine_);
    if (!fromLine.empty()) settings_.baseDirectory = fromLine;

    list_ = AddList(*this,
                    std::make_unique<KeyedList<ui::IconView>>([this](int vkey, unsigned modifiers) {
                        return OnListKey(vkey, modifiers);
                    }),
                    kMailboxListPlace, id::kMailboxList);
    ui::SetDialogMenu(*this, CardellResources().menus.at(id::kMainMenu));
    ShowMenuChecks();

    ui::ImageList images({48, 48});
    // A mailbox state is used directly as an index into this list, so the order of loading
    // matters: the 12 state pictures take 0 to 11 and the 42 frames follow at 12 to 53.
    for (int k = 0; k < 12; ++k) images.Add(ui::Bitmap::Load(id::kFirstStatePicture + k));
    for (int f = 0; f < 42; ++f)
        images.Add(ui::Bitmap::Load(id::kFirstFramePicture + f), ui::Rgb(255, 255, 255));
    list_->SetImageList(images);

    RebuildDomainList();
    auto* domains = GetDlgItemAs<ui::ComboBox>(id::kDomainBox);
    const std::string last = ReadLastDomainViewed();
    // An empty or vanished last domain gives -1, and the first entry is chosen instead. The box
    // must be filled before this search.
    int at = last.empty() ? -1 : domains->FindStringExact(-1, last);
    domains->SetCurSel(at >= 0 ? at : 0);

    BindNotify(id::kDomainBox, ui::nc::kSelChange, [this](ui::Notification&) {
        if (!busy_) RefillList();
    });
    BindNotify(id::kMailboxList, ui::nc::kDoubleClick,
               [this](ui::Notification&) { OnListDblClk(); });
    Command(id::kOptions, [this] { OnOptions(); });
    Command(id::kRebuildDomains, [this] { OnRebuildDomainList(); });
    Command(id::kMarkCut, [this] { OnMark(ToggleCutMark, false); });
    Command(id::kPaste, [this] { OnPasteMarkedMailboxes(); });
    Command(id::kMarkDelete, [this] { OnMark(ToggleRemovalMark, false); });
    Command(id::kClearMarks, [this] { OnMark(ClearMarks, true); });
    Command(id::kCommitDeletions, [this] { OnCommitDeletions(); });
    Command(id::kEmptyMailbox, [this] { OnEmptyMailbox(); });
    Command(id::kRefresh, [this] { RefillList(); });
    Command(id::kSort, [this] { OnSort(); });
    for (int filter : {id::kFilterEmpty, id::kFilterCurrent, id::kFilterFull, id::kFilterOverdue})
        Command(filter, [this, filter] { OnFilter(filter); });
    Command(id::kAbout, [] {
        CAboutDlg about;
        about.DoModal();
    });

    // The gaps to the right and bottom edges are measured once, for OnSize to keep. With a client
    // width of 680 and the list ending at 668, marginRight_ is 12, and a width of 800 puts the
    // list's edge at 788.
    const ui::Rect client = GetClientRect();
    const ui::Rect place = list_->GetWindowRect();
    marginRight_ = client.right - place.right;
    marginBottom_ = client.bottom - place.bottom;
    ui::SetResizable(*this, true);
    // Set only now that the list and both margins exist; until then OnSize leaves the list alone.
    initialised_ = true;
    // The first scan comes last because it reads the domain chosen in the box and fills the list
    // made above.
    RefillList();
    return true;
}

// Copies the state to the menu, not the other way round. OnSort and OnFilter change the state
// first and then call this.
void CMailboxManagerDlg::ShowMenuChecks() {
    ui::CheckDialogMenuItem(*this, id::kSort, settings_.sort);
    ui::CheckDialogMenuItem(*this, id::kFilterEmpty, filter_.empty);
    ui::CheckDialogMenuItem(*this, id::kFilterCurrent, filter_.current);
    ui::CheckDialogMenuItem(*this, id::kFilterFull, filter_.full);
    ui::CheckDialogMenuItem(*this, id::kFilterOverdue, filter_.overdue);
}

// Without a base directory the box is left as it is. The selection is lost with the old entries,
// so the callers choose one again afterwards.
void CMailboxManagerDlg::RebuildDomainList() {
    if (settings_.baseDirectory.empty()) return;
    auto* domains = GetDlgItemAs<ui::ComboBox>(id::kDomainBox);
    domains->ResetContent();
    for (const std::string& d : DomainList(settings_.baseDirectory)) domains->AddString(d);
}

void CMailboxManagerDlg::OnRebuildDomainList() {
    auto* domains = GetDlgItemAs<ui::ComboBox>(id::kDomainBox);
    // Must be read before RebuildDomainList empties the box. If the domain is gone from the new
    // list, the first entry is taken.
    const std::string selected = domains->GetWindowText();
    RebuildDomainList();
    int at = domains->FindStringExact(-1, selected);
    domains->SetCurSel(at >= 0 ? at : 0);
    RefillList();
}

// Scans the store again and replaces all items. The marks are not among what FillMailboxList is
// given, so a refill drops them. It does nothing while busy_, since a running paste holds item
// numbers that would no longer fit.
void CMailboxManagerDlg::RefillList() {
    if (busy_ || settings_.baseDirectory.empty()) return;
    const std::string choice = GetDlgItemAs<ui::ComboBox>(id::kDomainBox)->GetWindowText();
    std::vector<MailboxItem> items = FillMailboxList(
        settings_.baseDirectory, choice, settings_.limits, filter_, settings_.sort, now());
    list_->DeleteAllItems();
    // The state goes in twice, as the picture and as the item data. The animation may change the
    // picture, so code that needs the state reads the data.
    for (std::size_t i = 0; i < items.size(); ++i)
        list_->InsertItem(static_cast<int>(i), items[i].label, items[i].state, items[i].state);
    list_->Arrange();
}

// Turns the label back into a folder, so label texts must stay in the form ParseLabel reads;
// OnEmptyMailbox changes them only through LabelWithCount.
std::string CMailboxManagerDlg::FolderOf(int item) const {
    LabelParts parts = ParseLabel(list_->GetItemText(item));
    return MailboxFolder(settings_.baseDirectory, parts.name, parts.domain);
}

void CMailboxManagerDlg::OnOptions() {
    COptionsDlg dlg(settings_);
    if (dlg.DoModal(this) != ui::kIdOk) return;
    // The list and the domain box stay as they are until refreshed.
    settings_ = WriteCardellOptions(dlg.settings);
}

// Switching the sort on reorders the items already shown, without a scan, so the marks survive.
// Switching it off leaves the order alone until the next refill.
void CMailboxManagerDlg::OnSort() {
    settings_.sort = !settings_.sort;
    WriteSortView(settings_.sort);
    ShowMenuChecks();
    if (!settings_.sort) return;
    std::vector<MailboxItem> items;
    for (int i = 0; i < list_->GetItemCount(); ++i)
        items.push_back({list_->GetItemText(i), static_cast<int>(list_->GetItemData(i))});
    SortMailboxList(items);
    list_->DeleteAllItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        list_->InsertItem(static_cast<int>(i), items[i].label, items[i].state, items[i].state);
    list_->Arrange();
}

void CMailboxManagerDlg::OnFilter(int command) {
    // Whatever is not one of the first three commands falls to overdue, so a new filter needs its
    // own branch here as well as in the loop that binds them.
    bool* shown = command == id::kFilterEmpty     ? &filter_.empty
                  : command == id::kFilterCurrent ? &filter_.current
                  : command == id::kFilterFull    ? &filter_.full
                                                  : &filter_.overdue;
    *shown = !*shown;
    ShowMenuChecks();
    RefillList();
}

// Applies a state-to-state function to the selected items, or to the whole list when allItems is
// set. Data and picture are set together so that they agree.
void CMailboxManagerDlg::OnMark(int (*change)(int), bool allItems) {
    std::vector<int> items = list_->GetSelectedItems();
    if (allItems) {
        items.clear();
        for (int i = 0; i < list_->GetItemCount(); ++i) items.push_back(i);
    }
    for (int i : items) {
        int state = change(static_cast<int>(list_->GetItemData(i)));
        list_->SetItemData(i, state);
        list_->SetItemImage(i, state);
    }
}

void CMailboxManagerDlg::OnCommitDeletions() {
    if (ui::MessageBox(this,
                       "Are you sure you want to permanently delete the selected mailboxes and the "
                       "messages and files they contain?",
                       "Confirm Delete", ui::mb::kYesNo | ui::mb::kIconWarning) == ui::kIdNo)
        return;
    RemoveMarkedMailboxes();
    RefillList();
}

// Collects the mailboxes marked for removal, then has RemoveMailboxes delete them while a small
// window shows its progress. It asks nothing itself and does not refill the list:
// OnCommitDeletions asks first and refills after, and OnOK asks and then closes.
void CMailboxManagerDlg::RemoveMarkedMailboxes() {
    if (busy_) return;
    ui::Dialog progress(CardellDialog(id::kRemovingDialog));
    progress.Create(this, false);
    progress.ShowWindow(ui::ShowCommand::Show);
    progress.BringWindowToTop();
    ui::Application::ProcessPendingEvents();
    auto* bar = progress.GetDlgItemAs<ui::ProgressBar>(id::kRemovalBar);
    bar->SetStep(1);

    std::vector<MailboxRef> marked;
    for (int i = list_->GetItemCount() - 1; i >= 0; --i) {
        int state = static_cast<int>(list_->GetItemData(i));
        // Removal marks fill the range from kMarkedForRemoval up to, but not including,
        // kMarkedForCut. Testing only the lower bound would also delete the mailboxes marked for
        // cut.
        if (state < kMarkedForRemoval || state >= kMarkedForCut) continue;
        LabelParts parts = ParseLabel(list_->GetItemText(i));
        marked.push_back({parts.name, parts.domain});
    }
    // Taken before the vector is moved into the call, as the callback needs it for the bar's
    // range.
    const int count = static_cast<int>(marked.size());
    // The callback tells the steps apart by the opening words of the status text, so these strings
    // must match what RemoveMailboxes reports. With 5 marked mailboxes the range is 0 to 5, and
    // each matching mailbox line moves the bar by one.
    RemoveMailboxes(settings_.baseDirectory, std::move(marked), [&](std::string_view text) {
        progress.SetDlgItemText(id::kRemovalStatus, "Status:  " + std::string(text));
        if (text.starts_with("Counting mailboxes")) {
            bar->SetRange(0, count);
            bar->SetPos(0);
        } else if (text.starts_with("Deleting mailbox: ") ||
                   text.starts_with("Removing mailbox: ")) {
            bar->StepIt();
        } else if (text.starts_with("Removing mailboxes from")) {
            // This text misses the test above, where a colon follows "mailbox", so the bar goes
            // back to 0 here and counts afresh.
            bar->SetPos(0);
        }
        // The removal runs on this thread, so the progress window is repainted only when events
        // are pumped here.
        ui::Application::ProcessPendingEvents();
    });
    progress.DestroyWindow();
}

void CMailboxManagerDlg::OnEmptyMailbox() {
    if (ui::MessageBox(this,
                       "Are you sure you want to permanently delete the messages from the selected "
                       "mailboxes?",
                       "Confirm Delete", ui::mb::kYesNo | ui::mb::kIconQuestion) != ui::kIdYes)
        return;
    int locked = 0;
    for (int i : list_->GetSelectedItems()) {
        DeleteReport report = EmptyMailbox(FolderOf(i));
        // Summed over the mailboxes so that one message at the end covers them all. With 2 locked
        // and 1 failed in a mailbox, its label shows 3.
        locked += report.locked;
        // The label counts the messages that stayed (held by the server, or
        // not deletable), not those the mailbox had before.
        list_->SetItemText(i, LabelWithCount(list_->GetItemText(i), report.locked + report.failed));
    }
    if (locked > 0)
        ui::MessageBox(this, std::string(kLockedNotDeletedText), std::string(kFilesInUseCaption),
                       ui::mb::kIconWarning);
}

// Swaps the top row between the domain box and the two progress bars, which share the same space.
// Both bars go back to 0 each way, so no old position shows at the next paste.
void CMailboxManagerDlg::ShowPasteControls(bool pasting) {
    SetDlgItemText(id::kDomainsText, pasting ? "Progress:  File" : "Domains in view");
    for (int bar : {id::kFileProgress, id::kMailboxProgress}) {
        auto* progress = GetDlgItemAs<ui::ProgressBar>(bar);
        progress->SetRange(0, 1000);
        progress->SetPos(0);
        progress->ShowWindow(pasting ? ui::ShowCommand::Show : ui::ShowCommand::Hide);
    }
    GetDlgItem(id::kMailboxText)
        ->ShowWindow(pasting ? ui::ShowCommand::Show : ui::ShowCommand::Hide);
    GetDlgItem(id::kDomainBox)->ShowWindow(pasting ? ui::ShowCommand::Hide : ui::ShowCommand::Show);
}

void CMailboxManagerDlg::OnPasteMarkedMailboxes() {
    // The target is the one mailbox selected (our icon list keeps no focus
    // apart from the selection).
    std::vector<int> selected = list_->GetSelectedItems();
    if (selected.size() != 1) return;
    const int target = selected[0];
    // Both kinds of mark lie at or above kMarkedForRemoval, so one test refuses both. It also
    // keeps the target from being one of its own sources, which the loop below picks by their cut
    // mark.
    if (list_->GetItemData(target) >= kMarkedForRemoval) {
        ui::MessageBox(this,
                       "You may only move messages into mailboxes that are not flagged for "
                       "deletion or copy",
                       "Invalid Selection", ui::mb::kIconWarning);
        return;
    }
    CMoveMessagesOptionsDlg options;
    if (options.DoModal(this) != ui::kIdOk) return;

    // From here until it is cleared, commands, refills, double clicks and closing are turned away,
    // although events are pumped. copyState_ at 1 is what lets Escape through.
    busy_ = true;
    copyState_ = 1;
    list_->SetItemSelected(target, false);
    targetItem_ = target;
    animation_.StartTarget();
    ShowPasteControls(true);
    MessagePaste paste(settings_.baseDirectory, FolderOf(target), options.deleteSource);
    // The item numbers hold for the whole loop because busy_ keeps RefillList and the commands off
    // the list.
    for (int i = list_->GetItemCount() - 1; i >= 0; --i) {
        if (list_->GetItemData(i) >= kMarkedForCut) PasteFrom(paste, i);
    }
    KillTimer(1);
    targetItem_ = -1;
    ShowPasteControls(false);
    // Cleared before RefillList, which would otherwise return without scanning and leave the old
    // labels and marks.
    busy_ = false;
    RefillList();
    if (paste.FileInUse())
        ui::MessageBox(this, std::string(kFilesInUseText), std::string(kFilesInUseCaption),
                       ui::mb::kIconWarning);
    copyState_ = 0;
}

// Copies one marked mailbox into the target of the paste. sourceItem_ and the timer let OnTimer
// animate its icon while CopyMailbox runs and calls back.
void CMailboxManagerDlg::PasteFrom(MessagePaste& paste, int source) {
    sourceItem_ = source;
    animation_.StartSource(list_->GetItemData(source) == kMarkedForCut);
    list_->EnsureVisible(source);
    SetTimer(1, 10);
    auto* fileBar = GetDlgItemAs<ui::ProgressBar>(id::kFileProgress);
    auto* mailboxBar = GetDlgItemAs<ui::ProgressBar>(id::kMailboxProgress);
    // Between blocks the window goes on: it repaints, animates and hears Escape.
    paste.CopyMailbox(
        FolderOf(source),
        [&](std::int64_t copied, std::int64_t size) {
            // The bar runs to 1000: 256 of 1024 bytes gives 250. The product is taken in 64 bits,
            // since 1000 times a file of a few megabytes would overflow an int. An empty file
            // counts as full, which also avoids dividing by zero.
            fileBar->SetPos(size > 0 ? static_cast<int>(copied * 1000 / size) : 1000);
            ui::Application::ProcessPendingEvents();
            // Tested after the events are pumped, so an Escape confirmed during this very call
            // already stops the copy.
            return copyState_ != 2;
        },
        [&](int index, int count) {
            mailboxBar->SetRange(0, count);
            mailboxBar->SetPos(index);
            ui::Application::ProcessPendingEvents();
        });
    // The timer stops before the picture is set, or a late tick could paint an animation frame
    // over it. The item data keeps its cut state until the refill.
    KillTimer(1);
    list_->SetItemImage(source, kEmpty);
    sourceItem_ = -1;
}

// Advances the pictures of the paste. A number of -1 means there is no such item, and a negative
// picture from SourceTick leaves the source as it is.
void CMailboxManagerDlg::OnTimer(unsigned timerId) {
    if (timerId != 1) return;
    if (sourceItem_ >= 0) {
        int image = animation_.SourceTick();
        if (image >= 0) list_->SetItemImage(sourceItem_, image);
    }
    if (targetItem_ >= 0) list_->SetItemImage(targetItem_, animation_.TargetTick());
}

bool CMailboxManagerDlg::OnListKey(int vkey, unsigned modifiers) {
    if (vkey == ui::vk::kEscape) {
        // Escape belongs to the copy only while one runs and no cancel is pending; at other times
        // the list gets it.
        if (copyState_ != 1) return false;
        // The animation rests while the question is open. The copy waits too, as this runs inside
        // the event pump of its callback; Yes sets 2, which makes that callback return false.
        KillTimer(1);
        if (ui::MessageBox(
                this, "Are you sure you want to cancel the current message copy operation?",
                "Cancel Mailbox Copy", ui::mb::kYesNo | ui::mb::kIconQuestion) == ui::kIdYes)
            copyState_ = 2;
        SetTimer(1, 10);
        return true;
    }
    // The Ctrl state is read with the key itself, so a Ctrl released over
    // another window never turns a plain letter into a command.
    const bool ctrl = (modifiers & ui::mk::kControl) != 0;
    int command = 0;
    if (ctrl) {
        switch (vkey) {
            case 'O':
                command = id::kOptions;
                break;
            case 'V':
                command = id::kPaste;
                break;
            case 'X':
                command = id::kMarkDelete;
                break;
            case 'A':
                command = id::kClearMarks;
                break;
            case 'C':
                command = id::kMarkCut;
                break;
            default:
                break;
        }
    } else if (vkey == ui::vk::kDelete) {
        command = id::kEmptyMailbox;
    } else if (vkey == ui::vk::kF1 + 4) {
        // The function keys are numbered in sequence, so F1 plus 4 is F5, as the Refresh menu
        // entry says.
        command = id::kRefresh;
    }
    // Keys without a command, Ctrl-Delete among them, go on to the list itself.
    if (command == 0) return false;
    OnCmdMsg(command);  // nothing while busy
    return true;
}

// Opens the first selected mailbox. The list is scanned again only if messages were deleted there,
// so marks survive a mere look.
void CMailboxManagerDlg::OnListDblClk() {
    if (busy_) return;
    std::vector<int> selected = list_->GetSelectedItems();
    if (selected.empty()) return;
    const int item = selected[0];
    CMailboxContentsDlg contents(FolderOf(item), ParseLabel(list_->GetItemText(item)).name);
    contents.DoModal(this);
    if (contents.Changed()) RefillList();
}

void CMailboxManagerDlg::OnSize(int cx, int cy) {
    ui::Dialog::OnSize(cx, cy);
    if (!initialised_) return;
    ui::Rect place = list_->GetWindowRect();
    place.right = cx - marginRight_;
    place.bottom = cy - marginBottom_;
    // A window smaller than the margins gives an empty rectangle; the list then keeps its last
    // place.
    if (!place.IsEmpty()) list_->MoveWindow(place);
}

// Offers to carry out pending removals before leaving. Answering No still closes the window, and
// the marks are gone with it.
void CMailboxManagerDlg::OnOK() {
    if (busy_) return;
    bool marked = false;
    for (int i = 0; i < list_->GetItemCount(); ++i) {
        const auto state = list_->GetItemData(i);
        // Counts removal marks only; mailboxes marked for cut do not bring up the question.
        marked = marked || (state >= kMarkedForRemoval && state < kMarkedForCut);
    }
    if (marked &&
        ui::MessageBox(this,
                       "One or more mailboxes have been marked for removal, do you want "
                       "them deleted now?",
                       "Confirm Delete", ui::mb::kYesNo | ui::mb::kIconWarning) == ui::kIdYes)
        RemoveMarkedMailboxes();
    WriteLastDomainViewed(GetDlgItemAs<ui::ComboBox>(id::kDomainBox)->GetWindowText());
    EndDialog(ui::kIdOk);
}

// Leaves without asking about marked mailboxes and without storing the domain viewed.
void CMailboxManagerDlg::OnCancel() {
    if (busy_) return;
    EndDialog(ui::kIdCancel);
}

bool CMailboxManagerDlg::OnClose() {
    // The paste loop still uses the list and the bars, so the close is refused until it has ended.
    if (busy_) return false;
    return ui::Dialog::OnClose();
}

}  // namespace veltrane::cardell
