#include "src/Unit3.h"

void TProfil_Form::LoadLayout() {}
