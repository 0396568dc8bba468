#include "src/Unit1.h"

TForm1* Form1 = nullptr;
int32_t BaseKoef[5] = {};
int32_t DirKoef[6] = {};
int32_t StageKoef[8] = {};

const std::string StageNames[8] = {
    "",
    "Определение информации подлежащей защите",
    "Выявление угроз и каналов утечки информации",
    "Проведение оценки уязвимости и рисков",
    "Определение требований к СЗИ",
    "Осуществление выбора средств защиты",
    "Внедрение и использование выбраных мер и средств",
    "Контроль целостности и управление защитой",
};

TForm1::TForm1(TComponent* owner) : TForm(owner) { LoadLayout(); }

void TForm1::TrackBar1Change(TObject*) {}
void TForm1::FormCreate(TObject*) {}
void TForm1::DBGrid1CellClick(TColumn*) {}
void TForm1::TabControl1Change(TObject*) {}
void TForm1::Button1Click(TObject*) {}
void TForm1::FormClose(TObject*, TCloseAction&) {}
void TForm1::DBMemo1Exit(TObject*) {}
void TForm1::N4Click(TObject*) {}
void TForm1::N2Click(TObject*) {}
void TForm1::DBGrid1ColEnter(TObject*) {}
void TForm1::N5Click(TObject*) {}
