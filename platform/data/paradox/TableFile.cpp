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

class FdSource : public Source {
  public:
    FdSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
        struct stat st {};
        size_ = fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
    }
    uint64_t Size() const override { return size_; }
    void ReadAt(uint64_t off, uint8_t* buf, size_t n) const override {
        if (off > size_ || n > size_ - off)
            Fail("Corrupt blob file: read beyond the end of the file", name_);
        size_t got = 0;
        int e = sysio::PReadFull(fd_, buf, n, off_t(off), got);
        if (e || got < n) Fail("Cannot read the blob file: " + ErrnoText(e ? e : EIO), name_);
    }
    const std::string& Name() const override { return name_; }

  private:
    int fd_;
    uint64_t size_ = 0;
    std::string name_;
};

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

bool SetLock(int fd, short type, int64_t off, int64_t len, bool wait) {
    return sysio::SetLock(fd, type, off_t(off), off_t(len), wait) == 0;
}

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
            if (mbFd_ < 0) Fail("Blob file not found", path_);
            FdSource src(mbFd_, mbPath_);
            return ToUtf8(ReadBlob(src, r), layout_.codePage);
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
    int64_t off = RecordOffset(layout_, pos_[row]);
    if (!SetLock(fd_, F_WRLCK, off, layout_.recordSize, false)) return false;
    lockOff_ = off;
    lockLen_ = layout_.recordSize;
    return true;
}

void Table::Unlock() {
    if (lockLen_ == 0) return;
    SetLock(fd_, F_UNLCK, lockOff_, lockLen_, false);
    lockLen_ = 0;
}

void Table::LockStructure(bool on) {
    // The header's bytes guard changes of the block structure and of the .mb; record
    // locks lie after the header, so the two never overlap.
    SetLock(fd_, on ? F_WRLCK : F_UNLCK, 0, layout_.headerSize, on);
}

bool Table::RereadRecord(int row) {
    uint8_t buf[0x10000];
    const size_t n = size_t(layout_.recordSize);
    size_t got = 0;
    int e = sysio::PReadFull(fd_, buf, n, off_t(RecordOffset(layout_, pos_[row])), got);
    if (e || got < n) Fail("Cannot read the table: " + ErrnoText(e ? e : EIO), path_);
    uint8_t* held = HeldRecord(row);
    if (std::memcmp(held, buf, layout_.recordSize) == 0) return false;
    std::memcpy(held, buf, layout_.recordSize);
    ++version_;
    return true;
}

void Table::RequireWritable() const {
    if (!writable_) Fail("Table is read only", path_);
}

