// The security-profile window over its own view of data.db: reading the matrix at
// each activation, the three chart modes and their failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/chart/Chart.h"
#include "platform/data/DB.h"
#include "platform/data/paradox/Paradox.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "src/Unit1.h"
#include "src/Unit3.h"
#include "tests/common/StoredLayout.h"
#include "tests/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Drives the profile window as a user would, through the main window's menu item and the radio
// buttons, and compares the chart and the global matrices with a Paradox table made for the test.
// A test puts data.db into the temporary directory, then calls Start, which creates the forms,
// then ShowProfile, whose activation reads the table and draws. The fixture collects message box
// texts and counts activations, so failures and repeated readings can be checked. Tabs, series and
// modes count from 0, while directions, stages, bases and items count from 1.
const std::vector<std::string> kTabs = {"Защита объектов ИС", "Защита процессов и программ",
                                        "Защита каналов связи", "ПЭМИН",
                                        "Управление системой защиты"};
const std::string kIndicatorHead = "Обобщенный показатель уровня защищенности ИС: качественный ";

// A value for every field of every row, distinct so that a wrong row or field shows.
double Cell(int row, int field) {
    // Row 3, field 24 gives 3.24. With at most 40 fields the fraction stays below 1, so no two
    // cells share a value. Tests compare with exact equality, which works because they call this
    // same function for the expected number.
    return row + field / 100.0;
}

// Field values of one row: "1".."40" (or fewer), by a function of the field number.
using RowFn = std::function<paradox::Value(int field)>;

// The number columns are named "1", "2" and so on after a leading text column, and the row
// functions receive those same numbers. Passing fewer than 40 fields makes a table that lacks the
// last columns. An empty row list leaves a valid table without records.
void WriteTable(const fs::path& path, const std::vector<RowFn>& rows, int fields = 40) {
    std::vector<paradox::FieldDef> defs = {paradox::Alpha("Name", 48)};
    for (int f = 1; f <= fields; ++f) defs.push_back(paradox::Number(std::to_string(f)));
    paradox::CreateTable(path.string(), defs, 1251, 7);
    auto t = paradox::Table::Open(path.string(), true);
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<paradox::Value> values = {std::string("Этап ") + std::to_string(r + 1)};
        for (int f = 1; f <= fields; ++f) values.push_back(rows[r](f));
        t->Append(values);
    }
}

std::vector<RowFn> DistinctRows(int n) {
    std::vector<RowFn> rows;
    // r is captured by value: a reference would dangle once the loop has ended.
    for (int r = 1; r <= n; ++r) rows.push_back([r](int f) { return paradox::Value(Cell(r, f)); });
    return rows;
}

// The forms, the matrices, the working directory and the box hook are global to the process, so
// SetUp puts them into a known state and TearDown releases them. data.db is left to the test,
// which must write it before Start, because the table is opened while the forms are created.
class ProfileWindow : public ::testing::Test {
  protected:
    qvtest::BasicTempDir tmp;
    fs::path dir;
    fs::path oldCwd;
    // Texts of the message boxes in the order they appeared; start-up boxes count too.
    std::vector<std::string> boxes;
    // Counted by the wrapper that Start puts around the form's OnActivate.
    int activations = 0;

    void SetUp() override {
        dir = tmp.Path();
        fs::create_directories(dir / "config");
        // data.db is left out on purpose: its absence is itself a test case.
        for (const char* f : {"vopros.db", "vopros.mb"})
            fs::copy_file(fs::path(QV_FIXTURES_DIR) / "paradox" / f, dir / f);
        // Keeps the settings of the test run inside the temporary directory.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        TRegistry::SetStoreFile(RegistryStoreFile);
        oldCwd = fs::current_path();
        // The forms are given no path, so the working directory decides which data.db they find.
        fs::current_path(dir);
        // One test switches the global separator to a comma, and this undoes it for the next.
        FormatSettings().DecimalSeparator = '.';
        // Values read by an earlier test would otherwise survive, since the matrices outlive the
        // forms.
        for (auto* m : {&AchievedValues, &RequiredValues, &QualitativeValues})
            for (auto& row : *m) std::fill(std::begin(row), std::end(row), 0.0);
        for (auto& row : LabelCodes) std::fill(std::begin(row), std::end(row), 0);
        // Answers at once, so that no box waits for a user. The lambda holds this fixture's
        // pointer and must be removed before the fixture goes.
        SetMessageBoxHook([this](const TBoxRequest& r) {
            boxes.push_back(r.text);
            return mrOk;
        });
    }

