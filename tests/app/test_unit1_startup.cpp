// Start-up of the main window: layout, stores, coefficient set, exit.
#include <QTimer>
#include <fstream>

#include "platform/ui/Menus.h"
#include "src/Unit2.h"
#include "src/Unit4.h"
#include "test_unit1_fixture.h"
#include "tests/common/StoredLayout.h"

TEST_F(MainWindow, StartUpShowsDirectionOneAchievedWithNothingSelected) {
    Start();
    const char* fields[] = {"Name", "1", "2", "3", "4"};
    const char* titles[] = {"Этапы", "База", "Структура", "Меры", "Средства"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Grid()->Columns(i)->FieldName(), fields[i]);
        EXPECT_EQ(Grid()->Columns(i)->TitleCaption(), titles[i]);
    }
    for (int r = 0; r < 7; ++r) EXPECT_EQ(Grid()->CellText(0, r), StageNames[r + 1]);
    EXPECT_EQ(Grid()->CellText(1, 0), "0.37");
    EXPECT_EQ(Grid()->SelectedField()->FieldName(), "Name");
    EXPECT_EQ(Form1->TrackBar1->Position(), 0);
    EXPECT_EQ(Form1->TrackBar1->SelEnd(), 0);
    EXPECT_EQ(Form1->Gauge1->Progress(), 0);
    EXPECT_FALSE(Form1->Query1->Active());
    EXPECT_EQ(MemoText(), "");
    EXPECT_EQ(Form1->TabControl1->TabIndex(), 0);
    EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 0);
    EXPECT_TRUE(Form1->TabControl1->Focused());
    EXPECT_EQ(Form1->Widget()->windowTitle().toStdString(), "Оценка СЗИ");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(selections, 0);
}

TEST_F(MainWindow, ControlsStandAtTheirStoredPlaces) {
    Start();
    EXPECT_EQ(Form1->ClientWidget()->size(), QSize(Form1->ClientWidth(), Form1->ClientHeight()));
    EXPECT_FALSE(Form1->Widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(StoredControls(Form1).size(), 8u);
    for (TControl* c : StoredControls(Form1))
        EXPECT_EQ(PlacedRect(Form1, c), StoredRect(c)) << c->Name();
    // The grid's cells lie inside it, the five columns side by side.
    QRect last = Grid()->CellRect(4, 6);
    EXPECT_LE(last.right(), Grid()->Width());
    EXPECT_LE(last.bottom(), Grid()->Height());
    // Tab order: tabs, grid, slider, exit button, memo, radio group.
    std::vector<QWidget*> chain;
    QWidget* w = Form1->TabControl1->Widget();
    for (int i = 0; i < 6; ++i, w = w->nextInFocusChain()) {
        while (w->focusPolicy() == Qt::NoFocus || !(w->focusPolicy() & Qt::TabFocus))
            w = w->nextInFocusChain();
        chain.push_back(w);
    }
    std::vector<QWidget*> want = {Form1->TabControl1->Widget(),
                                  Grid()->Widget(),
                                  Form1->TrackBar1->Widget(),
                                  Form1->Button1->Widget(),
                                  static_cast<QWidget*>(Form1->DBMemo1->Editor()),
                                  static_cast<QWidget*>(Form1->RadioGroup1->Button(0))};
    EXPECT_EQ(chain, want);
}

TEST_F(MainWindow, FirstStartWritesAndLoadsTheDefaults) {
    Start();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(std::vector<int>(BaseKoef + 1, BaseKoef + 5), (std::vector<int>{25, 25, 25, 25}));
    EXPECT_EQ(std::vector<int>(DirKoef + 1, DirKoef + 6), (std::vector<int>{20, 20, 20, 20, 20}));
    EXPECT_EQ(std::vector<int>(StageKoef + 1, StageKoef + 8),
              (std::vector<int>{15, 15, 15, 15, 15, 15, 10}));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(KoefKey, false));
    EXPECT_EQ(reg.ReadInteger("e7"), 10);
    EXPECT_EQ(reg.ReadInteger("o1"), 25);
}

TEST_F(MainWindow, ExistingKeyIsReadUnchanged) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(KoefKey, true));
        for (int i = 0; i < 16; ++i) reg.WriteInteger(KoefValues[i].name, i == 3 ? -1 : i * 7);
    }
    Start();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(BaseKoef[1], 0);
    EXPECT_EQ(BaseKoef[2], 7);
    EXPECT_EQ(BaseKoef[4], -1);
    EXPECT_EQ(DirKoef[5], 56);
    EXPECT_EQ(StageKoef[7], 105);
}

