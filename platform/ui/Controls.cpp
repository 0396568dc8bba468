/*
 * Ties each control to one Qt widget in both directions: the control holds a guarded pointer to
 * the widget, and the widget carries the control's address in a dynamic property. Bounds, font and
 * caption are kept in the control and can be read without a widget, while visibility and enabled
 * state live in the widget alone. Controls form their own parent and child tree beside Qt's, and
 * SetParent and the destructors keep both ends of each link in step.
 */
#include "platform/ui/Controls.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>

namespace {
const char* const kControlProperty = "qvControl";
}

QFont TFont::ToQFont() const {
    // "System" is a stock font of the original platform and does not exist here; a sans
    // font of the same pixel height keeps its texts legible.
    static const bool substituted = [] {
        QFont::insertSubstitution("System", "DejaVu Sans");
        QFont::insertSubstitution("System", "Liberation Sans");
        return true;
    }();
    (void)substituted;
    QFont f(QString::fromStdString(Name));
    // Pixels rather than points, so the size does not follow the screen's resolution setting.
    f.setPixelSize(Height);
    f.setBold(Bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    if (parent_) {
        auto& v = parent_->children_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    // Children that are still alive lose their parent; their widgets die with ours.
    if (widget_) {
        // Clearing the property first keeps FromWidget from returning this half-destroyed control
        // while the widget goes down. The guarded pointer is already null if a parent widget
        // deleted ours.
        widget_->setProperty(kControlProperty, QVariant());
        delete widget_.data();
    }
}

void TControl::SetWidget(QWidget* w) {
    widget_ = w;
    // Stored as a TControl pointer because FromWidget casts the void pointer back to exactly that
    // type; w must not be null.
    w->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
    w->setObjectName(QString::fromStdString(Name()));
}

void TControl::SetName(const std::string& name) {
    TComponent::SetName(name);
    if (widget_) widget_->setObjectName(QString::fromStdString(name));
}

TControl* TControl::FromWidget(QWidget* w) {
    // Walks upwards, so an inner part such as an editor's viewport leads to the control around it.
    for (; w; w = w->parentWidget()) {
        QVariant v = w->property(kControlProperty);
        if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
    }
    return nullptr;
}

void TControl::SetParent(TWinControl* parent) {
    if (parent_ == parent) return;
    if (parent_) {
        auto& v = parent_->children_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    if (widget_) {
        widget_->setParent(parent_ ? parent_->ClientWidget() : nullptr);
        // Qt's setParent hides the widget and moves it to 0,0, so the bounds are applied again and
        // the widget is shown. A control that should stay hidden has to be hidden after this call.
        widget_->setGeometry(left_, top_, width_, height_);
        widget_->show();
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (widget_) widget_->setGeometry(left, top, width, height);
    BoundsChanged();
}

bool TControl::Visible() const {
    // True only if the ancestors are visible too, so it can be false right after SetVisible(true)
    // in a window not yet shown.
    return widget_ && widget_->isVisible();
}
void TControl::SetVisible(bool v) {
    if (widget_) widget_->setVisible(v);
}
bool TControl::Enabled() const {
    return widget_ && widget_->isEnabled();
}
void TControl::SetEnabled(bool v) {
    if (widget_) widget_->setEnabled(v);
}

void TControl::SetFont(const TFont& font) {
    font_ = font;
    if (widget_) widget_->setFont(font.ToQFont());
}

QColor SystemColor(TSystemColor color) {
    switch (color) {
        case TSystemColor::clMenu:
            return QApplication::palette("QMenu").color(QPalette::Window);
    }
    return {};
}

void TControl::SetColor(const QColor& color) {
    if (!widget_) return;
    QPalette p = widget_->palette();
    p.setColor(QPalette::Window, color);
    widget_->setPalette(p);
    // Without this a child widget does not paint its Window colour.
    widget_->setAutoFillBackground(true);
}

void TControl::SetCaption(const std::string& caption) {
    caption_ = caption;
    CaptionChanged();
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    // A child may outlive its parent; with its pointer cleared, its destructor does not reach into
    // this freed list.
    for (TControl* c : children_) c->parent_ = nullptr;
    children_.clear();
}

void TWinControl::SetTabStop(bool v) {
    tabStop_ = v;
    // Without a tab stop the control can still be focused by a click.
    if (QWidget* f = FocusWidget()) f->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TWinControl::CanFocus() const {
    QWidget* f = FocusWidget();
    // Visibility is judged relative to the window, so a control can qualify before its window is
    // shown.
    return f && f->isEnabled() && f->isVisibleTo(f->window()) && f->focusPolicy() != Qt::NoFocus;
}

bool TWinControl::Focused() const {
    QWidget* f = FocusWidget();
    return f && f->hasFocus();
}

void TWinControl::SetFocus() {
    if (QWidget* f = FocusWidget()) f->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::DoExit() {
    if (OnExit) OnExit(this);
    return true;
}

void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}
