// TTable hot paths beside their floors in the same run:
//   Edit + Post of one row       vs  a bare pwrite of the record's bytes, and the same
//                                    system calls as the post makes (lock, re-read,
//                                    checks of the file, undo read, write, unlock)
//   the profile's activation     vs  the same at seven rows (Refresh + 280 reads)
//   opening the table            vs  one read of the whole file; heap per file byte
// Growth series: data.db of 7, 10 000 and 100 000 rows (the argument), made with the
// project's own Create and Append.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DB.h"
#include "platform/data/paradox/Paradox.h"
#include "tests/common/TempDir.h"

namespace {

// Every figure is the median of ten runs of at least 50 ms each: the machine is shared.
void Runs(benchmark::internal::Benchmark* b) {
    b->Repetitions(10)->ReportAggregatesOnly(true)->MinTime(0.05);
}

constexpr int kRecordSize = 368;  // Name (48) and 40 numbers
constexpr off_t kRow2 = 2048 + 6 + 2 * kRecordSize;

// One data.db per size, rows like the sample's.
class Fixture {
  public:
    static Fixture& Get(int rows) {
        static std::map<int, std::unique_ptr<Fixture>> all;
        auto& f = all[rows];
        if (!f) f.reset(new Fixture(rows));
        return *f;
    }
    const std::string& Path() const { return path_; }
    size_t Size() const { return std::filesystem::file_size(path_); }

  private:
    explicit Fixture(int rows) {
        path_ = dir_ / "data.db";
        std::vector<paradox::FieldDef> fields = {paradox::Alpha("Name", 48)};
        for (int k = 1; k <= 40; ++k) fields.push_back(paradox::Number(std::to_string(k)));
        paradox::CreateTable(path_, fields);
        std::vector<std::vector<paradox::Value>> values;
        for (int r = 0; r < rows; ++r) {
            // Filled in place: gcc 12 misreads moves of a variant holding a string
            // (-Wmaybe-uninitialized).
            std::vector<paradox::Value>& row = values.emplace_back(41);
            row[0] = std::string("Этап ") + std::to_string(r + 1);
            for (int k = 1; k <= 40; ++k) row[k] = ((r + k) % 101) / 100.0;
        }
        paradox::Table::Open(path_, true)->Append(values);
    }
    qvtest::BasicTempDir dir_;
    std::string path_;
};

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(7)->Arg(10000)->Arg(100000);
}

void BM_TableEditPost(benchmark::State& state) {
    TTable t;
    t.SetTableName(Fixture::Get(int(state.range(0))).Path());
    t.Open();
    t.SetRecNo(2);
    TField* f = t.FieldByName("3");
    static int i = 0;  // across runs too, so that every post changes the file
    for (auto _ : state) {
        t.Edit();
        f->SetAsFloat((i++ % 101) / 100.0);
        t.Post();
    }
}
BENCHMARK(BM_TableEditPost)->Apply(Runs)->Apply(Sizes);

// The bare floor: one pwrite of the record.
void BM_FloorPwriteRecord(benchmark::State& state) {
    const int fd = open(Fixture::Get(7).Path().c_str(), O_RDWR);
    std::vector<char> rec(kRecordSize);
    pread(fd, rec.data(), rec.size(), kRow2);
    for (auto _ : state) benchmark::DoNotOptimize(pwrite(fd, rec.data(), rec.size(), kRow2));
    close(fd);
}
BENCHMARK(BM_FloorPwriteRecord)->Apply(Runs);

// The design's floor: the system calls of one Edit + Post, made directly.
void BM_FloorPostSyscalls(benchmark::State& state) {
    const std::string path = Fixture::Get(7).Path();
    const int fd = open(path.c_str(), O_RDWR);
    std::vector<char> rec(kRecordSize), old(kRecordSize);
    struct stat st {};
    struct flock lock {};
    lock.l_whence = SEEK_SET;
    lock.l_start = kRow2;
    lock.l_len = kRecordSize;
    for (auto _ : state) {
        fstat(fd, &st);
        stat(path.c_str(), &st);
        lock.l_type = F_WRLCK;
        fcntl(fd, F_OFD_SETLK, &lock);
        pread(fd, rec.data(), rec.size(), kRow2);  // the row as it is now
        fstat(fd, &st);
        stat(path.c_str(), &st);
        fstat(fd, &st);
        pread(fd, old.data(), old.size(), kRow2);  // kept to undo a failed write
        benchmark::DoNotOptimize(pwrite(fd, rec.data(), rec.size(), kRow2));
        lock.l_type = F_UNLCK;
        fcntl(fd, F_OFD_SETLK, &lock);
    }
    close(fd);
}
BENCHMARK(BM_FloorPostSyscalls)->Apply(Runs);

// The profile window's activation: refresh, then 280 reads by name over seven rows.
double Activate(TTable& t, const std::vector<std::string>& names) {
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
    return sum;
}

std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    for (int k = 0; k <= 40; ++k) names.push_back(std::to_string(k));
    return names;
}

void BM_ProfileActivation(benchmark::State& state) {
    TTable t;
    t.SetTableName(Fixture::Get(int(state.range(0))).Path());
    t.Open();
    const auto names = FieldNames();
    for (auto _ : state) benchmark::DoNotOptimize(Activate(t, names));
}
BENCHMARK(BM_ProfileActivation)->Apply(Runs)->Apply(Sizes);

// The activation after the main window's cursor posted a value (only the activation
// timed): the changed file is read again, so this one follows the file's size.
void BM_ProfileActivationAfterPost(benchmark::State& state) {
    const std::string path = Fixture::Get(int(state.range(0))).Path();
    TTable main, profile;
    main.SetTableName(path);
    main.Open();
    profile.SetTableName(path);
    profile.Open();
    main.SetRecNo(2);
    TField* f = main.FieldByName("3");
    const auto names = FieldNames();
    static int i = 0;  // across runs too, so that every post changes the file
    for (auto _ : state) {
        main.Edit();
        f->SetAsFloat((i++ % 101) / 100.0);
        main.Post();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Activate(profile, names));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ProfileActivationAfterPost)
    ->Apply(Runs)
    ->Apply(Sizes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Opening the table, as start-up does twice; the counter is the open table's heap per
// byte of its file.
void BM_TableOpen(benchmark::State& state) {
    Fixture& f = Fixture::Get(int(state.range(0)));
    double perByte = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        TTable t;
        t.SetTableName(f.Path());
        t.Open();
        perByte = double(HeapInUse() - before) / double(f.Size());
        benchmark::DoNotOptimize(t.RecordCount());
    }
    state.counters["heap_per_file_byte"] = perByte;
    state.counters["file_bytes"] = double(f.Size());
}
BENCHMARK(BM_TableOpen)->Apply(Runs)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

// Its floor: one read of the whole file.
void BM_FloorReadFile(benchmark::State& state) {
    Fixture& f = Fixture::Get(int(state.range(0)));
    std::vector<char> buf(f.Size());
    for (auto _ : state) {
        const int fd = open(f.Path().c_str(), O_RDONLY);
        benchmark::DoNotOptimize(pread(fd, buf.data(), buf.size(), 0));
        close(fd);
    }
}
BENCHMARK(BM_FloorReadFile)->Apply(Runs)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

}  // namespace
