#include "src/Unit1.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/data/DB.h"
#include "platform/data/sql/DBTables.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "src/Unit2.h"
#include "src/Unit3.h"
#include "src/Unit4.h"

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

const char* const KoefKey = "Software\\Quorvex";
const char* const RegistryStoreFile = "quorvex/registry.reg";

const TKoefValue KoefValues[16] = {
    {"o1", 25, TKoefGroup::Bases, &BaseKoef[1]},
    {"o2", 25, TKoefGroup::Bases, &BaseKoef[2]},
    {"o3", 25, TKoefGroup::Bases, &BaseKoef[3]},
    {"o4", 25, TKoefGroup::Bases, &BaseKoef[4]},
    {"nn1", 20, TKoefGroup::Directions, &DirKoef[1]},
    {"nn2", 20, TKoefGroup::Directions, &DirKoef[2]},
    {"nn3", 20, TKoefGroup::Directions, &DirKoef[3]},
    {"nn4", 20, TKoefGroup::Directions, &DirKoef[4]},
    {"nn5", 20, TKoefGroup::Directions, &DirKoef[5]},
    {"e1", 15, TKoefGroup::Stages, &StageKoef[1]},
    {"e2", 15, TKoefGroup::Stages, &StageKoef[2]},
    {"e3", 15, TKoefGroup::Stages, &StageKoef[3]},
    {"e4", 15, TKoefGroup::Stages, &StageKoef[4]},
    {"e5", 15, TKoefGroup::Stages, &StageKoef[5]},
    {"e6", 15, TKoefGroup::Stages, &StageKoef[6]},
    {"e7", 10, TKoefGroup::Stages, &StageKoef[7]},
};

namespace {
// Creates a dialog into its variable and shows it modally; however the showing ends,
// the dialog is destroyed and then the variable emptied.
template <class T>
void ShowDialog(T*& form) {
    struct Clear {
        T*& form;
        ~Clear() { form = nullptr; }
    } clear{form};
    Application->CreateForm(form);
    std::unique_ptr<T> held(form);
    held->ShowModal();
}
}  // namespace

TForm1::TForm1(TComponent* owner) : TForm(owner) {
    LoadLayout();
}

TForm1::~TForm1() {
    // The components go, last created first, while the form is whole: the controls,
    // made after the data objects they are bound to, go before them.
    DestroyComponents();
}

// Writing a cell value: the slider's position, in hundredths, into the selected cell.
void TForm1::TrackBar1Change(TObject*) {
    TField* field = DBGrid1->SelectedField();
    if (!field || field->Index() == 0) return;
    Table1->Edit();
    field->SetAsFloat(TrackBar1->Position() / 100.0);
    Table1->Post();
    Gauge1->SetProgress(TrackBar1->Position());
}

void TForm1::FormCreate(TObject*) {
    Table1->Close();
    Table1->SetTableName(GetCurrentDir() + "\\data.db");
    Table1->Open();
    Query1->Close();
    Query1->SetDatabaseName(GetCurrentDir());

    TRegistry reg;  // released (and its key closed) however the loading ends
    if (!reg.OpenKey(KoefKey, false)) {
        reg.OpenKey(KoefKey, true);
        for (const TKoefValue& k : KoefValues) reg.WriteInteger(k.name, k.defaultValue);
    }
    // Each element takes its value before the next is read, so a failing read
    // leaves the ones before it loaded.
    for (const TKoefValue& k : KoefValues) *k.element = reg.ReadInteger(k.name);
    reg.CloseKey();
}

// The cell selection: the slider, band and gauge show the selected cell's value, and
// the question query opens on the cell's key (stage, direction, base).
void TForm1::DBGrid1CellClick(TColumn*) {
    TField* field = DBGrid1->SelectedField();
    if (!field) return;
    if (field->Index() == 0) {
        TrackBar1->SetPosition(0);
        TrackBar1->SetSelEnd(TrackBar1->Position());
        Gauge1->SetProgress(TrackBar1->Position());
        Query1->Close();
        return;
    }
    // Another copy of the program may have changed the cell since this one read it:
    // round what the file holds now, so that the write below puts back no stale value.
    Table1->RefreshRecord();
    double v = field->AsFloat();
    // The product is taken in extended precision, so the stored double decides.
    int64_t n = RoundToEven(static_cast<long double>(v) * 100);
    TrackBar1->SetPosition(static_cast<int>(std::clamp<int64_t>(n, INT_MIN, INT_MAX)));
    TrackBar1->SetSelEnd(TrackBar1->Position());
    Gauge1->SetProgress(TrackBar1->Position());

    TField* nameField = DBGrid1->Columns(0) ? DBGrid1->Columns(0)->Field() : nullptr;
    std::string name = nameField ? nameField->AsString() : std::string();
    std::string code;
    for (int s = 1; s <= 7; ++s)
        if (name == StageNames[s]) code = IntToStr(s);

    TField* selected = DBGrid1->SelectedField();
    int base = selected ? selected->Index() : 0;
    while (base > 4) base -= 4;

    Query1->Close();
    Query1->ClearSQL();
    Query1->SetSQLText("select * from vopros where A=" + code + " and  B=" +
                       IntToStr(TabControl1->TabIndex() + 1) + " and C=" + IntToStr(base));
    Query1->Open();
}

// The column mapping of the direction in view (achieved or required), then the cell logic.
void TForm1::TabControl1Change(TObject*) {
    int tab = TabControl1->TabIndex();
    for (int k = 1; k <= 4; ++k) {
        int number = RadioGroup1->ItemIndex() == 0 ? 4 * tab + k : 4 * tab + 20 + k;
        DBGrid1->Columns(k)->SetFieldName(IntToStr(number));
    }
    Form1->DBGrid1CellClick(DBGrid1->Columns(1));
}

void TForm1::Button1Click(TObject*) {
    if (ConfirmYesNo("Вы действительно хотите выйти из программы?") == mrYes) Close();
}

void TForm1::FormClose(TObject*, TCloseAction&) {
    // A question text typed and not yet stored would be lost with the query: the close
    // box moves no focus, so store it here as leaving the memo would. A failure is
    // shown and the window still closes.
    if (DBMemo1->Modified()) {
        try {
            DBMemo1->UpdateRecord();
            DBMemo1Exit(DBMemo1);
        } catch (const std::exception& e) {
            Application->ShowException(e);
        }
    }
    Table1->Close();
    Query1->Close();
}

// Stores the question text that the memo wrote into the question row.
void TForm1::DBMemo1Exit(TObject*) {
    UpdateSQL1->Apply(TUpdateKind::ukModify);
}

void TForm1::N4Click(TObject*) {
    ShowDialog(KoefForm);
}

void TForm1::N2Click(TObject*) {
    Profil_Form->Show();
}

void TForm1::DBGrid1ColEnter(TObject*) {
    Form1->DBGrid1CellClick(DBGrid1->Columns(1));
}

void TForm1::N5Click(TObject*) {
    ShowDialog(Form4);
}
