/*
** paradox: an SQLite virtual-table module over the Paradox tables of one directory.
**
** Usage:
**
**     qvsql::RegisterParadoxModule(db, "/home/user/work");
**     CREATE VIRTUAL TABLE temp.vopros USING paradox('vopros.db');
**     SELECT * FROM vopros WHERE A=3 AND B=4 AND C=3;
**     UPDATE vopros SET Vop = :Vop WHERE A = :OLD_A AND B = :OLD_B AND C = :OLD_C;
**
** The connection layer (Connection.cpp) creates such a table for each name that a
** statement uses and SQLite does not know; FindParadoxFile() finds its file.
**
** Argument: one plain file name of the module's directory, as an SQL string. A name
** with '/', '\' or ".." is refused, so no statement reaches a file elsewhere.
**
** Columns: the file's fields in their order, under their names, declared with
** these types so that sqlite3_column_decltype() gives the caller the field type:
**     Alpha     CHAR(n)          Short      SMALLINT        Long    INTEGER
**     AutoInc   AUTOINC INTEGER  Number     DOUBLE          Money   CURRENCY DOUBLE
**     Logical   BOOLEAN          Date       DATE            Time    TIME
**     Timestamp TIMESTAMP        Memo       MEMO TEXT       others  BLOB
** The rowid is the record's position in the file, counted from 0.
**
** Reading: the records are held by paradox::Table, one copy of the file's bytes;
** values are decoded, and memo texts fetched from the .mb, only for the rows that a
** statement asks for. Each statement's first scan asks the table to bring itself up
** to date: one fstat when the file is as it was (its size, times and identity, taken
** a clock tick after its last change), else one read of the file, whose rows are taken
** only when its bytes differ. A file replaced under its name (another inode) is
** reopened. So a scan always sees what other cursors and programs have written.
**
** Constraints: equality on whole-number columns (A=3 AND B=4 AND C=3) finds its rows
** through a hash index of those columns' record bytes, built at the first such scan
** and again only after the rows changed (an own UPDATE that leaves the columns alone
** keeps it). Equality on a real column narrows a scan. SQLite still tests every
** constraint itself (omit is left 0), so a constraint value of another type (text,
** blob) never loses a row: it only narrows nothing.
**
** Writing: UPDATE writes the changed Alpha, Short, Long, Number and Memo fields of
** each row through paradox::Table at once (record lock, the record read again,
** changed fields written in place, memo text into the .mb). There are no
** transactions: a statement that fails keeps the rows written before the failure.
** INSERT and DELETE are refused, and so is a change of a field of another type.
**
** A file found with other fields than its table was declared with fails the scan
** and is reported to the caller (RegisterParadoxModule), who drops the table and
** attaches it anew.
**
** Errors: every failure puts a message naming the table (and the field) into the
** statement's error; no exception leaves a callback.
*/
#include "platform/data/sql/ParadoxModule.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/data/paradox/Paradox.h"
#include "platform/runtime/SysIo.h"

