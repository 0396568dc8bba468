// The question query and its update, each beside its floor in the same run:
//   the query (any key, the first query of a new connection, the query after a store)
//     vs  native SQLite on a file with an index on (A, B, C), the same rows
//   the store of a question text
//     vs  native SQLite on a file with synchronous=FULL (rollback journal and WAL)
//     vs  one pwrite of the record and one fdatasync
// Growth series: 140, 10 000 and 100 000 questions (the argument). The tables are made
// with the project's own Create and Append; the texts fit in the memo's leader.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/data/paradox/Paradox.h"
#include "platform/data/sql/DBTables.h"
#include "tests/common/TempDir.h"

namespace {

// Every figure is the median of ten runs of at least 50 ms each: the machine is shared.
void Runs(benchmark::internal::Benchmark* b) {
    b->Repetitions(10)->ReportAggregatesOnly(true)->MinTime(0.05);
}

const char kModifySQL[] =
    "update vopros\r\n"
    "set\r\n"
    "  Vop = :Vop\r\n"
    "where\r\n"
    "  A = :OLD_A and\r\n"
    "  B = :OLD_B and\r\n"
    "  C = :OLD_C\r\n";

std::string Select(int a, int b, int c) {
    return "select * from vopros where A=" + std::to_string(a) + " and  B=" + std::to_string(b) +
           " and C=" + std::to_string(c);
}

// Row i's key: the sample's 140 keys first, then further stages.
void KeyOf(int i, int& a, int& b, int& c) {
    a = i / 20 + 1;
    b = i / 4 % 5 + 1;
    c = i % 4 + 1;
}

std::string Question(int i) {
    return "Вопрос " + std::to_string(i);
}

// Walks the keys of a table of n rows in a scattered order.
struct Keys {
    int n, at = 0;
    explicit Keys(int rows) : n(rows) {}
    void Next(int& a, int& b, int& c) {
        at = int((int64_t(at) + 7919) % n);
        KeyOf(at, a, b, c);
    }
};

// One folder per size: vopros.db (+ .mb) and native.sqlite with the same rows.
class Fixture {
  public:
    static Fixture& Get(int rows) {
        static std::map<int, std::unique_ptr<Fixture>> all;
        auto& f = all[rows];
        if (!f) f.reset(new Fixture(rows));
        return *f;
    }
    const std::string& Dir() const { return dir_.Path(); }
    std::string Native() const { return dir_ / "native.sqlite"; }

  private:
    explicit Fixture(int rows) {
        const std::string path = dir_ / "vopros.db";
        paradox::CreateTable(path, {paradox::Short("A"), paradox::Short("B"), paradox::Short("C"),
                                    paradox::Memo("Vop", 20)});
        std::vector<std::vector<paradox::Value>> values;
        sqlite3* db = nullptr;
        sqlite3_open(Native().c_str(), &db);
        sqlite3_exec(db,
                     "create table vopros(A smallint, B smallint, C smallint, Vop text);"
                     "create index key on vopros(A, B, C); begin",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "insert into vopros values (?, ?, ?, ?)", -1, &ins, nullptr);
        for (int i = 0; i < rows; ++i) {
            int a, b, c;
            KeyOf(i, a, b, c);
            const std::string q = Question(i);
            values.push_back({int64_t(a), int64_t(b), int64_t(c), q});
            sqlite3_bind_int(ins, 1, a);
            sqlite3_bind_int(ins, 2, b);
            sqlite3_bind_int(ins, 3, c);
            sqlite3_bind_text(ins, 4, q.data(), int(q.size()), SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        paradox::Table::Open(path, true)->Append(values);
    }
    qvtest::BasicTempDir dir_;
};

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(140)->Arg(10000)->Arg(100000);
}

// The program's statement on its query: close, new text, open, read the text.
std::string OpenOn(TQuery& q, int a, int b, int c) {
    q.Close();
    q.ClearSQL();
    q.SetSQLText(Select(a, b, c));
    q.Open();
    return q.FindField("vop")->AsString();
}

std::string NativeSelect(sqlite3* db, int a, int b, int c) {
    const std::string sql = Select(a, b, c);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt, nullptr);
    std::string vop;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(sqlite3_column_int64(stmt, i));
        vop = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
    }
    sqlite3_finalize(stmt);
    return vop;
}

void BM_QueryOpen(benchmark::State& state) {
    Fixture& f = Fixture::Get(int(state.range(0)));
    TQuery q;
    q.SetDatabaseName(f.Dir());
    Keys keys(int(state.range(0)));
    int a, b, c;
    OpenOn(q, 1, 1, 1);
    for (auto _ : state) {
        keys.Next(a, b, c);
        benchmark::DoNotOptimize(OpenOn(q, a, b, c));
    }
}
BENCHMARK(BM_QueryOpen)->Apply(Runs)->Apply(Sizes);