    void TearDown() override {
        // The forms go while the hook is still set, so a box raised by their destruction would
        // still be answered. The working directory is restored before the temporary directory
        // object is destroyed.
        delete Profil_Form;
        Profil_Form = nullptr;
        delete Form1;
        Form1 = nullptr;
        SetMessageBoxHook(nullptr);
        fs::current_path(oldCwd);
    }

    // Start-up: the main window, then the hidden profile window; the main window shown.
    void Start() {
        Application->CreateForm(Form1);
        Application->CreateForm(Profil_Form);
        // The form's own handler is kept and called after counting, so activation still reads and
        // draws. The forms are new at each Start, so the wrapper is applied once per form.
        auto activate = Profil_Form->OnActivate;
        Profil_Form->OnActivate = [this, activate](TObject* s) {
            ++activations;
            activate(s);
        };
        Form1->Show();
        // A failed ASSERT in a helper only returns from the helper; the test itself goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
    }

    // The main window's menu item, as the user chooses it: the profile window in front.
    void ShowProfile() {
        // Brings the main window to the front first, so that the profile window loses activation
        // and the menu item activates it anew. Without this step a second call could find it
        // already active and read nothing.
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
        Form1->N2->Click();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Profil_Form->Widget()));
    }

    void ClickMode(int index) {
        QRadioButton* b = Profil_Form->RadioGroup1->Button(index);
        // Clicks near the left edge at half height, through the real button, so the group reacts
        // as it does to a user.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }

    TChart* Chart() { return Profil_Form->Chart1; }
    // p counts from 0, so in the whole-system mode series p belongs to direction p + 1.
    TChartSeries* S(int p) { return Chart()->Series(p); }

    std::vector<std::string> Legend() {
        std::vector<std::string> out;
        for (const TLegendEntry& e : Chart()->LegendEntries()) out.push_back(e.Text);
        return out;
    }
    std::vector<bool> ActiveSeries() {
        std::vector<bool> out;
        for (int p = 0; p < 5; ++p) out.push_back(S(p)->Active());
        return out;
    }
    std::vector<std::string> Labels(int p = 0) {
        std::vector<std::string> out;
        for (const TChartPoint& pt : S(p)->Points()) out.push_back(pt.Label);
        return out;
    }
    std::vector<double> Ys(int p) {
        std::vector<double> out;
        for (const TChartPoint& pt : S(p)->Points()) out.push_back(pt.Y);
        return out;
    }
    std::string Title() {
        // Lines are joined without a separator, so a one-line title comes back unchanged.
        std::string t;
        for (const std::string& l : Chart()->TitleLines()) t += l;
        return t;
    }

    static void SetDefaultKoef() {
        // Each set adds up to 100 percent: 4 * 25, 5 * 20 and 6 * 15 + 10.
        for (int b = 1; b <= 4; ++b) BaseKoef[b] = 25;
        for (int d = 1; d <= 5; ++d) DirKoef[d] = 20;
        for (int s = 1; s <= 7; ++s) StageKoef[s] = s == 7 ? 10 : 15;
    }
};

// The axis labels of direction d in item order: hundreds are the stage, tens the direction, units
// the base. Direction 4 runs from 141 to 744, 28 codes in all.
std::vector<std::string> Codes(int d) {
    std::vector<std::string> out;
    for (int s = 1; s <= 7; ++s)
        for (int b = 1; b <= 4; ++b) out.push_back(std::to_string(100 * s + 10 * d + b));
    return out;
}