namespace qvsql {
namespace {

// Which file a path names now; a file replaced under its name is another one.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const std::string& path) {
    struct stat st {};
    FileId id;
    if (::stat(path.c_str(), &st) != 0) return id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

using paradox::FieldType;

bool IsNumeric(FieldType t) {
    switch (t) {
        case FieldType::Short:
        case FieldType::Long:
        case FieldType::AutoInc:
        case FieldType::Number:
        case FieldType::Currency:
            return true;
        default:
            return false;
    }
}

bool IsWritable(FieldType t) {
    switch (t) {
        case FieldType::Alpha:
        case FieldType::Short:
        case FieldType::Long:
        case FieldType::Number:
        case FieldType::Memo:
            return true;
        default:
            return false;
    }
}

std::string QuoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

std::string Dequote(const std::string& s) {
    if (s.size() < 2 || (s.front() != '\'' && s.front() != '"') || s.back() != s.front()) return s;
    const char q = s.front();
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        out += s[i];
        if (s[i] == q && s[i + 1] == q) ++i;
    }
    return out;
}

struct Module {
    std::string directory;
    std::vector<std::string>* restructured;  // the caller's, see RegisterParadoxModule
};

// The rows of one key: the records whose key columns hold given bytes, found by a
// binary search over the records ordered by their first eight key bytes. Built when a
// statement first asks for that set of columns, again whenever the table's rows have
// changed since. Field bytes compare as their values do, so a table kept in key order
// (as the question table is) needs no sorting: one pass builds the index.
struct KeyIndex {
    struct Entry {
        uint64_t prefix;  // the first eight key bytes, big-endian
        uint32_t row;
        bool operator<(const Entry& o) const {
            return prefix != o.prefix ? prefix < o.prefix : row < o.row;
        }
    };
    std::vector<int> columns;  // field numbers, ascending
    uint64_t version = 0;      // the table's Version() that it was built from
    std::vector<Entry> entries;

    // The key bytes of a record, the columns' bytes one after another.
    static size_t KeyOf(const std::vector<paradox::Field>& fields, const std::vector<int>& columns,
                        const uint8_t* record, uint8_t* out) {
        size_t n = 0;
        for (int c : columns) {
            const paradox::Field& f = fields[c];
            std::memcpy(out + n, record + f.offset, f.RecordBytes());
            n += f.RecordBytes();
        }
        return n;
    }
    static uint64_t Prefix(const uint8_t* key, size_t n) {
        uint64_t p = 0;
        for (size_t i = 0; i < 8; ++i) p = p << 8 | (i < n ? key[i] : 0u);
        return p;
    }

    void Build(const paradox::Table& table) {
        const std::vector<paradox::Field>& fields = table.Fields();
        const uint32_t count = static_cast<uint32_t>(table.RecordCount());
        // The record bytes of the prefix, in order.
        int spans[8];
        int taken = 0;
        for (int c : columns)
            for (int i = 0; i < fields[c].RecordBytes() && taken < 8; ++i)
                spans[taken++] = fields[c].offset + i;
        entries.resize(count);
        bool ordered = true;
        uint64_t previous = 0;
        for (uint32_t r = 0; r < count; ++r) {
            const uint8_t* record = table.RawRecord(static_cast<int>(r));
            uint64_t p = 0;
            for (int i = 0; i < taken; ++i) p = p << 8 | record[spans[i]];
            p <<= 8 * (8 - taken);
            entries[r] = {p, r};
            ordered = ordered && p >= previous;
            previous = p;
        }
        if (!ordered) std::sort(entries.begin(), entries.end());
        version = table.Version();
    }

    // The rows whose key bytes are key, in row order.
    void Find(const paradox::Table& table, const uint8_t* key, size_t n,
              std::vector<int>& out) const {
        const uint64_t prefix = Prefix(key, n);
        auto it = std::lower_bound(entries.begin(), entries.end(), Entry{prefix, 0});
        uint8_t have[256 * 17];
        for (; it != entries.end() && it->prefix == prefix; ++it) {
            const int r = static_cast<int>(it->row);
            if (KeyOf(table.Fields(), columns, table.RawRecord(r), have) == n &&
                std::memcmp(have, key, n) == 0)
                out.push_back(r);
        }
    }
};

struct Vtab {
    sqlite3_vtab base{};  // first: SQLite sees only this
    Module* module = nullptr;
    std::string tableName;  // as the statement named it, for messages
    std::string dbPath;
    std::string mbPath;
    std::unique_ptr<paradox::Table> table;
    std::vector<FieldType> types;
    FileId dbId;
    FileId mbId;
    std::vector<KeyIndex> indexes;
    int openCursors = 0;
};

struct EqConstraint {
    int column;
    bool isInt;
    sqlite3_int64 i;
    double d;
};

struct Cursor {
    sqlite3_vtab_cursor base{};
    int row = 0;
    bool none = false;  // a constraint that no row can meet (= NULL)
    std::vector<EqConstraint> eq;
    // Set when a key index chose the rows: they are list[at..].
    bool listed = false;
    std::vector<int> list;
    size_t at = 0;
};

Vtab* AsVtab(sqlite3_vtab* p) {
    return reinterpret_cast<Vtab*>(p);
}
Cursor* AsCursor(sqlite3_vtab_cursor* p) {
    return reinterpret_cast<Cursor*>(p);
}

void SetError(sqlite3_vtab* vtab, const std::string& message) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
}

