/*
 * Draws a bar chart with Qt Charts from plain state: series of points plus title, axis and legend
 * settings. A change usually ends in TChart::Changed, which queues one redraw on the event loop,
 * while Repaint runs Rebuild at once. Rebuild discards the Qt series and axes, sorts the distinct
 * x values of the active series into slots, and makes the bars, scale and labels from those slots.
 * ChartWidget then places the labels and axis titles again whenever Qt moves the plot area,
 * refitting the value steps to its height. Series and chart point at each other without ownership,
 * so either destructor unlinks the other side.
 */
#include "platform/chart/Chart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"
#include "platform/ui/Forms.h"

namespace {

// The legend: entries side by side, each a colour swatch and its text, centred;
// entries that do not fit in one line go on to the next.
class LegendStrip : public QWidget {
  public:
    explicit LegendStrip(QWidget* parent) : QWidget(parent) { setObjectName("legend"); }
    void SetEntries(std::vector<TLegendEntry> entries) {
        entries_ = std::move(entries);
        setVisible(!entries_.empty());
        // Needed here because resizeEvent refits on a new width alone, and a new list can need
        // more or fewer lines at the same width.
        FitTo(width());
        update();
    }
    // Takes the height that the entries need at the given width.
    void FitTo(int width) {
        int lines = static_cast<int>(Lines(width).size());
        // At least one line is kept even with no entries. With a font height of 14, three lines
        // give 3 * 15 + 1 = 46 pixels.
        setFixedHeight(std::max(1, lines) * (QFontMetrics(font()).height() + 1) + 1);
    }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // FitTo changes the height and so causes another resize event; reacting to the width alone
        // keeps that from going round again.
        if (e->size().width() != e->oldSize().width()) FitTo(e->size().width());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFontMetrics fm(font());
        // The swatch size, kGap and text advance used here must agree with EntryWidth, or the
        // centring and the line breaks no longer match what is painted.
        int swatch = fm.ascent() - 2;
        int lineHeight = fm.height() + 1;
        int top = 0;
        for (const Line& line : Lines(width())) {
            // A line wider than the strip starts at the left edge, so its beginning stays visible.
            int x = std::max(0, (width() - line.width) / 2);
            for (size_t i = line.first; i < line.last; ++i) {
                const TLegendEntry& e = entries_[i];
                p.setPen(Qt::black);
                p.setBrush(e.Color);
                p.drawRect(x, top + (lineHeight - swatch) / 2, swatch, swatch);
                x += swatch + kGap;
                QString text = QString::fromStdString(e.Text);
                int w = fm.horizontalAdvance(text);
                p.drawText(QRect(x, top, w + 1, lineHeight), Qt::AlignVCenter, text);
                x += w + kSpacing;
            }
            top += lineHeight;
        }
    }

  private:
    static constexpr int kGap = 3;
    static constexpr int kSpacing = 12;
    // A run of entries from first up to but not including last. The width counts the spacing
    // between entries, with none after the last one.
    struct Line {
        size_t first, last;
        int width;
    };
    int EntryWidth(const TLegendEntry& e) const {
        QFontMetrics fm(font());
        return fm.ascent() - 2 + kGap + fm.horizontalAdvance(QString::fromStdString(e.Text));
    }
    // Fills lines greedily in entry order. At width 100, entries of 40, 40 and 30 give a first
    // line of 40 + 12 + 40 = 92; adding the third would make 134, so it starts a second line. An
    // entry wider than the strip still gets a line to itself, and no entries give no lines.
    std::vector<Line> Lines(int width) const {
        std::vector<Line> lines;
        for (size_t i = 0; i < entries_.size(); ++i) {
            int w = EntryWidth(entries_[i]);
            if (!lines.empty() && lines.back().width + kSpacing + w <= width) {
                lines.back().last = i + 1;
                lines.back().width += kSpacing + w;
            } else {
                lines.push_back({i, i + 1, w});
            }
        }
        return lines;
    }
    std::vector<TLegendEntry> entries_;
};

}  // namespace

