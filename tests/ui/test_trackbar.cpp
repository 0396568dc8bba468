// Mouse input goes through the window system's path, so the application tracks the
// buttons held as it does for a real mouse.
#define QTEST_QPA_MOUSE_HANDLING
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "UiTestSupport.h"
#include "platform/ui/ComCtrls.h"

namespace {

// The main window's slider: 0..100, page 5, ticks every 2, thumb 22 long.
struct Slider {
    HostForm host;
    TTrackBar* bar;
    int changes = 0;
    std::vector<int> seen;
    Slider() {
        bar = new TTrackBar(host.form);
        bar->SetBounds(10, 10, 291, 40);
        bar->SetMax(100);
        bar->SetPageSize(5);
        bar->SetFrequency(2);
        bar->SetThumbLength(22);
        bar->SetParent(host.form);
        bar->OnChange = [this](TObject*) {
            ++changes;
            seen.push_back(bar->Position());
        };
        host.Show();
        bar->SetFocus();
    }
    QWidget* W() { return bar->Widget(); }
    QPoint Thumb() { return QPoint(bar->PositionToX(bar->Position()), bar->ThumbTop() + 6); }
};

}  // namespace

TEST(TrackBar, SetPositionKeepsRangeAndRaisesOnlyOnChange) {
    Slider s;
    struct Case {
        int set, kept, raised;
    } cases[] = {{37, 37, 1}, {37, 37, 0}, {150, 100, 1}, {100, 100, 0}, {-20, 0, 1}, {-5, 0, 0}};
    for (const Case& c : cases) {
        s.changes = 0;
        s.bar->SetPosition(c.set);
        EXPECT_EQ(s.bar->Position(), c.kept) << c.set;
        EXPECT_EQ(s.changes, c.raised) << c.set;
    }
}

TEST(TrackBar, SetPositionPassesHandlerFailureToCaller) {
    Slider s;
    RecordedBoxes boxes;
    s.bar->OnChange = [](TObject*) { throw std::runtime_error("write failed"); };
    EXPECT_THROW(s.bar->SetPosition(10), std::runtime_error);
    EXPECT_EQ(s.bar->Position(), 10);  // the position stays where it was set
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(TrackBar, KeysStepAndEveryNotificationRaises) {
    Slider s;
    struct Case {
        Qt::Key key;
        int from, to, changes;  // a key press and its release notify once each
    } cases[] = {
        {Qt::Key_Right, 10, 11, 2}, {Qt::Key_Left, 10, 9, 2},      {Qt::Key_Up, 10, 9, 2},
        {Qt::Key_Down, 10, 11, 2},  {Qt::Key_PageDown, 10, 15, 2}, {Qt::Key_PageUp, 10, 5, 2},
        {Qt::Key_Home, 10, 0, 2},   {Qt::Key_End, 10, 100, 2},     {Qt::Key_PageDown, 98, 100, 2},
        {Qt::Key_Left, 0, 0, 1},  // at the end only the release notifies
    };
    for (const Case& c : cases) {
        s.bar->SetPosition(c.from);
        s.changes = 0;
        QTest::keyClick(s.W(), c.key);
        EXPECT_EQ(s.bar->Position(), c.to) << c.key;
        EXPECT_EQ(s.changes, c.changes) << c.key;
    }
}

TEST(TrackBar, UserNotificationFailureIsShownNotThrown) {
    Slider s;
    RecordedBoxes boxes;
    s.bar->OnChange = [](TObject*) { throw Exception("Update failed"); };
    QTest::keyClick(s.W(), Qt::Key_Right);
    EXPECT_EQ(s.bar->Position(), 1);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "Update failed.");
}

TEST(TrackBar, ChannelClickMovesAWholePageTowardsThePointer) {
    Slider s;
    struct Case {
        int from, clickAt, to;
    } cases[] = {{50, 53, 55}, {53, 56, 58}, {56, 60, 61},
                 {94, 91, 89}, {50, 10, 45}, {97, 100, 100}};
    for (const Case& c : cases) {
        s.bar->SetPosition(c.from);
        s.seen.clear();
        QTest::mouseClick(s.W(), Qt::LeftButton, {},
                          QPoint(s.bar->PositionToX(c.clickAt), s.Thumb().y()));
        EXPECT_EQ(s.bar->Position(), c.to) << c.from << " -> " << c.clickAt;
        // The page step, then the end of the move.
        EXPECT_EQ(s.seen, (std::vector<int>{c.to, c.to})) << c.from << " -> " << c.clickAt;
    }
}

TEST(TrackBar, HeldChannelPressRepeatsUntilTheThumbReachesThePointer) {
    Slider s;
    s.bar->SetPosition(20);
    s.seen.clear();
    QPoint at(s.bar->PositionToX(40), s.Thumb().y());
    QTest::mousePress(s.W(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.bar->Position() == 40; }, 5000));
    QTest::qWait(300);  // no step beyond the pointer
    QTest::mouseRelease(s.W(), Qt::LeftButton, {}, at);
    // One change per page, then the end of the move.
    EXPECT_EQ(s.seen, (std::vector<int>{25, 30, 35, 40, 40}));
}

