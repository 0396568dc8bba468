/*
 * Turns a tree of TMenuItem objects into Qt menus. Populate makes one menu for each top item and
 * AddItems descends from there: an item with children becomes a submenu, a leaf becomes an action
 * whose trigger runs Click under the application's guard.
 */
#include "platform/ui/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/ui/Forms.h"

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

void TMenuItem::Click() {
    if (OnClick) OnClick(this);
}

TMainMenu::TMainMenu(TComponent* owner) : TComponent(owner) {}

namespace {
void AddItems(QMenu* menu, TMenuItem* parent) {
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        if (item->Count() > 0) {
            QMenu* sub = menu->addMenu(QString::fromStdString(item->Caption()));
            AddItems(sub, item);
        } else {
            QAction* a = menu->addAction(QString::fromStdString(item->Caption()));
            a->setObjectName(QString::fromStdString(item->Name()));
            // The action holds a plain pointer to the item, so the item must outlive the action.
            QObject::connect(a, &QAction::triggered,
                             [item] { Application->Dispatch([item] { item->Click(); }); });
        }
    }
}
}  // namespace

void TMainMenu::Populate(QMenuBar* bar) {
    for (TMenuItem* top : items_) {
        QMenu* menu = bar->addMenu(QString::fromStdString(top->Caption()));
        menu->setObjectName(QString::fromStdString(top->Name()));
        menu->menuAction()->setObjectName(QString::fromStdString(top->Name()));
        AddItems(menu, top);
    }
}
