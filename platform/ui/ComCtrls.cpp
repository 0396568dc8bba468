#include "platform/ui/ComCtrls.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>

#include "platform/ui/Forms.h"

// --- TTabControl -----------------------------------------------------------

class TabBarWidget : public QWidget {
  public:
    explicit TabBarWidget(TTabControl* owner) : owner_(owner) {}

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::FontChange) owner_->Arrange();
        QWidget::changeEvent(e);
    }

  private:
    TTabControl* owner_;
};

namespace {
constexpr int kTabPadding = 6;  // blank beside a caption, each side
constexpr int kRaise = 2;       // the selected tab stands out by this much
}  // namespace

TTabControl::TTabControl(TComponent* owner) : TWinControl(owner) {
    auto* w = new TabBarWidget(this);
    w->setFocusPolicy(Qt::StrongFocus);
    SetWidget(w);
}

void TTabControl::SetTabs(const std::vector<std::string>& tabs) {
    tabs_ = tabs;
    if (tabIndex_ >= static_cast<int>(tabs_.size())) tabIndex_ = -1;
    if (tabIndex_ < 0 && !tabs_.empty()) tabIndex_ = 0;
    Arrange();
}

void TTabControl::SetTabIndex(int index) {
    if (index < -1 || index >= static_cast<int>(tabs_.size())) return;
    tabIndex_ = index;
    Arrange();
}

void TTabControl::SetMultiLine(bool v) {
    multiLine_ = v;
    Arrange();
}

void TTabControl::UserSelect(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size()) || index == tabIndex_) return;
    SetTabIndex(index);
    Application->Dispatch([this] {
        if (OnChange) OnChange(this);
    });
}

void TTabControl::BoundsChanged() {
    Arrange();
}

std::vector<TTabControl::TabPlace> TTabControl::TabPlaces() const {
    return places_;
}

int TTabControl::TabsHeight() const {
    if (tabs_.empty()) return 0;
    return kRaise + static_cast<int>(rows_.size()) * tabHeight_;
}

// Tabs are filled into rows in tab order and each row is stretched to the full width,
// as a multi-line Windows tab control does; the row that holds the selected tab is
// drawn next to the client area, the others above it in turn.
void TTabControl::Arrange() {
    QWidget* w = Widget();
    if (!w) return;
    QFontMetrics fm(w->font());
    tabHeight_ = fm.height() + 5;
    int avail = std::max(1, Width() - 2 * kRaise);
    std::vector<int> widths;
    for (const std::string& t : tabs_)
        widths.push_back(fm.horizontalAdvance(QString::fromStdString(t)) + 2 * kTabPadding);

    rows_.clear();
    std::vector<int> row;
    int used = 0;
    for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
        if (multiLine_ && !row.empty() && used + widths[i] > avail) {
            rows_.push_back(row);
            row.clear();
            used = 0;
        }
        row.push_back(i);
        used += widths[i];
    }
    if (!row.empty()) rows_.push_back(row);

    int selectedRow = 0;
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r)
        for (int i : rows_[r])
            if (i == tabIndex_) selectedRow = r;

    places_.clear();
    int nRows = static_cast<int>(rows_.size());
    for (int r = 0; r < nRows; ++r) {
        // Distance from the client area: 0 for the selected row.
        int fromBottom = (r - selectedRow + nRows) % nRows;
        int top = kRaise + (nRows - 1 - fromBottom) * tabHeight_;
        const std::vector<int>& tabsInRow = rows_[r];
        int natural = 0;
        for (int i : tabsInRow) natural += widths[i];
        int extra = (multiLine_ && nRows > 1) ? std::max(0, avail - natural) : 0;
        int n = static_cast<int>(tabsInRow.size());
        int x = kRaise;
        for (int k = 0; k < n; ++k) {
            int i = tabsInRow[k];
            int add = extra / n + (k < extra % n ? 1 : 0);
            int width = widths[i] + add;
            places_.push_back({i, x, top, width, tabHeight_, fromBottom});
            x += width;
        }
    }
    w->update();
}

void TabBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    QColor face = pal.color(QPalette::Button);
    QColor light = pal.color(QPalette::Light);
    QColor shadow = pal.color(QPalette::Mid);
    QColor dark = pal.color(QPalette::Shadow);
    p.fillRect(rect(), face);

    int clientTop = owner_->TabsHeight();
    QRect client(0, clientTop, width(), height() - clientTop);
    // The raised frame of the client area.
    p.setPen(light);
    p.drawLine(client.left(), client.top(), client.right() - 1, client.top());
    p.drawLine(client.left(), client.top(), client.left(), client.bottom() - 1);
    p.setPen(shadow);
    p.drawLine(client.left() + 1, client.bottom() - 1, client.right() - 1, client.bottom() - 1);
    p.drawLine(client.right() - 1, client.top() + 1, client.right() - 1, client.bottom() - 1);
    p.setPen(dark);
    p.drawLine(client.left(), client.bottom(), client.right(), client.bottom());
    p.drawLine(client.right(), client.top(), client.right(), client.bottom());

    p.setFont(font());
    p.setPen(pal.color(QPalette::ButtonText));
    for (const TTabControl::TabPlace& t : owner_->TabPlaces()) {
        bool selected = t.index == owner_->TabIndex();
        QRect r(t.left, t.top, t.width, t.height);
        if (selected) r.adjust(-kRaise, -kRaise, kRaise, 1);
        p.fillRect(r.adjusted(1, 1, -1, 0), face);
        p.setPen(light);
        p.drawLine(r.left(), r.top() + 2, r.left(), r.bottom());
        p.drawLine(r.left() + 2, r.top(), r.right() - 2, r.top());
        p.drawPoint(r.left() + 1, r.top() + 1);
        p.setPen(shadow);
        p.drawLine(r.right() - 1, r.top() + 2, r.right() - 1, r.bottom());
        p.setPen(dark);
        p.drawLine(r.right(), r.top() + 2, r.right(), r.bottom());
        p.drawPoint(r.right() - 1, r.top() + 1);
        p.setPen(pal.color(QPalette::ButtonText));
        QString caption = QString::fromStdString(owner_->Tabs()[t.index]);
        QRect textRect(t.left, t.top, t.width, t.height);
        if (selected) textRect.translate(0, -1);
        p.drawText(textRect, Qt::AlignCenter, caption);
        if (selected && hasFocus()) {
            QRect fr = textRect.adjusted(3, 3, -3, -2);
            QPen pen(pal.color(QPalette::ButtonText));
            pen.setStyle(Qt::DotLine);
            p.setPen(pen);
            p.drawRect(fr);
            p.setPen(pal.color(QPalette::ButtonText));
        }
    }
}

void TabBarWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    QPoint pos = e->position().toPoint();
    for (const TTabControl::TabPlace& t : owner_->TabPlaces()) {
        if (QRect(t.left, t.top, t.width, t.height).contains(pos)) {
            owner_->UserSelect(t.index);
            return;
        }
    }
}

bool TabBarWidget::event(QEvent* e) {
    // Ctrl+Tab and Ctrl+Shift+Tab step through the tabs, round, also from a child.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
            (k->modifiers() & Qt::ControlModifier)) {
            int n = static_cast<int>(owner_->Tabs().size());
            if (n > 0) {
                bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
                int next = ((owner_->TabIndex() + (back ? -1 : 1)) % n + n) % n;
                owner_->UserSelect(next);
            }
            return true;
        }
    }
    return QWidget::event(e);
}

void TabBarWidget::keyPressEvent(QKeyEvent* e) {
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        QWidget::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            owner_->UserSelect(owner_->TabIndex() - 1);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            owner_->UserSelect(owner_->TabIndex() + 1);
            break;
        default:
            QWidget::keyPressEvent(e);
            return;
    }
    update();
}

// --- TTrackBar -------------------------------------------------------------