// The drawn chart: title line(s), legend, then the Qt Charts plot. The category
// labels and both axis titles are our own items in the plot's scene: Qt Charts cuts
// rotated labels down to "..." when a slot is narrower than a text line, and an axis
// title to the plot's length, and we want every code and title whole.
class ChartWidget : public QWidget {
  public:
    explicit ChartWidget(TChart* owner) : owner_(owner) {
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(0);
        title_ = new QLabel(this);
        title_->setObjectName("title");
        title_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        title_->setWordWrap(true);  // a long line goes on below rather than being cut
        legend_ = new LegendStrip(this);
        chart_ = new QChart;
        chart_->setAnimationOptions(QChart::NoAnimation);
        chart_->legend()->setVisible(false);
        chart_->setBackgroundVisible(false);
        chart_->setBackgroundRoundness(0);
        chart_->layout()->setContentsMargins(0, 0, 0, 0);
        // The plot area moves on resizing and when margins or axis labels change; the hand-placed
        // items have to follow it each time.
        QObject::connect(chart_, &QChart::plotAreaChanged, this, [this] { PlaceDecorations(); });
        view_ = new QChartView(chart_, this);
        view_->setObjectName("plot");
        view_->setFrameShape(QFrame::NoFrame);
        view_->setRenderHint(QPainter::Antialiasing, false);
        view_->setRenderHint(QPainter::TextAntialiasing, true);
        view_->setFocusPolicy(Qt::NoFocus);
        view_->setStyleSheet("background: transparent");
        // An explicit minimum overrides the view's own size hint, so the chart can be made very
        // small.
        view_->setMinimumSize(1, 1);
        layout->addWidget(title_);
        layout->addWidget(legend_);
        layout->addWidget(view_, 1);
        legend_->hide();
        title_->hide();
        setAutoFillBackground(true);
    }

    QChart* Chart() const { return chart_; }
    QLabel* Title() const { return title_; }
    LegendStrip* Legend() const { return legend_; }
    void SetMarginPercent(int percent) { margin_ = percent, ApplyMargins(); }

    // Replaces the category labels and the axis titles.
    void SetDecorations(const QStringList& labels, const QFont& labelFont,
                        const QString& bottomTitle, const QFont& bottomTitleFont,
                        const QString& leftTitle, const QFont& leftTitleFont, int labelsAngle) {
        for (QGraphicsSimpleTextItem* item : labels_) delete item;
        labels_.clear();
        delete bottomTitle_;
        delete leftTitle_;
        bottomTitle_ = leftTitle_ = nullptr;
        labelsAngle_ = labelsAngle;
        int labelsExtent = 0;
        for (const QString& text : labels) {
            auto* item = new QGraphicsSimpleTextItem(text, chart_);
            item->setFont(labelFont);
            // Qt turns clockwise for positive angles, while LabelsAngle counts counter-clockwise.
            item->setRotation(-labelsAngle);
            // The scene rectangle takes the rotation into account, so this is the tallest label as
            // it will stand on screen, rounded up to whole pixels.
            labelsExtent =
                std::max(labelsExtent, int(std::ceil(item->sceneBoundingRect().height())));
            labels_.push_back(item);
        }
        if (!bottomTitle.isEmpty()) {
            bottomTitle_ = new QGraphicsSimpleTextItem(bottomTitle, chart_);
            bottomTitle_->setFont(bottomTitleFont);
        }
        if (!leftTitle.isEmpty()) {
            leftTitle_ = new QGraphicsSimpleTextItem(leftTitle, chart_);
            leftTitle_->setFont(leftTitleFont);
            leftTitle_->setRotation(-90);
        }
        // The bottom margin stacks label height, gap and title: labels 40 high with a title font
        // 14 high reserve 40 + 4 + 14 = 58 pixels. Without a left title, 2 pixels remain on that
        // side.
        chart_->setMargins(QMargins(
            leftTitle_ ? QFontMetrics(leftTitleFont).height() + 2 : 2, 4, 4,
            labelsExtent + kGap + (bottomTitle_ ? QFontMetrics(bottomTitleFont).height() : 0)));
        // Called directly because new margins equal to the old ones leave the plot area as it was,
        // and then no plotAreaChanged signal would place the new items.
        PlaceDecorations();
    }

