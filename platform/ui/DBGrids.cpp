/*
 * Draws the rows of a dataset as a grid and turns mouse and keys into moves of the current record
 * and the selected column. The current row is the dataset's own RecNo: input goes to SetRecNo, and
 * dataset events come back through Link to DataChanged, which scrolls and picks what to repaint.
 * CellRect places the cells for painting and HitTest turns a point back into a cell, so the two
 * have to change together. Heights and shaped texts are caches that FontsChanged drops. Moves and
 * event handlers run inside Application->Dispatch.
 */
#include "platform/ui/DBGrids.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "platform/runtime/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

// --- TColumn ---------------------------------------------------------------

void TColumn::SetFieldName(const std::string& name) {
    fieldName_ = name;
    Changed();
}

// Found by name on each call, so the column still works after the dataset is closed and opened
// again. Null while it is closed or the column has no field name.
TField* TColumn::Field() const {
    TDataSource* ds = grid_->DataSource();
    TDataSet* set = ds ? ds->DataSet() : nullptr;
    if (!set || !set->Active() || fieldName_.empty()) return nullptr;
    return set->FindField(fieldName_);
}

void TColumn::SetTitleCaption(const std::string& caption) {
    titleCaption_ = caption;
    Changed();
}

void TColumn::SetTitleAlignment(TAlignment a) {
    titleAlignment_ = a;
    Changed();
}

void TColumn::SetFont(const TFont& font) {
    font_ = font;
    Changed();
}

void TColumn::SetTitleFont(const TFont& font) {
    titleFont_ = font;
    Changed();
}

void TColumn::SetWidth(int width) {
    width_ = width;
    Changed();
}

// Even a caption or width change takes this path, which also drops the cached row height, as that
// depends on the tallest column font.
void TColumn::Changed() {
    grid_->ColumnsChanged();
}

// --- the widget ------------------------------------------------------------

