#include "src/Unit2.h"

void TKoefForm::LoadLayout() {}
