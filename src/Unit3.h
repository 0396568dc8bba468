#pragma once
#include "platform/ui/Forms.h"

class TProfil_Form : public TForm {
public:
    explicit TProfil_Form(TComponent* owner);

private:
    // Builds the components from the stored layout and binds their events.
    void LoadLayout();
};

extern TProfil_Form* Profil_Form;
