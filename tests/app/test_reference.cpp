// The reference-documents dialog on real widgets: its layout, the paths it builds, and
// which documents it starts the word processor on (a recording stand-in on PATH).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include "src/Unit4.h"
#include "tests/common/StoredLayout.h"
#include "tests/common/TempDir.h"
#include "tests/launch/Recorder.h"

namespace fs = std::filesystem;

namespace {

// Position is the link here: caption i belongs to file i of kFiles and to radio button i. The
// texts are compared exactly with the group's items, so the blank that ends the third one and the
// spelling of the last one count.
const std::vector<std::string> kCaptions = {
    "Составляющие информационной безопасности",
    "Оценка структуры и функционирования СЗИ",
    "Структура матрицы оценки СЗИ ",
    "Структура обобщенного показателя СЗИ",
    "Описание элементов программы",
    "Описание элементов матрицы знаний",
    "Заказчик програмного продукта",
};
// Indexed by radio item through Document(). Reordering this list without kCaptions would leave the
// layout test passing and break the tests that compare started documents.
const std::vector<std::string> kFiles = {
    "Ри-все-3.doc", "Схема-а-3.doc",    "Мтр-3-3.doc", "Показат-3.doc",
    "Прг-1-3.doc",  "Опис(матр)-3.doc", "firm.doc",
};
const std::string kWord = WindowsWordPath;

class ReferenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = tmp_.Path();
        // Blanks and both kinds of quotes: the document must still arrive as one argument.
        work_ = root_ / "Мои документы 'оценка' \"СЗИ\"";
        fs::create_directories(work_);
        savedDir_ = fs::current_path();
        fs::current_path(work_);
        records_ = root_ / "records";
        recorder::Install(root_ / "bin" / "soffice", records_);
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        setenv("PATH", (root_ / "bin").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        // Answers each box at once with mrOk, so an unexpected message cannot halt a test in its
        // own modal loop. The text is kept, and the tests assert that boxes_ stays empty.
        SetMessageBoxHook([this](const TBoxRequest& r) {
            boxes_.push_back(r.text);
            return mrOk;
        });
    }
    void TearDown() override {
        SetMessageBoxHook(nullptr);
        // RunDialog deletes the form and nulls the pointer itself, which makes this a harmless
        // delete of null. It matters for a test that creates Form4 directly, as LayoutAsStored
        // does.
        delete Form4;
        Form4 = nullptr;
        setenv("PATH", savedPath_.c_str(), 1);
        // The process must leave work_ before tmp_ is destroyed, because the fixture's members are
        // destroyed after TearDown and work_ lies inside that folder.
        fs::current_path(savedDir_);
    }

    // Creates the dialog as the menu does, runs `actions` inside its modal showing,
    // then presses "Закрыть"; gives the modal result.
    int RunDialog(const std::function<void(TForm4*)>& actions) {
        Application->CreateForm(Form4);
        TForm4* form = Form4;
        // ShowModal blocks, so the work is queued first and runs once the modal event loop turns.
        // Capturing `actions` by reference is sound because this function does not return before
        // the loop has ended.
        QTimer::singleShot(0, [form, &actions] {
            actions(form);
            QTest::mouseClick(form->Button1->Button(), Qt::LeftButton);
        });
        int result = form->ShowModal();
        delete Form4;
        Form4 = nullptr;
        return result;
    }

