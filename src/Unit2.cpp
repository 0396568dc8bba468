#include "src/Unit2.h"

#include <cstdint>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/runtime/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include "src/Unit1.h"

TKoefForm* KoefForm = nullptr;

namespace {

// The groups in the order the closing takes them, with the message of a group whose
// values do not add up to 100.
const struct {
    TKoefGroup group;
    const char* message;
} kGroups[] = {
    {TKoefGroup::Bases, "Сумма коэффициентов основ должна быть равна 100"},
    {TKoefGroup::Directions, "Сумма коэффициентов направлений должна быть равна 100"},
    {TKoefGroup::Stages, "Сумма коэффициентов этапов должна быть равна 100"},
};

}  // namespace

TKoefForm::TKoefForm(TComponent* owner) : TForm(owner) {
    LoadLayout();
}

TEdit* TKoefForm::KoefEdit(int index) const {
    TEdit* const edits[16] = {Edit1, Edit2,  Edit3,  Edit4,  Edit5,  Edit6,  Edit7,  Edit8,
                              Edit9, Edit10, Edit11, Edit12, Edit13, Edit14, Edit15, Edit16};
    return edits[index];
}

// Shows what the registry holds. The reading order (directions, bases, stages)
// decides which edits are filled when a value cannot be read; the failure goes on
// to the creation guard once the accessor is released.
void TKoefForm::FormCreate(TObject*) {
    TRegistry reg;
    if (!reg.OpenKey(KoefKey, false)) return;
    for (TKoefGroup group : {TKoefGroup::Directions, TKoefGroup::Bases, TKoefGroup::Stages})
        for (int i = 0; i < 16; ++i)
            if (KoefValues[i].group == group)
                KoefEdit(i)->SetText(IntToStr(reg.ReadInteger(KoefValues[i].name)));
    reg.CloseKey();
}

void TKoefForm::Button1Click(TObject*) {
    Close();
}

// Stores each group that sums to exactly 100 and reloads the coefficient set. A
// text that is no whole number or a registry failure escapes to the modal loop,
// which keeps the dialog open; the accessor is released on every path.
void TKoefForm::FormClose(TObject*, TCloseAction&) {
    TRegistry reg;
    // A key that can be neither opened nor created leaves no current key, so the
    // reload below fails on its first value and the dialog stays open.
    if (reg.OpenKey(KoefKey, true)) {
        for (const auto& g : kGroups) {
            std::vector<int> members;
            std::vector<int32_t> values;
            int64_t sum = 0;  // exact: seven 32-bit values cannot overflow it
            for (int i = 0; i < 16; ++i) {
                if (KoefValues[i].group != g.group) continue;
                members.push_back(i);
                values.push_back(StrToInt(KoefEdit(i)->Text()));
                sum += values.back();
            }
            if (sum == 100) {
                for (size_t m = 0; m < members.size(); ++m)
                    reg.WriteInteger(KoefValues[members[m]].name, values[m]);
            } else {
                ShowMessage(g.message);
            }
        }
    }
    for (const TKoefValue& k : KoefValues) *k.element = reg.ReadInteger(k.name);
    reg.CloseKey();
}
