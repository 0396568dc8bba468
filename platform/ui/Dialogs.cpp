/*
 * Runs the modal message boxes and turns the way a box is left into a modal result. The public
 * functions differ in the caption, icon, buttons and indexes they pass to RunBox, which asks the
 * hook first and otherwise builds a Box. The Box swaps its stock label for a BoxText when shown.
 * Button clicks and the close box write its answer, and RunBox returns that once exec() ends.
 */
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/runtime/Classes.h"
#include "platform/ui/Forms.h"

namespace {

// A local static is built on first use, so the hook can be set at any time, even during static
// initialisation.
TMessageBoxHook& Hook() {
    static TMessageBoxHook hook;
    return hook;
}

// Empty while no TApplication exists, so boxes shown then have an empty caption.
std::string AppTitle() {
    return Application ? Application->Title() : std::string();
}

// A box's text as plain text, all of it: wrapped at word boundaries where it can be, and
// anywhere within a word too long for a line (a long number, a path).
class BoxText : public QWidget {
  public:
    explicit BoxText(const QString& text) : text_(text) {
        // QTextLayout takes its text as one paragraph and would not break at a plain newline; the
        // line separator forces the break.
        text_.replace('\n', QChar::LineSeparator);
        setObjectName("qv_box_text");
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The widest a line may be before it wraps.
    static int MaxLineWidth() {
        // A screen 800 wide gives 400; one 1920 wide gives 500, because of the cap.
        QScreen* s = QGuiApplication::primaryScreen();
        int screen = s ? s->availableGeometry().width() : 1024;
        return std::min(screen / 2, 500);
    }
    QSize sizeHint() const override {
        // The first layout is practically unbounded and finds the natural width, so a short text
        // gets a narrow box. Only a text wider than the limit wraps, and the height is then
        // measured at the final width.
        int width =
            std::min(Lay(std::numeric_limits<int>::max() / 4, nullptr).width(), MaxLineWidth());
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return Lay(width, nullptr).height(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        QTextLayout layout;
        // The text is laid out again at the real width and centred vertically: 16 pixels of text
        // in a height of 40 start at 12. If the text is taller than the widget, it starts at 0 so
        // that its beginning stays visible.
        QSize used = Lay(width(), &layout);
        layout.draw(&p, QPointF(0, std::max(0, (height() - used.height()) / 2)));
    }

  private:
    // Lays the text out in lines of the width given; returns the size it takes.
    QSize Lay(int width, QTextLayout* out) const {
        QTextLayout local;
        QTextLayout& layout = out ? *out : local;
        layout.setText(text_);
        layout.setFont(font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal height = 0, widest = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the line's height and natural width are read, since it
            // decides where the line breaks.
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height));
            height += line.height();
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
        // Rounded up, so a widest line of 100.2 asks for 101 pixels and is not wrapped again for
        // want of a fraction.
        return QSize(static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(height)));
    }

    QString text_;
};

// A box whose close box and Escape can answer differently, as the platform's do.
class Box : public QMessageBox {
  public:
    int closeResult = mrCancel;
    QAbstractButton* escapeButton = nullptr;
    int answer = mrCancel;

  protected:
    void showEvent(QShowEvent* e) override {
        // The box's own label reads markup and cannot wrap inside a word: our text
        // widget takes its place, while text() still gives the text.
        auto* label = findChild<QLabel*>("qt_msgbox_label");
        // Once replaced, the label is no longer in the layout, so a second show does not swap it
        // again.
        if (label && layout() && layout()->indexOf(label) >= 0) {
            auto* shown = new BoxText(text());
            // replaceWidget hands back the old layout item, which is ours to delete. The label
            // itself remains a child of the box and must be hidden.
            delete layout()->replaceWidget(label, shown);
            label->hide();
            shown->show();
        }
        QMessageBox::showEvent(e);
        // Its size is known only now.
        CentreOnScreen(this);
    }
    void closeEvent(QCloseEvent* e) override {
        // The answer is set here because no button was clicked; the 0 given to done() is not read
        // by RunBox.
        answer = closeResult;
        e->accept();
        done(0);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Escape goes through a real click, so the button's own handler sets the answer. In
        // ConfirmYesNo, Escape thus gives mrNo while the close box gives mrCancel.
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

// defaultIndex and escapeIndex count from 0 in the order of buttons. With a hook set, no widget is
// made and the hook's result is returned unchanged.
int RunBox(TBoxKind kind, const std::string& caption, const std::string& text,
           QMessageBox::Icon icon, std::initializer_list<ButtonSpec> buttons, int defaultIndex,
           int escapeIndex, int closeResult) {
    if (Hook()) return Hook()(TBoxRequest{kind, caption, text});
    Box box;
    box.setWindowTitle(QString::fromStdString(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setIcon(icon);
    box.setWindowModality(Qt::ApplicationModal);
    box.closeResult = closeResult;
    std::vector<std::pair<QPushButton*, int>> made;
    int i = 0;
    for (const ButtonSpec& b : buttons) {
        QPushButton* pb = box.addButton(QString::fromUtf8(b.text),
                                        i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        // The object name is the label without its accelerator mark: "&Yes" becomes "Yes".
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
    box.exec();
    return box.answer;
}

}  // namespace

void SetMessageBoxHook(TMessageBoxHook hook) {
    Hook() = std::move(hook);
}

void ShowErrorBox(const std::string& text) {
    RunBox(TBoxKind::Error, AppTitle(), text, QMessageBox::Critical, {{"OK", mrOk}}, 0, 0, mrOk);
}

void ShowMessage(const std::string& text) {
    RunBox(TBoxKind::Message, AppTitle(), text, QMessageBox::NoIcon, {{"OK", mrOk}}, 0, 0, mrOk);
}

// There are three possible results, so a caller must not take "not mrNo" for a yes: the close box
// answers mrCancel.
int ConfirmYesNo(const std::string& text) {
    return RunBox(TBoxKind::ConfirmYesNo, "Confirm", text, QMessageBox::Question,
                  {{"&Yes", mrYes}, {"&No", mrNo}}, 0, 1, mrCancel);
}

int ConfirmOkCancel(const std::string& text) {
    return RunBox(TBoxKind::ConfirmOkCancel, "Confirm", text, QMessageBox::Question,
                  {{"OK", mrOk}, {"Cancel", mrCancel}}, 0, 1, mrCancel);
}

// The caption is fixed, so this box does not need an Application to exist.
void ShowApplicationErrorBox(const std::string& text) {
    RunBox(TBoxKind::ApplicationError, "Application Error", text, QMessageBox::Critical,
           {{"OK", mrOk}}, 0, 0, mrOk);
}
