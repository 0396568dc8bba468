// The importance-coefficients dialog on real widgets: filling from the registry,
// the layout and keyboard, and what closing stores and reloads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/runtime/SysIo.h"
#include "platform/runtime/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include "src/Unit1.h"
#include "src/Unit2.h"
#include "tests/common/StoredLayout.h"
#include "tests/common/TempDir.h"

namespace {

// Sixteen texts or numbers, Edit1..Edit16.
using Texts = std::vector<std::string>;

// Registry values and their defaults in the order of Edit1..Edit16, as the program
// keeps them.
const std::vector<const char*> kNames = [] {
    std::vector<const char*> names;
    for (const TKoefValue& k : KoefValues) names.push_back(k.name);
    return names;
}();
// Texts rather than numbers let one comparison serve the edits, the registry and the coefficient
// arrays, with "" standing for a value that is not there. The index matches kNames: element i
// belongs to Edit(i+1).
const Texts kDefaults = [] {
    Texts texts;
    for (const TKoefValue& k : KoefValues) texts.push_back(IntToStr(k.defaultValue));
    return texts;
}();
const std::string kBasesMsg = "Сумма коэффициентов основ должна быть равна 100";
const std::string kDirsMsg = "Сумма коэффициентов направлений должна быть равна 100";
const std::string kStagesMsg = "Сумма коэффициентов этапов должна быть равна 100";
constexpr int32_t kUnset = -777;  // marks a coefficient that was not reloaded

// What a dialog shows when nothing could be filled, and what the coefficient arrays hold when no
// reload took place. Most expectations below are one of these sets, or kDefaults, with a few edits
// changed.
const Texts kEmpty(16, "");
const Texts kUnsetSet(16, IntToStr(kUnset));

struct Box {
    TBoxKind kind;
    std::string text;
    bool operator==(const Box&) const = default;
};
// Lets a failed comparison of boxes print their kind and text. Any kind other than Error is
// printed as a message.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << (b.kind == TBoxKind::Error ? "error: " : "message: ") << b.text;
}
Box Error(const std::string& text) {
    return {TBoxKind::Error, text};
}
Box Message(const std::string& text) {
    return {TBoxKind::Message, text};
}

// Takes the set by value and changes the copy, so the shared constants stay as they are. Edit
// numbers start at 1: {9, "19"} replaces t[8]. A number outside 1..16 would index past the vector.
Texts With(Texts t, std::initializer_list<std::pair<int, std::string>> changes) {
    for (const auto& [edit, text] : changes) t[edit - 1] = text;
    return t;
}

