// Starting programs: the mapping of the word processor, argv passed without a shell,
// detached start, failure results, and the DDE link that stands on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/launch/Launch.h"
#include "tests/common/TempDir.h"
#include "tests/launch/Recorder.h"

namespace fs = std::filesystem;

namespace {

const std::string kWord = WindowsWordPath;

class LaunchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = tmp_.Path();
        records_ = root_ / "records";
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
    }
    void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }
    void SetPath(const std::string& path) { setenv("PATH", path.c_str(), 1); }
    std::string Bin(const std::string& name) const { return (root_ / name).string(); }

    qvtest::BasicTempDir tmp_;
    fs::path root_;
    fs::path records_;
    std::string savedPath_;
};

TEST_F(LaunchTest, WordProcessorGetsMinimizedAndTheNativeDocumentAsOneArgument) {
    recorder::Install(root_ / "bin" / "soffice", records_);
    // The search has to go on past a folder that does not exist.
    SetPath("/nonexistent:" + Bin("bin"));
    // Each pair is the document as given and as the program must receive it: every backslash
    // becomes one slash, so a doubled one becomes "//", and blanks, quotes and shell characters
    // stay as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\docs\\a.doc", "C:/docs/a.doc"},
        {"/home/u/my docs\\help\\Ри-все-3.doc", "/home/u/my docs/help/Ри-все-3.doc"},
        {"/t/it's \"quoted\" $(touch x); `id` *\\f.doc",
         "/t/it's \"quoted\" $(touch x); `id` */f.doc"},
        {"/t/two  blanks\\\\help\\\\x.doc", "/t/two  blanks//help//x.doc"},
    };
    std::vector<std::string> expected;
    for (const auto& [document, native] : cases) {
        EXPECT_TRUE(StartProgram(kWord, document, TShowState::MinimizedNoActivate)) << document;
        expected.push_back(native);
    }
    auto runs = recorder::WaitForRuns(records_, cases.size());
    ASSERT_EQ(runs.size(), cases.size());
    for (const auto& r : runs) {
        // Script, switch and document make three; a path split at its blanks would give more.
        ASSERT_EQ(r.argv.size(), 3u);
        EXPECT_EQ(r.argv[0], Bin("bin/soffice"));
        EXPECT_EQ(r.argv[1], "--minimized");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorder::Documents(runs), expected);
    // A shell would have run the "touch x" inside the document's name and left this file.
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

// Which file stands in for the word processor, by PATH.
TEST_F(LaunchTest, WordProcessorIsFoundOnPath) {
    // Folder a has only libreoffice and b has both names, so the cases can tell folder order from
    // name order: a first gives a/libreoffice, while within b soffice wins.
    recorder::Install(root_ / "a" / "libreoffice", records_);
    recorder::Install(root_ / "b" / "soffice", records_);
    recorder::Install(root_ / "b" / "libreoffice", records_);
    recorder::Install(root_ / "rel" / "soffice", records_);
    fs::create_directories(root_ / "dir" / "soffice");  // a folder, not a program
    // A file made by ofstream gets no execute permission, so this soffice must be passed over.
    fs::create_directories(root_ / "noexec");
    { std::ofstream(root_ / "noexec" / "soffice") << "#!/bin/sh\n"; }
    struct Case {
        std::string path;
        std::string expected;  // "" when there is none
    };
    const std::vector<Case> cases = {
        {Bin("a") + ":" + Bin("b"), Bin("a/libreoffice")},
        {Bin("b") + ":" + Bin("a"), Bin("b/soffice")},
        {Bin("dir") + ":" + Bin("noexec") + ":" + Bin("b"), Bin("b/soffice")},
        {Bin("dir") + ":" + Bin("noexec"), ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SetPath(c.path);
        EXPECT_EQ(ResolveProgram(kWord), c.expected) << c.path;
    }
    // A relative PATH folder would take programs from the working folder.
    fs::path saved = fs::current_path();
    // rel/soffice does exist from here, so only the refusal of relative, empty and "." entries can
    // give "".
    fs::current_path(root_);
    SetPath("rel::.");
    EXPECT_EQ(ResolveProgram(kWord), "");
    fs::current_path(saved);

    SetPath(Bin("b"));
    // A lower-case Windows path to winword.exe leads to the word processor too.
    EXPECT_EQ(ResolveProgram("c:\\program files\\microsoft office\\office\\winword.exe"),
              Bin("b/soffice"));
}

TEST_F(LaunchTest, OtherProgramsStartOnlyByAbsoluteNativePath) {
    recorder::Install(root_ / "tool", records_);
    recorder::Install(root_ / "bin" / "soffice", records_);
    SetPath(Bin("bin"));
    // From this folder "tool" and "./tool" would run, so their refusal is down to the path not
    // being absolute.
    fs::path saved = fs::current_path();
    fs::current_path(root_);
    for (const std::string& program :
         {std::string("tool"), std::string("./tool"), std::string("soffice"),
          std::string("C:\\Windows\\notepad.exe"), Bin("missing"), Bin("bin"), std::string()}) {
        EXPECT_FALSE(StartProgram(program, "/x.doc", TShowState::MinimizedNoActivate)) << program;
    }
    fs::current_path(saved);
    EXPECT_TRUE(StartProgram(Bin("tool"), "C:\\x y.doc", TShowState::MinimizedNoActivate));
    auto runs = recorder::WaitForRuns(records_, 1);
    ASSERT_EQ(runs.size(), 1u);
    // This program gets no "--minimized", but its document is converted all the same.
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{Bin("tool"), "C:/x y.doc"}));
}

