/*
 * Reads the assessment matrix from the table into shared arrays and draws it as bar charts in
 * three modes, the last with the system-wide indicator in its title. FormCreate opens the table,
 * FormActivate fills the arrays, and RadioGroup1Click draws from the arrays alone, so a change of
 * mode reads no table. The direction in view comes from the main window's tab, the weights from
 * the coefficient arrays that window's unit defines.
 */
#include "src/Unit3.h"

#include "platform/chart/Chart.h"
#include "platform/data/DB.h"
#include "platform/runtime/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "src/Unit1.h"

TProfil_Form* Profil_Form = nullptr;

int32_t LabelCodes[kDirections + 1][kItems + 1] = {};
double AchievedValues[kDirections + 1][kItems + 1] = {};
double RequiredValues[kDirections + 1][kItems + 1] = {};
double QualitativeValues[kDirections + 1][kItems + 1] = {};

TProfil_Form::TProfil_Form(TComponent* owner) : TForm(owner) {
    LoadLayout();
}

TProfil_Form::~TProfil_Form() {
    // The components go while the form is whole.
    DestroyComponents();
}

// For stage 3, direction 2, base 4 the index is 4 * 2 + 4 = 12 and the code is 324: stage,
// direction and base read as digits.
void TProfil_Form::FormCreate(TObject*) {
    // The codes first: they label the bars even when the table cannot be opened.
    for (int d = 1; d <= kDirections; ++d)
        for (int s = 1; s <= 7; ++s)
            for (int b = 1; b <= 4; ++b) LabelCodes[d][4 * (s - 1) + b] = 100 * s + 10 * d + b;
    Table->Close();
    Table->SetTableName(GetCurrentDir() + "\\data.db");
    Table->Open();
}

// Rows are matched by position: the first seven records must stand in stage order, as no name or
// key is checked. Fields are found by number, achieved in 1..20 and required in 21..40, so
// direction 2, base 3 uses fields 7 and 27.
void TProfil_Form::FormActivate(TObject* Sender) {
    Table->Refresh();
    for (int d = 1; d <= kDirections; ++d) {
        // The stage loop has moved the cursor down seven records, so each direction starts again
        // from the top.
        Table->First();
        for (int s = 1; s <= 7; ++s) {
            for (int b = 1; b <= 4; ++b) {
                int k = 4 * (s - 1) + b;
                int field = 4 * (d - 1) + b;
                AchievedValues[d][k] = Table->FieldByName(IntToStr(field))->AsFloat();
                RequiredValues[d][k] = Table->FieldByName(IntToStr(field + 20))->AsFloat();
                // Equality counts as met, so a cell with nothing achieved and nothing required
                // gives 1.0.
                QualitativeValues[d][k] = AchievedValues[d][k] >= RequiredValues[d][k] ? 1.0 : 0.0;
            }
            Table->Next();
        }
    }
    RadioGroup1Click(Sender);
}

namespace {
TTabControl* MainTabs() {
    if (!Form1 || !Form1->TabControl1) throw EInvalidOperation("The main window is not available");
    return Form1->TabControl1;
}
}  // namespace

