// Stored layout of the main window.
#include "src/Unit1.h"

void TForm1::LoadLayout() {
    SetName("Form1");
    SetCaption("Оценка СЗИ");
    SetClientSize(599, 323);
}
