#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/Registry.h"

namespace fs = std::filesystem;

namespace {

const char* kKey = "Software\\Quorvex";

// A private XDG_CONFIG_HOME per test.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qv_registry_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        store_ = home_ / "quorvex" / "registry.reg";
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(home_);
    }
    void WriteStore(const std::string& bytes) {
        fs::create_directories(store_.parent_path());
        std::ofstream(store_, std::ios::binary) << bytes;
    }
    std::string ReadStore() const {
        std::ifstream in(store_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::string Message(const std::function<void()>& f) {
        try {
            f();
        } catch (const ERegistryException& e) {
            return e.Message();
        }
        return "(no exception)";
    }

    fs::path home_;
    fs::path store_;
};

TEST_F(RegistryTest, StorePathFollowsXdgConfigHome) {
    EXPECT_EQ(TRegistry::StorePath(), store_.string());
    const char* oldHome = std::getenv("HOME");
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
    const struct {
        const char* name;
        const char* message;  // nullptr: reads value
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
    EXPECT_EQ(Message([&] { reg.ReadInteger("o1"); }), "Failed to get data for 'o1'");
    EXPECT_EQ(Message([&] { reg.WriteInteger("o1", 1); }), "Failed to set data for 'o1'");
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("o1", 1);
    reg.CloseKey();
    EXPECT_EQ(Message([&] { reg.ReadInteger("o1"); }), "Failed to get data for 'o1'");
    EXPECT_EQ(Message([&] { reg.WriteInteger("o1", 1); }), "Failed to set data for 'o1'");
    EXPECT_FALSE(reg.HasCurrentKey());
}

TEST_F(RegistryTest, KeyDeletedFromOutsideWhileOpen) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("o1", 25);
    {
        TRegistry other;
        EXPECT_TRUE(other.DeleteKey("Software\\Quorvex"));
        EXPECT_FALSE(other.DeleteKey("Software\\Quorvex"));
    }
    EXPECT_EQ(Message([&] { reg.ReadInteger("o1"); }), "Failed to get data for 'o1'");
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
    for (const char* bad : {"a\\\\b", "\\\\x", "bad\nname"}) {
        EXPECT_FALSE(reg.OpenKey(bad, true)) << bad;
    }
    EXPECT_EQ(reg.CurrentPath(), "Software");  // a failed opening changes nothing
}

TEST_F(RegistryTest, HandWrittenFilesAreReadAndKept) {
    const std::string body =
        "; kept by hand\n"
        "[HKEY_LOCAL_MACHINE\\Other]\n"
        "\"x\"=\"y\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvex]\n"
        "\"o1\" = dword:00000019\n"
        "@=\"default \\\"quoted\\\" \\\\ text\"\n"
        "\"blob\"=hex:01,02,\\\n"
        "  03,04\n"
        "\"\xd0\xb8\xd0\xbc\xd1\x8f\"=\"\xd0\xb7\xd0\xbd\xd0\xb0\xd1\x87\"\n";
    const struct {
        const char* label;
        std::string bytes;
    } variants[] = {
        {"LF", "Windows Registry Editor Version 5.00\n\n" + body},
        {"REGEDIT4", "REGEDIT4\n\n" + body},
        {"CRLF", ""},
        {"BOM+CRLF", ""},
    };
    for (auto v : variants) {
        if (v.bytes.empty()) {
            std::string crlf;
            for (char c : "Windows Registry Editor Version 5.00\n\n" + body) {
                if (c == '\n') crlf += '\r';
                if (c) crlf += c;
            }
            v.bytes = (std::string(v.label) == "CRLF" ? "" : "\xEF\xBB\xBF") + crlf;
        }
        SCOPED_TRACE(v.label);
        WriteStore(v.bytes);
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, false));
        EXPECT_EQ(reg.ReadInteger("o1"), 25);
        EXPECT_TRUE(reg.ValueExists(""));
        EXPECT_TRUE(reg.ValueExists("\xd0\xb8\xd0\xbc\xd1\x8f"));
        EXPECT_EQ(Message([&] { reg.ReadInteger("blob"); }), "Invalid data type for 'blob'");
        reg.WriteInteger("o2", 26);
        // Everything else survives the rewrite.
        std::string text = ReadStore();
        EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Other]\r\n\"x\"=\"y\"\r\n"), std::string::npos);
        EXPECT_NE(text.find("@=\"default \\\"quoted\\\" \\\\ text\"\r\n"), std::string::npos);
        EXPECT_NE(text.find("\"blob\"=hex:01,02,03,04\r\n"), std::string::npos);
        EXPECT_NE(text.find("\"o1\"=dword:00000019\r\n"), std::string::npos);
        EXPECT_NE(
            text.find("\"\xd0\xb8\xd0\xbc\xd1\x8f\"=\"\xd0\xb7\xd0\xbd\xd0\xb0\xd1\x87\"\r\n"),
            std::string::npos);
        EXPECT_NE(text.find("\"o2\"=dword:0000001a\r\n"), std::string::npos);
        EXPECT_EQ(text.find("Software]"), std::string::npos);  // no sections made up
    }
}

TEST_F(RegistryTest, UnparsableStoreIsNeverTouched) {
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
    const std::string broken = ReadStore() + "\"o2\"=dword:zz\r\n";
    WriteStore(broken);
    EXPECT_EQ(Message([&] { reg.ReadInteger("o1"); }), "Failed to get data for 'o1'");
    EXPECT_EQ(Message([&] { reg.WriteInteger("o1", 1); }), "Failed to set data for 'o1'");
    EXPECT_EQ(ReadStore(), broken);
}

TEST_F(RegistryTest, EmptyFileIsAnEmptyStore) {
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
    setenv("XDG_CONFIG_HOME", (home_ / "plainfile" / "config").c_str(), 1);
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(kKey, false));
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_EQ(Message([&] { reg.WriteInteger("o1", 25); }), "Failed to set data for 'o1'");
    EXPECT_EQ(Message([&] { reg.ReadInteger("o1"); }), "Failed to get data for 'o1'");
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
        if (geteuid() == 0) {
            fs::permissions(home_, fs::perms::all);
            fs::permissions(store_.parent_path(),
                            fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
            fs::permissions(
                store_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        } else {
            fs::permissions(store_, fs::perms::owner_read);
        }
        TRegistry reg;
        bool readable = reg.KeyExists(kKey);
        bool opened = reg.OpenKey(kKey, false) || reg.OpenKey(kKey, true);
        _exit(readable && !opened ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadStore(), before);
}

TEST_F(RegistryTest, SymlinkedStoreStaysALink) {
    fs::create_directories(store_.parent_path());
    fs::path real = home_ / "elsewhere.reg";
    std::ofstream(real) << "REGEDIT4\n";
    fs::create_symlink(real, store_);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("o1", 25);
    EXPECT_TRUE(fs::is_symlink(store_));
    std::ifstream in(real);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("\"o1\"=dword:00000019"), std::string::npos);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 200;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
    }
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                try {
                    TRegistry reg;
                    if (!reg.OpenKey(kKey, false)) ++failures;
                    reg.WriteInteger("p" + std::to_string(p) + "_" + std::to_string(i), i);
                } catch (...) {
                    ++failures;
                }
            }
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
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