    // The scale from lo to hi (0 among them), in steps that leave each number room
    // for a whole line of text at the plot's present height.
    void SetValueRange(QValueAxis* axis, double lo, double hi) {
        // The range is remembered because the steps are chosen anew whenever the plot's height
        // changes. hi must be greater than lo, since the step search starts from the logarithm of
        // their difference; Rebuild sees to that.
        valueAxis_ = axis;
        lo_ = lo;
        hi_ = hi;
        FitValueSteps();
    }

    QStringList LabelTexts() const {
        QStringList out;
        for (QGraphicsSimpleTextItem* item : labels_) out << item->text();
        return out;
    }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        ApplyMargins();
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        // TChart::SetAnchors installs this filter on the chart's parent. The event is only
        // observed: passing it to the base class lets the parent handle it as usual.
        if (e->type() == QEvent::Resize && watched == owner_->anchorParent_) {
            auto* r = static_cast<QResizeEvent*>(e);
            owner_->ParentResized(r->size().width(), r->size().height());
        }
        return QWidget::eventFilter(watched, e);
    }

  private:
    static constexpr int kGap = 4;

    void ApplyMargins() {
        // Integer percentages of a small widget can come to 0, so at least one pixel is kept on
        // each side.
        int h = std::max(1, width() * margin_ / 100);
        int v = std::max(1, height() * margin_ / 100);
        layout()->setContentsMargins(h, v, h, v);
    }

    // Picks the tick interval and widens the range to whole multiples of it. For 0 to 37 with at
    // most 7 steps, the search starts at 0.1 and goes up: 2.5 needs 15 steps, 5 needs 8, and 10
    // needs 4, so the axis runs from 0 to 40 in tens.
    void FitValueSteps() {
        // The pointer is null before the first axis and after Rebuild has deleted the old one;
        // layout changes in that time end here.
        if (!valueAxis_) return;
        qreal height = chart_->plotArea().height();
        // Before the first layout the plot has no height, so 100 stands in until plotAreaChanged
        // brings a real one.
        if (height <= 0) height = 100;
        // Twelve pixels on top of the text height keep neighbouring numbers apart. A plot 200 high
        // with 14-pixel text has room for 200 / 26, that is 7 steps.
        int room = QFontMetrics(valueAxis_->labelsFont()).height() + 12;
        int maxSteps = std::max(1, int(height / room));
        // The smallest of 1, 2, 2.5, 5 times a power of ten that needs no more steps.
        double step = 0, min = 0, max = 0;
        // No step below (hi - lo) / maxSteps can be enough, so the search begins one decade under
        // that value's power of ten and cannot skip the smallest fitting step.
        double decade = std::pow(10.0, std::floor(std::log10((hi_ - lo_) / maxSteps)) - 1);
        for (; step == 0; decade *= 10)
            for (double m : {1.0, 2.0, 2.5, 5.0}) {
                double st = m * decade;
                // The small tolerance absorbs rounding in the division: a quotient of
                // 3.0000000000000004 counts as 3 rather than adding an empty step at the end.
                double mn = std::floor(lo_ / st + 1e-9) * st;
                double mx = std::ceil(hi_ / st - 1e-9) * st;
                if (std::lround((mx - mn) / st) <= maxSteps) {
                    step = st, min = mn, max = mx;
                    break;
                }
            }
        // A new range or interval can shift the plot area, which leads back here through
        // plotAreaChanged. Leaving equal values alone lets that cycle settle.
        if (valueAxis_->min() != min || valueAxis_->max() != max) valueAxis_->setRange(min, max);
        if (valueAxis_->tickInterval() != step) valueAxis_->setTickInterval(step);
    }

    // Labels centred under their slots, their ends at the axis; titles centred on the plot.
    void PlaceDecorations() {
        // Comes first because changing the axis may move the plot area that is read next.
        FitValueSteps();
        QRectF plot = chart_->plotArea();
        int n = static_cast<int>(labels_.size());
        qreal labelsBottom = plot.bottom();
        for (int i = 0; i < n; ++i) {
            QGraphicsSimpleTextItem* item = labels_[i];
            // This rectangle ignores the rotation: its width is the length of the text, which
            // becomes the vertical extent at 90 degrees.
            QRectF r = item->boundingRect();
            // The centre of slot i: with the plot starting at 50, 200 wide and 4 slots, the
            // centres are 75, 125, 175 and 225.
            qreal cx = plot.left() + (i + 0.5) * plot.width() / n;
            if (labelsAngle_ == 90) {
                // Rotated upwards: the text runs from (0, 0) towards negative y.
                item->setPos(std::round(cx - r.height() / 2),
                             std::round(plot.bottom() + kGap + r.width()));
                labelsBottom = std::max(labelsBottom, plot.bottom() + kGap + r.width());
            } else {
                // For other angles the width comes from the rotated outline as it stands in the
                // scene.
                item->setPos(std::round(cx - item->sceneBoundingRect().width() / 2),
                             plot.bottom() + kGap);
                labelsBottom = std::max(labelsBottom,
                                        plot.bottom() + kGap + item->sceneBoundingRect().height());
            }
        }
        if (bottomTitle_) {
            QRectF r = bottomTitle_->boundingRect();
            // The lowest position at which the title still lies inside the chart. The title
            // normally sits one pixel below the deepest label, but is held back to this limit.
            qreal bottom = chart_->size().height() - r.height() - 1;
            bottomTitle_->setPos(std::round(plot.center().x() - r.width() / 2),
                                 std::round(std::min(labelsBottom + 1, bottom)));
        }
        if (leftTitle_) {
            QRectF r = leftTitle_->boundingRect();
            // The title is turned about its origin and runs upwards from there, so it starts half
            // its length below the centre. With the centre at 100 and a text 60 long, it runs from
            // 130 up to 70.
            leftTitle_->setPos(1, std::round(plot.center().y() + r.width() / 2));
        }
    }

    TChart* owner_;
    QLabel* title_;
    LegendStrip* legend_;
    QChart* chart_;
    QChartView* view_;
    // One item per slot, from left to right. The items are children of chart_; SetDecorations
    // deletes them before making new ones.
    std::vector<QGraphicsSimpleTextItem*> labels_;
    QGraphicsSimpleTextItem* bottomTitle_ = nullptr;
    QGraphicsSimpleTextItem* leftTitle_ = nullptr;
    // Rebuild deletes the axis, and the QPointer then turns null by itself instead of dangling.
    QPointer<QValueAxis> valueAxis_;
    double lo_ = 0, hi_ = 1;
    int labelsAngle_ = 0;
    int margin_ = 3;
};

