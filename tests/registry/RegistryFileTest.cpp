/*
 * Checks the text form of registry data in memory, with no store on disk. SerializeRegistryFile
 * turns a TRegistryData into text, and ParseRegistryFile turns text back into one or returns false
 * with a message that names the line. The first test sends awkward keys and values through both
 * and compares the results; the others feed hand-made text to the parser to pin down merging and
 * error messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/RegistryFile.h"

namespace {

// Takes the string's full length, so zeros inside it are kept if the string was built with an
// explicit length.
std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(RegistryFile, OddValuesSurviveARoundTrip) {
    TRegistryData data;
    TRegKeyData& key = data.AddKey("HKEY_CURRENT_USER\\Software\\Odd ] [ key");
    // The 8 counts the seven letters and the final zero; without a length the string would end
    // before that zero.
    key.SetValue({"", REG_SZ, Bytes(std::string("unnamed\0", 8))});
    key.SetValue({"quote\" and \\ back\\", REG_SZ, Bytes(std::string("a\\\"b\0", 5))});
    key.SetValue({"@", REG_DWORD, {1, 2, 3, 4}});
    key.SetValue({"lines", REG_SZ, Bytes(std::string("two\r\nlines\0", 11))});
    // Text without its final zero, or with one inside, must come back with exactly these bytes.
    key.SetValue({"no zero", REG_SZ, Bytes("abc")});
    key.SetValue({"inner zero", REG_SZ, Bytes(std::string("a\0b\0", 4))});
    key.SetValue({"empty bin", REG_BINARY, {}});
    key.SetValue({"odd type", 0xffff0010u, {0xde, 0xad}});
    // One byte must not grow to four on the way, although the type is REG_DWORD.
    key.SetValue({"short dword", REG_DWORD, {1}});
    key.SetValue({"\t lead", REG_NONE, {}});
    data.AddKey("HKEY_CURRENT_USER\\Software\\Second");

    std::string text = SerializeRegistryFile(data);
    TRegistryData back;
    std::string error;
    ASSERT_TRUE(ParseRegistryFile(text, back, error)) << error << "\n" << text;
    EXPECT_EQ(back, data) << text;
    // A line break cannot stand in the quoted form of a line-based file, so the text goes out as
    // hex with its type, 1.
    EXPECT_NE(text.find("\"lines\"=hex(1):74,77,6f,0d,0a"), std::string::npos) << text;
    EXPECT_NE(text.find("@=\"unnamed\"\r\n"), std::string::npos);
    // Bytes 1,2,3,4 are lowest first, hence 04030201. The quotes tell a value named @ from the
    // unnamed one, written as a bare @.
    EXPECT_NE(text.find("\"@\"=dword:04030201\r\n"), std::string::npos);
}

TEST(RegistryFile, RepeatedKeysAndValuesMerge) {
    TRegistryData data;
    std::string error;
    ASSERT_TRUE(
        ParseRegistryFile("REGEDIT4\n"
                          "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:00000001\n"
                          "[hkey_current_user\\a]\n\"V\"=dword:00000002\n\"w\"=\"\"\n",
                          data, error))
        << error;
    ASSERT_EQ(data.keys.size(), 1u);
    ASSERT_EQ(data.keys[0].values.size(), 2u);
    EXPECT_EQ(data.keys[0].values[0].name, "v");  // first spelling kept
    // The later data wins: 00000002 is held lowest byte first.
    EXPECT_EQ(data.keys[0].values[0].data, (std::vector<uint8_t>{2, 0, 0, 0}));
}

TEST(RegistryFile, ErrorsNameTheLine) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"hello", "line 1: not a registry file (header missing)"},
        {"\nREGEDIT4\n", "line 1: not a registry file (header missing)"},
        {"REGEDIT4\n\n\"v\"=dword:1\n", "line 3: value outside of a section"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\\\A]\n", "line 2: invalid key path"},
        {"REGEDIT4\n[A]\n\"v\"=hex:1,,2\n", "line 3: invalid hex data"},
        {"REGEDIT4\n[A]\n\"v\"=hex(zz):01\n", "line 3: invalid value type"},
        {"REGEDIT4\n[A]\n\"v\" dword:1\n", "line 3: '=' expected"},
        {"REGEDIT4\n[A]\n\"v\"=\"x\" y\n", "line 3: text after the value"},
        {"REGEDIT4\n[A]\n\"v\"=qword:1\n", "line 3: unknown value form"},
        {"REGEDIT4\n[A]\nv=dword:1\n", "line 3: unexpected text"},
    };
    for (const auto& c : cases) {
        TRegistryData data;
        std::string error;
        EXPECT_FALSE(ParseRegistryFile(c.text, data, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