// Drives the global KoefForm against a registry store in the fixture's own temporary folder. A
// test prepares the store first, then calls Create, which fills the edits from it, then RunModal,
// whose steps type and close. Afterwards it compares three views of the same sixteen values: Shown
// for the edits, Stored for the registry and Koef for the arrays in memory.
class KoefTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UseConfigHome(dir_.Path());
        // Replaces the real message boxes, so none waits for a user. The box is recorded before
        // onBox runs, and onBox runs while the dialog's code is still inside the call. A test can
        // therefore look at the store, or damage it, at exactly that point of the closing.
        SetMessageBoxHook([this](const TBoxRequest& r) {
            EXPECT_EQ(r.caption, Application->Title());
            boxes.push_back({r.kind, r.text});
            if (onBox) onBox(r);
            return mrOk;
        });
        // The arrays are used from index 1, so element 0 is only zeroed. The ends given to fill
        // are exclusive: BaseKoef + 5 covers 1..4, DirKoef + 6 covers 1..5 and StageKoef + 8
        // covers 1..7. After this, a coefficient that is not kUnset was set by the dialog.
        BaseKoef[0] = DirKoef[0] = StageKoef[0] = 0;
        std::fill(BaseKoef + 1, BaseKoef + 5, kUnset);
        std::fill(DirKoef + 1, DirKoef + 6, kUnset);
        std::fill(StageKoef + 1, StageKoef + 8, kUnset);
    }
    void TearDown() override {
        // The hook captures this fixture, so it must not outlive it. KoefForm is already null when
        // the test deleted the dialog itself, and deleting null does nothing.
        SetMessageBoxHook(nullptr);
        delete KoefForm;
        KoefForm = nullptr;
    }

    // Also called in the middle of a test to give each case its own store: the variable is changed
    // first, then the store file is named again. Without it a case would start with the values its
    // predecessor left.
    static void UseConfigHome(const std::string& path) {
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        TRegistry::SetStoreFile(RegistryStoreFile);
    }
    std::string Folder(const std::string& name) const { return dir_ / name; }

    // Writes the key with the sixteen values, Edit1..Edit16 order.
    static void Store(const Texts& values) {
        // Each text must be a number, because it goes through StrToInt. A failed ASSERT here
        // leaves only this helper, not the test that called it; the same holds for the other
        // helpers and step lambdas that use ASSERT.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(KoefKey, true));
        for (int i = 0; i < 16; ++i) reg.WriteInteger(kNames[i], StrToInt(values[i]));
    }
    // What the key holds, "" for a value that cannot be read.
    static Texts Stored() {
        // A missing key gives sixteen empty texts. Each value has its own try, so one that is
        // missing or of the wrong type leaves a single gap and the later ones are still read,
        // unlike the dialog's own filling, which stops there.
        Texts t;
        TRegistry reg;
        bool open = reg.OpenKey(KoefKey, false);
        for (const char* name : kNames) {
            std::string s;
            if (open) try {
                    s = IntToStr(reg.ReadInteger(name));
                } catch (const ERegistryException&) {
                }
            t.push_back(s);
        }
        return t;
    }
    // Changes made by someone else while the dialog is open.
    static void DeleteValues(const std::vector<const char*>& names) {
        // Every name must exist, or the helper reports a failure: a test that removes a value
        // which was never stored would prove nothing.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(KoefKey, false));
        for (const char* n : names) ASSERT_TRUE(reg.DeleteValue(n));
    }
    static void DeleteKey() { ASSERT_TRUE(TRegistry().DeleteKey(KoefKey)); }
    // A file that cannot be opened gives "", the same as an empty one.
    static std::string StoreText() {
        QFile f(QString::fromStdString(TRegistry::StorePath()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    // The folders are made first, since a new case's configuration home does not exist yet. The
    // file object closes at the end of the helper, so the text is on disk before the dialog reads
    // it.
    static void WriteStoreText(const std::string& text) {
        QString path = QString::fromStdString(TRegistry::StorePath());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }

    // The coefficient set, Edit1..Edit16 order.
    static Texts Koef() {
        // The three arrays laid end to end, 4 + 5 + 7 = 16: Edit5 is DirKoef[1], Edit10 is
        // StageKoef[1] and Edit16 is StageKoef[7].
        Texts t;
        for (int i = 1; i <= 4; ++i) t.push_back(IntToStr(BaseKoef[i]));
        for (int i = 1; i <= 5; ++i) t.push_back(IntToStr(DirKoef[i]));
        for (int i = 1; i <= 7; ++i) t.push_back(IntToStr(StageKoef[i]));
        return t;
    }

    // The edits are filled during creation, so the store must be ready before this call; later
    // changes to it are not shown. Edit, Shown and the closing helpers all need the form made
    // here.
    static TKoefForm* Create() {
        Application->CreateForm(KoefForm);
        return KoefForm;
    }
    static TEdit* Edit(int n) {
        return dynamic_cast<TEdit*>(KoefForm->FindComponent("Edit" + std::to_string(n)));
    }
    static Texts Shown() {
        Texts t;
        for (int n = 1; n <= 16; ++n) t.push_back(Edit(n)->Text());
        return t;
    }
    // Types over an edit's whole text, as the assessor does.
    static void Type(int n, const std::string& text) {
        // Selecting everything makes the first typed character replace the old text. An empty text
        // has no character to type, so Backspace has to remove the selection instead.
        QLineEdit* le = Edit(n)->LineEdit();
        le->selectAll();
        if (text.empty())
            QTest::keyClick(le, Qt::Key_Backspace);
        else
            QTest::keyClicks(le, QString::fromStdString(text));
    }
    // Edits that already show the wanted text get no key presses and stay untouched, as they would
    // with a user who changes only some of them.
    static void TypeAll(const Texts& texts) {
        for (int n = 1; n <= 16; ++n)
            if (Edit(n)->Text() != texts[n - 1]) Type(n, texts[n - 1]);
    }
    static void PressExit() { QTest::mouseClick(KoefForm->Button1->Button(), Qt::LeftButton); }
    static void PressCloseBox() { KoefForm->Widget()->close(); }
    static void StillOpen() {
        EXPECT_TRUE(KoefForm->Widget()->isVisible());
        EXPECT_TRUE(KoefForm->Modal());
    }
    // Ends a showing that is meant to stay open, without its close handler.
    static void ForceEnd() {
        // With the handler gone, nothing can refuse the closing or store anything. The handler is
        // not put back, so the form is good only for deletion afterwards.
        KoefForm->OnClose = nullptr;
        KoefForm->Close();
    }

    // Shows the dialog modally; each step runs from its modal loop after the one
    // before, so a step sees what the closing that the previous step asked for did.
    int RunModal(std::vector<std::function<void()>> steps) {
        // Index of the next step. It is raised before the step is called, so each runs once: with
        // two steps, the first run of the lambda leaves it at 1 and queues another, the second
        // leaves it at 2 and queues nothing. While the window is not yet active it stays 0 and the
        // lambda only queues itself again.
        size_t next = 0;
        std::function<void()> run = [&] {
            // The first step waits for the window to become active, as a user would.
            if (next > 0 || KoefForm->Widget()->isActiveWindow()) steps[next++]();
            if (next < steps.size()) QTimer::singleShot(0, KoefForm->Widget(), run);
        };
        QTimer::singleShot(0, KoefForm->Widget(), run);
        bool hung = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // A dialog that wrongly refuses to close would keep ShowModal from returning. After ten
        // seconds this forces it shut, so the test fails with a message instead of hanging.
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            hung = true;
            ForceEnd();
        });
        watchdog.start(10000);
        // Blocks until the dialog closes; the timers queued above fire inside its event loop. The
        // checks after it therefore see the finished closing, and a next below the number of steps
        // means that the dialog closed too early.
        int result = KoefForm->ShowModal();
        EXPECT_FALSE(hung) << "the dialog did not close";
        EXPECT_EQ(next, steps.size()) << "the dialog closed before the last step";
        EXPECT_FALSE(KoefForm->Widget()->isVisible());
        return result;
    }

    // Grows for the whole test, so a test with several cases clears it before each one.
    std::vector<Box> boxes;
    std::function<void(const TBoxRequest&)> onBox;

  private:
    qvtest::BasicTempDir dir_;
};