// Opens the table's files afresh.
bool Reopen(Vtab* v, std::string* error) {
    v->dbId = IdOf(v->dbPath);
    v->mbId = IdOf(v->mbPath);
    v->indexes.clear();
    try {
        v->table = paradox::Table::Open(v->dbPath, true);
    } catch (const Exception& e) {
        *error = e.Message();
        return false;
    }
    return true;
}

bool SameFields(const Vtab* v) {
    const auto& fields = v->table->Fields();
    if (fields.size() != v->types.size()) return false;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].type != v->types[i]) return false;
    return true;
}

// Makes the kept rows those of the file as it is now: a file replaced under its name is
// opened again, else the table reads again only what a change of the file asks for.
bool EnsureCurrent(Vtab* v) {
    std::string error;
    if (!(IdOf(v->dbPath) == v->dbId) || !(IdOf(v->mbPath) == v->mbId)) {
        if (!Reopen(v, &error)) {
            SetError(&v->base, v->tableName + ": " + error);
            return false;
        }
    } else {
        try {
            v->table->Reload();
        } catch (const Exception& e) {
            SetError(&v->base, v->tableName + ": " + e.Message());
            return false;
        }
    }
    if (!SameFields(v)) {
        // The declared columns no longer fit the file: the table must be attached anew.
        if (v->module->restructured) v->module->restructured->push_back(v->tableName);
        SetError(&v->base, v->tableName + ": the table's fields changed since it was opened");
        return false;
    }
    return true;
}

int Construct(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
              char** err) {
    auto* module = static_cast<Module*>(aux);
    if (argc != 4) {
        *err = sqlite3_mprintf("paradox: one argument expected, the table's file name");
        return SQLITE_ERROR;
    }
    const std::string tableName = argv[2];
    const std::string fileName = Dequote(argv[3]);
    if (!IsPlainName(fileName)) {
        *err = sqlite3_mprintf("paradox: '%s' is not a plain file name", fileName.c_str());
        return SQLITE_ERROR;
    }
    auto v = std::make_unique<Vtab>();
    v->module = module;
    v->tableName = tableName;
    v->dbPath = module->directory + "/" + fileName;
    const std::string base =
        EndsWithNoCase(fileName, ".db") ? fileName.substr(0, fileName.size() - 3) : fileName;
    // The .mb that the table opens; without one the usual name is watched, so that one
    // made later is opened.
    const std::string mbPath = paradox::FindMemoFile(v->dbPath);
    v->mbPath = mbPath.empty() ? module->directory + "/" + base + ".mb" : mbPath;
    std::string error;
    if (!Reopen(v.get(), &error)) {
        *err = sqlite3_mprintf("%s: %s", tableName.c_str(), error.c_str());
        return SQLITE_ERROR;
    }

    std::string schema = "CREATE TABLE x(";
    for (const paradox::Field& f : v->table->Fields()) {
        if (!v->types.empty()) schema += ", ";
        v->types.push_back(f.type);
        schema += QuoteIdentifier(f.name) + " " + DeclTypeOf(f.type, f.size);
    }
    schema += ")";
    if (v->types.empty()) {
        *err = sqlite3_mprintf("%s: the table has no fields", tableName.c_str());
        return SQLITE_ERROR;
    }
    int rc = sqlite3_declare_vtab(db, schema.c_str());
    if (rc != SQLITE_OK) {
        *err = sqlite3_mprintf("%s: %s", tableName.c_str(), sqlite3_errmsg(db));
        return rc;
    }
    // These tables write to files outside the database: only a statement's own text
    // may reach them, never a trigger or a view that a schema could hold.
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    *out = &v.release()->base;
    return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* p) {
    delete AsVtab(p);
    return SQLITE_OK;
}

