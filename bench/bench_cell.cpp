// A click in the grid of the main window as the user gets it: the press and the release
// delivered to the shown, active window, the selection's work (slider, band, gauge, the
// row's post, the question query, the memo), the repaint and its flush to the display.
// Its peer is a plain Qt window of the same size doing the same work natively: a
// QTableWidget, a QSlider, a QProgressBar and a QPlainTextEdit at the same places, the
// value stored with a raw pwrite of its record and the question read by native SQLite
// (file-backed, indexed on A, B, C). Clicks of the two alternate, so that both see the
// same load of the machine; the counters give the medians and their ratio.
//
// Beside it, the data work of one selection against its floors: the table's post
// against a raw pwrite of one record, the question query against native SQLite on a
// file with the same 140 rows and an index on (A, B, C).
//
// Runs on the platform Qt picks (xcb under a display, where the flush reaches the X
// server and QGuiApplication::sync() waits for it; offscreen without one).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/data/DB.h"
#include "platform/data/sql/DBTables.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Gauges.h"
#include "src/Unit1.h"
#include "tests/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

// The Paradox layout of data.db: 2048-byte header, 6-byte block header, 368-byte records.
constexpr off_t kRecordOffset = 2048 + 6;
constexpr size_t kRecordSize = 368;

// The sample's 140 questions in a file-backed SQLite table with an index on the key.
sqlite3* NativeQuestions() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        fs::remove(g_dir / "native.sqlite");
        sqlite3_open((g_dir / "native.sqlite").c_str(), &d);
        sqlite3_exec(d,
                     "create table vopros(A smallint, B smallint, C smallint, Vop text);"
                     "create index key on vopros(A, B, C);",
                     nullptr, nullptr, nullptr);
        TQuery q;
        q.SetDatabaseName(g_dir.string());
        q.SetSQLText("select * from vopros");
        q.Open();
        sqlite3_exec(d, "begin", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(d, "insert into vopros values (?, ?, ?, ?)", -1, &ins, nullptr);
        for (q.First(); !q.Eof(); q.Next()) {
            for (int i = 0; i < 3; ++i) sqlite3_bind_int64(ins, i + 1, q.Fields(i)->AsInteger());
            const std::string vop = q.FieldByName("Vop")->AsString();
            sqlite3_bind_text(ins, 4, vop.data(), int(vop.size()), SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(d, "commit", nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

// The native question query: the program's statement text, prepared, stepped, read.
std::string NativeSelect(int a, int b, int c) {
    const std::string sql = "select * from vopros where A=" + std::to_string(a) +
                            " and  B=" + std::to_string(b) + " and C=" + std::to_string(c);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(NativeQuestions(), sql.c_str(), int(sql.size()), &stmt, nullptr);
    std::string vop;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        vop = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
    sqlite3_finalize(stmt);
    return vop;
}

// The plain Qt window: the main window's grid, slider, gauge and memo, natively.
class Peer : public QWidget {
  public:
    Peer() {
        setWindowTitle("peer");
        QWidget* top = Form1->Widget()->window();
        resize(top->size());
        auto place = [top](QWidget* w, QWidget* like) {
            w->setGeometry(QRect(like->mapTo(top, QPoint(0, 0)), like->size()));
        };
        TDBGrid* grid = Form1->DBGrid1;
        table_ = new QTableWidget(Form1->Table1->RecordCount(), grid->ColumnCount(), this);
        place(table_, grid->Widget());
        table_->verticalHeader()->hide();
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_->setSelectionMode(QAbstractItemView::SingleSelection);
        table_->setFont(grid->Font().ToQFont());
        table_->horizontalHeader()->setFont(grid->TitleFont().ToQFont());
        table_->verticalHeader()->setDefaultSectionSize(grid->RowHeight());
        TDataSet* set = Form1->Table1;
        for (int c = 0; c < grid->ColumnCount(); ++c) {
            TColumn* col = grid->Columns(c);
            table_->setColumnWidth(c, col->Width());
            table_->setHorizontalHeaderItem(
                c, new QTableWidgetItem(QString::fromStdString(col->TitleCaption())));
            for (int r = 0; r < set->RecordCount(); ++r) {
                auto* item = new QTableWidgetItem(QString::fromStdString(grid->CellText(c, r)));
                item->setFont(col->Font().ToQFont());
                if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table_->setItem(r, c, item);
            }
        }
        for (int r = 0; r < set->RecordCount(); ++r)
            for (int f = 1; f <= 4; ++f) {
                TVariant v = set->ValueAt(r, f);
                values_[r][f] = std::holds_alternative<double>(v) ? std::get<double>(v) : 0;
            }
        slider_ = new QSlider(Qt::Horizontal, this);
        place(slider_, Form1->TrackBar1->Widget());
        slider_->setRange(0, 100);
        slider_->setPageStep(5);
        slider_->setTickInterval(2);
        slider_->setTickPosition(QSlider::TicksBelow);
        gauge_ = new QProgressBar(this);
        place(gauge_, Form1->Gauge1->Widget());
        gauge_->setRange(0, 100);
        gauge_->setValue(0);
        memo_ = new QPlainTextEdit(this);
        place(memo_, Form1->DBMemo1->Editor());
        memo_->setFont(Form1->DBMemo1->Font().ToQFont());
        memo_->setReadOnly(true);

        fd_ = open((g_dir / "peer.db").c_str(), O_RDWR);
        record_.resize(kRecordSize);
        QObject::connect(slider_, &QSlider::valueChanged, [this](int pos) { Store(pos); });
        QObject::connect(table_, &QTableWidget::cellClicked,
                         [this](int r, int c) { Select(r, c); });
    }
    ~Peer() override { ::close(fd_); }
    QTableWidget* Table() const { return table_; }

  private:
    void Select(int row, int col) {
        row_ = row;
        col_ = col;
        if (col == 0) {
            slider_->setValue(0);
            gauge_->setValue(0);
            memo_->clear();
            return;
        }
        slider_->setValue(static_cast<int>(std::nearbyint(values_[row][col] * 100)));
        gauge_->setValue(slider_->value());
        memo_->setPlainText(QString::fromStdString(NativeSelect(row + 1, 1, col)));
    }
    void Store(int pos) {
        if (col_ == 0) return;
        values_[row_][col_] = pos / 100.0;
        table_->item(row_, col_)->setText(QString::number(pos / 100.0, 'g', 15));
        std::memcpy(record_.data() + 48 + 8 * (col_ - 1), &values_[row_][col_], 8);
        const off_t at = kRecordOffset + off_t(row_) * off_t(kRecordSize);
        if (pwrite(fd_, record_.data(), record_.size(), at) != ssize_t(kRecordSize)) std::abort();
    }

    QTableWidget* table_;
    QSlider* slider_;
    QProgressBar* gauge_;
    QPlainTextEdit* memo_;
    double values_[8][5] = {};
    int row_ = 0, col_ = 0;
    int fd_ = -1;
    std::vector<char> record_;
};

// Delivers the posted repaints and waits until the display has taken them.
void Flush() {
    QCoreApplication::sendPostedEvents();
    QGuiApplication::sync();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Two cells in other rows and columns with different values, so that every click moves
// the current cell, the slider, and so writes and posts the row.
const QPoint kCells[2][2] = {{{1, 1}, {3, 2}}, {{3, 2}, {1, 1}}};

void BM_Click(benchmark::State& state) {
    static Peer* peer = nullptr;
    if (!peer) {
        peer = new Peer;
        peer->move(Form1->Widget()->window()->frameGeometry().topRight() + QPoint(20, 0));
        peer->show();
        Form1->Widget()->window()->activateWindow();
        if (!QTest::qWaitForWindowExposed(peer) ||
            !QTest::qWaitForWindowActive(Form1->Widget()->window())) {
            state.SkipWithError("the windows are not shown");
            return;
        }
    }
    TDBGrid* grid = Form1->DBGrid1;
    QWidget* gridWidget = grid->Widget();
    QWidget* peerView = peer->Table()->viewport();
    auto peerPoint = [](int col, int row) {
        QTableWidget* t = peer->Table();
        return t->visualItemRect(t->item(row, col)).center();
    };
    std::vector<double> own, native;
    int i = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const QPoint cell = kCells[i % 2][0];
        // Alternate which of the two goes first.
        for (int k = 0; k < 2; ++k) {
            bool ownTurn = (k == 0) == (i % 4 < 2);
            auto t0 = Clock::now();
            if (ownTurn)
                QTest::mouseClick(gridWidget, Qt::LeftButton, {},
                                  grid->CellRect(cell.x(), cell.y()).center());
            else
                QTest::mouseClick(peerView, Qt::LeftButton, {}, peerPoint(cell.x(), cell.y()));
            Flush();
            double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            (ownTurn ? own : native).push_back(us);
            if (ownTurn) state.SetIterationTime(us / 1e6);
        }
        ++i;
    }
    double a = Median(own), b = Median(native);
    state.counters["program_us"] = a;
    state.counters["peer_us"] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}
BENCHMARK(BM_Click)->UseManualTime()->Iterations(400)->Repetitions(1);

// The post of one row, as the slider's write does it, and its floor.
void BM_TablePost(benchmark::State& state) {
    TTable t;
    t.SetTableName((g_dir / "post.db").string());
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
BENCHMARK(BM_TablePost);

void BM_FloorPwriteRecord(benchmark::State& state) {
    int fd = open((g_dir / "floor.db").c_str(), O_RDWR);
    std::vector<char> rec(kRecordSize);
    if (pread(fd, rec.data(), rec.size(), kRecordOffset) != ssize_t(kRecordSize))
        state.SkipWithError("cannot read the record");
    for (auto _ : state)
        benchmark::DoNotOptimize(pwrite(fd, rec.data(), rec.size(), kRecordOffset));
    close(fd);
}
BENCHMARK(BM_FloorPwriteRecord);

// The question query of a selection, and native SQLite on the same rows.
void BM_QueryOpen(benchmark::State& state) {
    TQuery q;
    q.SetDatabaseName(g_dir.string());
    int n = 0;
    for (auto _ : state) {
        q.Close();
        q.ClearSQL();
        q.SetSQLText("select * from vopros where A=" + std::to_string(n / 20 + 1) + " and  B=" +
                     std::to_string(n / 4 % 5 + 1) + " and C=" + std::to_string(n % 4 + 1));
        q.Open();
        benchmark::DoNotOptimize(q.FieldByName("Vop")->AsString());
        n = (n + 1) % 140;
    }
}
BENCHMARK(BM_QueryOpen);

void BM_FloorSqliteSelect(benchmark::State& state) {
    NativeQuestions();
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NativeSelect(n / 20 + 1, n / 4 % 5 + 1, n % 4 + 1));
        n = (n + 1) % 140;
    }
}
BENCHMARK(BM_FloorSqliteSelect);

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qvtest::BasicTempDir tmp;
    g_dir = tmp.Path();
    fs::create_directories(g_dir / "config");
    for (const char* f : {"data.db", "vopros.db", "vopros.mb"})
        fs::copy_file(fs::path(QV_FIXTURES_DIR) / "paradox" / f, g_dir / f,
                      fs::copy_options::overwrite_existing);
    for (const char* copy : {"floor.db", "post.db", "peer.db"})
        fs::copy_file(g_dir / "data.db", g_dir / copy);
    setenv("XDG_CONFIG_HOME", (g_dir / "config").c_str(), 1);
    TRegistry::SetStoreFile(RegistryStoreFile);
    fs::current_path(g_dir);
    {
        TApplication app(argc, argv);
        Application->CreateForm(Form1);
        Form1->Show();
        if (!QTest::qWaitForWindowActive(Form1->Widget()->window())) return 1;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        app.DestroyComponents();
    }
    fs::current_path("/");
    return 0;
}
