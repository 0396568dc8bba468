#pragma once
// The main menu and its items.
#include <string>
#include <vector>

#include "platform/runtime/Classes.h"

class QMenuBar;
class QMenu;
class QAction;

class TMenuItem : public TComponent {
  public:
    explicit TMenuItem(TComponent* owner);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption) { caption_ = caption; }
    void Add(TMenuItem* item) { items_.push_back(item); }
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int i) const { return items_[i]; }
    TNotifyEvent OnClick;
    // Runs OnClick as a choice of the item does.
    void Click();

  private:
    friend class TMainMenu;
    std::string caption_;
    std::vector<TMenuItem*> items_;
};

class TMainMenu : public TComponent {
  public:
    explicit TMainMenu(TComponent* owner);
    void Add(TMenuItem* item) { items_.push_back(item); }
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int i) const { return items_[i]; }
    // Builds the Qt menus of the form's menu bar.
    void Populate(QMenuBar* bar);

  private:
    std::vector<TMenuItem*> items_;
};
