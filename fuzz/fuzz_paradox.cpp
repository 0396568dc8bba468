// libFuzzer target for the Paradox .db and .mb readers.
// Input: u32 little-endian length n, then n bytes of .db, then the .mb bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "platform/data/paradox/CodePage.h"
#include "platform/data/paradox/Paradox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::TableInput in;
    if (!fuzzsupport::SplitTableInput(data, size, in)) return 0;
    const uint8_t* db = in.db;
    const size_t dbLen = in.dbLen;
    const uint8_t* mb = in.mb;
    const size_t mbLen = in.mbLen;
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
