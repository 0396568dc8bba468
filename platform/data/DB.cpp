// Datasets, fields and data sources.
#include "platform/data/DB.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/runtime/SysUtils.h"

namespace {

// FNV-1a over the bytes of the name. The unsigned 32-bit product wraps by design, and reading
// bytes as unsigned char gives UTF-8 names the same hash whether or not char is signed. LookUp and
// IndexField must share this function, or stored slots are never matched.
uint32_t NameHash(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

bool IsNumericType(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftCurrency || t == TFieldType::ftDateTime;
}

bool IsWholeType(TFieldType t) {
    return t == TFieldType::ftSmallint || t == TFieldType::ftInteger ||
           t == TFieldType::ftAutoInc || t == TFieldType::ftDate || t == TFieldType::ftTime;
}

bool IsTextType(TFieldType t) {
    return t == TFieldType::ftString || t == TFieldType::ftMemo;
}

// Accepts the configured decimal separator as well as '.', so with ',' configured both "1,5" and
// "1.5" give 1.5. Leading spaces are skipped, but anything left after the number, even a blank, is
// an error.
double TextToFloat(const std::string& s) {
    std::string t = s;
    char sep = FormatSettings().DecimalSeparator;
    if (sep != '.') std::replace(t.begin(), t.end(), sep, '.');
    const char* b = t.c_str();
    while (*b == ' ') ++b;
    char* end = nullptr;
    // strtod leaves errno alone on success, so a stale ERANGE would otherwise reject a good
    // number.
    errno = 0;
    double v = std::strtod(b, &end);
    // end == b means that no digits were read, which is how empty text fails. Callers that want
    // empty text to mean null must test for it first.
    if (end == b || *end != '\0' || errno == ERANGE)
        throw EConvertError("'" + s + "' is not a valid floating point value");
    return v;
}

std::string ValueToText(const TVariant& v) {
    if (auto i = std::get_if<int64_t>(&v)) return IntToStr(*i);
    if (auto d = std::get_if<double>(&v)) return FloatToStr(*d);
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    return "";
}

}  // namespace

// ---- TField ----

TField::TField(TDataSet* dataSet, std::string name, TFieldType type, int size, int index)
    : dataSet_(dataSet), name_(std::move(name)), type_(type), size_(size), index_(index) {}

// The position check comes before the index because cur_.values is empty when there is no row, and
// index_ would then be out of bounds.
TVariant TField::Value() const {
    const TDataSet* ds = dataSet_;
    if (ds->recNo_ < 0 || ds->recNo_ >= ds->count_) return std::monostate{};
    return ds->cur_.values[index_];
}

TVariant TField::OldValue() const {
    const TDataSet* ds = dataSet_;
    if (ds->recNo_ < 0 || ds->recNo_ >= ds->count_) return std::monostate{};
    return ds->cur_.old[index_];
}

bool TField::IsNull() const {
    return std::holds_alternative<std::monostate>(Value());
}

// Takes what the inline AsFloat did not settle: no current row, null, or a value that is not a
// double. It reads the variant by reference, so text is not copied just to be parsed.
double TField::AsFloatSlow() const {
    const TDataSet* ds = dataSet_;
    if (ds->recNo_ < 0 || ds->recNo_ >= ds->count_) return 0;
    const TVariant& v = ds->cur_.values[index_];
    if (auto i = std::get_if<int64_t>(&v)) return double(*i);
    if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (auto s = std::get_if<std::string>(&v)) return TextToFloat(*s);
    return 0;
}

int64_t TField::AsInteger() const {
    TVariant v = Value();
    if (auto i = std::get_if<int64_t>(&v)) return *i;
    if (auto d = std::get_if<double>(&v)) return RoundToEven(*d);
    if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (auto s = std::get_if<std::string>(&v)) return StrToInt(*s);
    return 0;
}

std::string TField::AsString() const {
    return ValueToText(Value());
}

std::string TField::DisplayText() const {
    return ValueToText(Value());
}

// Converts the value to the storage type of the field before storing it, so a whole number 3 set
// on an ftCurrency field is held as 3.0. That keeps AsFloat on its inline path and lets RowChanged
// compare like with like, since variants holding different alternatives are unequal even for 3 and
// 3.0. Null passes through for every type, and ftBlob and ftUnknown values are stored as given.
void TField::SetValue(const TVariant& v) {
    TDataSet* ds = dataSet_;
    if (ds->state_ != TDataSetState::dsEdit || ds->recNo_ < 0 || ds->recNo_ >= ds->count_)
        ds->Fail("Dataset not in edit or insert mode");
    TVariant c = v;
    if (!std::holds_alternative<std::monostate>(v)) {
        if (IsNumericType(type_)) {
            if (auto i = std::get_if<int64_t>(&v))
                c = double(*i);
            else if (auto b = std::get_if<bool>(&v))
                c = *b ? 1.0 : 0.0;
            else if (auto s = std::get_if<std::string>(&v))
                c = s->empty() ? TVariant() : TVariant(TextToFloat(*s));
        } else if (IsWholeType(type_)) {
            // Reals are rounded rather than truncated. Empty text becomes null here, as it does
            // for numeric and logical fields.
            if (auto d = std::get_if<double>(&v))
                c = int64_t(RoundToEven(*d));
            else if (auto b = std::get_if<bool>(&v))
                c = int64_t(*b ? 1 : 0);
            else if (auto s = std::get_if<std::string>(&v))
                c = s->empty() ? TVariant() : TVariant(int64_t(StrToInt(*s)));
        } else if (IsTextType(type_)) {
            // Text fields keep an empty string as "", distinct from null, so replacing a null with
            // "" counts as a change to the row.
            c = ValueToText(v);
        } else if (type_ == TFieldType::ftBoolean) {
            // Only these exact spellings are accepted; "TRUE", for example, raises EConvertError.
            if (auto s = std::get_if<std::string>(&v)) {
                if (s->empty())
                    c = std::monostate{};
                else if (*s == "True" || *s == "true" || *s == "T" || *s == "1")
                    c = true;
                else if (*s == "False" || *s == "false" || *s == "F" || *s == "0")
                    c = false;
                else
                    throw EConvertError("'" + *s + "' is not a valid boolean value");
            } else if (auto d = std::get_if<double>(&v)) {
                c = *d != 0;
            } else if (auto i = std::get_if<int64_t>(&v)) {
                c = *i != 0;
            }
        }
    }
    // Reached only once conversion has succeeded, so a failed one leaves the row as it was and
    // sends no event. Listeners are told after the store and therefore read the new value.
    ds->cur_.values[index_] = std::move(c);
    ds->NotifyDataEvent(TDataEvent::deRecordChange, this);
}

// ---- TDataSet ----

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
    // SetDataSet(nullptr) calls back into DetachDataSource, which erases from sources_, so the
    // loop needs its own copy.
    for (TDataSource* s : std::vector<TDataSource*>(sources_))
        if (s->DataSet() == this) s->SetDataSet(nullptr);
}

