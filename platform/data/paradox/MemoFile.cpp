// Storing and freeing blobs in an open .mb, under the table's structure lock.
//
// A record must never point at a blob that is not on disk, and a crash at any moment
// must leave every block readable. So a new blob goes into units that no record points
// at (free blocks first, else past the end), is flushed, and only then is it given to
// the caller to point at; the old blob is freed after the record no longer points at
// it. Every block header is one write, and a free run that is split or merged gets its
// new headers before any data lands in it.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/data/paradox/FileFormat.h"
#include "platform/data/paradox/Internal.h"
#include "platform/runtime/SysIo.h"

namespace paradox {
namespace {

using namespace mb;

std::string ErrnoText(int e) {
    return std::strerror(e);
}

uint32_t UnitsFor(uint32_t len) {
    return (kSingleData + len + kUnit - 1) / kUnit;
}

}  // namespace

MemoFile::MemoFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    struct stat st {};
    if (fstat(fd_, &st) != 0) Fail("Cannot read the blob file: " + ErrnoText(errno), name_);
    size_ = uint64_t(st.st_size);
}

void MemoFile::ReadAt(uint64_t off, uint8_t* buf, size_t n) const {
    if (off > size_ || n > size_ - off)
        Fail("Corrupt blob file: read beyond the end of the file", name_);
    size_t got = 0;
    int e = sysio::PReadFull(fd_, buf, n, off_t(off), got);
    if (e || got < n) Fail("Cannot read the blob file: " + ErrnoText(e ? e : EIO), name_);
}

void MemoFile::WriteAt(uint64_t off, const void* p, size_t n) {
    if (int e = sysio::PWriteFull(fd_, p, n, off_t(off)))
        Fail("Cannot write the blob file: " + ErrnoText(e), name_);
}

uint64_t MemoFile::End() const {
    return (size_ + kUnit - 1) / kUnit * kUnit;
}

std::vector<MemoFile::Block> MemoFile::Blocks() const {
    std::vector<Block> out;
    for (uint64_t off = kUnit; off + 3 <= size_;) {
        uint8_t h[3];
        ReadAt(off, h, 3);
        const uint32_t units = U16(h + kUnits);
        if (units < 1) break;  // an unreadable block list: use nothing past it
        out.push_back({off, h[kType], units});
        off += uint64_t(units) * kUnit;
    }
    return out;
}

uint16_t MemoFile::NextMod() {
    if (size_ < uint64_t(kHeaderUsed)) Fail("Corrupt blob file: no header block", name_);
    uint8_t h[kHeaderUsed];
    ReadAt(0, h, sizeof h);
    if (h[kType] != kHeaderType) Fail("Corrupt blob file: bad header block", name_);
    uint16_t mod = uint16_t(U16(h + kHeaderModCount) + 1);
    return mod == 0 ? 1 : mod;
}

MemoFile::Place MemoFile::TakeUnits(uint32_t units) {
    // First fit over runs of adjacent free blocks. A run must lie wholly inside the
    // file, so that its last header is real.
    std::vector<Block> blocks = Blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].type != kFreeType) continue;
        uint32_t run = 0;
        size_t j = i;
        while (j < blocks.size() && blocks[j].type == kFreeType && run < units) {
            run += blocks[j].units;
            ++j;
        }
        if (run < units || blocks[i].off + uint64_t(run) * kUnit > size_) {
            i = j - 1;
            continue;
        }
        const uint64_t off = blocks[i].off;
        uint8_t h[3] = {kFreeType};
        if (j - i > 1) {  // merge the run into one free block before writing into it
            Put16(h + kUnits, run);
            WriteAt(off, h, 3);
        }
        if (run > units) {  // the rest stays a free block of its own
            Put16(h + kUnits, run - units);
            WriteAt(off + uint64_t(units) * kUnit, h, 3);
        }
        return {off, true};
    }
    const uint64_t end = End();
    if (end + uint64_t(units) * kUnit > kMaxOffset + kUnit) Fail("The blob file is full", name_);
    return {end, false};
}

void MemoFile::Undo(const Place& at, uint32_t units) noexcept {
    // Best effort: what is not undone only costs space, no record points at it.
    try {
        if (at.reused) {
            uint8_t h[3] = {kFreeType};
            Put16(h + kUnits, units);
            WriteAt(at.off, h, 3);
        } else {
            sysio::Ftruncate(fd_, off_t(size_));
        }
    } catch (const Exception&) {
    }
}

void MemoFile::Flush() {
    if (int e = sysio::Fdatasync(fd_)) Fail("Cannot write the blob file: " + ErrnoText(e), name_);
}

BlobRef MemoFile::StoreLarge(const std::string& bytes, uint16_t mod) {
    const uint32_t len = uint32_t(bytes.size());
    const uint32_t units = UnitsFor(len);
    std::vector<uint8_t> b(size_t(units) * kUnit, 0);
    b[kType] = kSingleType;
    Put16(&b[kUnits], units);
    Put32(&b[kSingleLength], len);
    Put16(&b[kSingleMod], mod);
    std::memcpy(&b[kSingleData], bytes.data(), len);
    const Place at = TakeUnits(units);
    try {
        if (at.reused) {
            // The data, then the header that makes it a blob.
            WriteAt(at.off + kSingleData, &b[kSingleData], b.size() - kSingleData);
            WriteAt(at.off, b.data(), kSingleData);
        } else {
            WriteAt(at.off, b.data(), b.size());
        }
        PutMod(mod);
        Flush();
    } catch (const Exception&) {
        Undo(at, units);
        throw;
    }
    if (!at.reused) size_ = at.off + b.size();
    return {uint32_t(at.off) | kSingleIndex, len, mod};
}

