#pragma once
#include "platform/ui/Forms.h"

class TForm4 : public TForm {
public:
    explicit TForm4(TComponent* owner);

private:
    // Builds the components from the stored layout and binds their events.
    void LoadLayout();
};

extern TForm4* Form4;