// --- Filling from the registry ----------------------------------------------

TEST_F(KoefTest, ShowsStoredValuesAndStopsAtTheFirstUnreadableOne) {
    // A key with every value, the one named differing where a case says so.
    auto storeFile = [](const char* name, const char* dword) {
        // Builds the store's text by hand, so that a case can fix the exact 32 bits of one value.
        // They are read back as signed: ffffffff shows as -1, and fffffff6, which is 2^32 - 10,
        // shows as -10.
        std::string text =
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Quorvex]\r\n";
        for (int i = 0; i < 16; ++i) {
            char hex[9];
            // Eight digits and the closing zero fill the nine bytes exactly; 25 becomes 00000019.
            snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(StrToInt(kDefaults[i])));
            text += std::string("\"") + kNames[i] +
                    "\"=dword:" + (std::string(name) == kNames[i] ? dword : hex) + "\r\n";
        }
        return text;
    };
    struct Case {
        const char* name;
        std::function<void()> setup;
        Texts shown;
        std::vector<Box> boxes;
    } cases[] = {
        {"defaults", [] { Store(kDefaults); }, kDefaults, {}},
        {"key missing", [] {}, kEmpty, {}},
        {"nn3 missing",
         [] {
             // The expected edits reveal the filling order: directions, then bases, then stages.
             // With nn3 gone only Edit5 and Edit6 are filled, and Edit1 stays empty although o1 is
             // stored. A bad o1 leaves just the five directions, and a missing e7, the last one
             // read, leaves everything else filled.
             Store(kDefaults);
             DeleteValues({"nn3"});
         },
         With(kEmpty, {{5, "20"}, {6, "20"}}),
         {Error("Failed to get data for 'nn3'")}},
        {"o1 a text",
         [] {
             Store(kDefaults);
             TRegistry reg;
             ASSERT_TRUE(reg.OpenKey(KoefKey, false));
             reg.WriteString("o1", "ab");  // three bytes with its zero
         },
         With(kEmpty, {{5, "20"}, {6, "20"}, {7, "20"}, {8, "20"}, {9, "20"}}),
         {Error("Invalid data type for 'o1'")}},
        {"e7 missing",
         [] {
             Store(kDefaults);
             DeleteValues({"e7"});
         },
         With(kDefaults, {{16, ""}}),
         {Error("Failed to get data for 'e7'")}},
        {"all bits set",
         [&] { WriteStoreText(storeFile("o1", "ffffffff")); },
         With(kDefaults, {{1, "-1"}}),
         {}},
        {"negative",
         [&] { WriteStoreText(storeFile("e3", "fffffff6")); },
         With(kDefaults, {{12, "-10"}}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfigHome(Folder(c.name));
        c.setup();
        boxes.clear();
        bool shownBeforeBox = false;
        // This runs during Create and uses KoefForm, so the variable must already be assigned when
        // the filling reports its failure. With no box the flag keeps its false.
        onBox = [&](const TBoxRequest&) { shownBeforeBox = KoefForm->Widget()->isVisible(); };
        Create();
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_FALSE(shownBeforeBox) << "the failure is to come before the dialog";
        // Whatever FormCreate managed to read is what the dialog shows.
        RunModal({[&] {
            StillOpen();
            EXPECT_EQ(Shown(), c.shown);
            ForceEnd();
        }});
        EXPECT_EQ(Koef(), kUnsetSet) << "the dialog reads the registry, not the set";
        delete KoefForm;
        KoefForm = nullptr;
    }
}

// --- Layout and keyboard ------------------------------------------------------

TEST_F(KoefTest, LayoutPlacesEveryControlInItsGroup) {
    // Nothing is stored beforehand, so the key is missing and the edits stay empty, which the loop
    // over the rows checks.
    Create();
    QWidget* window = KoefForm->Widget();
    EXPECT_EQ(window->windowTitle().toStdString(), "Коэффициенты важности, %");
    EXPECT_EQ(KoefForm->ClientWidget()->size(),
              QSize(KoefForm->ClientWidth(), KoefForm->ClientHeight()));
    for (TControl* c : StoredControls(KoefForm))
        EXPECT_EQ(PlacedRect(KoefForm, c), StoredRect(c)) << c->Name();
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);

    struct BoxTitle {
        TGroupBox* box;
        const char* title;
    } groups[] = {
        {KoefForm->GroupBox2, "Направления:"},
        {KoefForm->GroupBox1, "Основы:"},
        {KoefForm->GroupBox3, "Этапы:"},
    };
    for (const BoxTitle& g : groups) {
        auto* qb = static_cast<QGroupBox*>(g.box->Widget());
        EXPECT_EQ(qb->title().toStdString(), g.title);
        EXPECT_EQ(qb->parentWidget(), KoefForm->ClientWidget());
    }

    struct Row {
        int edit;
        TGroupBox* box;
        TLabel* label;
        const char* caption;
    };
    // Label numbers do not follow the edit numbers (Edit1 goes with Label8, Edit5 with Label1), so
    // each pair is written out. A swapped caption would have the assessor type a weight into the
    // wrong coefficient.
    const Row rows[] = {
        {1, KoefForm->GroupBox1, KoefForm->Label8, "База"},
        {2, KoefForm->GroupBox1, KoefForm->Label9, "Структура"},
        {3, KoefForm->GroupBox1, KoefForm->Label10, "Меры"},
        {4, KoefForm->GroupBox1, KoefForm->Label11, "Средства"},
        {5, KoefForm->GroupBox2, KoefForm->Label1, "Защита объектов ИС"},
        {6, KoefForm->GroupBox2, KoefForm->Label7, "Защита процессов и программ"},
        {7, KoefForm->GroupBox2, KoefForm->Label12, "Защита каналов связи"},
        {8, KoefForm->GroupBox2, KoefForm->Label13, "ПЭМИН"},
        {9, KoefForm->GroupBox2, KoefForm->Label14, "Управление системой защиты"},
        {10, KoefForm->GroupBox3, KoefForm->Label2, "Определение информации подлежащей защите"},
        {11, KoefForm->GroupBox3, KoefForm->Label3, "Выявление угроз и каналов утечки информации"},
        {12, KoefForm->GroupBox3, KoefForm->Label4, "Проведение оценки уязвимости и рисков"},
        {13, KoefForm->GroupBox3, KoefForm->Label5, "Определение требований к СЗИ"},
        {14, KoefForm->GroupBox3, KoefForm->Label6, "Осуществление выбора средств защиты"},
        {15, KoefForm->GroupBox3, KoefForm->Label15,
         "Внедрение и использование выбраных мер и средств"},
        {16, KoefForm->GroupBox3, KoefForm->Label16, "Контроль целостности и управление защитой"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("Edit" + std::to_string(r.edit));
        QWidget* edit = Edit(r.edit)->Widget();
        EXPECT_EQ(edit->parentWidget(), r.box->Widget());
        EXPECT_EQ(r.label->Caption(), r.caption);
        EXPECT_EQ(r.label->Widget()->parentWidget(), r.box->Widget());
        EXPECT_EQ(edit->font().family().toStdString(), "Arial");
        EXPECT_EQ(edit->font().pixelSize(), 15);
        EXPECT_EQ(r.label->Widget()->font().pixelSize(), 15);
        EXPECT_TRUE(Edit(r.edit)->Text().empty());
    }

    QPushButton* button = KoefForm->Button1->Button();
    EXPECT_EQ(button->text().toStdString(), "Выход");
    EXPECT_TRUE(button->font().bold());
    EXPECT_EQ(button->font().pixelSize(), 15);
    // A default button would take Enter from any edit and close the dialog half filled.
    EXPECT_FALSE(button->isDefault());
}

TEST_F(KoefTest, FocusStartsInEdit1AndEnterOrEscapeDoNotClose) {
    Store(kDefaults);
    Create();
    std::vector<std::string> order;
    RunModal({
        [&] {
            QWidget* w = QApplication::focusWidget();
            ASSERT_TRUE(w);
            order.push_back(w->objectName().toStdString());
            // There are 17 stops, sixteen edits and the button. Starting in Edit1, 17 Tabs give 18
            // names, the last of them Edit1 again.
            for (int i = 0; i < 17; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                order.push_back(QApplication::focusWidget()->objectName().toStdString());
            }
        },
        [&] {
            Edit(7)->SetFocus();
            QTest::keyClick(Edit(7)->LineEdit(), Qt::Key_Return);
            QTest::keyClick(Edit(7)->LineEdit(), Qt::Key_Enter);
            QTest::keyClick(Edit(7)->LineEdit(), Qt::Key_Escape);
            QTest::keyClick(KoefForm->Widget(), Qt::Key_Escape);
        },
        [&] {
            // Checked in a step of its own, so that a closing asked for by the keys above would
            // have taken effect by now.
            StillOpen();
            EXPECT_TRUE(boxes.empty());
            // Enter does press the button once it has the focus.
            KoefForm->Button1->SetFocus();
            QTest::keyClick(KoefForm->Button1->Button(), Qt::Key_Return);
        },
    });
    std::vector<std::string> expected;
    for (int n = 1; n <= 16; ++n) expected.push_back("Edit" + std::to_string(n));
    expected.push_back("Button1");
    expected.push_back("Edit1");  // round again
    EXPECT_EQ(order, expected);
}

// --- Closing ------------------------------------------------------------------

TEST_F(KoefTest, UnchangedValuesAreAllWrittenAgainInEditOrder) {
    Store(kDefaults);
    Create();
    // Someone else empties the key while the dialog is open: the closing must
    // write every value back, so each of them reappears in the order written.
    DeleteValues(kNames);
    EXPECT_EQ(RunModal({PressCloseBox}), mrCancel);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Stored(), kDefaults);
    EXPECT_EQ(Koef(), kDefaults);
    std::string text = StoreText();
    // The key's header comes before any value, so even the first name is found beyond 0. Each
    // later name must then stand further on in the file than the one before it.
    size_t last = 0;
    for (const char* name : kNames) {
        size_t at = text.find(std::string("\"") + name + "\"=dword:");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name << " written out of order";
        last = at;
    }
}