TEST_F(ProfileWindow, LayoutAsStored) {
    WriteTable(dir / "data.db", DistinctRows(7));
    Start();
    TProfil_Form* f = Profil_Form;
    EXPECT_EQ(f->Caption(), "Профиль защиты");
    EXPECT_EQ(f->ClientWidget()->size(), QSize(f->ClientWidth(), f->ClientHeight()));
    EXPECT_FALSE(f->Widget()->isVisible());  // created hidden
    EXPECT_EQ(f->RadioGroup1->Items(),
              (std::vector<std::string>{"Количественный", "Качественный", "Система в целом"}));
    EXPECT_EQ(f->RadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(f->RadioGroup1->Columns(), 3);
    // Compares every control's actual place with its stored one, and the name tells which one is
    // off.
    for (TControl* c : StoredControls(f)) EXPECT_EQ(PlacedRect(f, c), StoredRect(c)) << c->Name();
    ASSERT_EQ(Chart()->SeriesCount(), 5);
    TBarSeries* order[5] = {f->Series1, f->Series2, f->Series3, f->Series4, f->Series5};
    const QColor colors[5] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(255, 255, 0),
                              QColor(0, 255, 0), QColor(128, 128, 0)};
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(S(p), order[p]);
        EXPECT_EQ(S(p)->SeriesColor(), colors[p]);
        EXPECT_EQ(order[p]->BarWidthPercent(), 100);
    }
    EXPECT_EQ(Chart()->BottomAxis().Title, "Перечень требований");
    EXPECT_EQ(Chart()->BottomAxis().LabelsAngle, 90);
    EXPECT_EQ(Chart()->LeftAxis().Title, "Степень выполнения");
    EXPECT_EQ(f->Table->Name(), "Table");
    EXPECT_TRUE(f->Table->Active());
}

TEST_F(ProfileWindow, SevenRowsFillEveryCellFromItsRowAndField) {
    WriteTable(dir / "data.db", DistinctRows(7));
    Start();
    ShowProfile();
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(boxes.empty());
    for (int d = 1; d <= 5; ++d)
        for (int s = 1; s <= 7; ++s)
            for (int b = 1; b <= 4; ++b) {
                // Stages are rows, directions are groups of four fields. Direction 3, stage 7,
                // base 4 is item 28 and field 12, so achieved is 7.12 and required, 20 fields
                // further on, is 7.32.
                int k = 4 * (s - 1) + b, f = 4 * (d - 1) + b;
                ASSERT_EQ(AchievedValues[d][k], Cell(s, f)) << d << "/" << k;
                ASSERT_EQ(RequiredValues[d][k], Cell(s, f + 20)) << d << "/" << k;
                ASSERT_EQ(QualitativeValues[d][k], 0.0);  // required is always the larger here
            }
    EXPECT_EQ(LabelCodes[1][1], 111);
    // Item 7 is stage 2, base 3, hence 223.
    EXPECT_EQ(LabelCodes[2][7], 223);
    EXPECT_EQ(LabelCodes[3][28], 734);
    EXPECT_EQ(LabelCodes[5][28], 754);
}