// --- TChartSeries ------------------------------------------------------------

TChartSeries::TChartSeries(TComponent* owner) : TComponent(owner) {}

// The chart holds a plain pointer to the series, so it has to be taken out of the list before the
// object goes.
TChartSeries::~TChartSeries() {
    if (chart_) chart_->Detach(this);
}

// Leaves the old chart before joining the new one, so a series is in one chart's list at a time.
// Setting the same chart again does nothing, which keeps it from being listed twice; nullptr just
// detaches.
void TChartSeries::SetParentChart(TChart* chart) {
    if (chart_ == chart) return;
    if (chart_) chart_->Detach(this);
    chart_ = chart;
    if (chart_) chart_->Attach(this);
}

// An unattached series has nothing to redraw; its state is picked up later, when Attach schedules
// a drawing.
void TChartSeries::Changed() {
    if (chart_) chart_->Changed();
}

void TChartSeries::SetTitle(const std::string& title) {
    title_ = title;
    Changed();
}

void TChartSeries::SetActive(bool v) {
    active_ = v;
    Changed();
}

void TChartSeries::SetShowInLegend(bool v) {
    showInLegend_ = v;
    Changed();
}

void TChartSeries::SetSeriesColor(const QColor& c) {
    color_ = c;
    Changed();
}

