#pragma once
// Paradox table files (.db) with their memo blobs (.mb): read, update in place, delete,
// append, create. Levels 3 to 7 are read; 4, 5 and 7 are written. Unkeyed tables only
// are changed (file type 2); keyed ones are read.
//
// Layout in brief (all header and block numbers little-endian, field values big-endian
// with the top bit flipped so that all-zero bytes mean NULL):
//   header (headerSize bytes): counts, block numbers, field descriptors, names
//   block n at headerSize + (n-1)*blockSize: u16 next, u16 prev, s16 addDataSize,
//     then (addDataSize / recordSize + 1) records back to back
//   memo field: leader bytes, u32 offset|index into the .mb, u32 length, u16 mod number
//
// Every failure throws EDBEngineError whose message names the file. A file that fails
// its checks is never written.
//
// Creating a table for the sample data (the whole write API):
//   paradox::CreateTable("vopros.db", {paradox::Short("A"), paradox::Short("B"),
//                         paradox::Short("C"), paradox::Memo("Vop", 20)}, 1251, 7);
//   auto t = paradox::Table::Open("vopros.db", true);
//   t->Append({int64_t(1), int64_t(1), int64_t(1), std::string("Кто отвечает?")});
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/data/paradox/FileFormat.h"
#include "platform/runtime/Exceptions.h"

namespace paradox {

// Null, whole number (Short, Long, AutoInc, Date as day number with 0001-01-01 = 1,
// Time as milliseconds of the day), real (Number, Currency, Timestamp in milliseconds),
// text (Alpha, Memo; UTF-8) or logical. The same variant as the datasets' TVariant.
using Value = std::variant<std::monostate, int64_t, double, std::string, bool>;

enum class FieldType : uint8_t {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Blob = 0x0D,
    FmtMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoInc = 0x16,
    Bcd = 0x17,
    Bytes = 0x18
};

struct FieldDef {
    std::string name;  // UTF-8
    FieldType type;
    int size;  // the header's size byte: Alpha length, Memo leader + 10, else fixed
};

inline FieldDef Alpha(std::string name, int length) {
    return {std::move(name), FieldType::Alpha, length};
}
inline FieldDef Number(std::string name) {
    return {std::move(name), FieldType::Number, 8};
}
inline FieldDef Short(std::string name) {
    return {std::move(name), FieldType::Short, 2};
}
inline FieldDef Long(std::string name) {
    return {std::move(name), FieldType::Long, 4};
}
inline FieldDef Memo(std::string name, int leader) {
    return {std::move(name), FieldType::Memo, leader + memo::kTail};
}

struct Field : FieldDef {
    int offset = 0;  // in the record
    int RecordBytes() const { return type == FieldType::Bcd ? 17 : size; }
    bool IsBlob() const;  // Memo, Blob, FmtMemo, Ole, Graphic
    // Blob fields: the bytes of the value kept in the record itself.
    int Leader() const { return size - memo::kTail; }
    // Memo and FmtMemo: text whose blob lies in the .mb when longer than the leader.
    bool IsMemo() const { return type == FieldType::Memo || type == FieldType::FmtMemo; }
};

// What the header says, after its checks.
struct Layout {
    int recordSize = 0;
    int headerSize = 0;
    int fileType = 0;
    int blockSize = 0;
    int version = 0;  // byte 0x39
    uint32_t numRecords = 0;
    int usedBlocks = 0, fileBlocks = 0, firstBlock = 0, lastBlock = 0;
    uint32_t autoInc = 0;
    int codePage = 1251;
    std::vector<Field> fields;
    bool HasBlobs() const;
    int Capacity() const { return (blockSize - dblock::kHeader) / recordSize; }
    int64_t BlockOffset(int block) const { return headerSize + int64_t(block - 1) * blockSize; }
};

struct RecordPos {
    int block;  // from 1
    int slot;   // from 0 within the block
};

// Reads a .db file held in memory: checks the header and the block chain and gives the
// live records' places in row order. `name` names the file in messages.
Layout ParseHeader(const uint8_t* data, size_t size, const std::string& name);
std::vector<RecordPos> WalkChain(const Layout& layout, const uint8_t* data, size_t size,
                                 const std::string& name);
inline int64_t RecordOffset(const Layout& l, RecordPos p) {
    return l.BlockOffset(p.block) + dblock::kHeader + int64_t(p.slot) * l.recordSize;
}

// Field values of one record (memo fields give their leader only; see ReadBlob).
Value DecodeField(const Field& f, const uint8_t* record, int codePage);
// Writes `v` into the field's bytes (not for blob fields). Text is converted and cut
// to the field; a whole number out of the type's range or a non-finite real throws.
void EncodeField(const Field& f, const Value& v, uint8_t* record, int codePage,
                 const std::string& name);

struct BlobRef {
    uint32_t offsetIndex = 0;
    uint32_t length = 0;
    uint16_t mod = 0;
};
BlobRef ReadBlobRef(const Field& f, const uint8_t* record);

// Random access to the bytes of a file; tests and the fuzzer use memory.
class Source {
  public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly n bytes at off or throws naming the file.
    virtual void ReadAt(uint64_t off, uint8_t* buf, size_t n) const = 0;
    virtual const std::string& Name() const = 0;
};
class MemorySource : public Source {
  public:
    MemorySource(const uint8_t* data, size_t size, std::string name)
        : data_(data), size_(size), name_(std::move(name)) {}
    uint64_t Size() const override { return size_; }
    void ReadAt(uint64_t off, uint8_t* buf, size_t n) const override;
    const std::string& Name() const override { return name_; }

