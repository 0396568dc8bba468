#pragma once
// Datasets, fields and data sources: the table access that the windows and the
// data-aware controls use. Texts are UTF-8 here; code pages exist only in the files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/runtime/Classes.h"
#include "platform/runtime/Exceptions.h"

// A field value: null, whole number, real, text or logical.
using TVariant = std::variant<std::monostate, int64_t, double, std::string, bool>;

enum class TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftAutoInc,
    ftFloat,
    ftCurrency,
    ftBoolean,
    ftDate,
    ftTime,
    ftDateTime,
    ftMemo,
    ftBlob
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit };

// What a data source tells its links.
enum class TDataEvent {
    deActiveChanged,  // opened or closed
    deDataSetChange,  // rows re-read (open, refresh, delete, cancel)
    deDataSetScroll,  // current row moved
    deRecordChange,   // a field of the current row changed (field given)
    deUpdateState     // state changed (browse <-> edit)
};

class TDataSet;
class TDataSource;

class TField {
  public:
    TField(TDataSet* dataSet, std::string name, TFieldType type, int size, int index);
    const std::string& FieldName() const { return name_; }
    TFieldType DataType() const { return type_; }
    int Size() const { return size_; }
    int Index() const { return index_; }  // position among the dataset's fields, from 0
    TDataSet* DataSet() const { return dataSet_; }

    // Values of the dataset's current row; no current row reads as null.
    TVariant Value() const;
    TVariant OldValue() const;  // the row as it was read, before any change
    bool IsNull() const;
    double AsFloat() const;        // null reads 0; text is converted (EConvertError)
    int64_t AsInteger() const;     // null reads 0
    std::string AsString() const;  // null reads ""
    // Text for the grid: numbers in the general format (FloatToStr), null as "".
    std::string DisplayText() const;

    // Setting needs the dataset in dsEdit (else "<name>: Dataset not in edit or insert mode").
    void SetValue(const TVariant& v);
    void SetAsFloat(double v) { SetValue(TVariant(v)); }
    void SetAsString(const std::string& v) { SetValue(TVariant(v)); }

  private:
    double AsFloatSlow() const;
    TDataSet* dataSet_;
    std::string name_;
    TFieldType type_;
    int size_;
    int index_;
};

// A cursor over rows. Subclasses (TTable, TQuery) supply the rows.
// The component's name prefixes its failures: "<Name>: <message>".
class TDataSet : public TComponent {
  public:
    explicit TDataSet(TComponent* owner = nullptr);
    ~TDataSet() override;

    bool Active() const { return state_ != TDataSetState::dsInactive; }
    TDataSetState State() const { return state_; }
    void Open();   // fails with the engine's message; stays closed then
    void Close();  // nothing on a closed dataset; drops an edit in progress

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField* Fields(int index) const;                     // nullptr when out of range
    TField* FindField(const std::string& name) const;    // case-insensitive; nullptr if none
    TField* FieldByName(const std::string& name) const;  // "<Name>: Field '%s' not found"

