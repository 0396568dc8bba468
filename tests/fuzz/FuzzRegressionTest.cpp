// Every file of the fuzz corpora run through its fuzz target's own code (a target
// aborts on a fault it detects, the sanitizer build catches the rest), and inputs of
// the table target's shape that must fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/data/paradox/Paradox.h"
#include "tests/paradox/TestUtil.h"

extern "C" {
// C linkage keeps these names unmangled, so each must match its definition letter for letter; the
// corpus test takes a result other than 0 as a failure.
int Replay_fuzz_strtoint(const uint8_t*, size_t);
int Replay_fuzz_registry(const uint8_t*, size_t);
int Replay_fuzz_store(const uint8_t*, size_t);
int Replay_fuzz_paradox(const uint8_t*, size_t);
int Replay_fuzz_table(const uint8_t*, size_t);
}

namespace {

// The name serves both as the corpus folder and as the test's suffix, so it may hold only letters,
// digits and underscores.
struct Target {
    const char* name;
    int (*run)(const uint8_t*, size_t);
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the
// struct's raw bytes.
void PrintTo(const Target& t, std::ostream* os) {
    *os << t.name;
}

class FuzzCorpus : public testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryFileReplaysThroughItsTarget) {
    const Target& t = GetParam();
    const std::filesystem::path dir = std::filesystem::path(QV_CORPUS_DIR) / t.name;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    // Directory order is unspecified; sorting makes the replay order the same on each run.
    std::sort(files.begin(), files.end());
    // An empty folder would otherwise pass without replaying anything.
    EXPECT_FALSE(files.empty()) << dir;
    for (const auto& f : files) {
        // A target that aborts leaves only this line to say which input it was.
        std::fprintf(stderr, "replaying %s\n", f.c_str());
        const std::vector<uint8_t> bytes = qvtest::ReadBytes(f);
        EXPECT_EQ(t.run(bytes.data(), bytes.size()), 0) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         testing::Values(Target{"fuzz_strtoint", Replay_fuzz_strtoint},
                                         Target{"fuzz_registry", Replay_fuzz_registry},
                                         Target{"fuzz_store", Replay_fuzz_store},
                                         Target{"fuzz_paradox", Replay_fuzz_paradox},
                                         Target{"fuzz_table", Replay_fuzz_table}),
                         [](const auto& info) { return std::string(info.param.name); });

// Returns the reader's message, or "" when all rows could be read. Another exception type is not
// caught and fails the test.
std::string Fail(std::vector<uint8_t> db, const std::vector<uint8_t>& mb) {
    paradox::MemorySource src(mb.data(), mb.size(), "f.mb");
    try {
        paradox::ReadAllRows(db.data(), db.size(), &src, "f.db");
    } catch (const EDBEngineError& e) {
        return e.Message();
    }
    return "";
}

}  // namespace

TEST(ParadoxFuzzRegression, HostileLengthsAndCountsFailWithoutHugeAllocations) {
    const std::string dir = std::string(QV_FIXTURES_DIR) + "/paradox/";
    const std::vector<uint8_t> db = qvtest::ReadBytes(dir + "vopros.db");
    const std::vector<uint8_t> mb = qvtest::ReadBytes(dir + "vopros.mb");
    // 2048 header bytes, 6 of block header, row 1's 36, then 26 to the memo pointer and 4 over it:
    // 2120.
    const size_t lenAt = 2048 + 6 + 36 + 26 + 4;  // row 2's memo length
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"memo length 4 GiB", [&](auto& b) { std::memset(&b[lenAt], 0xFF, 4); }},
        {"single-blob length 4 GiB",
         [&](auto& b) {
             std::memset(&b[lenAt], 0xFF, 4);
             // The pointer's low byte is an index and the rest an offset, so 0xFF and 0x20 lead to
             // byte 0x2000, 8192, of the .mb.
             b[lenAt - 4] = 0xFF;  // point at the type-2 block
             b[lenAt - 3] = 0x20;
         }},
        {"record count 4 G", [](auto& b) { std::memset(&b[6], 0xFF, 4); }},
        {"65535 blocks", [](auto& b) { b[0x0C] = b[0x0D] = 0xFF; }},
        {"empty input", [](auto& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one damage from hiding the next.
        std::vector<uint8_t> d = db;
        c.change(d);
        EXPECT_NE(Fail(d, mb), "") << c.name;
    }
}