// A write that fails shows the real error box from inside the press. The box takes the
// focus, and with it the press: one failed step, one box, and no more paging.
TEST(TrackBar, ErrorBoxDuringChannelPressStopsThePaging) {
    Slider s;
    s.bar->SetPosition(50);
    int boxes = 0;
    s.bar->OnChange = [&](TObject*) {
        // Ends a flood of boxes so that a failing run still finishes.
        if (boxes < 20) throw Exception("Update failed");
    };
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            box->buttons().front()->click();
        }
    });
    closer.start(30);
    QPoint far(s.bar->PositionToX(90), s.Thumb().y());
    QTest::mousePress(s.W(), Qt::LeftButton, {}, far);
    QTest::qWait(800);
    QTest::mouseRelease(s.W(), Qt::LeftButton, {}, far);
    QTest::qWait(100);
    closer.stop();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(s.bar->Position(), 55);
}

TEST(TrackBar, FocusMovingAwayDuringChannelPressStopsThePaging) {
    Slider s;
    auto* other = new TTrackBar(s.host.form);
    other->SetBounds(10, 100, 291, 40);
    other->SetParent(s.host.form);
    s.bar->SetFocus();
    s.bar->SetPosition(50);
    s.seen.clear();
    QTimer::singleShot(50, [other] { other->SetFocus(); });
    QPoint far(s.bar->PositionToX(90), s.Thumb().y());
    QTest::mousePress(s.W(), Qt::LeftButton, {}, far);
    QTest::qWait(600);
    QTest::mouseRelease(s.W(), Qt::LeftButton, {}, far);
    EXPECT_EQ(s.seen, (std::vector<int>{55}));
}

// The press moves the focus from a control whose exit fails: its box opens before the
// press reaches the slider, and the button is released over the box.
TEST(TrackBar, ReleaseTakenByABoxBeforeThePressArrivesPagesOnce) {
    Slider s;
    auto* other = new TTrackBar(s.host.form);
    other->SetBounds(10, 100, 291, 40);
    other->SetParent(s.host.form);
    other->OnExit = [](TObject*) { throw Exception("Post failed"); };
    other->SetFocus();
    s.bar->SetPosition(50);
    s.seen.clear();
    QPoint far(s.bar->PositionToX(90), s.Thumb().y());
    int boxes = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            QTest::mouseRelease(s.W(), Qt::LeftButton, {}, far);
            box->buttons().front()->click();
        }
    });
    closer.start(30);
    QTest::mousePress(s.W(), Qt::LeftButton, {}, far);
    QTest::qWait(600);
    closer.stop();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(s.seen, (std::vector<int>{55}));
}

TEST(TrackBar, DragNotifiesEachMoveAndTheEnd) {
    Slider s;
    s.bar->SetPosition(20);
    s.changes = 0;
    s.seen.clear();
    QTest::mousePress(s.W(), Qt::LeftButton, {}, s.Thumb());
    QTest::mouseMove(s.W(), QPoint(s.bar->PositionToX(30), s.Thumb().y()));
    QTest::mouseMove(s.W(), QPoint(s.bar->PositionToX(40), s.Thumb().y()));
    QTest::mouseRelease(s.W(), Qt::LeftButton, {}, QPoint(s.bar->PositionToX(40), s.Thumb().y()));
    EXPECT_EQ(s.bar->Position(), 40);
    // Two movements, the final position and the end of the move.
    EXPECT_EQ(s.seen, (std::vector<int>{30, 40, 40, 40}));
}

TEST(TrackBar, GeometryPutsEveryPositionInsideTheControl) {
    Slider s;
    EXPECT_GT(s.bar->PositionToX(0), s.bar->ThumbWidth() / 2);
    EXPECT_LT(s.bar->PositionToX(100), s.bar->Width() - s.bar->ThumbWidth() / 2);
    for (int p : {0, 1, 37, 99, 100}) EXPECT_EQ(s.bar->XToPosition(s.bar->PositionToX(p)), p);
    EXPECT_LE(s.bar->ThumbTop() + s.bar->ThumbLength() + 4, s.bar->Height());
}

// A move of the thumb or of the band's end repaints only the channel and the band's
// end marks: the screen must show what a full repaint draws.
TEST(TrackBar, PartialRepaintsShowWhatAFullRepaintDraws) {
    Slider s;
    ShownOnScreen(s.W());
    const int steps[][2] = {{37, 37}, {80, 80}, {80, 12}, {3, 3}, {100, 100}, {0, 0}};
    for (const auto& st : steps) {
        s.bar->SetPosition(st[0]);
        s.bar->SetSelEnd(st[1]);
        EXPECT_EQ(ShownOnScreen(s.W()), FullRepaint(s.W())) << st[0] << " " << st[1];
    }
}
