// Damaged inputs against the whole program: each case damages the working folder or
// the store, starts the windows as main() does, then selects a cell, moves the slider,
// stores a question text, opens the profile and saves the coefficients. The case
// states the boxes that come up, in order, and which files must stay byte for byte as
// they were; nothing may crash, and a watchdog ends a case that hangs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "src/Unit1.h"
#include "src/Unit2.h"
#include "src/Unit3.h"
#include "tests/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Root ignores permission bits: the cases run as an ordinary user, so that a read-only
// file or folder is one. Done before the application object exists.
const bool kDroppedRoot = [] {
    if (geteuid() != 0) return false;
    if (setgid(65534) != 0 || setuid(65534) != 0) {
        std::perror("cannot run as an ordinary user");
        std::abort();
    }
    return true;
}();

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Bytes that follow no format, the same in every run.
std::string Junk(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245 + 12345;
        c = char(x >> 16);
    }
    return s;
}

const char* const kNames[16] = {"o1",  "o2", "o3", "o4", "nn1", "nn2", "nn3", "nn4",
                                "nn5", "e1", "e2", "e3", "e4",  "e5",  "e6",  "e7"};
const int kDefaults[16] = {25, 25, 25, 25, 20, 20, 20, 20, 20, 15, 15, 15, 15, 15, 15, 10};

std::string StoreText(int values = 16, const std::string& extra = "") {
    std::string s =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvex]\r\n";
    for (int i = 0; i < values; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\r\n", kNames[i], kDefaults[i]);
        s += line;
    }
    return s + extra + "\r\n";
}

// The folders of one case: the working folder and the configuration home.
struct Folders {
    fs::path root, work, config;
    fs::path Work(const std::string& name) const { return work / name; }
    fs::path Store() const { return config / "quorvex" / "registry.reg"; }
    void Patch(const std::string& name, size_t at, std::initializer_list<uint8_t> bytes) const {
        std::string b = ReadAll(Work(name));
        for (uint8_t v : bytes) b.at(at++) = char(v);
        WriteAll(Work(name), b);
    }
    void Cut(const std::string& name, size_t size) const { fs::resize_file(Work(name), size); }
};

// What a file looks like, without following links or opening FIFOs.
std::string Signature(const fs::path& p) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return "absent";
    std::string mode = std::to_string(st.st_mode & 07777) + " ";
    if (S_ISLNK(st.st_mode)) return mode + "link " + fs::read_symlink(p).string();
    if (S_ISDIR(st.st_mode)) return mode + "dir";
    if (S_ISFIFO(st.st_mode)) return mode + "fifo";
    return mode + "file " + std::to_string(std::hash<std::string>()(ReadAll(p)));
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec))
        files[it->path().lexically_relative(root).string()] = Signature(it->path());
    return files;
}

// The files that the actions mean to write, relative to the case's root.
const std::set<std::string> kWritten = {"work/data.db",
                                        "work/vopros.db",
                                        "work/vopros.mb",
                                        "config",
                                        "config/quorvex",
                                        "config/quorvex/registry.reg",
                                        "config/quorvex/registry.reg.lock"};

