// The generalized indicator: the weighted level and the share of met requirements,
// as the whole-system chart's title shows them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "src/Unit3.h"

namespace {

// Checks the indicator arithmetic of WeightedLevel, FulfilledShare and IndicatorTitle on matrices
// built in memory, without a window or a table. Matrices and coefficients count from 1 and leave
// index 0 at zero, so a cell sits at [direction][item]. Results are compared mostly as two-decimal
// text, because the cases near a rounding boundary differ only in the last bits.
struct Matrix {
    double v[kDirections + 1][kItems + 1] = {};
};

// The defaults are percentages, and each of the three sets adds up to 100. Stage 7 weighs 10, the
// other stages 15.
struct Koef {
    int32_t base[5] = {0, 25, 25, 25, 25};
    int32_t dir[6] = {0, 20, 20, 20, 20, 20};
    int32_t stage[8] = {0, 15, 15, 15, 15, 15, 15, 10};
};

TFormatSettings Separator(char c) {
    TFormatSettings fs;
    fs.DecimalSeparator = c;
    return fs;
}

// The point is fixed here, so the expected strings don't depend on the global format settings.
std::string Fixed(long double v) {
    return FloatToStrF(v, TFloatFormat::ffFixed, 4, 2, Separator('.'));
}

Matrix Achieved(std::vector<std::pair<int, int>> cells, double value = 1.0) {
    Matrix m;
    for (auto [d, k] : cells) m.v[d][k] = value;
    return m;
}

TEST(Indicator, WeightedLevelShowsAsTheExtendedArithmeticRoundsIt) {
    struct Case {
        const char* what;
        Matrix achieved;
        Koef koef;
        const char* shown;
    };
    Matrix all;
    for (int d = 1; d <= 5; ++d)
        for (int k = 1; k <= 28; ++k) all.v[d][k] = 1.0;
    Matrix mixed;
    for (int k = 1; k <= 28; ++k) mixed.v[1][k] = 0.60;
    for (int k = 25; k <= 28; ++k) mixed.v[3][k] = 1.00;
    Koef halfBase;
    int32_t b[5] = {0, 50, 50, 0, 0}, d[6] = {0, 100, 0, 0, 0, 0},
            s[8] = {0, 100, 0, 0, 0, 0, 0, 0};
    std::copy(b, b + 5, halfBase.base);
    std::copy(d, d + 6, halfBase.dir);
    std::copy(s, s + 8, halfBase.stage);

    // One cell weighs base * stage * direction: 25% * 15% * 20% = 0.0075, or 0.005 in stage 7
    // (items 25 to 28). The four-cell case therefore adds up to 0.025 on paper, the two-cell case
    // to 0.015. The mixed case is 0.6 * 20% + 10% * 20% = 0.14.
    const Case cases[] = {
        {"all achieved", all, Koef{}, "1.00"},
        {"direction 1 at 0.60, four cells of direction 3", mixed, Koef{}, "0.14"},
        {"just below 0.025", Achieved({{1, 1}, {1, 25}, {1, 26}, {2, 1}}), Koef{}, "0.02"},
        {"just below 0.015", Achieved({{1, 1}, {1, 2}}), Koef{}, "0.01"},
        {"exactly 0.125", Achieved({{1, 1}}, 0.25), halfBase, "0.13"},
        {"nothing achieved", Matrix{}, Koef{}, "0.00"},
    };
    for (const Case& c : cases) {
        // The coefficient order is base, stage, direction, unlike the member order in Koef.
        double level = WeightedLevel(c.achieved.v, c.koef.base, c.koef.stage, c.koef.dir);
        EXPECT_EQ(Fixed(level), c.shown) << c.what;
    }

    // With all values 1 the sum ends just below 1.
    EXPECT_LT(WeightedLevel(all.v, Koef{}.base, Koef{}.stage, Koef{}.dir), 1.0);
}

TEST(Indicator, DoublesWouldShowTheQuarterCaseOtherwise) {
    // The same four terms in double arithmetic end on the double above 0.025.
    Koef k;
    Matrix m = Achieved({{1, 1}, {1, 25}, {1, 26}, {2, 1}});
    double inDoubles = 0;
    for (int d = 1; d <= 5; ++d)
        for (int i = 1; i <= 28; ++i) {
            // Item 26 gives base 2 and stage 7.
            int b = (i - 1) % 4 + 1, s = (i - 1) / 4 + 1;
            inDoubles += k.base[b] * m.v[d][i] / 100 * k.stage[s] / 100 * k.dir[d] / 100;
        }
    EXPECT_EQ(Fixed(inDoubles), "0.03");
    EXPECT_LT(WeightedLevel(m.v, k.base, k.stage, k.dir), inDoubles);
}

TEST(Indicator, NegativeCoefficientsRoundTowardsTheSign) {
    // Base 1 at -4 with everything else on one cell: the level is -0.004 or -0.006.
    for (auto [base, shown] : {std::pair{-4, "0.00"}, std::pair{-6, "-0.01"}}) {
        Koef k;
        // Base 2 takes the rest up to 100 but meets a zero cell, so base 1 alone decides the
        // level.
        int32_t b[5] = {0, base, 100 - base, 0, 0}, d[6] = {0, 100, 0, 0, 0, 0},
                s[8] = {0, 100, 0, 0, 0, 0, 0, 0};
        std::copy(b, b + 5, k.base);
        std::copy(d, d + 6, k.dir);
        std::copy(s, s + 8, k.stage);
        Matrix m = Achieved({{1, 1}}, 0.1);
        EXPECT_EQ(Fixed(WeightedLevel(m.v, k.base, k.stage, k.dir)), shown) << base;
    }
}

TEST(Indicator, ShareCountsMetRequirementsOfAllDirections) {
    for (auto [met, shown] :
         {std::pair{0, "0.00"}, {7, "0.05"}, {17, "0.12"}, {139, "0.99"}, {140, "1.00"}}) {
        Matrix q;
        int n = 0;
        // n runs on across directions: 139 fills directions 5 to 2 with 112 cells and puts 27 into
        // direction 1.
        for (int d = 5; d >= 1; --d)  // spread over the directions, from the last
            for (int k = 1; k <= 28 && n < met; ++k, ++n) q.v[d][k] = 1.0;
        EXPECT_EQ(Fixed(FulfilledShare(q.v)), shown) << met;
    }
    Matrix q;
    q.v[2][5] = 0.2;   // counts: greater than 0
    q.v[3][6] = -1.0;  // does not
    EXPECT_EQ(FulfilledShare(q.v), 1.0L / 140);
}

TEST(Indicator, TitleJoinsBothNumbersInTheLocalesFormat) {
    const std::string head = "Обобщенный показатель уровня защищенности ИС: качественный ";
    // 1.0 - 1e-16 is the largest double below 1, and must still show as 1.00.
    EXPECT_EQ(IndicatorTitle(1.0 - 1e-16, 1.0L, Separator('.')),
              head + "1.00; количественный 1.00");
    EXPECT_EQ(IndicatorTitle(1.0 - 1e-16, 1.0L, Separator(',')),
              head + "1,00; количественный 1,00");
    EXPECT_EQ(IndicatorTitle(0.1421, 32.0L / 140, Separator('.')),
              head + "0.14; количественный 0.23");
}

}  // namespace
