#pragma once
// The reference-documents dialog: seven documents, each opened in the word processor.
#include <string>

#include "platform/launch/Launch.h"
#include "platform/ui/Forms.h"

class TRadioGroup;
class TButton;

class TForm4 : public TForm {
  public:
    explicit TForm4(TComponent* owner);
    ~TForm4() override;

    TRadioGroup* RadioGroup1 = nullptr;
    TDdeClientConv* DdeClientConv1 = nullptr;
    TButton* Button1 = nullptr;

    void FormCreate(TObject* Sender);
    void RadioGroup1Click(TObject* Sender);
    void Button1Click(TObject* Sender);

  private:
    // Builds the components from the stored layout and binds their events.
    void LoadLayout();
};

extern TForm4* Form4;

// The help folder and the word processor's path, set at every creation of the dialog
// and kept after it is gone.
extern std::string HelpDir;
extern std::string WordPath;
