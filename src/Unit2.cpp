#include "src/Unit2.h"

TKoefForm* KoefForm = nullptr;

TKoefForm::TKoefForm(TComponent* owner) : TForm(owner) { LoadLayout(); }
