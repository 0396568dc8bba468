#pragma once
// Visual controls: a control wraps one Qt widget and keeps the class library's
// property names; positions are in pixels relative to the parent's client area.
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <string>

#include "platform/runtime/Classes.h"

struct TFont {
    std::string Name = "Arial";
    int Height = 13;  // character height in pixels
    bool Bold = false;
    QFont ToQFont() const;
};

// The class library's system colours, as the running style draws them.
enum class TSystemColor { clMenu };
QColor SystemColor(TSystemColor color);

class TWinControl;

class TControl : public TComponent {
  public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    QWidget* Widget() const { return widget_; }
    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    void SetBounds(int left, int top, int width, int height);
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    bool Visible() const;
    void SetVisible(bool v);
    bool Enabled() const;
    void SetEnabled(bool v);

    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);
    void SetColor(const QColor& color);  // background

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    void SetName(const std::string& name) override;

    // The control that wraps a widget (or one of its ancestors), if any.
    static TControl* FromWidget(QWidget* w);

  protected:
    // Subclasses create their widget in their constructor and hand it over here.
    void SetWidget(QWidget* w);
    virtual void CaptionChanged() {}
    virtual void BoundsChanged() {}

  private:
    friend class TWinControl;
    QPointer<QWidget> widget_;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TFont font_;
    std::string caption_;
};

// A control that can take the focus and hold other controls.
class TWinControl : public TControl {
  public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    // Where children are placed (their coordinates are relative to it).
    virtual QWidget* ClientWidget() const { return Widget(); }

    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool v);
    bool CanFocus() const;
    bool Focused() const;
    void SetFocus();
    // The widget that takes the focus for this control.
    virtual QWidget* FocusWidget() const { return Widget(); }

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    // Focus moved inside one window. DoExit returns false to keep the focus
    // (the control then takes it back).
    virtual bool DoExit();
    virtual void DoEnter();

    const std::vector<TControl*>& Controls() const { return children_; }

  private:
    friend class TControl;
    std::vector<TControl*> children_;
    int tabOrder_ = -1;
    bool tabStop_ = true;
};