  private:
    const uint8_t* data_;
    size_t size_;
    std::string name_;
};

// The raw bytes of a blob held in the .mb (ref.length > leader); throws naming the .mb
// when the pointer lies outside it or the blob's block does not describe it.
// `whose` names the record and field in messages.
std::string ReadBlob(const Source& mb, const BlobRef& ref, const std::string& whose = "");

// Decodes every row of a table held in memory (memos fetched from `mb`, which may be
// null when the table has no blob field that needs it). For the fuzzer and checks.
std::vector<std::vector<Value>> ReadAllRows(const uint8_t* db, size_t size, const Source* mb,
                                            const std::string& name);

// The regular file in dir named `name` without regard to ASCII case: the exact name
// wins, else the first match in byte order, so the choice is stable; "" when none.
std::string FindFileNoCase(const std::string& dir, const std::string& name);
// The companion .mb of a .db path: its stem + ".mb" in its folder, by FindFileNoCase,
// as a path in the same form; "" when there is none.
std::string FindMemoFile(const std::string& dbPath);

// Writes a new, empty table (and its .mb when it has a memo field), replacing files of
// those names. codePage 1251, 866, 1252 or 437; level 4, 5 or 7.
void CreateTable(const std::string& path, const std::vector<FieldDef>& fields, int codePage = 1251,
                 int level = 7, int blockSizeKiB = 2);

class MemoFile;

// An open table file. It holds one copy of the file's bytes, in which the records are
// found by their places; values are decoded only when asked for, memos read from the
// .mb only then.
class Table {
  public:
    // wantWrite: open for reading and writing when the files allow it (see Writable).
    static std::unique_ptr<Table> Open(const std::string& path, bool wantWrite);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::string& Path() const { return path_; }
    // Open for writing: both files open read-write and carry a write permission bit
    // (so a 0444 file counts as read-only also for root).
    bool Writable() const { return writable_; }
    const Layout& GetLayout() const { return layout_; }
    const std::vector<Field>& Fields() const { return layout_.fields; }

    // Brings the held bytes up to the file's. When the file's identity, size and times
    // are those of the last read, and that read came after the file's last change by at
    // least one tick of the file system's clock, nothing is read: one fstat. Otherwise
    // the file is read again. True when the held rows changed. On failure the table
    // keeps its previous rows and throws.
    bool Reload();
    // Grows whenever the held rows change (reload, a record read again, an own write).
    uint64_t Version() const { return version_; }
    int RecordCount() const { return int(pos_.size()); }
    const uint8_t* RawRecord(int row) const {
        return image_.data() + RecordOffset(layout_, pos_[row]);
    }
    Value Get(int row, int field) const;
    std::vector<Value> GetRow(int row) const;

    // Record lock seen by other processes (open-file-description lock on the record's
    // bytes). TryLock gives false when another holder has it, and throws when the lock
    // cannot be taken for another reason or the path no longer names the open file.
    bool TryLock(int row);
    void Unlock();
    bool HoldsLock() const { return lockLen_ != 0; }
    // Reads one record again from the file into the held rows; true when it changed.
    bool RereadRecord(int row);
    // Writes the given fields of one record (memos into the .mb first); the other bytes
    // of the record stay as last read.
    void Update(int row, const std::vector<std::pair<int, Value>>& changes);
    //
    // Every change first checks that the path still names the open file, and fails
    // instead of writing into a file that was replaced or removed. A failed change
    // leaves the files as they were, as far as the disk lets it be undone; a memo's new
    // blob is flushed before the record points at it, and the old one freed after.
    void Delete(int row);
    void Append(const std::vector<Value>& values);
    // Many rows under one structure lock and with one read of the file at the end.
    void Append(const std::vector<std::vector<Value>>& rows);

    // What fstat says of a file, as far as a change shows in it.
    struct FileStamp {
        uint64_t dev = 0, ino = 0, size = 0;
        int64_t mtimeNs = 0, ctimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };

  private:
    Table() = default;
    void RequireWritable() const;
    void ReadWholeFile(std::vector<uint8_t>& buf, size_t size) const;
    uint8_t* HeldRecord(int row) { return image_.data() + RecordOffset(layout_, pos_[row]); }
    void CheckSameFile() const;
    MemoFile Memo();
    BlobRef WriteMemo(const Field& f, const Value& v, uint8_t* fieldBytes);
    std::vector<BlobRef> BlobsOf(const uint8_t* record, const std::vector<int>& fields) const;
    void ReleaseBlobs(const std::vector<BlobRef>& refs);
    void Flush();
    void OpenMemo();

    std::string path_;
    std::string mbPath_;
    int fd_ = -1;
    int mbFd_ = -1;
    bool writable_ = false;
    Layout layout_;
    std::vector<uint8_t> image_;  // the file's bytes as last read, with own writes applied
    std::vector<RecordPos> pos_;
    FileStamp stamp_;       // the file as image_ was read from it
    bool trusted_ = false;  // that read came a clock tick after the file's last change
    uint64_t version_ = 0;
    int64_t lockOff_ = 0;
    int64_t lockLen_ = 0;
};

// Releases a table's record lock on leaving the scope, unless Keep() was called.
class UnlockGuard {
  public:
    explicit UnlockGuard(Table& t) : t_(&t) {}
    ~UnlockGuard() {
        if (t_) t_->Unlock();
    }
    void Keep() { t_ = nullptr; }
    UnlockGuard(const UnlockGuard&) = delete;
    UnlockGuard& operator=(const UnlockGuard&) = delete;

  private:
    Table* t_;
};

}  // namespace paradox
