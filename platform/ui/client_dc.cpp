// A device context on a window's client area outside its paint handler: it
// draws into the surface the window paints into and shows what it drew.
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {
namespace {

class ClientDC : public internal::QtPaintContext {
  public:
    explicit ClientDC(internal::HostWidget* host) : QtPaintContext(&host->surface), host_(host) {}
    ~ClientDC() override {
        painter().end();
        if (!host_) return;
        QRect all(QPoint(0, 0), host_->surface.size());
        // Shown as drawn until the window is painted again; what the
        // program invalidated is painted by OnPaint all the same (the
        // cells a scroll uncovered besides the one drawn here).
        if (host_->painted) host_->drawnOutsidePaint += QRegion(all) - host_->invalid;
        host_->update(all.translated(host_->ClientRect().topLeft()));
    }

  private:
    QPointer<internal::HostWidget> host_;
};

}  // namespace

std::unique_ptr<DeviceContext> Window::GetDC() {
    auto* host = dynamic_cast<internal::HostWidget*>(impl_->widget.data());
    if (!host) return nullptr;
    host->EnsureSurface();
    return std::make_unique<ClientDC>(host);
}

}  // namespace veltrane::ui
