// Column mapping, cell selection and the slider's writes.
#include "test_unit1_fixture.h"

namespace {
// The fixed head of the statement; the tests append the stage number and the rest, so the odd
// blanks stay visible in the expected text.
const std::string kSelect = "select * from vopros where A=";
}

TEST_F(MainWindow, TabRightAfterStartUpMapsFieldsAndSelectsNothing) {
    Start();
    ClickTab(2);  // "Защита каналов связи"
    EXPECT_EQ(Form1->TabControl1->TabIndex(), 2);
    // Tabs count from 0 and take four fields each: tab 2 maps grid columns 1 to 4 to fields 9 to
    // 12, that is 4 * 2 + k.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(Grid()->Columns(k)->FieldName(), std::to_string(8 + k));
    EXPECT_EQ(Form1->TrackBar1->Position(), 0);
    EXPECT_EQ(Form1->Gauge1->Progress(), 0);
    EXPECT_FALSE(Form1->Query1->Active());
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, StatementIsBuiltPieceByPieceAndRequiredKeepsTheKey) {
    Start();
    ClickTab(3);  // "ПЭМИН"
    // The arguments are grid column, then row counted from 0. Row 2 is therefore stage 3, and tab
    // 3 is direction 4.
    ClickCell(3, 2);  // "Проведение оценки уязвимости и рисков", "Меры"
    // Stage 3, direction 4, base 3; two blanks before "B", as the pieces are joined.
    const std::string want = "select * from vopros where A=3 and  B=4 and C=3";
    EXPECT_EQ(Form1->Query1->SQLText(), want);
    EXPECT_TRUE(Form1->Query1->Active());  // no row of that key: the memo is empty
    EXPECT_EQ(MemoText(), "");
    QTest::mouseClick(Form1->RadioGroup1->Button(1), Qt::LeftButton);  // "заданный"
    // The second radio button shifts the mapping by 20 fields: tab 3 gives 12 + k before and 32 +
    // k now. The key does not depend on it, so the statement must stay the same.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(Grid()->Columns(k)->FieldName(), std::to_string(32 + k));
    EXPECT_EQ(Form1->Query1->SQLText(), want);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

TEST_F(MainWindow, SelectionRoundsTheStoredDoubleAndKeepsTheSlidersRange) {
    Start();
    struct Case {
        double stored;
        // Expected values follow the exact stored double, with true halves going to the even
        // number: 0.125 gives 12 and 0.375 gives 38. 0.005 and 0.025 lie slightly above a half and
        // 0.995 slightly below. Multiplying in plain double first would turn these three into
        // exact halves and give 0, 2 and 100.
        int shown;
    } cases[] = {{0.374, 37}, {0.125, 12}, {0.375, 38}, {0.005, 1}, {0.025, 3},
                 {0.995, 99}, {1.5, 100},  {-0.2, 0},   {0.37, 37}};
    Grid()->SetSelectedIndex(1);
    for (const Case& c : cases) {
        // No case expects 50, so each selection really moves the slider and triggers a write. This
        // has to precede the storing of the case's value, since moving the slider writes the cell
        // too.
        Form1->TrackBar1->SetPosition(50);
        Form1->Table1->Edit();
        Grid()->SelectedField()->SetAsFloat(c.stored);
        Form1->Table1->Post();
        // Calling the handler directly makes exactly one selection, where a real mouse click can
        // make two.
        Form1->DBGrid1CellClick(Grid()->Columns(1));
        EXPECT_EQ(Form1->TrackBar1->Position(), c.shown) << c.stored;
        EXPECT_EQ(Form1->TrackBar1->SelEnd(), c.shown) << c.stored;
        EXPECT_EQ(Form1->Gauge1->Progress(), c.shown) << c.stored;
        // Moved from 50: the cell is rewritten as whole hundredths.
        EXPECT_EQ(std::get<double>(StoredCell(0, "1")), c.shown / 100.0) << c.stored;
    }
    EXPECT_EQ(Form1->Query1->SQLText(), kSelect + "1 and  B=1 and C=1");
    EXPECT_EQ(MemoText(), "Кто отвечает?");
}

TEST_F(MainWindow, CellKeepsItsValueWhenTheSliderAlreadyStandsThere) {
    Start();
    Grid()->SetSelectedIndex(1);
    struct Case {
        double stored;
        int sliderBefore;
        double after;
    } cases[] = {{0.374, 50, 0.37}, {0.374, 37, 0.374}, {1.5, 100, 1.5}, {1.5, 99, 1.0}};
    for (const Case& c : cases) {
        Form1->TrackBar1->SetPosition(c.sliderBefore);  // writes the cell: store the case after it
        StoreCell(0, "1", c.stored);
        Form1->Table1->Refresh();
        // Reset after the preparation, which may itself have written through the slider.
        writes = 0;
        Form1->DBGrid1CellClick(Grid()->Columns(1));
        EXPECT_EQ(std::get<double>(StoredCell(0, "1")), c.after)
            << c.stored << " at " << c.sliderBefore;
        EXPECT_EQ(writes, c.after == c.stored ? 0 : 1);
    }
}

TEST_F(MainWindow, ClickInAnotherColumnSelectsTwiceAndWritesAtMostOnce) {
    Start();
    OpenCounter opens;
    opens.SetDataSource(Form1->DataSource2);
    ClickCell(2, 0);  // holds 1: the slider moves from 0 to 100
    // Press and release each select, and each selection opens the query again. The second finds
    // the slider already at 100, hence a single write.
    EXPECT_EQ(selections, 2);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(opens.opens, 2);
    EXPECT_EQ(Form1->TrackBar1->Position(), 100);
    EXPECT_EQ(
        MemoText(),
        "Определены ли сведения, составляющие тайну?\nУкажите перечень документов, которыми они "
        "утверждены, и ответственных лиц.");
}

TEST_F(MainWindow, TitleClickSelectsTheCurrentRowsCell) {
    Start();
    Key(Grid()->Widget(), Qt::Key_Down);  // row 2 without a selection
    EXPECT_EQ(selections, 0);
    // Row -1 is the title line. The click there leaves the current row alone, so the selection
    // applies to the row reached by the Down key.
    QTest::mouseClick(Grid()->Widget(), Qt::LeftButton, {}, CellPoint(4, -1));  // "Средства"
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(Form1->TrackBar1->Position(), 100);  // 1.5 kept at 100
    EXPECT_EQ(std::get<double>(StoredCell(1, "4")), 1.0);
    EXPECT_EQ(Form1->Query1->SQLText(), kSelect + "2 and  B=1 and C=4");
}

TEST_F(MainWindow, RowKeysSelectNothingAndTheSliderWritesTheNewRow) {
    Start();
    ClickCell(1, 0);  // 0.37
    ASSERT_EQ(Form1->TrackBar1->Position(), 37);
    Key(Grid()->Widget(), Qt::Key_Down);
    EXPECT_EQ(Form1->TrackBar1->Position(), 37);
    EXPECT_EQ(MemoText(), "Кто отвечает?");
    Form1->TrackBar1->SetFocus();
    Key(Form1->TrackBar1->Widget(), Qt::Key_Right);
    // The slider writes to the table's current row, whichever cell was selected last: it steps
    // from 37 to 38 and stores 0.38 in the second row, while the first keeps 0.37.
    EXPECT_EQ(std::get<double>(StoredCell(1, "1")), 0.38);
    EXPECT_EQ(std::get<double>(StoredCell(0, "1")), 0.37);
    EXPECT_EQ(Form1->Gauge1->Progress(), 38);
    EXPECT_EQ(Form1->TrackBar1->SelEnd(), 37);  // the band keeps the selected value
}

TEST_F(MainWindow, TabFromTheLastColumnGoesToTheNextRowsStageName) {
    Start();
    ClickCell(4, 0);
    // Gives the cell a value above 0 and then selects it again, so that the reset to 0 after Tab
    // is a visible change.
    Form1->TrackBar1->SetPosition(60);
    ClickCell(4, 0);
    ASSERT_TRUE(Form1->Query1->Active());
    ASSERT_GT(Form1->TrackBar1->Position(), 0);
    Grid()->SetFocus();
    Key(Grid()->Widget(), Qt::Key_Tab);
    // Record numbers count from 0 here, so 1 is the second row.
    EXPECT_EQ(Form1->Table1->RecNo(), 1);
    EXPECT_EQ(Grid()->SelectedIndex(), 0);
    EXPECT_EQ(Form1->TrackBar1->Position(), 0);
    EXPECT_EQ(Form1->TrackBar1->SelEnd(), 0);
    EXPECT_EQ(Form1->Gauge1->Progress(), 0);
    EXPECT_FALSE(Form1->Query1->Active());
    EXPECT_EQ(MemoText(), "");
}

TEST_F(MainWindow, SliderWritesTheExactHundredth) {
    Start();
    ClickCell(1, 2);  // 0: slider stays at 0
    Form1->TrackBar1->SetFocus();
    // Seven pages of 5 and two single steps make 37. Page Down raises the value.
    for (int i = 0; i < 7; ++i) Key(Form1->TrackBar1->Widget(), Qt::Key_PageDown);
    Key(Form1->TrackBar1->Widget(), Qt::Key_Right);
    Key(Form1->TrackBar1->Widget(), Qt::Key_Right);
    EXPECT_EQ(Form1->TrackBar1->Position(), 37);
    EXPECT_EQ(std::get<double>(StoredCell(2, "1")), 0.37);
    Key(Form1->TrackBar1->Widget(), Qt::Key_End);
    EXPECT_EQ(std::get<double>(StoredCell(2, "1")), 1.0);
    // The stage-name column writes nothing.
    ClickCell(0, 2);
    Form1->TrackBar1->SetFocus();
    Key(Form1->TrackBar1->Widget(), Qt::Key_End);
    EXPECT_EQ(Form1->Gauge1->Progress(), 0);
    EXPECT_EQ(StoredCell(2, "Name"), TVariant(StageNames[3]));
}

TEST_F(MainWindow, UnknownStageNameMovesTheSliderThenReportsTheEngine) {
    // The added blank keeps the name from matching any stage. It is stored before Start() so that
    // the window opens on the changed table.
    StoreCell(3, "Name", StageNames[4] + " ");
    Start();
    ClickCell(2, 3);  // 1.5
    EXPECT_EQ(Form1->TrackBar1->Position(), 100);
    EXPECT_EQ(std::get<double>(StoredCell(3, "2")), 1.0);
    ASSERT_EQ(boxes.size(), 2u);  // the press and the release each select
    EXPECT_EQ(boxes[0].kind, TBoxKind::Error);
    // The stage number is missing from the statement, so the engine rejects it. Slider and cell
    // have changed by then, because they are handled before the query.
    EXPECT_EQ(Form1->Query1->SQLText(), kSelect + " and  B=1 and C=2");
    EXPECT_FALSE(Form1->Query1->Active());
    EXPECT_EQ(MemoText(), "");
    boxes.clear();
    // The stage-name column opens no query, so the same faulty row raises no message there.
    ClickCell(0, 3);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, MissingQuestionTableReportsOnValueCellsOnly) {
    fs::remove(dir / "vopros.db");
    fs::remove(dir / "vopros.mb");
    Start();
    ClickCell(0, 1);
    EXPECT_TRUE(boxes.empty());
    ClickCell(1, 1);
    EXPECT_FALSE(boxes.empty());
    EXPECT_EQ(Form1->TrackBar1->Position(), 100);
    EXPECT_FALSE(Form1->Query1->Active());
}

TEST_F(MainWindow, ReadOnlyTableFailsTheWriteAndEndsTheSelection) {
    Start();
    Form1->Table1->Close();
    // The table is closed around this change because a dataset's read-only setting is fixed while
    // it is open.
    Form1->Table1->SetReadOnly(true);  // as the engine opens a table it may not write
    Form1->Table1->Open();
    QTest::mouseClick(Grid()->Widget(), Qt::LeftButton, {}, CellPoint(1, -1));  // one selection
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Table1: Cannot modify a read-only dataset.");
    // The slider had already moved from 0 to 37 when its write was refused, while the stored cell
    // keeps its value.
    EXPECT_EQ(Form1->TrackBar1->Position(), 37);
    EXPECT_EQ(Form1->Gauge1->Progress(), 0);  // the selection ended inside the write
    EXPECT_FALSE(Form1->Query1->Active());
    EXPECT_EQ(std::get<double>(StoredCell(0, "1")), 0.37);
}
