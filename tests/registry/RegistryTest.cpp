/*
 * Runs TRegistry against a real store file in a temporary folder that XDG_CONFIG_HOME points to.
 * Tests either let the class build the store or write its bytes by hand, then compare return
 * values, exception messages and the file's exact bytes. The file is the only state that TRegistry
 * objects and processes share here, so several tests change it behind an open key to show that
 * each call goes by its present contents. Later tests put unusable files, failing system calls,
 * missing permissions, links and a second process in the way, and check that the store is left
 * intact or that no write is lost.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/runtime/SysIo.h"
#include "tests/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Two levels deep and without a root: creating it has to make Software as well, and the file lists
// both under HKEY_CURRENT_USER.
const char* kKey = "Software\\Quorvex";

// A private XDG_CONFIG_HOME per test.
class RegistryTest : public ::testing::Test {
  protected:
    // The variable and the store's name hold for the whole process, so both are set before a test
    // makes its first TRegistry. The store itself is not created: a test starts without one unless
    // it calls WriteStore.
    void SetUp() override {
        home_ = tmp_.Path();
        setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        TRegistry::SetStoreFile("quorvex/registry.reg");
        store_ = home_ / "quorvex" / "registry.reg";
    }
    // Runs before the members are destroyed, so the variable is gone before the folder object it
    // was taken from.
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    // Replaces the whole file, going round TRegistry. The stream is a temporary that closes at the
    // end of the statement, so the bytes are in the file when this returns.
    void WriteStore(const std::string& bytes) {
        fs::create_directories(store_.parent_path());
        std::ofstream(store_, std::ios::binary) << bytes;
    }
    // A missing file gives an empty string, the same as an empty one.
    std::string ReadStore() const {
        std::ifstream in(store_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Gives the exception's text or a fixed marker, so one comparison checks both that f threw and
    // what it said. Exceptions of other types pass through and fail the test.
    static std::string Message(const std::function<void()>& f) {
        try {
            f();
        } catch (const ERegistryException& e) {
            return e.Message();
        }
        return "(no exception)";
    }

    // Googletest makes a new fixture object for each test, so each gets a folder of its own.
    qvtest::BasicTempDir tmp_;
    fs::path home_;
    fs::path store_;
};

TEST_F(RegistryTest, StorePathFollowsXdgConfigHome) {
    EXPECT_EQ(TRegistry::StorePath(), store_.string());
    const char* oldHome = std::getenv("HOME");
    // Copied because the setenv below may invalidate the pointer from getenv. After that oldHome
    // only tells whether HOME was set at all, so that an unset HOME is not restored as an empty
    // one.
    std::string savedHome = oldHome ? oldHome : "";
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
    setenv("HOME", home_.c_str(), 1);
    EXPECT_EQ(TRegistry::StorePath(), (home_ / ".config/quorvex/registry.reg").string());
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(RegistryTest, CreateKeyWriteAndReadBack) {
    {
        // This object ends with the block, so the values checked further down can only come from
        // the file.
        TRegistry reg;
        EXPECT_FALSE(reg.OpenKey(kKey, false));
        EXPECT_FALSE(fs::exists(store_));  // opening without creating writes nothing
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        EXPECT_EQ(reg.CurrentPath(), kKey);
        reg.WriteInteger("o1", 25);
        reg.WriteInteger("neg", -1);
        reg.WriteInteger("min", INT32_MIN);
        reg.WriteInteger("o1", 30);  // replaces, keeps one entry
    }
    std::string text = ReadStore();
    // The parent key gets a section of its own. o1 keeps its first place but has its last value,
    // 30 or 1e in hex, and negative numbers appear as their 32-bit two's complement: -1 is
    // ffffffff.
    EXPECT_EQ(text,
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software]\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software\\Quorvex]\r\n"
              "\"o1\"=dword:0000001e\r\n"
              "\"neg\"=dword:ffffffff\r\n"
              "\"min\"=dword:80000000\r\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_EQ(reg.ReadInteger("o1"), 30);
    EXPECT_EQ(reg.ReadInteger("O1"), 30);  // names compare without case
    EXPECT_EQ(reg.ReadInteger("neg"), -1);
    EXPECT_EQ(reg.ReadInteger("min"), INT32_MIN);
    // The leading backslash starts at the root; without it the path would be taken below the
    // current key, Software\Quorvex.
    EXPECT_TRUE(reg.KeyExists("\\Software"));
    EXPECT_TRUE(reg.KeyExists("\\software\\QUORVEX"));
}

TEST_F(RegistryTest, ReadFailuresByValueKind) {
    WriteStore(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvex]\n"
        "\"dw\"=dword:0000002a\n"
        "\"all\"=dword:ffffffff\n"
        "\"short\"=hex(4):2a,01\n"
        "\"sz0\"=\"\"\n"
        "\"sz2\"=\"ab\"\n"
        "\"sz3\"=\"abc\"\n"
        "\"sz4\"=\"abcd\"\n"
        "\"bin4\"=hex:01,02,03,04\n"
        "\"bin5\"=hex:01,02,03,04,05\n"
        "\"long\"=hex(4):01,02,03,04,05\n"
        "\"big\"=hex(5):00,00,00,2a\n");
    // Size decides before type: data over four bytes cannot be fetched, even when it is a dword
    // (long), while data that fits but has another type is an invalid type (bin4, big). A dword
    // shorter than four bytes is read with its high bytes as zero: 2a,01 gives 0x12a, or 298.
    const struct {
        const char* name;
        const char* message;  // nullptr: reads value
        // Not looked at when message is set.
        int32_t value;
    } cases[] = {
        {"dw", nullptr, 42},
        {"all", nullptr, -1},
        {"short", nullptr, 0x12a},
        {"missing", "Failed to get data for 'missing'", 0},
        {"sz0", "Invalid data type for 'sz0'", 0},
        {"sz2", "Invalid data type for 'sz2'", 0},
        {"sz3", "Invalid data type for 'sz3'", 0},  // three letters and the zero: four bytes
        {"sz4", "Failed to get data for 'sz4'", 0},
        {"bin4", "Invalid data type for 'bin4'", 0},
        {"bin5", "Failed to get data for 'bin5'", 0},
        {"long", "Failed to get data for 'long'", 0},
        {"big", "Invalid data type for 'big'", 0},
    };
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    for (const auto& c : cases) {
        if (c.message) {
            EXPECT_EQ(Message([&] { reg.ReadInteger(c.name); }), c.message);
        } else {
            EXPECT_EQ(reg.ReadInteger(c.name), c.value) << c.name;
        }
    }
    // Writing an integer replaces a value of any type.
    reg.WriteInteger("sz4", 7);
    EXPECT_EQ(reg.ReadInteger("sz4"), 7);
}

TEST_F(RegistryTest, NoCurrentKey) {
    TRegistry reg;
    // There is no second line in these messages: the store is not at fault, only the current key
    // is missing.
    EXPECT_EQ(Message([&] { reg.ReadInteger("o1"); }), "Failed to get data for 'o1'");
    EXPECT_EQ(Message([&] { reg.WriteInteger("o1", 1); }), "Failed to set data for 'o1'");
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("o1", 1);
    reg.CloseKey();
    // The value is in the file by now, so the failure comes from the closed key alone.
    EXPECT_EQ(Message([&] { reg.ReadInteger("o1"); }), "Failed to get data for 'o1'");
    EXPECT_EQ(Message([&] { reg.WriteInteger("o1", 1); }), "Failed to set data for 'o1'");
    EXPECT_FALSE(reg.HasCurrentKey());
}

TEST_F(RegistryTest, KeyDeletedFromOutsideWhileOpen) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("o1", 25);
    {
        // A second object deletes the key through the file while reg still has it open.
        TRegistry other;
        EXPECT_TRUE(other.DeleteKey("Software\\Quorvex"));
        // The key is already gone, which is reported by false and not by an exception.
        EXPECT_FALSE(other.DeleteKey("Software\\Quorvex"));
    }
    EXPECT_EQ(Message([&] { reg.ReadInteger("o1"); }), "Failed to get data for 'o1'");
    // Writing does not bring a deleted key back; only opening it with create does, and then it
    // starts empty.
    EXPECT_EQ(Message([&] { reg.WriteInteger("o1", 1); }), "Failed to set data for 'o1'");
    EXPECT_TRUE(reg.KeyExists("\\Software"));  // deleting a key keeps its parent
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    EXPECT_FALSE(reg.ValueExists("o1"));
}

TEST_F(RegistryTest, RelativeAndAbsoluteKeyPaths) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software", true));
    ASSERT_TRUE(reg.OpenKey("Quorvex", true));  // below the current key
    EXPECT_EQ(reg.CurrentPath(), kKey);
    ASSERT_TRUE(reg.OpenKey("\\Software", false));  // from the root
    EXPECT_EQ(reg.CurrentPath(), "Software");
    // The first two hold an empty part: one leading backslash means the root, so a second leaves
    // nothing before the x. The third has a line break, which a section line cannot hold.
    for (const char* bad : {"a\\\\b", "\\\\x", "bad\nname"}) {
        EXPECT_FALSE(reg.OpenKey(bad, true)) << bad;
    }
    EXPECT_EQ(reg.CurrentPath(), "Software");  // a failed opening changes nothing
}

// A hand-edited store: everything the program does not change (header, line ends,
// byte-order mark, comments, spacing, other keys) stays byte for byte.
TEST_F(RegistryTest, HandWrittenFilesAreReadAndKept) {
    // Builds the store from the parts the test changes (the o1 line, the blob and the added
    // values) and a fixed rest. The same function makes the input and the expected result, so any
    // other byte that changes shows up as a difference.
    auto text = [](const std::string& header, const std::string& o1, const std::string& blob,
                   const std::string& added) {
        return header +
               "\n\n"
               "; kept by hand\n"
               "[HKEY_LOCAL_MACHINE\\Other]\n"
               "\"x\"=\"y\"\n"
               "\n"
               "[HKEY_CURRENT_USER\\Software\\Quorvex]\n" +
               o1 + "\n" + "@=\"default \\\"quoted\\\" \\\\ text\"\n" + blob +
               "\"\xd0\xb8\xd0\xbc\xd1\x8f\"=\"\xd0\xb7\xd0\xbd\xd0\xb0\xd1\x87\"\n" + added +
               ";   a comment at the end\n";
    };
    // Puts a carriage return before each line feed, the one inside the continued blob value
    // included.
    auto crlf = [](const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    };
    // One value spread over two lines by the backslash; deleting it has to take both lines away.
    const std::string blob = "\"blob\"=hex:01,02,\\\n  03,04\n";
    const struct {
        const char* label;
        std::string header;
        std::function<std::string(const std::string&)> form;
    } variants[] = {
        {"LF", "Windows Registry Editor Version 5.00", [](const std::string& s) { return s; }},
        {"REGEDIT4", "REGEDIT4", [](const std::string& s) { return s; }},
        {"CRLF", "Windows Registry Editor Version 5.00", crlf},
        {"BOM+CRLF", "Windows Registry Editor Version 5.00",
         [&](const std::string& s) { return "\xEF\xBB\xBF" + crlf(s); }},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.label);
        // The spaces around the equals sign are lost only because this line is rewritten below.
        WriteStore(v.form(text(v.header, "\"o1\" = dword:00000019", blob, "")));
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, false));
        EXPECT_EQ(reg.ReadInteger("o1"), 25);
        EXPECT_TRUE(reg.ValueExists(""));
        EXPECT_TRUE(reg.ValueExists("\xd0\xb8\xd0\xbc\xd1\x8f"));
        // Four bytes would fit an integer, so it is the type that is refused.
        EXPECT_EQ(Message([&] { reg.ReadInteger("blob"); }), "Invalid data type for 'blob'");
        // A new value goes after the key's last value and before the closing comment, which is
        // where added stands in the text.
        reg.WriteInteger("o2", 26);
        reg.WriteInteger("O1", 30);  // the name keeps its spelling
        EXPECT_TRUE(reg.DeleteValue("blob"));
        // 30 is 1e and 26 is 1a in hex. The new lines must also take the line ends of the file
        // they go into.
        EXPECT_EQ(ReadStore(),
                  v.form(text(v.header, "\"o1\"=dword:0000001e", "", "\"o2\"=dword:0000001a\n")));
    }
}

// A value named twice: the later line is in force and is the one rewritten; the
// earlier goes, so the file says one thing.
TEST_F(RegistryTest, RepeatedValueIsRewrittenOnce) {
    WriteStore(
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n\"o1\"=dword:00000001\n"
        "\"o2\"=dword:00000002\n\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n"
        "\"O1\"=dword:00000003\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    // The name is spelled O1 in the second section; it still counts as the same value because case
    // is ignored.
    EXPECT_EQ(reg.ReadInteger("o1"), 3);
    // Takes the first o1 line out and rewrites the one in the second section, which then carries
    // the first spelling, o1.
    reg.WriteInteger("o1", 4);
    reg.WriteInteger("o3", 5);  // a new value goes to the key's last section
    EXPECT_EQ(ReadStore(),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n"
              "\"o2\"=dword:00000002\n\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n"
              "\"o1\"=dword:00000004\n\"o3\"=dword:00000005\n");
    // Both sections of the key go, with the blank lines before them, and only the header remains.
    EXPECT_TRUE(TRegistry().DeleteKey(kKey));
    EXPECT_EQ(ReadStore(), "REGEDIT4\n");
}

TEST_F(RegistryTest, UnparsableStoreIsNeverTouched) {
    // Among these are the deletion forms of .reg files, a minus before a key or as a value: they
    // are refused, not carried out. Others are a dword of nine digits, a quote left open and a hex
    // list whose last line promises a continuation that never comes. The UTF-16 case needs its
    // length of 8 because of the zeros inside.
    const std::string cases[] = {
        "garbage",
        std::string("\xFF\xFE"
                    "W\0i\0n\0",
                    8),  // UTF-16: not ours to read
        "[HKEY_CURRENT_USER\\Software\\Quorvex]\n\"o1\"=dword:00000019\n",  // no header
        "REGEDIT4\n\"o1\"=dword:00000019\n",                                // value before key
        "REGEDIT4\n[-HKEY_CURRENT_USER\\Software\\Quorvex]\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n\"o1\"=-\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n\"o1\"=dword:xyz\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n\"o1\"=dword:000000019\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n\"o1\"=\"open\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n\"o1\"=hex:01,\\\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorvex\n",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        WriteStore(bytes);
        TRegistry reg;
        EXPECT_FALSE(reg.OpenKey(kKey, false));
        EXPECT_FALSE(reg.OpenKey(kKey, true));
        // A key the file does not mention is refused too: one bad line makes the whole store
        // unusable, since writing to it would mean changing a file that was not understood.
        EXPECT_FALSE(reg.OpenKey("Software\\Other", true));
        EXPECT_FALSE(reg.KeyExists(kKey));
        EXPECT_FALSE(reg.DeleteKey(kKey));
        EXPECT_EQ(ReadStore(), bytes);
    }
}

TEST_F(RegistryTest, StoreBreaksWhileKeyIsOpen) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("o1", 25);
    // The store so far has six lines: the header, a blank, Software, a blank, Quorvex and o1. The
    // appended line is therefore the seventh.
    const std::string broken = ReadStore() + "\"o2\"=dword:zz\r\n";
    WriteStore(broken);
    // Starts with a line break because exceptions put the reason on their second line; StoreError
    // gives the reason without it, hence the substr below.
    const std::string why = "\n" + store_.string() + ": line 7: invalid dword";
    // The o1 line is still good, but the file is parsed as a whole again, so the bad line after it
    // stops the reading.
    EXPECT_EQ(Message([&] { reg.ReadInteger("o1"); }), "Failed to get data for 'o1'" + why);
    EXPECT_EQ(Message([&] { reg.WriteInteger("o1", 1); }), "Failed to set data for 'o1'" + why);
    EXPECT_EQ(reg.StoreError(), why.substr(1));
    EXPECT_EQ(ReadStore(), broken);
}

// A store that cannot be used opens no key, is left as it is, and every failure
// names the file and the reason on a second line. Nothing blocks: a FIFO in the
// store's place is refused without being opened for reading.
TEST_F(RegistryTest, UnusableStoreNamesTheFileAndTheReason) {
    const std::string store = store_.string();
    // The junk bytes are written as two literals because E is a hex digit: in one literal, \x7f
    // would swallow it.
    const struct {
        const char* label;
        // Puts the unusable store in place. It runs after the store's folder has been removed, so
        // cases that need the folder make it themselves.
        std::function<void()> make;
        std::string why;
    } cases[] = {
        {"junk",
         [&] {
             WriteStore(
                 std::string("\x7f"
                             "ELF\0\x01\xff",
                             7));
         },
         store + ": line 1: not a registry file (header missing)"},
        {"wrong type text",
         [&] {
             WriteStore("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n\"o1\"=dword:\"25\"\n");
         },
         store + ": line 3: invalid dword"},
        {"huge line", [&] { WriteStore("REGEDIT4\n\"" + std::string(1 << 20, 'x') + "\n"); },
         store + ": line 2: value outside of a section"},
        {"over 16 MiB",
         [&] {
             WriteStore("REGEDIT4\n");
             // One byte over the limit. The added bytes are zeros that would not parse either, so
             // the expected message shows that the size is checked first.
             fs::resize_file(store_, 16 * 1024 * 1024 + 1);
         },
         store + ": larger than 16 MiB"},
        {"FIFO",
         [&] {
             fs::create_directories(store_.parent_path());
             // The assertion leaves only this lambda when it fails, not the test.
             ASSERT_EQ(mkfifo(store_.c_str(), 0600), 0);
         },
         store + ": not a regular file"},
        {"folder", [&] { fs::create_directories(store_); }, store + ": not a regular file"},
        {"link loop",
         [&] {
             fs::create_directories(store_.parent_path());
             // The link names itself, so following it never reaches a file.
             fs::create_symlink(store_, store_);
         },
         store + ": Too many levels of symbolic links"},
    };
    alarm(30);  // a blocking open ends the test instead of hanging it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes a link itself and does not follow it, so the loop is cleared like the other
        // cases.
        fs::remove_all(home_ / "quorvex");
        c.make();
        // Looks at the link and not at its target, which a loop does not have.
        const auto before = fs::symlink_status(store_).type();
        // Only a regular file is read here: opening the FIFO would block this test itself.
        const std::string bytes = before == fs::file_type::regular ? ReadStore() : "";
        TRegistry reg;
        EXPECT_FALSE(reg.OpenKey(kKey, false));
        EXPECT_EQ(reg.StoreError(), c.why);
        EXPECT_FALSE(reg.OpenKey(kKey, true));
        // No key is open, yet the message has a second line, unlike in NoCurrentKey: the reason of
        // the failed opening is passed on.
        EXPECT_EQ(Message([&] { reg.WriteInteger("o1", 25); }),
                  "Failed to set data for 'o1'\n" + c.why);
        EXPECT_EQ(Message([&] { reg.ReadInteger("o1"); }), "Failed to get data for 'o1'\n" + c.why);
        EXPECT_EQ(fs::symlink_status(store_).type(), before);
        if (before == fs::file_type::regular) {
            // Compared outside EXPECT_EQ so that a failure does not print megabytes of file
            // contents.
            EXPECT_TRUE(ReadStore() == bytes);
        }
    }
    // Cancels the timer, which would otherwise end a later test in the same process.
    alarm(0);
}

// Each system call of the write failing as a full or failing disk makes it: the
// failure is reported with its reason, the store keeps its old text, no temporary
// file is left, and the next write goes through once the disk is well again.
TEST_F(RegistryTest, FailedWritesAreReportedAndKeepTheStore) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteInteger("o1", 25);
    }
    const std::string before = ReadStore();
    const struct {
        const char* label;
        // Replaces one entry in the table of system calls. Together the cases follow a write in
        // order: the text goes to a temporary file, is flushed and is then renamed over the store.
        std::function<void(sysio::Calls&)> fault;
        std::string why;
    } cases[] = {
        {"write",
         [](sysio::Calls& c) {
             c.write = [](int, const void*, size_t) -> ssize_t {
                 errno = ENOSPC;
                 return -1;
             };
         },
         ": No space left on device"},
        {"fsync",
         [](sysio::Calls& c) {
             c.fsync = [](int) {
                 errno = EIO;
                 return -1;
             };
         },
         ": Input/output error"},
        {"rename",
         [](sysio::Calls& c) {
             c.rename = [](const char*, const char*) {
                 errno = EROFS;
                 return -1;
             };
         },
         ": Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TRegistry reg;
        // Opened while the calls still work, so the failure can only come from the write below.
        ASSERT_TRUE(reg.OpenKey(kKey, false));
        {
            // Made before the fault goes in, so that the real calls are back when the block ends;
            // the checks after it and the next case rely on them.
            sysio::ScopedCalls restore;
            c.fault(sysio::Sys());
            EXPECT_EQ(Message([&] { reg.WriteInteger("o1", 30); }),
                      "Failed to set data for 'o1'\n" + store_.string() + c.why);
        }
        EXPECT_EQ(ReadStore(), before);
        // The store and its lock file. A temporary file left by the failed write would make it
        // three.
        EXPECT_EQ(std::distance(fs::directory_iterator(store_.parent_path()), {}), 2);
        // The same object still gives the old number, so the value that failed to reach the disk
        // is not kept in memory either.
        EXPECT_EQ(reg.ReadInteger("o1"), 25);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    reg.WriteInteger("o1", 30);
    EXPECT_EQ(reg.ReadInteger("o1"), 30);
}

TEST_F(RegistryTest, EmptyFileIsAnEmptyStore) {
    // No bytes at all count as a store without keys, so unlike other text without a header this is
    // accepted and can be written to.
    WriteStore("");
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(kKey, false));
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("o1", 25);
    EXPECT_EQ(reg.ReadInteger("o1"), 25);
}

TEST_F(RegistryTest, FolderThatCannotBeCreated) {
    // A folder below a regular file cannot be made, not even by root.
    std::ofstream(home_ / "plainfile") << "x";
    // Set after SetUp but before the TRegistry is made, so the store's path now leads through a
    // regular file. store_ still holds the old path and is not used here.
    setenv("XDG_CONFIG_HOME", (home_ / "plainfile" / "config").c_str(), 1);
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(kKey, false));
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    EXPECT_FALSE(reg.HasCurrentKey());
    // The reason is the system's own text for the path, and it is given for reading as well as for
    // writing.
    const std::string why =
        "\n" + (home_ / "plainfile/config/quorvex/registry.reg").string() + ": Not a directory";
    EXPECT_EQ(Message([&] { reg.WriteInteger("o1", 25); }), "Failed to set data for 'o1'" + why);
    EXPECT_EQ(Message([&] { reg.ReadInteger("o1"); }), "Failed to get data for 'o1'" + why);
}

TEST_F(RegistryTest, StoreThatCannotBeWrittenOpensNoKey) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteInteger("o1", 25);
    }
    const std::string before = ReadStore();
    // Root ignores permission bits, so the check runs as an ordinary user.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // As root, the child gives up its rights. The new user owns none of the files, so it needs
        // rights for others: to pass through home_, to list and enter the store's folder but not
        // write in it, and to read the store.
        if (geteuid() == 0) {
            fs::permissions(home_, fs::perms::all);
            fs::permissions(store_.parent_path(),
                            fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
            fs::permissions(
                store_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
            // The group goes first: once the user id is no longer root, setgid would be refused.
            // Exit code 2 tells a failed setup from a failed check, which gives 1.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        } else {
            // The folder stays writable for its owner here, so the refusal has to come from the
            // permissions of the store file itself.
            fs::permissions(store_, fs::perms::owner_read);
        }
        TRegistry reg;
        bool readable = reg.KeyExists(kKey);
        // Opening fails even without create and although the key can be read: a key is opened only
        // if it could also be written.
        bool opened = reg.OpenKey(kKey, false) || reg.OpenKey(kKey, true);
        // Ends the child without running destructors or exit handlers, so it neither cleans up the
        // parent's temporary folder nor carries on as a second test run.
        _exit(readable && !opened ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadStore(), before);
}

// A store kept as a link stays a link, also when its file is still to be made: the
// file it names is the one written.
TEST_F(RegistryTest, SymlinkedStoreStaysALink) {
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "existing");
        // Takes away the link of the round before, but not its target; the two rounds use
        // different file names in elsewhere.
        fs::remove_all(home_ / "quorvex");
        fs::create_directories(store_.parent_path());
        fs::create_directories(home_ / "elsewhere");
        fs::path real = home_ / "elsewhere" / (dangling ? "new.reg" : "old.reg");
        if (!dangling) std::ofstream(real) << "REGEDIT4\n; mine\n";
        // A relative target is resolved from the folder the link is in, quorvex, and not from the
        // current directory.
        fs::create_symlink(fs::path("..") / "elsewhere" / real.filename(), store_);
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteInteger("o1", 25);
        // Renaming a new file over the link's own path would have turned it into a regular file.
        EXPECT_TRUE(fs::is_symlink(store_));
        std::ifstream in(real);
        std::stringstream ss;
        ss << in.rdbuf();
        // The existing file keeps its header, comment and bare line feeds, and the new sections
        // follow that style. The file made through the dangling link gets the default header and
        // CRLF line ends.
        EXPECT_EQ(ss.str(), std::string(dangling ? "Windows Registry Editor Version 5.00\r\n"
                                                 : "REGEDIT4\n; mine\n") +
                                (dangling ? "\r\n[HKEY_CURRENT_USER\\Software]\r\n"
                                            "\r\n[HKEY_CURRENT_USER\\Software\\Quorvex]\r\n"
                                            "\"o1\"=dword:00000019\r\n"
                                          : "\n[HKEY_CURRENT_USER\\Software]\n"
                                            "\n[HKEY_CURRENT_USER\\Software\\Quorvex]\n"
                                            "\"o1\"=dword:00000019\n"));
    }
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 200;
    {
        // The key is made before the fork, so both children can open it without creating it and
        // only the value writes compete.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
    }
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        // The child never leaves this branch, since it ends in _exit; otherwise the first one
        // would go on to fork a child itself.
        if (pids[p] == 0) {
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                try {
                    // A fresh object for each value makes every round open the store again while
                    // the other process is changing it.
                    TRegistry reg;
                    if (!reg.OpenKey(kKey, false)) ++failures;
                    // The names differ between the processes, p0_0 to p0_199 and p1_0 to p1_199.
                    // If one process wrote back a text read before the other's write, that other
                    // value would be missing.
                    reg.WriteInteger("p" + std::to_string(p) + "_" + std::to_string(i), i);
                } catch (...) {
                    ++failures;
                }
            }
            _exit(failures == 0 ? 0 : 1);
        }
    }
    // Both children must be done before the values are counted, and each reports its failures
    // through its exit code.
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    // All 400 values are looked up; for a lost one ReadInteger throws, which fails the test.
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kWrites; ++i)
            ASSERT_EQ(reg.ReadInteger("p" + std::to_string(p) + "_" + std::to_string(i)), i);
    // No temporary file is left behind.
    int files = 0;
    for (const auto& e : fs::directory_iterator(store_.parent_path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2);  // registry.reg and its lock file
}

}  // namespace