void TDataSet::Fail(const std::string& message) const {
    throw EDatabaseError(Name().empty() ? message : Name() + ": " + message);
}

// state_ stays dsInactive until the fields and the first row have been read. A failure in either
// step is undone here and rethrown, with no event sent, so listeners never see a half-open
// dataset.
void TDataSet::Open() {
    if (Active()) return;
    try {
        DoOpen();
        recNo_ = count_ ? 0 : -1;
        FetchCurrent();
    } catch (...) {
        DoClose();
        ClearFields();
        count_ = 0;
        recNo_ = -1;
        cur_ = Row{};
        throw;
    }
    state_ = TDataSetState::dsBrowse;
    inserting_ = false;
    bof_ = true;
    eof_ = count_ == 0;
    NotifyDataEvent(TDataEvent::deActiveChanged);
}

// An edit in progress is cancelled before DoClose, while the store is still there to release its
// lock. ClearFields destroys the TField objects, so pointers obtained from Fields or FindField
// must not be kept across a close. Listeners are told last, when the dataset already reads as
// closed.
void TDataSet::Close() {
    if (!Active()) return;
    if (state_ == TDataSetState::dsEdit) DoCancel();
    DoClose();
    state_ = TDataSetState::dsInactive;
    inserting_ = false;
    count_ = 0;
    cur_ = Row{};
    ClearFields();
    recNo_ = -1;
    bof_ = eof_ = true;
    NotifyDataEvent(TDataEvent::deActiveChanged);
}

TField* TDataSet::Fields(int index) const {
    if (index < 0 || index >= int(fields_.size())) return nullptr;
    return fields_[index].get();
}

namespace {
bool SameName(const std::string& a, const std::string& b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}
}  // namespace

