#pragma once
// The data-aware memo: shows and edits one text field of a data source's current row.
#include <memory>
#include <string>

#include "platform/data/DB.h"
#include "platform/ui/Controls.h"

class QPlainTextEdit;
class QString;

// Read-only until the user starts to change the text (typing, deleting, pasting),
// which asks the data source to edit the row. Escape gives back the row's text.
// On leaving (DoExit) a changed text is written into the field, then OnExit comes;
// when that write fails the memo keeps the focus, the failure is shown and OnExit is
// not raised. While the dataset is closed it shows nothing and takes no typing.
class TDBMemo : public TWinControl {
  public:
    explicit TDBMemo(TComponent* owner);
    ~TDBMemo() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    const std::string& DataField() const { return dataField_; }
    void SetDataField(const std::string& name);
    // The bound field of the current dataset (case-insensitive), or none.
    TField* Field() const;

    std::string Text() const;
    QPlainTextEdit* Editor() const;
    // The user changed the text since it was last shown or written.
    bool Modified() const { return modified_; }
    // Writes a changed text into the field (the row is not posted).
    void UpdateRecord();

    bool DoExit() override;

    // Called by the editor widget.
    bool BeginChange();  // false: the change is refused
    void Reset();
    void TextEdited();

  private:
    class Link;
    void LoadFromField();
    void ShowText(const QString& text);

    std::unique_ptr<Link> link_;
    std::string dataField_;
    bool modified_ = false;
    bool loading_ = false;
    bool clearPending_ = false;  // closed; emptied when the handler ends
};
