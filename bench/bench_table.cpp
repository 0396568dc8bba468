// TTable hot paths beside their floors in the same run:
//   Edit + Post of one row   vs  a raw pwrite of one record's bytes
//   Refresh + 280 reads      vs  a raw pread of the data blocks
// The profile window reads 280 values per activation; the slider posts one row per step.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/data/DB.h"

namespace {

struct Copy {
    std::string dir, path;
    Copy() {
        char tmpl[] = "/tmp/qv-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/data.db";
        std::filesystem::copy_file(std::string(QV_FIXTURES_DIR) + "/paradox/data.db", path);
    }
    ~Copy() { std::filesystem::remove_all(dir); }
};

void BM_TableEditPost(benchmark::State& state) {
    Copy c;
    TTable t;
    t.SetTableName(c.path);
    t.Open();
    t.SetRecNo(2);
    TField* f = t.FieldByName("3");
    int i = 0;
    for (auto _ : state) {
        t.Edit();
        f->SetAsFloat((i++ % 101) / 100.0);
        t.Post();
    }
}
BENCHMARK(BM_TableEditPost);

void BM_FloorPwriteRecord(benchmark::State& state) {
    Copy c;
    int fd = open(c.path.c_str(), O_RDWR);
    std::vector<char> rec(368);
    pread(fd, rec.data(), rec.size(), 2048 + 6 + 2 * 368);
    for (auto _ : state)
        benchmark::DoNotOptimize(pwrite(fd, rec.data(), rec.size(), 2048 + 6 + 2 * 368));
    close(fd);
}
BENCHMARK(BM_FloorPwriteRecord);

void BM_TableRefreshRead280(benchmark::State& state) {
    Copy c;
    TTable t;
    t.SetTableName(c.path);
    t.Open();
    std::vector<std::string> names;
    for (int k = 0; k <= 40; ++k) names.push_back(std::to_string(k));
    for (auto _ : state) {
        t.Refresh();
        double sum = 0;
        for (int d = 1; d <= 5; ++d) {
            t.First();
            for (int s = 1; s <= 7; ++s) {
                for (int b = 1; b <= 4; ++b) {
                    sum += t.FieldByName(names[4 * (d - 1) + b])->AsFloat();
                    sum += t.FieldByName(names[4 * (d - 1) + b + 20])->AsFloat();
                }
                t.Next();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_TableRefreshRead280);

// The refresh alone, to tell the file's share from the 280 look-ups by name.
void BM_TableRefreshOnly(benchmark::State& state) {
    Copy c;
    TTable t;
    t.SetTableName(c.path);
    t.Open();
    for (auto _ : state) t.Refresh();
}
BENCHMARK(BM_TableRefreshOnly);

void BM_FloorPreadBlocks(benchmark::State& state) {
    Copy c;
    int fd = open(c.path.c_str(), O_RDONLY);
    std::vector<char> buf(4096);
    for (auto _ : state) benchmark::DoNotOptimize(pread(fd, buf.data(), buf.size(), 2048));
    close(fd);
}
BENCHMARK(BM_FloorPreadBlocks);

}  // namespace
