/*
 * Implements the forms and the application object that drives them. Window events reach a form
 * through FormWindow, and most user handlers run inside TApplication::Dispatch, which shows their
 * exceptions in an error box and then lets the form carry on. Closing a modal form only sets its
 * modal result; the loop in ShowModal then runs the close handler and may keep the form open.
 * Closing any other form hides or minimizes it, or ends the program if it is the main form. The
 * TApplication must exist before forms are created and shown, since this code reaches it through
 * the global Application.
 */
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "platform/runtime/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"

// Set by the TApplication constructor and cleared by its destructor.
TApplication* Application = nullptr;

namespace {

// The top-level window of a form: forwards closing and activation to the form.
class FormWindow : public QWidget {
  public:
    explicit FormWindow(TForm* form) : form_(form) {}

  protected:
    void closeEvent(QCloseEvent* e) override {
        // Refused, so that Qt does not hide the window itself: TForm::Close decides what happens
        // to it.
        e->ignore();
        Application->Dispatch([this] { form_->Close(); });
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowActivate) form_->HandleActivate();
        return QWidget::event(e);
    }

  private:
    TForm* form_;
};

// The widths of the window's borders. A frame at left 100, top 50 around a client at left 104, top
// 80 gives a left margin of 4 and a top margin of 30. All margins are zero while there is no
// frame.
QMargins FrameOf(const QWidget* w) {
    QRect frame = w->frameGeometry(), client = w->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

// The frame that the window manager last gave a window of ours.
QMargins& LastFrame() {
    // Shared by all windows and null until a first frame is measured; it lets later windows open
    // in the right place before their own frame is known.
    static QMargins frame;
    return frame;
}

// Centres the window with its frame. On a 1920x1080 screen, a 400x300 client with margins of 4,
// 30, 4 and 4 has an outer size of 408x334, so the corner is (756, 373) and the client goes to
// (760, 403).
void PlaceCentred(QWidget* w, const QMargins& frame) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    QSize outer = w->size().grownBy(frame);
    QPoint corner(area.x() + (area.width() - outer.width()) / 2,
                  area.y() + (area.height() - outer.height()) / 2);
    // The client's place, which holds whether or not the window has a frame yet.
    w->setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), w->size()));
}

// Waits, for a short while, for the window manager to frame a shown window, then
// centres it by that frame.
class CentreWhenFramed : public QObject {
  public:
    // The window is the parent, so destroying it also destroys the watcher and its timer.
    explicit CentreWhenFramed(QWidget* w) : QObject(w), window_(w) {
        clock_.start();
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { Check(); });
        poll_.start(20);
    }

  private:
    void Check() {
        constexpr int kGiveUpMs = 3000;  // no window manager: no frame ever comes
        // A hidden window is not measured, but the time limit keeps running.
        if (window_->isVisible()) {
            QMargins frame = FrameOf(window_);
            if (!frame.isNull()) {
                LastFrame() = frame;
                PlaceCentred(window_, frame);
                // Check runs from the object's own timer, so deletion waits for the event loop;
                // stopping the timer prevents another call before then.
                deleteLater();
                poll_.stop();
                return;
            }
        }
        if (clock_.elapsed() > kGiveUpMs) {
            poll_.stop();
            deleteLater();
        }
    }

    QWidget* window_;
    QTimer poll_;
    QElapsedTimer clock_;
};

// Walks the controls depth first: a container's children come right after it and before its next
// sibling. Siblings with equal TabOrder keep their order in Controls().
void CollectTabOrder(TWinControl* parent, std::vector<TWinControl*>& out) {
    std::vector<TWinControl*> kids;
    for (TControl* c : parent->Controls())
        if (auto* w = dynamic_cast<TWinControl*>(c)) kids.push_back(w);
    std::stable_sort(kids.begin(), kids.end(),
                     [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TWinControl* w : kids) {
        QWidget* f = w->FocusWidget();
        // A control that cannot take the focus is left out, but its children are still collected.
        if (f && f->focusPolicy() != Qt::NoFocus) out.push_back(w);
        CollectTabOrder(w, out);
    }
}

}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner) {
    auto* window = new FormWindow(this);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window follows the fixed size of the client plus the menu bar, so SetClientSize need
    // only size the client.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    client_ = new QWidget(window);
    client_->setAutoFillBackground(true);
    layout->addWidget(client_);
    SetWidget(window);
    // Needs the widget, so it comes after SetWidget; it applies the default icons.
    SetBorderIcons(borderIcons_);
}

