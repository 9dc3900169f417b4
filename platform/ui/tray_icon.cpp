// The tray icon on QSystemTrayIcon.
#include "platform/ui/tray_icon.h"

#include <QSystemTrayIcon>

#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {

struct TrayIcon::Impl {
    std::unique_ptr<QSystemTrayIcon> icon;
    std::function<void(TrayEvent)> callback;
};

TrayIcon::TrayIcon() : impl_(std::make_unique<Impl>()) {}
TrayIcon::~TrayIcon() {
    Remove();
}

bool TrayIcon::IsAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::Add(const std::string& tooltip, std::function<void(TrayEvent)> callback) {
    if (impl_->icon || !IsAvailable()) return false;
    impl_->callback = std::move(callback);
    impl_->icon = std::make_unique<QSystemTrayIcon>(QIcon(internal::AppIconPixmap(32)));
    impl_->icon->setToolTip(internal::ToQ(tooltip));
    QObject::connect(impl_->icon.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (!impl_->callback) return;
                         switch (reason) {
                             case QSystemTrayIcon::Trigger:
                                 impl_->callback(TrayEvent::LeftButtonDown);
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 impl_->callback(TrayEvent::LeftDoubleClick);
                                 break;
                             case QSystemTrayIcon::Context:
                                 impl_->callback(TrayEvent::RightButtonUp);
                                 break;
                             case QSystemTrayIcon::MiddleClick:
                                 impl_->callback(TrayEvent::MiddleButton);
                                 break;
                             default:
                                 break;
                         }
                     });
    impl_->icon->show();
    return true;
}

void TrayIcon::SetTooltip(const std::string& tooltip) {
    if (impl_->icon) impl_->icon->setToolTip(internal::ToQ(tooltip));
}

void TrayIcon::Remove() {
    if (!impl_->icon) return;
    impl_->icon->hide();
    impl_->icon.reset();
}

bool TrayIcon::IsAdded() const {
    return impl_->icon != nullptr;
}

}  // namespace veltrane::ui
