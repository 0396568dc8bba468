// Stored layout of the importance-coefficients dialog.
#include "src/Unit2.h"
#include "platform/ui/StdCtrls.h"

namespace {

// Lays out a dialog of sixteen edit boxes in three groups of four, five and seven, each box with a
// label, and a button below them. The helpers create a control, name it, set its font and place
// it, and LoadLayout calls them with fixed coordinates. Label sizes are measured, while the other
// sizes are given. The form's and the button's handlers are attached last, when all controls
// exist.
const TFont kFont{"Arial", 15, false};
const TFont kBoldFont{"Arial", 15, true};

// The form owns the new control, while parent is the container it is drawn in, so left and top
// count from that container. A null caption skips SetCaption, but the call is still compiled for
// every T, so even TEdit must have that method.
template <class T>
T* Place(TKoefForm* form, TWinControl* parent, const char* name, const char* caption, int left,
         int top, int width, int height, const TFont& font = kFont) {
    auto* c = new T(form);
    c->SetName(name);
    c->SetFont(font);
    if (caption) c->SetCaption(caption);
    c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}

// Labels size themselves to their caption.
TLabel* PlaceLabel(TKoefForm* form, TWinControl* parent, const char* name, const char* caption,
                   int left, int top) {
    // The label starts with zero size because its real size depends on the font and caption, which
    // Place sets first. Measuring any earlier would give the size of an empty label or of another
    // font.
    auto* l = Place<TLabel>(form, parent, name, caption, left, top, 0, 0);
    QSize size = l->Widget()->sizeHint();
    l->SetBounds(left, top, size.width(), size.height());
    return l;
}

// tabOrder counts within the parent, so each group starts again from 0.
TEdit* PlaceEdit(TKoefForm* form, TWinControl* parent, const char* name, int left, int top,
                 int tabOrder) {
    auto* e = Place<TEdit>(form, parent, name, nullptr, left, top, 49, 25);
    e->SetTabOrder(tabOrder);
    return e;
}

}  // namespace

void TKoefForm::LoadLayout() {
    SetName("KoefForm");
    SetCaption("Коэффициенты важности, %");
    SetFont(kFont);
    SetBorderStyle(TBorderStyle::bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetPosition(TPosition::poScreenCenter);
    SetClientSize(438, 385);

    // Boxes end 4 pixels before the group's right edge: here 92 + 49 = 141 of 145, and in the
    // other two groups 273 of 277 and 425 of 429.
    GroupBox1 = Place<TGroupBox>(this, this, "GroupBox1", "Основы:", 288, 2, 145, 145);
    // The right-hand group comes first in tab order, although GroupBox2 stands to its left.
    GroupBox1->SetTabOrder(0);
    Label8 = PlaceLabel(this, GroupBox1, "Label8", "База", 6, 20);
    Label9 = PlaceLabel(this, GroupBox1, "Label9", "Структура", 6, 53);
    Label10 = PlaceLabel(this, GroupBox1, "Label10", "Меры", 6, 85);
    Label11 = PlaceLabel(this, GroupBox1, "Label11", "Средства", 6, 118);
    Edit1 = PlaceEdit(this, GroupBox1, "Edit1", 92, 16, 0);
    Edit2 = PlaceEdit(this, GroupBox1, "Edit2", 92, 49, 1);
    Edit3 = PlaceEdit(this, GroupBox1, "Edit3", 92, 81, 2);
    // Each edit box sits 4 pixels higher than its label, here 114 against 118, so that the text
    // lines up; move the two together.
    Edit4 = PlaceEdit(this, GroupBox1, "Edit4", 92, 114, 3);

    GroupBox2 = Place<TGroupBox>(this, this, "GroupBox2", "Направления:", 4, 2, 277, 145);
    GroupBox2->SetTabOrder(1);
    Label1 = PlaceLabel(this, GroupBox2, "Label1", "Защита объектов ИС", 6, 20);
    Label7 = PlaceLabel(this, GroupBox2, "Label7", "Защита процессов и программ", 6, 45);
    Label12 = PlaceLabel(this, GroupBox2, "Label12", "Защита каналов связи", 6, 69);
    Label13 = PlaceLabel(this, GroupBox2, "Label13", "ПЭМИН", 6, 94);
    Edit5 = PlaceEdit(this, GroupBox2, "Edit5", 224, 16, 0);
    Edit6 = PlaceEdit(this, GroupBox2, "Edit6", 224, 41, 1);
    Edit7 = PlaceEdit(this, GroupBox2, "Edit7", 224, 65, 2);
    Edit8 = PlaceEdit(this, GroupBox2, "Edit8", 224, 90, 3);
    Label14 = PlaceLabel(this, GroupBox2, "Label14", "Управление системой защиты", 6, 118);
    Edit9 = PlaceEdit(this, GroupBox2, "Edit9", 224, 114, 4);

    // The first two groups end at 2 + 145 = 147, so this one starts 3 pixels below them and spans
    // both.
    GroupBox3 = Place<TGroupBox>(this, this, "GroupBox3", "Этапы:", 4, 150, 429, 195);
    GroupBox3->SetTabOrder(2);
    Label2 =
        PlaceLabel(this, GroupBox3, "Label2", "Определение информации подлежащей защите", 6, 20);
    Label3 =
        PlaceLabel(this, GroupBox3, "Label3", "Выявление угроз и каналов утечки информации", 6, 45);
    Label4 = PlaceLabel(this, GroupBox3, "Label4", "Проведение оценки уязвимости и рисков", 6, 69);
    Label5 = PlaceLabel(this, GroupBox3, "Label5", "Определение требований к СЗИ", 6, 94);
    Label6 = PlaceLabel(this, GroupBox3, "Label6", "Осуществление выбора средств защиты", 6, 118);
    Edit10 = PlaceEdit(this, GroupBox3, "Edit10", 376, 16, 0);
    Edit11 = PlaceEdit(this, GroupBox3, "Edit11", 376, 41, 1);
    Edit12 = PlaceEdit(this, GroupBox3, "Edit12", 376, 65, 2);
    Edit13 = PlaceEdit(this, GroupBox3, "Edit13", 376, 90, 3);
    Edit14 = PlaceEdit(this, GroupBox3, "Edit14", 376, 114, 4);
    Label15 = PlaceLabel(this, GroupBox3, "Label15",
                         "Внедрение и использование выбраных мер и средств", 6, 142);
    Edit15 = PlaceEdit(this, GroupBox3, "Edit15", 376, 138, 5);
    // The last row ends at 162 + 25 = 187 of the group's 195 pixels, so another row needs a taller
    // group and form.
    Edit16 = PlaceEdit(this, GroupBox3, "Edit16", 376, 162, 6);
    Label16 =
        PlaceLabel(this, GroupBox3, "Label16", "Контроль целостности и управление защитой", 6, 166);

    // Centred in the form: (438 - 133) / 2 is 152.5, rounded to 153. The lower edge is at 383 of
    // 385.
    Button1 = Place<TButton>(this, this, "Button1", "Выход", 153, 350, 133, 33, kBoldFont);
    Button1->SetTabOrder(3);

    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
}
