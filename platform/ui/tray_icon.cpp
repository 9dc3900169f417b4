// The tray icon and its hosts: the desktop's notification area through
// QSystemTrayIcon, and the recording host of tests.
#include "platform/ui/tray_icon.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <map>

#include "platform/ui/context_menu.h"
#include "platform/ui/internal/picture_impl.h"
#include "platform/ui/internal/popup_menu.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"
#include "platform/ui/tray_host.h"

namespace veltrane::ui {
namespace {

// The desktop's notification area: one QSystemTrayIcon per icon.
class DesktopTrayHost : public TrayHost {
  public:
    // Puts icons with a picture, tooltip, menu and click callback into a notification area. A
    // TrayIcon keeps its own state and forwards changes to the host it was added to: the desktop
    // host backed by Qt, or one installed through SetTrayHost. Clicks travel the other way, from
    // the host through ReportEvent to the owner's callback. Picture and tooltip changes, menus and
    // events need a successful Add first. Hiding takes the icon out of the host but keeps its
    // state, so showing it again is a fresh Add there.
    bool IsAvailable() override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    bool Add(TrayIcon& icon, const Bitmap& picture, const std::string& tooltip) override {
        auto tray = std::make_unique<QSystemTrayIcon>(QIcon(internal::PixmapOf(picture)));
        tray->setToolTip(internal::ToQ(tooltip));
        // The handler holds the icon by reference, so the icon must stay alive while its entry is
        // in icons_. Erasing the entry deletes the sender and the connection with it.
        QObject::connect(tray.get(), &QSystemTrayIcon::activated,
                         [&icon](QSystemTrayIcon::ActivationReason reason) {
                             switch (reason) {
                                 case QSystemTrayIcon::Trigger:
                                     icon.ReportEvent(TrayEvent::LeftButtonDown);
                                     break;
                                 case QSystemTrayIcon::DoubleClick:
                                     icon.ReportEvent(TrayEvent::LeftDoubleClick);
                                     break;
                                 case QSystemTrayIcon::Context:
                                     icon.ReportEvent(TrayEvent::RightButtonUp);
                                     break;
                                 case QSystemTrayIcon::MiddleClick:
                                     icon.ReportEvent(TrayEvent::MiddleButton);
                                     break;
                                 default:
                                     break;
                             }
                         });
        tray->show();
        icons_[&icon] = std::move(tray);
        return true;
    }
    void SetPicture(TrayIcon& icon, const Bitmap& picture) override {
        if (auto it = icons_.find(&icon); it != icons_.end())
            it->second->setIcon(QIcon(internal::PixmapOf(picture)));
    }
    void SetTooltip(TrayIcon& icon, const std::string& tooltip) override {
        if (auto it = icons_.find(&icon); it != icons_.end())
            it->second->setToolTip(internal::ToQ(tooltip));
    }
    void Remove(TrayIcon& icon) override {
        if (auto it = icons_.find(&icon); it != icons_.end()) {
            it->second->hide();
            icons_.erase(it);
        }
    }
    int TrackMenu(TrayIcon&, const MenuItem& popup, int defaultCommand) override {
        QMenu menu;
        internal::BuiltMenu built = internal::BuildPopupMenu(menu, popup, defaultCommand);
        QAction* action = menu.exec(QCursor::pos());
        auto it = built.commands.find(action);
        // A menu closed without a choice yields a null action, which has no command, so the answer
        // is 0.
        return it == built.commands.end() ? 0 : it->second;
    }

    std::vector<std::string> Tips() const {
        std::vector<std::string> tips;
        // The map is ordered by icon address, so the tips do not come in the order the icons were
        // added.
        for (const auto& [icon, tray] : icons_)
            if (tray->isVisible()) tips.push_back(tray->toolTip().toStdString());
        return tips;
    }

  private:
    std::map<TrayIcon*, std::unique_ptr<QSystemTrayIcon>> icons_;
};

DesktopTrayHost& Desktop() {
    static DesktopTrayHost desktop;
    return desktop;
}

TrayHost*& InstalledHost() {
    static TrayHost* host = nullptr;
    return host;
}

TrayHost& CurrentHost() {
    TrayHost* host = InstalledHost();
    return host ? *host : Desktop();
}

// The first kTrayTipLength characters of a UTF-8 text (bytes of other texts).
std::string CutTip(const std::string& tip) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < tip.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so one character counts
        // once however many bytes it takes.
        if ((static_cast<unsigned char>(tip[i]) & 0xC0) == 0x80) continue;
        // The cut falls where the 64th character starts: chars is then 63, and the 63 characters
        // before byte i stay whole. A text of exactly 63 never gets here with that count and is
        // returned uncut.
        if (chars++ == kTrayTipLength) return tip.substr(0, i);
    }
    return tip;
}

}  // namespace

