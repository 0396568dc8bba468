#include "src/Unit4.h"

void TForm4::LoadLayout() {}
