// The Paradox table dataset: the file's records held once, by the file layer; a row's
// values decoded when the cursor comes onto it; one record re-read and locked on Edit,
// one record written on Post.
#include <sys/stat.h>

#include <cstring>

#include "platform/data/DB.h"
#include "platform/data/paradox/Paradox.h"
#include "platform/runtime/SysUtils.h"

namespace {

TFieldType MapType(paradox::FieldType t) {
    using P = paradox::FieldType;
    switch (t) {
        case P::Alpha:
            return TFieldType::ftString;
        case P::Short:
            return TFieldType::ftSmallint;
        case P::Long:
            return TFieldType::ftInteger;
        case P::AutoInc:
            return TFieldType::ftAutoInc;
        case P::Number:
            return TFieldType::ftFloat;
        case P::Currency:
            return TFieldType::ftCurrency;
        case P::Logical:
            return TFieldType::ftBoolean;
        case P::Date:
            return TFieldType::ftDate;
        case P::Time:
            return TFieldType::ftTime;
        case P::Timestamp:
            return TFieldType::ftDateTime;
        case P::Memo:
        case P::FmtMemo:
            return TFieldType::ftMemo;
        case P::Blob:
        case P::Ole:
        case P::Graphic:
            return TFieldType::ftBlob;
        default:
            return TFieldType::ftUnknown;
    }
}

int FieldSize(const paradox::Field& f) {
    if (f.type == paradox::FieldType::Alpha) return f.size;
    if (f.IsBlob()) return f.Leader();
    return 0;
}

bool Exists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

[[noreturn]] void RecordLocked() {
    throw EDBEngineError("Record locked by another user.");
}

}  // namespace

struct TTable::Impl {
    std::unique_ptr<paradox::Table> file;
    // The last rows decoded, while the file's rows stay as they were: a cursor that goes
    // over the same few rows again (the profile window reads seven rows five times)
    // decodes each once. A few rows only, so that the table keeps one copy of the file.
    struct Decoded {
        int row = -1;
        uint64_t version = 0;
        std::vector<TVariant> values;
    };
    static constexpr size_t kDecoded = 16;
    mutable Decoded decoded[kDecoded];

    const std::vector<TVariant>& Values(int row) const {
        Decoded& d = decoded[size_t(row) % kDecoded];
        if (d.row != row || d.version != file->Version()) {
            d.row = -1;
            d.values = file->GetRow(row);
            d.row = row;
            d.version = file->Version();
        }
        return d.values;
    }
};

TTable::TTable(TComponent* owner) : TDataSet(owner), impl_(std::make_unique<Impl>()) {}

TTable::~TTable() {
    // Release the file and its locks; the base destructor cannot call DoClose.
    impl_->file.reset();
}

void TTable::SetTableName(const std::string& path) {
    if (Active()) Fail("Cannot perform this operation on an open dataset");
    tableName_ = path;
}

void TTable::SetDatabaseName(const std::string& dir) {
    if (Active()) Fail("Cannot perform this operation on an open dataset");
    databaseName_ = dir;
}

bool TTable::CanModify() const {
    return Active() && !readOnly_ && impl_->file && impl_->file->Writable();
}

void TTable::DoOpen() {
    std::string path = NativePath(tableName_);
    if (!databaseName_.empty() && (path.empty() || path[0] != '/')) {
        std::string dir = NativePath(databaseName_);
        path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + path;
    }
    // A name without extension means the .db of that name.
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.find('.') == std::string::npos && !Exists(path)) path += ".db";

    impl_->file = paradox::Table::Open(path, !readOnly_);
    ClearFields();
    for (const paradox::Field& f : impl_->file->Fields())
        AddField(f.name, MapType(f.type), FieldSize(f));
    count_ = impl_->file->RecordCount();
}

void TTable::DoClose() {
    impl_->file.reset();
}

void TTable::DoFetch(int row, Row& out) const {
    out.values = impl_->Values(row);
    out.old = out.values;
}

TVariant TTable::DoValueAt(int row, int field) const {
    return impl_->file->Get(row, field);
}

void TTable::DoEdit() {
    if (!CanModify()) Fail("Cannot modify a read-only dataset");
    if (inserting_) return;  // a new row: nothing in the file to lock yet
    paradox::Table& f = *impl_->file;
    if (recNo_ >= f.RecordCount()) Fail("Record/key deleted");
    if (!f.TryLock(recNo_)) RecordLocked();
    paradox::UnlockGuard unlock(f);
    // Take the row as it is in the file now, so that a writer elsewhere keeps its values.
    if (f.RereadRecord(recNo_)) DoFetch(recNo_, cur_);
    unlock.Keep();  // held until the post
}

void TTable::RefreshRecord() {
    paradox::Table* f = impl_->file.get();
    if (State() != TDataSetState::dsBrowse || !f || recNo_ < 0 || recNo_ >= f->RecordCount())
        return;
    try {
        if (!f->RereadRecord(recNo_)) return;
    } catch (const Exception&) {
        return;  // the row as last read; a write that follows reports the file's state
    }
    DoFetch(recNo_, cur_);
    NotifyDataEvent(TDataEvent::deRecordChange);
}

void TTable::DoPost() {
    paradox::Table& f = *impl_->file;
    Row& row = cur_;
    if (inserting_) {
        f.Append(row.values);
        // The new row is the last of the file; take the rows afresh.
        DoRefresh();
        recNo_ = count_ - 1;
        FetchCurrent();
        return;
    }
    std::vector<std::pair<int, paradox::Value>> changes;
    for (int i = 0; i < int(row.values.size()); ++i)
        if (row.values[i] != row.old[i]) changes.emplace_back(i, row.values[i]);
    if (!changes.empty()) {
        f.Update(recNo_, changes);
        // Show what the file holds (text cut to the field, unmappable characters).
        for (const auto& c : changes) row.values[c.first] = f.Get(recNo_, c.first);
    }
    f.Unlock();
}

void TTable::DoCancel() {
    if (impl_->file) impl_->file->Unlock();
}

void TTable::DoDelete() {
    if (!CanModify()) Fail("Cannot modify a read-only dataset");
    paradox::Table& f = *impl_->file;
    if (recNo_ >= f.RecordCount()) Fail("Record/key deleted");
    if (!f.TryLock(recNo_)) RecordLocked();
    {
        paradox::UnlockGuard unlock(f);
        f.Delete(recNo_);
    }
    // The delete read the file again.
    count_ = f.RecordCount();
}

void TTable::DoRefresh() {
    paradox::Table& f = *impl_->file;
    f.Reload();
    if (int(f.Fields().size()) != FieldCount())
        throw EDBEngineError("The table's structure has changed.\nFile: " + f.Path());
    count_ = f.RecordCount();
}