    static void Choose(TForm4* form, int item) {
        QRadioButton* b = form->RadioGroup1->Button(item);
        // Clicks near the left edge at half height, where the round indicator sits. The centre of
        // a button much wider than its text can fall outside the area that reacts to the mouse.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    // The path as the word processor receives it, with forward slashes, while HelpDir keeps
    // backslashes. Item 6 under /tmp/x gives /tmp/x/help/firm.doc.
    std::string Document(const fs::path& dir, int item) const {
        return dir.string() + "/help/" + kFiles[item];
    }

    qvtest::BasicTempDir tmp_;
    fs::path root_, work_, records_, savedDir_;
    std::string savedPath_;
    std::vector<std::string> boxes_;
};

TEST_F(ReferenceTest, LayoutAsStored) {
    Application->CreateForm(Form4);
    TForm4* f = Form4;
    EXPECT_EQ(f->Caption(), "О программе");
    EXPECT_EQ(f->ClientWidget()->size(), QSize(f->ClientWidth(), f->ClientHeight()));
    for (TControl* c : StoredControls(f)) EXPECT_EQ(PlacedRect(f, c), StoredRect(c)) << c->Name();
    EXPECT_TRUE(f->Widget()->windowFlags() & Qt::WindowContextHelpButtonHint);

    TRadioGroup* g = f->RadioGroup1;
    EXPECT_EQ(g->Caption(), "");
    EXPECT_EQ(g->Items(), kCaptions);
    EXPECT_EQ(g->Columns(), 1);
    EXPECT_EQ(g->ItemIndex(), -1);
    for (int i = 0; i < 7; ++i) {
        EXPECT_FALSE(g->Button(i)->isChecked()) << i;
        EXPECT_EQ(g->Button(i)->x(), g->Button(0)->x()) << i;
        if (i > 0) {
            EXPECT_GT(g->Button(i)->y(), g->Button(i - 1)->y()) << i;
        }
        EXPECT_LE(g->Button(i)->geometry().bottom(), g->Height()) << i;
    }
    TButton* b = f->Button1;
    EXPECT_EQ(b->Caption(), "Закрыть");
    EXPECT_LT(g->TabOrder(), b->TabOrder());

    // "System" does not exist here: a real sans font of 11 pixels stands in.
    QFontInfo info(g->Button(0)->font());
    EXPECT_EQ(info.pixelSize(), 11);
    EXPECT_NE(info.family(), "System");
    EXPECT_TRUE(info.family().contains("Sans")) << info.family().toStdString();
}

TEST_F(ReferenceTest, OpensWithNothingChosenAndStartsNothing) {
    int result = RunDialog([this](TForm4* f) {
        EXPECT_TRUE(f->Modal());
        EXPECT_EQ(f->RadioGroup1->ItemIndex(), -1);
        // Checked inside the showing, after creation has set both globals. The working directory
        // is work_ at that moment, so HelpDir is that path with the backslashed tail appended
        // unchanged.
        EXPECT_EQ(HelpDir, work_.string() + "\\help\\");
        EXPECT_EQ(WordPath, kWord);
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(recorder::WaitForRuns(records_, 0).empty());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReferenceTest, EachItemStartsItsDocumentOnceAndTheSameItemAgainNothing) {
    std::vector<recorder::Run> runs;
    RunDialog([&](TForm4* f) {
        for (int i = 0; i < 7; ++i) Choose(f, i);
        Choose(f, 6);  // already chosen
        // Collected before item 0 is chosen a second time, so `runs` can be compared with one
        // document per item. The eighth run belongs to the check below.
        runs = recorder::WaitForRuns(records_, 7);
        Choose(f, 0);  // another item first, then the same document opens again
        EXPECT_EQ(recorder::WaitForRuns(records_, 8).size(), 8u);
    });
    std::vector<std::string> expected;
    for (int i = 0; i < 7; ++i) expected.push_back(Document(work_, i));
    // Compared as a sorted list, because separately started processes need not record themselves
    // in the order of the clicks.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorder::Documents(runs), expected);
    for (const auto& r : runs) {
        // Program name, switch and document make three arguments. A path split at the blanks of
        // work_ would give more.
        ASSERT_EQ(r.argv.size(), 3u);
        EXPECT_EQ(r.argv[1], "--minimized");
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReferenceTest, ArrowKeysStartEachDocumentReached) {
    int last = -2;
    RunDialog([&](TForm4* f) {
        f->Widget()->activateWindow();
        // Without an active window focusWidget() can be null and the key clicks would have no
        // target. A failed ASSERT leaves just this lambda, so RunDialog still presses the button
        // and the modal loop ends.
        ASSERT_TRUE(QTest::qWaitForWindowActive(f->Widget()));
        Choose(f, 0);
        for (int i = 0; i < 6; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);  // back to item 5
        last = f->RadioGroup1->ItemIndex();
    });
    EXPECT_EQ(last, 5);
    auto runs = recorder::WaitForRuns(records_, 8);
    std::vector<std::string> expected;
    // The click starts item 0, six Down keys reach 1 to 6, and Up returns to 5. That makes eight
    // starts with item 5 twice.
    for (int i : {0, 1, 2, 3, 4, 5, 5, 6}) expected.push_back(Document(work_, i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorder::Documents(runs), expected);
}

// The help folder is taken from the working directory at each creation, as built. The
// document reaches the word processor as a native path: at the root the doubled
// separator collapses, and a backslash in a folder's name stays a character of it.
TEST_F(ReferenceTest, HelpFolderFollowsTheWorkingDirectoryOfEachCreation) {
    RunDialog([](TForm4*) {});
    EXPECT_EQ(HelpDir, work_.string() + "\\help\\");
    const fs::path odd = root_ / "dir\\with\\backslash";
    fs::create_directories(odd);
    struct Case {
        fs::path cwd;
        std::string helpDir, document;
    } cases[] = {
        {"/", "/\\help\\", "/help/firm.doc"},
        {odd, odd.string() + "\\help\\", odd.string() + "/help/firm.doc"},
    };
    for (const Case& c : cases) {
        // Records of the previous case would satisfy the wait for one run and mix its document
        // into the comparison, so they are cleared before each showing.
        for (const auto& r : fs::directory_iterator(records_)) fs::remove(r.path());
        fs::current_path(c.cwd);
        RunDialog([](TForm4* f) { Choose(f, 6); });
        EXPECT_EQ(HelpDir, c.helpDir);
        EXPECT_EQ(WordPath, kWord);
        auto runs = recorder::WaitForRuns(records_, 1);
        EXPECT_EQ(recorder::Documents(runs), std::vector<std::string>{c.document});
    }
}

TEST_F(ReferenceTest, NoWordProcessorShowsNothingAndTheDialogStaysOpen) {
    // This folder is never created, so the lookup of the word processor finds nothing at all.
    setenv("PATH", (root_ / "empty").c_str(), 1);
    bool openAfter = false;
    int chosen = -2;
    int visibleWindows = -1;
    int result = RunDialog([&](TForm4* f) {
        Choose(f, 2);
        Choose(f, 3);
        // Lets events run for a moment, so that a message or window opened late would still be
        // seen by the checks that follow.
        QTest::qWait(50);
        openAfter = f->Modal() && f->Widget()->isVisible();
        chosen = f->RadioGroup1->ItemIndex();
        visibleWindows = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) visibleWindows += w->isVisible();
    });
    EXPECT_TRUE(openAfter);
    EXPECT_EQ(chosen, 3);
    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(visibleWindows, 1);  // the dialog alone
    EXPECT_TRUE(recorder::Runs(records_).empty());
}

}  // namespace
