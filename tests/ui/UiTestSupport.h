#pragma once
// Shared helpers of the control tests: a shown form to host controls, recorded message
// boxes, and a temporary folder with copies of the fixture tables.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "tests/common/TempDir.h"

// Types text of any script, one character at a time (QTest::keyClicks takes ASCII only).
inline void TypeText(QWidget* w, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

struct RecordedBoxes {
    std::vector<TBoxRequest> boxes;
    int answer = mrOk;
    RecordedBoxes() {
        SetMessageBoxHook([this](const TBoxRequest& r) {
            boxes.push_back(r);
            return answer;
        });
    }
    ~RecordedBoxes() { SetMessageBoxHook(nullptr); }
};

// What the screen shows of a widget after the pending repaints, and what a full
// repaint of it draws: equal unless a change left part of it unrepainted.
inline QImage ShownOnScreen(QWidget* w) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QWidget* top = w->window();
    QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    return top->screen()
        ->grabWindow(top->winId(), r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
inline QImage FullRepaint(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class HostForm {
  public:
    HostForm(int w = 640, int h = 400) : form(new TForm(Application)) { form->SetClientSize(w, h); }
    ~HostForm() { delete form; }
    void Show() {
        form->Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    }
    TForm* form;
};

class TempDir : public qvtest::BasicTempDir {
  public:
    void CopyFixture(const std::string& name) {
        std::filesystem::copy_file(std::filesystem::path(QV_FIXTURES_DIR) / "paradox" / name,
                                   path / name);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }
    const std::filesystem::path path{Path()};
};
