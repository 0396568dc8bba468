#pragma once
// A form's stored layout read back from its components: each control's place in the
// form's client area (its bounds summed up its parents), and where its widget stands.
#include <QRect>
#include <QWidget>
#include <vector>

#include "platform/ui/Forms.h"

// The controls of a form that stand in it, in creation order.
inline std::vector<TControl*> StoredControls(const TForm* form) {
    std::vector<TControl*> out;
    for (int i = 0; i < form->ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(form->Components(i)); c && c->Parent())
            out.push_back(c);
    return out;
}

// The control's stored place, in the client area of its form.
inline QRect StoredRect(const TControl* c) {
    QRect r(c->Left(), c->Top(), c->Width(), c->Height());
    for (const TWinControl* p = c->Parent(); p && !dynamic_cast<const TForm*>(p); p = p->Parent())
        r.translate(p->Left(), p->Top());
    return r;
}

// Where the control's widget stands, in the client area of its form.
inline QRect PlacedRect(const TForm* form, const TControl* c) {
    const QWidget* w = c->Widget();
    return QRect(w->mapTo(form->ClientWidget(), QPoint(0, 0)), w->size());
}
