// libFuzzer target for the Paradox .db and .mb readers.
// Input: u32 little-endian length n, then n bytes of .db, then the .mb bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/data/paradox/CodePage.h"
#include "platform/data/paradox/Paradox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    size_t dbLen =
        size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    if (dbLen > size - 4) dbLen = size - 4;
    const uint8_t* db = data + 4;
    const uint8_t* mb = db + dbLen;
    const size_t mbLen = size - 4 - dbLen;
    paradox::MemorySource src(mb, mbLen, "fuzz.mb");
    size_t sink = 0;
    try {
        for (const auto& row : paradox::ReadAllRows(db, dbLen, &src, "fuzz.db"))
            for (const auto& v : row)
                if (auto s = std::get_if<std::string>(&v))
                    sink += paradox::FromUtf8(*s, 1251).size();
    } catch (const EDBEngineError&) {
    }
    // The blob reader on its own, with a pointer taken from the input.
    if (mbLen >= 10) {
        paradox::BlobRef ref;
        std::memcpy(&ref.offsetIndex, mb, 4);
        std::memcpy(&ref.length, mb + 4, 4);
        ref.length &= 0xFFFF;
        try {
            sink += paradox::ReadBlob(src, ref).size();
        } catch (const EDBEngineError&) {
        }
    }
    // Text that is not UTF-8 on its way into a file; a short piece is enough, as the
    // conversion goes byte by byte.
    sink += paradox::FromUtf8(
                std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64)), 866)
                .size();
    return sink == size_t(-1);
}