BlobRef MemoFile::StoreSmall(const std::string& bytes, uint16_t mod) {
    const uint32_t len = uint32_t(bytes.size());
    const int chunks = int((len + kChunk - 1) / kChunk);
    uint8_t blk[kUnit];
    // Room in a sub-allocated block: a free slot and enough adjacent free chunks.
    for (const Block& b : Blocks()) {
        if (b.type != kSubType || b.off + kUnit > size_) continue;
        ReadAt(b.off, blk, kUnit);
        bool used[kChunks] = {};
        int slot = -1;
        for (int s = kSlots - 1; s >= 0; --s) {
            const uint8_t* sl = blk + kSlotsAt + kSlotSize * s;
            if (sl[0] == 0 || sl[4] == 0) {
                if (slot < 0) slot = s;
                continue;
            }
            for (int c = sl[0]; c < sl[0] + sl[1] && c < kChunks; ++c) used[c] = true;
        }
        if (slot < 0) continue;
        for (int c = kFirstChunk; c + chunks <= kChunks; ++c) {
            int k = 0;
            while (k < chunks && !used[c + k]) ++k;
            if (k < chunks) {
                c += k;
                continue;
            }
            uint8_t sl[kSlotSize] = {uint8_t(c), uint8_t(chunks), 0, 0,
                                     uint8_t(len - kChunk * (chunks - 1))};
            Put16(sl + 2, mod);
            std::vector<uint8_t> data(size_t(chunks) * kChunk, 0);
            std::memcpy(data.data(), bytes.data(), len);
            const uint64_t slotAt = b.off + kSlotsAt + kSlotSize * slot;
            try {
                // The data, then the slot that makes it live.
                WriteAt(b.off + uint64_t(c) * kChunk, data.data(), data.size());
                WriteAt(slotAt, sl, kSlotSize);
                PutMod(mod);
                Flush();
            } catch (const Exception&) {
                try {
                    const uint8_t zero[kSlotSize] = {};
                    WriteAt(slotAt, zero, kSlotSize);
                } catch (const Exception&) {
                }
                throw;
            }
            return {uint32_t(b.off) | uint32_t(slot), len, mod};
        }
    }
    // A new sub-allocated block in a free unit or past the end, written whole.
    std::memset(blk, 0, sizeof blk);
    blk[kType] = kSubType;
    Put16(blk + kUnits, 1);
    const int slot = kSlots - 1;
    uint8_t* sl = blk + kSlotsAt + kSlotSize * slot;
    sl[0] = uint8_t(kFirstChunk);
    sl[1] = uint8_t(chunks);
    Put16(sl + 2, mod);
    sl[4] = uint8_t(len - kChunk * (chunks - 1));
    std::memcpy(blk + kFirstChunk * kChunk, bytes.data(), len);
    const Place at = TakeUnits(1);
    try {
        WriteAt(at.off, blk, kUnit);
        PutMod(mod);
        Flush();
    } catch (const Exception&) {
        Undo(at, 1);
        throw;
    }
    if (!at.reused) size_ = at.off + kUnit;
    return {uint32_t(at.off) | uint32_t(slot), len, mod};
}

void MemoFile::PutMod(uint16_t mod) {
    uint8_t m[2];
    Put16(m, mod);
    WriteAt(kHeaderModCount, m, 2);
}

BlobRef MemoFile::Store(const std::string& bytes) {
    const uint16_t mod = NextMod();
    return bytes.size() > kSmallMax ? StoreLarge(bytes, mod) : StoreSmall(bytes, mod);
}

void MemoFile::Release(const BlobRef& ref) noexcept {
    const uint64_t off = ref.offsetIndex & kOffsetMask;
    const unsigned idx = ref.offsetIndex & ~kOffsetMask;
    try {
        ReadBlob(*this, ref);  // free only what really is this blob
        const uint8_t freeType = kFreeType;
        if (idx == kSingleIndex) {
            // The last block goes back to the file system; any other becomes free.
            uint8_t h[3];
            ReadAt(off, h, 3);
            if (off + uint64_t(U16(h + kUnits)) * kUnit >= size_ &&
                sysio::Ftruncate(fd_, off_t(off)) == 0) {
                size_ = off;
                return;
            }
            WriteAt(off, &freeType, 1);
            return;
        }
        const uint8_t zero[kSlotSize] = {};
        WriteAt(off + kSlotsAt + kSlotSize * idx, zero, kSlotSize);
        // A sub-allocated block with no blob left becomes a free unit.
        uint8_t slots[kSlotSize * kSlots];
        ReadAt(off + kSlotsAt, slots, sizeof slots);
        for (int s = 0; s < kSlots; ++s)
            if (slots[kSlotSize * s] != 0 && slots[kSlotSize * s + 4] != 0) return;
        WriteAt(off, &freeType, 1);
    } catch (const Exception&) {
        // No record points at it any more; a blob left behind only costs space.
    }
}

}  // namespace paradox
