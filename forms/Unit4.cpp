// Stored layout of the reference-documents dialog.
#include "src/Unit4.h"
#include "platform/ui/StdCtrls.h"

// Lays out a fixed-size dialog with a list of seven topics, a DDE client conversation and a
// closing button. A click on a topic goes to RadioGroup1Click, and the layout itself starts no
// conversation.
void TForm4::LoadLayout() {
    const TFont font{"System", 11, false};
    SetName("Form4");
    SetCaption("О программе");
    SetFont(font);
    SetBorderStyle(TBorderStyle::bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize | biMaximize | biHelp);
    SetPosition(TPosition::poScreenCenter);
    SetClientSize(354, 225);

    RadioGroup1 = new TRadioGroup(this);
    RadioGroup1->SetName("RadioGroup1");
    RadioGroup1->SetFont(font);
    RadioGroup1->SetParent(this);
    // The negative top pushes the captionless frame's upper edge out of view. The group ends at
    // 185, 4 pixels above the button.
    RadioGroup1->SetBounds(0, -4, 353, 189);
    RadioGroup1->SetTabOrder(0);
    RadioGroup1->SetColor(SystemColor(TSystemColor::clMenu));
    RadioGroup1->SetColumns(1);
    RadioGroup1->SetItems({
        "Составляющие информационной безопасности",
        "Оценка структуры и функционирования СЗИ",
        "Структура матрицы оценки СЗИ ",
        "Структура обобщенного показателя СЗИ",
        "Описание элементов программы",
        "Описание элементов матрицы знаний",
        "Заказчик програмного продукта",
    });
    // No topic is chosen at the start, so the first click on any of them, even the first, is a
    // change of selection.
    RadioGroup1->SetItemIndex(-1);

    DdeClientConv1 = new TDdeClientConv(this);
    DdeClientConv1->SetName("DdeClientConv1");
    DdeClientConv1->SetFormatChars(true);

    Button1 = new TButton(this);
    Button1->SetName("Button1");
    Button1->SetFont(font);
    Button1->SetCaption("Закрыть");
    Button1->SetParent(this);
    // Centred: (354 - 82) / 2 = 136.
    Button1->SetBounds(136, 189, 82, 35);
    Button1->SetTabOrder(1);

    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    RadioGroup1->OnClick = [this](TObject* sender) { RadioGroup1Click(sender); };
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };
}
