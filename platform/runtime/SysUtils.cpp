#include "platform/runtime/SysUtils.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/runtime/Exceptions.h"

namespace {

char SingleByte(const char* s, char fallback) {
    return (s && s[0] && !s[1]) ? s[0] : fallback;
}

}  // namespace

TFormatSettings TFormatSettings::FromLocale() {
    TFormatSettings fs;
    // Ask the user's locale directly, so the answer does not depend on whether
    // someone has called setlocale yet, and the process-wide locale stays as it is.
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))) {
        fs.DecimalSeparator = SingleByte(nl_langinfo_l(RADIXCHAR, loc), '.');
        fs.ThousandSeparator = SingleByte(nl_langinfo_l(THOUSEP, loc), '\0');
        freelocale(loc);
    } else {
        fs.DecimalSeparator = SingleByte(nl_langinfo(RADIXCHAR), '.');
        fs.ThousandSeparator = SingleByte(nl_langinfo(THOUSEP), '\0');
    }
    return fs;
}

TFormatSettings& FormatSettings() {
    static TFormatSettings settings = TFormatSettings::FromLocale();
    return settings;
}

// ---------------------------------------------------------------------------
// Whole numbers

int32_t StrToInt(const std::string& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(FormatMessage("'%s' is not a valid integer value", text));
    return value;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool TryStrToInt(const std::string& text, int32_t& value) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    if (i == n) return false;

    // Hexadecimal: $, x, X, 0x or 0X, never after a sign.
    size_t hexStart = std::string::npos;
    if (text[i] == '$' || text[i] == 'x' || text[i] == 'X')
        hexStart = i + 1;
    else if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        hexStart = i + 2;
    if (hexStart != std::string::npos) {
        if (hexStart == n) return false;
        uint32_t bits = 0;
        int significant = 0;
        for (size_t j = hexStart; j < n; ++j) {
            int d = HexDigit(text[j]);
            if (d < 0) return false;
            if (significant == 0 && d == 0) continue;
            if (++significant > 8) return false;
            bits = (bits << 4) | static_cast<uint32_t>(d);
        }
        value = static_cast<int32_t>(bits);
        return true;
    }

    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (i == n) return false;
    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    int64_t magnitude = 0;
    for (; i < n; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

std::string IntToStr(int64_t value) {
    return std::to_string(value);
}

// ---------------------------------------------------------------------------
// Reals
//
// Every format works from the value's decimal expansion to 18 significant digits
// (what the 80-bit extended type holds), rounded further on those digits with
// halves going away from zero.

namespace {

constexpr int kMaxDigits = 18;

struct TDecimal {
    bool negative = false;
    bool nan = false;
    bool infinite = false;
    std::string digits;  // significant digits, no trailing zeros; empty for zero
    int exponent = 0;  // number of digits before the decimal point: value = 0.digits * 10^exponent
};

// The 18-digit expansion of value. The digits are collected from printf's output
// whatever radix character the C library's current locale puts into it.
TDecimal Expand(long double value) {
    TDecimal d;
    d.negative = std::signbit(value);
    if (std::isnan(value)) {
        d.nan = true;
        return d;
    }
    if (std::isinf(value)) {
        d.infinite = true;
        return d;
    }
    if (value == 0) return d;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.*Le", kMaxDigits - 1, std::fabs(value));
    const char* p = buf;
    for (; *p && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
    int e = 0;
    if (*p) e = std::atoi(p + 1);
    d.exponent = e + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Keeps the first `keep` significant digits (keep may be 0 or negative), rounding
// half away from zero on the digit that follows.
void RoundDigits(TDecimal& d, int keep) {
    if (d.digits.empty() || keep >= static_cast<int>(d.digits.size())) return;
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

char DigitAt(const TDecimal& d, int index) {
    return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
}

std::string SpecialText(const TDecimal& d) {
    if (d.nan) return "NAN";
    return d.negative ? "-INF" : "INF";
}

std::string ExponentText(int exponent, int minDigits, bool plusSign) {
    std::string s = std::to_string(exponent < 0 ? -exponent : exponent);
    while (static_cast<int>(s.size()) < minDigits) s.insert(s.begin(), '0');
    if (exponent < 0) return "-" + s;
    return plusSign ? "+" + s : s;
}

// d already rounded to at most `precision` digits.
std::string GeneralText(const TDecimal& d, int precision, int expDigits,
                        const TFormatSettings& fs) {
    if (d.digits.empty()) return "0";
    std::string s = d.negative ? "-" : "";
    const int count = static_cast<int>(d.digits.size());
    if (d.exponent > precision || d.exponent < -3) {
        s += d.digits[0];
        if (count > 1) {
            s += fs.DecimalSeparator;
            s.append(d.digits, 1, std::string::npos);
        }
        s += 'E';
        s += ExponentText(d.exponent - 1, expDigits, false);
        return s;
    }
    if (d.exponent <= 0) {
        s += '0';
        s += fs.DecimalSeparator;
        s.append(static_cast<size_t>(-d.exponent), '0');
        s += d.digits;
        return s;
    }
    for (int i = 0; i < d.exponent; ++i) s += DigitAt(d, i);
    if (count > d.exponent) {
        s += fs.DecimalSeparator;
        s.append(d.digits, static_cast<size_t>(d.exponent), std::string::npos);
    }
    return s;
}

std::string FixedText(const TDecimal& d, int decimals, bool group, const TFormatSettings& fs) {
    // A value that rounds to zero is written without a sign.
    std::string s = d.negative && !d.digits.empty() ? "-" : "";
    if (d.exponent <= 0) {
        s += '0';
    } else {
        for (int i = 0; i < d.exponent; ++i) {
            if (group && fs.ThousandSeparator && i > 0 && (d.exponent - i) % 3 == 0)
                s += fs.ThousandSeparator;
            s += DigitAt(d, i);
        }
    }
    if (decimals > 0) {
        s += fs.DecimalSeparator;
        for (int i = 0; i < decimals; ++i) s += DigitAt(d, d.exponent + i);
    }
    return s;
}

std::string ExponentFormText(TDecimal d, int precision, int expDigits, const TFormatSettings& fs) {
    RoundDigits(d, precision);
    std::string s = d.negative && !d.digits.empty() ? "-" : "";
    s += DigitAt(d, 0);
    if (precision > 1) {
        s += fs.DecimalSeparator;
        for (int i = 1; i < precision; ++i) s += DigitAt(d, i);
    }
    s += 'E';
    s += ExponentText(d.digits.empty() ? 0 : d.exponent - 1, expDigits, true);
    return s;
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

std::string FloatToStr(long double value, const TFormatSettings& fs) {
    return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, fs);
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
    TDecimal d = Expand(value);
    if (d.nan || d.infinite) return SpecialText(d);
    precision = Clamp(precision, 1, kMaxDigits);
    switch (format) {
        case TFloatFormat::ffExponent:
            return ExponentFormText(d, precision, Clamp(digits, 0, 4), fs);
        case TFloatFormat::ffFixed:
        case TFloatFormat::ffNumber: {
            digits = Clamp(digits, 0, kMaxDigits);
            TDecimal fixed = d;
            RoundDigits(fixed, std::min(precision, fixed.exponent + digits));
            // Too many whole digits for the precision: fall back to the general form.
            if (!fixed.digits.empty() && fixed.exponent > precision) break;
            return FixedText(fixed, digits, format == TFloatFormat::ffNumber, fs);
        }
        case TFloatFormat::ffGeneral:
            RoundDigits(d, precision);
            return GeneralText(d, precision, Clamp(digits, 0, 4), fs);
    }
    RoundDigits(d, precision);
    return GeneralText(d, precision, 0, fs);
}

int64_t RoundToEven(long double value) {
    // The range check is made on the rounded value: 2^63 itself does not fit.
    long double r = std::nearbyintl(value);
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L))
        throw EInvalidOp("Invalid floating point operation");
    return static_cast<int64_t>(r);
}

// ---------------------------------------------------------------------------
// Environment

namespace {

// Every directory text that GetCurrentDir handed out. Such a text is native already
// (a backslash in it belongs to a name); only what the program joined to it uses the
// backslash as its separator.
std::mutex nativeDirsMutex;
std::vector<std::string> nativeDirs;

void RememberNativeDir(const std::string& dir) {
    std::lock_guard<std::mutex> lock(nativeDirsMutex);
    if (std::find(nativeDirs.begin(), nativeDirs.end(), dir) == nativeDirs.end())
        nativeDirs.push_back(dir);
}

// Length of the longest remembered directory that path begins with, ending at a
// separator (or at the end); 0 for none.
size_t NativePrefix(const std::string& path) {
    std::lock_guard<std::mutex> lock(nativeDirsMutex);
    size_t best = 0;
    for (const std::string& dir : nativeDirs) {
        if (dir.size() <= best || path.compare(0, dir.size(), dir) != 0) continue;
        if (path.size() == dir.size() || dir.back() == '/' || path[dir.size()] == '\\' ||
            path[dir.size()] == '/')
            best = dir.size();
    }
    return best;
}

}  // namespace

std::string GetCurrentDir() {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE)
            throw EInOutError(std::string("Cannot read the current directory: ") +
                              std::strerror(errno));
        buf.resize(buf.size() * 2);
    }
    std::string dir(buf.data());
    RememberNativeDir(dir);
    return dir;
}

std::string NativePath(const std::string& path) {
    size_t keep = NativePrefix(path);
    std::string s = path.substr(0, keep);
    for (size_t i = keep; i < path.size(); ++i) {
        char c = path[i] == '\\' ? '/' : path[i];
        // The root's own separator and the joined one meet: "/" + "\\data.db".
        if (c == '/' && i == keep && !s.empty() && s.back() == '/') continue;
        s += c;
    }
    // A leading "//" may name something else than the root to some programs.
    size_t slashes = 0;
    while (slashes < s.size() && s[slashes] == '/') ++slashes;
    if (slashes > 1) s.erase(0, slashes - 1);
    return s;
}

namespace {

// Lower case of one code point: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic; anything else is returned unchanged.
char32_t LowerCodePoint(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c % 2 == 0) ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return (c % 2 == 0) ? c + 1 : c;
    if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 1) ? c + 1 : c;
    return c;
}

}  // namespace

std::string ApplicationTitleFromExe(const std::string& exePath) {
    std::string name = exePath;
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name = name.substr(0, dot);

    std::string title;
    size_t i = 0;
    bool first = true;
    while (i < name.size()) {
        char32_t cp = 0;
        size_t len = DecodeUtf8(name, i, cp);
        if (len == 0) {  // a stray byte is kept as it is
            title += name[i++];
        } else {
            AppendUtf8(title, first ? cp : LowerCodePoint(cp));
            i += len;
        }
        first = false;
    }
    return title;
}

std::string ErrorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

std::string FormatMessage(const std::string& templ, const std::string& arg) {
    size_t p = templ.find("%s");
    if (p == std::string::npos) return templ;
    return templ.substr(0, p) + arg + templ.substr(p + 2);
}

size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 0;
    if (len == 0 || i + len > s.size()) return 0;
    cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
