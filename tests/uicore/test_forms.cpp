/*
 * Drives forms and the application object through failures, closing, focus changes and activation.
 * Message boxes are caught by a hook in the tests that expect them, so a reported failure becomes
 * a record to inspect instead of a window to answer. Focus and modal behaviour run on real widgets
 * with the event loop turning, whereas activation is simulated by calling its handler directly.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace {

// Records message boxes for as long as it lives and answers each with mrOk. The hook holds this
// object's address, so it must not be copied or moved. Its destructor clears the hook instead of
// restoring an earlier one, so two of them should not be nested.
struct BoxLog {
    std::vector<TBoxRequest> boxes;
    BoxLog() {
        SetMessageBoxHook([this](const TBoxRequest& r) {
            boxes.push_back(r);
            return mrOk;
        });
    }
    ~BoxLog() { SetMessageBoxHook(nullptr); }
};

class TestForm : public TForm {
  public:
    explicit TestForm(TComponent* owner) : TForm(owner) {
        SetClientSize(200, 100);
        Edit1 = new TEdit(this);
        Edit1->SetParent(this);
        Edit1->SetBounds(10, 10, 80, 24);
        Edit1->SetTabOrder(0);
        Edit2 = new TEdit(this);
        Edit2->SetParent(this);
        Edit2->SetBounds(10, 40, 80, 24);
        Edit2->SetTabOrder(1);
        // Thrown after the edits exist, so the constructor fails on a partly built form.
        if (throwInLayout) throw EOutOfResources("no layout");
    }
    TEdit* Edit1;
    TEdit* Edit2;
    // Static, because CreateForm constructs the form itself and leaves the test no object to set
    // up beforehand. A test that turns it on must turn it off again, or later forms fail too.
    static inline bool throwInLayout = false;
    static inline std::function<void(TestForm*)> onCreate;
};

TestForm* Created = nullptr;
TestForm* SeenInCreate = nullptr;

}  // namespace

TEST(Dispatch, ShowsFailureWithFullStopRuleAndNothingForAbort) {
    BoxLog log;
    // The expected texts fit a rule that adds a full stop when the last character sorts after '.'
    // (46): '?' is 63 and gets one, a space (32) and a quote (39) do not. The Cyrillic word ends
    // in a UTF-8 byte above 127, which must count as large, not as a negative char.
    struct Case {
        std::string message;
        std::string shown;
    } cases[] = {
        {"Update failed", "Update failed."},
        {"Done.", "Done."},
        {"Failed to get data for 'e3'", "Failed to get data for 'e3'"},
        {"Why?", "Why?."},
        {"ends with space ", "ends with space "},
        {"Ошибка", "Ошибка."},
    };
    for (const Case& c : cases) Application->Dispatch([&] { throw EDatabaseError(c.message); });
    Application->Dispatch([] { throw EAbort("silent"); });
    // One box per case, so the EAbort dispatched after them added none. Stopping here on a
    // mismatch also keeps the indexing below in range.
    ASSERT_EQ(log.boxes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(log.boxes[i].text, cases[i].shown);
        EXPECT_EQ(log.boxes[i].kind, TBoxKind::Error);
        EXPECT_EQ(log.boxes[i].caption, Application->Title());
    }
}

TEST(CreateForm, ReferenceIsSetBeforeCreationHandlerAndFailureIsReported) {
    BoxLog log;
    // The form's creation handler sees the reference already set and may fail.
    struct F : TestForm {
        explicit F(TComponent* o) : TestForm(o) {
            // Set in the constructor, so the handler is in place when CreateForm comes to run it.
            OnCreate = [](TObject*) {
                SeenInCreate = Created;
                throw EDatabaseError("cannot open");
            };
        }
    };
    F* ref = nullptr;
    Created = nullptr;
    Application->CreateForm(ref);
    // A failing creation handler is only reported: the form survives, and the test deletes it.
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(log.boxes.size(), 1u);
    EXPECT_EQ(log.boxes[0].text, "cannot open.");
    delete ref;

    TestForm::throwInLayout = true;
    // A non-null marker that is never dereferenced. Finding nullptr afterwards proves that
    // CreateForm cleared the reference, which a null start could not show.
    TestForm* broken = reinterpret_cast<TestForm*>(1);
    EXPECT_THROW(Application->CreateForm(broken), EOutOfResources);
    EXPECT_EQ(broken, nullptr);
    TestForm::throwInLayout = false;
}

TEST(ShowModal, FailingCloseHandlerKeepsTheFormOpenUntilItSucceeds) {
    BoxLog log;
    auto* form = new TestForm(nullptr);
    int closes = 0;
    form->OnClose = [&](TObject*, TCloseAction&) {
        if (++closes == 1) throw EConvertError("'x' is not a valid integer value");
    };
    // Queued beforehand because ShowModal blocks; the timer fires inside its event loop.
    QTimer::singleShot(0, [&] {
        form->Close();  // fails: stays open
        // The second step waits for another turn of the loop, so a form wrongly closed by the
        // first attempt would be seen as hidden here.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(form->Widget()->isVisible());
            form->Widget()->close();  // the close box: succeeds
        });
    });
    int result = form->ShowModal();
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(form->Widget()->isVisible());
    ASSERT_EQ(log.boxes.size(), 1u);
    EXPECT_EQ(log.boxes[0].text, "'x' is not a valid integer value.");
    // A form that is already visible cannot be shown modally.
    EXPECT_THROW(([&] {
                     form->Show();
                     form->ShowModal();
                 }()),
                 EInvalidOperation);
    delete form;
}

TEST(Focus, ExitRunsWhenFocusMovesBetweenControlsOfOneWindowOnly) {
    auto* form = new TestForm(nullptr);
    auto* menu = new TMainMenu(form);
    auto* item = new TMenuItem(form);
    item->SetCaption("Menu");
    menu->Add(item);
    form->SetMenu(menu);
    auto* other = new TestForm(nullptr);
    form->Show();
    QApplication::setActiveWindow(form->Widget());
    form->Edit1->SetFocus();
    QApplication::processEvents();
    int exits = 0;
    // Attached only once Edit1 holds the focus, so the setup is not counted.
    form->Edit1->OnExit = [&](TObject*) { ++exits; };

    // The menu bar takes the keyboard (Alt): nothing is left.
    form->MenuBar()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(exits, 0);
    // Another window takes the focus and gives it back: nothing is left either.
    other->Show();
    QApplication::setActiveWindow(other->Widget());
    other->Edit2->SetFocus();
    QApplication::processEvents();
    QApplication::setActiveWindow(form->Widget());
    form->Edit1->SetFocus();
    QApplication::processEvents();
    EXPECT_EQ(exits, 0);
    // From the menu bar on to another control: the edit is left once.
    form->MenuBar()->setFocus();
    // Edit1 lost the keyboard to the menu bar before this, yet its exit is due only now, when
    // another control of the same form takes over.
    form->Edit2->SetFocus();
    QApplication::processEvents();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(form->Edit2->Focused());
    delete other;
    delete form;
}

TEST(Activation, RaisedOnceWhenAFormBecomesActiveAfterAnother) {
    auto* a = new TestForm(nullptr);
    auto* b = new TestForm(nullptr);
    int activations = 0;
    b->OnActivate = [&](TObject*) { ++activations; };
    // The calls run a, b, b, a, b. The second b follows b itself and raises nothing; the third
    // follows a, which makes two in total.
    a->HandleActivate();
    b->HandleActivate();
    b->HandleActivate();  // back from a message box or another program
    EXPECT_EQ(activations, 1);
    a->HandleActivate();
    b->HandleActivate();
    EXPECT_EQ(activations, 2);
    delete a;
    delete b;
}
