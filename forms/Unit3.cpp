// Stored layout of the security-profile window.
#include "src/Unit3.h"
#include "platform/chart/Chart.h"
#include "platform/data/DB.h"
#include "platform/ui/StdCtrls.h"

namespace {
// Builds a window with a bar chart above a row of three radio items. NewSeries makes the five
// series and hangs them on the chart; two start visible and three hidden, and the layout gives
// none of them any points. Table is created without a table name and is not opened here. Creation,
// activation and a radio click are passed on to the form's methods.
TFont Arial(int height) {
    return TFont{"Arial", height, false};
}

// One flag sets both visibility and the legend entry, so a series that starts hidden leaves no
// stray title in the legend. Code that shows it later has to switch on both.
TBarSeries* NewSeries(TComponent* owner, TChart* chart, const char* name, const QColor& color,
                      const char* title, bool active) {
    auto* s = new TBarSeries(owner);
    s->SetName(name);
    s->SetSeriesColor(color);
    s->SetTitle(title);
    s->SetActive(active);
    s->SetShowInLegend(active);
    // Full bar width and no side margins leave no gaps, which gives many requirements room in a
    // narrow chart.
    s->SetBarWidthPercent(100);
    s->SetSideMargins(false);
    s->SetMarksVisible(false);
    s->SetMultiBar(TMultiBar::mbSide);
    s->SetParentChart(chart);
    return s;
}
}  // namespace

void TProfil_Form::LoadLayout() {
    SetName("Profil_Form");
    SetCaption("Профиль защиты");
    SetBorderStyle(TBorderStyle::bsSingle);
    SetStoredPlace(145, 49);
    SetFont(Arial(15));
    SetClientSize(574, 212);

    RadioGroup1 = new TRadioGroup(this);
    RadioGroup1->SetName("RadioGroup1");
    RadioGroup1->SetFont(Arial(13));
    // Along the whole bottom edge.
    RadioGroup1->SetBounds(0, 212 - 38, 574, 38);
    RadioGroup1->SetColumns(3);
    RadioGroup1->SetItems({"Количественный", "Качественный", "Система в целом"});
    RadioGroup1->SetItemIndex(0);
    RadioGroup1->SetParent(this);
    RadioGroup1->OnClick = [this](TObject* s) { RadioGroup1Click(s); };

    Chart1 = new TChart(this);
    Chart1->SetName("Chart1");
    // The chart ends at 180 while the radio group starts at 212 - 38 = 174, so they overlap by 6
    // pixels.
    Chart1->SetBounds(0, 0, 573, 180);
    Chart1->SetParent(this);
    Chart1->SetAnchors(akLeft | akTop | akRight | akBottom);
    Chart1->SetTitleFont(Arial(12));
    Chart1->SetTitleLines({""});
    Chart1->SetMargins(1);
    Chart1->SetChart3DPercent(5);
    Chart1->SetBackWallFilled(false);
    // Sizes chosen so that 28 rotated codes and both axis titles stay readable in a
    // chart of 573 x 180 pixels.
    TChartAxis bottom;
    bottom.LabelsFont = Arial(10);
    bottom.TitleFont = Arial(11);
    bottom.Title = "Перечень требований";
    // Labels come from the text stored with the points, not from their numeric positions.
    bottom.LabelStyle = TAxisLabelStyle::talText;
    bottom.LabelsAngle = 90;
    // Zero separation turns off the overlap check, so no label is dropped for lack of space.
    bottom.LabelsSeparation = 0;
    Chart1->SetBottomAxis(bottom);
    TChartAxis left;
    left.LabelsFont = Arial(10);
    left.TitleFont = Arial(11);
    left.Title = "Степень выполнения";
    left.LabelStyle = TAxisLabelStyle::talValue;
    Chart1->SetLeftAxis(left);
    Chart1->SetLegendAlignment(TLegendAlignment::laTop);
    Chart1->SetLegendFont(Arial(11));
    Chart1->SetCommaLocale("ru_RU");
    // The group's frame stays whole over the chart's lowest pixels.
    RadioGroup1->Widget()->raise();

    // Series attached to the same chart stand side by side in the order of these calls, so red
    // comes before blue.
    Series1 = NewSeries(this, Chart1, "Series1", clRed, "Достигнутый", true);
    Series2 = NewSeries(this, Chart1, "Series2", clBlue, "Требуемый", true);

    Table = new TTable(this);
    Table->SetName("Table");

    Series3 = NewSeries(this, Chart1, "Series3", clYellow, "Качественный3", false);
    Series4 = NewSeries(this, Chart1, "Series4", clLime, "Качественный4", false);
    Series5 = NewSeries(this, Chart1, "Series5", clOlive, "Качественный5", false);

    OnCreate = [this](TObject* s) { FormCreate(s); };
    // Activation can come many times in the life of the window, creation once, so FormActivate
    // must bear being repeated.
    OnActivate = [this](TObject* s) { FormActivate(s); };
}
