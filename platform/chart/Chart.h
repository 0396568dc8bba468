#pragma once
// The bar chart: TChart holds the series, the title, the axes and the legend; each
// TBarSeries holds its points. The state is plain data; the drawing (Qt Charts) is
// rebuilt from it after each change, so that a series can switch between side by
// side and stacked at will.
#include <QColor>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class TChart;
class ChartWidget;
class QChart;

// The colours the series use.
const QColor clRed(255, 0, 0);
const QColor clBlue(0, 0, 255);
const QColor clYellow(255, 255, 0);
const QColor clLime(0, 255, 0);
const QColor clOlive(128, 128, 0);
const QColor clBlack(0, 0, 0);

enum class TMultiBar { mbSide, mbStacked };
enum class TAxisLabelStyle { talAuto, talValue, talText };
enum class TLegendAlignment { laTop, laBottom };
enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

struct TChartPoint {
    double X = 0;
    double Y = 0;
    std::string Label;
};

// A series of points kept in ascending x. Owned by its owner component; drawn by the
// chart it is attached to (SetParentChart).
class TChartSeries : public TComponent {
  public:
    explicit TChartSeries(TComponent* owner);
    ~TChartSeries() override;

    TChart* ParentChart() const { return chart_; }
    void SetParentChart(TChart* chart);

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);
    bool Active() const { return active_; }
    void SetActive(bool v);
    bool ShowInLegend() const { return showInLegend_; }
    void SetShowInLegend(bool v);
    const QColor& SeriesColor() const { return color_; }
    void SetSeriesColor(const QColor& c);

    // Removes all points with their labels.
    void Clear();
    // Adds a point after every point whose x is not greater; returns its position.
    int AddXY(double x, double y, const std::string& label = "");
    int Count() const { return static_cast<int>(points_.size()); }
    const std::vector<TChartPoint>& Points() const { return points_; }
    // A point's text label; a position out of range fails with EListError-like text.
    const std::string& XLabel(int index) const;
    void SetXLabel(int index, const std::string& label);

  protected:
    void Changed();

  private:
    friend class TChart;
    void CheckIndex(int index) const;
    TChart* chart_ = nullptr;
    std::string title_;
    bool active_ = true;
    bool showInLegend_ = true;
    QColor color_ = clRed;
    std::vector<TChartPoint> points_;
};

class TBarSeries : public TChartSeries {
  public:
    explicit TBarSeries(TComponent* owner);
    // One arrangement for all bar series of the chart: set through any of them.
    TMultiBar MultiBar() const;
    void SetMultiBar(TMultiBar m);
    int BarWidthPercent() const { return barWidthPercent_; }
    void SetBarWidthPercent(int p);
    bool SideMargins() const { return sideMargins_; }
    void SetSideMargins(bool v) { sideMargins_ = v; }
    bool MarksVisible() const { return marksVisible_; }
    void SetMarksVisible(bool v) { marksVisible_ = v; }

  private:
    TMultiBar ownMultiBar_ = TMultiBar::mbSide;  // until attached to a chart
    int barWidthPercent_ = 70;
    bool sideMargins_ = true;
    bool marksVisible_ = true;
};

struct TChartAxis {
    std::string Title;
    TAxisLabelStyle LabelStyle = TAxisLabelStyle::talAuto;  // texts where the points have them
    int LabelsAngle = 0;        // degrees, counter-clockwise; 90 writes upwards
    int LabelsSeparation = 10;  // 0: no label is left out for lack of room
    TFont LabelsFont{"Arial", 11, false};
    TFont TitleFont{"Arial", 11, false};
};

struct TLegendEntry {
    std::string Text;
    QColor Color;
};

class TChart : public TControl {
  public:
    explicit TChart(TComponent* owner);
    ~TChart() override;

    int SeriesCount() const { return static_cast<int>(series_.size()); }
    TChartSeries* Series(int index) const;  // nullptr out of range

    // The title lines; SetTitleText replaces them all by one line.
    const std::vector<std::string>& TitleLines() const { return title_; }
    void SetTitleLines(const std::vector<std::string>& lines);
    void SetTitleText(const std::string& text) { SetTitleLines({text}); }
    void SetTitleFont(const TFont& f);
    const TFont& TitleFont() const { return titleFont_; }

    TChartAxis& BottomAxis() { return bottomAxis_; }
    TChartAxis& LeftAxis() { return leftAxis_; }
    void SetBottomAxis(const TChartAxis& a);
    void SetLeftAxis(const TChartAxis& a);

    TLegendAlignment LegendAlignment() const { return legendAlignment_; }
    void SetLegendAlignment(TLegendAlignment a);
    void SetLegendFont(const TFont& f);
    const TFont& LegendFont() const { return legendFont_; }
    // What the legend shows now: with two or more active series, the titles of the
    // active ones flagged for it; with exactly one, that series' points when it is
    // flagged; otherwise nothing (and the legend is not drawn).
    std::vector<TLegendEntry> LegendEntries() const;

    TMultiBar MultiBar() const { return multiBar_; }
    void SetMultiBar(TMultiBar m);

    // The locale (a name such as "ru_RU") whose numbers the value axis writes when the
    // format settings have a decimal comma; without one it writes C numbers.
    void SetCommaLocale(const std::string& name);

    // Margins in per cent of the chart's size on each side.
    void SetMargins(int percent);
    void SetChart3DPercent(int p) { chart3DPercent_ = p; }
    int Chart3DPercent() const { return chart3DPercent_; }
    void SetBackWallFilled(bool v) { backWallFilled_ = v; }

    // Keeps the given edges at their distance from the parent's edges on resizing.
    void SetAnchors(int anchors);

    // Draws the state now (changes otherwise redraw on the next turn of the event loop).
    void Repaint();
    // A change of the state: schedules a redraw.
    void Changed();
    bool RedrawPending() const { return pending_; }

    // The drawing, as last rebuilt (for tests).
    QChart* QtChart() const;
    // The texts written under the slots at the last drawing.
    std::vector<std::string> DrawnLabels() const;

    // The category labels under the bars, in slot order (for tests and drawing).
    std::vector<std::string> CategoryLabels() const;

  private:
    friend class TChartSeries;
    friend class ChartWidget;
    void Attach(TChartSeries* s);
    void Detach(TChartSeries* s);
    void Rebuild();
    void ParentResized(int width, int height);

    ChartWidget* view_ = nullptr;
    std::vector<TChartSeries*> series_;
    std::vector<std::string> title_;
    TFont titleFont_{"Arial", 12, false};
    TFont legendFont_{"Arial", 11, false};
    std::string commaLocale_;
    TChartAxis bottomAxis_;
    TChartAxis leftAxis_;
    TLegendAlignment legendAlignment_ = TLegendAlignment::laTop;
    TMultiBar multiBar_ = TMultiBar::mbSide;
    int marginPercent_ = 3;
    int chart3DPercent_ = 0;
    bool backWallFilled_ = true;
    int anchors_ = akLeft | akTop;
    int rightGap_ = 0, bottomGap_ = 0;
    QWidget* anchorParent_ = nullptr;
    bool pending_ = false;
};