TForm::~TForm() {
    // The application drops its pointers to this form before anything is torn down.
    if (Application) Application->FormDestroyed(this);
    DestroyComponents();
}

QWidget* TForm::ClientWidget() const {
    return client_;
}

void TForm::SetClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
    client_->setFixedSize(width, height);
}

// Only stored. SetBorderIcons reads it for the maximize button and PlaceOnFirstShow for the fixed
// size, so it has to be set before them.
void TForm::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
}

void TForm::SetBorderIcons(int icons) {
    borderIcons_ = icons;
    // CustomizeWindowHint turns off the default decorations, so only the buttons added below are
    // asked for.
    Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (icons & biSystemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (icons & biMinimize) f |= Qt::WindowMinimizeButtonHint;
    if ((icons & biMaximize) && borderStyle_ == TBorderStyle::bsSizeable)
        f |= Qt::WindowMaximizeButtonHint;
    if (icons & biHelp) f |= Qt::WindowContextHelpButtonHint;
    // Qt hides a visible window when its flags are set, so it has to be shown again afterwards.
    Widget()->setWindowFlags(f);
}

void TForm::SetMenu(TMainMenu* menu) {
    menu_ = menu;
    // The bar is made once and refilled on later calls; a null menu leaves it empty.
    if (!menuBar_) {
        menuBar_ = new QMenuBar(Widget());
        menuBar_->setNativeMenuBar(false);
        static_cast<QVBoxLayout*>(Widget()->layout())->setMenuBar(menuBar_);
    }
    menuBar_->clear();
    if (menu) menu->Populate(menuBar_);
}

void TForm::CaptionChanged() {
    Widget()->setWindowTitle(QString::fromStdString(Caption()));
}

void TForm::DoCreate() {
    Application->Dispatch([this] {
        if (OnCreate) OnCreate(this);
    });
}

void TForm::ApplyTabOrder() {
    std::vector<TWinControl*> order;
    CollectTabOrder(this, order);
    // Links neighbours pairwise: for a, b, c it sets a to b, then b to c. With fewer than two
    // controls nothing is done.
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->FocusWidget(), order[i]->FocusWidget());
}

void TForm::PlaceOnFirstShow() {
    // Later shows skip all this, so a window the user has moved stays where it was put.
    if (shownOnce_) return;
    shownOnce_ = true;
    ApplyTabOrder();
    // Fix the window's bounds when the border is single: no resizing.
    QWidget* w = Widget();
    // The size must be final before the window is centred by it.
    w->adjustSize();
    if (borderStyle_ != TBorderStyle::bsSizeable) w->setFixedSize(w->sizeHint());
    if (position_ == TPosition::poScreenCenter) {
        CentreOnScreen(w);
    } else {
        w->move(storedLeft_, storedTop_);
    }
}

void TForm::Show() {
    PlaceOnFirstShow();
    QWidget* w = Widget();
    // show() alone would leave a minimized window minimized.
    if (w->isMinimized()) w->showNormal();
    w->show();
    // The offscreen platform (tests) has no stacking order to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->raise();
    w->activateWindow();
}

void TForm::Hide() {
    Widget()->hide();
}

void TForm::SetModalResult(int result) {
    modalResult_ = result;
    // The result is stored before the loop quits, because ShowModal reads it as soon as exec()
    // returns.
    if (modalLoop_ && result != mrNone) modalLoop_->quit();
}

