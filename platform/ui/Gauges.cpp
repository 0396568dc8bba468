/*
 * Draws a framed horizontal bar with a percentage in its middle and keeps the numbers behind it.
 * The setters change the stored state and ask Qt for a repaint; GaugeWidget then reads the
 * colours, the text and the bar's width back from its TGauge when the paint event comes. Progress
 * is held between the two limits, and both BarWidth and Text work from that range.
 */
#include "platform/ui/Gauges.h"

#include <QPainter>
#include <algorithm>

namespace {
constexpr int kFrame = 1;

class GaugeWidget : public QWidget {
  public:
    explicit GaugeWidget(TGauge* owner) : owner_(owner) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QRect inner = rect().adjusted(kFrame, kFrame, -kFrame, -kFrame);
        p.fillRect(inner, owner_->BackColor());
        QRect bar(inner.left(), inner.top(), owner_->BarWidth(), inner.height());
        p.fillRect(bar, owner_->ForeColor());
        p.setPen(Qt::black);
        // Qt's one-pixel outline reaches one pixel past the rectangle's width and height; without
        // the -1 the right and bottom edges would fall outside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        if (!owner_->ShowText()) return;
        // The text in the bar's colour over the background and in the background's
        // colour over the bar, so it stays readable where the bar crosses it.
        QString text = QString::fromStdString(owner_->Text());
        p.setFont(font());
        p.save();
        p.setClipRect(inner.adjusted(bar.width(), 0, 0, 0));
        p.setPen(owner_->ForeColor());
        p.drawText(inner, Qt::AlignCenter, text);
        p.restore();
        p.setClipRect(bar);
        p.setPen(owner_->BackColor());
        p.drawText(inner, Qt::AlignCenter, text);
    }

  private:
    TGauge* owner_;
};
}  // namespace

TGauge::TGauge(TComponent* owner) : TControl(owner) {
    auto* w = new GaugeWidget(this);
    w->setFocusPolicy(Qt::NoFocus);
    SetWidget(w);
}

void TGauge::SetProgress(int value) {
    value = std::clamp(value, minValue_, maxValue_);
    if (value == progress_) return;
    progress_ = value;
    Repaint();
}

void TGauge::SetMinValue(int v) {
    // A minimum above the maximum is cut to it, so the range can become empty but not inverted:
    // 150 against 0..100 gives 100..100.
    minValue_ = std::min(v, maxValue_);
    progress_ = std::clamp(progress_, minValue_, maxValue_);
    Repaint();
}

void TGauge::SetMaxValue(int v) {
    maxValue_ = std::max(v, minValue_);
    progress_ = std::clamp(progress_, minValue_, maxValue_);
    Repaint();
}

void TGauge::SetShowText(bool v) {
    showText_ = v;
    Repaint();
}

void TGauge::SetForeColor(const QColor& c) {
    foreColor_ = c;
    Repaint();
}

void TGauge::SetBackColor(const QColor& c) {
    backColor_ = c;
    Repaint();
}

std::string TGauge::Text() const {
    long long span = maxValue_ - minValue_;
    // Rounded down: 75 in 0..200 shows 37%. An empty range shows 0% instead of dividing by zero.
    long long percent = span > 0 ? (static_cast<long long>(progress_ - minValue_) * 100) / span : 0;
    return std::to_string(percent) + "%";
}

int TGauge::BarWidth() const {
    long long inner = std::max(0, Width() - 2 * kFrame);
    long long span = maxValue_ - minValue_;
    if (span <= 0) return 0;
    return static_cast<int>(inner * (progress_ - minValue_) / span);
}

void TGauge::Repaint() {
    if (Widget()) Widget()->update();
}