int BestIndex(sqlite3_vtab* p, sqlite3_index_info* info) {
    Vtab* v = AsVtab(p);
    std::string columns;
    int n = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0) continue;
        if (c.iColumn >= static_cast<int>(v->types.size()) || !IsNumeric(v->types[c.iColumn]))
            continue;
        info->aConstraintUsage[i].argvIndex = ++n;
        info->aConstraintUsage[i].omit = 0;
        columns += std::to_string(c.iColumn) + ",";
    }
    const double rows = std::max(1, v->table->RecordCount());
    info->idxNum = n;
    if (n) {
        info->idxStr = sqlite3_mprintf("%s", columns.c_str());
        info->needToFreeIdxStr = 1;
        info->estimatedCost = 10.0 + rows / 100.0 / n;
        info->estimatedRows = 1;
    } else {
        info->estimatedCost = 10.0 + rows;
        info->estimatedRows = static_cast<sqlite3_int64>(rows);
    }
    return SQLITE_OK;
}

int OpenCursor(sqlite3_vtab* p, sqlite3_vtab_cursor** out) {
    *out = &(new Cursor)->base;
    ++AsVtab(p)->openCursors;
    return SQLITE_OK;
}

int CloseCursor(sqlite3_vtab_cursor* p) {
    --AsVtab(p->pVtab)->openCursors;
    delete AsCursor(p);
    return SQLITE_OK;
}

// False only when the row surely fails "column = constraint" as SQLite compares.
bool MayMatch(const TVariant& value, const EqConstraint& c) {
    constexpr double kExact = 9007199254740992.0;  // 2^53: doubles hold every integer up to here
    if (std::holds_alternative<std::monostate>(value)) return false;
    if (const auto* i = std::get_if<int64_t>(&value)) {
        if (c.isInt) return *i == c.i;
        return std::fabs(c.d) > kExact || static_cast<double>(*i) == c.d;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        if (!c.isInt) return *d == c.d;
        return std::fabs(static_cast<double>(c.i)) > kExact || *d == static_cast<double>(c.i);
    }
    return true;
}

bool RowMayMatch(const Cursor* cur, const Vtab* v, int row) {
    for (const EqConstraint& c : cur->eq)
        if (!MayMatch(v->table->Get(row, c.column), c)) return false;
    return true;
}

void SkipToMatch(Cursor* cur, Vtab* v) {
    if (cur->listed) {
        while (cur->at < cur->list.size() && !RowMayMatch(cur, v, cur->list[cur->at])) ++cur->at;
        cur->row = cur->at < cur->list.size() ? cur->list[cur->at] : v->table->RecordCount();
        return;
    }
    const int count = v->table->RecordCount();
    while (cur->row < count && !RowMayMatch(cur, v, cur->row)) ++cur->row;
}

bool IsWhole(FieldType t) {
    return t == FieldType::Short || t == FieldType::Long || t == FieldType::AutoInc;
}