class DBGridWidget : public QWidget {
  public:
    explicit DBGridWidget(TDBGrid* owner) : owner_(owner) {}
    // Shaped texts are kept per cell and shaped again only when the text changes;
    // a change of a font or a width forgets them all.
    void ForgetTexts() { shaped_.clear(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override {
        // SetFont in the base class knows nothing of the grid's caches; the widget's font event is
        // what drops them after such a change.
        if (e->type() == QEvent::FontChange) owner_->FontsChanged();
        QWidget::changeEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        owner_->HandleMousePress(e->position().toPoint(), e->button());
    }
    // A double-click's second press moves nothing; its release clicks once more.
    void mouseDoubleClickEvent(QMouseEvent* e) override { owner_->HandleDoubleClick(e->button()); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        owner_->HandleMouseRelease(e->position().toPoint(), e->button());
    }
    // Tab has to be caught here because QWidget::event uses it to move the focus before
    // keyPressEvent would see it.
    bool event(QEvent* e) override {
        // With dgTabs the grid keeps Tab and Shift+Tab for moving between cells.
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            bool plainTab = (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
                            !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
            if (plainTab && (owner_->Options() & dgTabs)) {
                owner_->HandleKey(k->key(), k->modifiers());
                return true;
            }
        }
        return QWidget::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // A key the grid does not use goes to the base class, which leaves it to the parent
        // widget.
        if (!owner_->HandleKey(e->key(), e->modifiers())) QWidget::keyPressEvent(e);
    }
    // The focus shows only as the current cell's highlight.
    void focusInEvent(QFocusEvent* e) override {
        // paintEvent highlights the cell only while the widget has the focus, so gaining or losing
        // it needs that one cell redrawn.
        UpdateCurrent();
        QWidget::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        UpdateCurrent();
        QWidget::focusOutEvent(e);
    }

  private:
    // One cell's layout with the text and width it was made for. The font is not recorded, so a
    // font change has to go through ForgetTexts.
    struct Shaped {
        std::string text;
        int lineWidth = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    void UpdateCurrent() {
        // A negative RecNo is taken as row 0, the row drawn for an empty table.
        TDataSet* set = owner_->DataSet();
        if (set && set->Active())
            owner_->UpdateCell(owner_->SelectedIndex(), std::max(0, set->RecNo()));
    }
    void DrawCellText(QPainter& p, int column, int row, const QRect& r, int align);

    TDBGrid* owner_;
    std::vector<Shaped> shaped_;  // by row, then column
};

// --- TDBGrid ---------------------------------------------------------------

class TDBGrid::Link : public TDataLink {
  public:
    explicit Link(TDBGrid* grid) : grid_(grid) {}
    void DataEvent(TDataEvent event, TField* field) override { grid_->DataChanged(event, field); }

  private:
    TDBGrid* grid_;
};

TDBGrid::TDBGrid(TComponent* owner) : TWinControl(owner), link_(std::make_unique<Link>(this)) {
    auto* w = new DBGridWidget(this);
    w->setFocusPolicy(Qt::StrongFocus);
    // Qt then does not erase the background first, so paintEvent must cover the whole dirty area
    // itself.
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    SetWidget(w);
}

TDBGrid::~TDBGrid() {
    // Link calls DataChanged on this grid, so it is detached while the grid is still whole.
    link_->SetDataSource(nullptr);
}

TDataSource* TDBGrid::DataSource() const {
    return link_->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* source) {
    link_->SetDataSource(source);
    Repaint();
}

TDataSet* TDBGrid::DataSet() const {
    TDataSource* ds = DataSource();
    return ds ? ds->DataSet() : nullptr;
}

void TDBGrid::SetOptions(int options) {
    options_ = options;
    // The options decide whether grid lines, titles and the indicator take up room, so the cached
    // heights have to go.
    FontsChanged();
}

void TDBGrid::SetTitleFont(const TFont& font) {
    titleFont_ = font;
    FontsChanged();
}

TColumn* TDBGrid::AddColumn() {
    // ColumnCount is read before the push, so the first column gets index 0. Each column is
    // allocated on its own, so the returned pointer stays valid when the vector grows.
    columns_.push_back(std::make_unique<TColumn>(this, ColumnCount()));
    Repaint();
    return columns_.back().get();
}

TColumn* TDBGrid::Columns(int index) const {
    if (index < 0 || index >= ColumnCount()) return nullptr;
    return columns_[index].get();
}

// An index out of range is ignored. OnColEnter is not raised here; MoveCol does that for moves by
// the user.
void TDBGrid::SetSelectedIndex(int index) {
    if (index < 0 || index >= ColumnCount()) return;
    TDataSet* set = DataSet();
    int row = set && set->Active() ? std::max(0, set->RecNo()) : 0;
    UpdateCell(selectedIndex_, row);
    selectedIndex_ = index;
    UpdateCell(selectedIndex_, row);
}

TField* TDBGrid::SelectedField() const {
    TColumn* c = Columns(selectedIndex_);
    return c ? c->Field() : nullptr;
}

void TDBGrid::ColumnsChanged() {
    FontsChanged();
}

void TDBGrid::FontsChanged() {
    // -1 means not computed; RowHeight and TitleHeight measure again at their next call.
    rowHeight_ = titleHeight_ = -1;
    if (auto* w = static_cast<DBGridWidget*>(Widget())) w->ForgetTexts();
    Repaint();
}

void TDBGrid::Repaint() {
    if (Widget()) Widget()->update();
}

void TDBGrid::UpdateCell(int column, int row) {
    // The indicator, column -1, is refused here; UpdateRow includes it.
    if (Widget() && column >= 0 && column < ColumnCount()) Widget()->update(CellRect(column, row));
}

void TDBGrid::UpdateRow(int row) {
    if (!Widget() || ColumnCount() == 0) return;
    int first = IndicatorWidth() > 0 ? -1 : 0;
    // The union of the first and last cell covers what lies between them, so the row is asked for
    // as one rectangle.
    Widget()->update(CellRect(first, row).united(CellRect(ColumnCount() - 1, row)));
}

// A change of the current row repaints that row alone and a move repaints the two rows
// the current cell leaves and enters; anything else repaints the whole grid.
void TDBGrid::DataChanged(TDataEvent event, TField* field) {
    TDataSet* set = DataSet();
    // -1 stands for a closed dataset and leads to a full repaint below.
    int row = set && set->Active() ? std::max(0, set->RecNo()) : -1;
    int oldTop = topRow_;
    if (event == TDataEvent::deActiveChanged) topRow_ = 0;
    EnsureVisible();
    // When the top row moves, each shown row changes its place, so repainting single rows would
    // not be enough.
    bool scrolled = topRow_ != oldTop;
    if (!scrolled && row >= 0 && event == TDataEvent::deRecordChange) {
        // Without a named field all columns of the row are redrawn.
        for (int c = 0; c < ColumnCount(); ++c)
            if (!field || columns_[c]->Field() == field) UpdateCell(c, row);
    } else if (!scrolled && row >= 0 && event == TDataEvent::deUpdateState) {
        UpdateRow(row);
    } else if (!scrolled && row >= 0 && paintedRow_ >= 0 && event == TDataEvent::deDataSetScroll) {
        // The row last recorded as current still shows the arrow and perhaps the highlight, which
        // have to be wiped.
        UpdateRow(paintedRow_);
        UpdateRow(row);
    } else {
        Repaint();
    }
    paintedRow_ = row;
}

// Row heights follow the fonts as the class library computes them: the text height
// plus three pixels, plus a grid line.
int TDBGrid::RowHeight() const {
    if (rowHeight_ < 0) {
        // The tallest font among the grid and its columns sets one height for all rows. With a
        // text height of 15 and row lines on, that is 15 + 3 + 1 = 19 pixels.
        int h = QFontMetrics(Font().ToQFont()).height() + 3;
        for (const auto& c : columns_)
            h = std::max(h, QFontMetrics(c->Font().ToQFont()).height() + 3);
        rowHeight_ = h + ((options_ & dgRowLines) ? 1 : 0);
    }
    return rowHeight_;
}

int TDBGrid::TitleHeight() const {
    if (!(options_ & dgTitles)) return 0;
    if (titleHeight_ < 0) {
        int h = QFontMetrics(titleFont_.ToQFont()).height() + 4;
        titleHeight_ = h + ((options_ & dgRowLines) ? 1 : 0);
    }
    return titleHeight_;
}

int TDBGrid::IndicatorWidth() const {
    if (!(options_ & dgIndicator)) return 0;
    return 11 + ((options_ & dgColLines) ? 1 : 0);
}

int TDBGrid::ShownRowCount() const {
    TDataSet* set = DataSet();
    if (!set || !set->Active()) return 0;
    // An empty table still shows one (empty) row.
    return std::max(1, set->RecordCount());
}

int TDBGrid::VisibleRowCount() const {
    int inner = Height() - 2 * BorderWidth() - TitleHeight();
    // Counts whole rows only. A height of 200 with borders of 2, a title of 20 and rows of 19
    // leaves 176, which gives 9 rows and 5 spare pixels. It is at least 1, since with 0
    // EnsureVisible would scroll past the current row.
    return std::max(1, inner / RowHeight());
}

// Column -1 is the indicator and row -1 the title. The grid lines to the right and below are not
// part of the rectangle; painting adds them where needed.
QRect TDBGrid::CellRect(int column, int row) const {
    int line = (options_ & dgColLines) ? 1 : 0;
    int x = BorderWidth() + IndicatorWidth();
    // With a border of 2, an indicator of 12, column lines and a first column of 50, column 1
    // starts at 2 + 12 + 51 = 65.
    for (int i = 0; i < column && i < ColumnCount(); ++i) x += columns_[i]->Width() + line;
    // With the indicator off this width is zero or less for column -1, so callers test
    // IndicatorWidth first.
    int w = column < 0 ? IndicatorWidth() - line
                       : (column < ColumnCount() ? columns_[column]->Width() : 0);
    if (column < 0) x = BorderWidth();
    int rowLine = (options_ & dgRowLines) ? 1 : 0;
    if (row < 0) return QRect(x, BorderWidth(), w, TitleHeight() - rowLine);
    // Counted from the top row: with top row 3, a title of 20 and rows of 19, row 5 starts at 2 +
    // 20 + 2 * 19 = 60.
    int y = BorderWidth() + TitleHeight() + (row - topRow_) * RowHeight();
    return QRect(x, y, w, RowHeight() - rowLine);
}

void TDBGrid::HitTest(QPoint pos, int& column, int& row) const {
    // -2 means that nothing was hit, -1 the indicator or the title. Both values start as -2, so
    // the border, the space right of the last column and the space below the last row need no case
    // of their own.
    column = -2;
    row = -2;
    int line = (options_ & dgColLines) ? 1 : 0;
    int x = pos.x() - BorderWidth();
    int y = pos.y() - BorderWidth();
    if (x < 0 || y < 0 || pos.x() >= Width() - BorderWidth() || pos.y() >= Height() - BorderWidth())
        return;
    if (x < IndicatorWidth()) {
        column = -1;
    } else {
        int left = IndicatorWidth();
        for (int i = 0; i < ColumnCount(); ++i) {
            // A grid line belongs to the column on its left. With an indicator of 12 and a column
            // of 50 plus its line, right is 63: x = 62 is still column 0 and 63 is the next one.
            int right = left + columns_[i]->Width() + line;
            if (x < right) {
                column = i;
                break;
            }
            left = right;
        }
    }
    if (y < TitleHeight()) {
        row = -1;
    } else {
        // Undoes the row part of CellRect: y = 60 with a title of 20, rows of 19 and top row 3
        // gives 3 + 40 / 19 = 5.
        int r = topRow_ + (y - TitleHeight()) / RowHeight();
        if (r < ShownRowCount()) row = r;
    }
}

std::string TDBGrid::CellText(int column, int row) const {
    TColumn* c = Columns(column);
    TField* f = c ? c->Field() : nullptr;
    TDataSet* set = DataSet();
    if (!f || !set) return {};
    // The field object speaks for the current row. Other rows are read with ValueAt, so painting
    // does not have to move the dataset.
    if (row == set->RecNo()) return f->DisplayText();
    TVariant v = set->ValueAt(row, f->Index());
    if (auto d = std::get_if<double>(&v)) return FloatToStr(*d);
    if (auto i = std::get_if<int64_t>(&v)) return IntToStr(*i);
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    // A value of no type listed above, or a column without a field, shows as empty.
    return {};
}

void TDBGrid::MoveCol(int index) {
    // The inner max keeps the bounds valid for a grid without columns. Left in column 0 clamps
    // back to 0, and the test below then ends without raising OnColEnter.
    index = std::clamp(index, 0, std::max(0, ColumnCount() - 1));
    if (index == selectedIndex_) return;
    // The index changes before the event, so the handler already sees the new column.
    SetSelectedIndex(index);
    Application->Dispatch([this] {
        if (OnColEnter) OnColEnter(this);
    });
}

void TDBGrid::MoveBy(int delta) {
    TDataSet* set = DataSet();
    if (!set || !set->Active() || set->IsEmpty() || delta == 0) return;
    // The sum is not limited here: PageUp from row 3 with a page of 9 asks SetRecNo for row -6.
    Application->Dispatch([&] { set->SetRecNo(set->RecNo() + delta); });
}

void TDBGrid::EnsureVisible() {
    TDataSet* set = DataSet();
    if (!set || !set->Active()) return;
    int cur = std::max(0, set->RecNo());
    int visible = VisibleRowCount();
    if (cur < topRow_) topRow_ = cur;
    // Scrolls just far enough: with top row 3 and 9 visible rows, row 12 makes the top row 12 - 9
    // + 1 = 4.
    if (cur >= topRow_ + visible) topRow_ = cur - visible + 1;
    // Brings the top row back within the data when there are fewer rows than before.
    topRow_ = std::clamp(topRow_, 0, std::max(0, ShownRowCount() - 1));
}

void TDBGrid::HandleMousePress(QPoint pos, Qt::MouseButton) {
    pressAccepted_ = false;
    // The focus moves at the press (before the cell does); a control that keeps the
    // focus (a memo whose text could not be written) stops the press here.
    if (!Widget()->hasFocus()) return;
    // Set even when the press hits no cell; the release makes its own hit test.
    pressAccepted_ = true;
    int column, row;
    HitTest(pos, column, row);
    if (column == -2 || row == -2) return;
    TDataSet* set = DataSet();
    if (!set || !set->Active()) return;
    // The row moves before the column, so an OnColEnter handler finds the new record. The mouse
    // button is not looked at, so a right press moves the cell too.
    if (row >= 0 && row != set->RecNo()) MoveBy(row - set->RecNo());
    if (column >= 0) MoveCol(column);
}

void TDBGrid::HandleDoubleClick(Qt::MouseButton button) {
    pressAccepted_ = button == Qt::LeftButton && Widget()->hasFocus();
}

void TDBGrid::HandleMouseRelease(QPoint pos, Qt::MouseButton button) {
    if (button != Qt::LeftButton || !pressAccepted_) return;
    pressAccepted_ = false;
    int column, row;
    HitTest(pos, column, row);
    if (column < 0 || row < 0) return;
    // The click reports the selected column, not the one under the pointer, which matters when the
    // mouse was dragged to another cell before the release.
    TColumn* current = Columns(selectedIndex_);
    Application->Dispatch([this, current] {
        if (OnCellClick) OnCellClick(current);
    });
}

// Returns true when the key belongs to the grid, even if nothing could move, for example with a
// closed dataset. False lets the widget pass it on.
bool TDBGrid::HandleKey(int key, Qt::KeyboardModifiers mods) {
    TDataSet* set = DataSet();
    bool active = set && set->Active();
    int last = std::max(0, ColumnCount() - 1);
    if (mods & Qt::ControlModifier) {
        switch (key) {
            case Qt::Key_Up:
            case Qt::Key_PageUp:
                // Goes to the first row in view: with top row 4 and RecNo 9 the move is -5.
                if (active) MoveBy(topRow_ - set->RecNo());
                return true;
            case Qt::Key_Down:
            case Qt::Key_PageDown:
                // Goes to the last whole row in view or the last record, whichever comes first.
                // With top row 4, 9 visible rows, 10 records and RecNo 6 it is min(13, 10) - 1 - 6
                // = 3.
                if (active)
                    MoveBy(std::min(topRow_ + VisibleRowCount(), set->RecordCount()) - 1 -
                           set->RecNo());
                return true;
            case Qt::Key_Left:
                MoveCol(0);
                return true;
            case Qt::Key_Right:
                MoveCol(last);
                return true;
            case Qt::Key_Home:
                if (active) MoveBy(-set->RecNo());
                return true;
            case Qt::Key_End:
                if (active) MoveBy(set->RecordCount() - 1 - set->RecNo());
                return true;
            case Qt::Key_Delete: {
                auto* table = dynamic_cast<TTable*>(set);
                // The test for active comes first because set may be null. Only a TTable is asked
                // whether it can be modified; for other datasets the decision is left to Delete.
                if (!active || set->IsEmpty() || (table && !table->CanModify())) return true;
                Application->Dispatch([&] {
                    if (!(options_ & dgConfirmDelete) ||
                        ConfirmOkCancel("Delete record?") != mrCancel)
                        set->Delete();
                });
                return true;
            }
            default:
                return false;
        }
    }
    switch (key) {
        case Qt::Key_Up:
            MoveBy(-1);
            return true;
        case Qt::Key_Down:
            MoveBy(1);
            return true;
        case Qt::Key_PageUp:
            MoveBy(-VisibleRowCount());
            return true;
        case Qt::Key_PageDown:
            MoveBy(VisibleRowCount());
            return true;
        case Qt::Key_Left:
            MoveCol(selectedIndex_ - 1);
            return true;
        case Qt::Key_Right:
            MoveCol(selectedIndex_ + 1);
            return true;
        case Qt::Key_Home:
            MoveCol(0);
            return true;
        case Qt::Key_End:
            MoveCol(last);
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            // Refused here, Tab keeps its usual task of moving the focus between controls.
            if (!(options_ & dgTabs)) return false;
            // Qt reports Shift+Tab as Key_Backtab, while a Tab with the Shift flag is taken as
            // backward as well.
            bool forward = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
            if (forward && selectedIndex_ >= last) {
                // From the last column Tab goes on at the first column of the next row; going back
                // from column 0 does the reverse. The row moves first, so OnColEnter sees the new
                // record.
                MoveBy(1);
                MoveCol(0);
            } else if (!forward && selectedIndex_ <= 0) {
                MoveBy(-1);
                MoveCol(last);
            } else {
                MoveCol(selectedIndex_ + (forward ? 1 : -1));
            }
            return true;
        }
        default:
            return false;
    }
}

// --- painting --------------------------------------------------------------

// Lays the text out as QPainter::drawText(r, align, text) does and draws it at the same
// place: left or right in the rectangle, centred in its height, clipped to it. The
// layout is kept, so an unchanged text is not shaped again.
void DBGridWidget::DrawCellText(QPainter& p, int column, int row, const QRect& r, int align) {
    size_t columns = static_cast<size_t>(owner_->ColumnCount());
    size_t at = static_cast<size_t>(row) * columns + static_cast<size_t>(column);
    // Grows by whole rows as they are first painted. With 4 columns, row 2 and column 3 give index
    // 11, and the vector grows to 12. The reference below is taken after this, since resizing may
    // move the entries.
    if (shaped_.size() <= at) shaped_.resize((static_cast<size_t>(row) + 1) * columns);
    Shaped& s = shaped_[at];
    std::string text = owner_->CellText(column, row);
    // The font is not compared, so the cache relies on FontsChanged. The caller must have set the
    // painter's font, which the new layout takes over. Colour comes from the pen when drawing, so
    // a change of highlight needs no new layout.
    if (!s.layout || s.text != text || s.lineWidth != r.width()) {
        s.text = std::move(text);
        s.lineWidth = r.width();
        s.layout =
            std::make_unique<QTextLayout>(QString::fromStdString(s.text), p.font(), p.device());
        s.layout->setCacheEnabled(true);
        QTextOption option;
        option.setWrapMode(QTextOption::ManualWrap);
        option.setTextDirection(layoutDirection());
        s.layout->setTextOption(option);
        s.layout->beginLayout();
        // Only one line is made, and ManualWrap keeps it from being broken at the column's width;
        // what does not fit is clipped.
        QTextLine line = s.layout->createLine();
        if (line.isValid()) line.setLineWidth(std::max(0, r.width()));
        s.layout->endLayout();
    }
    if (s.text.empty() || s.layout->lineCount() == 0) return;
    QTextLine line = s.layout->lineAt(0);
    // Negative when right-aligned text is too wide: a width of 46 and an advance of 60 give -14,
    // so the left end of the text is cut off.
    qreal x = (align & Qt::AlignRight) ? r.width() - line.horizontalAdvance() : 0;
    // The rounding is done on the widget's coordinate and then made relative again, so the text
    // sits on a whole pixel. A cell at y = 60 with height 18 and a line height of 15 gives 61.5,
    // rounded to 62, so y is 2.
    qreal y = qRound(r.y() + (r.height() - line.height()) / 2) - r.y();
    bool clip = x < 0 || y < 0 || line.naturalTextWidth() > r.width();
    if (clip) {
        p.save();
        // Intersecting keeps the clip set by paintEvent, which protects the border.
        p.setClipRect(r, Qt::IntersectClip);
    }
    line.draw(&p, QPointF(r.x() + x, r.y() + y));
    if (clip) p.restore();
}

void DBGridWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // This is the bounding rectangle of what was asked for: after a move from row 2 to row 6 the
    // rows between them pass the dirty test as well.
    const QRect dirty = e->rect();
    const QPalette& pal = palette();
    TDBGrid& g = *owner_;
    QColor face = pal.color(QPalette::Button);
    QColor light = pal.color(QPalette::Light);
    QColor shadow = pal.color(QPalette::Mid);
    QColor dark = pal.color(QPalette::Shadow);
    QColor lineColor = pal.color(QPalette::Mid);
    // Needed because of WA_OpaquePaintEvent; it also leaves the space beyond the last column and
    // row in the base colour.
    p.fillRect(dirty, pal.color(QPalette::Base));

    auto raised = [&](const QRect& r) {
        p.fillRect(r, face);
        p.setPen(light);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(shadow);
        // Drawn after the light edges, so the two shared corners end up in the shadow colour.
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    };
    int rowLine = (g.Options() & dgRowLines) ? 1 : 0;
    int colLine = (g.Options() & dgColLines) ? 1 : 0;
    TDataSet* set = g.DataSet();
    int shown = g.ShownRowCount();
    // One row more than the whole ones, for the part of a row that may show at the bottom.
    int lastRow = std::min(shown, g.TopRow() + g.VisibleRowCount() + 1);
    int current = set && set->Active() ? std::max(0, set->RecNo()) : -1;

    p.save();
    // Cells reaching past the inner area must not paint over the border.
    p.setClipRect(
        rect().adjusted(g.BorderWidth(), g.BorderWidth(), -g.BorderWidth(), -g.BorderWidth()));
    if (g.Options() & dgTitles) {
        // Title and indicator cells are widened over the grid lines, so their raised edges take
        // the place of the lines.
        if (g.IndicatorWidth() > 0) raised(g.CellRect(-1, -1).adjusted(0, 0, colLine, rowLine));
        for (int c = 0; c < g.ColumnCount(); ++c) {
            TColumn* col = g.Columns(c);
            QRect r = g.CellRect(c, -1);
            if (!dirty.intersects(r.adjusted(0, 0, colLine, rowLine))) continue;
            raised(r.adjusted(0, 0, colLine, rowLine));
            p.setPen(pal.color(QPalette::ButtonText));
            p.setFont(col->TitleFont().ToQFont());
            int align = col->TitleAlignment() == TAlignment::taCenter         ? Qt::AlignHCenter
                        : col->TitleAlignment() == TAlignment::taRightJustify ? Qt::AlignRight
                                                                              : Qt::AlignLeft;
            p.drawText(r.adjusted(2, 0, -2, 0), align | Qt::AlignVCenter,
                       QString::fromStdString(col->TitleCaption()));
        }
    }
    for (int row = g.TopRow(); row < lastRow; ++row) {
        if (g.IndicatorWidth() > 0) {
            QRect r = g.CellRect(-1, row);
            raised(r.adjusted(0, 0, colLine, rowLine));
            if (row == current) {
                int cx = r.center().x(), cy = r.center().y();
                QPolygon tri;
                tri << QPoint(cx - 2, cy - 4) << QPoint(cx + 2, cy) << QPoint(cx - 2, cy + 4);
                p.setPen(Qt::NoPen);
                p.setBrush(pal.color(QPalette::ButtonText));
                p.drawPolygon(tri);
                // Left set, the brush would make the drawRect around the selected cell fill it and
                // hide its text.
                p.setBrush(Qt::NoBrush);
            }
        }
        for (int c = 0; c < g.ColumnCount(); ++c) {
            TColumn* col = g.Columns(c);
            QRect r = g.CellRect(c, row);
            // This test is what makes the narrow updates from UpdateCell and UpdateRow cheap, as
            // clean cells are neither read nor shaped.
            if (!dirty.intersects(r.adjusted(0, 0, colLine, rowLine))) continue;
            bool selected = row == current && c == g.SelectedIndex() && hasFocus();
            p.fillRect(r, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
            p.setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
            p.setFont(col->Font().ToQFont());
            TField* f = col->Field();
            // Types other than string, memo and boolean are set to the right; a column without a
            // field goes left.
            bool number = f && f->DataType() != TFieldType::ftString &&
                          f->DataType() != TFieldType::ftMemo &&
                          f->DataType() != TFieldType::ftBoolean;
            int align = (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            DrawCellText(p, c, row, r.adjusted(2, 0, -2, 0), align);
            if (selected) {
                QPen pen(pal.color(QPalette::HighlightedText));
                pen.setStyle(Qt::DotLine);
                p.setPen(pen);
                // Qt draws the outline one pixel wider and higher than the rectangle, so it is
                // shrunk to stay inside the cell.
                p.drawRect(r.adjusted(0, 0, -1, -1));
            }
            p.setPen(lineColor);
            // QRect::right is the last pixel inside the cell, so the line lies one further. It
            // runs down by rowLine to fill the crossing with the horizontal line.
            if (colLine) p.drawLine(r.right() + 1, r.top(), r.right() + 1, r.bottom() + rowLine);
            if (rowLine) p.drawLine(r.left(), r.bottom() + 1, r.right() + colLine, r.bottom() + 1);
        }
    }
    p.restore();

    // The sunken 3-D border.
    QRect b = rect().adjusted(0, 0, -1, -1);
    // The border is drawn last, without the clip, as two nested one-pixel frames: shadow and light
    // outside, dark and face inside.
    p.setPen(shadow);
    p.drawLine(b.topLeft(), b.topRight());
    p.drawLine(b.topLeft(), b.bottomLeft());
    p.setPen(light);
    p.drawLine(b.bottomLeft(), b.bottomRight());
    p.drawLine(b.topRight(), b.bottomRight());
    QRect b2 = b.adjusted(1, 1, -1, -1);
    p.setPen(dark);
    p.drawLine(b2.topLeft(), b2.topRight());
    p.drawLine(b2.topLeft(), b2.bottomLeft());
    p.setPen(face);
    p.drawLine(b2.bottomLeft(), b2.bottomRight());
    p.drawLine(b2.topRight(), b2.bottomRight());
}
