#pragma once
#include "platform/ui/Forms.h"

class TKoefForm : public TForm {
public:
    explicit TKoefForm(TComponent* owner);

private:
    // Builds the components from the stored layout and binds their events.
    void LoadLayout();
};

extern TKoefForm* KoefForm;