void BM_NativeSelect(benchmark::State& state) {
    Fixture& f = Fixture::Get(int(state.range(0)));
    sqlite3* db = nullptr;
    sqlite3_open(f.Native().c_str(), &db);
    Keys keys(int(state.range(0)));
    int a, b, c;
    for (auto _ : state) {
        keys.Next(a, b, c);
        benchmark::DoNotOptimize(NativeSelect(db, a, b, c));
    }
    sqlite3_close(db);
}
BENCHMARK(BM_NativeSelect)->Apply(Runs)->Apply(Sizes);

// The first query of a run: a new query, its connection and the table's first reading.
void BM_FirstQuery(benchmark::State& state) {
    Fixture& f = Fixture::Get(int(state.range(0)));
    for (auto _ : state) {
        TQuery q;
        q.SetDatabaseName(f.Dir());
        benchmark::DoNotOptimize(OpenOn(q, 3, 4, 3));
    }
}
BENCHMARK(BM_FirstQuery)->Apply(Runs)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

void BM_NativeFirstSelect(benchmark::State& state) {
    Fixture& f = Fixture::Get(int(state.range(0)));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(f.Native().c_str(), &db);
        benchmark::DoNotOptimize(NativeSelect(db, 3, 4, 3));
        sqlite3_close(db);
    }
}
BENCHMARK(BM_NativeFirstSelect)->Apply(Runs)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

// The query of the next click after a question text was stored (only the query timed).
void BM_QueryAfterStore(benchmark::State& state) {
    Fixture& f = Fixture::Get(int(state.range(0)));
    TQuery q;
    q.SetDatabaseName(f.Dir());
    q.SetRequestLive(true);
    q.SetCachedUpdates(true);
    TUpdateSQL u;
    u.SetModifySQL(kModifySQL);
    q.SetUpdateObject(&u);
    Keys keys(int(state.range(0)));
    int a, b, c;
    static int n = 0;  // across runs too, so that every store changes the file
    for (auto _ : state) {
        OpenOn(q, 3, 4, 3);
        q.Edit();
        q.FieldByName("Vop")->SetAsString("Правка " + std::to_string(n++ % 10));
        u.Apply(TUpdateKind::ukModify);
        keys.Next(a, b, c);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(OpenOn(q, a, b, c));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_QueryAfterStore)
    ->Apply(Runs)
    ->Apply(Sizes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The store of a question text, as leaving the memo does, on the sample's size.
// Argument 0: a text in the record's memo leader (one record write); 1: a longer one,
// which goes to the .mb, flushed before the record points at it.
std::string StoredText(int64_t kind, int n) {
    return (kind ? "Определены ли меры защиты и назначены ли ответственные? " : "Правка ") +
           std::to_string(n % 10);
}

void BM_QueryUpdate(benchmark::State& state) {
    Fixture& f = Fixture::Get(140);
    TQuery q;
    q.SetDatabaseName(f.Dir());
    q.SetRequestLive(true);
    q.SetCachedUpdates(true);
    TUpdateSQL u;
    u.SetModifySQL(kModifySQL);
    q.SetUpdateObject(&u);
    OpenOn(q, 3, 4, 3);
    q.Edit();
    int n = 0;
    for (auto _ : state) {
        q.FieldByName("Vop")->SetAsString(StoredText(state.range(0), n++));
        u.Apply(TUpdateKind::ukModify);
    }
}
BENCHMARK(BM_QueryUpdate)->Apply(Runs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Native SQLite on a file: the same update statement, synchronous=FULL. Argument 0:
// rollback journal (DELETE); 1: WAL.
void BM_NativeUpdateFull(benchmark::State& state) {
    Fixture& f = Fixture::Get(140);
    const std::string path = f.Dir() + "/native-update.sqlite";
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    std::filesystem::copy_file(f.Native(), path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, state.range(0) ? "pragma journal_mode=WAL" : "pragma journal_mode=DELETE",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "pragma synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kModifySQL, -1, &stmt, nullptr);
    int n = 0;
    for (auto _ : state) {
        const std::string text = StoredText(1, n++);
        sqlite3_bind_text(stmt, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 2, 3);
        sqlite3_bind_int64(stmt, 3, 4);
        sqlite3_bind_int64(stmt, 4, 3);
        if (sqlite3_step(stmt) != SQLITE_DONE || sqlite3_changes(db) != 1)
            state.SkipWithError("update failed");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(BM_NativeUpdateFull)->Apply(Runs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The raw floor of a durable write: one record's bytes written in place and flushed.
void BM_FloorPwriteFdatasync(benchmark::State& state) {
    Fixture& f = Fixture::Get(140);
    const std::string path = f.Dir() + "/floor.db";
    std::filesystem::copy_file(f.Dir() + "/vopros.db", path,
                               std::filesystem::copy_options::overwrite_existing);
    const int fd = open(path.c_str(), O_RDWR);
    char record[36];
    pread(fd, record, sizeof record, 2048 + 6);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pwrite(fd, record, sizeof record, 2048 + 6));
        fdatasync(fd);
    }
    close(fd);
}
BENCHMARK(BM_FloorPwriteFdatasync)->Apply(Runs)->Unit(benchmark::kMicrosecond);

}  // namespace