// Puts the text of a memo into the field bytes, storing it in the .mb when the leader
// cannot hold it. Gives back nothing; the caller frees the old blob after the record.
std::string Table::WriteBlob(const Field& f, const std::string& text, uint8_t* fb) {
    const int leader = f.Leader();
    std::string bytes = FromUtf8(text, layout_.codePage);
    const uint32_t len = uint32_t(bytes.size());
    std::memset(fb, 0, f.size);
    if (len == 0) return bytes;
    std::memcpy(fb, bytes.data(), std::min<size_t>(len, size_t(leader)));
    if (len <= uint32_t(leader)) {
        Put32(fb + leader + 4, len);
        return bytes;
    }
    OpenMemo();
    if (mbFd_ < 0) {
        // A table created elsewhere without its .mb: start one next to it.
        std::string p = path_;
        size_t dot = p.find_last_of('.');
        size_t slash = p.find_last_of('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
        p += (path_.size() >= 3 && path_.substr(path_.size() - 3) == ".DB") ? ".MB" : ".mb";
        CreateMemoFile(p);
        OpenMemo();
        if (mbFd_ < 0) Fail("Cannot create the blob file", p);
    }
    FdSource src(mbFd_, mbPath_);
    uint64_t size = src.Size();
    if (size < 0x15) Fail("Corrupt blob file: no header block", mbPath_);
    uint8_t h[0x15];
    src.ReadAt(0, h, sizeof h);
    if (h[0] != 0) Fail("Corrupt blob file: bad header block", mbPath_);
    uint16_t mod = uint16_t(U16(h + 3) + 1);
    if (mod == 0) mod = 1;
    uint64_t end = (size + kUnit - 1) / kUnit * kUnit;
    uint32_t ptr = 0;
    if (len > kSmallMax) {
        uint32_t units = (9 + len + kUnit - 1) / kUnit;
        std::vector<uint8_t> b(size_t(units) * kUnit, 0);
        b[0] = 2;
        Put16(&b[1], units);
        Put32(&b[3], len);
        Put16(&b[7], mod);
        std::memcpy(&b[9], bytes.data(), len);
        if (end > 0xFFFFFF00u) Fail("The blob file is full", mbPath_);
        WriteAll(mbFd_, b.data(), b.size(), int64_t(end), mbPath_);
        ptr = uint32_t(end) | 0xFF;
    } else {
        const int chunks = int((len + 15) / 16);
        uint8_t blk[kUnit];
        uint64_t at = 0;
        int slot = -1, chunk = -1;
        // Look for room in a sub-allocated block; walk the blocks by their lengths.
        for (uint64_t off = kUnit; off + 3 <= size && slot < 0;) {
            uint8_t bh[3];
            src.ReadAt(off, bh, 3);
            int units = U16(bh + 1);
            if (units < 1) break;  // unreadable block list: stop looking, append
            if (bh[0] == 3 && off + kUnit <= size) {
                src.ReadAt(off, blk, kUnit);
                bool used[256] = {};
                int freeSlot = -1;
                for (int s = kSlots - 1; s >= 0; --s) {
                    const uint8_t* sl = blk + 12 + 5 * s;
                    if (sl[0] == 0 || sl[4] == 0) {
                        if (freeSlot < 0) freeSlot = s;
                        continue;
                    }
                    for (int c = sl[0]; c < sl[0] + sl[1] && c < 256; ++c) used[c] = true;
                }
                if (freeSlot >= 0) {
                    for (int c = kFirstChunk; c + chunks <= 256; ++c) {
                        int k = 0;
                        while (k < chunks && !used[c + k]) ++k;
                        if (k == chunks) {
                            chunk = c;
                            break;
                        }
                        c += k;
                    }
                    if (chunk >= 0) {
                        slot = freeSlot;
                        at = off;
                    }
                }
            }
            off += uint64_t(units) * kUnit;
        }
        if (slot < 0) {
            std::memset(blk, 0, sizeof blk);
            blk[0] = 3;
            Put16(blk + 1, 1);
            at = end;
            slot = kSlots - 1;
            chunk = kFirstChunk;
            if (at > 0xFFFFFF00u) Fail("The blob file is full", mbPath_);
        }
        std::memset(blk + chunk * 16, 0, size_t(chunks) * 16);
        std::memcpy(blk + chunk * 16, bytes.data(), len);
        uint8_t* sl = blk + 12 + 5 * slot;
        sl[0] = uint8_t(chunk);
        sl[1] = uint8_t(chunks);
        Put16(sl + 2, mod);
        sl[4] = uint8_t(len - 16 * (chunks - 1));
        if (at == end) {
            WriteAll(mbFd_, blk, kUnit, int64_t(at), mbPath_);  // a whole new, padded block
        } else {
            // Data first, then the slot that makes it live.
            WriteAll(mbFd_, blk + chunk * 16, size_t(chunks) * 16, int64_t(at) + chunk * 16,
                     mbPath_);
            WriteAll(mbFd_, sl, 5, int64_t(at) + 12 + 5 * slot, mbPath_);
        }
        ptr = uint32_t(at) | uint32_t(slot);
    }
    uint8_t m[2];
    Put16(m, mod);
    WriteAll(mbFd_, m, 2, 3, mbPath_);
    fdatasync(mbFd_);  // the blob must be on disk before a record points at it
    Put32(fb + leader, ptr);
    Put32(fb + leader + 4, len);
    Put16(fb + leader + 8, mod);
    return bytes;
}

void Table::ReleaseBlob(const BlobRef& ref) {
    if (mbFd_ < 0 || ref.offsetIndex == 0) return;
    FdSource src(mbFd_, mbPath_);
    uint64_t off = ref.offsetIndex & 0xFFFFFF00u;
    unsigned idx = ref.offsetIndex & 0xFF;
    try {
        ReadBlob(src, ref);  // free only what really is this blob
        if (idx == 0xFF) {
            uint8_t t = 4;
            WriteAll(mbFd_, &t, 1, int64_t(off), mbPath_);
        } else {
            uint8_t z[5] = {};
            WriteAll(mbFd_, z, 5, int64_t(off) + 12 + 5 * idx, mbPath_);
        }
    } catch (const EDBEngineError&) {
        // The record no longer points at it; a blob left behind only costs space.
    }
}

void Table::Update(int row, const std::vector<std::pair<int, Value>>& changes) {
    RequireWritable();
    if (row < 0 || row >= RecordCount()) Fail("Record out of range", path_);
    std::vector<uint8_t> rec(RawRecord(row), RawRecord(row) + layout_.recordSize);
    // Check every plain value before anything is written.
    bool anyBlob = false;
    for (const auto& [i, v] : changes) {
        const Field& f = layout_.fields.at(i);
        if (f.IsMemo()) {
            if (!std::holds_alternative<std::string>(v) &&
                !std::holds_alternative<std::monostate>(v))
                Fail("Invalid value for field '" + f.name + "': not a text", path_);
            anyBlob = true;
        } else {
            EncodeField(f, v, rec.data(), layout_.codePage, path_);
        }
    }
    std::vector<BlobRef> old;
    if (anyBlob) {
        LockStructure(true);
        try {
            for (const auto& [i, v] : changes) {
                const Field& f = layout_.fields[i];
                if (!f.IsMemo()) continue;
                BlobRef was = ReadBlobRef(f, rec.data());
                if (was.length > uint32_t(f.Leader())) old.push_back(was);
                const std::string* s = std::get_if<std::string>(&v);
                WriteBlob(f, s ? *s : std::string(), rec.data() + f.offset);
            }
        } catch (...) {
            LockStructure(false);
            throw;
        }
    }
    try {
        WriteAll(fd_, rec.data(), rec.size(), RecordOffset(layout_, pos_[row]), path_);
    } catch (...) {
        if (anyBlob) LockStructure(false);
        throw;
    }
    for (const BlobRef& r : old) ReleaseBlob(r);
    if (anyBlob) LockStructure(false);
    std::memcpy(HeldRecord(row), rec.data(), rec.size());
    ++version_;
}

void Table::Delete(int row) {
    RequireWritable();
    if (row < 0 || row >= RecordCount()) Fail("Record out of range", path_);
    std::vector<uint8_t> want(RawRecord(row), RawRecord(row) + layout_.recordSize);
    LockStructure(true);
    try {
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
        WriteAll(fd_, blk.data(), dblock::kHeader + size_t(count) * l.recordSize, boff, path_);
        uint8_t n[4];
        Put32(n, l.numRecords - 1);
        WriteAll(fd_, n, 4, hdr::kNumRecords, path_);
        for (const Field& f : l.fields) {
            if (!f.IsBlob()) continue;
            BlobRef b = ReadBlobRef(f, want.data());
            if (b.length > uint32_t(f.Leader())) ReleaseBlob(b);
        }
        Reload();
    } catch (...) {
        LockStructure(false);
        throw;
    }
    LockStructure(false);
}

void Table::Append(const std::vector<Value>& values) {
    RequireWritable();
    if (values.size() != layout_.fields.size())
        Fail("Append: " + std::to_string(values.size()) + " values for " +
                 std::to_string(layout_.fields.size()) + " fields",
             path_);
    LockStructure(true);
    try {
        Reload();
        Layout& l = layout_;
        std::vector<uint8_t> rec(l.recordSize, 0);
        uint32_t autoInc = l.autoInc;
        for (size_t i = 0; i < values.size(); ++i) {
            const Field& f = l.fields[i];
            if (f.type == FieldType::AutoInc && std::holds_alternative<std::monostate>(values[i])) {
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
            const std::string* s = std::get_if<std::string>(&values[i]);
            if (!s && !std::holds_alternative<std::monostate>(values[i]))
                Fail("Invalid value for field '" + f.name + "': not a text", path_);
            WriteBlob(f, s ? *s : std::string(), rec.data() + f.offset);
        }
        std::vector<uint8_t> h(image_.begin(), image_.begin() + hdr::kFixedEnd);
        int last = l.lastBlock;
        int inLast = 0;
        if (last) {
            int add = int16_t(U16(&image_[l.BlockOffset(last) + dblock::kAddDataSize]));
            inLast = add < 0 ? 0 : add / l.recordSize + 1;
        }
        if (last && inLast < l.Capacity()) {
            int64_t boff = l.BlockOffset(last);
            WriteAll(fd_, rec.data(), rec.size(),
                     boff + dblock::kHeader + int64_t(inLast) * l.recordSize, path_);
            uint8_t a[2];
            Put16(a, uint16_t(int16_t(inLast * l.recordSize)));
            WriteAll(fd_, a, 2, boff + dblock::kAddDataSize, path_);
        } else {
            if (l.fileBlocks >= 0xFFFF) Fail("The table is full", path_);
            int nb = l.fileBlocks + 1;
            std::vector<uint8_t> blk(l.blockSize, 0);
            Put16(&blk[dblock::kPrev], uint16_t(last));
            std::memcpy(&blk[dblock::kHeader], rec.data(), rec.size());
            WriteAll(fd_, blk.data(), blk.size(), l.BlockOffset(nb), path_);
            if (last) {
                uint8_t nx[2];
                Put16(nx, uint16_t(nb));
                WriteAll(fd_, nx, 2, l.BlockOffset(last) + dblock::kNext, path_);
            }
            Put16(&h[hdr::kUsedBlocks], uint16_t(l.usedBlocks + 1));
            Put16(&h[hdr::kFileBlocks], uint16_t(nb));
            Put16(&h[hdr::kMaxBlocks], uint16_t(nb));
            Put16(&h[hdr::kLastBlock], uint16_t(nb));
            if (l.firstBlock == 0) Put16(&h[hdr::kFirstBlock], uint16_t(nb));
        }
        Put32(&h[hdr::kNumRecords], l.numRecords + 1);
        Put32(&h[hdr::kAutoInc], autoInc);
        WriteAll(fd_, h.data(), h.size(), 0, path_);
        Reload();
    } catch (...) {
        LockStructure(false);
        throw;
    }
    LockStructure(false);
}

}  // namespace paradox
