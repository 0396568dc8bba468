// Start-up: the application object, the main window, the hidden profile window,
// then the message loop; the windows are destroyed last created first.
#include <QApplication>
#include <QIcon>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/registry/Registry.h"
#include "src/Unit1.h"
#include "src/Unit3.h"

namespace {

// Qt takes every 8-bit text as UTF-8, but Xlib writes the old-style window title
// (WM_NAME) in the locale's character set: under the C locale "Оценка СЗИ" became
// Latin-1 mojibake, and tools that read WM_NAME did not find the window. With no
// usable locale (C or POSIX, as on a minimal system without LANG) the program runs
// in C.UTF-8, which differs from C only in the character set. QApplication sets the
// locale from the environment once more, so the environment is changed too (and
// the programs started from here inherit it).
void UseUtf8WithoutLocale() {
    std::setlocale(LC_ALL, "");
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (!ctype || (std::strcmp(ctype, "C") != 0 && std::strcmp(ctype, "POSIX") != 0)) return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) return;
    const char* all = std::getenv("LC_ALL");
    setenv(all && *all ? "LC_ALL" : "LC_CTYPE", "C.UTF-8", 1);
}

}  // namespace

int main(int argc, char** argv) {
    UseUtf8WithoutLocale();
    TApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(":/quorvex.xpm"));
    Application->Initialize();
    TRegistry::SetStoreFile(RegistryStoreFile);
    try {
        Application->CreateForm(Form1);
        Application->CreateForm(Profil_Form);
    } catch (const std::exception& e) {
        Application->ShowFatal(e);
        return 1;
    }
    Application->Run();
    app.DestroyComponents();
    return 0;
}
