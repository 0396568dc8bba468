#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

namespace {
constexpr int kBoxWaitMs = 5000;

// Fails the test and closes whatever modal window is up, so the call under test returns.
void GiveUp(const char* why) {
    ADD_FAILURE() << why;
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->done(QDialog::Rejected);
}

// Acts on the real box as soon as it is shown. A box that does not come within
// seconds, or that the action leaves open, fails the test instead of hanging it.
template <class F>
void WhenBoxShown(F act) {
    auto* poll = new QTimer;
    auto* waited = new QElapsedTimer;
    waited->start();
    QObject::connect(poll, &QTimer::timeout, [poll, waited, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box && waited->elapsed() < kBoxWaitMs) return;
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (!box) return GiveUp("no message box came");
        QPointer<QMessageBox> shown(box);
        act(box);
        QTimer::singleShot(kBoxWaitMs, [shown] {
            if (shown && shown->isVisible()) GiveUp("the message box was left open");
        });
    });
    poll->start(5);
}
}  // namespace

TEST(ConfirmYesNo, AnswersByButtonKeyAndCloseBox) {
    WhenBoxShown([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Confirm");
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->defaultButton()->text(), "&Yes");
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(ConfirmYesNo("Вы действительно хотите выйти из программы?"), mrYes);

    WhenBoxShown([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(ConfirmYesNo("q"), mrNo);

    WhenBoxShown([](QMessageBox* box) { box->close(); });
    EXPECT_EQ(ConfirmYesNo("q"), mrCancel);

    WhenBoxShown([](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "&No") b->click();
    });
    EXPECT_EQ(ConfirmYesNo("q"), mrNo);
}

TEST(ErrorBox, CaptionedWithTheApplicationTitle) {
    WhenBoxShown([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle().toStdString(), Application->Title());
        EXPECT_EQ(box->text(), "Update failed.");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    Application->ShowException(EDatabaseError("Update failed"));
}

namespace {
// Answers the box however the checks on it end.
struct Dismiss {
    QMessageBox* box;
    ~Dismiss() { box->buttons().front()->click(); }
};

// The visible widget of a box that shows its text: neither the icon nor the buttons.
QWidget* TextOf(QMessageBox* box) {
    QWidget* found = nullptr;
    for (QWidget* w : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible() || qobject_cast<QDialogButtonBox*>(w) ||
            w->objectName() == "qt_msgboxex_icon_label")
            continue;
        EXPECT_EQ(found, nullptr) << "two texts shown";
        found = w;
    }
    return found;
}

// The columns of a widget's rendering that hold ink (dark pixels): first and last.
std::pair<int, int> InkColumns(QWidget* w) {
    QImage img = w->grab().toImage();
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 128) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}
}  // namespace

TEST(MessageBoxes, ShowTheirTextAsTypedAndWhole) {
    const QString markup = "<b>12</b> x";
    WhenBoxShown([&](QMessageBox* box) {
        Dismiss dismiss{box};
        EXPECT_EQ(box->text(), markup);
        QWidget* text = TextOf(box);
        ASSERT_NE(text, nullptr);
        // Drawn as typed, tags and all: as wide as the plain characters.
        auto [first, last] = InkColumns(text);
        int plain = QFontMetrics(text->font()).horizontalAdvance(markup);
        EXPECT_GE(last - first + 3, plain);
    });
    ShowMessage(markup.toStdString());

    const QString digits = QString("1234567890").repeated(20);
    const QString message = "'" + digits + "' is not a valid integer value.";
    WhenBoxShown([&](QMessageBox* box) {
        Dismiss dismiss{box};
        QWidget* text = TextOf(box);
        ASSERT_NE(text, nullptr);
        QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE(box->width(), screen.width());
        EXPECT_TRUE(box->rect().contains(text->geometry())) << "text runs out of the box";
        // Every character has room: the lines it needs, each no wider than the text.
        QFontMetrics fm(text->font());
        int lines = (fm.horizontalAdvance(message) + text->width() - 1) / text->width();
        EXPECT_GE(lines, 2);
        EXPECT_GE(text->height(), lines * fm.lineSpacing());
        EXPECT_LE(InkColumns(text).second, text->width());
    });
    ShowErrorBox(message.toStdString());
}
