// The coefficients dialog at its stored geometry: every caption shows whole.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <string>

#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include "src/Unit2.h"
#include "tests/common/TempDir.h"

namespace {
// The rightmost column of a widget's rendering that holds ink (a dark pixel), or -1.
int InkRight(QWidget* w) {
    QImage img = w->grab().toImage();
    for (int x = img.width() - 1; x >= 0; --x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 128) return x;
    return -1;
}
}  // namespace

TEST(KoefLayout, EveryLabelEndsBeforeTheEditBesideIt) {
    qvtest::BasicTempDir config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    SetMessageBoxHook([](const TBoxRequest&) { return mrOk; });
    Application->CreateForm(KoefForm);
    KoefForm->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(KoefForm->Widget()));
    int checked = 0;
    for (int n = 1; n <= 16; ++n) {
        auto* label = dynamic_cast<TLabel*>(KoefForm->FindComponent("Label" + std::to_string(n)));
        ASSERT_NE(label, nullptr) << n;
        QWidget* l = label->Widget();
        for (int e = 1; e <= 16; ++e) {
            auto* edit = dynamic_cast<TEdit*>(KoefForm->FindComponent("Edit" + std::to_string(e)));
            QRect g = edit->Widget()->geometry();
            if (edit->Widget()->parentWidget() != l->parentWidget() ||
                g.top() >= l->geometry().bottom() || g.bottom() <= l->geometry().top())
                continue;
            EXPECT_LT(l->x() + InkRight(l), g.left()) << label->Caption();
            ++checked;
        }
    }
    EXPECT_EQ(checked, 16);  // each label has its edit beside it
    KoefForm->Hide();
    delete KoefForm;
    KoefForm = nullptr;
    SetMessageBoxHook(nullptr);
}
