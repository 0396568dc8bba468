#include "src/Unit2.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/runtime/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include "src/Unit1.h"

TKoefForm* KoefForm = nullptr;

namespace {
const char* const kKoefKey = "Software\\Quorvex";
}

TKoefForm::TKoefForm(TComponent* owner) : TForm(owner) {
    LoadLayout();
}

// Shows what the registry holds. The reading order (directions, bases, stages)
// decides which edits are filled when a value cannot be read; the failure goes on
// to the creation guard once the accessor is released.
void TKoefForm::FormCreate(TObject*) {
    TRegistry reg;
    if (!reg.OpenKey(kKoefKey, false)) return;
    const std::pair<TEdit*, const char*> order[] = {
        {Edit5, "nn1"}, {Edit6, "nn2"}, {Edit7, "nn3"}, {Edit8, "nn4"},
        {Edit9, "nn5"}, {Edit1, "o1"},  {Edit2, "o2"},  {Edit3, "o3"},
        {Edit4, "o4"},  {Edit10, "e1"}, {Edit11, "e2"}, {Edit12, "e3"},
        {Edit13, "e4"}, {Edit14, "e5"}, {Edit15, "e6"}, {Edit16, "e7"},
    };
    for (const auto& [edit, name] : order) edit->SetText(IntToStr(reg.ReadInteger(name)));
    reg.CloseKey();
}

void TKoefForm::Button1Click(TObject*) {
    Close();
}

// Stores each group that sums to exactly 100 and reloads the coefficient set. A
// text that is no whole number or a registry failure escapes to the modal loop,
// which keeps the dialog open; the accessor is released on every path.
void TKoefForm::FormClose(TObject*, TCloseAction&) {
    struct Group {
        std::vector<TEdit*> edits;
        std::vector<const char*> names;
        int32_t* koef;  // element 1 belongs to the first edit
        const char* message;
    };
    const Group groups[] = {
        {{Edit1, Edit2, Edit3, Edit4},
         {"o1", "o2", "o3", "o4"},
         BaseKoef,
         "Сумма коэффициентов основ должна быть равна 100"},
        {{Edit5, Edit6, Edit7, Edit8, Edit9},
         {"nn1", "nn2", "nn3", "nn4", "nn5"},
         DirKoef,
         "Сумма коэффициентов направлений должна быть равна 100"},
        {{Edit10, Edit11, Edit12, Edit13, Edit14, Edit15, Edit16},
         {"e1", "e2", "e3", "e4", "e5", "e6", "e7"},
         StageKoef,
         "Сумма коэффициентов этапов должна быть равна 100"},
    };

    TRegistry reg;
    // A key that can be neither opened nor created leaves no current key, so the
    // reload below fails on its first value and the dialog stays open.
    if (reg.OpenKey(kKoefKey, true)) {
        for (const Group& g : groups) {
            std::vector<int32_t> values;
            int64_t sum = 0;  // exact: seven 32-bit values cannot overflow it
            for (TEdit* edit : g.edits) {
                values.push_back(StrToInt(edit->Text()));
                sum += values.back();
            }
            if (sum == 100) {
                for (size_t i = 0; i < values.size(); ++i) reg.WriteInteger(g.names[i], values[i]);
            } else {
                ShowMessage(g.message);
            }
        }
    }
    for (const Group& g : groups)
        for (size_t i = 0; i < g.names.size(); ++i) g.koef[i + 1] = reg.ReadInteger(g.names[i]);
    reg.CloseKey();
}
