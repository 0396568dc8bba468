/*
 * Checks the layout, selection and notifications of a multi-line tab control holding five captions
 * too long for one row. The fixture builds the control and counts its change events. Tests read
 * the tab rectangles from the control for layout checks and to aim mouse clicks, while key presses
 * go straight to its widget.
 */
#include <QFontMetrics>
#include <QTest>

#include "UiTestSupport.h"
#include "platform/ui/ComCtrls.h"

namespace {

const std::vector<std::string> kTabs = {"Защита объектов ИС", "Защита процессов и программ",
                                        "Защита каналов связи", "ПЭМИН",
                                        "Управление системой защиты"};

struct Tabs {
    HostForm host{620, 260};
    TTabControl* tabs;
    int changes = 0;
    Tabs() {
        host.form->SetFont(TFont{"Arial", 13});
        tabs = new TTabControl(host.form);
        tabs->SetBounds(1, 5, 597, 223);
        tabs->SetMultiLine(true);
        tabs->SetTabs(kTabs);
        tabs->SetParent(host.form);
        // The handler captures this, so the fixture must stay where it was built; copying it would
        // leave the counter of the first object in use.
        tabs->OnChange = [this](TObject*) { ++changes; };
        host.Show();
    }
    QPoint Centre(int index) {
        // Places are read anew on each call because selecting a tab can move its row, so a point
        // kept from before a selection may hit another tab.
        for (const auto& p : tabs->TabPlaces())
            if (p.index == index) return QPoint(p.left + p.width / 2, p.top + p.height / 2);
        // QTest::mouseClick takes a null point as the middle of the widget, so callers must pass
        // the index of an existing tab.
        return {};
    }
};

}  // namespace

TEST(TabControl, MultiLineRowsShowEveryCaptionAboveTheClientArea) {
    Tabs t;
    auto places = t.tabs->TabPlaces();
    ASSERT_EQ(places.size(), 5u);
    QFontMetrics fm(t.tabs->Widget()->font());
    int rows = 0;
    for (const auto& p : places) {
        // Rows count from 0, so the highest row plus one is the number of rows.
        rows = std::max(rows, p.row + 1);
        EXPECT_GE(p.width, fm.horizontalAdvance(QString::fromStdString(kTabs[p.index]))) << p.index;
        EXPECT_GE(p.left, 0);
        EXPECT_LE(p.left + p.width, t.tabs->Width());
        EXPECT_GE(p.height, fm.height());
        // Each tab is compared with all others but not with itself. Tabs may touch: one at left 0
        // and width 10 covers columns 0 to 9 and does not intersect one starting at 10.
        for (const auto& q : places)
            if (&p != &q) {
                EXPECT_FALSE(QRect(p.left, p.top, p.width, p.height)
                                 .intersects(QRect(q.left, q.top, q.width, q.height)));
            }
    }
    EXPECT_EQ(rows, 2);  // the five captions do not fit in one row of 597 pixels
    // The grid of the main window lies at 2,48 inside: the tabs must end above it.
    EXPECT_LE(t.tabs->TabsHeight(), 46);
}

TEST(TabControl, SelectedRowMovesNextToTheClientArea) {
    Tabs t;
    t.tabs->SetTabIndex(4);
    for (const auto& p : t.tabs->TabPlaces())
        if (p.index == 4) {
            // Row 0 is the row nearest the client area, not the topmost one.
            EXPECT_EQ(p.row, 0);
        }
    t.tabs->SetTabIndex(0);
    for (const auto& p : t.tabs->TabPlaces())
        if (p.index == 0) {
            EXPECT_EQ(p.row, 0);
        }
}

TEST(TabControl, OnChangeOnlyForTheUsersChoice) {
    Tabs t;
    t.tabs->SetTabIndex(2);
    EXPECT_EQ(t.changes, 0);
    QTest::mouseClick(t.tabs->Widget(), Qt::LeftButton, {}, t.Centre(2));
    // Tab 2 was selected by code just before, so this click chooses nothing new.
    EXPECT_EQ(t.changes, 0);  // the current tab
    QTest::mouseClick(t.tabs->Widget(), Qt::LeftButton, {}, t.Centre(3));
    EXPECT_EQ(t.tabs->TabIndex(), 3);
    EXPECT_EQ(t.changes, 1);
    EXPECT_TRUE(t.tabs->Focused());
}

TEST(TabControl, KeyboardSelectsNeighbours) {
    Tabs t;
    t.tabs->SetFocus();
    struct Case {
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int to, changes;
    } cases[] = {
        {0, Qt::Key_Right, {}, 1, 1},
        {1, Qt::Key_Left, {}, 0, 1},
        {0, Qt::Key_Left, {}, 0, 0},  // no tab before the first
        {4, Qt::Key_Right, {}, 4, 0},
        {4, Qt::Key_Tab, Qt::ControlModifier, 0, 1},  // Ctrl+Tab goes round
        {0, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 4, 1},
    };
    for (const Case& c : cases) {
        t.tabs->SetTabIndex(c.from);
        // Clears the count left by the previous case, so that only the key press below is
        // measured.
        t.changes = 0;
        QTest::keyClick(t.tabs->Widget(), c.key, c.mods);
        EXPECT_EQ(t.tabs->TabIndex(), c.to) << c.from << " " << c.key;
        EXPECT_EQ(t.changes, c.changes) << c.from << " " << c.key;
    }
}
