/*
 * Wraps Qt widgets as the form's standard controls. Each constructor builds its Qt widget and
 * hands it to SetWidget; the caption hooks then copy the stored caption into that widget. User
 * actions come back as Qt signals and reach the OnClick handlers through Application->Dispatch, so
 * the application object must exist by then. The radio group carries most of the logic: it keeps
 * the chosen index, the checked button and the single Tab stop in step, whether the change comes
 * from code, mouse or keyboard.
 */
#include "platform/ui/StdCtrls.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>
#include <limits>

#include "platform/ui/Forms.h"

// --- TButton ---------------------------------------------------------------

TButton::TButton(TComponent* owner) : TWinControl(owner) {
    auto* b = new QPushButton;
    // Enter presses a focused button, as on the original platform.
    b->setAutoDefault(true);
    b->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(b, &QPushButton::clicked,
                     [this] { Application->Dispatch([this] { Click(); }); });
    SetWidget(b);
}

QPushButton* TButton::Button() const {
    return static_cast<QPushButton*>(Widget());
}

// Called from code, this runs the handler directly, so a failure passes to the caller; the guard
// is added only on the path from Qt's clicked signal.
void TButton::Click() {
    if (OnClick) OnClick(this);
}

void TButton::CaptionChanged() {
    Button()->setText(QString::fromStdString(Caption()));
}

// --- TLabel ----------------------------------------------------------------

namespace {
// The stored layouts were made with the original platform's hinted font widths, which run
// a little narrower than the mapped font's. A caption that would run under the control
// beside it is drawn with its letters set closer, as far as needed, so it shows whole.
class LabelWidget : public QLabel {
  public:
    // How close the letters may be set, in per cent of their normal spacing.
    static constexpr double kTightest = 90.0;

  protected:
    void paintEvent(QPaintEvent* e) override {
        double spacing = FittingSpacing();
        if (spacing >= 100.0) {
            QLabel::paintEvent(e);
            return;
        }
        // The closer spacing goes on a copy of the font used for this painting alone. Setting it
        // on the label itself would change its size hint and ask for another repaint from inside
        // the paint event.
        QFont f = font();
        f.setLetterSpacing(QFont::PercentageSpacing, spacing);
        QPainter p(this);
        p.setFont(f);
        p.setPen(palette().color(foregroundRole()));
        p.drawText(contentsRect(), static_cast<int>(alignment()), text());
    }

  private:
    // The width from the label's left to the nearest sibling beside it, or to the parent's edge.
    int Room() const {
        QWidget* parent = parentWidget();
        if (!parent) return std::numeric_limits<int>::max();
        QRect me = geometry();
        int right = parent->width();
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // Separate windows and hidden siblings take no room on the parent, so they do not
            // limit the caption.
            if (!w || w == this || w->isWindow() || !w->isVisibleTo(parent)) continue;
            QRect g = w->geometry();
            // A sibling counts when it starts further right and shares some rows with the label.
            // With the label at 10 and such a sibling at 90, the room is 90 - 10 - 1 = 79 pixels.
            if (g.left() > me.left() && g.top() < me.bottom() && g.bottom() > me.top())
                right = std::min(right, g.left());
        }
        return right - me.left() - 1;  // one pixel clear of the neighbour
    }
    double FittingSpacing() const {
        QString t = text();
        // A caption of several lines is left alone, because one advance over the whole text would
        // not give the width of its widest line.
        if (t.isEmpty() || t.contains('\n')) return 100.0;
        double natural = QFontMetricsF(font()).horizontalAdvance(t);
        int room = Room();
        if (natural <= room) return 100.0;
        // The ratio of room to width, rounded down to a tenth, is the first guess: 190 pixels for
        // a text of 200 starts at 95.0. Real advances need not shrink exactly in proportion, so
        // each guess is measured and lowered by 0.1 until it fits. If nothing down to kTightest
        // fits, the caption is drawn at kTightest and may still be too wide.
        for (double spacing = std::floor(100.0 * room / natural * 10) / 10; spacing >= kTightest;
             spacing -= 0.1) {
            QFont f = font();
            f.setLetterSpacing(QFont::PercentageSpacing, spacing);
            if (QFontMetricsF(f).horizontalAdvance(t) <= room) return spacing;
        }
        return kTightest;
    }
};
}  // namespace

TLabel::TLabel(TComponent* owner) : TControl(owner) {
    auto* l = new LabelWidget;
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setFocusPolicy(Qt::NoFocus);
    SetWidget(l);
}