// Linear probing from the slot given by the low bits of the hash; the mask works because the table
// size is a power of two. The loop has no other bound than an empty slot, which IndexField
// guarantees by filling at most a quarter of the table.
TField* TDataSet::LookUp(const std::string& name) const {
    if (nameIndex_.empty()) return nullptr;
    const uint32_t h = NameHash(name);
    const size_t mask = nameIndex_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const NameSlot& e = nameIndex_[i];
        if (e.index == 0) return nullptr;
        // Equal hashes can belong to different names, so the text decides. The slot holds index +
        // 1, hence the subtraction.
        if (e.hash == h && SameName(fields_[e.index - 1]->FieldName(), name))
            return fields_[e.index - 1].get();
    }
}

TField* TDataSet::FindField(const std::string& name) const {
    // Exact first (the common case), then without regard to case.
    if (TField* f = LookUp(name)) return f;
    auto lower = [](const std::string& s) {
        std::string r = s;
        // The cast matters: tolower is undefined for negative values, which bytes of non-ASCII
        // text can be where char is signed.
        for (char& c : r) c = char(std::tolower((unsigned char)c));
        return r;
    };
    std::string want = lower(name);
    for (const auto& f : fields_)
        if (lower(f->FieldName()) == want) return f.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const std::string& name) const {
    if (TField* f = LookUp(name)) return f;
    Fail("Field '" + name + "' not found");
}

// Expects the field to be in fields_ already, since the size is worked out from its count. Four
// fields need 16 slots; the fifth needs 20, so the table grows to 32. Slots depend on the mask, so
// growing means placing the earlier fields again. They go in by index, so of two fields with the
// same name the first is the one LookUp finds.
void TDataSet::IndexField(int index) {
    size_t want = 16;
    while (want < fields_.size() * 4) want *= 2;  // sparse: most look-ups probe once
    auto put = [&](int i) {
        const uint32_t h = NameHash(fields_[i]->FieldName());
        const size_t mask = nameIndex_.size() - 1;
        size_t at = h & mask;
        while (nameIndex_[at].index) at = (at + 1) & mask;
        nameIndex_[at] = {h, i + 1};
    };
    if (nameIndex_.size() < want) {
        nameIndex_.assign(want, NameSlot{});
        for (int i = 0; i < index; ++i) put(i);
    }
    put(index);
}

void TDataSet::AddField(std::string name, TFieldType type, int size) {
    int index = int(fields_.size());
    fields_.push_back(std::make_unique<TField>(this, std::move(name), type, size, index));
    IndexField(index);
}

void TDataSet::ClearFields() {
    fields_.clear();
    nameIndex_.clear();
}

void TDataSet::NotifyDataEvent(TDataEvent event, TField* field) {
    // A source may detach itself while being told; walk a copy.
    std::vector<TDataSource*> copy = sources_;
    // A listener may also detach or destroy a source that comes later in the copy. Checking the
    // pointer against the live list avoids calling it, and a source attached meanwhile is not told
    // of this event.
    for (TDataSource* s : copy)
        if (std::find(sources_.begin(), sources_.end(), s) != sources_.end())
            s->Notify(event, field);
}

// Leaving a row that is being edited posts a changed row and drops an unchanged one.
static bool RowChanged(const std::vector<TVariant>& a, const std::vector<TVariant>& b) {
    return a != b;
}

void TDataSet::FetchCurrent() {
    if (recNo_ < 0 || recNo_ >= count_) {
        cur_ = Row{};
        return;
    }
    try {
        DoFetch(recNo_, cur_);
    } catch (...) {
        // The nulls are sized to the fields because recNo_ still points at a row: TField would
        // index an empty vector otherwise. Both copies match, so the row does not count as
        // changed.
        cur_.values.assign(fields_.size(), TVariant());
        cur_.old = cur_.values;
        throw;
    }
}

// Ends any edit, reads the target row, then moves. Asking for the row already current returns
// early, which leaves an edit open and sends no event. If Post throws, the cursor stays on the row
// with the edit intact.
void TDataSet::SetRecNo(int index) {
    if (!Active()) Fail("Cannot perform this operation on a closed dataset");
    if (count_ == 0) return;
    index = std::clamp(index, 0, count_ - 1);
    if (index == recNo_) return;
    if (state_ == TDataSetState::dsEdit) {
        if (RowChanged(cur_.values, cur_.old))
            Post();
        else
            Cancel();
    }
    // The row is read before the cursor moves, so that a row that cannot be read
    // leaves the cursor where it was.
    DoFetch(index, spare_);  // into the buffers of a row left before
    // Runs while recNo_ and cur_ still describe the row being left. The swap then makes the
    // fetched row current and keeps the old buffers for the next move.
    if (recNo_ >= 0 && recNo_ < count_) DoLeave(recNo_, cur_);
    std::swap(cur_, spare_);
    recNo_ = index;
    bof_ = eof_ = false;
    NotifyDataEvent(TDataEvent::deDataSetScroll);
}

