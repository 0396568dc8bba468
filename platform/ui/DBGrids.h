#pragma once
// The data-aware grid: stored columns over a data source's dataset, one grid row per
// dataset row, a current cell (a column and the dataset's current row). It takes no
// typing; its columns cannot be resized or moved.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DB.h"
#include "platform/ui/Controls.h"

class TDBGrid;
class DBGridWidget;

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TColumn {
  public:
    TColumn(TDBGrid* grid, int index) : grid_(grid), index_(index) {}
    int Index() const { return index_; }
    TDBGrid* Grid() const { return grid_; }

    const std::string& FieldName() const { return fieldName_; }
    // Rebinds the column; a name the dataset lacks leaves it without a field.
    void SetFieldName(const std::string& name);
    // The dataset's field of that name (case-insensitive), or none while closed.
    TField* Field() const;

    const std::string& TitleCaption() const { return titleCaption_; }
    void SetTitleCaption(const std::string& caption);
    TAlignment TitleAlignment() const { return titleAlignment_; }
    void SetTitleAlignment(TAlignment a);
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);
    const TFont& TitleFont() const { return titleFont_; }
    void SetTitleFont(const TFont& font);
    int Width() const { return width_; }
    void SetWidth(int width);

  private:
    void Changed();
    TDBGrid* grid_;
    int index_;
    std::string fieldName_;
    std::string titleCaption_;
    TAlignment titleAlignment_ = TAlignment::taLeftJustify;
    TFont font_;
    TFont titleFont_;
    int width_ = 64;
};

enum TDBGridOption {
    dgTitles = 1 << 0,
    dgIndicator = 1 << 1,
    dgColLines = 1 << 2,
    dgRowLines = 1 << 3,
    dgTabs = 1 << 4,
    dgConfirmDelete = 1 << 5,
    dgCancelOnExit = 1 << 6,
};

using TDBGridClickEvent = std::function<void(TColumn* column)>;

class TDBGrid : public TWinControl {
  public:
    explicit TDBGrid(TComponent* owner);
    ~TDBGrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    int Options() const { return options_; }
    void SetOptions(int options);
    const TFont& TitleFont() const { return titleFont_; }
    void SetTitleFont(const TFont& font);

    TColumn* AddColumn();
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TColumn* Columns(int index) const;

    // The current cell's column and the field bound to it (none without one).
    int SelectedIndex() const { return selectedIndex_; }
    // Moves the current column from code; raises no event.
    void SetSelectedIndex(int index);
    TField* SelectedField() const;

    // Raised on a left-button release over a data cell, with the current column.
    TDBGridClickEvent OnCellClick;
    // Raised when the user's mouse press or key changes the current column.
    TNotifyEvent OnColEnter;

    // Geometry in the grid's pixels (for painting, hit tests and tests).
    int RowHeight() const;       // data row, with its line
    int TitleHeight() const;     // title row, with its line
    int IndicatorWidth() const;  // with its line; 0 without dgIndicator
    int BorderWidth() const { return 2; }
    // The cell rectangle (without lines) of a column for a dataset row; row -1 is
    // the title. Rows count from the first shown row.
    QRect CellRect(int column, int row) const;
    int TopRow() const { return topRow_; }
    int VisibleRowCount() const;
    // The displayed text of a dataset row's cell.
    std::string CellText(int column, int row) const;

    // Called by the widget.
    void HandleMousePress(QPoint pos, Qt::MouseButton button);
    void HandleMouseRelease(QPoint pos, Qt::MouseButton button);
    void HandleDoubleClick(Qt::MouseButton button);
    bool HandleKey(int key, Qt::KeyboardModifiers mods);
    void ColumnsChanged();

  private:
    class Link;
    friend class DBGridWidget;
    TDataSet* DataSet() const;
    // Hit test: column (-1 for the indicator, -2 for none) and row (-1 title, -2 none).
    void HitTest(QPoint pos, int& column, int& row) const;
    int ShownRowCount() const;
    void MoveCol(int index);
    void MoveBy(int delta);
    void EnsureVisible();
    void Repaint();
    // Repaints only a cell, or a row with its indicator.
    void UpdateCell(int column, int row);
    void UpdateRow(int row);
    void DataChanged(TDataEvent event, TField* field);
    // The row and title heights follow the fonts; measured again only when they change.
    void FontsChanged();

    std::unique_ptr<Link> link_;
    std::vector<std::unique_ptr<TColumn>> columns_;
    int options_ = dgTitles | dgIndicator | dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
                   dgCancelOnExit;
    TFont titleFont_;
    int selectedIndex_ = 0;
    int topRow_ = 0;
    int paintedRow_ = -1;  // the dataset row the current cell was last shown in
    mutable int rowHeight_ = -1;
    mutable int titleHeight_ = -1;
    bool pressAccepted_ = false;
};