void TLabel::CaptionChanged() {
    auto* l = static_cast<QLabel*>(Widget());
    l->setText(QString::fromStdString(Caption()));
    // An auto-sized label: as wide as its text.
    l->adjustSize();
}

// --- TEdit -----------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
    auto* e = new QLineEdit;
    e->setFocusPolicy(Qt::StrongFocus);
    // QLineEdit would otherwise cut the text at its default limit of 32767 characters.
    e->setMaxLength(std::numeric_limits<int>::max());  // an edit takes any text
    SetWidget(e);
}

QLineEdit* TEdit::LineEdit() const {
    return static_cast<QLineEdit*>(Widget());
}
std::string TEdit::Text() const {
    return LineEdit()->text().toStdString();
}
void TEdit::SetText(const std::string& text) {
    LineEdit()->setText(QString::fromStdString(text));
}

// --- TGroupBox -------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {
    auto* g = new QGroupBox;
    g->setFocusPolicy(Qt::NoFocus);
    // A group paints its own face: a neighbour's focus frame does not show through.
    g->setAutoFillBackground(true);
    SetWidget(g);
}

void TGroupBox::CaptionChanged() {
    static_cast<QGroupBox*>(Widget())->setTitle(QString::fromStdString(Caption()));
}

// --- TRadioGroup -----------------------------------------------------------

namespace {
// Arrow keys move the choice through the items, wrapping round, as in a Windows group.
class RadioKeys : public QObject {
  public:
    // The group's widget is the parent and so destroys the filter along with itself.
    explicit RadioKeys(TRadioGroup* group) : QObject(group->Widget()), group_(group) {}

  protected:
    // Returning true swallows an arrow key, so Qt's own arrow handling does not move the choice a
    // second time. Other keys, such as Space and Tab, go on to the button.
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() != QEvent::KeyPress) return false;
        auto* ke = static_cast<QKeyEvent*>(ev);
        int step = 0;
        switch (ke->key()) {
            case Qt::Key_Up:
            case Qt::Key_Left:
                step = -1;
                break;
            case Qt::Key_Down:
            case Qt::Key_Right:
                step = 1;
                break;
            default:
                return false;
        }
        int n = static_cast<int>(group_->Items().size());
        if (n == 0) return true;
        int cur = -1;
        for (int i = 0; i < n; ++i)
            if (group_->Button(i) == obj) cur = i;
        // Adding n before the second remainder keeps a step back from the first item in range:
        // with three items, 0 - 1 gives 2, and 2 + 1 gives 0. A sender that is not among the
        // buttons leads to item 0.
        int next = ((cur < 0 ? 0 : cur + step) % n + n) % n;
        QRadioButton* b = group_->Button(next);
        // The focus moves first, so it is already on the new button when the click leads through
        // ButtonToggled to OnClick.
        b->setFocus(Qt::TabFocusReason);
        if (!b->isChecked()) b->click();
        return true;
    }

  private:
    TRadioGroup* group_;
};

// The platform's narrow gap between the circle and the text: narrow columns then still
// hold their captions. A style, not a style sheet, so the buttons keep the group's font.
class RadioStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_RadioButtonLabelSpacing) return 3;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QStyle* RadioButtonStyle() {
    // One style serves all the radio buttons, since QWidget::setStyle does not take ownership. The
    // application object destroys it as its child; the QPointer then turns null, and a later
    // application gets a fresh one.
    static QPointer<RadioStyle> style;
    if (!style) {
        style = new RadioStyle;
        style->setParent(qApp);
    }
    return style;
}
}  // namespace

TRadioGroup::TRadioGroup(TComponent* owner) : TWinControl(owner) {
    auto* g = new QGroupBox;
    g->setFocusPolicy(Qt::NoFocus);
    g->setAutoFillBackground(true);
    SetWidget(g);
}

void TRadioGroup::CaptionChanged() {
    static_cast<QGroupBox*>(Widget())->setTitle(QString::fromStdString(Caption()));
}

QRadioButton* TRadioGroup::Button(int index) const {
    if (index < 0 || index >= static_cast<int>(buttons_.size())) return nullptr;
    return buttons_[index];
}

// The chosen button takes the focus, or the first one when nothing is chosen, which matches the
// Tab stop set in SetItemIndex. An empty group gives null.
QWidget* TRadioGroup::FocusWidget() const {
    if (QRadioButton* b = Button(itemIndex_)) return b;
    return buttons_.empty() ? nullptr : buttons_.front();
}

