#pragma once
// Standard controls: button, label, edit, group box, radio group, bevel.
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class QPushButton;
class QLabel;
class QLineEdit;
class QGroupBox;
class QRadioButton;
class QFrame;

class TButton : public TWinControl {
  public:
    explicit TButton(TComponent* owner);
    TNotifyEvent OnClick;
    // Presses the button as a click does.
    void Click();
    QPushButton* Button() const;

  protected:
    void CaptionChanged() override;
};

class TLabel : public TControl {
  public:
    explicit TLabel(TComponent* owner);

  protected:
    void CaptionChanged() override;
};

class TEdit : public TWinControl {
  public:
    explicit TEdit(TComponent* owner);
    std::string Text() const;
    void SetText(const std::string& text);
    QLineEdit* LineEdit() const;
};

class TGroupBox : public TWinControl {
  public:
    explicit TGroupBox(TComponent* owner);

  protected:
    void CaptionChanged() override;
};

// A group of radio buttons arranged in columns; OnClick comes when the user makes
// another item the chosen one (mouse or keyboard), not when code sets ItemIndex.
class TRadioGroup : public TWinControl {
  public:
    explicit TRadioGroup(TComponent* owner);
    void SetItems(const std::vector<std::string>& items);
    const std::vector<std::string>& Items() const { return items_; }
    void SetColumns(int columns);
    int Columns() const { return columns_; }
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;
    QWidget* FocusWidget() const override;
    TNotifyEvent OnClick;

  protected:
    void CaptionChanged() override;
    void BoundsChanged() override;

  private:
    void Arrange();
    void ButtonToggled(int index, bool checked);

    std::vector<std::string> items_;
    std::vector<QRadioButton*> buttons_;
    int columns_ = 1;
    int itemIndex_ = -1;
    bool updating_ = false;
};

enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine };
enum class TBevelStyle { bsLowered, bsRaised };

class TBevel : public TControl {
  public:
    explicit TBevel(TComponent* owner);
    void SetStyle(TBevelStyle style);
};
