#pragma once
// Helpers shared by the Paradox reader and writer. Header, block and .mb numbers are
// little-endian and unaligned: always read them byte by byte.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/paradox/Paradox.h"

namespace paradox {

inline uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Throws EDBEngineError "<what>.\nFile: <name>".
[[noreturn]] void Fail(const std::string& what, const std::string& name);
// Code page of a language driver name ("ancyrr" -> 1251); 0 when unknown.
int CodePageFromSortName(const std::string& sortName);

}  // namespace paradox

namespace paradox {
// Writes an empty .mb: its 4 KiB header block.
void CreateMemoFile(const std::string& path);
// The .mb path that goes with a .db path when none exists yet: the stem with ".mb", or
// ".MB" beside a ".DB".
std::string NewMemoPath(const std::string& dbPath);

// An open .mb: reads for ReadBlob, and stores and frees blobs. Callers hold the
// table's structure lock while storing or freeing. Failures throw naming the file.
class MemoFile : public Source {
  public:
    MemoFile(int fd, std::string name);
    uint64_t Size() const override { return size_; }
    void ReadAt(uint64_t off, uint8_t* buf, size_t n) const override;
    const std::string& Name() const override { return name_; }

    // Stores bytes (1 or more) as a new blob and flushes it to disk; the caller may
    // then point a record at the result. On failure nothing points at what was
    // written and the file's blocks stay readable.
    BlobRef Store(const std::string& bytes);
    // Frees the blob that ref points at, when it is that blob. Once no record points at
    // it; a failure here only leaves the space unused, so it is not reported.
    void Release(const BlobRef& ref) noexcept;

  private:
    struct Block {
        uint64_t off;
        uint8_t type;
        uint32_t units;
    };
    struct Place {
        uint64_t off;
        bool reused;  // in free blocks, else past the end
    };
    void WriteAt(uint64_t off, const void* p, size_t n);
    uint64_t End() const;
    std::vector<Block> Blocks() const;
    uint16_t NextMod();
    void PutMod(uint16_t mod);
    Place TakeUnits(uint32_t units);
    void Undo(const Place& at, uint32_t units) noexcept;
    void Flush();
    BlobRef StoreLarge(const std::string& bytes, uint16_t mod);
    BlobRef StoreSmall(const std::string& bytes, uint16_t mod);

    int fd_;
    std::string name_;
    uint64_t size_ = 0;
};
}  // namespace paradox
