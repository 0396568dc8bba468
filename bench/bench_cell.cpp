// One cell selection of the main window (slider write with its post, the statement,
// the question query's opening) beside its floor: the Paradox post alone and the
// SQLite select alone, in the same run and on the same files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/data/DB.h"
#include "platform/data/sql/DBTables.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "src/Unit1.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

// Alternating between two cells of different values makes every selection move the
// slider and so write and post the row.
void BM_CellSelection(benchmark::State& state) {
    TDBGrid* grid = Form1->DBGrid1;
    Form1->Table1->SetRecNo(0);
    int col = 1;
    for (auto _ : state) {
        grid->SetSelectedIndex(col);
        Form1->DBGrid1CellClick(grid->Columns(col));
        col = col == 1 ? 2 : 1;
    }
    // Give the two cells their values back for the next run.
    Form1->Table1->Edit();
    Form1->Table1->FieldByName("1")->SetAsFloat(0.37);
    Form1->Table1->FieldByName("2")->SetAsFloat(0.9);
    Form1->Table1->Post();
}

// The same without the memo following the question query: the memo's share.
void BM_CellSelectionMemoDetached(benchmark::State& state) {
    Form1->DBMemo1->SetDataSource(nullptr);
    TDBGrid* grid = Form1->DBGrid1;
    int col = 1;
    for (auto _ : state) {
        grid->SetSelectedIndex(col);
        Form1->DBGrid1CellClick(grid->Columns(col));
        col = col == 1 ? 2 : 1;
    }
    Form1->DBMemo1->SetDataSource(Form1->DataSource2);
}

void BM_FloorParadoxPost(benchmark::State& state) {
    TTable t;
    t.SetName("Floor");
    t.SetTableName((g_dir / "floor.db").string());
    t.Open();
    TField* f = t.FieldByName("1");
    double v = 0.37;
    for (auto _ : state) {
        t.Edit();
        f->SetAsFloat(v);
        t.Post();
        v = v == 0.37 ? 0.9 : 0.37;
    }
}

void BM_FloorSqliteSelect(benchmark::State& state) {
    TQuery q;
    q.SetDatabaseName(g_dir.string());
    for (auto _ : state) {
        q.Close();
        q.ClearSQL();
        q.SetSQLText("select * from vopros where A=1 and  B=1 and C=1");
        q.Open();
        benchmark::DoNotOptimize(q.RecordCount());
    }
}

}  // namespace

BENCHMARK(BM_CellSelection);
BENCHMARK(BM_CellSelectionMemoDetached);
BENCHMARK(BM_FloorParadoxPost);
BENCHMARK(BM_FloorSqliteSelect);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    g_dir = fs::temp_directory_path() / ("qv-bench-cell-" + std::to_string(getpid()));
    fs::create_directories(g_dir / "config");
    for (const char* f : {"data.db", "vopros.db", "vopros.mb"})
        fs::copy_file(fs::path(QV_FIXTURES_DIR) / "paradox" / f, g_dir / f,
                      fs::copy_options::overwrite_existing);
    fs::copy_file(g_dir / "data.db", g_dir / "floor.db");
    setenv("XDG_CONFIG_HOME", (g_dir / "config").c_str(), 1);
    fs::current_path(g_dir);
    int rc = 0;
    {
        TApplication app(argc, argv);
        Application->CreateForm(Form1);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        app.DestroyComponents();
    }
    fs::current_path("/");
    fs::remove_all(g_dir);
    return rc;
}