void TRadioGroup::SetItems(const std::vector<std::string>& items) {
    for (QRadioButton* b : buttons_) delete b;
    buttons_.clear();
    items_ = items;
    auto* filter = new RadioKeys(this);
    for (size_t i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(QString::fromStdString(items[i]), Widget());
        // The group's name is read here, so it must be set before the items for the buttons to
        // carry it.
        b->setObjectName(QString::fromStdString(Name() + "_" + std::to_string(i)));
        b->installEventFilter(filter);
        b->setStyle(RadioButtonStyle());
        int index = static_cast<int>(i);
        QObject::connect(b, &QRadioButton::toggled,
                         [this, index](bool on) { ButtonToggled(index, on); });
        buttons_.push_back(b);
        // Qt leaves a child hidden when it is added to a parent that is already visible, so it is
        // shown explicitly.
        b->show();
    }
    // A choice that still exists is kept by position, not by text: index 2 survives a new list of
    // five items but becomes -1 with a list of two.
    if (itemIndex_ >= static_cast<int>(items.size())) itemIndex_ = -1;
    SetItemIndex(itemIndex_);
    Arrange();
}

void TRadioGroup::SetColumns(int columns) {
    // Arrange divides by the column count, so it must be at least 1.
    columns_ = columns < 1 ? 1 : columns;
    Arrange();
}

void TRadioGroup::SetItemIndex(int index) {
    if (index < -1 || index >= static_cast<int>(buttons_.size())) index = -1;
    // The flag makes ButtonToggled ignore the signals that setChecked sends, so a change from code
    // does not run OnClick.
    updating_ = true;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is lifted
        // for the change; otherwise -1 could not clear the choice.
        buttons_[i]->setAutoExclusive(false);
        buttons_[i]->setChecked(static_cast<int>(i) == index);
        buttons_[i]->setAutoExclusive(true);
    }
    updating_ = false;
    itemIndex_ = index;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // Only one button is reachable by Tab: the chosen one, or the first when there is no
        // choice. The others take the focus by click or from RadioKeys.
        bool tabTarget = static_cast<int>(i) == (index < 0 ? 0 : index);
        buttons_[i]->setFocusPolicy(tabTarget ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void TRadioGroup::ButtonToggled(int index, bool checked) {
    // A change of choice toggles two buttons, the old one off and the new one on; only the second
    // counts, so OnClick runs once.
    if (updating_ || !checked || index == itemIndex_) return;
    // Stored before the handler runs, so that OnClick reads the new ItemIndex.
    itemIndex_ = index;
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFocusPolicy(static_cast<int>(i) == index ? Qt::StrongFocus
                                                                 : Qt::ClickFocus);
    Application->Dispatch([this] {
        if (OnClick) OnClick(this);
    });
}

void TRadioGroup::BoundsChanged() {
    Arrange();
}

// Items in columns filling the box below the caption line, as the class library lays them out.
void TRadioGroup::Arrange() {
    // Resizing can come before there are items, and perCol would then be zero and be divided by
    // below.
    if (buttons_.empty()) return;
    int count = static_cast<int>(buttons_.size());
    // Rounded up, and filled column by column: five items in two columns give three rows, with
    // items 0 to 2 on the left and 3 and 4 on the right.
    int perCol = (count + columns_ - 1) / columns_;
    int textHeight = QFontMetrics(Widget()->font()).height();
    int buttonWidth = (Width() - 10) / columns_;
    int usable = Height() - textHeight - 5;
    int buttonHeight = usable / perCol;
    // Half of the pixels left over by the division go above the first row. With a height of 121, a
    // text height of 15 and three rows, 101 pixels are usable: rows are 33 high and start at 17,
    // 50 and 83.
    int topMargin = textHeight + 1 + (usable % perCol) / 2;
    for (int i = 0; i < count; ++i) {
        int left = (i / perCol) * buttonWidth + 8;
        int top = (i % perCol) * buttonHeight + topMargin;
        buttons_[i]->setGeometry(left, top, buttonWidth, buttonHeight);
    }
}

// --- TBevel ----------------------------------------------------------------

TBevel::TBevel(TComponent* owner) : TControl(owner) {
    auto* f = new QFrame;
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    f->setFocusPolicy(Qt::NoFocus);
    SetWidget(f);
}

void TBevel::SetStyle(TBevelStyle style) {
    static_cast<QFrame*>(Widget())->setFrameShadow(style == TBevelStyle::bsRaised ? QFrame::Raised
                                                                                  : QFrame::Sunken);
}
