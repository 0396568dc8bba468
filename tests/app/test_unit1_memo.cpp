// Storing question texts from the memo.
#include "test_unit1_fixture.h"

TEST_F(MainWindow, TypedTextIsStoredWhenTheExitButtonTakesTheFocus) {
    Start();
    ClickCell(1, 0);  // key 1,1,1
    TypeInMemo(" Да");
    for (int answer : {mrNo, mrYes}) {
        answers = {answer};
        QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
        ASSERT_FALSE(questionAtBox.empty());
        // Stored before the question was asked.
        EXPECT_EQ(questionAtBox.back(), "Кто отвечает? Да");
    }
    EXPECT_EQ(StoredQuestion(1, 1, 1), "Кто отвечает? Да");
    EXPECT_EQ(boxes.size(), 2u);  // the two questions, no failure
}

TEST_F(MainWindow, TypedTextIsStoredWhenTheCloseBoxClosesTheWindow) {
    Start();
    ClickCell(1, 0);
    TypeInMemo("!");
    Form1->Widget()->close();  // the close box: no focus moves
    EXPECT_EQ(StoredQuestion(1, 1, 1), "Кто отвечает?!");
    EXPECT_FALSE(Form1->Table1->Active());
    EXPECT_FALSE(Form1->Query1->Active());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, CloseBoxStillClosesWhenTheStoreFails) {
    Start();
    ClickCell(1, 0);
    TypeInMemo("!");
    fs::remove(dir / "vopros.db");
    fs::remove(dir / "vopros.mb");
    Form1->Widget()->close();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(Form1->Table1->Active());
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(MainWindow, LeavingTheMemoStoresItsTextEveryTime) {
    Start();
    ClickCell(1, 0);
    // Unchanged text: written again (over another program's change), silently.
    StoreQuestionElsewhere(1, 1, 1, "changed elsewhere");
    Form1->DBMemo1->SetFocus();
    ClickCell(1, 0);
    EXPECT_EQ(StoredQuestion(1, 1, 1), "Кто отвечает?");
    EXPECT_TRUE(boxes.empty());
    // A stored text, then the stage-name column (the query closes), then in and out
    // of the memo: the last store runs again.
    TypeInMemo(" 2");
    ClickCell(0, 0);
    EXPECT_EQ(StoredQuestion(1, 1, 1), "Кто отвечает? 2");
    EXPECT_FALSE(Form1->Query1->Active());
    StoreQuestionElsewhere(1, 1, 1, "changed elsewhere");
    Form1->DBMemo1->SetFocus();
    Form1->TrackBar1->SetFocus();
    EXPECT_EQ(StoredQuestion(1, 1, 1), "Кто отвечает? 2");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, LeavingTheMemoBeforeAnySelectionReportsTheUnboundParameter) {
    Start();
    Form1->DBMemo1->SetFocus();
    Form1->TrackBar1->SetFocus();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Field 'Vop' is of an unknown type."}));
}

TEST_F(MainWindow, DeletingTheWholeTextStoresAnEmptyText) {
    Start();
    ClickCell(3, 0);  // key 1,1,3
    QTest::mouseClick(Form1->DBMemo1->Editor()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(Form1->DBMemo1->Editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form1->DBMemo1->Editor(), Qt::Key_Delete);
    EXPECT_EQ(MemoText(), "");
    ClickCell(3, 0);
    EXPECT_EQ(StoredQuestion(1, 1, 3), "");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, GridPressStoresTheTextBeforeTheCellChanges) {
    Start();
    ClickCell(1, 0);
    TypeInMemo("?");
    // The press on another row's cell first stores 1,1,1, then selects 2,1,1.
    ClickCell(1, 1);
    EXPECT_EQ(StoredQuestion(1, 1, 1), "Кто отвечает??");
    EXPECT_EQ(Form1->Query1->SQLText(), "select * from vopros where A=2 and  B=1 and C=1");
    EXPECT_TRUE(boxes.empty());
}
