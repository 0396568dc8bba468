/*
 * Checks how radio groups and labels fit and paint when space is tight, by measuring the real
 * widgets inside a shown host form. Expected limits come from the same Qt style and font metrics
 * the widgets use, so the checks compare geometry rather than stored pictures. Where painting
 * itself matters, the widget or the form's client area is grabbed, and either its dark pixels are
 * searched or two grabs are compared.
 */
#include <QLabel>
#include <QRadioButton>
#include <QStyleOptionButton>

#include "UiTestSupport.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace {

// The rightmost column of a widget's rendering that holds ink (a dark pixel), or -1.
int InkRight(QWidget* w) {
    QImage img = w->grab().toImage();
    // The scan runs from the right edge inwards, so the first dark pixel found is already the
    // answer.
    for (int x = img.width() - 1; x >= 0; --x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 128) return x;
    return -1;
}

}  // namespace

TEST(RadioGroup, ItemsFitTheirColumnsInTheGroupsFont) {
    struct Case {
        int width, height, columns, fontHeight;
        std::vector<std::string> items;
    } cases[] = {
        {199, 39, 2, 13, {"достигнутый", "заданный"}},
        {574, 38, 3, 13, {"Количественный", "Качественный", "Система в целом"}},
    };
    for (const Case& c : cases) {
        HostForm host(640, 400);
        host.form->SetFont(TFont{"Arial", c.fontHeight, false});
        auto* g = new TRadioGroup(host.form);
        g->SetBounds(10, 10, c.width, c.height);
        g->SetCaption("Профиль защиты");
        g->SetColumns(c.columns);
        g->SetItems(c.items);
        g->SetItemIndex(0);
        g->SetParent(host.form);
        host.Show();
        for (int i = 0; i < static_cast<int>(c.items.size()); ++i) {
            QRadioButton* b = g->Button(i);
            // QFontInfo reports the font really in use, so this fails if the form's font does not
            // reach the button.
            EXPECT_EQ(QFontInfo(b->font()).pixelSize(), c.fontHeight) << c.items[i];
            QStyleOptionButton o;
            // initFrom copies the widget's rectangle, state and metrics but not its caption, which
            // is why the text is set separately.
            o.initFrom(b);
            o.text = b->text();
            QRect text = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &o, b);
            // The text's room ends where the next item or the group's frame begins.
            int roomRight = b->x() + text.right();
            // The last item has no next button, so only the group's own edge limits it.
            if (QRadioButton* next = g->Button(i + 1))
                roomRight = std::min(roomRight, next->x() - 1);
            roomRight = std::min(roomRight, c.width - 3);
            // This is the column just after the text, while roomRight is the last usable one,
            // hence the + 1 below: text from column 5 with an advance of 10 fills 5 to 14 and
            // gives 15 here.
            int textRight =
                b->x() + text.left() + QFontMetrics(b->font()).horizontalAdvance(b->text());
            EXPECT_LE(textRight, roomRight + 1) << c.items[i];
            EXPECT_GE(text.height(), QFontMetrics(b->font()).height()) << c.items[i];
        }
    }
}

// The main window's slider overlaps the top of the radio group below it; the group is
// in front, so the slider's focus frame must not show through its caption.
TEST(RadioGroup, PaintsItsOwnFaceOverTheControlBehind) {
    HostForm host(599, 323);
    host.form->SetFont(TFont{"Arial", 13, false});
    auto* bar = new TTrackBar(host.form);
    bar->SetBounds(306, 252, 291, 40);
    bar->SetMax(100);
    bar->SetThumbLength(22);
    bar->SetParent(host.form);
    auto* g = new TRadioGroup(host.form);
    g->SetBounds(309, 282, 199, 39);
    g->SetCaption("Профиль защиты");
    g->SetColumns(2);
    g->SetItems({"достигнутый", "заданный"});
    g->SetParent(host.form);
    host.Show();
    QWidget* client = host.form->ClientWidget();
    // The slider covers x 306 to 596 and y 252 to 291, the group x 309 to 507 and y 282 to 320.
    // They share a strip of 199 by 10 pixels, and only that strip is compared.
    QRect overlap = QRect(306, 252, 291, 40).intersected(QRect(309, 282, 199, 39));
    g->Button(0)->setFocus();
    QImage unfocused = client->grab(overlap).toImage();
    bar->SetFocus();
    // Without the focus on the slider no focus frame would be drawn, and two equal pictures would
    // prove nothing.
    ASSERT_TRUE(bar->Focused());
    QImage focused = client->grab(overlap).toImage();
    EXPECT_TRUE(focused == unfocused) << "the focus frame shows through the group";
}

TEST(Label, SetsItsLettersCloserOnlyWhenItWouldRunUnderItsNeighbour) {
    const std::string longCaption = "Внедрение и использование выбраных мер и средств";
    struct Case {
        const char* what;
        std::string caption;
        int editTop;  // the edit beside the label, 4 pixels higher as the dialog has it
        bool condensed;
    } cases[] = {
        {"runs under the edit", longCaption, 138, true},
        {"fits", "Контроль целостности и управление защитой", 138, false},
        {"edit on another line", longCaption, 180, false},
    };
    for (const Case& c : cases) {
        HostForm host(438, 385);
        TFont font{"Arial", 15, false};
        auto* label = new TLabel(host.form);
        label->SetFont(font);
        label->SetCaption(c.caption);
        label->SetParent(host.form);
        // The size hint depends on font and caption, so it is read after both are set. The label
        // then gets its full natural width, even where that reaches past column 376.
        QSize natural = label->Widget()->sizeHint();
        label->SetBounds(6, 142, natural.width(), natural.height());
        auto* edit = new TEdit(host.form);
        edit->SetFont(font);
        edit->SetParent(host.form);
        edit->SetBounds(376, c.editTop, 49, 25);
        host.Show();
        int naturalInk =
            QFontMetrics(font.ToQFont()).horizontalAdvance(QString::fromStdString(c.caption));
        int ink = InkRight(label->Widget());
        if (c.condensed) {
            // InkRight counts from the label's own left edge, so the label's 6 pixels are added to
            // compare with the edit's left side at 376.
            EXPECT_LT(6 + ink, 376) << c.what;
            EXPECT_GT(ink, naturalInk * 9 / 10) << c.what;  // only as close as needed
        } else {
            // The advance width can include a little blank space after the last letter, so the ink
            // may end up to 3 pixels earlier.
            EXPECT_GE(ink, naturalInk - 3) << c.what;
        }
    }
}
