#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

namespace {
// Acts on the real box as soon as it is shown.
template <class F>
void WhenBoxShown(F act) {
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        act(box);
    });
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
