#include "src/Unit4.h"

#include "platform/runtime/SysUtils.h"
#include "platform/ui/StdCtrls.h"

TForm4* Form4 = nullptr;
std::string HelpDir;
std::string WordPath;

namespace {

// The documents of the items, in item order.
const char* const kDocuments[] = {
    "Ри-все-3.doc", "Схема-а-3.doc",    "Мтр-3-3.doc", "Показат-3.doc",
    "Прг-1-3.doc",  "Опис(матр)-3.doc", "firm.doc",
};

}  // namespace

TForm4::TForm4(TComponent* owner) : TForm(owner) {
    LoadLayout();
}

TForm4::~TForm4() = default;

void TForm4::FormCreate(TObject*) {
    HelpDir = GetCurrentDir() + "\\help\\";
    WordPath = WindowsWordPath;
}

void TForm4::RadioGroup1Click(TObject*) {
    int item = RadioGroup1->ItemIndex();
    if (item < 0 || item >= static_cast<int>(std::size(kDocuments))) return;
    // Nothing tells whether the word processor started; a failure shows nothing.
    DdeClientConv1->SetLink(WordPath, HelpDir + kDocuments[item]);
}

void TForm4::Button1Click(TObject*) {
    Close();
}
