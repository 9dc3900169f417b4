// The progress bar, bitmap buttons, control colours and picture controls, and
// the widgets of the control kinds kept outside controls.cpp.
#include "platform/ui/extra_controls.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include "platform/ui/icon_view.h"
#include "platform/ui/internal/more_controls.h"
#include "platform/ui/internal/picture_impl.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"
#include "platform/ui/rich_text.h"

namespace veltrane::ui {
namespace {

// A push button that draws the picture of its state instead of a face.
class PictureButtonWidget : public QPushButton {
  public:
    // Painting and sizing read the button through this reference, so the owner must outlive the
    // widget.
    PictureButtonWidget(BitmapButton& owner, QWidget* parent)
        : QPushButton(parent), owner_(owner) {}
    // Layouts get the size of the up picture; without one the ordinary push button hint stands.
    QSize sizeHint() const override {
        const Bitmap& up = owner_.GetBitmap(ButtonFace::Up);
        return up.IsNull() ? QPushButton::sizeHint() : QSize(up.Width(), up.Height());
    }

  protected:
    // The base paint is not called, so neither the standard face nor a caption is drawn. The
    // picture is centred and not scaled: a 30 wide picture in a 20 wide button starts at (20 - 30)
    // / 2 = -5 and loses 5 on each side.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The face is chosen anew at each paint, so a change of state or pictures needs no more
        // than a repaint.
        const Bitmap& face = owner_.GetFaceBitmap();
        if (face.IsNull()) return;
        QImage image = internal::DrawableImage(face);
        p.drawImage(QPoint((width() - image.width()) / 2, (height() - image.height()) / 2), image);
    }

  private:
    BitmapButton& owner_;
};

// Null when there is no widget yet or it is not a progress bar; callers must check.
QProgressBar* BarOf(const Window& w) {
    return qobject_cast<QProgressBar*>(w.impl().widget.data());
}

}  // namespace

namespace internal {

QWidget* MakeIconViewWidget(Control& c, const ControlTemplate& t, QWidget* parent);

// Must handle the same kinds as MakeMoreControl; both return null for a kind they do not know.
QWidget* MakeMoreWidget(Control& c, const ControlTemplate& t, QWidget* parent) {
    switch (t.kind) {
        case ControlKind::IconView:
            return MakeIconViewWidget(c, t, parent);
        case ControlKind::Progress: {
            auto* bar = new QProgressBar(parent);
            bar->setRange(0, 100);
            // A fresh QProgressBar holds a value below its minimum; this puts it inside the range.
            bar->setValue(0);
            bar->setTextVisible(false);
            return bar;
        }
        case ControlKind::BitmapButton: {
            // The cast is unchecked: it relies on a template of this kind being paired with the
            // BitmapButton that MakeMoreControl creates.
            auto* b = new PictureButtonWidget(static_cast<BitmapButton&>(c), parent);
            b->setAutoDefault(true);
            // The caption is not painted, so it is kept as the name that assistive tools read.
            if (!t.text.empty()) b->setAccessibleName(ToQ(t.text));
            NotifyClicks(c, b);
            return b;
        }
        case ControlKind::RichText: {
            auto* edit = new QTextEdit(parent);
            edit->setReadOnly(true);
            edit->setAcceptRichText(false);
            edit->setLineWrapMode(QTextEdit::NoWrap);
            // With NoWrap in force this has no visible effect; it is the mode used once line
            // wrapping is switched on.
            edit->setWordWrapMode(QTextOption::WordWrap);
            return edit;
        }
        default:
            return nullptr;
    }
}

// Only the icon view takes its style from the template; the other kinds are built with their
// defaults.
std::unique_ptr<Control> MakeMoreControl(const ControlTemplate& t) {
    switch (t.kind) {
        case ControlKind::IconView:
            return std::make_unique<IconView>(t.style);
        case ControlKind::Progress:
            return std::make_unique<ProgressBar>();
        case ControlKind::BitmapButton:
            return std::make_unique<BitmapButton>();
        case ControlKind::RichText:
            return std::make_unique<RichTextView>();
        default:
            return nullptr;
    }
}

}  // namespace internal

// ---- ProgressBar ----

void ProgressBar::SetRange(int lower, int upper) {
    // An upper end below the lower one is raised to it, so (10, 5) gives 10 to 10. Nothing is
    // stored without a widget, so a range set before then is lost.
    if (QProgressBar* bar = BarOf(*this)) bar->setRange(lower, std::max(lower, upper));
}

std::pair<int, int> ProgressBar::GetRange() const {
    QProgressBar* bar = BarOf(*this);
    return bar ? std::pair{bar->minimum(), bar->maximum()} : std::pair{0, 0};
}

int ProgressBar::GetPos() const {
    QProgressBar* bar = BarOf(*this);
    // Qt resets the bar to a value below its minimum when a new range excludes the old value; that
    // reads here as the minimum.
    return bar ? std::max(bar->value(), bar->minimum()) : 0;
}

int ProgressBar::SetPos(int pos) {
    int old = GetPos();
    // A position outside the range stands at its nearer end.
    if (QProgressBar* bar = BarOf(*this))
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
    return old;
}

int ProgressBar::OffsetPos(int delta) {
    // The sum is clamped, not wrapped: from 95 in 0 to 100, a delta of 10 ends at 100 and returns
    // 95.
    return SetPos(GetPos() + delta);
}