void TChartSeries::Clear() {
    points_.clear();
    Changed();
}

// The binary search relies on the points being sorted already and inserts after equal x values:
// adding x = 2 to points at 1, 2, 2, 3 returns 3. A later insertion with a smaller x shifts the
// positions returned earlier.
int TChartSeries::AddXY(double x, double y, const std::string& label) {
    auto at = std::upper_bound(points_.begin(), points_.end(), x,
                               [](double v, const TChartPoint& p) { return v < p.X; });
    int index = static_cast<int>(at - points_.begin());
    points_.insert(at, TChartPoint{x, y, label});
    Changed();
    return index;
}

void TChartSeries::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

// The reference points into the series' own storage, so use it before points are added or cleared.
const std::string& TChartSeries::XLabel(int index) const {
    CheckIndex(index);
    return points_[index].Label;
}

void TChartSeries::SetXLabel(int index, const std::string& label) {
    CheckIndex(index);
    points_[index].Label = label;
    Changed();
}

// --- TBarSeries --------------------------------------------------------------

TBarSeries::TBarSeries(TComponent* owner) : TChartSeries(owner) {}

// While attached, the chart's arrangement is the one that counts. Attaching does not copy the
// series' own value to the chart.
TMultiBar TBarSeries::MultiBar() const {
    return ParentChart() ? ParentChart()->MultiBar() : ownMultiBar_;
}

// The own value is stored even while attached, so it is what the series reports after leaving the
// chart.
void TBarSeries::SetMultiBar(TMultiBar m) {
    ownMultiBar_ = m;
    if (ParentChart()) ParentChart()->SetMultiBar(m);
}

void TBarSeries::SetBarWidthPercent(int p) {
    // Out-of-range values are pulled to the nearest limit: 0 becomes 1 and 150 becomes 100.
    barWidthPercent_ = std::clamp(p, 1, 100);
    Changed();
}

// --- TChart ------------------------------------------------------------------

TChart::TChart(TComponent* owner) : TControl(owner) {
    // The view has to exist before Changed is called, since the redraw is queued on it.
    view_ = new ChartWidget(this);
    SetWidget(view_);
    title_ = {""};
    Changed();
}

QChart* TChart::QtChart() const {
    return view_->Chart();
}

// Reads the items on the screen, which can lag behind CategoryLabels while a redraw is pending.
std::vector<std::string> TChart::DrawnLabels() const {
    std::vector<std::string> out;
    for (const QString& t : view_->LabelTexts()) out.push_back(t.toStdString());
    return out;
}

TChart::~TChart() {
    // Clears the back pointers so that series outliving the chart do not call Detach on it. Doing
    // this directly, rather than through Detach, also schedules no redraws during destruction.
    for (TChartSeries* s : series_) s->chart_ = nullptr;
    series_.clear();
    if (anchorParent_) anchorParent_->removeEventFilter(view_);
}

// Called by SetParentChart once the series' own pointer is set. The order of attaching decides the
// order of bars and legend entries, and which series' label wins for a shared slot.
void TChart::Attach(TChartSeries* s) {
    series_.push_back(s);
    Changed();
}

// Removes the list entry alone; the series' back pointer is left to the caller.
void TChart::Detach(TChartSeries* s) {
    series_.erase(std::remove(series_.begin(), series_.end(), s), series_.end());
    Changed();
}

TChartSeries* TChart::Series(int index) const {
    if (index < 0 || index >= SeriesCount()) return nullptr;
    return series_[index];
}

void TChart::SetTitleLines(const std::vector<std::string>& lines) {
    title_ = lines;
    Changed();
}

void TChart::SetTitleFont(const TFont& f) {
    titleFont_ = f;
    Changed();
}

void TChart::SetBottomAxis(const TChartAxis& a) {
    bottomAxis_ = a;
    Changed();
}