    // Navigation over the rows (0-based RecNo here; -1 when there is no row).
    int RecordCount() const { return count_; }
    int RecNo() const { return recNo_; }
    void SetRecNo(int index);  // moves to that row (clamped), raises deDataSetScroll
    void First();
    void Next();  // on the last row stays there and sets Eof
    void Prior();
    void Last();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return count_ == 0; }

    // A value of any row, without moving the cursor (the grid paints with it); null
    // when the row cannot be read.
    TVariant ValueAt(int row, int field) const;

    virtual void Edit();    // dsBrowse -> dsEdit; nothing when already editing
    virtual void Post();    // writes the row; on failure stays in dsEdit
    virtual void Cancel();  // drops the edit, gives back the row as read
    virtual void Delete();  // deletes the current row
    virtual void
    Refresh();  // re-reads the rows; "<Name>: Cannot perform this operation on a closed dataset"

    // Data sources register here; the dataset notifies them.
    void AttachDataSource(TDataSource* ds);
    void DetachDataSource(TDataSource* ds);

  protected:
    struct Row {
        std::vector<TVariant> values;  // current (possibly edited)
        std::vector<TVariant> old;     // as read
    };
    // Subclass hooks. The subclass keeps the rows; the dataset holds the values of the
    // current row only (cur_), fetched when the cursor moves onto it.
    virtual void DoOpen() = 0;  // fills fields_ (via AddField) and sets count_
    virtual void DoClose() {}
    // The values of one row as the store holds them (values and old alike).
    virtual void DoFetch(int row, Row& out) const = 0;
    // One value of a row that is not current.
    virtual TVariant DoValueAt(int row, int field) const;
    // The cursor leaves row: a store that keeps edits takes the row's values back.
    virtual void DoLeave(int /*row*/, Row& /*values*/) {}
    virtual void DoEdit() {}     // e.g. re-read and lock the current row
    virtual void DoPost() {}     // write cur_ as row recNo_; throw to keep editing
    virtual void DoCancel() {}   // release a lock
    virtual void DoDelete() {}   // remove row recNo_ from the store, count_ with it
    virtual void DoRefresh() {}  // re-read the rows, count_ with them
    [[noreturn]] void Fail(
        const std::string& message) const;  // throws EDatabaseError "<Name>: message"

    void AddField(std::string name, TFieldType type, int size);
    void ClearFields();
    void NotifyDataEvent(TDataEvent event, TField* field = nullptr);

    // Makes row recNo_'s values current; a row that cannot be read leaves nulls and
    // throws.
    void FetchCurrent();

    std::vector<std::unique_ptr<TField>> fields_;
    int count_ = 0;
    Row cur_;  // the values of row recNo_, while there is one
    Row spare_;
    // Editing a row that Edit added to an empty dataset; Post appends it, Cancel drops it.
    bool inserting_ = false;
    int recNo_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    TDataSetState state_ = TDataSetState::dsInactive;

  private:
    friend class TField;
    void IndexField(int index);
    TField* LookUp(const std::string& name) const;  // exact name; nullptr if none
    std::vector<TDataSource*> sources_;
    struct NameSlot {
        uint32_t hash = 0;
        int index = 0;  // field index + 1; 0 = empty
    };
    std::vector<NameSlot> nameIndex_;  // open hash of the field names
};

// The profile window reads hundreds of values per activation: the double case inline.
inline double TField::AsFloat() const {
    const TDataSet* ds = dataSet_;
    if (ds->recNo_ >= 0 && ds->recNo_ < ds->count_) {
        if (const double* d = std::get_if<double>(&ds->cur_.values[index_])) return *d;
    }
    return AsFloatSlow();
}

// A Paradox table opened by its file path (TableName; backslashes mapped to '/').
class TTable : public TDataSet {
  public:
    explicit TTable(TComponent* owner = nullptr);
    ~TTable() override;
    const std::string& TableName() const { return tableName_; }
    void SetTableName(const std::string& path);  // only while closed
    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& dir);  // only while closed
    bool ReadOnly() const { return readOnly_; }    // requested read-only
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool CanModify() const;  // open for writing
    // Reads the current row again from the file when it is not being edited, so that
    // the values read next are the file's now, with another program's changes. A row
    // that cannot be read stays as it was: the edit that would follow reports it.
    void RefreshRecord();

  protected:
    void DoOpen() override;
    void DoClose() override;
    void DoFetch(int row, Row& out) const override;
    TVariant DoValueAt(int row, int field) const override;
    void DoEdit() override;
    void DoPost() override;
    void DoCancel() override;
    void DoDelete() override;
    void DoRefresh() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string tableName_;
    std::string databaseName_;
    bool readOnly_ = false;
};

// What a data-aware control implements to follow its data source.
class TDataLink {
  public:
    virtual ~TDataLink();
    virtual void DataEvent(TDataEvent event, TField* field) = 0;
    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);

  private:
    TDataSource* source_ = nullptr;
};

class TDataSource : public TComponent {
  public:
    explicit TDataSource(TComponent* owner = nullptr) : TComponent(owner) {}
    ~TDataSource() override;
    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool v) { autoEdit_ = v; }
    // A control asks to start editing (the memo when the user types): puts an open,
    // browsing dataset into dsEdit when AutoEdit; returns whether it is editing now.
    bool Edit();

    // Used by TDataSet and TDataLink.
    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);
    void Notify(TDataEvent event, TField* field);

  private:
    TDataSet* dataSet_ = nullptr;
    bool autoEdit_ = true;
    std::vector<TDataLink*> links_;
};
