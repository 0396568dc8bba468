#include "src/Unit4.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(TComponent* owner) : TForm(owner) { LoadLayout(); }
