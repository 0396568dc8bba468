// Start-up: the application object, the main window, the hidden profile window,
// then the message loop; the windows are destroyed last created first.
#include <QApplication>
#include <QIcon>

#include "platform/registry/Registry.h"
#include "src/Unit1.h"
#include "src/Unit3.h"

int main(int argc, char** argv) {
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
