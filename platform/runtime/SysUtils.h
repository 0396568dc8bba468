#pragma once
// Conversions and environment helpers of the run-time library.
#include <cstdint>
#include <string>
#include <string_view>

struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = '\0';  // used by ffNumber only; '\0' writes none
    // The user's locale (LC_NUMERIC after setlocale(LC_ALL, "")).
    static TFormatSettings FromLocale();
};

// Process-wide format settings; initialised from the user's locale on first use.
TFormatSettings& FormatSettings();

// Reads a whole text as a signed 32-bit number: leading spaces skipped, an optional
// sign with decimal digits, or one of $ x X 0x 0X with at most eight significant hex
// digits taken as a 32-bit pattern; nothing may follow. Otherwise EConvertError
// "'%s' is not a valid integer value".
int32_t StrToInt(const std::string& text);
// The same reading without the exception: false when the text is no whole number.
bool TryStrToInt(const std::string& text, int32_t& value);
std::string IntToStr(int64_t value);

// General format, up to 15 significant digits, shortest form ("0.37", "1", "-0.2", "1E-5").
std::string FloatToStr(long double value, const TFormatSettings& fs = FormatSettings());

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };
// ffFixed with the given precision (significant digits) and digits (decimals): the
// decision is taken on the 18-significant-digit decimal expansion, halves away from
// zero; values that reach 10^precision in magnitude fall back to ffGeneral/E notation.
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs = FormatSettings());

// Nearest whole number, a half going to the even neighbour. NaN, infinities and
// values beyond the 64-bit range raise EInvalidOp.
int64_t RoundToEven(long double value);

// The process's current directory; ends in a separator only at the root. Raises
// EInOutError when the directory cannot be read (removed while we stand in it).
// The text is native: a backslash in it is a character of a folder's name.
std::string GetCurrentDir();

// Maps a path that the program joined with backslashes ("dir\data.db",
// "dir\help\x.doc") to the native form. When it begins with a text that
// GetCurrentDir gave, that part is kept as it is and only the joined rest has its
// backslashes turned into '/'; otherwise every backslash becomes '/'. The root's
// separator and a joined one collapse into one ("/" + "\data.db" is "/data.db"), and
// so do leading separators.
std::string NativePath(const std::string& path);

// The platform's default application title: the executable's file name without folder,
// cut before its first '.', every character after the first in lower case (UTF-8 aware).
std::string ApplicationTitleFromExe(const std::string& exePath);

// The error box's text: a '.' is appended when the message is not empty and its last
// character's code is greater than that of '.'.
std::string ErrorBoxText(const std::string& message);

// Decodes one well-formed UTF-8 sequence at s[i]: no overlong form, surrogate or code
// point past U+10FFFF. Gives its length, 0 when malformed.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp);
void AppendUtf8(std::string& out, char32_t cp);

// Substitutes arg for the first "%s" in a message template, as printf would.
std::string FormatMessage(const std::string& templ, const std::string& arg);