// The key bytes that the whole-number fields' constraints ask for, in column order.
// False when no record can hold them (a fraction, a number beyond the field's range,
// two values for one column): then no row matches.
bool KeyOfConstraints(const Vtab* v, const std::vector<EqConstraint>& eq, std::vector<int>& columns,
                      std::vector<uint8_t>& key) {
    const std::vector<paradox::Field>& fields = v->table->Fields();
    std::vector<std::pair<int, int64_t>> wanted;  // column, value
    for (const EqConstraint& c : eq) {
        if (!IsWhole(fields[c.column].type)) continue;
        int64_t value = c.i;
        if (!c.isInt) {
            if (!(std::fabs(c.d) < 4e9) || std::nearbyint(c.d) != c.d) return false;
            value = static_cast<int64_t>(c.d);
        }
        const int64_t limit = fields[c.column].type == FieldType::Short ? 32767 : 2147483647;
        if (value < -limit || value > limit) return false;
        wanted.emplace_back(c.column, value);
    }
    std::sort(wanted.begin(), wanted.end());
    for (size_t i = 1; i < wanted.size(); ++i)
        if (wanted[i].first == wanted[i - 1].first && wanted[i].second != wanted[i - 1].second)
            return false;
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<uint8_t> record(v->table->GetLayout().recordSize);
    columns.clear();
    key.clear();
    for (const auto& [column, value] : wanted) {
        const paradox::Field& f = fields[column];
        paradox::EncodeField(f, paradox::Value(value), record.data(),
                             v->table->GetLayout().codePage, v->dbPath);
        columns.push_back(column);
        key.insert(key.end(), record.begin() + f.offset,
                   record.begin() + f.offset + f.RecordBytes());
    }
    return true;
}

// The index over these columns, built afresh when the rows changed since.
const KeyIndex& IndexOn(Vtab* v, const std::vector<int>& columns) {
    KeyIndex* index = nullptr;
    for (KeyIndex& k : v->indexes)
        if (k.columns == columns) index = &k;
    if (!index) {
        v->indexes.emplace_back();
        index = &v->indexes.back();
        index->columns = columns;
        index->Build(*v->table);
    } else if (index->version != v->table->Version()) {
        index->Build(*v->table);
    }
    return *index;
}

int Filter(sqlite3_vtab_cursor* p, int, const char* idxStr, int argc, sqlite3_value** argv) {
    Cursor* cur = AsCursor(p);
    Vtab* v = AsVtab(p->pVtab);
    // A statement that reads the table through two cursors (a join of it with itself)
    // sees one state of the file: only a lone cursor brings the rows up to date.
    if (v->openCursors == 1 && !EnsureCurrent(v)) return SQLITE_ERROR;
    cur->row = 0;
    cur->none = false;
    cur->listed = false;
    cur->list.clear();
    cur->at = 0;
    cur->eq.clear();
    const char* s = idxStr ? idxStr : "";
    for (int i = 0; i < argc && *s; ++i) {
        const int column = std::atoi(s);
        s = std::strchr(s, ',');
        s = s ? s + 1 : "";
        switch (sqlite3_value_type(argv[i])) {
            case SQLITE_INTEGER:
                cur->eq.push_back({column, true, sqlite3_value_int64(argv[i]), 0.0});
                break;
            case SQLITE_FLOAT:
                cur->eq.push_back({column, false, 0, sqlite3_value_double(argv[i])});
                break;
            case SQLITE_NULL:
                cur->none = true;
                break;
            default:
                break;  // text or blob: SQLite's own test decides
        }
    }
    std::vector<int> columns;
    std::vector<uint8_t> key;
    if (!cur->none && !KeyOfConstraints(v, cur->eq, columns, key)) cur->none = true;
    if (cur->none) {
        cur->row = v->table->RecordCount();
        return SQLITE_OK;
    }
    if (!columns.empty()) {
        IndexOn(v, columns).Find(*v->table, key.data(), key.size(), cur->list);
        cur->listed = true;
    }
    SkipToMatch(cur, v);
    return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* p) {
    Cursor* cur = AsCursor(p);
    if (cur->listed)
        ++cur->at;
    else
        ++cur->row;
    SkipToMatch(cur, AsVtab(p->pVtab));
    return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* p) {
    return AsCursor(p)->row >= AsVtab(p->pVtab)->table->RecordCount();
}