void TChart::SetLeftAxis(const TChartAxis& a) {
    leftAxis_ = a;
    Changed();
}

void TChart::SetLegendAlignment(TLegendAlignment a) {
    legendAlignment_ = a;
    Changed();
}

void TChart::SetLegendFont(const TFont& f) {
    legendFont_ = f;
    Changed();
}

void TChart::SetCommaLocale(const std::string& name) {
    commaLocale_ = name;
    Changed();
}

void TChart::SetMultiBar(TMultiBar m) {
    multiBar_ = m;
    Changed();
}

void TChart::SetMargins(int percent) {
    marginPercent_ = percent;
    view_->SetMarginPercent(percent);
}

// Measures the distances to the parent's right and bottom edges as they are at the moment of the
// call, so set the chart's bounds and parent first. Calling it again takes new distances, and
// moves the event filter if the parent has changed.
void TChart::SetAnchors(int anchors) {
    anchors_ = anchors;
    QWidget* parent = Widget()->parentWidget();
    if (anchorParent_ != parent) {
        if (anchorParent_) anchorParent_->removeEventFilter(view_);
        anchorParent_ = parent;
        if (anchorParent_) anchorParent_->installEventFilter(view_);
    }
    if (anchorParent_) {
        // In a parent 800 wide, a chart at left 10 with width 600 has a right gap of 800 - 610 =
        // 190.
        rightGap_ = anchorParent_->width() - (Left() + Width());
        bottomGap_ = anchorParent_->height() - (Top() + Height());
    }
}

// On each axis, both anchors stretch the chart, the far one alone moves it, and otherwise it
// stays. With left 10, width 600 and a right gap of 190, a parent growing to 1000 gives width 800
// if both sides are anchored, or left 210 if only the right is.
void TChart::ParentResized(int width, int height) {
    int w = Width(), h = Height();
    if ((anchors_ & akLeft) && (anchors_ & akRight)) w = std::max(0, width - rightGap_ - Left());
    if ((anchors_ & akTop) && (anchors_ & akBottom)) h = std::max(0, height - bottomGap_ - Top());
    int left = Left(), top = Top();
    if (!(anchors_ & akLeft) && (anchors_ & akRight)) left = width - rightGap_ - w;
    if (!(anchors_ & akTop) && (anchors_ & akBottom)) top = height - bottomGap_ - h;
    // Bounds that come out the same are not set again.
    if (w != Width() || h != Height() || left != Left() || top != Top()) SetBounds(left, top, w, h);
}

std::vector<TLegendEntry> TChart::LegendEntries() const {
    std::vector<TLegendEntry> out;
    std::vector<TChartSeries*> active;
    for (TChartSeries* s : series_)
        if (s->Active()) active.push_back(s);
    // The count is of active series, whether or not they are flagged for the legend: two active
    // series with one flagged show a single title, not that series' points.
    if (active.size() >= 2) {
        for (TChartSeries* s : active)
            if (s->ShowInLegend()) out.push_back({s->Title(), s->SeriesColor()});
    } else if (active.size() == 1 && active[0]->ShowInLegend()) {
        // A lone series lists its points: the label, or the value when it has none.
        for (const TChartPoint& p : active[0]->Points()) {
            std::string text = p.Label;
            // Fifteen significant digits keep binary rounding tails out of the text: 0.1 is
            // written as 0.1, and 2.0 as 2.
            if (text.empty()) text = QString::number(p.Y, 'g', 15).toStdString();
            out.push_back({text, active[0]->SeriesColor()});
        }
    }
    return out;
}

namespace {
// The x slots of the active series, in ascending order.
std::vector<double> SlotXs(const std::vector<TChartSeries*>& series) {
    // The set both sorts and merges: series with x values 1, 3 and 2, 3 share the slots 1, 2, 3.
    // Values are compared exactly, so x values differing in the last bit get separate slots.
    std::set<double> xs;
    for (TChartSeries* s : series)
        if (s->Active())
            for (const TChartPoint& p : s->Points()) xs.insert(p.X);
    return {xs.begin(), xs.end()};
}
}  // namespace

