// TQuery and TUpdateSQL: local SQL over the Paradox tables of a directory.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "platform/data/sql/Connection.h"
#include "platform/data/sql/DBTables.h"
#include "platform/data/sql/ParadoxModule.h"

namespace {

struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

bool IsWhole(TFieldType t) {
    return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftAutoInc;
}
bool IsReal(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftCurrency;
}

TVariant ColumnValue(sqlite3_stmt* stmt, int i, TFieldType type) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 v = sqlite3_column_int64(stmt, i);
            if (IsReal(type)) return static_cast<double>(v);
            if (type == TFieldType::ftBoolean) return v != 0;
            return static_cast<int64_t>(v);
        }
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, i);
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        }
        default:
            return std::monostate{};
    }
}

TFieldType TypeOfValue(const TVariant& v) {
    if (std::holds_alternative<int64_t>(v)) return TFieldType::ftInteger;
    if (std::holds_alternative<double>(v)) return TFieldType::ftFloat;
    if (std::holds_alternative<bool>(v)) return TFieldType::ftBoolean;
    return TFieldType::ftString;
}

}  // namespace

struct TQuery::Impl {
    // Shared with the update object, so that a store is seen by the next opening
    // without either reading the table again.
    std::shared_ptr<qvsql::Connection> connection;

    qvsql::Connection& ConnectionFor(const std::string& databaseName) {
        const std::string dir = qvsql::DirectoryOf(databaseName);
        if (!connection || connection->Directory() != dir)
            connection = std::make_shared<qvsql::Connection>(dir);
        return *connection;
    }
};

TQuery::TQuery(TComponent* owner) : TDataSet(owner), impl_(std::make_unique<Impl>()) {}

TQuery::~TQuery() {
    if (updateObject_ && updateObject_->DataSet() == this) updateObject_->SetDataSet(nullptr);
}

void TQuery::SetDatabaseName(const std::string& dir) {
    if (Active()) Fail("Cannot perform this operation on an open dataset");
    databaseName_ = dir;
}

std::string TQuery::SQLText() const {
    return sql_;
}

// A new statement closes the query, as its rows belong to the old one.
void TQuery::SetSQLText(const std::string& text) {
    Close();
    sql_ = text;
}

void TQuery::ClearSQL() {
    SetSQLText(std::string());
}

void TQuery::SetUpdateObject(TUpdateSQL* u) {
    if (updateObject_ && updateObject_ != u && updateObject_->DataSet() == this)
        updateObject_->SetDataSet(nullptr);
    updateObject_ = u;
    if (u) u->SetDataSet(this);
}

namespace {

struct Result {
    std::vector<std::string> names;
    std::vector<TFieldType> types;
    std::vector<int> sizes;
    std::vector<std::vector<TVariant>> rows;
};

Result RunSelect(qvsql::Connection& connection, const std::string& sql) {
    StmtPtr stmt(connection.Prepare(sql));
    const int columns = sqlite3_column_count(stmt.get());
    // Opening only reads: a statement that would change a table is not run here.
    if (columns == 0 || !sqlite3_stmt_readonly(stmt.get()))
        throw EDBEngineError("the statement returns no rows to open a query on");
    Result r;
    r.types.resize(columns);
    r.sizes.resize(columns);
    for (int i = 0; i < columns; ++i) {
        r.names.push_back(sqlite3_column_name(stmt.get(), i));
        r.types[i] =
            qvsql::FieldTypeOfDeclType(sqlite3_column_decltype(stmt.get(), i), &r.sizes[i]);
    }
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw EDBEngineError(connection.LastError());
        std::vector<TVariant> row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) row.push_back(ColumnValue(stmt.get(), i, r.types[i]));
        r.rows.push_back(std::move(row));
    }
    // A column that is no table column takes its type from its first value.
    for (int i = 0; i < columns; ++i) {
        if (r.types[i] != TFieldType::ftUnknown) continue;
        r.types[i] = TFieldType::ftString;
        for (const std::vector<TVariant>& row : r.rows) {
            if (!std::holds_alternative<std::monostate>(row[i])) {
                r.types[i] = TypeOfValue(row[i]);
                break;
            }
        }
    }
    return r;
}

}  // namespace

void TQuery::DoOpen() {
    qvsql::Connection& connection = impl_->ConnectionFor(databaseName_);
    Result r;
    for (int attempt = 0;; ++attempt) {
        try {
            r = RunSelect(connection, sql_);
            break;
        } catch (const EDBEngineError&) {
            // A table whose file changed its fields is attached anew, once.
            if (attempt == 0 && connection.DropRestructured()) continue;
            throw;
        }
    }
    ClearFields();
    for (size_t i = 0; i < r.names.size(); ++i) AddField(r.names[i], r.types[i], r.sizes[i]);
    // The first row becomes current as the dataset opens.
    rows_.clear();
    rows_.reserve(r.rows.size());
    for (std::vector<TVariant>& values : r.rows) rows_.push_back({values, std::move(values)});
    count_ = static_cast<int>(rows_.size());
}

// The connection stays for the next opening.
void TQuery::DoClose() {
    rows_.clear();
}

void TQuery::DoFetch(int row, Row& out) const {
    out = rows_[row];
}

TVariant TQuery::DoValueAt(int row, int field) const {
    return rows_[row].values[field];
}

// The query's copy keeps the row as the cursor left it, edits included.
void TQuery::DoLeave(int row, Row& values) {
    rows_[row] = std::move(values);
}

void TQuery::DoDelete() {
    rows_.erase(rows_.begin() + recNo_);
    count_ = static_cast<int>(rows_.size());
}

