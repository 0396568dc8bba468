#pragma once
// Helpers shared by the Paradox reader and writer. Header, block and .mb numbers are
// little-endian and unaligned: always read them byte by byte.
#include <cstdint>
#include <string>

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
}  // namespace paradox
