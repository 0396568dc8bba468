#include "platform/runtime/SysUtils.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/runtime/Exceptions.h"

// Provisional implementations; the exact rules are being filled in.

TFormatSettings TFormatSettings::FromLocale() {
    TFormatSettings fs;
    const char* radix = nl_langinfo(RADIXCHAR);
    if (radix && radix[0] && !radix[1]) fs.DecimalSeparator = radix[0];
    return fs;
}

TFormatSettings& FormatSettings() {
    static TFormatSettings settings = TFormatSettings::FromLocale();
    return settings;
}

int32_t StrToInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str() + i, &end, 10);
    if (i == text.size() || *end != '\0' || errno || v < INT32_MIN || v > INT32_MAX)
        throw EConvertError(FormatMessage("'%s' is not a valid integer value", text));
    return static_cast<int32_t>(v);
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string FloatToStr(long double value, const TFormatSettings& fs) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", value);
    std::string s(buf);
    for (char& c : s)
        if (c == '.') c = fs.DecimalSeparator;
    return s;
}

std::string FloatToStrF(long double value, TFloatFormat, int, int digits,
                        const TFormatSettings& fs) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*Lf", digits, value);
    std::string s(buf);
    for (char& c : s)
        if (c == '.') c = fs.DecimalSeparator;
    return s;
}

int64_t RoundToEven(long double value) { return static_cast<int64_t>(std::nearbyintl(value)); }

std::string GetCurrentDir() {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

std::string NativePath(const std::string& path) {
    std::string s = path;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

std::string ApplicationTitleFromExe(const std::string& exePath) {
    std::string name = exePath;
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name = name.substr(0, dot);
    for (size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = char(name[i] - 'A' + 'a');
    return name;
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
