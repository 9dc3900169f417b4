// The stand-in page: an empty dialog with the page's title.
#include "admin/pages/admin_page.h"

namespace veltrane::admin {

namespace {

ui::DialogTemplate StandInTemplate(const PageInfo& info) {
    ui::DialogTemplate t;
    t.id = info.dialog;
    t.caption = info.title;
    return t;
}

}  // namespace

CAdminPage::CAdminPage(const PageInfo& info, PageHost& host)
    : PropertyPage(StandInTemplate(info)), info_(info), host_(host) {}

CAdminPage::~CAdminPage() {
    if (Exists()) DestroyWindow();
}

bool CAdminPage::OnSetActive() {
    if (!host_.Initialised()) return true;
    if (info_.caption) host_.SetFrameTitle(info_.caption);
    return PropertyPage::OnSetActive();
}

}  // namespace veltrane::admin
