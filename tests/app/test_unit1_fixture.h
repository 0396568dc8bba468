/*
 * Runs tests against the real main window in a throwaway working folder. SetUp prepares the
 * folder, the current directory and the shared globals before any form exists; a test may then
 * alter files or registry, and calls Start to build the window. From there it drives the controls
 * with synthetic mouse and key events and compares them with what the Stored helpers read through
 * tables and queries of their own. Those helpers resolve paths from the current directory, so they
 * follow a test that moves elsewhere. Form1, the coefficient arrays and the message box hook are
 * process-wide, so two of these tests cannot run at once in one process.
 */
#pragma once
// The main window over a temporary working folder with copies of the fixture tables
// and a registry of its own; message boxes are answered and recorded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/data/DB.h"
#include "platform/data/sql/DBTables.h"
#include "platform/registry/Registry.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/StdCtrls.h"
#include "src/Unit1.h"
#include "tests/common/TempDir.h"

namespace fs = std::filesystem;

inline void TypeText(QWidget* w, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Counts the openings of a dataset.
class OpenCounter : public TDataLink {
  public:
    int opens = 0;
    // The event counts only if the dataset is active when it arrives, so a closing adds nothing.
    // The link must already have a source with a dataset.
    void DataEvent(TDataEvent e, TField*) override {
        if (e == TDataEvent::deActiveChanged && DataSource()->DataSet()->Active()) ++opens;
    }
};

class MainWindow : public ::testing::Test {
  protected:
    qvtest::BasicTempDir tmp;
    fs::path dir;
    fs::path oldCwd;
    std::vector<TBoxRequest> boxes;
    std::vector<int> answers;  // answers in turn; mrOk when none is left
    // What the question table held when each box came up (A=1, B=1, C=1).
    std::vector<std::string> questionAtBox;
    // selections rises in both the cell-click and the column-enter handler, so an action that
    // fires both counts twice.
    int selections = 0, writes = 0;

    void SetUp() override {
        dir = tmp.Path();
        fs::create_directories(dir / "config");
        for (const char* f : {"data.db", "vopros.db", "vopros.mb"})
            fs::copy_file(fs::path(QV_FIXTURES_DIR) / "paradox" / f, dir / f);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        TRegistry::SetStoreFile(RegistryStoreFile);
        oldCwd = fs::current_path();
        fs::current_path(dir);
        // These arrays outlive a test; zeroing them lets a test tell a value loaded at start-up
        // from one left by an earlier test.
        std::fill(std::begin(BaseKoef), std::end(BaseKoef), 0);
        std::fill(std::begin(DirKoef), std::end(DirKoef), 0);
        std::fill(std::begin(StageKoef), std::end(StageKoef), 0);
        SetMessageBoxHook([this](const TBoxRequest& r) {
            boxes.push_back(r);
            // Read while the box is still up, before an answer goes back, so a test can prove that
            // the text was stored before the user was asked.
            questionAtBox.push_back(StoredQuestion(1, 1, 1));
            if (answers.empty()) return mrOk;
            int a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }

    void TearDown() override {
        // The form goes while the hook is still set, so a box raised by its destruction is
        // recorded, not shown. The hook captures this fixture and must be removed before it dies.
        delete Form1;
        Form1 = nullptr;
        SetMessageBoxHook(nullptr);
        fs::current_path(oldCwd);
    }

    // Builds the main window as start-up does, shows and activates it.
    void Start() {
        Application->CreateForm(Form1);
        Form1->Show();
        // A failed ASSERT returns from Start only, not from the calling test, and leaves the
        // handlers below unwrapped.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
        // Count the cell selections and the slider's writes behind the real handlers.
        auto click = Form1->DBGrid1->OnCellClick;
        Form1->DBGrid1->OnCellClick = [this, click](TColumn* c) {
            ++selections;
            click(c);
        };
        auto enter = Form1->DBGrid1->OnColEnter;
        Form1->DBGrid1->OnColEnter = [this, enter](TObject* s) {
            ++selections;
            enter(s);
        };
        auto change = Form1->TrackBar1->OnChange;
        Form1->TrackBar1->OnChange = [this, change](TObject* s) {
            if (Form1->DBGrid1->SelectedField() && Form1->DBGrid1->SelectedField()->Index() > 0)
                ++writes;
            change(s);
        };
    }

    TDBGrid* Grid() { return Form1->DBGrid1; }
    QPoint CellPoint(int col, int row) { return Grid()->CellRect(col, row).center(); }
    void ClickCell(int col, int row) {
        QTest::mouseClick(Grid()->Widget(), Qt::LeftButton, {}, CellPoint(col, row));
    }
    void ClickTab(int index) {
        // Matches the tab's own index, not its place in the list; with no match nothing is clicked
        // and nothing fails.
        for (const auto& p : Form1->TabControl1->TabPlaces())
            if (p.index == index)
                QTest::mouseClick(Form1->TabControl1->Widget(), Qt::LeftButton, {},
                                  QPoint(p.left + p.width / 2, p.top + p.height / 2));
    }
    void Key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(w, k, m); }
    std::string MemoText() { return Form1->DBMemo1->Editor()->toPlainText().toStdString(); }
    void TypeInMemo(const QString& text) {
        QTest::mouseClick(Form1->DBMemo1->Editor()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        // The click lands near the start of the text, so the caret is sent to the end for the
        // typing to append.
        QTest::keyClick(Form1->DBMemo1->Editor(), Qt::Key_End, Qt::ControlModifier);
        TypeText(Form1->DBMemo1->Editor(), text);
    }

    // The stored contents, read afresh from the files.
    static TVariant StoredCell(int row, const std::string& field) {
        TTable t;
        t.SetTableName((fs::current_path() / "data.db").string());
        t.Open();
        t.SetRecNo(row);
        return t.FieldByName(field)->Value();
    }
    static void StoreCell(int row, const std::string& field, const TVariant& v) {
        TTable t;
        t.SetTableName((fs::current_path() / "data.db").string());
        t.Open();
        t.SetRecNo(row);
        t.Edit();
        t.FieldByName(field)->SetValue(v);
        t.Post();
    }
    static std::string StoredQuestion(int a, int b, int c) {
        // The message box hook calls this even after a test has removed the table. A missing file
        // and an empty text both give "", while a missing row is marked.
        if (!fs::exists(fs::current_path() / "vopros.db")) return {};
        TQuery q;
        q.SetDatabaseName(fs::current_path().string());
        q.SetSQLText("select Vop from vopros where A=" + std::to_string(a) +
                     " and B=" + std::to_string(b) + " and C=" + std::to_string(c));
        q.Open();
        return q.IsEmpty() ? std::string("<no row>") : q.Fields(0)->AsString();
    }
    // Another program changes a question text behind the window's back.
    static void StoreQuestionElsewhere(int a, int b, int c, const std::string& text) {
        TQuery q;
        TUpdateSQL u;
        q.SetDatabaseName(fs::current_path().string());
        // With cached updates Post keeps the edit in the query; Apply then runs the update
        // statement, finding the row by its key before the edit.
        q.SetCachedUpdates(true);
        q.SetRequestLive(true);
        q.SetUpdateObject(&u);
        u.SetModifySQL(
            "update vopros set Vop = :Vop where A = :OLD_A and B = :OLD_B and C = :OLD_C");
        q.SetSQLText("select * from vopros where A=" + std::to_string(a) +
                     " and B=" + std::to_string(b) + " and C=" + std::to_string(c));
        q.Open();
        q.Edit();
        q.FieldByName("Vop")->SetAsString(text);
        q.Post();
        u.Apply(TUpdateKind::ukModify);
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> t;
        for (const auto& b : boxes) t.push_back(b.text);
        return t;
    }
};