int TForm::ShowModal() {
    if (Widget()->isVisible() || modalLoop_)
        throw EInvalidOperation("Cannot make a visible window modal");
    QWidget* previous = QApplication::activeWindow();
    Widget()->setWindowModality(Qt::ApplicationModal);
    modalResult_ = mrNone;
    Show();
    QEventLoop loop;
    modalLoop_ = &loop;
    for (;;) {
        // A handler run by Show() may already have set a result while modalLoop_ was still null.
        // Nothing would then quit the loop, so it is not entered.
        if (modalResult_ == mrNone) loop.exec();
        // Terminate ends nested loops too; the form then leaves without asking its close handler.
        if (Application->Terminated()) break;
        // The close sequence: the close handler may keep the form open.
        TCloseAction action = TCloseAction::caHide;
        bool keepOpen = false;
        try {
            if (OnClose) OnClose(this, action);
        } catch (const std::exception& e) {
            // Caught here so that a failing close handler leaves the form open and cannot skip the
            // cleanup below.
            Application->ShowException(e);
            keepOpen = true;
        }
        if (keepOpen || action == TCloseAction::caNone) {
            // A refused close clears the result, so the next pass waits in the loop again.
            modalResult_ = mrNone;
            continue;
        }
        break;
    }
    // The loop is a local variable, so the pointer must not outlive this call.
    modalLoop_ = nullptr;
    int result = modalResult_;
    Hide();
    Widget()->setWindowModality(Qt::NonModal);
    if (previous && previous != Widget()) previous->activateWindow();
    return result;
}

void TForm::Close() {
    // The close handler is not called here, since ShowModal calls it once the loop ends; otherwise
    // it would run twice.
    if (modalLoop_) {
        SetModalResult(mrCancel);
        return;
    }
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) OnClose(this, action);
    if (action == TCloseAction::caNone) return;
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    switch (action) {
        case TCloseAction::caMinimize:
            Widget()->showMinimized();
            break;
        default:
            Hide();
            break;
    }
}

void TForm::HandleActivate() {
    if (!focusedOnce_) {
        focusedOnce_ = true;
        // On the first activation only, the focus goes to the first control in tab order that
        // accepts it, unless code has already chosen one.
        if (!Widget()->focusWidget()) {
            std::vector<TWinControl*> order;
            CollectTabOrder(this, order);
            for (TWinControl* c : order)
                if (c->CanFocus() && c->TabStop()) {
                    c->SetFocus();
                    break;
                }
        }
    }
    if (Application) Application->FormActivated(this);
}

void CentreOnScreen(QWidget* window) {
    QMargins frame = window->isVisible() ? FrameOf(window) : QMargins();
    bool known = !frame.isNull();
    PlaceCentred(window, known ? frame : LastFrame());
    // Without a measured frame the window is placed by the last known one, and a watcher corrects
    // that when the real frame arrives.
    if (!known) new CentreWhenFramed(window);
}

// ---------------------------------------------------------------------------

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr) {
    // An existing QApplication is used but not owned.
    if (!QApplication::instance()) ownApp_ = std::make_unique<QApplication>(argc, argv);
    // Forms are hidden, not destroyed, on closing; the program must end through Terminate and not
    // when the last window disappears.
    QApplication::setQuitOnLastWindowClosed(false);
    std::string exe = argc > 0 && argv && argv[0] ? argv[0] : "";
    QString path = QCoreApplication::applicationFilePath();
    if (!path.isEmpty()) exe = path.toStdString();
    title_ = ApplicationTitleFromExe(exe);
    QCoreApplication::setApplicationName(QString::fromStdString(title_));
    Application = this;
    QObject::connect(qApp, &QApplication::focusChanged,
                     [this](QWidget* old, QWidget* now) { OnFocusChanged(old, now); });
}

TApplication::~TApplication() {
    // Done while Application is still set, so that a form destroyed here can report to
    // FormDestroyed.
    DestroyComponents();
    if (Application == this) Application = nullptr;
}

void TApplication::Run() {
    if (!mainForm_ || terminated_) return;
    mainForm_->Show();
    // Showing the main form may already have called Terminate. An exit requested before exec() has
    // no effect, so the flag is tested again.
    if (!terminated_) QApplication::exec();
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::exit(0);
}