struct Case {
    const char* name;
    std::function<void(const Folders&)> damage;
    // Regular expressions of the boxes, in the order they come up ("." matches line
    // ends too).
    std::vector<std::string> boxes;
    // Files (relative to the root) that must stay as they were, and ones that the
    // actions must have written.
    std::set<std::string> keep;
    std::set<std::string> change = {};
    // Damage done while the program runs, after the start-up.
    std::function<void(const Folders&)> during = {};
    // Why the case cannot pass yet; it is skipped.
    const char* pending = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Ends the process when a case runs for longer than it may.
class Watchdog {
  public:
    Watchdog(std::string name, std::chrono::seconds limit)
        : thread_([this, name, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "%s: hung for %lld s\n", name.c_str(),
                               static_cast<long long>(limit.count()));
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

class DamagedInput : public ::testing::TestWithParam<Case> {
  protected:
    qvtest::BasicTempDir tmp;  // removed after TearDown has made it writable again
    Folders f;
    std::vector<std::string> boxes;
    std::vector<const char*> boxSteps;  // the action during which each box came up
    const char* step = "start-up";
    bool koefStuck = false;

    void SetUp() override {
        f.root = tmp.Path();
        f.work = f.root / "work";
        f.config = f.root / "config";
        fs::create_directories(f.work);
        fs::create_directories(f.config / "quorvex");
        for (const char* name : {"data.db", "vopros.db", "vopros.mb"}) {
            fs::copy_file(fs::path(QV_FIXTURES_DIR) / "paradox" / name, f.Work(name));
            fs::permissions(f.Work(name), fs::perms(0644));
        }
        WriteAll(f.Store(), StoreText());
        setenv("XDG_CONFIG_HOME", f.config.c_str(), 1);
        setenv("HOME", f.root.c_str(), 1);
        oldCwd_ = fs::current_path();
        fs::current_path(f.work);
        SetMessageBoxHook([this](const TBoxRequest& r) {
            if (r.kind == TBoxKind::Error || r.kind == TBoxKind::Message) {
                boxes.push_back(r.text);
                boxSteps.push_back(step);
            }
            return mrOk;
        });
    }

    void TearDown() override {
        delete KoefForm;
        KoefForm = nullptr;
        delete Profil_Form;
        Profil_Form = nullptr;
        delete Form1;
        Form1 = nullptr;
        SetMessageBoxHook(nullptr);
        fs::current_path(oldCwd_);
        std::error_code ec;
        fs::permissions(f.root, fs::perms::owner_all, ec);
        for (auto it = fs::recursive_directory_iterator(f.root, ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->symlink_status(ec).type() == fs::file_type::directory)
                fs::permissions(it->path(), fs::perms::owner_all, ec);
    }

    // The start-up of main(): the main window, the hidden profile window, then the main
    // window is shown.
    void StartUp() {
        Application->Initialize();
        TRegistry::SetStoreFile(RegistryStoreFile);
        Application->CreateForm(Form1);
        Application->CreateForm(Profil_Form);
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
    }

    void SelectCell(int col, int row) {
        QTest::mouseClick(Form1->DBGrid1->Widget(), Qt::LeftButton, {},
                          Form1->DBGrid1->CellRect(col, row).center());
    }
    void MoveSlider() { QTest::keyClick(Form1->TrackBar1->Widget(), Qt::Key_Left); }
    void StoreQuestion() {
        QPlainTextEdit* memo = Form1->DBMemo1->Editor();
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(memo, "!");
        Form1->Button1->Widget()->setFocus();  // leaving the memo stores the text
        QApplication::processEvents();
    }
    void OpenProfile() {
        Form1->N2->Click();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Profil_Form->Widget()));
    }
    // Types the default coefficients and closes the dialog; a dialog that stays open
    // is closed once more, and one that stays open after that is stuck.
    void SaveCoefficients() {
        int closes = 0;
        std::function<void()> step = [&] {
            if (!KoefForm) return;
            if (closes == 0 && !KoefForm->Widget()->isActiveWindow()) {
                QTimer::singleShot(10, step);
                return;
            }
            if (!KoefForm->Widget()->isVisible()) return;
            if (closes == 2) {
                koefStuck = true;
                KoefForm->OnClose = nullptr;
                KoefForm->Close();
                return;
            }
            if (closes == 0) {
                for (int n = 1; n <= 16; ++n) {
                    auto* e =
                        dynamic_cast<TEdit*>(KoefForm->FindComponent("Edit" + std::to_string(n)));
                    e->LineEdit()->selectAll();
                    QTest::keyClicks(e->LineEdit(), QString::number(kDefaults[n - 1]));
                }
            }
            ++closes;
            QTest::mouseClick(KoefForm->Button1->Button(), Qt::LeftButton);
            QTimer::singleShot(0, step);
        };
        QTimer::singleShot(0, step);
        Form1->N4->Click();
    }

  private:
    fs::path oldCwd_;
};

TEST_P(DamagedInput, GivesItsMessagesAndKeepsWhatItMayNotWrite) {
    const Case& c = GetParam();
    // QV_RUN_PENDING=1 runs the pending cases too, to see where they stand.
    if (c.pending && !std::getenv("QV_RUN_PENDING")) GTEST_SKIP() << c.pending;
    c.damage(f);
    auto before = Snapshot(f.root);
    {
        Watchdog watchdog(c.name, std::chrono::seconds(60));
        StartUp();
        if (c.during) {
            c.during(f);
            before = Snapshot(f.root);  // what the damage left is what must be kept
        }
        step = "select a cell";
        SelectCell(2, 0);  // Структура of stage 1: its question text lives in the .mb
        step = "move the slider";
        MoveSlider();
        step = "store a question";
        StoreQuestion();
        step = "open the profile";
        OpenProfile();
        step = "save the coefficients";
        SaveCoefficients();
    }
    std::string shown;
    for (size_t i = 0; i < boxes.size(); ++i)
        shown += std::string("\n  ") + boxSteps[i] + ": [" + boxes[i] + "]";
    ASSERT_EQ(boxes.size(), c.boxes.size()) << "boxes shown:" << shown;
    for (size_t i = 0; i < boxes.size(); ++i)
        EXPECT_TRUE(QRegularExpression(QString::fromStdString(c.boxes[i]),
                                       QRegularExpression::DotMatchesEverythingOption)
                        .match(QString::fromStdString(boxes[i]))
                        .hasMatch())
            << "box " << i << " is [" << boxes[i] << "], expected /" << c.boxes[i] << "/";
    EXPECT_FALSE(koefStuck) << "the coefficients dialog cannot be left";

    const auto after = Snapshot(f.root);
    std::set<std::string> paths;
    for (const auto& [p, s] : before) paths.insert(p);
    for (const auto& [p, s] : after) paths.insert(p);
    for (const std::string& p : paths) {
        auto b = before.find(p);
        auto a = after.find(p);
        std::string was = b == before.end() ? "absent" : b->second;
        std::string now = a == after.end() ? "absent" : a->second;
        if (was == now) {
            EXPECT_FALSE(c.change.count(p)) << p << " was not written";
            continue;
        }
        EXPECT_TRUE(kWritten.count(p) && !c.keep.count(p))
            << p << " changed: " << was << " -> " << now;
    }
}

// Offsets in the fixtures.
constexpr size_t kBlock2 = 2048 + 2048;                 // data.db's second block
constexpr size_t kMemoOfRow5 = 2048 + 6 + 36 * 4 + 26;  // vopros.db, key 2,1,1: its .mb pointer

const std::string kTable = "data\\.db";
const std::string kUnknownVop = "^Field 'Vop' is of an unknown type\\.$";
const std::string kClosedTable = "^Table: Cannot perform this operation on a closed dataset\\.$";
// data.db that cannot be opened: both windows say so at start-up; later the memo has no
// question row and the profile no table. The coefficients are saved all the same.
std::vector<std::string> Unopened(const std::string& why) {
    return {why + ".*" + kTable, why + ".*" + kTable, kUnknownVop, kClosedTable};
}
const std::set<std::string> kKeepTable = {"work/data.db"};
const std::set<std::string> kKeepQuestions = {"work/vopros.db", "work/vopros.mb"};
const std::set<std::string> kKeepStore = {"config/quorvex/registry.reg"};
// Selecting a cell of another column runs the selection twice (the column's entry and
// the click), so a question query that cannot open says so twice; leaving the memo then
// finds no question row.
std::vector<std::string> Questions(const std::string& why) {
    return {why, why, kUnknownVop};
}
// A store that cannot be used: start-up cannot write the defaults; the dialog's first
// close cannot reload, and the second leaves it, saying that nothing was stored. Each
// names the store and the reason.
const std::vector<std::string> kUnusableStore = {"^Failed to set data for 'o1'\\n.*quorvex",
                                                 "^Failed to get data for 'o1'\\n.*quorvex",
                                                 "^Коэффициенты не сохранены.*quorvex"};

const Case kCases[] = {
    {"intact", [](const Folders&) {}, {}, {}, {"work/data.db", "work/vopros.mb"}},

    {"truncated_table", [](const Folders& f) { f.Cut("data.db", 3000); }, Unopened("Corrupt table"),
     kKeepTable},
    {"empty_table", [](const Folders& f) { f.Cut("data.db", 0); }, Unopened("Not a Paradox table"),
     kKeepTable},
    {"table_is_a_folder",
     [](const Folders& f) {
         fs::remove(f.Work("data.db"));
         fs::create_directory(f.Work("data.db"));
     },
     Unopened("Is a directory"), kKeepTable},
    {"record_size_0",
     [](const Folders& f) {
         f.Patch("data.db", 0x00, {0, 0});
     },
     Unopened("Corrupt table/index header"), kKeepTable},
    {"record_size_65535",
     [](const Folders& f) {
         f.Patch("data.db", 0x00, {0xFF, 0xFF});
     },
     Unopened("Corrupt table/index header"), kKeepTable},
    {"header_size_0",
     [](const Folders& f) {
         f.Patch("data.db", 0x02, {0, 0});
     },
     Unopened("Corrupt table/index header"), kKeepTable},
    {"header_size_65535",
     [](const Folders& f) {
         f.Patch("data.db", 0x02, {0xFF, 0xFF});
     },
     Unopened("Corrupt table/index header"), kKeepTable},
    {"block_size_0", [](const Folders& f) { f.Patch("data.db", 0x05, {0}); },
     Unopened("Corrupt table/index header"), kKeepTable},
    {"block_size_255", [](const Folders& f) { f.Patch("data.db", 0x05, {0xFF}); },
     Unopened("Corrupt table/index header"), kKeepTable},
    {"field_count_0",
     [](const Folders& f) {
         f.Patch("data.db", 0x21, {0, 0});
     },
     Unopened("Corrupt table/index header"), kKeepTable},
    {"field_count_65535",
     [](const Folders& f) {
         f.Patch("data.db", 0x21, {0xFF, 0xFF});
     },
     Unopened("Corrupt table/index header"), kKeepTable},
    {"records_4G",
     [](const Folders& f) {
         f.Patch("data.db", 0x06, {0xFF, 0xFF, 0xFF, 0xFF});
     },
     Unopened("Corrupt table: 4294967295 records"), kKeepTable},
    {"block_chain_loops",
     [](const Folders& f) {
         f.Patch("data.db", kBlock2, {1, 0});
     },
     Unopened("Corrupt table: the block chain loops"), kKeepTable},
    {"symlink_loop",
     [](const Folders& f) {
         fs::remove(f.Work("data.db"));
         fs::create_symlink("data.db", f.Work("data.db"));
     },
     Unopened("symbolic links"), kKeepTable},
    // The selection's write (the slider goes from 0 to the cell's value), then the
    // key's press and its release, each of which notifies.
    {"read_only_table",
     [](const Folders& f) { fs::permissions(f.Work("data.db"), fs::perms(0444)); },
     std::vector<std::string>(3, "^Table1: Cannot modify a read-only dataset\\.$"), kKeepTable},
    // Records and memos are changed in place: the folder's permissions do not matter.
    {"read_only_folder",
     [](const Folders& f) { fs::permissions(f.work, fs::perms(0555)); },
     {},
     {"work"},
     {"work/data.db", "work/vopros.mb"}},

    // The selected row's memo cannot be read: the message names the record.
    // Memos are read when their row is: the query fails to open on the cell's question,
    // so the store finds no question row and no parameter bound.
    {"memo_file_missing", [](const Folders& f) { fs::remove(f.Work("vopros.mb")); },
     Questions("record 2.*vopros"), kKeepQuestions},
    {"memo_file_truncated", [](const Folders& f) { f.Cut("vopros.mb", 4400); },
     Questions("record 2.*vopros\\.mb"), kKeepQuestions},
    {"memo_file_junk", [](const Folders& f) { WriteAll(f.Work("vopros.mb"), Junk(10382)); },
     Questions("record 2.*vopros\\.mb"), kKeepQuestions},
    // Another row's memo points past the end: the selected row's text is read and stored.
    {"memo_points_past_the_end",
     [](const Folders& f) {
         f.Patch("vopros.db", kMemoOfRow5, {0x00, 0xFF, 0xFF, 0x7F});
     },
     {},
     {},
     {"work/vopros.mb"}},

    {"store_junk", [](const Folders& f) { WriteAll(f.Store(), Junk(4096)); }, kUnusableStore,
     kKeepStore},
    {"store_huge_line",
     [](const Folders& f) {
         WriteAll(f.Store(), StoreText(16, ";" + std::string(17 << 20, 'x') + "\r\n"));
     },
     kUnusableStore, kKeepStore},
    // Start-up and the dialog's filling stop at the value; saving stores a number there.
    {"store_wrong_type",
     [](const Folders& f) { WriteAll(f.Store(), StoreText(5, "\"nn2\"=\"20\"\r\n")); },
     {"^Invalid data type for 'nn2'$", "^Invalid data type for 'nn2'$"},
     {},
     {"config/quorvex/registry.reg"}},
    {"store_values_missing",
     [](const Folders& f) { WriteAll(f.Store(), StoreText(4)); },
     {"^Failed to get data for 'nn1'$", "^Failed to get data for 'nn1'$"},
     {},
     {"config/quorvex/registry.reg"}},
    {"config_folder_read_only",
     [](const Folders& f) { fs::permissions(f.config / "quorvex", fs::perms(0555)); },
     kUnusableStore,
     {"config/quorvex", "config/quorvex/registry.reg"}},
    {"config_folder_absent",
     [](const Folders& f) { fs::remove_all(f.config); },
     {},
     {},
     {"config/quorvex/registry.reg"}},
    {"store_is_a_fifo",
     [](const Folders& f) {
         fs::remove(f.Store());
         mkfifo(f.Store().c_str(), 0600);
     },
     kUnusableStore, kKeepStore},

    // While the program runs: a restore puts another file under the table's name. Each
    // post says that the table was replaced and writes neither file.
    {"table_replaced",
     [](const Folders&) {},
     std::vector<std::string>(3, "replaced or removed.*data\\.db"),
     kKeepTable,
     {},
     [](const Folders& f) {
         fs::copy_file(f.Work("data.db"), f.Work("data.db.new"));
         fs::rename(f.Work("data.db.new"), f.Work("data.db"));
     }},
    // Cut to its header: the selection's write, the slider and the profile each fail on it.
    {"table_truncated",
     [](const Folders&) {},
     std::vector<std::string>(4, kTable),
     kKeepTable,
     {},
     [](const Folders& f) { f.Cut("data.db", 2048); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, DamagedInput, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
