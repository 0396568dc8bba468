#pragma once
// The gauge: a framed horizontal bar that shows a whole per cent.
#include "platform/ui/Controls.h"

class TGauge : public TControl {
  public:
    explicit TGauge(TComponent* owner);

    int Progress() const { return progress_; }
    // Kept within MinValue..MaxValue.
    void SetProgress(int value);
    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    void SetMinValue(int v);
    void SetMaxValue(int v);
    bool ShowText() const { return showText_; }
    void SetShowText(bool v);
    QColor ForeColor() const { return foreColor_; }
    QColor BackColor() const { return backColor_; }
    void SetForeColor(const QColor& c);
    void SetBackColor(const QColor& c);

    // The shown text ("37%") and the bar's width in pixels inside the frame.
    std::string Text() const;
    int BarWidth() const;

  private:
    void Repaint();

    int progress_ = 0;
    int minValue_ = 0;
    int maxValue_ = 100;
    bool showText_ = true;
    QColor foreColor_ = Qt::black;
    QColor backColor_ = Qt::white;
};
