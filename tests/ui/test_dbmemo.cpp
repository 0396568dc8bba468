#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

#include "UiTestSupport.h"
#include "platform/data/sql/DBTables.h"
#include "platform/runtime/Exceptions.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace {

// A memo over a question query of the fixture table, and a button to move the focus to.
struct Memo {
    TempDir dir;
    TQuery query;
    TDataSource source;
    HostForm host{400, 200};
    TDBMemo* memo;
    TButton* other;
    int exits = 0;
    Memo() {
        dir.CopyFixture("vopros.db");
        dir.CopyFixture("vopros.mb");
        query.SetName("Query1");
        query.SetDatabaseName(dir.path.string());
        query.SetCachedUpdates(true);
        query.SetRequestLive(true);
        source.SetDataSet(&query);
        memo = new TDBMemo(host.form);
        memo->SetBounds(1, 1, 304, 89);
        memo->SetDataSource(&source);
        memo->SetDataField("vop");
        memo->SetParent(host.form);
        memo->SetTabOrder(0);
        memo->OnExit = [this](TObject*) { ++exits; };
        other = new TButton(host.form);
        other->SetBounds(310, 1, 80, 30);
        other->SetParent(host.form);
        other->SetTabOrder(1);
        host.Show();
        QApplication::setActiveWindow(host.form->Widget());
    }
    void OpenOn(const std::string& where) {
        query.Close();
        query.SetSQLText("select * from vopros where " + where);
        query.Open();
    }
    QWidget* W() { return memo->Editor(); }
    std::string Shown() { return memo->Editor()->toPlainText().toStdString(); }
    void Leave() {
        other->SetFocus();
        QApplication::processEvents();
    }
};

}  // namespace

TEST(DBMemo, ShowsFieldAndTakesNoTypingWhileClosed) {
    Memo m;
    EXPECT_EQ(m.Shown(), "");
    m.memo->SetFocus();
    TypeText(m.W(), QString::fromUtf8("abc"));
    EXPECT_EQ(m.Shown(), "");
    EXPECT_FALSE(m.memo->Modified());
    m.OpenOn("A=1 and B=1 and C=2");
    // CR LF of the field shows as a line break.
    EXPECT_EQ(
        m.Shown(),
        "Определены ли сведения, составляющие тайну?\nУкажите перечень документов, которыми они "
        "утверждены, и ответственных лиц.");
    EXPECT_TRUE(m.memo->Editor()->isReadOnly());
    m.query.Close();
    EXPECT_EQ(m.Shown(), "");
}

TEST(DBMemo, TypingPutsRowInEditAndExitWritesThenRaisesOnExit) {
    Memo m;
    m.OpenOn("A=1 and B=1 and C=1");
    m.memo->SetFocus();
    QTest::keyClick(m.W(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(m.query.State(), TDataSetState::dsBrowse);  // moving the caret changes nothing
    TypeText(m.W(), QString::fromUtf8(" Да"));
    EXPECT_EQ(m.query.State(), TDataSetState::dsEdit);
    EXPECT_EQ(m.Shown(), "Кто отвечает? Да");
    EXPECT_EQ(m.query.FieldByName("Vop")->AsString(), "Кто отвечает?");  // not yet written
    m.Leave();
    EXPECT_EQ(m.query.FieldByName("Vop")->AsString(), "Кто отвечает? Да");
    EXPECT_EQ(m.exits, 1);
    // Leaving an unchanged memo writes nothing but still raises OnExit.
    m.memo->SetFocus();
    m.Leave();
    EXPECT_EQ(m.exits, 2);
}

TEST(DBMemo, EscapeGivesBackTheRowsText) {
    Memo m;
    m.OpenOn("A=1 and B=1 and C=3");
    m.memo->SetFocus();
    QTest::keyClick(m.W(), Qt::Key_Backspace);
    QTest::keyClick(m.W(), Qt::Key_Delete);
    EXPECT_TRUE(m.memo->Modified());
    QTest::keyClick(m.W(), Qt::Key_Escape);
    EXPECT_EQ(m.Shown(), "Есть ли политика ИБ?");
    EXPECT_FALSE(m.memo->Modified());
}

TEST(DBMemo, MultiLineTextIsWrittenWithCrLf) {
    Memo m;
    m.OpenOn("A=7 and B=5 and C=4");
    m.memo->SetFocus();
    QTest::keyClick(m.W(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(m.W(), Qt::Key_Return);
    TypeText(m.W(), QString::fromUtf8("Да"));
    m.Leave();
    EXPECT_EQ(m.query.FieldByName("Vop")->AsString(), "Ведётся ли журнал ИБ?\r\nДа");
}

TEST(DBMemo, FailedWriteKeepsFocusShowsFailureAndRaisesNoOnExit) {
    Memo m;
    RecordedBoxes boxes;
    m.OpenOn("A=1 and B=1 and C=1");
    m.memo->SetFocus();
    TypeText(m.W(), QString::fromUtf8("x"));
    m.query.Post();  // the row leaves editing behind the memo's back: the write must fail
    m.Leave();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, TBoxKind::Error);
    EXPECT_EQ(boxes.boxes[0].text, "Query1: Dataset not in edit or insert mode.");
    EXPECT_EQ(m.exits, 0);
    EXPECT_TRUE(m.memo->Focused());
}

// Every cell selection closes the question query and opens it again. Within one
// handler the memo follows where the query ends: reopened on the same row, the text
// shows as shown anew (caret at the start, no undo history); on another row, that
// row's text; left closed, nothing, already when a failure of the handler is shown.
TEST(DBMemo, FollowsWhereTheHandlerLeavesTheQuery) {
    Memo m;
    m.OpenOn("A=1 and B=1 and C=1");
    const std::string first = m.Shown();
    m.memo->SetFocus();
    QTest::keyClick(m.W(), Qt::Key_End, Qt::ControlModifier);
    TypeText(m.W(), QString::fromUtf8("ж"));
    QTest::keyClick(m.W(), Qt::Key_Backspace);  // the same text, with an undo history
    m.query.Cancel();
    ASSERT_EQ(m.Shown(), first);

    Application->Dispatch([&] {
        m.query.Close();
        m.OpenOn("A=1 and B=1 and C=1");
    });
    EXPECT_EQ(m.Shown(), first);
    EXPECT_EQ(m.memo->Editor()->textCursor().position(), 0);
    EXPECT_FALSE(m.memo->Editor()->document()->isUndoAvailable());
    EXPECT_FALSE(m.memo->Modified());

    Application->Dispatch([&] {
        m.query.Close();
        m.OpenOn("A=1 and B=1 and C=2");
    });
    EXPECT_NE(m.Shown(), first);
    EXPECT_FALSE(m.Shown().empty());

    std::vector<std::string> shownAtBox;
    SetMessageBoxHook([&](const TBoxRequest&) {
        shownAtBox.push_back(m.Shown());
        return mrOk;
    });
    Application->Dispatch([&] {
        m.query.Close();
        throw Exception("the engine failed");
    });
    SetMessageBoxHook(nullptr);
    EXPECT_EQ(shownAtBox, std::vector<std::string>{""});
    EXPECT_EQ(m.Shown(), "");
    EXPECT_TRUE(m.memo->Editor()->isReadOnly());
}
