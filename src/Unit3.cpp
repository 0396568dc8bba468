#include "src/Unit3.h"

TProfil_Form* Profil_Form = nullptr;

TProfil_Form::TProfil_Form(TComponent* owner) : TForm(owner) { LoadLayout(); }
