/*
 * Pins the exact results of the runtime's number, path and message helpers, mostly as tables of
 * input and expected output run through one loop. The number formatting cases get their separators
 * as an argument, so the machine's locale cannot change them; the last test alone goes through the
 * environment. Tests that move the working directory share a fixture that puts it back, because
 * the directory belongs to the whole process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <locale.h>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"
#include "tests/common/TempDir.h"

namespace {

TFormatSettings Dot() {
    return TFormatSettings{'.', '\0'};
}
TFormatSettings Comma() {
    return TFormatSettings{',', ' '};
}

// --- whole numbers ----------------------------------------------------------

TEST(StrToInt, AcceptedTexts) {
    // Hexadecimal text is taken as a 32-bit pattern, so $FFFFFFFF is -1 and $80000000 is INT_MIN.
    // Decimal text is held to the signed range instead: 2147483648 is among the refused texts.
    const struct {
        std::string text;
        int32_t value;
    } cases[] = {
        {"25", 25},
        {"   25", 25},
        {"+25", 25},
        {"007", 7},
        {"-7", -7},
        {"  -0", 0},
        {"$19", 25},
        {"x19", 25},
        {"X19", 25},
        {"0x19", 25},
        {"0X19", 25},
        {"$abcDEF", 0xABCDEF},
        {"$FFFFFFFF", -1},
        {"$80000000", INT_MIN},
        {"$7fffffff", INT_MAX},
        {"$0000000000019", 25},  // leading zeros do not count towards the eight digits
        {"0x0", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"000000000000002147483647", INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(StrToInt, RefusedTextsNameTheWholeText) {
    // Spaces may lead but not trail, a tab is not skipped, and a sign cannot stand before a
    // hexadecimal prefix. The text built with an explicit length of 3 keeps its NUL, so a parser
    // that stopped at the first NUL would wrongly accept it as 25.
    const std::string cases[] = {
        "25 ",
        "\t25",
        "-$19",
        "-0x19",
        "+$19",
        "2147483648",
        "-2147483649",
        "99999999999999999999",
        "2,5",
        "2.5",
        "",
        "  ",
        "+",
        "-",
        "$",
        "0x",
        "x",
        "$100000000",
        "$G",
        "0x-1",
        "$ 19",
        "1e3",
        "--1",
        "+-214649",
        std::string("25\0", 3),
        "\xd0\x9f",  // a non-ASCII letter
    };
    for (const auto& text : cases) {
        try {
            StrToInt(text);
            // Without this line a text that is wrongly accepted would pass unnoticed, since the
            // message check sits in the handler.
            ADD_FAILURE() << "accepted \"" << text << '"';
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + text + "' is not a valid integer value");
        }
        int32_t v = 12345;
        EXPECT_FALSE(TryStrToInt(text, v));
    }
}

TEST(IntToStr, Decimal) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
    // INT64_MIN has no positive counterpart in 64 bits, so an implementation that simply negates
    // the value before taking its digits would overflow here.
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
}

// --- general format ---------------------------------------------------------

TEST(FloatToStr, GeneralFifteenDigits) {
    // Plain notation holds up to fifteen digits before the separator: 999999999999999 is written
    // out, 1e15 turns into 1E15. On the small side 0.0001 stays plain and 1e-5 does not. The
    // exponent carries no plus sign or padding, and negative zero loses its sign.
    const struct {
        long double value;
        const char* text;
    } cases[] = {
        {0.37, "0.37"},
        {0.374, "0.374"},
        {1.0, "1"},
        {-0.2, "-0.2"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.3"},  // the 15-digit rounding hides the binary error
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {0.99999999999999999L, "1"},
        {0.0001, "0.0001"},
        {1e-5, "1E-5"},
        {-1e-20, "-1E-20"},
        {1.5e20, "1.5E20"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {123456.789, "123456.789"},
        {1.25e-300, "1.25E-300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.value, Dot()), c.text) << static_cast<double>(c.value);
    }
    EXPECT_EQ(FloatToStr(0.37, Comma()), "0,37");
    EXPECT_EQ(FloatToStr(1.5e-7, Comma()), "1,5E-7");
    EXPECT_EQ(FloatToStr(NAN, Dot()), "NAN");
    EXPECT_EQ(FloatToStr(-INFINITY, Dot()), "-INF");
}

// --- fixed format of the indicator (precision 4, two decimals) --------------

std::string Fixed42(long double v, const TFormatSettings& fs) {
    // Precision counts significant digits over the whole number and the second figure fixes the
    // decimals, so the coarser limit decides: 123.456 is cut to four digits, 123.5, and then
    // padded to 123.50.
    return FloatToStrF(v, TFloatFormat::ffFixed, 4, 2, fs);
}

TEST(FloatToStrF, FixedFourDigitsTwoDecimals) {
    // The field is long double so that 0.015 and 0.015L stay different inputs: the widened double
    // keeps its binary error. When the whole part needs more than four digits the result turns to
    // exponent form without trailing zeros, so 12500.5 becomes 1.25E4.
    const struct {
        long double value;
        const char* text;
    } cases[] = {
        {0.125, "0.13"},  // exactly halfway: away from zero
        {0.015, "0.01"},  // the double lies just below 0.015
        {0.025, "0.03"},  // the double lies just above 0.025
        {std::nextafter(0.025, 0.0), "0.02"},
        {0.015L, "0.02"},  // 18-digit expansion reads 0.0150000...
        {0.005, "0.01"},
        {0.00499, "0.00"},
        {123.456, "123.50"},  // four significant digits at most
        {1234.567, "1235.00"},
        {9999.4, "9999.00"},
        {9999.5, "1E4"},  // reaches 10 000 after rounding
        {12500.5, "1.25E4"},
        {-12500.5, "-1.25E4"},
        {123456.0, "1.235E5"},
        {1.0, "1.00"},
        {0.0, "0.00"},
        {-0.004, "0.00"},  // rounds to zero: no minus sign
        {-0.006, "-0.01"},
        {1e-30, "0.00"},
        {0.0L / 140, "0.00"},
        {7.0L / 140, "0.05"},
        {17.0L / 140, "0.12"},
        {32.0L / 140, "0.23"},
        {139.0L / 140, "0.99"},
        {140.0L / 140, "1.00"},
        {std::nextafter(1.0, 0.0), "1.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fixed42(c.value, Dot()), c.text) << static_cast<double>(c.value);
    }
    EXPECT_EQ(Fixed42(0.125, Comma()), "0,13");
    EXPECT_EQ(Fixed42(1.0, Comma()), "1,00");
    EXPECT_EQ(Fixed42(12500.5, Comma()), "1,25E4");
}

TEST(FloatToStrF, OtherFormats) {
    // For ffExponent the last argument is the least number of exponent digits: 2 gives E+03, 0
    // gives E-4. The mantissa 1.2345 is an exact half at four digits and goes away from zero, to
    // 1.235.
    EXPECT_EQ(FloatToStrF(1234.5, TFloatFormat::ffExponent, 4, 2, Dot()), "1.235E+03");
    EXPECT_EQ(FloatToStrF(-0.00012, TFloatFormat::ffExponent, 3, 0, Dot()), "-1.20E-4");
    EXPECT_EQ(FloatToStrF(1234567.891, TFloatFormat::ffNumber, 15, 2, Comma()), "1 234 567,89");
    EXPECT_EQ(FloatToStrF(0.5, TFloatFormat::ffGeneral, 15, 0, Comma()), "0,5");
}

// --- rounding of the slider ----------------------------------------------------

TEST(RoundToEven, SliderPositionOfStoredDouble) {
    // Exact halves go to the even neighbour: 0.125 gives 12.5 and then 12, 0.375 gives 37.5 and
    // then 38. The others depend on the error of the stored double, which the long double product
    // preserves. Multiplied as a double, 0.015 * 100 would become exactly 1.5 and round to 2
    // instead of 1.
    const struct {
        double value;
        int64_t position;
    } cases[] = {
        {0.37, 37}, {0.374, 37}, {0.125, 12}, {0.375, 38}, {0.625, 62}, {0.005, 1},
        {0.015, 1}, {0.025, 3},  {0.155, 15}, {0.995, 99}, {1.5, 150},  {-0.2, -20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundToEven(static_cast<long double>(c.value) * 100), c.position) << c.value;
    }
    // Each position from 0 to 100 must survive being stored as a fraction and scaled back.
    for (int k = 0; k <= 100; ++k) {
        double stored = k / 100.0;
        EXPECT_EQ(RoundToEven(static_cast<long double>(stored) * 100), k);
    }
}

TEST(RoundToEven, HalvesAndLimits) {
    EXPECT_EQ(RoundToEven(2.5L), 2);
    EXPECT_EQ(RoundToEven(3.5L), 4);
    EXPECT_EQ(RoundToEven(-2.5L), -2);
    // The limits are not symmetric: -2^63 still fits in int64_t, while 2^63 is one past INT64_MAX
    // and must throw.
    EXPECT_EQ(RoundToEven(-9223372036854775808.0L), INT64_MIN);
    EXPECT_THROW(RoundToEven(9223372036854775808.0L), EInvalidOp);
    EXPECT_THROW(RoundToEven(NAN), EInvalidOp);
}

// --- environment ------------------------------------------------------------

class CurrentDir : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = std::filesystem::current_path(); }
    // GoogleTest calls this even after a failed ASSERT has left the test body, so later tests
    // start from the original directory.
    void TearDown() override { std::filesystem::current_path(saved_); }
    std::filesystem::path saved_;
};

TEST_F(CurrentDir, NoTrailingSeparatorExceptAtRoot) {
    qvtest::BasicTempDir tmp;
    // The system reports a working directory with symbolic links resolved, so the expected path
    // has to be resolved too.
    std::string dir = std::filesystem::canonical(tmp.Path()).string();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(GetCurrentDir(), dir);
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(GetCurrentDir(), "/");
}

// Only the separators that the program joined to the working directory are
// converted: a backslash in a folder's name stays, and the root's separator
// does not double.
TEST_F(CurrentDir, JoinedPathsBecomeNative) {
    qvtest::BasicTempDir tmp;
    const std::string base = std::filesystem::canonical(tmp.Path()).string();
    const std::string odd = base + "/dir\\with\\backslash";
    ASSERT_TRUE(std::filesystem::create_directory(odd));
    ASSERT_EQ(chdir(odd.c_str()), 0);
    // The process is in the root by the time the table runs, yet this directory's backslashes must
    // still be kept. NativePath therefore has to recognise a directory that is no longer the
    // current one.
    const std::string cwdOdd = GetCurrentDir();
    ASSERT_EQ(cwdOdd, odd);
    ASSERT_EQ(chdir("/"), 0);
    const std::string cwdRoot = GetCurrentDir();
    // The root joined with "\data.db" must give one slash, and a doubled separator at the start of
    // a text also shrinks to one, while a doubled one further on stays double.
    const struct {
        std::string joined, native;
    } cases[] = {
        {cwdOdd + "\\data.db", odd + "/data.db"},
        {cwdOdd + "\\help\\firm.doc", odd + "/help/firm.doc"},
        {cwdOdd, odd},
        {cwdOdd + "/data.db", odd + "/data.db"},
        {cwdRoot + "\\data.db", "/data.db"},
        {cwdRoot + "\\help\\firm.doc", "/help/firm.doc"},
        {cwdRoot, "/"},
        // A remembered directory counts only up to a separator of the joined part.
        {cwdOdd + "x\\data.db", base + "/dir/with/backslashx/data.db"},
        // Texts that no working directory began: every backslash is the program's.
        {"dir\\help\\x.doc", "dir/help/x.doc"},
        {"/home/a b/c", "/home/a b/c"},
        {"\\\\server\\x", "/server/x"},
        {"/a\\\\b", "/a//b"},
    };
    for (const auto& c : cases) EXPECT_EQ(NativePath(c.joined), c.native) << c.joined;
}

TEST_F(CurrentDir, RemovedDirectoryIsAnErrorNotAnEmptyPath) {
    qvtest::BasicTempDir tmp;
    ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
    // Linux lets a process remove its own empty working directory, after which there is no path
    // left to report.
    ASSERT_EQ(rmdir(tmp.Path().c_str()), 0);
    EXPECT_THROW(GetCurrentDir(), EInOutError);
}

TEST(ApplicationTitle, FileNameCutAtFirstDotRestLowered) {
    // The folder part goes first, with either kind of slash, and then the name is cut at its first
    // dot, so .hidden leaves nothing. The first letter keeps its case: my stays my. Lowering works
    // on whole UTF-8 letters, not bytes. The \xff literals are split because the C after them
    // would be read as part of the hex escape.
    const struct {
        const char* exe;
        const char* title;
    } cases[] = {
        {"EVAL.EXE", "Eval"},
        {"my.tool.exe", "my"},
        {"/usr/local/bin/quorvex", "quorvex"},
        {"/opt/v1.2/QUORVEX", "Quorvex"},  // a dot in a folder does not cut
        {"C:\\APPS\\EVAL.EXE", "Eval"},
        {"\xd0\x9e\xd0\xa6\xd0\x95\xd0\x9d\xd0\x9a\xd0\x90.EXE",  // ОЦЕНКА.EXE
         "\xd0\x9e\xd1\x86\xd0\xb5\xd0\xbd\xd0\xba\xd0\xb0"},     // Оценка
        {"\xc3\x89\xc3\x89", "\xc3\x89\xc3\xa9"},                 // ÉÉ -> Éé
        {"AB\xff"
         "C",
         "Ab\xff"
         "c"},  // a stray byte stays
        {".hidden", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplicationTitleFromExe(c.exe), c.title) << c.exe;
    }
}

TEST(ErrorBoxText, FullStopAfterCodesAboveFullStop) {
    // The last byte decides: a full stop is added only if its code is above that of the full stop,
    // 0x2E. Thus a slash (0x2F) gets one and a dash (0x2D) does not. The Cyrillic case ends in
    // byte 0xB0, which must compare as unsigned, since a signed char would make it negative. Empty
    // text stays empty.
    const struct {
        const char* message;
        const char* text;
    } cases[] = {
        {"Update failed", "Update failed."},
        {"'x' is not a valid integer value", "'x' is not a valid integer value."},
        {"Failed to get data for 'o1'", "Failed to get data for 'o1'"},
        {"Done.", "Done."},
        {"trailing blank ", "trailing blank "},
        {"Stop!", "Stop!"},
        {"(paren)", "(paren)"},
        {"comma,", "comma,"},
        {"quote\"", "quote\""},
        {"dash-", "dash-"},
        {"slash/", "slash/."},
        {"why?", "why?."},
        {"colon:", "colon:."},
        {"42", "42."},
        {"\xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0",
         "\xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0."},  // Ошибка
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorBoxText(c.message), c.text);
    }
}

TEST(FormatSettings, DecimalSeparatorFromUserLocale) {
    // LC_ALL overrides the other locale variables, so the user's own settings do not affect the
    // result.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(TFormatSettings::FromLocale().DecimalSeparator, '.');
    for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8"}) {
        locale_t loc = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
        // A locale that is not installed is skipped, so on a machine with neither of them only the
        // C case is checked.
        if (!loc) continue;
        freelocale(loc);
        setenv("LC_ALL", name, 1);
        EXPECT_EQ(TFormatSettings::FromLocale().DecimalSeparator, ',') << name;
    }
    unsetenv("LC_ALL");
}

}  // namespace