// Returns one text per slot, parallel to SlotXs. The first non-empty label in series order wins,
// and a slot without one gets an empty string, so positions still match.
std::vector<std::string> TChart::CategoryLabels() const {
    std::vector<double> xs = SlotXs(series_);
    std::vector<std::string> labels(xs.size());
    for (size_t i = 0; i < xs.size(); ++i) {
        for (TChartSeries* s : series_) {
            if (!s->Active()) continue;
            auto it = std::find_if(
                s->Points().begin(), s->Points().end(),
                [&](const TChartPoint& p) { return p.X == xs[i] && !p.Label.empty(); });
            if (it != s->Points().end()) {
                labels[i] = it->Label;
                break;
            }
        }
    }
    return labels;
}

// Gathers a burst of changes into one drawing: while a redraw is pending, further calls return at
// once, and the drawing reads the state as it is by then.
void TChart::Changed() {
    if (pending_) return;
    pending_ = true;
    // Queued on the view, so Qt drops the call if the widget is destroyed first.
    QMetaObject::invokeMethod(
        view_,
        [this] {
            // A direct Repaint may have drawn the state in the meantime; the queued call then has
            // nothing left to do.
            if (!pending_) return;
            if (Application)
                Application->Dispatch([this] { Repaint(); });
            else
                Repaint();
        },
        Qt::QueuedConnection);
}

void TChart::Repaint() {
    // Cleared before the drawing, so that a change made during Rebuild schedules another one.
    pending_ = false;
    Rebuild();
}