// The flags are set after SetRecNo because it clears both of them.
void TDataSet::First() {
    if (!Active()) Fail("Cannot perform this operation on a closed dataset");
    if (count_) SetRecNo(0);
    bof_ = true;
    eof_ = count_ == 0;
}

// Eof is set only by trying to pass the last row. With three rows, the call on row 2 finds 2 + 1 <
// 3 false and sets it, so a loop testing Eof before each Next still handles that row. An empty
// dataset, with recNo_ at -1, takes the same branch.
void TDataSet::Next() {
    if (!Active()) Fail("Cannot perform this operation on a closed dataset");
    if (recNo_ + 1 < count_) {
        SetRecNo(recNo_ + 1);
        bof_ = false;
        eof_ = false;
    } else {
        eof_ = true;
    }
}

void TDataSet::Prior() {
    if (!Active()) Fail("Cannot perform this operation on a closed dataset");
    if (recNo_ > 0) {
        SetRecNo(recNo_ - 1);
        bof_ = false;
        eof_ = false;
    } else {
        bof_ = true;
    }
}

void TDataSet::Last() {
    if (!Active()) Fail("Cannot perform this operation on a closed dataset");
    if (count_) SetRecNo(count_ - 1);
    eof_ = true;
    bof_ = count_ == 0;
}

TVariant TDataSet::ValueAt(int row, int field) const {
    if (row < 0 || row >= count_ || field < 0 || field >= int(fields_.size()))
        return std::monostate{};
    // The current row is answered from cur_, so unsaved changes show here while other rows come
    // from the store.
    if (row == recNo_) return cur_.values[field];
    try {
        return DoValueAt(row, field);
    } catch (const Exception&) {
        return std::monostate{};  // the row tells why when it becomes current
    }
}

// General fallback that reads a whole row for one value; a subclass with cheaper access to single
// fields overrides it.
TVariant TDataSet::DoValueAt(int row, int field) const {
    Row r;
    DoFetch(row, r);
    return r.values[field];
}

void TDataSet::Edit() {
    if (!Active()) Fail("Cannot perform this operation on a closed dataset");
    if (state_ == TDataSetState::dsEdit) return;
    if (count_ == 0) {
        // Editing an empty dataset starts a new row, which Post adds.
        cur_ = {std::vector<TVariant>(fields_.size()), std::vector<TVariant>(fields_.size())};
        count_ = 1;
        recNo_ = 0;
        // Set before DoEdit so that the hook can tell a new row from one in the store, as TTable
        // does to skip locking. If the hook throws, the dataset goes back to empty.
        inserting_ = true;
        try {
            DoEdit();
        } catch (...) {
            cur_ = Row{};
            count_ = 0;
            recNo_ = -1;
            inserting_ = false;
            throw;
        }
    } else {
        DoEdit();
    }
    state_ = TDataSetState::dsEdit;
    bof_ = eof_ = false;
    NotifyDataEvent(TDataEvent::deUpdateState);
}

void TDataSet::Post() {
    if (!Active()) Fail("Cannot perform this operation on a closed dataset");
    if (state_ != TDataSetState::dsEdit) return;
    DoPost();  // throws: stays editing with the value (and the lock)
    // Taken after DoPost because the hook may replace values with what was really stored, such as
    // text cut to the field size. That result becomes the baseline for the next change test.
    cur_.old = cur_.values;
    inserting_ = false;
    state_ = TDataSetState::dsBrowse;
    NotifyDataEvent(TDataEvent::deUpdateState);
}

