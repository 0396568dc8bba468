// Inputs of the fuzz target's shape that must fail cleanly (kept from fuzzing runs and
// from reading the reader for allocation sizes taken from the file).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/data/paradox/Paradox.h"
#include "tests/paradox/TestUtil.h"

namespace {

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
    const size_t lenAt = 2048 + 6 + 36 + 26 + 4;  // row 2's memo length
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"memo length 4 GiB", [&](auto& b) { std::memset(&b[lenAt], 0xFF, 4); }},
        {"single-blob length 4 GiB",
         [&](auto& b) {
             std::memset(&b[lenAt], 0xFF, 4);
             b[lenAt - 4] = 0xFF;  // point at the type-2 block
             b[lenAt - 3] = 0x20;
         }},
        {"record count 4 G", [](auto& b) { std::memset(&b[6], 0xFF, 4); }},
        {"65535 blocks", [](auto& b) { b[0x0C] = b[0x0D] = 0xFF; }},
        {"empty input", [](auto& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> d = db;
        c.change(d);
        EXPECT_NE(Fail(d, mb), "") << c.name;
    }
}
