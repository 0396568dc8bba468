// The question query and its update, each beside plain SQLite on an in-memory table
// with the same 140 rows and the same statement text.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/data/sql/DBTables.h"
#include "platform/data/paradox/Paradox.h"

namespace {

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

std::string Question(int a, int b, int c) {
    return "Вопрос " + std::to_string(a) + std::to_string(b) + std::to_string(c) +
           ": определены ли меры защиты и назначены ли ответственные за их выполнение?";
}

// Cycles through the 140 keys.
struct Keys {
    int n = 0;
    void Next(int& a, int& b, int& c) {
        a = n / 20 + 1;
        b = n / 4 % 5 + 1;
        c = n % 4 + 1;
        n = (n + 1) % 140;
    }
};

// One question table for the whole run.
class Fixture {
  public:
    static Fixture& Get() {
        static Fixture f;
        return f;
    }
    const std::string& Dir() const { return dir_; }
    sqlite3* Native() const { return native_; }

  private:
    Fixture() {
        char tmpl[] = "/tmp/qv-bench-query-XXXXXX";
        dir_ = mkdtemp(tmpl);
        const std::string path = dir_ + "/vopros.db";
        paradox::CreateTable(path, {paradox::Short("A"), paradox::Short("B"), paradox::Short("C"),
                                    paradox::Memo("Vop", 20)});
        auto t = paradox::Table::Open(path, true);
        sqlite3_open(":memory:", &native_);
        sqlite3_exec(native_, "create table vopros(A smallint, B smallint, C smallint, Vop text)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(native_, "insert into vopros values (?, ?, ?, ?)", -1, &ins, nullptr);
        for (int a = 1; a <= 7; ++a)
            for (int b = 1; b <= 5; ++b)
                for (int c = 1; c <= 4; ++c) {
                    const std::string q = Question(a, b, c);
                    t->Append({int64_t(a), int64_t(b), int64_t(c), q});
                    sqlite3_bind_int(ins, 1, a);
                    sqlite3_bind_int(ins, 2, b);
                    sqlite3_bind_int(ins, 3, c);
                    sqlite3_bind_text(ins, 4, q.data(), int(q.size()), SQLITE_TRANSIENT);
                    sqlite3_step(ins);
                    sqlite3_reset(ins);
                }
        sqlite3_finalize(ins);
        t.reset();
    }
    ~Fixture() {
        sqlite3_close(native_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
    sqlite3* native_ = nullptr;
};

void BM_QueryOpen(benchmark::State& state) {
    TQuery q;
    q.SetDatabaseName(Fixture::Get().Dir());
    Keys keys;
    int a, b, c;
    for (auto _ : state) {
        keys.Next(a, b, c);
        q.Close();
        q.ClearSQL();
        q.SetSQLText(Select(a, b, c));
        q.Open();
        benchmark::DoNotOptimize(q.FindField("vop")->AsString());
    }
}
BENCHMARK(BM_QueryOpen);

void BM_NativeSelect(benchmark::State& state) {
    sqlite3* db = Fixture::Get().Native();
    Keys keys;
    int a, b, c;
    for (auto _ : state) {
        keys.Next(a, b, c);
        const std::string sql = Select(a, b, c);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(sqlite3_column_int64(stmt, i));
            benchmark::DoNotOptimize(
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))));
        }
        sqlite3_finalize(stmt);
    }
}
BENCHMARK(BM_NativeSelect);

// One store of a question text, as leaving the memo does. Argument 0: a text that
// fits in the record's memo leader; 1: the usual question, which lives in the .mb.
std::string StoredText(int64_t kind) {
    return kind ? Question(3, 4, 3) : "Кто отвечает?";
}

void BM_QueryUpdate(benchmark::State& state) {
    TQuery q;
    q.SetDatabaseName(Fixture::Get().Dir());
    q.SetRequestLive(true);
    q.SetCachedUpdates(true);
    TUpdateSQL u;
    u.SetModifySQL(kModifySQL);
    q.SetUpdateObject(&u);
    q.SetSQLText(Select(3, 4, 3));
    q.Open();
    q.Edit();
    q.FieldByName("Vop")->SetAsString(StoredText(state.range(0)));
    for (auto _ : state) u.Apply(TUpdateKind::ukModify);
}
BENCHMARK(BM_QueryUpdate)->Arg(0)->Arg(1);

void BM_NativeUpdate(benchmark::State& state) {
    sqlite3* db = Fixture::Get().Native();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kModifySQL, -1, &stmt, nullptr);
    const std::string text = StoredText(state.range(0));
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 2, 3);
        sqlite3_bind_int64(stmt, 3, 4);
        sqlite3_bind_int64(stmt, 4, 3);
        if (sqlite3_step(stmt) != SQLITE_DONE || sqlite3_changes(db) != 1)
            state.SkipWithError("update failed");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_NativeUpdate)->Arg(0)->Arg(1);

}  // namespace
