#pragma once
// The main window: the assessment matrix of the direction in view.
#include <cstdint>
#include <string>

#include "platform/ui/Forms.h"

class TTabControl;
class TTrackBar;
class TGauge;
class TDBGrid;
class TDataSource;
class TTable;
class TButton;
class TDBMemo;
class TQuery;
class TBevel;
class TMainMenu;
class TMenuItem;
class TUpdateSQL;
class TRadioGroup;
class TColumn;

class TForm1 : public TForm {
  public:
    explicit TForm1(TComponent* owner);
    ~TForm1() override;

    TTabControl* TabControl1 = nullptr;
    TTrackBar* TrackBar1 = nullptr;
    TGauge* Gauge1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TTable* Table1 = nullptr;
    TButton* Button1 = nullptr;
    TDBMemo* DBMemo1 = nullptr;
    TQuery* Query1 = nullptr;
    TDataSource* DataSource2 = nullptr;
    TBevel* Bevel1 = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* N1 = nullptr;
    TMenuItem* N2 = nullptr;
    TUpdateSQL* UpdateSQL1 = nullptr;
    TMenuItem* N4 = nullptr;
    TRadioGroup* RadioGroup1 = nullptr;
    TMenuItem* N3 = nullptr;
    TMenuItem* N5 = nullptr;

    void TrackBar1Change(TObject* Sender);
    void FormCreate(TObject* Sender);
    void DBGrid1CellClick(TColumn* Column);
    void TabControl1Change(TObject* Sender);
    void Button1Click(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void DBMemo1Exit(TObject* Sender);
    void N4Click(TObject* Sender);
    void N2Click(TObject* Sender);
    void DBGrid1ColEnter(TObject* Sender);
    void N5Click(TObject* Sender);

  private:
    // Builds the components from the stored layout and binds their events.
    void LoadLayout();
};

extern TForm1* Form1;

// The importance coefficients in per cent, indexed from 1 (element 0 is unused).
extern int32_t BaseKoef[5];
extern int32_t DirKoef[6];
extern int32_t StageKoef[8];

// The current user's registry key that keeps the coefficients, and the file, below
// the user's configuration folder, that stands in for the user's registry.
extern const char* const KoefKey;
extern const char* const RegistryStoreFile;

enum class TKoefGroup { Bases, Directions, Stages };

// One coefficient: its registry value, the default written when the key is first
// made, and its element of the coefficient set.
struct TKoefValue {
    const char* name;
    int32_t defaultValue;
    TKoefGroup group;
    int32_t* element;
};

// The sixteen in storing order: o1..o4, nn1..nn5, e1..e7. The coefficients dialog's
// Edit1..Edit16 follow the same order.
extern const TKoefValue KoefValues[16];

// The seven stage names, indexed by stage code 1..7 (element 0 is empty).
extern const std::string StageNames[8];