std::vector<std::string> internal::DesktopTrayTips() {
    return Desktop().Tips();
}

TrayHost* SetTrayHost(TrayHost* host) {
    TrayHost* old = InstalledHost();
    // Icons already added keep the host they were added to. The host is not owned, so it must
    // outlive the icons it holds.
    InstalledHost() = host;
    return old;
}

struct TrayIcon::Impl {
    TrayHost* host = nullptr;  // the host that holds the icon while added
    bool hidden = false;
    Bitmap picture;
    std::string tooltip;
    std::function<void(TrayEvent)> callback;
};

TrayIcon::TrayIcon() : impl_(std::make_unique<Impl>()) {}
TrayIcon::~TrayIcon() {
    Remove();
}

bool TrayIcon::IsAvailable() {
    return CurrentHost().IsAvailable();
}

bool TrayIcon::Add(const std::string& tooltip, std::function<void(TrayEvent)> callback) {
    TrayHost& host = CurrentHost();
    // A second Add without Remove is refused, also while the icon is hidden, since host stays set
    // then.
    if (impl_->host || !host.IsAvailable()) return false;
    impl_->callback = std::move(callback);
    impl_->tooltip = CutTip(tooltip);
    // A picture kept from an earlier stay in the area is used again; the program icon fills in
    // when there is none.
    if (impl_->picture.IsNull()) {
        QImage image = internal::AppIconPixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
        impl_->picture.impl().image = image;
    }
    // host is set after the host accepts, so a refused icon still counts as not added.
    if (!host.Add(*this, impl_->picture, impl_->tooltip)) return false;
    impl_->host = &host;
    impl_->hidden = false;
    return true;
}

bool TrayIcon::SetPicture(const Bitmap& picture) {
    if (!impl_->host) return false;
    impl_->picture = picture;
    // While hidden the new picture is just stored; Show hands it to the host later.
    if (!impl_->hidden) impl_->host->SetPicture(*this, picture);
    return true;
}

bool TrayIcon::SetTooltip(const std::string& tooltip) {
    if (!impl_->host) return false;
    impl_->tooltip = CutTip(tooltip);
    if (!impl_->hidden) impl_->host->SetTooltip(*this, impl_->tooltip);
    return true;
}

std::string TrayIcon::GetTooltip() const {
    return impl_->host ? impl_->tooltip : std::string();
}

void TrayIcon::Hide() {
    if (!impl_->host || impl_->hidden) return;
    impl_->host->Remove(*this);
    impl_->hidden = true;
}

void TrayIcon::Show() {
    if (!impl_->host || !impl_->hidden) return;
    // If the host refuses, hidden stays true and a later Show can try again.
    impl_->hidden = !impl_->host->Add(*this, impl_->picture, impl_->tooltip);
}

void TrayIcon::Remove() {
    if (!impl_->host) return;
    // A hidden icon has already left its host, so it is not removed a second time.
    if (!impl_->hidden) impl_->host->Remove(*this);
    impl_->host = nullptr;
    impl_->hidden = false;
}

bool TrayIcon::IsAdded() const {
    return impl_->host != nullptr;
}

int TrayIcon::TrackPopupMenu(const MenuItem& popup, int defaultCommand, Window* owner) {
    if (!impl_->host) return 0;
    int chosen = impl_->host->TrackMenu(*this, popup, defaultCommand);
    // Sent after the menu has closed, so owner must still exist then.
    if (chosen != 0 && owner) SendCommandTo(*owner, chosen);
    return chosen;
}

void TrayIcon::ReportEvent(TrayEvent event) {
    if (impl_->host && impl_->callback) impl_->callback(event);
}

bool RecordingTrayHost::Add(TrayIcon& added, const Bitmap& picture, const std::string& tooltip) {
    icon = &added;
    // Show comes through here too, so hiding and showing an icon records its picture and tooltip
    // once more.
    shown = true;
    pictures.push_back(picture);
    tooltips.push_back(tooltip);
    return true;
}

void RecordingTrayHost::SetPicture(TrayIcon&, const Bitmap& picture) {
    pictures.push_back(picture);
}

void RecordingTrayHost::SetTooltip(TrayIcon&, const std::string& tooltip) {
    tooltips.push_back(tooltip);
}

void RecordingTrayHost::Remove(TrayIcon&) {
    shown = false;
}

int RecordingTrayHost::TrackMenu(TrayIcon&, const MenuItem& popup, int defaultCommand) {
    menus.push_back(internal::DescribePopup(popup, defaultCommand));
    return menuAnswer;
}

}  // namespace veltrane::ui
