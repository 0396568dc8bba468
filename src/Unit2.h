#pragma once
// The importance-coefficients dialog: one edit per coefficient, in three groups.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/Forms.h"

class TGroupBox;
class TLabel;
class TEdit;
class TButton;
class TRegistry;

class TKoefForm : public TForm {
  public:
    explicit TKoefForm(TComponent* owner);

    TGroupBox* GroupBox1 = nullptr;
    TLabel* Label8 = nullptr;
    TLabel* Label9 = nullptr;
    TLabel* Label10 = nullptr;
    TLabel* Label11 = nullptr;
    TEdit* Edit1 = nullptr;
    TEdit* Edit2 = nullptr;
    TEdit* Edit3 = nullptr;
    TEdit* Edit4 = nullptr;
    TGroupBox* GroupBox2 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label7 = nullptr;
    TLabel* Label12 = nullptr;
    TLabel* Label13 = nullptr;
    TEdit* Edit5 = nullptr;
    TEdit* Edit6 = nullptr;
    TEdit* Edit7 = nullptr;
    TEdit* Edit8 = nullptr;
    TLabel* Label14 = nullptr;
    TEdit* Edit9 = nullptr;
    TGroupBox* GroupBox3 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label5 = nullptr;
    TLabel* Label6 = nullptr;
    TEdit* Edit10 = nullptr;
    TEdit* Edit11 = nullptr;
    TEdit* Edit12 = nullptr;
    TEdit* Edit13 = nullptr;
    TEdit* Edit14 = nullptr;
    TLabel* Label15 = nullptr;
    TEdit* Edit15 = nullptr;
    TEdit* Edit16 = nullptr;
    TLabel* Label16 = nullptr;
    TButton* Button1 = nullptr;

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Button1Click(TObject* Sender);

  private:
    // The edit of KoefValues[index]: Edit1 for o1 .. Edit16 for e7.
    TEdit* KoefEdit(int index) const;
    bool StoredElsewhere(TRegistry& reg, const std::vector<int>& members) const;

    // What FormCreate read, by KoefValues index; empty where it read nothing.
    std::optional<int32_t> shown_[16];
    // A close failed because the store cannot be used: the next such failure lets
    // the dialog close.
    bool storeFailed_ = false;
    // Some value was written by a close of this dialog.
    bool anyStored_ = false;
    // Builds the components from the stored layout and binds their events.
    void LoadLayout();
};

extern TKoefForm* KoefForm;