TEST_F(ProfileWindow, RowCountsBeyondAndBelowSevenAreNoFailure) {
    struct Case {
        int rows;
        std::vector<int> rowOfStage;  // 0: no row, every value 0
    };
    const Case cases[] = {
        {3, {1, 2, 3, 3, 3, 3, 3}},  // the last row repeats for the missing stages
        {9, {1, 2, 3, 4, 5, 6, 7}},  // rows 8 and 9 are never read
        {0, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        WriteTable(dir / "data.db", DistinctRows(c.rows));
        // Start creates new forms into these globals, so the previous round's must go first;
        // deleting a null pointer does nothing.
        delete Profil_Form;
        delete Form1;
        Start();
        ShowProfile();
        EXPECT_TRUE(boxes.empty());
        for (int d = 1; d <= 5; ++d)
            for (int s = 1; s <= 7; ++s)
                for (int b = 1; b <= 4; ++b) {
                    // r is the table row expected to supply this stage: with three rows, stages 4
                    // to 7 all expect row 3.
                    int k = 4 * (s - 1) + b, f = 4 * (d - 1) + b, r = c.rowOfStage[s - 1];
                    ASSERT_EQ(AchievedValues[d][k], r ? Cell(r, f) : 0.0) << d << "/" << k;
                    ASSERT_EQ(RequiredValues[d][k], r ? Cell(r, f + 20) : 0.0);
                    ASSERT_EQ(QualitativeValues[d][k], r ? 0.0 : 1.0);  // 0 >= 0 is met
                }
    }
}

TEST_F(ProfileWindow, MetMeansAchievedAtLeastRequiredWithNullsAsZero) {
    struct Case {
        paradox::Value achieved, required;
        double wantAchieved, met;
    };
    const Case cases[] = {
        {0.5, 0.5, 0.5, 1.0},
        {0.49, 0.5, 0.49, 0.0},
        {std::monostate{}, 0.3, 0.0, 0.0},
        {std::monostate{}, std::monostate{}, 0.0, 1.0},
        {1.5, -0.2, 1.5, 1.0},  // stored as read, not clipped
    };
    // Case i sits in row 1 at base i of direction 1 (fields i and i + 20); base 5 is
    // direction 2's base 1.
    std::vector<RowFn> rows = {[&](int f) -> paradox::Value {
        // Fields 21 to 40 hold the required values of fields 1 to 20, so field 23 belongs to case
        // 3.
        int i = f > 20 ? f - 20 : f;
        if (i <= 5) return f > 20 ? cases[i - 1].required : cases[i - 1].achieved;
        return 0.0;
    }};
    WriteTable(dir / "data.db", rows);
    Start();
    ShowProfile();
    for (int i = 1; i <= 5; ++i) {
        // Case 5 spills over into direction 2, item 1, because a direction has only four bases.
        int d = i <= 4 ? 1 : 2, k = i <= 4 ? i : 1;
        EXPECT_EQ(AchievedValues[d][k], cases[i - 1].wantAchieved) << i;
        EXPECT_EQ(QualitativeValues[d][k], cases[i - 1].met) << i;
    }
}

TEST_F(ProfileWindow, EachActivationReadsTheTableAfresh) {
    WriteTable(dir / "data.db", DistinctRows(7));
    Start();
    ShowProfile();
    ASSERT_EQ(AchievedValues[1][1], Cell(1, 1));

    // Another cursor posts a change; the visible window keeps the old value...
    TTable other;
    other.SetTableName((dir / "data.db").string());
    other.Open();
    other.First();
    other.Edit();
    other.FieldByName("1")->SetAsFloat(0.75);
    other.Post();
    // Gives the window a chance to react, so that the unchanged values below mean something.
    QApplication::processEvents();
    EXPECT_EQ(AchievedValues[1][1], Cell(1, 1));
    EXPECT_EQ(S(0)->Points()[0].Y, Cell(1, 1));

    // ...until the menu item brings it to the front again.
    ShowProfile();
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(AchievedValues[1][1], 0.75);
    EXPECT_EQ(S(0)->Points()[0].Y, 0.75);

    // Coming back from a window that is none of the program's forms reads nothing.
    QWidget elsewhere;
    // A plain widget takes the focus from the profile window. Window activation alone must not
    // count; the handler runs when the program's own forms change places.
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    Profil_Form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Profil_Form->Widget()));
    EXPECT_EQ(activations, 2);
}

TEST_F(ProfileWindow, QuantitativeModeShowsAchievedBesideRequired) {
    fs::copy_file(fs::path(QV_FIXTURES_DIR) / "paradox" / "data.db", dir / "data.db");
    Start();
    // Chosen before the window is shown, because the drawing at activation takes its direction
    // from this tab: index 1 is direction 2.
    Form1->TabControl1->SetTabIndex(1);
    ShowProfile();
    EXPECT_EQ(ActiveSeries(), (std::vector<bool>{true, true, false, false, false}));
    EXPECT_EQ(Legend(), (std::vector<std::string>{"Достигнутый", "Требуемый"}));
    EXPECT_EQ(Chart()->MultiBar(), TMultiBar::mbSide);
    EXPECT_EQ(Title(), kTabs[1]);
    EXPECT_EQ(Labels(0), Codes(2));
    std::vector<double> achieved, required;
    for (int k = 1; k <= 28; ++k)
        achieved.push_back(AchievedValues[2][k]), required.push_back(RequiredValues[2][k]);
    EXPECT_EQ(Ys(0), achieved);
    EXPECT_EQ(Ys(1), required);
    // The bars stand at x = 1 to 28, while the points are stored from index 0.
    for (int k = 1; k <= 28; ++k) EXPECT_EQ(S(0)->Points()[k - 1].X, k);
}