// Runs a handler and keeps its exceptions from the caller. Calls nest: an inner one takes the
// count from 2 to 1 and leaves the deferred work alone; the outermost brings it to 0 and runs it,
// whether or not the handler threw.
void TApplication::Dispatch(const std::function<void()>& handler) {
    auto done = [this] {
        if (--dispatching_ > 0) return;
        // Taken out first: the work may dispatch again.
        std::vector<std::function<void()>> work;
        work.swap(afterDispatch_);
        for (auto& w : work) w();
    };
    ++dispatching_;
    try {
        handler();
    } catch (const EAbort&) {
        // EAbort ends the handler silently.
        done();
        return;
    } catch (const std::exception& e) {
        // The deferred work runs before the box opens, so it does not wait for the user, and
        // handlers started while the box is open count from the right depth.
        done();
        ShowException(e);
        return;
    } catch (...) {
        done();
        ShowException(Exception("Unknown failure"));
        return;
    }
    done();
}

// Outside a handler the work runs at once; inside one it waits for the outermost Dispatch. This
// suits work that must not run while a handler is still on the stack.
void TApplication::AfterDispatch(std::function<void()> work) {
    if (dispatching_ > 0)
        afterDispatch_.push_back(std::move(work));
    else
        work();
}

void TApplication::ShowException(const std::exception& e) {
    // Tested here as well, because ShowModal calls this directly and not through Dispatch.
    if (dynamic_cast<const EAbort*>(&e)) return;
    ShowErrorBox(ErrorBoxText(e.what()));
}

void TApplication::ShowFatal(const std::exception& e) {
    const auto* ex = dynamic_cast<const Exception*>(&e);
    // An exception from outside the Exception family is reported under the plain name "Exception".
    std::string cls = ex ? ex->ClassName() : "Exception";
    std::string text = "Exception " + cls + " in module " + title_ + ".\n" + e.what();
    ShowApplicationErrorBox(ErrorBoxText(text));
}

void TApplication::FormActivated(TForm* form) {
    if (lastActive_ == form) return;
    // Recorded before the handler runs, so activating the same form again, as after a box closes,
    // does not raise OnActivate twice.
    lastActive_ = form;
    Dispatch([form] {
        if (form->OnActivate) form->OnActivate(form);
    });
}

// Without this, Run or FormActivated could use a pointer to a destroyed form.
void TApplication::FormDestroyed(TForm* form) {
    if (lastActive_ == form) lastActive_ = nullptr;
    if (mainForm_ == form) mainForm_ = nullptr;
}

void TApplication::OnFocusChanged(QWidget*, QWidget* now) {
    // The menu bar takes the keyboard for a moment (Alt, a menu click): no control of
    // the window is left or entered, so it is not a move of the focus.
    if (!now || qobject_cast<QMenuBar*>(now) || qobject_cast<QMenu*>(now)) return;
    auto* to = dynamic_cast<TWinControl*>(TControl::FromWidget(now));
    if (!to) return;
    // Each window remembers its control with the focus: switching windows moves no
    // focus inside them, and coming back to the same control is no move either.
    QWidget* window = now->window();
    std::erase_if(lastFocus_, [](const auto& e) { return !e.first || !e.second; });
    auto it = std::find_if(lastFocus_.begin(), lastFocus_.end(),
                           [window](const auto& e) { return e.first == window; });
    TWinControl* from = nullptr;
    if (it != lastFocus_.end()) {
        // The control left is the one recorded for this window, not the widget that Qt reports as
        // losing the focus.
        from = dynamic_cast<TWinControl*>(TControl::FromWidget(it->second));
        it->second = now;
    } else {
        lastFocus_.emplace_back(window, now);
        it = std::prev(lastFocus_.end());
    }
    // The first focus in a window is only recorded, and a move between widgets of one control
    // raises nothing.
    if (!from || from == to) return;
    // Stays true if DoExit throws: Dispatch shows the error and the move goes on.
    bool leave = true;
    Dispatch([&] { leave = from->DoExit(); });
    if (!leave) {
        // The record is put back before the focus is, so the change that SetFocus causes finds the
        // same control on both sides and runs no handlers.
        if (QWidget* f = from->FocusWidget()) it->second = f;
        from->SetFocus();
        return;
    }
    Dispatch([&] { to->DoEnter(); });
}
