/*
 * Renders a gauge in a small host form and checks both the value it keeps and the pixels it
 * paints. Each test builds its own fixture, sets the progress through it, then reads the state
 * back or grabs a picture for the pixel checks.
 */
#include <QImage>

#include "UiTestSupport.h"
#include "platform/ui/Gauges.h"

namespace {
struct Gauge {
    HostForm host{320, 60};
    TGauge* gauge;
    Gauge() {
        gauge = new TGauge(host.form);
        gauge->SetBounds(10, 10, 276, 21);
        gauge->SetParent(host.form);
        host.Show();
    }
    QImage Image() { return gauge->Widget()->grab().toImage(); }
};
// Pixels nearer to the colour than to its opposite (text is antialiased).
int CountColour(const QImage& img, QRect r, QRgb colour) {
    int n = 0;
    bool wantDark = qGray(colour) < 128;
    // QRect's bottom and right are inclusive, so both loops run to them with <=.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((qGray(img.pixel(x, y)) < 128) == wantDark) ++n;
    return n;
}
}  // namespace

TEST(Gauge, ProgressIsKeptInRangeAndShownAsPercent) {
    Gauge g;
    struct Case {
        int set, kept;
        const char* text;
    } cases[] = {{37, 37, "37%"}, {150, 100, "100%"}, {-3, 0, "0%"}, {100, 100, "100%"}};
    for (const Case& c : cases) {
        g.gauge->SetProgress(c.set);
        EXPECT_EQ(g.gauge->Progress(), c.kept);
        EXPECT_EQ(g.gauge->Text(), c.text);
    }
}

TEST(Gauge, DrawsBlackBarOnWhiteWithTextInvertedOverTheBar) {
    Gauge g;
    g.gauge->SetProgress(50);
    QImage img = g.Image();
    int w = img.width(), h = img.height();
    // The mask drops the alpha byte that QImage::pixel returns, leaving plain RGB to compare.
    EXPECT_EQ(img.pixel(3, h / 2) & 0xFFFFFF, 0x000000u);      // bar
    EXPECT_EQ(img.pixel(w - 4, h / 2) & 0xFFFFFF, 0xFFFFFFu);  // background
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0x000000u);          // frame
    EXPECT_EQ(img.pixel(w - 1, h - 1) & 0xFFFFFF, 0x000000u);
    // The text straddles the bar's end: white strokes in the bar, black beyond it.
    QRect leftHalf(w / 2 - 20, 3, 19, h - 6), rightHalf(w / 2 + 1, 3, 19, h - 6);
    // At a width of 276 the rectangles cover columns 118 to 136 and 139 to 157, leaving out the
    // two columns around the bar's end at the middle.
    EXPECT_GT(CountColour(img, leftHalf, 0xFFFFFF), 0);
    EXPECT_GT(CountColour(img, rightHalf, 0x000000), 0);

    g.gauge->SetProgress(0);
    img = g.Image();
    EXPECT_EQ(img.pixel(3, h / 2) & 0xFFFFFF, 0xFFFFFFu);
}