TEST_F(LaunchTest, ProgramThatCannotBeExecutedIsAFailure) {
    fs::create_directories(root_ / "bin");
    { std::ofstream(root_ / "bin" / "soffice") << "#!/nonexistent/interpreter\n"; }
    // With the execute bit set the lookup succeeds and it is the exec itself that fails, for want
    // of its interpreter; the caller must still learn of it.
    fs::permissions(root_ / "bin" / "soffice", fs::perms::owner_all);
    SetPath(Bin("bin"));
    EXPECT_FALSE(StartProgram(kWord, "/x.doc", TShowState::MinimizedNoActivate));
}

// The start returns at once, leaves no child of ours (so no zombie), and hands over no
// descriptor of ours (the table files with their record locks).
TEST_F(LaunchTest, StartIsDetached) {
    // The script sleeps 2 seconds before recording, so a start that waited for it would miss the 1
    // second limit below.
    recorder::Install(root_ / "bin" / "soffice", records_, 9, "sleep 2\n");
    SetPath(Bin("bin"));
    int fd = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(fd, 0);
    ASSERT_GE(::dup2(fd, 9), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(StartProgram(kWord, "/x.doc", TShowState::MinimizedNoActivate));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ::close(9);
    ::close(fd);
    int status = 0;
    // With ECHILD there is no child at all, neither running nor ended; a running one would give 0.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    auto runs = recorder::WaitForRuns(records_, 1, std::chrono::milliseconds(0));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].ppid, std::to_string(::getpid()));
    EXPECT_FALSE(runs[0].fdOpen);
}

TEST_F(LaunchTest, LinkStartsTheServiceOnTheTopicEachTime) {
    recorder::Install(root_ / "bin" / "soffice", records_);
    SetPath(Bin("bin"));
    TDdeClientConv conv;
    EXPECT_TRUE(conv.FormatChars());
    EXPECT_TRUE(conv.SetLink(kWord, "/a\\b.doc"));
    // Service and topic stay as given; only the started program sees the converted path.
    EXPECT_EQ(conv.DdeService(), kWord);
    EXPECT_EQ(conv.DdeTopic(), "/a\\b.doc");
    // The same link set again must start the program again, hence two equal documents.
    EXPECT_TRUE(conv.SetLink(kWord, "/a\\b.doc"));
    auto runs = recorder::WaitForRuns(records_, 2);
    EXPECT_EQ(recorder::Documents(runs), (std::vector<std::string>{"/a/b.doc", "/a/b.doc"}));

    SetPath(Bin("nothing-here"));
    // A failed start also clears the service and topic of the link before it.
    EXPECT_FALSE(conv.SetLink(kWord, "/c.doc"));
    EXPECT_EQ(conv.DdeService(), "");
    EXPECT_EQ(conv.DdeTopic(), "");
    EXPECT_EQ(recorder::Runs(records_).size(), 2u);
}

}  // namespace