void TProfil_Form::RadioGroup1Click(TObject*) {
    // The modes use different numbers of series, so all five are emptied and hidden first;
    // otherwise bars of the previous mode would remain.
    for (int p = 0; p < 5; ++p) {
        TChartSeries* s = Chart1->Series(p);
        s->Clear();
        s->SetActive(false);
        s->SetShowInLegend(false);
    }
    // Undoes the stacking that mode 2 leaves behind.
    if (auto* bar = dynamic_cast<TBarSeries*>(Chart1->Series(0)))
        bar->SetMultiBar(TMultiBar::mbSide);

    switch (RadioGroup1->ItemIndex()) {
        case 0: {
            // If this throws, the series are already cleared and the chart stays blank.
            TTabControl* tabs = MainTabs();
            int d = tabs->TabIndex() + 1;
            for (int k = 1; k <= kItems; ++k) {
                Series1->AddXY(k, AchievedValues[d][k]);
                Series2->AddXY(k, RequiredValues[d][k]);
                // Points count from 0 while items count from 1, and the point must be added before
                // it can be labelled.
                Series1->SetXLabel(k - 1, IntToStr(LabelCodes[d][k]));
            }
            Series1->SetActive(true);
            Series2->SetActive(true);
            Series1->SetTitle("Достигнутый");
            Series2->SetTitle("Требуемый");
            Series1->SetShowInLegend(true);
            Series2->SetShowInLegend(true);
            Chart1->SetTitleText(tabs->Tabs().at(tabs->TabIndex()));
            break;
        }
        case 1: {
            TTabControl* tabs = MainTabs();
            int d = tabs->TabIndex() + 1;
            for (int k = 1; k <= kItems; ++k) {
                Series1->AddXY(k, QualitativeValues[d][k]);
                Series1->SetXLabel(k - 1, IntToStr(LabelCodes[d][k]));
            }
            Series1->SetActive(true);
            Chart1->SetTitleText(tabs->Tabs().at(tabs->TabIndex()));
            break;
        }
        // Each direction adds a fifth to an item's stacked bar: met in three of five, it reaches
        // 0.6. The labels are those of direction 1, so their middle digit is 1 for the whole
        // stack.
        case 2: {
            TTabControl* tabs = MainTabs();
            for (int k = 1; k <= kItems; ++k) {
                for (int e = 1; e <= kDirections; ++e)
                    Chart1->Series(e - 1)->AddXY(
                        k,
                        static_cast<double>(static_cast<long double>(QualitativeValues[e][k]) / 5));
                Series1->SetXLabel(k - 1, IntToStr(LabelCodes[1][k]));
            }
            for (int p = 0; p < 5; ++p) {
                TChartSeries* s = Chart1->Series(p);
                s->SetTitle(tabs->Tabs().at(p));
                s->SetActive(true);
                s->SetShowInLegend(true);
            }
            if (auto* bar = dynamic_cast<TBarSeries*>(Chart1->Series(0)))
                bar->SetMultiBar(TMultiBar::mbStacked);
            // The coefficients are read at drawing time, so changed ones show only after the next
            // redraw.
            double level = WeightedLevel(AchievedValues, BaseKoef, StageKoef, DirKoef);
            long double share = FulfilledShare(QualitativeValues);
            Chart1->SetTitleText(IndicatorTitle(level, share));
            break;
        }
        default:
            break;  // no item selected: the chart stays empty, its title as it was
    }
}

// Each weight is a per cent, hence the three divisions by 100: 0.8 achieved with weights 25, 15
// and 20 adds 0.006. When each coefficient group sums to 100 and every cell is 1, the level comes
// to about 1.
double WeightedLevel(const double (&achieved)[kDirections + 1][kItems + 1],
                     const int32_t (&baseKoef)[5], const int32_t (&stageKoef)[8],
                     const int32_t (&dirKoef)[6]) {
    double level = 0;
    for (int d = 1; d <= kDirections; ++d)
        for (int k = 1; k <= kItems; ++k) {
            // Reverses k = 4 * (s - 1) + b: item 12 gives base 4, stage 3.
            int b = (k - 1) % 4 + 1;
            int s = (k - 1) / 4 + 1;
            // Left to right in extended precision; only the running sum is a double.
            long double t = static_cast<long double>(baseKoef[b]) * achieved[d][k];
            t = t / 100;
            t = t * stageKoef[s];
            t = t / 100;
            t = t * dirKoef[d];
            t = t / 100;
            long double sum = static_cast<long double>(level) + t;
            level = static_cast<double>(sum);
        }
    return level;
}

long double FulfilledShare(const double (&qualitative)[kDirections + 1][kItems + 1]) {
    int met = 0;
    for (int d = 1; d <= kDirections; ++d)
        for (int k = 1; k <= kItems; ++k)
            if (qualitative[d][k] > 0) ++met;
    // The divisor is 5 directions by 28 items written out, so it must change with kDirections or
    // kItems; 70 met gives 0.5.
    return static_cast<long double>(met) / 140;
}

std::string IndicatorTitle(double weightedLevel, long double fulfilledShare,
                           const TFormatSettings& fs) {
    return "Обобщенный показатель уровня защищенности ИС: качественный " +
           FloatToStrF(weightedLevel, TFloatFormat::ffFixed, 4, 2, fs) + "; количественный " +
           FloatToStrF(fulfilledShare, TFloatFormat::ffFixed, 4, 2, fs);
}