class TrackBarWidget : public QWidget {
  public:
    explicit TrackBarWidget(TTrackBar* owner) : owner_(owner) {
        repeat_.setSingleShot(false);
        QObject::connect(&repeat_, &QTimer::timeout, this, [this] { PageTowardPointer(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override {
        update();
        QWidget::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        // A box, another window or another control took the press away.
        StopPaging();
        dragging_ = false;
        update();
        QWidget::focusOutEvent(e);
    }
    void hideEvent(QHideEvent* e) override {
        StopPaging();
        QWidget::hideEvent(e);
    }

  private:
    void PageTowardPointer();
    static bool LeftButtonHeld();
    // The side of the thumb the pointer is on: -1 before it, 1 beyond it, 0 on it.
    int PointerSide() const;
    void StopPaging() {
        paging_ = false;
        repeat_.stop();
    }

    TTrackBar* owner_;
    bool dragging_ = false;
    bool paging_ = false;
    bool stepping_ = false;
    int pageDirection_ = 0;
    int dragOffset_ = 0;
    int pointerX_ = 0;
    QTimer repeat_;
};

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner) {
    auto* w = new TrackBarWidget(this);
    w->setFocusPolicy(Qt::StrongFocus);
    SetWidget(w);
}

void TTrackBar::SetPosition(int value) {
    value = std::clamp(value, min_, max_);
    if (value == position_) return;
    position_ = value;
    UpdateTrack(selEnd_);
    // Raised synchronously and unguarded: the caller sees the handler's failure.
    if (OnChange) OnChange(this);
}

void TTrackBar::SetMin(int v) {
    min_ = v;
    if (max_ < min_) max_ = min_;
    position_ = std::clamp(position_, min_, max_);
    Update();
}

void TTrackBar::SetMax(int v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    position_ = std::clamp(position_, min_, max_);
    Update();
}

void TTrackBar::SetFrequency(int v) {
    frequency_ = v;
    Update();
}

void TTrackBar::SetThumbLength(int v) {
    thumbLength_ = v;
    Update();
}

void TTrackBar::SetSelStart(int v) {
    selStart_ = v;
    Update();
}

void TTrackBar::SetSelEnd(int v) {
    int old = selEnd_;
    selEnd_ = v;
    UpdateTrack(old);
}

void TTrackBar::SetTickMarks(TTickMarks v) {
    tickMarks_ = v;
    Update();
}

void TTrackBar::SetTickStyle(TTickStyle v) {
    tickStyle_ = v;
    Update();
}

void TTrackBar::Update() {
    if (Widget()) Widget()->update();
}

void TTrackBar::UpdateTrack(int oldSelEnd) {
    QWidget* w = Widget();
    if (!w) return;
    int tickTop = ThumbTop() + thumbLength_ + 2;
    QRegion dirty(0, 0, Width(), tickTop);
    for (int v : {selStart_, oldSelEnd, selEnd_}) {
        int x = PositionToX(std::clamp(v, min_, max_));
        dirty += QRect(x - 4, tickTop, 9, 5);
    }
    // What an opaque control stacked above covers is not seen: left out, the radio
    // group over the slider's ticks is not painted again at every move.
    if (QWidget* parent = w->parentWidget()) {
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            auto* s = qobject_cast<QWidget*>(siblings[i]);
            if (s && s->isVisible() && s->autoFillBackground())
                dirty -= s->geometry().translated(-w->pos());
        }
    }
    w->update(dirty);
}

void TTrackBar::UserMove(int value) {
    value = std::clamp(value, min_, max_);
    if (value != position_) {
        position_ = value;
        UpdateTrack(selEnd_);
    }
    Notify();
}

void TTrackBar::Notify() {
    Application->Dispatch([this] {
        if (OnChange) OnChange(this);
    });
}

// Geometry of a horizontal track bar with its ticks below, after the Windows control:
// the channel is inset by a quarter thumb plus three pixels and, with a selection
// range, is three quarter-thumbs high; the thumb's centre runs over the channel less
// half a thumb at either end.
int TTrackBar::ThumbWidth() const {
    return std::max(5, (thumbLength_ / 2) | 1);
}
int TTrackBar::ChannelLeft() const {
    return thumbLength_ / 4 + 3;
}
int TTrackBar::ChannelRight() const {
    return std::max(ChannelLeft() + ThumbWidth() + 1, Width() - thumbLength_ / 4 - 3);
}
int TTrackBar::ChannelTop() const {
    return thumbLength_ / 4 + 3;
}
int TTrackBar::ChannelHeight() const {
    return std::max(4, (thumbLength_ / 4) * 3);
}
int TTrackBar::ThumbTop() const {
    return ChannelTop() - thumbLength_ / 4 + 1;
}
int TTrackBar::PositionToX(int pos) const {
    int span = max_ - min_;
    int width = ChannelRight() - ChannelLeft() - ThumbWidth();
    int first = ChannelLeft() + ThumbWidth() / 2;
    if (span <= 0) return first;
    return first + static_cast<int>((static_cast<long long>(pos - min_) * width + span / 2) / span);
}
int TTrackBar::XToPosition(int x) const {
    int span = max_ - min_;
    int width = ChannelRight() - ChannelLeft() - ThumbWidth();
    if (width <= 0) return min_;
    long long rel = static_cast<long long>(x - ChannelLeft() - ThumbWidth() / 2) * span;
    int pos = min_ + static_cast<int>((rel + (rel >= 0 ? width / 2 : -width / 2)) / width);
    return std::clamp(pos, min_, max_);
}
int TTrackBar::ThumbLeft() const {
    return PositionToX(position_) - ThumbWidth() / 2;
}

void TrackBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    const TTrackBar& t = *owner_;

    // Channel: a sunken groove, white inside, with the selection band in it.
    QRect ch(t.ChannelLeft(), t.ChannelTop(), t.ChannelRight() - t.ChannelLeft(),
             t.ChannelHeight());
    p.fillRect(ch, pal.color(QPalette::Base));
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(ch.topLeft(), ch.topRight());
    p.drawLine(ch.topLeft(), ch.bottomLeft());
    p.setPen(pal.color(QPalette::Shadow));
    p.drawLine(ch.left() + 1, ch.top() + 1, ch.right() - 1, ch.top() + 1);
    p.drawLine(ch.left() + 1, ch.top() + 1, ch.left() + 1, ch.bottom() - 1);
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(ch.bottomLeft(), ch.bottomRight());
    p.drawLine(ch.topRight(), ch.bottomRight());
    int s0 = std::clamp(t.SelStart(), t.Min(), t.Max());
    int s1 = std::clamp(t.SelEnd(), t.Min(), t.Max());
    if (s1 > s0) {
        QRect band(t.PositionToX(s0), ch.top() + 2, t.PositionToX(s1) - t.PositionToX(s0) + 1,
                   ch.height() - 4);
        p.fillRect(band, pal.color(QPalette::Highlight));
    }

    // Ticks below the thumb, every Frequency; the first and last longer, and the
    // selection's ends marked with small triangles, as Windows draws them.
    int tickTop = t.ThumbTop() + t.ThumbLength() + 2;
    p.setPen(pal.color(QPalette::WindowText));
    if (t.TickStyle() == TTickStyle::tsAuto && t.Frequency() > 0) {
        for (int v = t.Min(); v <= t.Max(); v += t.Frequency()) {
            int x = t.PositionToX(v);
            p.drawLine(x, tickTop, x, tickTop + 2);
        }
    }
    if (t.TickStyle() != TTickStyle::tsNone) {
        p.drawLine(t.PositionToX(t.Min()), tickTop, t.PositionToX(t.Min()), tickTop + 3);
        p.drawLine(t.PositionToX(t.Max()), tickTop, t.PositionToX(t.Max()), tickTop + 3);
        if (s1 > s0) {
            for (int v : {s0, s1}) {
                int x = t.PositionToX(v);
                QPolygon tri;
                int dir = v == s0 ? -1 : 1;
                tri << QPoint(x, tickTop) << QPoint(x, tickTop + 3) << QPoint(x + 3 * dir, tickTop);
                p.setBrush(pal.color(QPalette::WindowText));
                p.drawPolygon(tri);
                p.setBrush(Qt::NoBrush);
            }
        }
    }

    // Thumb: a raised body with a point towards the ticks.
    int tw = t.ThumbWidth();
    int left = t.ThumbLeft();
    int top = t.ThumbTop();
    int right = left + tw - 1;
    int pointLen = tw / 2;
    int bodyBottom = top + t.ThumbLength() - pointLen - 1;
    int mid = left + tw / 2;
    QPolygon body;
    body << QPoint(left, top) << QPoint(right, top) << QPoint(right, bodyBottom)
         << QPoint(mid, bodyBottom + pointLen) << QPoint(left, bodyBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(QPalette::Button));
    p.drawPolygon(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(left, top, right - 1, top);
    p.drawLine(left, top, left, bodyBottom);
    p.drawLine(left, bodyBottom, mid, bodyBottom + pointLen);
    p.setPen(pal.color(QPalette::Shadow));
    p.drawLine(right, top, right, bodyBottom);
    p.drawLine(right, bodyBottom, mid, bodyBottom + pointLen);
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(right - 1, top + 1, right - 1, bodyBottom);

    if (hasFocus()) {
        QPen pen(pal.color(QPalette::WindowText));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TrackBarWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    int x = e->position().toPoint().x();
    int left = owner_->ThumbLeft();
    if (x >= left && x < left + owner_->ThumbWidth()) {
        dragging_ = true;
        dragOffset_ = x - owner_->PositionToX(owner_->Position());
        return;
    }
    pointerX_ = x;
    pageDirection_ = PointerSide();
    paging_ = true;
    // The first page at once, then more while the button is held. A step whose handler
    // opens a box takes the focus away, and that ends the paging. A box opened by the
    // focus moving here, before this press arrived, may have taken the release: then
    // the click pages once.
    if (LeftButtonHeld()) repeat_.start(100);
    PageTowardPointer();
}

bool TrackBarWidget::LeftButtonHeld() {
    return QGuiApplication::mouseButtons() & Qt::LeftButton;
}

int TrackBarWidget::PointerSide() const {
    int left = owner_->ThumbLeft();
    if (pointerX_ < left) return -1;
    if (pointerX_ >= left + owner_->ThumbWidth()) return 1;
    return 0;
}

// Whole pages toward the pointer, as the native control moves: the paging stops once the
// thumb is on the pointer or has passed it, so the last page may go beyond it.
void TrackBarWidget::PageTowardPointer() {
    if (!paging_) return;
    if (repeat_.isActive() && !LeftButtonHeld()) {  // the release went elsewhere
        StopPaging();
        return;
    }
    if (pageDirection_ == 0 || PointerSide() != pageDirection_) {
        repeat_.stop();
        return;
    }
    int target = std::clamp(owner_->Position() + pageDirection_ * owner_->PageSize(), owner_->Min(),
                            owner_->Max());
    if (target == owner_->Position()) {
        repeat_.stop();
        return;
    }
    // A box opened by the step runs its own event loop, where the next page is due
    // before the box has taken the focus (and the press) when the machine is slow.
    if (stepping_) return;
    struct Step {
        bool& on;
        ~Step() { on = false; }
    } step{stepping_ = true};
    owner_->UserMove(target);
}

void TrackBarWidget::mouseMoveEvent(QMouseEvent* e) {
    int x = e->position().toPoint().x();
    if (dragging_) {
        int pos = owner_->XToPosition(x - dragOffset_);
        if (pos != owner_->Position()) owner_->UserMove(pos);
    } else if (paging_) {
        pointerX_ = x;
    }
}

void TrackBarWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    bool wasDragging = dragging_;
    bool wasPaging = paging_;
    dragging_ = paging_ = false;
    repeat_.stop();
    if (wasDragging) owner_->Notify();               // the thumb's final position
    if (wasDragging || wasPaging) owner_->Notify();  // the end of the move
}

void TrackBarWidget::keyPressEvent(QKeyEvent* e) {
    const TTrackBar& t = *owner_;
    int pos = t.Position();
    int target;
    switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            target = pos - t.LineSize();
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            target = pos + t.LineSize();
            break;
        case Qt::Key_PageUp:
            target = pos - t.PageSize();
            break;
        case Qt::Key_PageDown:
            target = pos + t.PageSize();
            break;
        case Qt::Key_Home:
            target = t.Min();
            break;
        case Qt::Key_End:
            target = t.Max();
            break;
        default:
            QWidget::keyPressEvent(e);
            return;
    }
    // At the end of the range a step gives no notification; the key's release does.
    bool atEnd = (target < pos && pos == t.Min()) || (target > pos && pos == t.Max());
    if (!atEnd) owner_->UserMove(target);
}

void TrackBarWidget::keyReleaseEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            if (!e->isAutoRepeat()) owner_->Notify();
            break;
        default:
            QWidget::keyReleaseEvent(e);
            return;
    }
}
