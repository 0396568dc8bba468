#pragma once
// The security-profile window: the assessment matrix as bar charts, and the
// generalized indicator of the system's security level.
#include <cstdint>
#include <string>

#include "platform/runtime/SysUtils.h"
#include "platform/ui/Forms.h"

class TRadioGroup;
class TChart;
class TBarSeries;
class TTable;

class TProfil_Form : public TForm {
  public:
    explicit TProfil_Form(TComponent* owner);
    ~TProfil_Form() override;

    TRadioGroup* RadioGroup1 = nullptr;
    TChart* Chart1 = nullptr;
    TBarSeries* Series1 = nullptr;
    TBarSeries* Series2 = nullptr;
    TTable* Table = nullptr;
    TBarSeries* Series3 = nullptr;
    TBarSeries* Series4 = nullptr;
    TBarSeries* Series5 = nullptr;

    void FormCreate(TObject* Sender);
    void FormActivate(TObject* Sender);
    void RadioGroup1Click(TObject* Sender);

  private:
    // Builds the components from the stored layout and binds their events.
    void LoadLayout();
};

extern TProfil_Form* Profil_Form;

// Directions 1..5 by requirement items 1..28 (k = 4*(stage-1)+base); index 0 unused.
constexpr int kDirections = 5;
constexpr int kItems = 28;
extern int32_t LabelCodes[kDirections + 1][kItems + 1];
extern double AchievedValues[kDirections + 1][kItems + 1];
extern double RequiredValues[kDirections + 1][kItems + 1];
extern double QualitativeValues[kDirections + 1][kItems + 1];

// The importance-weighted sum of the achieved values, each term and each partial sum
// in extended precision, every sum stored back as a double.
double WeightedLevel(const double (&achieved)[kDirections + 1][kItems + 1],
                     const int32_t (&baseKoef)[5], const int32_t (&stageKoef)[8],
                     const int32_t (&dirKoef)[6]);
// The share of met requirements among the 140, in extended precision.
long double FulfilledShare(const double (&qualitative)[kDirections + 1][kItems + 1]);
// The chart title of the whole-system mode.
std::string IndicatorTitle(double weightedLevel, long double fulfilledShare,
                           const TFormatSettings& fs = FormatSettings());