void ResultOf(sqlite3_context* ctx, const TVariant& value) {
    if (const auto* i = std::get_if<int64_t>(&value)) {
        sqlite3_result_int64(ctx, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        sqlite3_result_double(ctx, *d);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        sqlite3_result_text(ctx, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else if (const auto* b = std::get_if<bool>(&value)) {
        sqlite3_result_int(ctx, *b ? 1 : 0);
    } else {
        sqlite3_result_null(ctx);
    }
}

int Column(sqlite3_vtab_cursor* p, sqlite3_context* ctx, int column) {
    // An UPDATE asks for the columns that it leaves alone this way; xUpdate then
    // sees them as unchanged and writes nothing for them.
    if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;
    Cursor* cur = AsCursor(p);
    const paradox::Table& table = *AsVtab(p->pVtab)->table;
    if (cur->row >= table.RecordCount() || column < 0 ||
        column >= static_cast<int>(table.Fields().size())) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    // A damaged memo fails this value only, with the file's message (see Guarded).
    ResultOf(ctx, table.Get(cur->row, column));
    return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* p, sqlite3_int64* rowid) {
    *rowid = AsCursor(p)->row;
    return SQLITE_OK;
}

// The value to store into a field; false with a message when it does not fit.
bool ToFieldValue(sqlite3_value* in, const paradox::Field& field, paradox::Value* out,
                  std::string* error) {
    int kind = sqlite3_value_type(in);
    if (kind == SQLITE_NULL) {
        *out = std::monostate{};
        return true;
    }
    if (field.type == FieldType::Alpha || field.type == FieldType::Memo) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(in));
        *out = std::string(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(in)));
        return true;
    }
    const auto textOf = [in] {
        const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(in));
        return std::string(t ? t : "");
    };
    if (kind == SQLITE_TEXT || kind == SQLITE_BLOB) kind = sqlite3_value_numeric_type(in);
    if (kind != SQLITE_INTEGER && kind != SQLITE_FLOAT) {
        *error = "field '" + field.name + "' takes a number, not '" + textOf() + "'";
        return false;
    }
    if (field.type == FieldType::Number) {
        *out = sqlite3_value_double(in);
        return true;
    }
    // Short and Long: a whole number within the field's range (the most negative
    // pattern of each stands for an empty field in the file).
    const double asReal = sqlite3_value_double(in);
    const sqlite3_int64 whole = sqlite3_value_int64(in);
    const sqlite3_int64 limit = field.type == FieldType::Short ? 32767 : 2147483647;
    if ((kind == SQLITE_FLOAT && asReal != static_cast<double>(whole)) || whole < -limit ||
        whole > limit) {
        *error = "field '" + field.name + "' takes a whole number from " + std::to_string(-limit) +
                 " to " + std::to_string(limit) + ", not " + textOf();
        return false;
    }
    *out = static_cast<int64_t>(whole);
    return true;
}

