#pragma once
// Common controls: the tab control (tabs in rows over a client area that holds other
// controls) and the track bar (a slider with ticks and a selection band).
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class TabBarWidget;
class TrackBarWidget;

// OnChange comes only when the user selects another tab (mouse, arrows when focused,
// Ctrl+Tab / Ctrl+Shift+Tab), never when code sets TabIndex.
class TTabControl : public TWinControl {
  public:
    explicit TTabControl(TComponent* owner);

    void SetTabs(const std::vector<std::string>& tabs);
    const std::vector<std::string>& Tabs() const { return tabs_; }
    int TabIndex() const { return tabIndex_; }
    void SetTabIndex(int index);
    bool MultiLine() const { return multiLine_; }
    void SetMultiLine(bool v);

    // Where the tabs lie inside the control (for tests and painting).
    struct TabPlace {
        int index;
        int left, top, width, height;
        int row;  // 0 = the row next to the client area
    };
    std::vector<TabPlace> TabPlaces() const;
    // The height taken by the rows of tabs above the client area.
    int TabsHeight() const;

    TNotifyEvent OnChange;

    // A user's choice of a tab: selects it and raises OnChange under the guard.
    void UserSelect(int index);

  protected:
    void BoundsChanged() override;

  private:
    friend class TabBarWidget;
    void Arrange();

    std::vector<std::string> tabs_;
    int tabIndex_ = -1;
    bool multiLine_ = false;
    // Rows of tab indices, filled in tab order (row 0 holds the first tabs).
    std::vector<std::vector<int>> rows_;
    std::vector<TabPlace> places_;
    int tabHeight_ = 20;
};

enum class TTickMarks { tmBottomRight, tmTopLeft, tmBoth };
enum class TTickStyle { tsNone, tsAuto, tsManual };

// Position set from code is kept within Min..Max and raises OnChange at once, without
// any guard, only when the kept value differs. Every notification of a user's move
// (each drag movement, each key or page step, and the end of a move) raises OnChange
// through the application's guard, whether or not the position changed.
class TTrackBar : public TWinControl {
  public:
    explicit TTrackBar(TComponent* owner);

    int Position() const { return position_; }
    void SetPosition(int value);
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetMin(int v);
    void SetMax(int v);
    int LineSize() const { return lineSize_; }
    void SetLineSize(int v) { lineSize_ = v; }
    int PageSize() const { return pageSize_; }
    void SetPageSize(int v) { pageSize_ = v; }
    int Frequency() const { return frequency_; }
    void SetFrequency(int v);
    int ThumbLength() const { return thumbLength_; }
    void SetThumbLength(int v);
    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    void SetSelStart(int v);
    void SetSelEnd(int v);
    TTickMarks TickMarks() const { return tickMarks_; }
    void SetTickMarks(TTickMarks v);
    TTickStyle TickStyle() const { return tickStyle_; }
    void SetTickStyle(TTickStyle v);

    TNotifyEvent OnChange;

    // Geometry, in the control's pixels: the channel, the thumb, the x of a position.
    int PositionToX(int pos) const;
    int XToPosition(int x) const;
    int ChannelLeft() const;
    int ChannelRight() const;
    int ChannelTop() const;
    int ChannelHeight() const;
    int ThumbLeft() const;
    int ThumbWidth() const;
    int ThumbTop() const;

  private:
    friend class TrackBarWidget;
    // A user's move to value (kept in range), then the notification.
    void UserMove(int value);
    void Notify();
    void Update();
    // A move of the thumb or of the band's end repaints the channel with the thumb and
    // the band's end marks, not the ticks (which sibling controls may overlap).
    void UpdateTrack(int oldSelEnd);

    int position_ = 0;
    int min_ = 0;
    int max_ = 10;
    int lineSize_ = 1;
    int pageSize_ = 2;
    int frequency_ = 1;
    int thumbLength_ = 20;
    int selStart_ = 0;
    int selEnd_ = 0;
    TTickMarks tickMarks_ = TTickMarks::tmBottomRight;
    TTickStyle tickStyle_ = TTickStyle::tsAuto;
};
