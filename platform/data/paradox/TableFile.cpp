// The file side of a Paradox table: opening, re-reading, record locks, in-place update,
// delete, append, memo blobs in the .mb, and creating new tables.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "platform/data/paradox/CodePage.h"
#include "platform/data/paradox/Internal.h"
#include "platform/data/paradox/Paradox.h"
#include "platform/runtime/SysIo.h"

namespace paradox {
namespace {

using namespace mb;

std::string ErrnoText(int e) {
    return std::strerror(e);
}

// ASCII only: the locale must not decide which file a name means.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool HasWriteBit(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Opens read-write when asked and allowed, else read-only; -1 with errno on failure.
int OpenFile(const std::string& path, bool wantWrite, bool& writable) {
    writable = false;
    if (wantWrite) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            writable = HasWriteBit(fd);
            return fd;
        }
        if (errno != EACCES && errno != EROFS && errno != EPERM && errno != ETXTBSY) return -1;
    }
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

void WriteAll(int fd, const void* p, size_t n, int64_t off, const std::string& name) {
    if (int e = sysio::PWriteFull(fd, p, n, off_t(off)))
        Fail("Cannot write the file: " + ErrnoText(e), name);
}

// Whether path still names the file open as fd (not replaced by a rename, not removed).
bool SameFile(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The header's bytes, locked while the block structure or the .mb changes. Record
// locks lie after the header, so the two never overlap.
class StructureLock {
  public:
    StructureLock(int fd, int headerSize, const std::string& path) : fd_(fd), len_(headerSize) {
        if (int e = sysio::SetLock(fd_, F_WRLCK, 0, len_, true))
            Fail("Cannot lock the table: " + ErrnoText(e), path);
    }
    // A failed unlock leaves the lock until the file is closed; what was written stays.
    ~StructureLock() { sysio::SetLock(fd_, F_UNLCK, 0, len_, false); }
    StructureLock(const StructureLock&) = delete;
    StructureLock& operator=(const StructureLock&) = delete;

  private:
    int fd_;
    off_t len_;
};

// Writes into a file and remembers what was there, so that a failure part way
// through a change of several places can put them back.
class UndoLog {
  public:
    UndoLog(int fd, const std::string& path) : fd_(fd), path_(path) {
        struct stat st {};
        if (fstat(fd_, &st) != 0) Fail("Cannot read the table: " + ErrnoText(errno), path_);
        size_ = st.st_size;
    }
    void Write(const void* p, size_t n, int64_t off) {
        Saved s{off, std::vector<uint8_t>(n)};
        size_t got = 0;
        if (int e = sysio::PReadFull(fd_, s.bytes.data(), n, off_t(off), got))
            Fail("Cannot read the table: " + ErrnoText(e), path_);
        s.bytes.resize(got);
        saved_.push_back(std::move(s));
        WriteAll(fd_, p, n, off, path_);
    }
    // True when the file is as it was before the first write.
    bool Rollback() noexcept {
        bool ok = true;
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            // A write that failed before it changed anything needs no undoing.
            std::vector<uint8_t> now(it->bytes.size());
            size_t got = 0;
            if (sysio::PReadFull(fd_, now.data(), now.size(), off_t(it->off), got) == 0 &&
                got == now.size() && now == it->bytes)
                continue;
            if (sysio::PWriteFull(fd_, it->bytes.data(), it->bytes.size(), off_t(it->off)) != 0)
                ok = false;
        }
        struct stat st {};
        if (fstat(fd_, &st) == 0 && st.st_size > size_ && sysio::Ftruncate(fd_, size_) != 0)
            ok = false;
        saved_.clear();
        return ok;
    }

  private:
    struct Saved {
        int64_t off;
        std::vector<uint8_t> bytes;
    };
    int fd_;
    const std::string& path_;
    off_t size_ = 0;
    std::vector<Saved> saved_;
};

}  // namespace