TEST_F(MainWindow, KeyLackingAValueLoadsUpToItAndReportsIt) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(KoefKey, true));
        for (const TKoefValue& k : KoefValues)
            if (std::string(k.name) != "e3") reg.WriteInteger(k.name, 30);
    }
    Start();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Failed to get data for 'e3'"}));
    EXPECT_EQ(StageKoef[2], 30);
    EXPECT_EQ(std::vector<int>(StageKoef + 3, StageKoef + 8), (std::vector<int>{0, 0, 0, 0, 0}));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(KoefKey, false));
    EXPECT_FALSE(reg.ValueExists("e3"));  // not completed
}

// A store that cannot be read: the first default cannot be written, and the box
// names the file and the reason under the usual text; the file is left alone.
TEST_F(MainWindow, UnreadableStoreIsNamedWithItsReason) {
    const fs::path store = dir / "config" / RegistryStoreFile;
    fs::create_directories(store.parent_path());
    const std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n\"o1\"=dword:1x\n";
    std::ofstream(store) << text;
    Start();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Failed to set data for 'o1'\n" +
                                                   store.string() + ": line 3: invalid dword."});
    EXPECT_EQ(BaseKoef[1], 0);
    std::ifstream in(store);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST_F(MainWindow, MissingAssessmentTableIsReportedAndTheKeyLeftAlone) {
    fs::remove(dir / "data.db");
    Start();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TBoxKind::Error);
    EXPECT_FALSE(Form1->Table1->Active());
    EXPECT_EQ(Form1->Query1->DatabaseName(), "");
    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists(KoefKey));
    EXPECT_EQ(BaseKoef[1], 0);
    // The window still runs: a tab change with no table reports nothing new.
    ClickTab(2);
    EXPECT_EQ(boxes.size(), 1u);
}

// A backslash is an ordinary character of a folder's name here: the tables, the
// question query and a stored value are all found in such a folder.
TEST_F(MainWindow, WorkingFolderWithBackslashesInItsName) {
    fs::path odd = dir / "dir\\with\\backslash";
    fs::create_directory(odd);
    for (const char* f : {"data.db", "vopros.db", "vopros.mb"}) fs::rename(dir / f, odd / f);
    fs::current_path(odd);
    Start();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    EXPECT_TRUE(Form1->Table1->Active());
    ClickCell(1, 0);
    EXPECT_EQ(MemoText(), "Кто отвечает?");
    EXPECT_EQ(std::get<double>(StoredCell(0, "1")), 0.37);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

TEST_F(MainWindow, ExitButtonAsksAndClosesOnlyOnYes) {
    Start();
    for (int answer : {mrNo, mrCancel}) {
        answers = {answer};
        QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().kind, TBoxKind::ConfirmYesNo);
        EXPECT_EQ(boxes.back().caption, "Confirm");
        EXPECT_EQ(boxes.back().text, "Вы действительно хотите выйти из программы?");
        EXPECT_TRUE(Form1->Table1->Active());
        EXPECT_TRUE(Form1->Widget()->isVisible());
    }
    answers = {mrYes};
    QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
    EXPECT_FALSE(Form1->Table1->Active());
    EXPECT_TRUE(Application->Terminated());
}

// The menu's dialogs are made for one showing and gone when it ends.
TEST_F(MainWindow, MenuDialogsAreDestroyedWhenTheyClose) {
    struct Case {
        const char* item;
        TForm* (*form)();  // the dialog's variable
    };
    const Case cases[] = {{"N4", [] { return static_cast<TForm*>(KoefForm); }},
                          {"N5", [] { return static_cast<TForm*>(Form4); }}};
    Start();
    // A modal loop ends at once in an application told to end (by an earlier case).
    if (Application->Terminated()) GTEST_SKIP() << "the application has been terminated";
    const int owned = Application->ComponentCount();
    for (const Case& c : cases) {
        bool shown = false;
        QTimer closer;  // timers of this scope: none outlives the case
        closer.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            shown = c.form() && c.form()->Modal();
            if (c.form()) c.form()->Close();
        });
        closer.start(0);
        // A dialog that stays up fails the case instead of hanging it.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << c.item << " stayed open";
            c.form()->OnClose = nullptr;
            c.form()->Close();
        });
        watchdog.start(5000);
        auto* item = dynamic_cast<TMenuItem*>(Form1->FindComponent(c.item));
        ASSERT_TRUE(item) << c.item;
        item->Click();
        EXPECT_TRUE(shown) << c.item;
        EXPECT_EQ(c.form(), nullptr) << c.item;
        EXPECT_EQ(Application->ComponentCount(), owned) << c.item;
    }
}
