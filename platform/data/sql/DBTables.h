#pragma once
// Local SQL over the Paradox tables of a directory: the query and its update object.
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DB.h"

class TUpdateSQL;
namespace qvsql {
class Connection;
}

// Runs its statement text unchanged (SQLite under a virtual-table module that finds
// the directory's Paradox tables by name). Rows are held in the query's own copy:
// edits (CachedUpdates) never reach the table through the query itself.
class TQuery : public TDataSet {
  public:
    explicit TQuery(TComponent* owner = nullptr);
    ~TQuery() override;
    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& dir);  // only while closed
    // The statement: SQL().Clear(); SQL().Add(text) or SetSQLText(text).
    std::string SQLText() const;
    void SetSQLText(const std::string& text);
    void ClearSQL();

    bool CachedUpdates() const { return cachedUpdates_; }
    void SetCachedUpdates(bool v) { cachedUpdates_ = v; }
    bool RequestLive() const { return requestLive_; }
    void SetRequestLive(bool v) { requestLive_ = v; }
    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool v) { paramCheck_ = v; }
    TUpdateSQL* UpdateObject() const { return updateObject_; }
    void SetUpdateObject(TUpdateSQL* u);

    // Posting keeps the row in the query's copy, and OldValue keeps the row as read.
    void Post() override;

  protected:
    void DoOpen() override;
    void DoClose() override;
    void DoFetch(int row, Row& out) const override;
    TVariant DoValueAt(int row, int field) const override;
    void DoLeave(int row, Row& values) override;
    void DoEdit() override;  // "Cannot modify a read-only dataset" unless RequestLive
    void DoPost() override;  // keeps the change in the query's copy only
    void DoDelete() override;

  private:
    friend class TUpdateSQL;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<Row> rows_;  // the statement's rows, the query's own copy
    std::string databaseName_;
    std::string sql_;
    bool cachedUpdates_ = false;
    bool requestLive_ = false;
    bool paramCheck_ = true;
    TUpdateSQL* updateObject_ = nullptr;
};

enum class TUpdateKind { ukModify, ukInsert, ukDelete };

// The update object: its ModifySQL is run through one prepared statement kept for
// the object's life, with parameters bound from the query's current row.
class TUpdateSQL : public TComponent {
  public:
    explicit TUpdateSQL(TComponent* owner = nullptr);
    ~TUpdateSQL() override;
    const std::string& ModifySQL() const { return modifySQL_; }
    void SetModifySQL(const std::string& text) { modifySQL_ = text; }
    const std::string& DeleteSQL() const { return deleteSQL_; }
    void SetDeleteSQL(const std::string& text) { deleteSQL_ = text; }
    const std::string& InsertSQL() const { return insertSQL_; }
    void SetInsertSQL(const std::string& text) { insertSQL_ = text; }
    TQuery* DataSet() const { return dataSet_; }
    void SetDataSet(TQuery* q) { dataSet_ = q; }

    // Binds the parameters (OLD_x from the row as read, others from its current values;
    // a parameter whose field the query lacks keeps its last value), runs the statement,
    // fails with "Field '%s' is of an unknown type" for a never-bound parameter and
    // "Update failed" when the changed-row count is not exactly 1.
    void Apply(TUpdateKind kind);

  private:
    qvsql::Connection& Connection();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string modifySQL_;
    std::string deleteSQL_;
    std::string insertSQL_;
    TQuery* dataSet_ = nullptr;
};