TEST_F(KoefTest, RejectedGroupsAreReportedOneAtATimeAndTheOthersStored) {
    // Each group sums to 100 and differs from the default group, so a glance at a stored group
    // tells whether it was written or left alone.
    const Texts kOld = {"40", "30", "20", "10", "10", "20", "30", "20",
                        "20", "5",  "5",  "10", "10", "20", "20", "30"};
    // Closing takes bases, directions and stages in turn and stores each before judging the next.
    // With directions at 20 * 4 + 19 = 99, the new bases are already stored when the box appears,
    // while the stages are still old and follow after it. Bases of 25 * 3 + 26 = 101 and stages of
    // 15 * 6 + 9 = 99 give two boxes, with the directions stored between them. Only the sum
    // counts: 150 - 50 + 0 + 0 = 100 is accepted.
    struct Case {
        const char* name;
        Texts typed;
        std::vector<Box> boxes;
        std::vector<Texts> storedAtEachBox;
        Texts stored;
    } cases[] = {
        {"directions sum to 99",
         With(kDefaults, {{9, "19"}}),
         {Message(kDirsMsg)},
         {With(kOld, {{1, "25"}, {2, "25"}, {3, "25"}, {4, "25"}})},
         With(kDefaults, {{5, "10"}, {6, "20"}, {7, "30"}, {8, "20"}, {9, "20"}})},
        {"bases and stages wrong",
         With(kDefaults, {{4, "26"}, {16, "9"}}),
         {Message(kBasesMsg), Message(kStagesMsg)},
         {kOld, With(kOld, {{5, "20"}, {6, "20"}, {7, "20"}, {8, "20"}, {9, "20"}})},
         With(kOld, {{5, "20"}, {6, "20"}, {7, "20"}, {8, "20"}, {9, "20"}})},
        {"bases 150, -50, 0, 0",
         With(kOld, {{1, "150"}, {2, "-50"}, {3, "0"}, {4, "0"}}),
         {},
         {},
         With(kOld, {{1, "150"}, {2, "-50"}, {3, "0"}, {4, "0"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfigHome(Folder(c.name));
        Store(kOld);
        boxes.clear();
        std::vector<Texts> storedAtBox;
        onBox = [&](const TBoxRequest&) { storedAtBox.push_back(Stored()); };
        Create();
        RunModal({[&] {
            TypeAll(c.typed);
            PressExit();
        }});
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(storedAtBox, c.storedAtEachBox);
        EXPECT_EQ(Stored(), c.stored);
        EXPECT_EQ(Koef(), c.stored) << "the set is what the registry holds";
        delete KoefForm;
        KoefForm = nullptr;
    }
}

TEST_F(KoefTest, GroupSumIsTheExactSum) {
    // The sum must be formed in more than 32 bits. 2 * 2147483647 + 102 is 4294967396, which is
    // 2^32 + 100, and 2 * -2147483648 + 100 is -2^32 + 100; both would pass as 100 if they
    // wrapped. The first case has a true sum of 100 and must be stored in spite of its extreme
    // values.
    struct Case {
        Texts bases;
        bool stored;
    } cases[] = {
        {{"2147483647", "-2147483647", "100", "0"}, true},
        {{"2147483647", "2147483647", "102", "0"}, false},  // 100 once cut to 32 bits
        {{"-2147483648", "-2147483648", "100", "0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bases[0] + " " + c.bases[1] + " " + c.bases[2] + " " + c.bases[3]);
        Store(kDefaults);
        boxes.clear();
        Create();
        for (int n = 1; n <= 4; ++n) Edit(n)->SetText(c.bases[n - 1]);
        // The handler is called directly on a dialog that is never shown. The action stays caHide
        // for rejected sums too: a wrong sum is reported but does not by itself keep the dialog
        // open.
        TCloseAction action = TCloseAction::caHide;
        KoefForm->FormClose(KoefForm, action);
        EXPECT_EQ(action, TCloseAction::caHide);
        Texts expected = kDefaults;
        if (c.stored) std::copy(c.bases.begin(), c.bases.end(), expected.begin());
        EXPECT_EQ(Stored(), expected);
        EXPECT_EQ(Koef(), expected);
        EXPECT_EQ(boxes, c.stored ? std::vector<Box>{} : std::vector<Box>{Message(kBasesMsg)});
        delete KoefForm;
        KoefForm = nullptr;
    }
}

TEST_F(KoefTest, TextThatIsNoNumberStopsTheClosingAndKeepsTheDialogOpen) {
    const Texts kNew = {"10", "20", "30", "40", "10", "20", "30", "20",
                        "20", "5",  "5",  "10", "10", "20", "20", "30"};
    // A group is converted as a whole before any of it is written. With the letter O in Edit6, the
    // valid 10 in Edit5 is not stored either, while the bases, handled earlier, are. In the last
    // case the bases sum to 101 and are skipped with a message, the directions are stored, and the
    // letter l in Edit12 stops the stages.
    struct Case {
        const char* name;
        Texts typed;
        std::vector<Box> boxes;
        Texts stored;
    } cases[] = {
        {"a letter in Edit6",
         With(kNew, {{6, "2O"}}),
         {Error("'2O' is not a valid integer value.")},
         With(kDefaults, {{1, "10"}, {2, "20"}, {3, "30"}, {4, "40"}})},
        {"Edit1 empty",
         With(kNew, {{1, ""}}),
         {Error("'' is not a valid integer value.")},
         kDefaults},
        {"bases wrong, a letter in Edit12",
         With(kNew, {{1, "11"}, {12, "l0"}}),
         {Message(kBasesMsg), Error("'l0' is not a valid integer value.")},
         With(kDefaults, {{5, "10"}, {6, "20"}, {7, "30"}, {8, "20"}, {9, "20"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfigHome(Folder(c.name));
        Store(kDefaults);
        boxes.clear();
        Create();
        RunModal({
            [&] {
                TypeAll(c.typed);
                PressExit();
            },
            [&] {
                StillOpen();
                EXPECT_EQ(boxes, c.boxes);
                EXPECT_EQ(Shown(), c.typed) << "the edits stay as typed";
                EXPECT_EQ(Stored(), c.stored);
                EXPECT_EQ(Koef(), kUnsetSet) << "no reload after a failed conversion";
                ForceEnd();
            },
        });
        delete KoefForm;
        KoefForm = nullptr;
    }
}

TEST_F(KoefTest, KeyDeletedWhileOpenIsCreatedAgain) {
    // All sixteen values come back, not just the four that were typed, because every accepted
    // group is written in full.
    const Texts kNew = With(kDefaults, {{1, "40"}, {2, "30"}, {3, "20"}, {4, "10"}});
    Store(kDefaults);
    Create();
    RunModal({[&] {
        TypeAll(kNew);
        DeleteKey();
        PressExit();
    }});
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Stored(), kNew);
    EXPECT_EQ(Koef(), kNew);
}

TEST_F(KoefTest, KeyDeletedWhileOpenWithStagesWrongKeepsTheDialogUntilTheyAreRight) {
    // The stages sum to 15 * 6 + 11 = 101 and are not written, so the recreated key has no e1 for
    // the reload to read. That failure, not the wrong sum, is what keeps the dialog open.
    const Texts kNew = With(kDefaults, {{1, "40"}, {2, "30"}, {3, "20"}, {4, "10"}, {16, "11"}});
    Store(kDefaults);
    Create();
    RunModal({
        [&] {
            TypeAll(kNew);
            DeleteKey();
            PressExit();
        },
        [&] {
            StillOpen();
            EXPECT_EQ(boxes, (std::vector<Box>{Message(kStagesMsg),
                                               Error("Failed to get data for 'e1'")}));
            // Bases and directions were reloaded before the failing value.
            Texts set = With(kUnsetSet, {{1, "40"}, {2, "30"}, {3, "20"}, {4, "10"}});
            for (int i = 5; i <= 9; ++i) set[i - 1] = "20";
            EXPECT_EQ(Koef(), set);
            // From here on the list holds only what the second closing shows, which must be
            // nothing.
            boxes.clear();
            Type(16, "10");
            PressExit();
        },
    });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Stored(), With(kNew, {{16, "10"}}));
    EXPECT_EQ(Koef(), With(kNew, {{16, "10"}}));
}

TEST_F(KoefTest, FailedWriteKeepsTheDialogOpenWithoutReload) {
    Store(kDefaults);
    Create();
    // While the bases message is up, someone deletes the key: the directions'
    // first write then has nowhere to go.
    onBox = [](const TBoxRequest& r) {
        if (r.kind == TBoxKind::Message) DeleteKey();
    };
    RunModal({
        [&] {
            Type(1, "26");
            PressExit();
        },
        [&] {
            StillOpen();
            EXPECT_EQ(boxes, (std::vector<Box>{Message(kBasesMsg),
                                               Error("Failed to set data for 'nn1'")}));
            EXPECT_EQ(Koef(), kUnsetSet);
            EXPECT_EQ(Shown(), With(kDefaults, {{1, "26"}}));
            ForceEnd();
        },
    });
}

// A store that cannot be used: each close shows the failure with the store's file
// and reason on a second line and keeps the dialog; the close after that leaves it,
// saying that the values were not stored. The store keeps what it held.
TEST_F(KoefTest, UnusableStoreFailsWithItsReasonAndTheNextCloseLeaves) {
    // Static, so the replacement write below can use it without a capture.
    static int writesLeft = 0;  // the disk fills after this many writes
    const Texts kNew = With(kDefaults, {{1, "40"}, {2, "30"}, {3, "20"}, {4, "10"}});
    const std::string kNotStored = "Коэффициенты не сохранены: хранилище недоступно.\n";
    const std::string kSomeStored = "Сохранены не все коэффициенты: хранилище недоступно.\n";
    struct Case {
        const char* name;
        std::function<void()> setup;
        int writes;  // -1: the disk does not fill
        std::string failure, why, leaving;
    } cases[] = {
        {"configuration folder is a file",
         [&] {
             // This replaces the configuration home that the loop has just set, which is why the
             // store's path is taken only after setup has run. A plain file stands where a folder
             // is needed, hence "Not a directory".
             std::string file = Folder("not-a-folder");
             QFile f(QString::fromStdString(file));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.close();
             UseConfigHome(file);
         },
         -1, "Failed to get data for 'o1'", "/quorvex/registry.reg: Not a directory", kNotStored},
        {"junk", [&] { WriteStoreText("\x01\x02junk"); }, -1, "Failed to get data for 'o1'",
         "/quorvex/registry.reg: line 1: not a registry file (header missing)", kNotStored},
        {"over 16 MiB",
         [&] {
             // A valid header, so that the size is the only reason to refuse the file: 17 << 20 is
             // 17825792 bytes, above the limit of 16777216.
             WriteStoreText("REGEDIT4\n");
             QFile(QString::fromStdString(TRegistry::StorePath())).resize(17 << 20);
         },
         -1, "Failed to get data for 'o1'", "/quorvex/registry.reg: larger than 16 MiB",
         kNotStored},
        {"full disk", [] { Store(kDefaults); }, 0, "Failed to set data for 'o1'",
         "/quorvex/registry.reg: No space left on device", kNotStored},
        {"disk fills after o1", [] { Store(kDefaults); }, 1, "Failed to set data for 'o2'",
         "/quorvex/registry.reg: No space left on device", kSomeStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfigHome(Folder(c.name));
        c.setup();
        const std::string store = TRegistry::StorePath();
        const std::string before = StoreText();
        const Texts storedBefore = Stored();
        // The 21 characters cut off are "/quorvex/registry.reg", with which each why begins again.
        const std::string why = store.substr(0, store.size() - 21) + c.why;
        boxes.clear();
        Create();
        sysio::ScopedCalls restore;
        if (c.writes >= 0) {
            writesLeft = c.writes;
            // Installed after Create, so only the closing meets the full disk. Storing one value
            // takes one write call: with one write left o1 is stored and o2 fails, and with none
            // left o1 itself fails.
            sysio::Sys().write = [](int fd, const void* p, size_t n) -> ssize_t {
                if (writesLeft-- > 0) return sysio::RealCalls().write(fd, p, n);
                errno = ENOSPC;
                return -1;
            };
        }
        const Box failure = Error(ErrorBoxText(c.failure + "\n" + why));
        RunModal({
            [&] {
                TypeAll(kNew);
                PressExit();
            },
            [&] {
                StillOpen();
                EXPECT_EQ(boxes, std::vector<Box>{failure});
                PressCloseBox();
            },
        });
        EXPECT_EQ(boxes, (std::vector<Box>{failure, Message(c.leaving + why)}));
        EXPECT_EQ(Koef(), kUnsetSet);
        // The real calls are put back before the store is examined; the guard declared above also
        // covers an early exit from the loop body.
        sysio::Sys() = sysio::RealCalls();
        if (c.writes == 1) {
            EXPECT_EQ(Stored(), With(storedBefore, {{1, "40"}}));
        } else {
            // Compared as a plain truth value, so a failure does not print a store of up to 17
            // MiB.
            EXPECT_TRUE(StoreText() == before);
        }
        delete KoefForm;
        KoefForm = nullptr;
    }
}

// Another copy of the program stored the bases while this dialog was open, and
// the assessor changed only the directions here: the other copy's bases stay.
// Values that were not touched here and not changed elsewhere are written again.
TEST_F(KoefTest, GroupsStoredByAnotherCopyWhileOpenAreKept) {
    Store(kDefaults);
    Create();
    const Texts kOther = With(kDefaults, {{1, "40"}, {2, "30"}, {3, "20"}, {4, "10"}});
    // Stored after the dialog was filled, so the edits still show bases of 25 each. Those sum to
    // 100 and would pass the check; writing them would silently undo the other copy's 40, 30, 20,
    // 10. The typed directions, 10 + 30 + 20 * 3 = 100, are stored, and the reload brings the
    // other copy's bases into the arrays.
    Store(kOther);
    RunModal({[&] {
        Type(5, "10");
        Type(6, "30");
        PressExit();
    }});
    const Texts kExpected = With(kOther, {{5, "10"}, {6, "30"}});
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Stored(), kExpected);
    EXPECT_EQ(Koef(), kExpected);
}

}  // namespace
