#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "platform/ui/Classes.h"
#include "platform/ui/Forms.h"

namespace {

TMessageBoxHook& Hook() {
    static TMessageBoxHook hook;
    return hook;
}

std::string AppTitle() { return Application ? Application->Title() : std::string(); }

// A box whose close box and Escape can answer differently, as the platform's do.
class Box : public QMessageBox {
public:
    int closeResult = mrCancel;
    QAbstractButton* escapeButton = nullptr;
    int answer = mrCancel;

protected:
    void closeEvent(QCloseEvent* e) override {
        answer = closeResult;
        e->accept();
        done(0);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            if (escapeButton) escapeButton->click();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
};

struct ButtonSpec {
    const char* text;
    int result;
};

int RunBox(TBoxKind kind, const std::string& caption, const std::string& text, QMessageBox::Icon icon,
           std::initializer_list<ButtonSpec> buttons, int defaultIndex, int escapeIndex,
           int closeResult) {
    if (Hook()) return Hook()(TBoxRequest{kind, caption, text});
    Box box;
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    box.setIcon(icon);
    box.setWindowModality(Qt::ApplicationModal);
    box.closeResult = closeResult;
    std::vector<std::pair<QPushButton*, int>> made;
    int i = 0;
    for (const ButtonSpec& b : buttons) {
        QPushButton* pb = box.addButton(QString::fromUtf8(b.text),
                                        i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        pb->setObjectName(QString::fromUtf8(b.text).remove('&'));
        made.emplace_back(pb, b.result);
        if (i == defaultIndex) box.setDefaultButton(pb);
        if (i == escapeIndex) box.escapeButton = pb;
        ++i;
    }
    for (auto& [pb, result] : made) {
        int r = result;
        QObject::connect(pb, &QPushButton::clicked, &box, [&box, r] { box.answer = r; });
    }
    box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    box.adjustSize();
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect g = s->geometry();
        QSize sz = box.sizeHint();
        box.move(g.x() + (g.width() - sz.width()) / 2, g.y() + (g.height() - sz.height()) / 2);
    }
    box.exec();
    return box.answer;
}

}  // namespace

void SetMessageBoxHook(TMessageBoxHook hook) { Hook() = std::move(hook); }

void ShowErrorBox(const std::string& text) {
    RunBox(TBoxKind::Error, AppTitle(), text, QMessageBox::Critical, {{"OK", mrOk}}, 0, 0, mrOk);
}

void ShowMessage(const std::string& text) {
    RunBox(TBoxKind::Message, AppTitle(), text, QMessageBox::NoIcon, {{"OK", mrOk}}, 0, 0, mrOk);
}

int ConfirmYesNo(const std::string& text) {
    return RunBox(TBoxKind::ConfirmYesNo, "Confirm", text, QMessageBox::Question,
                  {{"&Yes", mrYes}, {"&No", mrNo}}, 0, 1, mrCancel);
}

int ConfirmOkCancel(const std::string& text) {
    return RunBox(TBoxKind::ConfirmOkCancel, "Confirm", text, QMessageBox::Question,
                  {{"OK", mrOk}, {"Cancel", mrCancel}}, 0, 1, mrCancel);
}

void ShowApplicationErrorBox(const std::string& text) {
    RunBox(TBoxKind::ApplicationError, "Application Error", text, QMessageBox::Critical,
           {{"OK", mrOk}}, 0, 0, mrOk);
}
