/*
 * Checks a bar chart component from its data to what Qt draws: series order, point order, legend,
 * arrangement, value scale, fonts, deferred redraw and anchoring. Most tests share a fixture that
 * attaches five series to one chart; they change the series or the chart, then read the
 * component's own answers or inspect the Qt chart behind it. Changes reach the Qt chart only with
 * a redraw, so a test forces one, or lets the event loop run, before it looks at bars or axes. The
 * anchoring test builds its own chart inside a plain widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <memory>

#include "platform/chart/Chart.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace {

// A chart with five bar series in the profile window's colours, all active and
// flagged for the legend, titled S1..S5.
class ChartTest : public ::testing::Test {
  protected:
    // The chart and the series are created with this owner and freed with it, so the raw pointers
    // below need no delete.
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    TChart* chart = new TChart(owner.get());
    TBarSeries* s[5];

    void SetUp() override {
        const QColor colors[5] = {clRed, clBlue, clYellow, clLime, clOlive};
        for (int i = 0; i < 5; ++i) {
            s[i] = new TBarSeries(owner.get());
            s[i]->SetSeriesColor(colors[i]);
            s[i]->SetTitle("S" + std::to_string(i + 1));
            s[i]->SetParentChart(chart);
        }
    }

    // Sets both flags on all five series, so each call replaces the previous choice. The lists
    // hold indexes 0 to 4 and are independent: a series may be flagged while inactive.
    void Only(std::initializer_list<int> active, std::initializer_list<int> flagged) {
        for (int i = 0; i < 5; ++i) {
            s[i]->SetActive(std::find(active.begin(), active.end(), i) != active.end());
            s[i]->SetShowInLegend(std::find(flagged.begin(), flagged.end(), i) != flagged.end());
        }
    }

    std::vector<std::string> LegendTexts() const {
        std::vector<std::string> out;
        for (const TLegendEntry& e : chart->LegendEntries()) out.push_back(e.Text);
        return out;
    }

    // Repaints first, so pending changes are included. All active series are expected as bar sets
    // of one Qt series. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value; callers get null when nothing was drawn.
    QAbstractBarSeries* DrawnBars() {
        chart->Repaint();
        auto list = chart->QtChart()->series();
        EXPECT_EQ(list.size(), 1);
        return list.isEmpty() ? nullptr : qobject_cast<QAbstractBarSeries*>(list.front());
    }
    // Reads the axis left by the last redraw and does not repaint, so call DrawnBars or Repaint
    // first.
    QValueAxis* DrawnValueAxis() {
        auto axes = chart->QtChart()->axes(Qt::Vertical);
        return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.front());
    }
    QStringList DrawnCategories() {
        auto axes = chart->QtChart()->axes(Qt::Horizontal);
        auto* a = axes.isEmpty() ? nullptr : qobject_cast<QBarCategoryAxis*>(axes.front());
        return a ? a->categories() : QStringList{};
    }
};

TEST_F(ChartTest, SeriesArePlacedInTheOrderTheyAreAttached) {
    ASSERT_EQ(chart->SeriesCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(chart->Series(i), s[i]);
    EXPECT_EQ(chart->Series(5), nullptr);
    // Detaching closes the gap: s[2] moves from place 2 to place 1. With s[4] deleted as well,
    // three of the five remain.
    s[1]->SetParentChart(nullptr);
    EXPECT_EQ(chart->Series(1), s[2]);
    delete s[4];
    EXPECT_EQ(chart->SeriesCount(), 3);
}

TEST_F(ChartTest, PointsStayInAscendingXAndPositionsFollow) {
    TBarSeries* a = s[0];
    for (int k = 1; k <= 28; ++k) EXPECT_EQ(a->AddXY(k, k / 10.0), k - 1);
    // A smaller x goes before the larger ones, an equal one after its equals.
    EXPECT_EQ(a->AddXY(0.5, 9), 0);
    // The 0.5 inserted at the front moved x = 3 from position 2 to 3, so its equal lands at 4. The
    // older point keeps Y = 3 / 10.0 = 0.3 at position 3.
    EXPECT_EQ(a->AddXY(3, 7), 4);
    ASSERT_EQ(a->Count(), 30);
    EXPECT_EQ(a->Points()[3].Y, 0.3);
    EXPECT_EQ(a->Points()[4].Y, 7);

    a->SetXLabel(29, "728");
    EXPECT_EQ(a->XLabel(29), "728");
    // With 30 points the valid positions are 0 to 29; 30 and -1 are the nearest ones outside.
    EXPECT_THROW(a->SetXLabel(30, "x"), Exception);
    EXPECT_THROW(a->XLabel(-1), Exception);

    a->Clear();
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(a->AddXY(5, 1), 0);
    EXPECT_EQ(a->XLabel(0), "");  // no label survives a clear
}

TEST_F(ChartTest, LegendFollowsActiveSeriesAndTheirFlags) {
    struct Case {
        std::initializer_list<int> active, flagged;
        std::vector<std::string> legend;
    };
    // A title is listed only for a series that is both active and flagged. In the third case
    // active {0, 2, 4} and flagged {2, 3} share only index 2, which gives S3.
    const Case cases[] = {
        {{0, 1}, {0, 1}, {"S1", "S2"}},
        {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {"S1", "S2", "S3", "S4", "S5"}},
        {{0, 2, 4}, {2, 3}, {"S3"}},  // inactive flagged ones do not count
        {{0, 1}, {}, {}},
        {{0}, {}, {}},  // a lone unflagged series: no legend
        {{}, {0, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        Only(c.active, c.flagged);
        EXPECT_EQ(LegendTexts(), c.legend);
    }
    // A lone flagged series lists its points by label.
    Only({1}, {1});
    s[1]->AddXY(1, 0.5, "111");
    s[1]->AddXY(2, 0.25, "112");
    EXPECT_EQ(LegendTexts(), (std::vector<std::string>{"111", "112"}));
    EXPECT_EQ(chart->LegendEntries()[0].Color, clBlue);
}

TEST_F(ChartTest, ArrangementSetThroughOneSeriesHoldsForAll) {
    EXPECT_EQ(chart->MultiBar(), TMultiBar::mbSide);
    s[0]->SetMultiBar(TMultiBar::mbStacked);
    EXPECT_EQ(chart->MultiBar(), TMultiBar::mbStacked);
    EXPECT_EQ(s[4]->MultiBar(), TMultiBar::mbStacked);
    // The arrangement also decides the class of the Qt series, so a redraw must replace the drawn
    // series and not merely restyle it.
    EXPECT_EQ(DrawnBars()->type(), QAbstractSeries::SeriesTypeStackedBar);
    s[3]->SetMultiBar(TMultiBar::mbSide);
    EXPECT_EQ(s[0]->MultiBar(), TMultiBar::mbSide);
    EXPECT_EQ(DrawnBars()->type(), QAbstractSeries::SeriesTypeBar);
}

TEST_F(ChartTest, DrawingHoldsTheActiveSeriesWithTheirColoursAndSlots) {
    Only({0, 2}, {0, 2});
    for (int k = 1; k <= 28; ++k) {
        s[0]->AddXY(k, 0.5);
        // Points are added in ascending x, so x = k sits at position k - 1; the labels run from
        // 101 to 128.
        s[0]->SetXLabel(k - 1, std::to_string(100 + k));
        s[2]->AddXY(k, k == 3 ? 1.0 : 0.0);
    }
    s[1]->AddXY(40, 1);  // inactive: neither a bar nor a slot
    s[0]->SetBarWidthPercent(100);

    QAbstractBarSeries* bars = DrawnBars();
    ASSERT_TRUE(bars);
    EXPECT_DOUBLE_EQ(bars->barWidth(), 1.0);
    ASSERT_EQ(bars->count(), 2);
    EXPECT_EQ(bars->barSets()[0]->color(), clRed);
    EXPECT_EQ(bars->barSets()[1]->color(), clYellow);
    // Only x = 3 was given 1.0 in this series, and slots count from 0, hence slot 2.
    EXPECT_EQ(bars->barSets()[1]->at(2), 1.0);
    EXPECT_EQ(bars->barSets()[1]->count(), 28);
    EXPECT_EQ(DrawnCategories().size(), 28);
    std::vector<std::string> drawn = chart->DrawnLabels();
    ASSERT_EQ(drawn.size(), 28u);  // every label written whole, in slot order
    EXPECT_EQ(drawn.front(), "101");
    EXPECT_EQ(drawn.back(), "128");
}

TEST_F(ChartTest, SlotsWithoutOrWithEqualLabelsAllGetTheirPlace) {
    Only({0}, {});
    s[0]->AddXY(1, 1, "7");
    s[0]->AddXY(2, 1, "7");
    s[0]->AddXY(3, 1);
    s[0]->AddXY(4, 1);
    EXPECT_EQ(chart->CategoryLabels(), (std::vector<std::string>{"7", "7", "", ""}));
    chart->Repaint();
    // QBarCategoryAxis keeps its categories distinct, so passing it "7", "7", "", "" unchanged
    // would lose slots. Four categories show that every slot survived; the visible texts are
    // compared separately.
    EXPECT_EQ(DrawnCategories().size(), 4);
    EXPECT_EQ(chart->DrawnLabels(), chart->CategoryLabels());
}

TEST_F(ChartTest, ValueScaleAlwaysIncludesZero) {
    struct Case {
        TMultiBar arrangement;
        std::vector<double> ys;  // one point per active series S1, S2 at x = 1
        bool wantZeroInside;
    };
    Only({0, 1}, {});
    const Case cases[] = {
        {TMultiBar::mbSide, {0.6, 0.8}, true},
        {TMultiBar::mbSide, {-0.3, -0.5}, true},
        {TMultiBar::mbSide, {0, 0}, true},
        {TMultiBar::mbStacked, {0.6, 0.8}, true},
    };
    for (const Case& c : cases) {
        // Without clearing, the new point at x = 1 would be inserted after the previous case's
        // point instead of replacing it.
        s[0]->Clear();
        s[1]->Clear();
        s[0]->AddXY(1, c.ys[0]);
        s[1]->AddXY(1, c.ys[1]);
        chart->SetMultiBar(c.arrangement);
        DrawnBars();
        QValueAxis* axis = DrawnValueAxis();
        ASSERT_TRUE(axis);
        EXPECT_LE(axis->min(), 0);
        EXPECT_GE(axis->max(), 0);
        // Strict, so that the case with both values at 0 still gets a scale of some height.
        EXPECT_LT(axis->min(), axis->max());
        // For stacked bars these bounds would pass with a scale ending at 0.8. The check after the
        // loop asks for the pile, 0.6 + 0.8 = 1.4, and reads the axis of the last case, so the
        // stacked case must stay last.
        for (double y : c.ys) {
            EXPECT_LE(axis->min(), y);
            EXPECT_GE(axis->max(), y);
        }
    }
    // Stacked, the scale reaches the pile's top.
    EXPECT_GE(DrawnValueAxis()->max(), 1.4);
}

TEST_F(ChartTest, ValueAxisTakesTheFontsAndTheCommaLocaleItIsGiven) {
    struct Case {
        char separator;
        std::string commaLocale;
        QChar wantPoint;
    };
    const Case cases[] = {
        {',', "ru_RU", ','},
        {'.', "ru_RU", '.'},
        {',', "", '.'},  // no locale given: plain C numbers
    };
    // The separator is a setting of the whole process, so it is saved here and put back at the
    // end.
    const char saved = FormatSettings().DecimalSeparator;
    Only({0}, {});
    s[0]->AddXY(1, 0.5);
    TChartAxis left;
    left.LabelsFont = TFont{"Arial", 9, false};
    chart->SetLeftAxis(left);
    for (const Case& c : cases) {
        FormatSettings().DecimalSeparator = c.separator;
        // The comma locale takes effect only when the separator is a comma: with '.' the chart
        // keeps a point even though ru_RU is given.
        chart->SetCommaLocale(c.commaLocale);
        DrawnBars();
        EXPECT_EQ(chart->QtChart()->locale().decimalPoint(), c.wantPoint) << c.separator;
        ASSERT_TRUE(DrawnValueAxis());
        EXPECT_EQ(DrawnValueAxis()->labelsFont().pixelSize(), 9);
    }
    FormatSettings().DecimalSeparator = saved;
}

TEST_F(ChartTest, ChangesAreDrawnOnTheNextTurnOfTheEventLoop) {
    // Draws what SetUp left pending, so the redraw awaited below can only come from the changes
    // that follow.
    chart->Repaint();
    Only({0, 1}, {0, 1});
    s[0]->AddXY(1, 1);
    chart->SetTitleText("Заголовок");
    EXPECT_TRUE(chart->RedrawPending());
    QApplication::processEvents();
    EXPECT_FALSE(chart->RedrawPending());
    EXPECT_EQ(chart->QtChart()->series().size(), 1);
    auto* title = chart->Widget()->findChild<QWidget*>("title");
    ASSERT_TRUE(title);
    // The chart's widget is never shown here, so isVisible would be false in any case; isVisibleTo
    // tells whether the title would appear once the chart does.
    EXPECT_TRUE(title->isVisibleTo(chart->Widget()));

    // A single empty line counts as no title, and with no flagged series the legend is hidden too.
    chart->SetTitleLines({""});
    Only({0}, {});
    chart->Repaint();
    EXPECT_FALSE(title->isVisibleTo(chart->Widget()));
    EXPECT_FALSE(chart->Widget()->findChild<QWidget*>("legend")->isVisibleTo(chart->Widget()));
}

TEST(ChartAnchors, AnchoredToAllEdgesTheChartGrowsWithItsParent) {
    auto owner = std::make_unique<TComponent>(nullptr);
    QWidget parent;
    parent.resize(574, 212);
    auto* chart = new TChart(owner.get());
    chart->Widget()->setParent(&parent);
    chart->SetBounds(0, 0, 573, 180);
    // The anchors keep the gaps that the bounds leave at this moment: 574 - 573 = 1 on the right
    // and 212 - 180 = 32 at the bottom. At 800 by 400 this gives 799 by 368, so bounds and anchors
    // must be set before the parent is resized.
    chart->SetAnchors(akLeft | akTop | akRight | akBottom);
    parent.resize(800, 400);
    QApplication::sendPostedEvents();
    // Qt holds back the resize event of a hidden widget until it is shown, so the sizes are
    // checked only after this and a turn of the event loop.
    parent.show();
    QApplication::processEvents();
    EXPECT_EQ(chart->Width(), 799);
    EXPECT_EQ(chart->Height(), 368);
    EXPECT_EQ(chart->Widget()->geometry(), QRect(0, 0, 799, 368));
}

}  // namespace
