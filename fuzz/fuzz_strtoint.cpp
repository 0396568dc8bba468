// StrToInt against a reference built on std::from_chars, and the round trip
// through IntToStr for every number it accepts.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace {

// Compares StrToInt with an independent parser on arbitrary bytes. Reference decides whether a
// text is a number and which one; the target then demands the same value, or an EConvertError with
// the exact message, and aborts on any difference.
bool AllOf(const std::string& s, int (*pred)(int)) {
    // The cast matters because the ctype functions are undefined for negative char values.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [&](char c) { return pred((unsigned char)c) != 0; });
}

bool Reference(const std::string& text, int32_t& out) {
    // Text made only of spaces gives npos, which min turns into the length, leaving an empty
    // string that is refused below.
    std::string s = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    size_t prefix = 0;  // length of a hex prefix; 0: not a hex form
    if (!s.empty() && (s[0] == '$' || s[0] == 'x' || s[0] == 'X'))
        prefix = 1;
    else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        prefix = 2;
    if (prefix > 0) {
        std::string hex = s.substr(prefix);
        if (!AllOf(hex, isxdigit)) return false;
        // Leading zeros do not count towards the eight digits, but one digit is kept: "0000"
        // becomes "0".
        hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
        if (hex.size() > 8) return false;
        uint32_t bits = 0;
        std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
        // Eight digits fill all 32 bits, so "$FFFFFFFF" gives -1.
        out = static_cast<int32_t>(bits);
        return true;
    }
    // One sign at most; from_chars takes the minus but not the plus.
    bool sign = !s.empty() && (s[0] == '+' || s[0] == '-');
    // A lone sign leaves an empty rest, which AllOf refuses.
    if (!AllOf(sign ? s.substr(1) : s, isdigit)) return false;
    if (s[0] == '+') s.erase(0, 1);
    int32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    // Digits alone may still overflow: 2147483648 is refused here.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    out = v;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    int32_t expected = 0;
    bool refOk = Reference(text, expected);
    try {
        int32_t v = StrToInt(text);
        if (!refOk || v != expected) std::abort();
        if (StrToInt(IntToStr(v)) != v) std::abort();
    } catch (const EConvertError& e) {
        if (refOk) std::abort();
        // The message must quote the input whole, leading spaces included.
        if (e.Message() != "'" + text + "' is not a valid integer value") std::abort();
    }
    return 0;
}
