// Stored layout of the main window.
#include "src/Unit1.h"
#include "platform/data/DB.h"
#include "platform/data/sql/DBTables.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace {
// Builds the main window in one pass: each component is created with the form as its owner, given
// its properties, and then tied to the form's handlers through lambdas. Two data paths are laid
// here. Table1 feeds the grid through DataSource1, while Query1 feeds the memo through
// DataSource2, with UpdateSQL1 writing its edits back. Nothing in the layout opens either dataset
// or names a table file, so that has to happen before rows can show.
TFont Arial(int height) {
    return TFont{"Arial", height, false};
}
}  // namespace

// Each handler is attached after its control has its starting values. Setting the first tab or
// radio item therefore cannot call TabControl1Change while later components are still uncreated;
// keep that order when adding controls.
void TForm1::LoadLayout() {
    SetName("Form1");
    SetCaption("Оценка СЗИ");
    SetBorderStyle(TBorderStyle::bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetPosition(TPosition::poScreenCenter);
    SetStoredPlace(186, 107);
    SetFont(Arial(13));
    SetClientSize(599, 323);

    // Data components first: the controls bind to them.
    Table1 = new TTable(this);
    Table1->SetName("Table1");
    DataSource1 = new TDataSource(this);
    DataSource1->SetName("DataSource1");
    DataSource1->SetDataSet(Table1);

    UpdateSQL1 = new TUpdateSQL(this);
    UpdateSQL1->SetName("UpdateSQL1");
    // The row is found by the key values it had before the edit: the OLD_ prefix asks for the
    // original A, B and C. Vop is the one column written, so changes to other columns of Query1
    // are not saved by this statement.
    UpdateSQL1->SetModifySQL(
        "update vopros\r\n"
        "set\r\n"
        "  Vop = :Vop\r\n"
        "where\r\n"
        "  A = :OLD_A and\r\n"
        "  B = :OLD_B and\r\n"
        "  C = :OLD_C\r\n");
    UpdateSQL1->SetDeleteSQL("\r\n");

    Query1 = new TQuery(this);
    Query1->SetName("Query1");
    // With cached updates, a posted edit stays in the query's cache until the update object
    // applies it, so Post alone does not change the table.
    Query1->SetCachedUpdates(true);
    Query1->SetRequestLive(true);
    // The SQL text is not scanned for parameters, so a colon in it is not taken for the start of a
    // parameter name.
    Query1->SetParamCheck(false);
    Query1->SetUpdateObject(UpdateSQL1);
    Query1->SetSQLText("select * from vopros");
    DataSource2 = new TDataSource(this);
    DataSource2->SetName("DataSource2");
    DataSource2->SetDataSet(Query1);

    Bevel1 = new TBevel(this);
    Bevel1->SetName("Bevel1");
    Bevel1->SetStyle(TBevelStyle::bsRaised);
    Bevel1->SetBounds(2, 1, 595, 2);
    Bevel1->SetParent(this);

    TabControl1 = new TTabControl(this);
    TabControl1->SetName("TabControl1");
    TabControl1->SetBounds(1, 5, 597, 223);
    TabControl1->SetTabOrder(0);
    TabControl1->SetMultiLine(true);
    TabControl1->SetTabs({"Защита объектов ИС", "Защита процессов и программ",
                          "Защита каналов связи", "ПЭМИН", "Управление системой защиты"});
    TabControl1->SetTabIndex(0);
    TabControl1->SetParent(this);
    TabControl1->OnChange = [this](TObject* s) { TabControl1Change(s); };

    DBGrid1 = new TDBGrid(this);
    DBGrid1->SetName("DBGrid1");
    // These bounds count from the tab control, which becomes the parent below. The grid's lower
    // edge is at 48 + 171 = 219, inside the tab control's height of 223.
    DBGrid1->SetBounds(2, 48, 592, 171);
    // Tab order counts within one parent, so this 0 does not clash with the 0 of TabControl1 on
    // the form.
    DBGrid1->SetTabOrder(0);
    // dgEditing is left out, so a cell cannot be typed into; values have to be changed through
    // other controls or code.
    DBGrid1->SetOptions(dgTitles | dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
                        dgCancelOnExit);
    DBGrid1->SetFont(Arial(13));
    DBGrid1->SetTitleFont(Arial(13));
    struct ColumnSpec {
        const char* field;
        const char* title;
        int width;
        int fontHeight;
    };
    // The digits are field names, not column positions. The widths add up to 315 + 4 * 63 = 567 of
    // the grid's 592 pixels, which leaves 25 for lines and a scroll bar; widening a column uses up
    // that reserve.
    const ColumnSpec columns[] = {
        {"Name", "Этапы", 315, 12}, {"1", "База", 63, 13},     {"2", "Структура", 63, 13},
        {"3", "Меры", 63, 13},      {"4", "Средства", 63, 13},
    };
    for (const ColumnSpec& spec : columns) {
        TColumn* c = DBGrid1->AddColumn();
        c->SetFieldName(spec.field);
        c->SetTitleCaption(spec.title);
        c->SetTitleAlignment(TAlignment::taCenter);
        c->SetTitleFont(Arial(13));
        c->SetFont(Arial(spec.fontHeight));
        c->SetWidth(spec.width);
    }
    DBGrid1->SetDataSource(DataSource1);
    DBGrid1->SetParent(TabControl1);
    DBGrid1->OnCellClick = [this](TColumn* c) { DBGrid1CellClick(c); };
    DBGrid1->OnColEnter = [this](TObject* s) { DBGrid1ColEnter(s); };

    Gauge1 = new TGauge(this);
    Gauge1->SetName("Gauge1");
    Gauge1->SetBounds(313, 232, 276, 21);
    Gauge1->SetForeColor(Qt::black);
    Gauge1->SetBackColor(Qt::white);
    Gauge1->SetProgress(0);
    Gauge1->SetParent(this);

    TrackBar1 = new TTrackBar(this);
    TrackBar1->SetName("TrackBar1");
    TrackBar1->SetBounds(306, 252, 291, 40);
    TrackBar1->SetTabOrder(1);
    TrackBar1->SetMax(100);
    TrackBar1->SetPageSize(5);
    TrackBar1->SetFrequency(2);
    TrackBar1->SetTickMarks(TTickMarks::tmBottomRight);
    TrackBar1->SetTickStyle(TTickStyle::tsAuto);
    TrackBar1->SetThumbLength(22);
    TrackBar1->SetParent(this);
    TrackBar1->OnChange = [this](TObject* s) { TrackBar1Change(s); };

    Button1 = new TButton(this);
    Button1->SetName("Button1");
    Button1->SetBounds(512, 286, 82, 35);
    Button1->SetTabOrder(2);
    Button1->SetCaption("Выход");
    Button1->SetFont(Arial(15));
    Button1->SetParent(this);
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };

    DBMemo1 = new TDBMemo(this);
    DBMemo1->SetName("DBMemo1");
    DBMemo1->SetBounds(1, 232, 304, 89);
    DBMemo1->SetTabOrder(3);
    DBMemo1->SetFont(Arial(12));
    DBMemo1->SetDataSource(DataSource2);
    DBMemo1->SetDataField("vop");
    DBMemo1->SetParent(this);
    // Leaving the memo raises this event once per visit, so the handler does not run at every
    // keystroke.
    DBMemo1->OnExit = [this](TObject* s) { DBMemo1Exit(s); };

    RadioGroup1 = new TRadioGroup(this);
    RadioGroup1->SetName("RadioGroup1");
    RadioGroup1->SetBounds(309, 282, 199, 39);
    RadioGroup1->SetTabOrder(4);
    RadioGroup1->SetCaption("Профиль защиты");
    RadioGroup1->SetColumns(2);
    RadioGroup1->SetItems({"достигнутый", "заданный"});
    RadioGroup1->SetItemIndex(0);
    RadioGroup1->SetParent(this);
    // Choosing a profile runs the same handler as changing the tab. The sender is then
    // RadioGroup1, so TabControl1Change must not assume that it was given the tab control.
    RadioGroup1->OnClick = [this](TObject* s) { TabControl1Change(s); };

    MainMenu1 = new TMainMenu(this);
    MainMenu1->SetName("MainMenu1");
    N1 = new TMenuItem(this);
    N1->SetName("N1");
    N1->SetCaption("Просмотр");
    N2 = new TMenuItem(this);
    N2->SetName("N2");
    N2->SetCaption("Профиль защиты");
    N2->OnClick = [this](TObject* s) { N2Click(s); };
    N4 = new TMenuItem(this);
    N4->SetName("N4");
    N4->SetCaption("Коэффициенты важности");
    N4->OnClick = [this](TObject* s) { N4Click(s); };
    // Menu order follows the Add calls, not the numbers in the names: N2 and N4 go under N1, and
    // N5 under N3.
    N1->Add(N2);
    N1->Add(N4);
    N3 = new TMenuItem(this);
    N3->SetName("N3");
    N3->SetCaption("Помощь");
    N5 = new TMenuItem(this);
    N5->SetName("N5");
    N5->SetCaption("О программе");
    N5->OnClick = [this](TObject* s) { N5Click(s); };
    N3->Add(N5);
    MainMenu1->Add(N1);
    MainMenu1->Add(N3);
    SetMenu(MainMenu1);

    OnCreate = [this](TObject* s) { FormCreate(s); };
    // The close action goes by reference, so FormClose can change what closing does.
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}