int Update(sqlite3_vtab* p, int argc, sqlite3_value** argv, sqlite3_int64*) {
    Vtab* v = AsVtab(p);
    paradox::Table& table = *v->table;
    if (argc == 1) {
        SetError(p, v->tableName + ": rows cannot be deleted");
        return SQLITE_ERROR;
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        SetError(p, v->tableName + ": rows cannot be inserted");
        return SQLITE_ERROR;
    }
    const sqlite3_int64 row = sqlite3_value_int64(argv[0]);
    if (sqlite3_value_type(argv[1]) != SQLITE_INTEGER || sqlite3_value_int64(argv[1]) != row) {
        SetError(p, v->tableName + ": the rowid is the record's position and cannot be changed");
        return SQLITE_ERROR;
    }
    if (row < 0 || row >= table.RecordCount()) {
        SetError(p, v->tableName + ": record " + std::to_string(row) + " no longer exists");
        return SQLITE_ERROR;
    }
    const std::vector<paradox::Field>& fields = table.Fields();
    std::vector<std::pair<int, paradox::Value>> changes;
    for (int i = 0; i + 2 < argc && i < static_cast<int>(fields.size()); ++i) {
        sqlite3_value* in = argv[i + 2];
        if (sqlite3_value_nochange(in)) continue;
        if (!IsWritable(fields[i].type)) {
            SetError(p, v->tableName + ": field '" + fields[i].name +
                            "' cannot be changed by a statement");
            return SQLITE_ERROR;
        }
        paradox::Value value;
        std::string error;
        if (!ToFieldValue(in, fields[i], &value, &error)) {
            SetError(p, v->tableName + ": " + error);
            return SQLITE_ERROR;
        }
        changes.emplace_back(i, std::move(value));
    }
    if (changes.empty()) return SQLITE_OK;
    const int record = static_cast<int>(row);
    if (!table.Writable()) {
        SetError(p, v->tableName + ": the table can only be read");
        return SQLITE_ERROR;
    }
    // A lock call that fails throws, with the file's message.
    if (!table.TryLock(record)) {
        SetError(p, v->tableName + ": Record locked by another user.");
        return SQLITE_ERROR;
    }
    paradox::UnlockGuard unlock(table);
    const uint64_t before = table.Version();
    const bool changedElsewhere = table.RereadRecord(record);
    table.Update(record, changes);
    // An index whose columns this write left alone still holds: carry it on.
    for (KeyIndex& index : v->indexes) {
        if (changedElsewhere || index.version != before) continue;
        bool touched = false;
        for (const auto& change : changes)
            touched = touched || std::find(index.columns.begin(), index.columns.end(),
                                           change.first) != index.columns.end();
        if (!touched) index.version = table.Version();
    }
    return SQLITE_OK;
}

// No exception of any kind may cross SQLite's C frames: every callback runs through
// one of these, which turn a failure into the statement's error.
std::string FailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return std::string("unexpected failure: ") + e.what();
    } catch (...) {
        return "unexpected failure of an unknown kind";
    }
}

template <class Body>
int Guarded(sqlite3_vtab* vtab, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (...) {
        try {
            const std::string text = FailureText(std::current_exception());
            const Vtab* v = AsVtab(vtab);
            SetError(vtab,
                     text.rfind(v->tableName + ": ", 0) == 0 ? text : v->tableName + ": " + text);
        } catch (...) {
            return SQLITE_NOMEM;
        }
        return SQLITE_ERROR;
    }
}