void TChart::Rebuild() {
    QChart* chart = view_->Chart();

    // Title and legend.
    QStringList lines;
    // The title is hidden if all its lines are empty; an empty line among others stays as a blank
    // line.
    bool anyText = false;
    for (const std::string& l : title_) {
        lines << QString::fromStdString(l);
        anyText = anyText || !l.empty();
    }
    QLabel* title = view_->Title();
    title->setFont(titleFont_.ToQFont());
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, clBlack);
    title->setPalette(tp);
    title->setText(lines.join('\n'));
    title->setVisible(anyText);
    // The font goes first, because SetEntries measures the strip's height with it.
    view_->Legend()->setFont(legendFont_.ToQFont());
    view_->Legend()->SetEntries(LegendEntries());

    // The Qt series cannot change between side by side and stacked: build anew.
    chart->removeAllSeries();
    // removeAxis hands the axis back to the caller, so it must be deleted here. Deleting the value
    // axis also clears the view's pointer to it.
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }

    std::vector<double> xs = SlotXs(series_);
    std::vector<std::string> labels = CategoryLabels();
    // Finds a point's slot from its x. The keys come from the same active points that are looked
    // up below, so those lookups do not add entries.
    std::map<double, int> slotOf;
    for (size_t i = 0; i < xs.size(); ++i) slotOf[xs[i]] = static_cast<int>(i);

    QAbstractBarSeries* bars = nullptr;
    if (multiBar_ == TMultiBar::mbStacked)
        bars = new QStackedBarSeries;
    else
        bars = new QBarSeries;
    // Qt has one bar width for the whole group, so the first bar series in the list decides it,
    // active or not. Its 70 per cent becomes 0.7 of a slot.
    int widthPercent = 100;
    for (TChartSeries* s : series_)
        if (auto* b = dynamic_cast<TBarSeries*>(s)) {
            widthPercent = b->BarWidthPercent();
            break;
        }
    bars->setBarWidth(widthPercent / 100.0);

    // The value scale: always including 0; stacked bars count their piles.
    std::vector<double> up(xs.size(), 0.0), down(xs.size(), 0.0);
    double lo = 0, hi = 0;
    for (TChartSeries* s : series_) {
        if (!s->Active()) continue;
        // Qt matches bar values to categories by position, so a series needs a value in every
        // slot; where it has no point, the value is 0.
        QList<qreal> values(static_cast<qsizetype>(xs.size()), 0.0);
        for (const TChartPoint& p : s->Points()) {
            int slot = slotOf[p.X];
            // Points of one series with the same x are added into one bar.
            values[slot] += p.Y;
        }
        auto* set = new QBarSet(QString::fromStdString(s->Title()));
        set->append(values);
        set->setColor(s->SeriesColor());
        set->setBorderColor(Qt::black);
        bars->append(set);
        for (size_t i = 0; i < xs.size(); ++i) {
            double v = values[static_cast<qsizetype>(i)];
            if (multiBar_ == TMultiBar::mbStacked) {
                (v >= 0 ? up[i] : down[i]) += v;
            } else {
                hi = std::max(hi, v);
                lo = std::min(lo, v);
            }
        }
    }
    if (multiBar_ == TMultiBar::mbStacked)
        for (size_t i = 0; i < xs.size(); ++i) {
            hi = std::max(hi, up[i]);
            lo = std::min(lo, down[i]);
        }
    // With no points or only zeros both limits are 0; the scale then runs from 0 to 1, as the step
    // search needs a range that is not empty.
    if (hi == lo) hi = lo + 1;
    chart->addSeries(bars);

    auto* bottom = new QBarCategoryAxis;
    // Category texts must differ for Qt; an invisible suffix keeps equal ones apart.
    std::set<QString> used;
    // Two parallel lists: categories holds the distinct names for Qt, while texts holds what is
    // drawn. Three labels "A" stay three plain "A" in texts, but get zero, one and two invisible
    // characters in categories.
    QStringList categories, texts;
    for (const std::string& l : labels) {
        QString text = QString::fromStdString(l);
        texts << text;
        while (used.count(text)) text += QChar(0x200B);
        used.insert(text);
        categories << text;
    }
    bottom->append(categories);
    // ChartWidget writes these labels itself, so Qt's own would be drawn twice.
    bottom->setLabelsVisible(false);
    bottom->setGridLineVisible(false);
    chart->addAxis(bottom, Qt::AlignBottom);
    // Qt attaches an axis only when both it and the series already belong to the chart, hence the
    // order of these calls.
    bars->attachAxis(bottom);

    auto* left = new QValueAxis;
    left->setLabelFormat("%.3g");
    // Set before SetValueRange, which measures this font to decide how many steps fit.
    left->setLabelsFont(leftAxis_.LabelsFont.ToQFont());
    left->setTickType(QValueAxis::TicksDynamic);
    // Ticks are counted from 0 in whole intervals, so zero gets a tick and the others fall on the
    // multiples chosen by FitValueSteps.
    left->setTickAnchor(0);
    view_->SetValueRange(left, lo, hi);
    QLocale numbers = FormatSettings().DecimalSeparator == ',' && !commaLocale_.empty()
                          ? QLocale(QString::fromStdString(commaLocale_))
                          : QLocale::c();
    // Large numbers are written without thousands separators, whichever locale is used.
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    chart->setLocale(numbers);
    // Without this the axis labels would ignore the locale set on the chart.
    chart->setLocalizeNumbers(true);
    chart->addAxis(left, Qt::AlignLeft);
    bars->attachAxis(left);

    // Replaces the label texts by the x values for this style alone; the other styles keep the
    // points' labels. The hidden categories need no change.
    if (bottomAxis_.LabelStyle == TAxisLabelStyle::talValue)
        for (size_t i = 0; i < xs.size(); ++i)
            texts[static_cast<qsizetype>(i)] = QString::number(xs[i], 'g', 15);
    // Comes after the axes are in place, because it sets the margins and positions the texts
    // against the resulting plot area.
    view_->SetDecorations(texts, bottomAxis_.LabelsFont.ToQFont(),
                          QString::fromStdString(bottomAxis_.Title),
                          bottomAxis_.TitleFont.ToQFont(), QString::fromStdString(leftAxis_.Title),
                          leftAxis_.TitleFont.ToQFont(), bottomAxis_.LabelsAngle);

    chart->setPlotAreaBackgroundVisible(backWallFilled_);
    view_->update();
}