std::string FindFileNoCase(const std::string& dir, const std::string& name) {
    auto isFile = [&](const std::string& entry) {
        struct stat st {};
        return stat((dir + "/" + entry).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    if (isFile(name)) return name;
    std::vector<std::string> found;
    const std::string want = Lower(name);
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (Lower(e->d_name) == want) found.push_back(e->d_name);
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    for (const std::string& f : found)
        if (isFile(f)) return f;
    return {};
}

std::string FindMemoFile(const std::string& dbPath) {
    size_t slash = dbPath.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : dbPath.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? dbPath : dbPath.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    std::string found = FindFileNoCase(dir, stem + ".mb");
    if (found.empty()) return {};
    return slash == std::string::npos ? found : dbPath.substr(0, slash + 1) + found;
}

std::unique_ptr<Table> Table::Open(const std::string& path, bool wantWrite) {
    std::unique_ptr<Table> t(new Table());
    t->path_ = path;
    bool w = false;
    t->fd_ = OpenFile(path, wantWrite, w);
    if (t->fd_ < 0) {
        if (errno == ENOENT || errno == ENOTDIR) Fail("Table does not exist", path);
        Fail("Cannot open the table: " + ErrnoText(errno), path);
    }
    struct stat st {};
    if (fstat(t->fd_, &st) != 0 || !S_ISREG(st.st_mode))
        Fail("Not a Paradox table: not a regular file", path);
    t->writable_ = w;
    t->Reload();
    if (t->layout_.HasBlobs()) t->OpenMemo();
    if (t->layout_.fileType != 2) t->writable_ = false;  // keyed: its index would go stale
    return t;
}

Table::~Table() {
    if (mbFd_ >= 0) close(mbFd_);
    if (fd_ >= 0) close(fd_);  // closing drops this description's locks
}

void Table::OpenMemo() {
    if (mbFd_ >= 0) return;
    std::string p = FindMemoFile(path_);
    if (p.empty()) return;
    bool w = false;
    int fd = OpenFile(p, writable_, w);
    if (fd < 0) Fail("Cannot open the blob file: " + ErrnoText(errno), p);
    mbFd_ = fd;
    mbPath_ = p;
    if (!w) writable_ = false;
}

void Table::ReadWholeFile(std::vector<uint8_t>& buf, size_t size) const {
    // One read in the usual case: one byte more than the file's size shows a file that
    // grew meanwhile.
    if (int e = sysio::PReadAll(fd_, buf, size + 1))
        Fail("Cannot read the table: " + ErrnoText(e), path_);
}

namespace {

int64_t Nanoseconds(const timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

bool Table::Reload() {
    // The clock that stamps file changes, read before the stat: a change after it
    // carries this time or a later one.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    struct stat st {};
    if (fstat(fd_, &st) != 0) Fail("Cannot read the table: " + ErrnoText(errno), path_);
    const FileStamp stamp{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                          Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
    if (trusted_ && stamp == stamp_) return false;
    // A file changed within the current tick may change again with the same stamp, so
    // this read proves nothing about later ones until the clock has moved on.
    const bool trusted = std::max(stamp.mtimeNs, stamp.ctimeNs) < Nanoseconds(now);
    std::vector<uint8_t> file;
    ReadWholeFile(file, size_t(st.st_size));
    if (!image_.empty() && file == image_) {
        stamp_ = stamp;
        trusted_ = trusted;
        return false;
    }
    const uint8_t* d = file.data();
    // An unchanged header needs no new parse.
    const bool sameHeader = !image_.empty() && file.size() >= size_t(layout_.headerSize) &&
                            std::memcmp(d, image_.data(), layout_.headerSize) == 0;
    Layout parsed;
    if (!sameHeader) parsed = ParseHeader(d, file.size(), path_);
    std::vector<RecordPos> pos = WalkChain(sameHeader ? layout_ : parsed, d, file.size(), path_);
    if (!sameHeader) layout_ = std::move(parsed);
    pos_ = std::move(pos);
    image_ = std::move(file);
    stamp_ = stamp;
    trusted_ = trusted;
    ++version_;
    return true;
}

Value Table::Get(int row, int field) const {
    const Field& f = layout_.fields[field];
    const uint8_t* rec = RawRecord(row);
    if (f.IsMemo()) {
        BlobRef r = ReadBlobRef(f, rec);
        if (r.length > uint32_t(f.Leader())) {
            const std::string whose =
                "record " + std::to_string(row + 1) + ", field '" + f.name + "'";
            if (mbFd_ < 0) Fail("Blob file not found (the memo of " + whose + " needs it)", path_);
            MemoFile mb(mbFd_, mbPath_);
            return ToUtf8(ReadBlob(mb, r, whose), layout_.codePage);
        }
    }
    return DecodeField(f, rec, layout_.codePage);
}

std::vector<Value> Table::GetRow(int row) const {
    std::vector<Value> v;
    v.reserve(layout_.fields.size());
    for (int i = 0; i < int(layout_.fields.size()); ++i) v.push_back(Get(row, i));
    return v;
}

bool Table::TryLock(int row) {
    Unlock();
    if (!writable_) return false;
    CheckSameFile();
    const int64_t off = RecordOffset(layout_, pos_[row]);
    const int e = sysio::SetLock(fd_, F_WRLCK, off_t(off), layout_.recordSize, false);
    if (e == EAGAIN || e == EACCES) return false;  // another holder has it
    if (e) Fail("Cannot lock the record: " + ErrnoText(e), path_);
    lockOff_ = off;
    lockLen_ = layout_.recordSize;
    return true;
}

void Table::Unlock() {
    if (lockLen_ == 0) return;
    // A failed unlock leaves the lock until the file is closed; what was written stays.
    sysio::SetLock(fd_, F_UNLCK, off_t(lockOff_), off_t(lockLen_), false);
    lockLen_ = 0;
}

void Table::CheckSameFile() const {
    if (!SameFile(fd_, path_))
        Fail(
            "The table was replaced or removed while the program had it open, so nothing "
            "was written to it. Start the program again to work with the file now there",
            path_);
}

bool Table::RereadRecord(int row) {
    uint8_t buf[0x10000];
    const size_t n = size_t(layout_.recordSize);
    size_t got = 0;
    int e = sysio::PReadFull(fd_, buf, n, off_t(RecordOffset(layout_, pos_[row])), got);
    if (e) Fail("Cannot read the table: " + ErrnoText(e), path_);
    if (got < n)
        Fail(
            "Corrupt table: record " + std::to_string(row + 1) + " lies beyond the end of the file",
            path_);
    uint8_t* held = HeldRecord(row);
    if (std::memcmp(held, buf, layout_.recordSize) == 0) return false;
    std::memcpy(held, buf, layout_.recordSize);
    ++version_;
    return true;
}

void Table::RequireWritable() const {
    if (!writable_) Fail("Table is read only", path_);
}

MemoFile Table::Memo() {
    OpenMemo();
    if (mbFd_ < 0) {
        // A table created elsewhere without its .mb: start one next to it.
        const std::string p = NewMemoPath(path_);
        CreateMemoFile(p);
        OpenMemo();
        if (mbFd_ < 0) Fail("Cannot create the blob file", p);
    }
    if (!SameFile(mbFd_, mbPath_))
        Fail(
            "The blob file was replaced or removed while the program had it open, so "
            "nothing was written. Start the program again to work with the file now there",
            mbPath_);
    return MemoFile(mbFd_, mbPath_);
}

void Table::ReleaseBlobs(const std::vector<BlobRef>& refs) {
    if (refs.empty() || mbFd_ < 0) return;
    MemoFile mb(mbFd_, mbPath_);
    for (const BlobRef& r : refs) mb.Release(r);
}

void Table::Flush() {
    if (int e = sysio::Fdatasync(fd_)) Fail("Cannot write the table: " + ErrnoText(e), path_);
}

// Puts a memo's text into its field bytes: in the leader when it fits, else as a new
// blob in the .mb, flushed before the field points at it. Gives the new blob (offset 0
// when none).
BlobRef Table::WriteMemo(const Field& f, const Value& v, uint8_t* fb) {
    const std::string* text = std::get_if<std::string>(&v);
    if (!text && !std::holds_alternative<std::monostate>(v))
        Fail("Invalid value for field '" + f.name + "': not a text", path_);
    const std::string bytes = text ? FromUtf8(*text, layout_.codePage) : std::string();
    if (bytes.size() > 0xFFFF0000u) Fail("The text for field '" + f.name + "' is too long", path_);
    const int leader = f.Leader();
    std::memset(fb, 0, f.size);
    std::memcpy(fb, bytes.data(), std::min(bytes.size(), size_t(leader)));
    BlobRef ref{0, uint32_t(bytes.size()), 0};
    if (bytes.size() > size_t(leader)) ref = Memo().Store(bytes);
    if (ref.length == 0) return ref;
    Put32(fb + leader + memo::kOffsetIndex, ref.offsetIndex);
    Put32(fb + leader + memo::kLength, ref.length);
    Put16(fb + leader + memo::kMod, ref.mod);
    return ref;
}

// The blobs of a record's memos that lie in the .mb.
std::vector<BlobRef> Table::BlobsOf(const uint8_t* rec, const std::vector<int>& fields) const {
    std::vector<BlobRef> out;
    for (int i : fields) {
        const Field& f = layout_.fields[i];
        if (!f.IsBlob()) continue;
        BlobRef r = ReadBlobRef(f, rec);
        if (r.length > uint32_t(f.Leader()) && r.offsetIndex != 0) out.push_back(r);
    }
    return out;
}

void Table::Update(int row, const std::vector<std::pair<int, Value>>& changes) {
    RequireWritable();
    if (row < 0 || row >= RecordCount()) Fail("Record out of range", path_);
    CheckSameFile();
    const std::vector<uint8_t> was(RawRecord(row), RawRecord(row) + layout_.recordSize);
    std::vector<uint8_t> rec = was;
    // Check every plain value before anything is written.
    std::vector<int> memos;
    for (const auto& [i, v] : changes) {
        const Field& f = layout_.fields.at(i);
        if (f.IsMemo())
            memos.push_back(i);
        else
            EncodeField(f, v, rec.data(), layout_.codePage, path_);
    }
    std::optional<StructureLock> lock;
    std::vector<BlobRef> made;
    if (!memos.empty()) {
        lock.emplace(fd_, layout_.headerSize, path_);
        try {
            for (const auto& [i, v] : changes) {
                const Field& f = layout_.fields[i];
                if (!f.IsMemo()) continue;
                BlobRef r = WriteMemo(f, v, rec.data() + f.offset);
                if (r.offsetIndex) made.push_back(r);
            }
        } catch (...) {
            ReleaseBlobs(made);
            throw;
        }
    }
    const std::vector<BlobRef> old = BlobsOf(was.data(), memos);
    UndoLog log(fd_, path_);
    try {
        log.Write(rec.data(), rec.size(), RecordOffset(layout_, pos_[row]));
        // Before the old blobs' space can be taken again, the record must be on disk
        // pointing elsewhere.
        if (!old.empty()) Flush();
    } catch (...) {
        // The record as it was; then no record points at the new blobs.
        if (log.Rollback()) ReleaseBlobs(made);
        throw;
    }
    ReleaseBlobs(old);
    std::memcpy(HeldRecord(row), rec.data(), rec.size());
    ++version_;
}

void Table::Delete(int row) {
    RequireWritable();
    if (row < 0 || row >= RecordCount()) Fail("Record out of range", path_);
    CheckSameFile();
    std::vector<uint8_t> want(RawRecord(row), RawRecord(row) + layout_.recordSize);
    StructureLock lock(fd_, layout_.headerSize, path_);
    Reload();
    // The rows may have moved since they were read: find the same record again.
    int r = -1;
    auto same = [&](int i) { return std::memcmp(RawRecord(i), want.data(), want.size()) == 0; };
    if (row < RecordCount() && same(row)) r = row;
    for (int i = 0; r < 0 && i < RecordCount(); ++i)
        if (same(i)) r = i;
    if (r < 0) Fail("Record/key deleted", path_);
    const Layout& l = layout_;
    RecordPos p = pos_[r];
    int64_t boff = l.BlockOffset(p.block);
    std::vector<uint8_t> blk(image_.begin() + boff, image_.begin() + boff + l.blockSize);
    int add = int16_t(U16(&blk[dblock::kAddDataSize]));
    int count = add / l.recordSize + 1;
    uint8_t* recs = &blk[dblock::kHeader];
    std::memmove(recs + size_t(p.slot) * l.recordSize, recs + size_t(p.slot + 1) * l.recordSize,
                 size_t(count - p.slot - 1) * l.recordSize);
    std::memset(recs + size_t(count - 1) * l.recordSize, 0, l.recordSize);
    Put16(&blk[dblock::kAddDataSize], uint16_t(int16_t(add - l.recordSize)));
    std::vector<int> all(l.fields.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    const std::vector<BlobRef> old = BlobsOf(want.data(), all);
    UndoLog log(fd_, path_);
    try {
        log.Write(blk.data(), dblock::kHeader + size_t(count) * l.recordSize, boff);
        uint8_t n[4];
        Put32(n, l.numRecords - 1);
        log.Write(n, 4, hdr::kNumRecords);
        if (!old.empty()) Flush();
    } catch (...) {
        log.Rollback();
        throw;
    }
    ReleaseBlobs(old);
    Reload();
}

void Table::Append(const std::vector<Value>& values) {
    Append(std::vector<std::vector<Value>>{values});
}

void Table::Append(const std::vector<std::vector<Value>>& rows) {
    RequireWritable();
    for (const std::vector<Value>& values : rows)
        if (values.size() != layout_.fields.size())
            Fail("Append: " + std::to_string(values.size()) + " values for " +
                     std::to_string(layout_.fields.size()) + " fields",
                 path_);
    CheckSameFile();
    StructureLock lock(fd_, layout_.headerSize, path_);
    Reload();
    // The held bytes follow the writes, so that each row finds the last block as the
    // row before left it; the file is read again once, at the end.
    const Layout before = layout_;
    Layout& l = layout_;
    uint32_t autoInc = l.autoInc;
    std::vector<BlobRef> made;
    UndoLog log(fd_, path_);
    std::vector<uint8_t> h(image_.begin(), image_.begin() + hdr::kFixedEnd);
    try {
        for (const std::vector<Value>& values : rows) {
            std::vector<uint8_t> rec(l.recordSize, 0);
            for (size_t i = 0; i < values.size(); ++i) {
                const Field& f = l.fields[i];
                if (f.type == FieldType::AutoInc &&
                    std::holds_alternative<std::monostate>(values[i])) {
                    EncodeField(f, Value(int64_t(++autoInc)), rec.data(), l.codePage, path_);
                } else if (!f.IsBlob()) {
                    EncodeField(f, values[i], rec.data(), l.codePage, path_);
                    if (f.type == FieldType::AutoInc)
                        autoInc = std::max<uint32_t>(
                            autoInc, uint32_t(std::get<int64_t>(DecodeField(f, rec.data(), 0))));
                }
            }
            for (size_t i = 0; i < values.size(); ++i) {
                const Field& f = l.fields[i];
                if (!f.IsMemo()) continue;
                BlobRef r = WriteMemo(f, values[i], rec.data() + f.offset);
                if (r.offsetIndex) made.push_back(r);
            }
            int last = l.lastBlock;
            int inLast = 0;
            if (last) {
                int add = int16_t(U16(&image_[l.BlockOffset(last) + dblock::kAddDataSize]));
                inLast = add < 0 ? 0 : add / l.recordSize + 1;
            }
            if (last && inLast < l.Capacity()) {
                int64_t boff = l.BlockOffset(last);
                const int64_t at = boff + dblock::kHeader + int64_t(inLast) * l.recordSize;
                log.Write(rec.data(), rec.size(), at);
                std::memcpy(&image_[at], rec.data(), rec.size());
                uint8_t* a = &image_[boff + dblock::kAddDataSize];
                Put16(a, uint16_t(int16_t(inLast * l.recordSize)));
                log.Write(a, 2, boff + dblock::kAddDataSize);
            } else {
                if (l.fileBlocks >= 0xFFFF) Fail("The table is full", path_);
                int nb = l.fileBlocks + 1;
                const size_t boff = size_t(l.BlockOffset(nb));
                if (image_.size() < boff + l.blockSize) image_.resize(boff + l.blockSize);
                uint8_t* blk = &image_[boff];
                std::memset(blk, 0, l.blockSize);
                Put16(blk + dblock::kPrev, uint16_t(last));
                std::memcpy(blk + dblock::kHeader, rec.data(), rec.size());
                log.Write(blk, l.blockSize, int64_t(boff));
                if (last) {
                    uint8_t* nx = &image_[l.BlockOffset(last) + dblock::kNext];
                    Put16(nx, uint16_t(nb));
                    log.Write(nx, 2, l.BlockOffset(last) + dblock::kNext);
                }
                Put16(&h[hdr::kUsedBlocks], uint16_t(++l.usedBlocks));
                Put16(&h[hdr::kFileBlocks], uint16_t(nb));
                Put16(&h[hdr::kMaxBlocks], uint16_t(nb));
                Put16(&h[hdr::kLastBlock], uint16_t(nb));
                if (l.firstBlock == 0) Put16(&h[hdr::kFirstBlock], uint16_t(nb));
                l.fileBlocks = l.lastBlock = nb;
                if (l.firstBlock == 0) l.firstBlock = nb;
            }
            ++l.numRecords;
        }
        Put32(&h[hdr::kNumRecords], l.numRecords);
        Put32(&h[hdr::kAutoInc], autoInc);
        log.Write(h.data(), h.size(), 0);
    } catch (...) {
        if (log.Rollback()) ReleaseBlobs(made);
        // The held bytes went ahead of the file: the next reload reads it again.
        layout_ = before;
        stamp_ = FileStamp{};
        trusted_ = false;
        throw;
    }
    Reload();
}

}  // namespace paradox