// Does nothing unless editing, so it may be called on a closed dataset. The second event is what
// tells controls to read the restored values again.
void TDataSet::Cancel() {
    if (state_ != TDataSetState::dsEdit) return;
    DoCancel();
    if (inserting_) {
        // The new row was the only one.
        count_ = 0;
        recNo_ = -1;
        cur_ = Row{};
        inserting_ = false;
        eof_ = bof_ = true;
    } else {
        cur_.values = cur_.old;
    }
    state_ = TDataSetState::dsBrowse;
    NotifyDataEvent(TDataEvent::deUpdateState);
    NotifyDataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Delete() {
    if (!Active()) Fail("Cannot perform this operation on a closed dataset");
    if (state_ == TDataSetState::dsEdit && inserting_) {
        Cancel();
        return;
    }
    if (count_ == 0) Fail("Cannot perform this operation on an empty dataset");
    // The hook releases the lock of the edit first, since DoDelete may take its own.
    if (state_ == TDataSetState::dsEdit) {
        DoCancel();
        cur_.values = cur_.old;
        state_ = TDataSetState::dsBrowse;
        NotifyDataEvent(TDataEvent::deUpdateState);
    }
    DoDelete();
    // Otherwise the index stays and now names the row that followed. Deleting row 4 of five leaves
    // count_ at 4 and moves to row 3; deleting the only row gives -1, the value for no row.
    if (recNo_ >= count_) recNo_ = count_ - 1;
    bof_ = recNo_ <= 0;
    eof_ = count_ == 0;
    try {
        FetchCurrent();
    } catch (...) {
        // The row is gone even if its successor cannot be read, so listeners must hear of it
        // before the error goes on.
        NotifyDataEvent(TDataEvent::deDataSetChange);
        throw;
    }
    NotifyDataEvent(TDataEvent::deDataSetChange);
}

// A changed or new row is posted before the re-read, which would otherwise discard it. The cursor
// keeps its index, not its record: at row 7 with five rows left it lands on 4, and rows added
// elsewhere before it shift what it shows.
void TDataSet::Refresh() {
    if (!Active()) Fail("Cannot perform this operation on a closed dataset");
    if (state_ == TDataSetState::dsEdit) {
        if (inserting_ || RowChanged(cur_.values, cur_.old))
            Post();
        else
            Cancel();
    }
    DoRefresh();
    if (count_ == 0)
        recNo_ = -1;
    else
        recNo_ = std::clamp(recNo_, 0, count_ - 1);
    if (count_ == 0) bof_ = eof_ = true;
    try {
        FetchCurrent();
    } catch (...) {
        NotifyDataEvent(TDataEvent::deDataSetChange);
        throw;
    }
    NotifyDataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::AttachDataSource(TDataSource* ds) {
    if (std::find(sources_.begin(), sources_.end(), ds) == sources_.end()) sources_.push_back(ds);
}

void TDataSet::DetachDataSource(TDataSource* ds) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), ds), sources_.end());
}

// ---- TDataLink, TDataSource ----

TDataLink::~TDataLink() {
    if (source_) source_->RemoveLink(this);
}

// Leaves the old source before joining the new one, so a link is registered with one source at a
// time. No event is sent on joining; the link has to read the current state itself.
void TDataLink::SetDataSource(TDataSource* source) {
    if (source_ == source) return;
    if (source_) source_->RemoveLink(this);
    source_ = source;
    if (source_) source_->AddLink(this);
}

TDataSource::~TDataSource() {
    if (dataSet_) dataSet_->DetachDataSource(this);
    // Each call removes the link from links_ through RemoveLink, hence the copy. Afterwards no
    // link points at the destroyed source.
    for (TDataLink* l : std::vector<TDataLink*>(links_)) l->SetDataSource(nullptr);
}

// Links get deActiveChanged whether the new dataset is open, closed or null, so a handler must
// check DataSet() before using it.
void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet_ == dataSet) return;
    if (dataSet_) dataSet_->DetachDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AttachDataSource(this);
    Notify(TDataEvent::deActiveChanged, nullptr);
}

// Failures of the dataset's Edit, such as a record locked elsewhere, reach the caller as
// exceptions; false means closed, no dataset, or browsing with AutoEdit off.
bool TDataSource::Edit() {
    if (!dataSet_ || !dataSet_->Active()) return false;
    if (dataSet_->State() == TDataSetState::dsBrowse && autoEdit_) dataSet_->Edit();
    return dataSet_->State() == TDataSetState::dsEdit;
}

void TDataSource::AddLink(TDataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

// Same guard as in NotifyDataEvent: a handler may remove links, itself included, and removed ones
// are skipped.
void TDataSource::Notify(TDataEvent event, TField* field) {
    std::vector<TDataLink*> copy = links_;
    for (TDataLink* l : copy)
        if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->DataEvent(event, field);
}
