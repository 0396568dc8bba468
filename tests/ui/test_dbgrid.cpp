/*
 * Drives a database grid with real mouse and key events and checks the selected column, the
 * table's current row, the number of click and column-enter events, and the drawn pixels. The Grid
 * fixture opens a private copy of a table and joins it to the grid through a data source, so an
 * event on the widget ends as a change of the table's record number or contents. Its handlers
 * count events until Reset clears them. Inside a test the steps build on each other, because Reset
 * leaves the selected column and current row alone.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <functional>

#include "UiTestSupport.h"
#include "platform/data/DB.h"
#include "platform/ui/DBGrids.h"

namespace {

// A grid as the main window has it, over a copy of the fixture assessment table.
struct Grid {
    // Declaration order matters: members are destroyed in reverse, so the form goes first, then
    // the data source, the table and last the folder that holds the table's file.
    TempDir dir;
    TTable table;
    TDataSource source;
    HostForm host{620, 220};
    TDBGrid* grid;
    int cellClicks = 0, colEnters = 0;
    std::vector<int> colEnterColumns;
    Grid() {
        dir.CopyFixture("data.db");
        table.SetName("Table1");
        table.SetTableName(dir.File("data.db"));
        table.Open();
        source.SetDataSet(&table);
        grid = new TDBGrid(host.form);
        grid->SetBounds(2, 2, 592, 171);
        grid->SetOptions(dgTitles | dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
                         dgCancelOnExit);
        // These are field names, not positions: column 1 shows the field named "1".
        const char* fields[] = {"Name", "1", "2", "3", "4"};
        for (int i = 0; i < 5; ++i) {
            TColumn* c = grid->AddColumn();
            c->SetFieldName(fields[i]);
            // The widths add up to 315 + 4 * 63 = 567, less than the 592 given to the grid's
            // bounds.
            c->SetWidth(i == 0 ? 315 : 63);
        }
        grid->SetDataSource(&source);
        grid->SetParent(host.form);
        // The handlers are in place before the form is shown and focused, yet the mouse test
        // expects a count of 1 after its first click without a Reset. Showing and focusing must
        // therefore raise neither event.
        grid->OnCellClick = [this](TColumn*) { ++cellClicks; };
        grid->OnColEnter = [this](TObject*) {
            ++colEnters;
            colEnterColumns.push_back(grid->SelectedIndex());
        };
        host.Show();
        grid->SetFocus();
    }
    QWidget* W() { return grid->Widget(); }
    // Rows count from 0 like the table's record numbers; row -1 is the title row.
    QPoint Cell(int col, int row) { return grid->CellRect(col, row).center(); }
    void Reset() { cellClicks = colEnters = 0, colEnterColumns.clear(); }
};

}  // namespace

TEST(DBGrid, ShowsColumnsOfTheCurrentRowAndRebindsWithoutFailing) {
    Grid g;
    EXPECT_EQ(g.grid->CellText(0, 0), "Определение информации подлежащей защите");
    EXPECT_EQ(g.grid->CellText(1, 0), "0.37");
    EXPECT_EQ(g.grid->CellText(4, 1), "1.5");
    EXPECT_EQ(g.grid->CellText(4, 3), "");  // an empty field shows nothing
    EXPECT_EQ(g.grid->SelectedField()->FieldName(), "Name");
    // Column 0 is the selected one, so SelectedField follows its rebinding at once: null for a
    // name the table lacks, then the Name field again.
    g.grid->Columns(0)->SetFieldName("missing");
    EXPECT_EQ(g.grid->SelectedField(), nullptr);
    g.grid->Columns(0)->SetFieldName("NAME");  // names match without regard to case
    ASSERT_NE(g.grid->SelectedField(), nullptr);
    EXPECT_EQ(g.grid->SelectedField()->Index(), 0);
}

// The selection is carried from block to block as (column, row): (2,3), (2,5), (4,5) by the title,
// then (1,0) and (3,0). Changing one click changes what the later blocks expect.
TEST(DBGrid, MousePressMovesRowThenColumnAndReleaseClicks) {
    Grid g;
    // A press and release in another column's data cell: one column change, one click.
    QTest::mouseClick(g.W(), Qt::LeftButton, {}, g.Cell(2, 3));
    EXPECT_EQ(g.table.RecNo(), 3);
    EXPECT_EQ(g.grid->SelectedIndex(), 2);
    EXPECT_EQ(g.colEnters, 1);
    EXPECT_EQ(g.cellClicks, 1);
    g.Reset();
    // The same column: a click only.
    QTest::mouseClick(g.W(), Qt::LeftButton, {}, g.Cell(2, 5));
    EXPECT_EQ(g.table.RecNo(), 5);
    EXPECT_EQ(g.colEnters, 0);
    EXPECT_EQ(g.cellClicks, 1);
    g.Reset();
    // A title of another column: the column changes on the current row, no click.
    QTest::mouseClick(g.W(), Qt::LeftButton, {}, g.Cell(4, -1));
    EXPECT_EQ(g.table.RecNo(), 5);
    EXPECT_EQ(g.grid->SelectedIndex(), 4);
    EXPECT_EQ(g.colEnters, 1);
    EXPECT_EQ(g.cellClicks, 0);
    g.Reset();
    QTest::mouseClick(g.W(), Qt::LeftButton, {}, g.Cell(4, -1));  // its own title
    // Neither counter can go below zero, so a zero sum proves both are zero.
    EXPECT_EQ(g.colEnters + g.cellClicks, 0);
    // A right button moves the cell but clicks nothing.
    QTest::mouseClick(g.W(), Qt::RightButton, {}, g.Cell(1, 0));
    EXPECT_EQ(g.grid->SelectedIndex(), 1);
    EXPECT_EQ(g.colEnters, 1);
    EXPECT_EQ(g.cellClicks, 0);
    // So does the middle button.
    g.Reset();
    QTest::mouseClick(g.W(), Qt::MiddleButton, {}, g.Cell(3, 0));
    EXPECT_EQ(g.grid->SelectedIndex(), 3);
    EXPECT_EQ(g.colEnters, 1);
    EXPECT_EQ(g.cellClicks, 0);
    // A double-click on the current cell: its second release clicks once more.
    // The window system delivers press, release, double-click, release.
    g.Reset();
    // The middle button has already made this cell current, which is why the column-enter count
    // stays 0 below.
    QPoint at = g.Cell(3, 0);
    QTest::mouseClick(g.W(), Qt::LeftButton, {}, at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, g.W()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g.W(), &dbl);
    // The last button argument is the state after the event: left still held for the double-click,
    // none for this release.
    QMouseEvent up(QEvent::MouseButtonRelease, at, g.W()->mapToGlobal(at), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(g.W(), &up);
    EXPECT_EQ(g.colEnters, 0);
    EXPECT_EQ(g.cellClicks, 2);
}

TEST(DBGrid, ColumnKeysRaiseColEnterRowKeysRaiseNothing) {
    Grid g;
    struct Case {
        int col, row;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        // One key raises at most one column event, however far it moves: End from column 2 to 4
        // expects 1, and so does Tab from (4,1) to (0,2).
        int toCol, toRow, enters;
    } cases[] = {
        {0, 0, Qt::Key_Right, {}, 1, 0, 1},
        {1, 0, Qt::Key_Left, {}, 0, 0, 1},
        {0, 0, Qt::Key_Left, {}, 0, 0, 0},
        {4, 0, Qt::Key_Right, {}, 4, 0, 0},
        {2, 0, Qt::Key_Home, {}, 0, 0, 1},
        {2, 0, Qt::Key_End, {}, 4, 0, 1},
        {2, 0, Qt::Key_Left, Qt::ControlModifier, 0, 0, 1},
        {2, 0, Qt::Key_Right, Qt::ControlModifier, 4, 0, 1},
        {3, 1, Qt::Key_Tab, {}, 4, 1, 1},
        {4, 1, Qt::Key_Tab, {}, 0, 2, 1},  // into the next row
        {4, 6, Qt::Key_Tab, {}, 0, 6, 1},  // the last row stays
        {0, 2, Qt::Key_Backtab, Qt::ShiftModifier, 4, 1, 1},
        {2, 2, Qt::Key_Down, {}, 2, 3, 0},
        {2, 2, Qt::Key_Up, {}, 2, 1, 0},
        {2, 2, Qt::Key_PageDown, {}, 2, 6, 0},
        {2, 4, Qt::Key_PageUp, {}, 2, 0, 0},
        {2, 6, Qt::Key_Down, {}, 2, 6, 0},  // no row is added
        {2, 3, Qt::Key_Home, Qt::ControlModifier, 2, 0, 0},
        {2, 3, Qt::Key_End, Qt::ControlModifier, 2, 6, 0},
    };
    for (const Case& c : cases) {
        g.grid->SetSelectedIndex(c.col);
        g.table.SetRecNo(c.row);
        // Reset follows the positioning, so that events raised by setting the column or row are
        // not counted as the key's.
        g.Reset();
        QTest::keyClick(g.W(), c.key, c.mods);
        EXPECT_EQ(g.grid->SelectedIndex(), c.toCol) << c.key << " from " << c.col << "," << c.row;
        EXPECT_EQ(g.table.RecNo(), c.toRow) << c.key << " from " << c.col << "," << c.row;
        EXPECT_EQ(g.colEnters, c.enters) << c.key << " from " << c.col << "," << c.row;
        EXPECT_EQ(g.cellClicks, 0);
        EXPECT_TRUE(g.grid->Focused());  // Tab stays in the grid
    }
}

TEST(DBGrid, CtrlDeleteAsksAndDeletesOnlyOnOk) {
    Grid g;
    // The hook reads the answer at each call, so changing it between key presses is enough;
    // leaving the test removes the hook.
    RecordedBoxes boxes;
    g.table.SetRecNo(2);
    boxes.answer = mrCancel;
    QTest::keyClick(g.W(), Qt::Key_Delete, Qt::ControlModifier);
    // This must stop the test on failure, since the next lines index the first box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, TBoxKind::ConfirmOkCancel);
    EXPECT_EQ(boxes.boxes[0].text, "Delete record?");
    EXPECT_EQ(g.table.RecordCount(), 7);
    boxes.answer = mrOk;
    QTest::keyClick(g.W(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(g.table.RecordCount(), 6);
    EXPECT_EQ(g.colEnters + g.cellClicks, 0);
    // The file lost the row too.
    TTable again;
    // A second table object reads the file anew, so the count does not come from the table the
    // grid works on.
    again.SetTableName(g.dir.File("data.db"));
    again.Open();
    ASSERT_EQ(again.RecordCount(), 6);
    again.SetRecNo(2);
    EXPECT_EQ(again.FieldByName("Name")->AsString(), "Определение требований к СЗИ");
}

// The grid repaints only the cells an action changes: after each action the screen
// must show what a full repaint of the grid draws.
TEST(DBGrid, PartialRepaintsShowWhatAFullRepaintDraws) {
    Grid g;
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    // Order matters: the press selects (2,3), the post changes that very cell, Down moves to row 4
    // and Left to column 1, which is then rebound.
    const Step steps[] = {
        {"a press in another row and column",
         [&] { QTest::mouseClick(g.W(), Qt::LeftButton, {}, g.Cell(2, 3)); }},
        {"a value of the current row posted",
         [&] {
             // No grid method is called here; the grid learns of the new value through its data
             // source.
             g.table.Edit();
             g.table.FieldByName("2")->SetAsFloat(0.125);
             g.table.Post();
         }},
        {"a row moved by a key", [&] { QTest::keyClick(g.W(), Qt::Key_Down); }},
        {"a column moved by a key", [&] { QTest::keyClick(g.W(), Qt::Key_Left); }},
        {"a column rebound", [&] { g.grid->Columns(1)->SetFieldName("21"); }},
        {"a column font changed",
         [&] {
             g.grid->Columns(2)->SetFont(TFont{"Arial", 16, true});
         }},
        {"the focus left", [&] { g.W()->clearFocus(); }},
    };
    // The image is dropped; the call flushes the repaints left from showing the form, so the first
    // step starts from a settled screen.
    ShownOnScreen(g.W());
    for (const Step& s : steps) {
        s.act();
        // The full repaint is drawn into a separate image, so it cannot mend a stale part of the
        // screen. Both sides are converted to one pixel format before they are compared.
        EXPECT_EQ(ShownOnScreen(g.W()), FullRepaint(g.W())) << s.what;
    }
}
