#include "src/Unit2.h"

#include <cstdint>
#include <string>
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
    for (TKoefGroup group : {TKoefGroup::Directions, TKoefGroup::Bases, TKoefGroup::Stages}) {
        for (int i = 0; i < 16; ++i) {
            if (KoefValues[i].group != group) continue;
            shown_[i] = reg.ReadInteger(KoefValues[i].name);
            KoefEdit(i)->SetText(IntToStr(*shown_[i]));
        }
    }
    reg.CloseKey();
}

void TKoefForm::Button1Click(TObject*) {
    Close();
}

// A group whose edits still show what the dialog opened with, while the registry
// now holds other numbers for it: another copy of the program stored them, and
// writing ours back would undo that. Values that cannot be read (deleted from
// outside) do not count: they are written again.
bool TKoefForm::StoredElsewhere(TRegistry& reg, const std::vector<int>& members) const {
    bool differs = false;
    for (int i : members) {
        if (!shown_[i] || KoefEdit(i)->Text() != IntToStr(*shown_[i])) return false;
        try {
            differs |= reg.ReadInteger(KoefValues[i].name) != *shown_[i];
        } catch (const ERegistryException&) {
            return false;
        }
    }
    return differs;
}

// Stores each group that sums to exactly 100 and reloads the coefficient set. A
// text that is no whole number or a registry failure escapes to the modal loop,
// which keeps the dialog open; the accessor is released on every path.
void TKoefForm::FormClose(TObject*, TCloseAction&) {
    TRegistry reg;
    try {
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
                if (sum != 100) {
                    ShowMessage(g.message);
                } else if (!StoredElsewhere(reg, members)) {
                    for (size_t m = 0; m < members.size(); ++m) {
                        reg.WriteInteger(KoefValues[members[m]].name, values[m]);
                        anyStored_ = true;
                    }
                }
            }
        }
        for (const TKoefValue& k : KoefValues) *k.element = reg.ReadInteger(k.name);
    } catch (const ERegistryException&) {
        // The store itself cannot be used: its file and reason stand on the message's
        // second line. The first such close keeps the dialog open, as every failure
        // does; the next lets the assessor leave, told that the typed values are lost.
        const std::string why = reg.StoreError();
        if (why.empty() || !storeFailed_) {
            storeFailed_ = !why.empty();
            throw;
        }
        ShowMessage(std::string(anyStored_ ? "Сохранены не все коэффициенты"
                                           : "Коэффициенты не сохранены") +
                    ": хранилище недоступно.\n" + why);
        return;
    }
    storeFailed_ = false;
}
