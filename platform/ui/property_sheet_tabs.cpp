// The tabbed property sheet on a QDialog with a QTabWidget.
#include "platform/ui/property_sheet_tabs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/internal/picture_impl.h"
#include "platform/ui/internal/placement.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {
namespace {

std::vector<TabbedPropertySheet*>& SheetStack() {
    static std::vector<TabbedPropertySheet*> stack;
    return stack;
}

// Pages larger than the work area leaves room for beside the tabs and the
// buttons: their scroll areas shrink to that room, with a scroll bar on
// the side that needs one.
void FitPages(QDialog* dialog, const std::vector<QScrollArea*>& scrolls, QSize largest) {
    const Size room = internal::ClientRoom();
    dialog->layout()->activate();
    const QSize around = dialog->sizeHint() - largest;
    const QSize left(room.cx - around.width(), room.cy - around.height());
    if (room.cx <= 0 || room.cy <= 0 ||
        (largest.width() <= left.width() && largest.height() <= left.height()))
        return;
    const Size view = internal::ScrolledViewSize(
        {largest.width(), largest.height()}, {left.width(), left.height()},
        dialog->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    for (QScrollArea* scroll : scrolls) scroll->setFixedSize(view.cx, view.cy);
    // The tabs hear of their pages' new size only once the loop runs.
    if (QWidget* tabs = dialog->findChild<QTabWidget*>()) tabs->updateGeometry();
    dialog->layout()->activate();
}

}  // namespace

struct TabbedPropertySheet::SheetImpl {
    QDialog* dialog = nullptr;
    QTabWidget* tabs = nullptr;
    std::vector<QWidget*> holders;  // one per tab; the page's window goes in on first show
};

TabbedPropertySheet::TabbedPropertySheet(std::string caption)
    : sheet_(std::make_unique<SheetImpl>()), caption_(std::move(caption)) {}

TabbedPropertySheet::~TabbedPropertySheet() = default;

void TabbedPropertySheet::AddPage(PropertyPage* page) {
    if (page) pages_.push_back(page);
}

int TabbedPropertySheet::GetPageCount() const {
    return static_cast<int>(pages_.size());
}

PropertyPage* TabbedPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

int TabbedPropertySheet::GetActiveIndex() const {
    return active_;
}

std::string TabbedPropertySheet::GetTabText(int index) const {
    PropertyPage* page = GetPage(index);
    return page ? internal::FromQ(internal::StripMnemonic(page->Template().caption))
                : std::string();
}

bool TabbedPropertySheet::SetActivePage(int index) {
    PropertyPage* page = GetPage(index);
    if (!page || !sheet_->tabs) return false;
    if (index == active_) return true;
    if (active_ >= 0 && !pages_[static_cast<size_t>(active_)]->OnKillActive()) {
        QSignalBlocker block(sheet_->tabs);
        sheet_->tabs->setCurrentIndex(active_);
        return false;
    }
    if (!page->Exists()) {
        QWidget* holder = sheet_->holders[static_cast<size_t>(index)];
        page->Create(this, true);
        QWidget* w = page->impl().widget;
        w->setParent(holder);
        holder->layout()->addWidget(w);
        w->show();
    }
    bool shown = page->OnSetActive();
    QSignalBlocker block(sheet_->tabs);
    if (!shown) {
        sheet_->tabs->setCurrentIndex(std::max(active_, 0));
        return false;
    }
    active_ = index;
    FillGuard fill;
    sheet_->tabs->setCurrentIndex(index);
    return true;
}

int TabbedPropertySheet::DoModal(Window* owner, int startPage) {
    if (Exists() || pages_.empty()) return kIdCancel;
    QWidget* parent = owner && owner->Exists() ? owner->impl().widget->window() : nullptr;
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(internal::ToQ(caption_));
    dialog->setWindowIcon(QIcon(internal::AppIconPixmap(32)));
    internal::AttachWidget(*this, dialog, true);
    sheet_->dialog = dialog;
    auto* layout = new QVBoxLayout(dialog);
    // A sheet has no sizing border: it takes the size its pages and buttons
    // need and keeps it, so a window manager gives it no resize handle (a
    // strip below its bottom edge) and no maximise button.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    sheet_->tabs = new QTabWidget(dialog);
    layout->addWidget(sheet_->tabs, 1);
    sheet_->holders.clear();
    // Every tab is as large as the largest page, so no page is ever cut: a
    // page the work area has no room for scrolls.
    QSize largest;
    for (PropertyPage* page : pages_)
        largest = largest.expandedTo(internal::TemplatePixelSize(page->Template()));
    std::vector<QScrollArea*> scrolls;
    for (PropertyPage* page : pages_) {
        QScrollArea* scroll = internal::MakeFormScroll(sheet_->tabs);
        scroll->setWidgetResizable(true);
        // The tab takes the size given it here, whatever the page would like.
        scroll->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        scroll->setFixedSize(largest);
        auto* holder = new QWidget;
        holder->setMinimumSize(largest);
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(holder);
        internal::FollowFocus(scroll, dialog, {});
        scrolls.push_back(scroll);
        sheet_->holders.push_back(holder);
        sheet_->tabs->addTab(scroll, internal::MnemonicText(page->Template().caption));
    }
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(ok, &QPushButton::clicked, [this] { PressButton(kIdOk); });
    QObject::connect(cancel, &QPushButton::clicked, [this] { PressButton(kIdCancel); });
    QObject::connect(dialog, &QDialog::rejected, [this] {
        if (result_ != kIdOk) result_ = kIdCancel;
    });
    QObject::connect(sheet_->tabs, &QTabWidget::currentChanged,
                     [this](int index) { SetActivePage(index); });
    result_ = kIdCancel;
    FitPages(dialog, scrolls, largest);
    SetActivePage(std::clamp(startPage, 0, GetPageCount() - 1));
    SheetStack().push_back(this);
    internal::MakeModalFrame(dialog);
    layout->activate();
    internal::PlaceInWorkArea(dialog);
    dialog->exec();
    SheetStack().pop_back();
    // The pages' windows go with the sheet; the page objects stay the program's.
    for (PropertyPage* page : pages_)
        if (page->Exists()) page->DestroyWindow();
    internal::DetachWidget(*this);
    delete dialog;
    sheet_ = std::make_unique<SheetImpl>();
    active_ = -1;
    return result_;
}

void TabbedPropertySheet::PressButton(int id) {
    if (!sheet_->dialog) return;
    if (id == kIdOk) {
        if (active_ >= 0 && !pages_[static_cast<size_t>(active_)]->OnKillActive()) return;
        for (PropertyPage* page : pages_)
            if (page->Exists()) page->OnOK();
        result_ = kIdOk;
        sheet_->dialog->accept();
    } else {
        for (PropertyPage* page : pages_)
            if (page->Exists()) page->OnCancel();
        result_ = kIdCancel;
        sheet_->dialog->reject();
    }
}

TabbedPropertySheet* TabbedPropertySheet::ActiveModal() {
    return SheetStack().empty() ? nullptr : SheetStack().back();
}

}  // namespace veltrane::ui
