#pragma once
// Windows (TForm) and the application object (TApplication).
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/ui/Controls.h"

class QApplication;
class QEventLoop;
class QMenuBar;
class TMainMenu;
class TForm;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TBorderStyle { bsSizeable, bsSingle, bsDialog };
enum class TPosition { poDesigned, poScreenCenter };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

class TForm : public TWinControl {
  public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnActivate;
    TCloseEvent OnClose;

    QWidget* ClientWidget() const override;

    void SetClientSize(int width, int height);
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    void SetBorderStyle(TBorderStyle style);
    void SetBorderIcons(int icons);
    void SetPosition(TPosition position) { position_ = position; }
    // The stored place of the window's frame (used unless centred).
    void SetStoredPlace(int left, int top) { storedLeft_ = left, storedTop_ = top; }
    void SetMenu(TMainMenu* menu);
    TMainMenu* Menu() const { return menu_; }
    QMenuBar* MenuBar() const { return menuBar_; }

    // Runs OnCreate under the application's guard (a failure is shown, not passed on).
    void DoCreate();

    void Show();
    void Hide();
    // Shows the form modally and returns its modal result.
    int ShowModal();
    // Runs OnClose; hides the form (ends the program for the main form) unless the
    // handler keeps it open. A modal form's closing goes through its modal loop.
    void Close();
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result);
    bool Modal() const { return modalLoop_ != nullptr; }

    // Called by the window when it becomes the active window.
    void HandleActivate();

  protected:
    void CaptionChanged() override;

  private:
    void PlaceOnFirstShow();
    void ApplyTabOrder();

    QWidget* client_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    TMainMenu* menu_ = nullptr;
    int clientWidth_ = 0, clientHeight_ = 0;
    TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
    int borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TPosition position_ = TPosition::poDesigned;
    int storedLeft_ = 0, storedTop_ = 0;
    bool shownOnce_ = false;
    int modalResult_ = mrNone;
    QEventLoop* modalLoop_ = nullptr;
    bool focusedOnce_ = false;
};

class TApplication : public TComponent {
  public:
    // Creates the Qt application when there is none yet (tests may create their own).
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize() {}
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }

    // The create operation: the reference designates the new form before its
    // creation handler runs; the first form created becomes the main form. A failure
    // to build the form clears the reference and passes to the caller.
    template <class T>
    void CreateForm(T*& reference) {
        reference = nullptr;
        T* form = new T(this);
        reference = form;
        if (!mainForm_) mainForm_ = form;
        form->DoCreate();
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and handles events until it has been closed.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The guard around every handler that Qt calls: a failure is shown in the error
    // box (EAbort silently) and goes no further.
    void Dispatch(const std::function<void()>& handler);
    // Work put off until the user's action that is being handled is done (before its
    // failure is shown); outside of any handler it runs at once.
    void AfterDispatch(std::function<void()> work);
    void ShowException(const std::exception& e);
    // The fatal box of a window that cannot be built at start-up.
    void ShowFatal(const std::exception& e);

    // The form that held the focus last among the program's forms.
    TForm* LastActiveForm() const { return lastActive_; }
    void FormActivated(TForm* form);
    void FormDestroyed(TForm* form);

  private:
    void OnFocusChanged(QWidget* old, QWidget* now);

    // Per window: the widget that holds its focus.
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> lastFocus_;

    std::unique_ptr<QApplication> ownApp_;
    std::string title_;
    TForm* mainForm_ = nullptr;
    TForm* lastActive_ = nullptr;
    bool terminated_ = false;
    int dispatching_ = 0;
    std::vector<std::function<void()>> afterDispatch_;
};

extern TApplication* Application;

// Centres a top-level window on the screen as the user sees it, frame and title bar
// included. A window manager frames a window only once it is shown: until then the
// frame last seen on any window stands in, and the window is placed again once its own
// frame is known.
void CentreOnScreen(QWidget* window);