void ProgressBar::SetStep(int step) {
    // Kept in the object rather than the widget, so it may be set before the widget exists.
    step_ = step;
}

int ProgressBar::StepIt() {
    // Stepping past the end starts again at the beginning.
    auto [lower, upper] = GetRange();
    int next = GetPos() + step_;
    // Both ends belong to the range, so one past the upper end is the lower end, hence the -1: in
    // 0 to 100 with step 10, 95 goes to 105 and then to 4. Only one wrap is made; SetPos clamps
    // what is still outside, as it does a negative step below the lower end.
    if (next > upper) next = lower + (next - upper) - 1;
    return SetPos(next);
}

// ---- BitmapButton ----

ButtonFace ChooseButtonFace(bool enabled, bool pressed, bool focused) {
    // The result is the state alone and may name a face that has no picture; GetFaceBitmap makes
    // the fallback.
    if (!enabled) return ButtonFace::Disabled;
    if (pressed) return ButtonFace::Down;
    if (focused) return ButtonFace::Focus;
    return ButtonFace::Up;
}

bool BitmapButton::LoadBitmaps(int up, int down, int focus, int disabled) {
    // Id 0 means no picture and loads nothing.
    auto load = [](int id) { return id ? Bitmap::Load(id) : Bitmap(); };
    SetBitmaps(load(up), load(down), load(focus), load(disabled));
    // Only the up picture decides success, since it stands in for the others. The old pictures are
    // replaced even when this returns false.
    return !faces_[0].IsNull();
}

bool BitmapButton::LoadBitmaps(const std::string& up, const std::string& down,
                               const std::string& focus, const std::string& disabled) {
    auto load = [](const std::string& name) {
        return name.empty() ? Bitmap() : Bitmap::LoadNamed(name);
    };
    SetBitmaps(load(up), load(down), load(focus), load(disabled));
    return !faces_[0].IsNull();
}

void BitmapButton::SetBitmaps(Bitmap up, Bitmap down, Bitmap focus, Bitmap disabled) {
    // The order must follow ButtonFace, because GetBitmap uses the enum value as the index.
    faces_[0] = std::move(up);
    faces_[1] = std::move(down);
    faces_[2] = std::move(focus);
    faces_[3] = std::move(disabled);
    // Before the widget exists the pictures are just kept for its first paint. The button is not
    // resized here; SizeToContent does that.
    if (QWidget* w = impl().widget) w->update();
}

void BitmapButton::SizeToContent() {
    if (QWidget* w = impl().widget; w && !faces_[0].IsNull())
        w->resize(faces_[0].Width(), faces_[0].Height());
}

ButtonFace BitmapButton::GetFace() const {
    auto* b = qobject_cast<QPushButton*>(impl().widget.data());
    if (!b) return ButtonFace::Up;
    // Qt also reports a button as disabled while its parent is disabled, so the disabled face
    // shows then too.
    return ChooseButtonFace(b->isEnabled(), b->isDown(), b->hasFocus());
}

const Bitmap& BitmapButton::GetBitmap(ButtonFace face) const {
    return faces_[static_cast<int>(face)];
}

const Bitmap& BitmapButton::GetFaceBitmap() const {
    // The result is still null when there is no up picture either, which is why the paint code
    // checks it.
    const Bitmap& face = GetBitmap(GetFace());
    return face.IsNull() ? faces_[0] : face;
}

void BitmapButton::SetState(bool pushed) {
    // Qt emits no click for setDown, so this changes the look without running a command.
    if (auto* b = qobject_cast<QPushButton*>(impl().widget.data())) b->setDown(pushed);
}

// ---- colours and pictures ----

void SetControlColours(Window& control, std::optional<Colour> text,
                       std::optional<Colour> background) {
    QWidget* w = control.impl().widget;
    if (!w) return;
    // Starting from the current palette is what keeps a colour passed as nullopt.
    QPalette p = w->palette();
    if (text) {
        // Widget classes draw their text with different roles, so all three are set and one call
        // serves labels, edits and buttons.
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(role, internal::ToQColor(*text));
    }
    if (background) {
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            p.setColor(role, internal::ToQColor(*background));
        // Widgets such as labels do not paint their own background unless told to.
        w->setAutoFillBackground(true);
    }
    w->setPalette(p);
}

Colour GetControlTextColour(const Window& control) {
    QWidget* w = control.impl().widget;
    // Reads the role this widget itself draws with; 0 when there is no widget.
    return w ? internal::FromQColor(w->palette().color(w->foregroundRole())) : 0;
}

Colour GetControlBkColour(const Window& control) {
    QWidget* w = control.impl().widget;
    return w ? internal::FromQColor(w->palette().color(w->backgroundRole())) : 0;
}

void Picture::SetBitmap(const Bitmap& picture) {
    QWidget* w = impl().widget;
    if (!w) return;
    auto* label = qobject_cast<QLabel*>(w);
    if (!label) {
        // A widget that is not a label shows the picture in a child label, made on the first call
        // and found again later. Labels deeper down belong to other widgets and are not
        // considered.
        label = w->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        if (!label) {
            label = new QLabel(w);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        // Fitted again at each call, as the widget may have been resized since the last one.
        label->setGeometry(w->rect());
        // A child added to a parent that is already visible stays hidden until shown.
        label->show();
    }
    label->setPixmap(internal::PixmapOf(picture));
}

}  // namespace veltrane::ui
