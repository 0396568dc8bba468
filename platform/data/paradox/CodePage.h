#pragma once
// Single-byte code pages of Paradox tables (1251, 866, 1252, 437), to and from UTF-8.
#include <string>
#include <string_view>

namespace paradox {

bool IsKnownCodePage(int codePage);
// Unknown code pages are treated as 1251. Unassigned bytes become U+FFFD.
std::string ToUtf8(std::string_view bytes, int codePage);
// Characters the code page lacks, and malformed UTF-8, become '?'.
std::string FromUtf8(std::string_view utf8, int codePage);

}  // namespace paradox
