#pragma once
// Message boxes. Each is modal, centred on the screen, and blocks the other windows.
// Tests can answer boxes without showing them through SetMessageBoxHook.
#include <functional>
#include <string>

enum class TBoxKind { Error, Message, ConfirmYesNo, ConfirmOkCancel, ApplicationError };

struct TBoxRequest {
    TBoxKind kind;
    std::string caption;
    std::string text;
};

// The hook answers a box with a modal result (mrOk, mrYes, mrNo, mrCancel) instead of
// showing it; an empty hook shows real boxes.
using TMessageBoxHook = std::function<int(const TBoxRequest&)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// The error box: the application title as caption, the error icon, one OK button.
void ShowErrorBox(const std::string& text);
// A plain message: the application title as caption, no icon, one OK button.
void ShowMessage(const std::string& text);
// "Confirm", question icon, "&Yes" (default) and "&No" (Escape); the close box
// answers mrCancel.
int ConfirmYesNo(const std::string& text);
// "Confirm", question icon, OK and Cancel (default OK, Escape and close box Cancel).
int ConfirmOkCancel(const std::string& text);
// The fatal box of start-up, captioned "Application Error".
void ShowApplicationErrorBox(const std::string& text);