int GuardedConstruct(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
                     char** err) noexcept {
    try {
        return Construct(db, aux, argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (...) {
        try {
            *err = sqlite3_mprintf("%s", FailureText(std::current_exception()).c_str());
        } catch (...) {
            return SQLITE_NOMEM;
        }
        return SQLITE_ERROR;
    }
}

// Create and Connect are different functions, so that the module is not eponymous: no
// table called "paradox" exists without a CREATE VIRTUAL TABLE.
sqlite3_module kModule = {
    /* iVersion    */ 0,
    /* xCreate     */
    [](sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
       char** err) noexcept { return GuardedConstruct(db, aux, argc, argv, out, err); },
    /* xConnect    */
    [](sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
       char** err) noexcept { return GuardedConstruct(db, aux, argc, argv, out, err); },
    /* xBestIndex  */
    [](sqlite3_vtab* p, sqlite3_index_info* info) noexcept {
        return Guarded(p, [&] { return BestIndex(p, info); });
    },
    /* xDisconnect */ Disconnect,
    /* xDestroy    */ Disconnect,
    /* xOpen       */
    [](sqlite3_vtab* p, sqlite3_vtab_cursor** out) noexcept {
        return Guarded(p, [&] { return OpenCursor(p, out); });
    },
    /* xClose      */ CloseCursor,
    /* xFilter     */
    [](sqlite3_vtab_cursor* c, int n, const char* s, int argc, sqlite3_value** argv) noexcept {
        return Guarded(c->pVtab, [&] { return Filter(c, n, s, argc, argv); });
    },
    /* xNext       */
    [](sqlite3_vtab_cursor* c) noexcept { return Guarded(c->pVtab, [&] { return Next(c); }); },
    /* xEof        */ Eof,
    /* xColumn     */
    [](sqlite3_vtab_cursor* c, sqlite3_context* ctx, int column) noexcept {
        try {
            return Column(c, ctx, column);
        } catch (const std::bad_alloc&) {
            sqlite3_result_error_nomem(ctx);
        } catch (...) {
            try {
                sqlite3_result_error(ctx, FailureText(std::current_exception()).c_str(), -1);
            } catch (...) {
                sqlite3_result_error_nomem(ctx);
            }
        }
        return SQLITE_OK;
    },
    /* xRowid      */ Rowid,
    /* xUpdate     */
    [](sqlite3_vtab* p, int argc, sqlite3_value** argv, sqlite3_int64* rowid) noexcept {
        return Guarded(p, [&] { return Update(p, argc, argv, rowid); });
    },
    /* xBegin      */ nullptr,
    /* xSync       */ nullptr,
    /* xCommit     */ nullptr,
    /* xRollback   */ nullptr,
    /* xFindMethod */ nullptr,
    /* xRename     */ nullptr,
    /* xSavepoint  */ nullptr,
    /* xRelease    */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

}  // namespace

int RegisterParadoxModule(sqlite3* db, const std::string& directory,
                          std::vector<std::string>* restructured) {
    return sqlite3_create_module_v2(db, "paradox", &kModule, new Module{directory, restructured},
                                    [](void* p) { delete static_cast<Module*>(p); });
}

std::string FindParadoxFile(const std::string& directory, const std::string& name) {
    if (!IsPlainName(name)) return {};
    std::string found = paradox::FindFileNoCase(directory, name + ".db");
    if (found.empty() && EndsWithNoCase(name, ".db"))
        found = paradox::FindFileNoCase(directory, name);
    return found;
}

namespace {

struct DeclType {
    FieldType type;
    const char* decl;
    TFieldType fieldType;
};

// Alpha is CHAR(n), handled apart; the first entry of a type is the one declared.
constexpr DeclType kDeclTypes[] = {
    {FieldType::Short, "SMALLINT", TFieldType::ftSmallint},
    {FieldType::Long, "INTEGER", TFieldType::ftInteger},
    {FieldType::AutoInc, "AUTOINC INTEGER", TFieldType::ftAutoInc},
    {FieldType::Number, "DOUBLE", TFieldType::ftFloat},
    {FieldType::Currency, "CURRENCY DOUBLE", TFieldType::ftCurrency},
    {FieldType::Bcd, "BCD DOUBLE", TFieldType::ftFloat},
    {FieldType::Logical, "BOOLEAN", TFieldType::ftBoolean},
    {FieldType::Date, "DATE", TFieldType::ftDate},
    {FieldType::Time, "TIME", TFieldType::ftTime},
    {FieldType::Timestamp, "TIMESTAMP", TFieldType::ftDateTime},
    {FieldType::Memo, "MEMO TEXT", TFieldType::ftMemo},
};

}  // namespace

std::string DeclTypeOf(FieldType type, int size) {
    if (type == FieldType::Alpha) return "CHAR(" + std::to_string(size) + ")";
    for (const DeclType& d : kDeclTypes)
        if (d.type == type) return d.decl;
    return "BLOB";
}

TFieldType FieldTypeOfDeclType(const char* declType, int* size) {
    *size = 0;
    if (!declType) return TFieldType::ftUnknown;
    const std::string t = declType;
    if (t.rfind("CHAR(", 0) == 0) {
        *size = std::atoi(t.c_str() + 5);
        return TFieldType::ftString;
    }
    if (t == "BLOB") return TFieldType::ftBlob;
    for (const DeclType& d : kDeclTypes)
        if (t == d.decl) return d.fieldType;
    return TFieldType::ftUnknown;
}

}  // namespace qvsql