void TQuery::DoEdit() {
    if (!requestLive_) Fail("Cannot modify a read-only dataset");
}

// The row stays in the query's own copy; nothing is written to the table.
void TQuery::DoPost() {}

void TQuery::Post() {
    if (state_ != TDataSetState::dsEdit || recNo_ < 0 || recNo_ >= RecordCount())
        return TDataSet::Post();
    std::vector<TVariant> asRead = cur_.old;
    TDataSet::Post();
    cur_.old = std::move(asRead);
}

// ---------------------------------------------------------------------------

namespace {

struct Param {
    std::string name;
    bool bound = false;
    TFieldType type = TFieldType::ftUnknown;
    TVariant value;
};

void Bind(sqlite3_stmt* stmt, int index, const Param& p) {
    const TVariant& v = p.value;
    if (const auto* i = std::get_if<int64_t>(&v)) {
        if (IsReal(p.type))
            sqlite3_bind_double(stmt, index, static_cast<double>(*i));
        else
            sqlite3_bind_int64(stmt, index, *i);
    } else if (const auto* d = std::get_if<double>(&v)) {
        if (IsWhole(p.type) && std::nearbyint(*d) == *d && std::fabs(*d) < 9.2e18)
            sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(*d));
        else
            sqlite3_bind_double(stmt, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        // An empty text is a text, not NULL.
        if (p.type == TFieldType::ftBlob)
            sqlite3_bind_blob(stmt, index, s->data(), static_cast<int>(s->size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()),
                              SQLITE_TRANSIENT);
    } else if (const auto* b = std::get_if<bool>(&v)) {
        sqlite3_bind_int(stmt, index, *b ? 1 : 0);
    } else {
        sqlite3_bind_null(stmt, index);
    }
}

bool StartsWithOld(const std::string& name) {
    if (name.size() < 4) return false;
    std::string head = name.substr(0, 4);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return head == "OLD_";
}

struct Prepared {
    std::string text;
    StmtPtr stmt;
    std::vector<Param> params;  // in the statement's order
};

void PrepareSlot(qvsql::Connection& connection, Prepared& slot, const std::string& text) {
    StmtPtr stmt(connection.Prepare(text));
    std::vector<Param> params;
    for (int i = 1; i <= sqlite3_bind_parameter_count(stmt.get()); ++i) {
        const char* raw = sqlite3_bind_parameter_name(stmt.get(), i);
        Param p;
        p.name = raw ? std::string(raw + 1) : std::string();  // without its ':'
        // A parameter of the same name keeps its value across a new text.
        for (const Param& old : slot.params)
            if (old.name == p.name) p = old;
        params.push_back(std::move(p));
    }
    slot.text = text;
    slot.stmt = std::move(stmt);
    slot.params = std::move(params);
}

}  // namespace

struct TUpdateSQL::Impl {
    std::shared_ptr<qvsql::Connection> connection;
    std::array<Prepared, 3> statements;  // by TUpdateKind

    ~Impl() {
        for (Prepared& p : statements) p.stmt.reset();  // before the connection closes
    }
};

TUpdateSQL::TUpdateSQL(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {}

// The statements run on the query's connection, as it is at the first run (its
// directory then), and keep it for the update object's life.
qvsql::Connection& TUpdateSQL::Connection() {
    if (!impl_->connection) {
        if (!dataSet_) throw EDatabaseError(Name() + ": no dataset to apply updates of");
        dataSet_->impl_->ConnectionFor(dataSet_->DatabaseName());
        impl_->connection = dataSet_->impl_->connection;
    }
    return *impl_->connection;
}

TUpdateSQL::~TUpdateSQL() {
    if (dataSet_ && dataSet_->UpdateObject() == this) dataSet_->updateObject_ = nullptr;
}

void TUpdateSQL::Apply(TUpdateKind kind) {
    const std::string& text = kind == TUpdateKind::ukModify   ? modifySQL_
                              : kind == TUpdateKind::ukInsert ? insertSQL_
                                                              : deleteSQL_;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw EDatabaseError("No SQL statement available");
    Prepared& slot = impl_->statements[static_cast<size_t>(kind)];
    for (int attempt = 0;; ++attempt) {
        if (!slot.stmt || slot.text != text) PrepareSlot(Connection(), slot, text);
        sqlite3_stmt* stmt = slot.stmt.get();
        sqlite3_reset(stmt);
        TQuery* query = dataSet_;
        for (size_t i = 0; i < slot.params.size(); ++i) {
            Param& p = slot.params[i];
            const bool old = StartsWithOld(p.name);
            TField* field = query && query->Active()
                                ? query->FindField(old ? p.name.substr(4) : p.name)
                                : nullptr;
            if (field) {
                p.value = old ? field->OldValue() : field->Value();
                p.type = field->DataType();
                p.bound = true;
            }
            // Without a field the parameter keeps what the last run gave it.
            if (!p.bound) throw EDatabaseError("Field '" + p.name + "' is of an unknown type");
            Bind(stmt, static_cast<int>(i + 1), p);
        }
        int rc = sqlite3_step(stmt);
        while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        const std::string message = impl_->connection->LastError();
        sqlite3_reset(stmt);
        // A table whose file changed its fields is attached anew and the statement
        // prepared again, once.
        if (attempt == 0) {
            slot.stmt.reset();
            if (impl_->connection->DropRestructured()) continue;
        }
        throw EDBEngineError(message);
    }
    const int changed = sqlite3_changes(impl_->connection->Handle());
    sqlite3_reset(slot.stmt.get());
    // Checked after the run: rows already changed stay changed.
    if (changed != 1) throw EDatabaseError("Update failed");
}