TEST_F(ProfileWindow, ModesInTurnKeepOnlyWhatEachDrawingSets) {
    fs::copy_file(fs::path(QV_FIXTURES_DIR) / "paradox" / "data.db", dir / "data.db");
    Start();
    ShowProfile();

    ClickMode(2);
    EXPECT_EQ(ActiveSeries(), std::vector<bool>(5, true));
    EXPECT_EQ(Legend(), kTabs);
    EXPECT_EQ(Chart()->MultiBar(), TMultiBar::mbStacked);
    // Tests for a prefix only, as the numbers after it depend on the table and the coefficients.
    EXPECT_EQ(Title().rfind(kIndicatorHead, 0), 0u);
    for (int p = 0; p < 5; ++p) {
        ASSERT_EQ(S(p)->Count(), 28);
        // Each direction adds a fifth, so a requirement met in all five stacks up to 1.
        for (int k = 1; k <= 28; ++k)
            ASSERT_EQ(S(p)->Points()[k - 1].Y, QualitativeValues[p + 1][k] / 5);
    }

    ClickMode(1);
    EXPECT_EQ(ActiveSeries(), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_TRUE(Legend().empty());
    EXPECT_EQ(Chart()->MultiBar(), TMultiBar::mbSide);
    EXPECT_EQ(S(0)->Title(), kTabs[0]);  // left by the last drawing, not seen
    EXPECT_EQ(Title(), kTabs[0]);
    // The switch from the stacked mode must empty the other four series as well as hide them.
    for (int p = 1; p < 5; ++p) EXPECT_EQ(S(p)->Count(), 0);
    for (int k = 1; k <= 28; ++k) EXPECT_EQ(S(0)->Points()[k - 1].Y, QualitativeValues[1][k]);

    ClickMode(0);
    EXPECT_EQ(Legend(), (std::vector<std::string>{"Достигнутый", "Требуемый"}));
    EXPECT_EQ(S(2)->Title(), kTabs[2]);  // the others keep the third mode's titles

    // No item chosen: the reset alone; the title stays.
    Profil_Form->RadioGroup1->SetItemIndex(-1);
    // No button stands for "none chosen", so the handler is called directly.
    Profil_Form->RadioGroup1Click(Profil_Form->RadioGroup1);
    EXPECT_EQ(ActiveSeries(), std::vector<bool>(5, false));
    EXPECT_EQ(S(0)->Count(), 0);
    EXPECT_EQ(Title(), kTabs[0]);
    EXPECT_TRUE(Legend().empty());
}

TEST_F(ProfileWindow, FourthTabTitlesAndLabelsModesOneAndTwoButNotThree) {
    fs::copy_file(fs::path(QV_FIXTURES_DIR) / "paradox" / "data.db", dir / "data.db");
    Start();
    Form1->TabControl1->SetTabIndex(3);
    ShowProfile();
    EXPECT_EQ(Title(), "ПЭМИН");
    EXPECT_EQ(Labels(0).front(), "141");
    EXPECT_EQ(Labels(0).back(), "744");
    EXPECT_EQ(Labels(0), Codes(4));
    ClickMode(1);
    EXPECT_EQ(Title(), "ПЭМИН");
    EXPECT_EQ(Labels(0), Codes(4));
    ClickMode(2);
    // The first series alone carries the labels for the whole stack, which is why the others are
    // checked for empty ones.
    EXPECT_EQ(Labels(0), Codes(1));  // 111 .. 714 whatever the tab
    for (int p = 1; p < 5; ++p)
        for (const std::string& l : Labels(p)) EXPECT_EQ(l, "");
}

TEST_F(ProfileWindow, WholeSystemTitleFromTableAndCoefficients) {
    // Direction 1 achieved 0.60 everywhere, direction 3's stage 7 achieved 1.00,
    // every required value 0.50: 32 requirements met.
    std::vector<RowFn> rows;
    for (int r = 1; r <= 7; ++r)
        rows.push_back([r](int f) -> paradox::Value {
            // Unmet cells have 0 achieved against 0.5 required. Fields 1 to 4 are direction 1,
            // fields 9 to 12 direction 3.
            if (f > 20) return 0.5;
            if (f <= 4) return 0.6;
            if (f >= 9 && f <= 12 && r == 7) return 1.0;
            return 0.0;
        });
    WriteTable(dir / "data.db", rows);
    Start();
    SetDefaultKoef();
    // The mode is set before the window is activated, so the first drawing already shows the whole
    // system.
    Profil_Form->RadioGroup1->SetItemIndex(2);
    ShowProfile();
    // 0.6 * 20% + 1.0 * 10% * 20% = 0.14, and 32 of 140 requirements is 0.2286.
    EXPECT_EQ(Title(), kIndicatorHead + "0.14; количественный 0.23");

    // New coefficients show only at the next drawing.
    DirKoef[1] = 100, DirKoef[2] = DirKoef[3] = DirKoef[4] = DirKoef[5] = 0;
    QApplication::processEvents();
    EXPECT_EQ(Title(), kIndicatorHead + "0.14; количественный 0.23");
    FormatSettings().DecimalSeparator = ',';
    ShowProfile();
    // With all weight on direction 1 the level is 0.6. The share ignores the coefficients and
    // stays at 0.23.
    EXPECT_EQ(Title(), kIndicatorHead + "0,60; количественный 0,23");
}

TEST_F(ProfileWindow, MissingFortiethFieldStopsTheReadingThereAndDrawsNothing) {
    WriteTable(dir / "data.db", DistinctRows(7), 39);
    Start();
    // No table value is negative, so a cell still at -7 was not written by the reading.
    const double kOld = -7;
    for (auto* m : {&AchievedValues, &RequiredValues, &QualitativeValues})
        for (auto& row : *m) std::fill(std::begin(row), std::end(row), kOld);
    Chart()->SetTitleText("before");
    ShowProfile();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Table: Field '40' not found."}));
    // Directions 1 to 4 are complete over all stages, while direction 5 stops within stage 1: the
    // reading finishes one direction before it starts the next.
    for (int d = 1; d <= 4; ++d)
        for (int k = 1; k <= 28; ++k) ASSERT_NE(AchievedValues[d][k], kOld);
    // Direction 5 takes its required values from fields 37 to 40, so the first three bases still
    // succeed.
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(RequiredValues[5][k], Cell(1, 16 + k + 20));
    EXPECT_EQ(AchievedValues[5][4], Cell(1, 20));  // read just before the failure
    EXPECT_EQ(RequiredValues[5][4], kOld);
    EXPECT_EQ(QualitativeValues[5][4], kOld);
    // The next item would come from row 2, which is not reached for this direction.
    EXPECT_EQ(AchievedValues[5][5], kOld);
    EXPECT_EQ(Title(), "before");
    EXPECT_EQ(S(0)->Count(), 0);

    // Once per activation, also the next time.
    ShowProfile();
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ProfileWindow, MissingTableAtStartUpLeavesZerosAndFailsEachActivation) {
    Start();
    ASSERT_EQ(boxes.size(), 2u);  // the main window's and then the profile window's
    EXPECT_EQ(boxes[0], boxes[1]);
    // The codes don't come from the table, so they are filled in although it failed to open. Item
    // 28 of direction 5 gives 100 * 7 + 50 + 4 = 754.
    for (int d = 1; d <= 5; ++d)
        for (int k = 1; k <= 28; ++k)
            ASSERT_EQ(LabelCodes[d][k], 100 * ((k - 1) / 4 + 1) + 10 * d + (k - 1) % 4 + 1);
    Chart()->SetTitleText("before");

    ShowProfile();
    ShowProfile();
    EXPECT_EQ(activations, 2);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[2], "Table: Cannot perform this operation on a closed dataset.");
    EXPECT_EQ(boxes[3], boxes[2]);
    EXPECT_EQ(Title(), "before");  // no drawing

    // The radio group still draws, from the zeros; the coefficients are 0 too.
    ClickMode(2);
    // The share is 0.00, although 0 against 0 would count as met: the comparison belongs to the
    // reading, which never ran, so the qualitative matrix still holds SetUp's zeros.
    EXPECT_EQ(Title(), kIndicatorHead + "0.00; количественный 0.00");
    for (int p = 0; p < 5; ++p)
        for (double y : Ys(p)) EXPECT_EQ(y, 0.0);
    ClickMode(0);
    EXPECT_EQ(Labels(0), Codes(1));
    for (double y : Ys(0)) EXPECT_EQ(y, 0.0);
    // Drawing by radio button doesn't touch the closed table, so no further box appears.
    EXPECT_EQ(boxes.size(), 4u);
}

}  // namespace
