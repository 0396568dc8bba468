// Storing under failing system calls: every failure is reported naming the file, and
// the files stay as they were (the same records, no blob that a record points at
// missing, no growth); once the fault is gone the same store works. Also: a replaced
// file is noticed, freed .mb blocks are used again, and the .mb locator's choice.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/data/paradox/CodePage.h"
#include "platform/data/paradox/Paradox.h"
#include "platform/runtime/SysIo.h"
#include "tests/common/SysFault.h"
#include "tests/paradox/TestUtil.h"

using namespace paradox;
using qvtest::Call;
using qvtest::Inject;
using qvtest::ReadBytes;
using qvtest::TempDir;

namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kLong = Repeat("Проверьте наличие сертификата соответствия. ", 60);  // own block
const std::string kMid = Repeat("Средства защиты. ", 8);  // sub-allocated

std::vector<std::vector<Value>> Rows(const std::string& db) {
    auto t = Table::Open(db, false);
    std::vector<std::vector<Value>> rows;
    for (int r = 0; r < t->RecordCount(); ++r) rows.push_back(t->GetRow(r));
    return rows;
}

off_t SizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(ParadoxWriteFault, AFailedStoreIsReportedAndLeavesTheFilesAsTheyWere) {
    const struct {
        const char* what;
        Call call;
        const char* file;  // suffix of the failing file
        int err;
        int skip;
        int row;  // vopros row: 1 holds a sub-allocated blob, 4 a blob of its own
        const std::string* text;
    } cases[] = {
        {"disk full writing a long blob", Call::Pwrite, ".mb", ENOSPC, 0, 4, &kLong},
        {"disk full part way through a long blob", Call::Pwrite, ".mb", ENOSPC, 1, 4, &kLong},
        {"flush of a long blob fails", Call::Fdatasync, ".mb", EIO, 0, 4, &kLong},
        {"disk full writing a small blob", Call::Pwrite, ".mb", ENOSPC, 0, 1, &kMid},
        {"flush of a small blob fails", Call::Fdatasync, ".mb", EIO, 0, 1, &kMid},
        {"disk full writing the record", Call::Pwrite, ".db", ENOSPC, 0, 4, &kLong},
        {"record write fails", Call::Pwrite, ".db", EIO, 0, 1, &kMid},
        {"flush of the record fails", Call::Fdatasync, ".db", EIO, 0, 4, &kLong},
        {"structure lock refused", Call::Lock, ".db", ENOLCK, 0, 4, &kLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string db = dir.Copy("vopros.db"), mb = dir.Copy("vopros.mb");
        const auto rowsBefore = Rows(db);
        const auto dbBefore = ReadBytes(db);
        const off_t mbSize = SizeOf(mb);
        auto t = Table::Open(db, true);
        {
            Inject fault(c.call, c.file, c.err, c.skip);
            try {
                t->Update(c.row, {{3, Value(*c.text)}});
                ADD_FAILURE() << "stored";
            } catch (const EDBEngineError& e) {
                const std::string m = e.Message();
                EXPECT_NE(m.find(std::strerror(c.err)), std::string::npos) << m;
                EXPECT_NE(m.find(std::string(c.file) == ".mb" ? mb : db), std::string::npos) << m;
            }
        }
        EXPECT_EQ(ReadBytes(db), dbBefore);
        EXPECT_LE(SizeOf(mb), (mbSize + 4095) / 4096 * 4096);  // at most its last block padded
        EXPECT_EQ(Rows(db), rowsBefore);
        EXPECT_EQ(t->Get(c.row, 3), rowsBefore[c.row][3]);
        // With the fault gone the same table stores the text.
        t->Update(c.row, {{3, Value(*c.text)}});
        auto after = Rows(db);
        EXPECT_EQ(after[c.row][3], Value(*c.text));
        after[c.row][3] = rowsBefore[c.row][3];
        EXPECT_EQ(after, rowsBefore);
        // This pxlib cannot open .mb files: it checks the records.
        auto px = qvtest::PxRead(db);
        ASSERT_EQ(px.size(), 6u);
        for (int r = 0; r < 6; ++r)
            for (int f = 0; f < 3; ++f) EXPECT_EQ(Value(int64_t(px[r][f].l)), rowsBefore[r][f]);
    }
}

TEST(ParadoxWriteFault, ANewMemoFileThatCannotBeFlushedIsPointedAtByNoRecord) {
    TempDir dir;
    const std::string db = dir.Copy("vopros.db");  // no .mb beside it
    const auto before = ReadBytes(db);
    auto t = Table::Open(db, true);
    {
        Inject fault(Call::Fsync, "vopros.mb", EIO);
        EXPECT_THROW(t->Update(0, {{3, Value(kLong)}}), EDBEngineError);
    }
    EXPECT_EQ(ReadBytes(db), before);
    t->Update(0, {{3, Value(kLong)}});
    EXPECT_EQ(Table::Open(db, false)->Get(0, 3), Value(kLong));
}

TEST(ParadoxWriteFault, RecordLockFailuresAreToldApart) {
    TempDir dir;
    auto t = Table::Open(dir.Copy("data.db"), true);
    {
        Inject busy(Call::Lock, ".db", EAGAIN);
        EXPECT_FALSE(t->TryLock(2));  // another holder: the caller says so
    }
    {
        Inject broken(Call::Lock, ".db", ENOLCK);
        try {
            t->TryLock(2);
            ADD_FAILURE() << "locked";
        } catch (const EDBEngineError& e) {
            EXPECT_NE(
                e.Message().find("Cannot lock the record: " + std::string(std::strerror(ENOLCK))),
                std::string::npos)
                << e.Message();
            EXPECT_NE(e.Message().find(t->Path()), std::string::npos);
        }
    }
    EXPECT_FALSE(t->HoldsLock());
    EXPECT_TRUE(t->TryLock(2));
}

TEST(ParadoxWriteFault, AFileReplacedUnderItsNameIsNotWritten) {
    for (const char* replaced : {"vopros.db", "vopros.mb", "removed vopros.db"}) {
        SCOPED_TRACE(replaced);
        TempDir dir;
        const std::string db = dir.Copy("vopros.db"), mb = dir.Copy("vopros.mb");
        auto t = Table::Open(db, true);
        const std::string name = std::string(replaced).substr(std::string(replaced).rfind(' ') + 1);
        const std::string path = dir / name;
        const auto restored = ReadBytes(path);
        if (std::string(replaced).rfind("removed", 0) == 0) {
            ASSERT_EQ(unlink(path.c_str()), 0);
        } else {
            // A restore from a backup: a new file renamed over the old one.
            qvtest::WriteBytes(path + ".new", restored);
            ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
        }
        try {
            if (name == "vopros.db")
                t->TryLock(4);  // the dataset's edit: the first step of every post
            else
                t->Update(4, {{3, Value(kLong)}});
            ADD_FAILURE() << "written";
        } catch (const EDBEngineError& e) {
            EXPECT_NE(e.Message().find("replaced or removed"), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
        }
        if (SizeOf(path) >= 0) {
            EXPECT_EQ(ReadBytes(path), restored);
        }
    }
}

TEST(ParadoxMemoSpace, StoringTheSameLongTextAgainDoesNotGrowTheFile) {
    TempDir dir;
    const std::string db = dir.Copy("vopros.db"), mb = dir.Copy("vopros.mb");
    auto t = Table::Open(db, true);
    off_t most = 0;
    for (int i = 0; i < 100; ++i) {
        t->Update(4, {{3, Value(kLong)}});
        if (i < 2)
            most = std::max(most, SizeOf(mb));
        else
            EXPECT_LE(SizeOf(mb), most) << "store " << i + 1;
    }
    EXPECT_LE(most, 4 * 4096);
    // Texts of other sizes take the freed space as well: a long one after a short one,
    // small ones into the slots that were freed.
    t->Update(4, {{3, Value(kMid)}});
    t->Update(1, {{3, Value(kLong)}});
    t->Update(5, {{3, Value(kLong + kLong)}});
    t->Update(5, {{3, Value(kMid)}});
    t->Update(1, {{3, Value(kMid)}});
    t->Update(4, {{3, Value(kLong)}});
    EXPECT_LE(SizeOf(mb), most + 2 * 4096);
    auto rows = Rows(db);
    EXPECT_EQ(rows[1][3], Value(kMid));
    EXPECT_EQ(rows[4][3], Value(kLong));
    EXPECT_EQ(rows[5][3], Value(kMid));
    EXPECT_EQ(qvtest::PxRead(db).size(), 6u);  // this pxlib cannot open .mb files
    // Every block of the .mb is whole and of a known type.
    const auto m = ReadBytes(mb);
    ASSERT_EQ(m.size() % 4096, 0u);
    for (size_t off = 4096; off < m.size();) {
        const int type = m[off], units = m[off + 1] | (m[off + 2] << 8);
        EXPECT_TRUE(type == 2 || type == 3 || type == 4) << off;
        ASSERT_GE(units, 1) << off;
        off += size_t(units) * 4096;
        EXPECT_LE(off, m.size());
    }
}

TEST(ParadoxMemoSpace, TheMemoFileIsTheExactNameElseTheFirstInByteOrder) {
    const struct {
        std::vector<const char*> files;
        const char* db;
        const char* want;
    } cases[] = {
        {{"q.mb", "q.MB"}, "q.db", "q.mb"},
        {{"q.Mb", "q.MB"}, "q.db", "q.MB"},
        {{"Q.MB"}, "q.db", "Q.MB"},
        {{"q.mb"}, "Q.DB", "q.mb"},
        {{}, "q.db", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const char* f : c.files) qvtest::WriteBytes(dir / f, {0});
        mkdir((dir / "q.mB").c_str(), 0755);  // a folder is no memo file
        EXPECT_EQ(FindMemoFile(dir / c.db), *c.want ? dir / c.want : "") << c.db;
    }
}

}  // namespace

namespace {

// A killed store leaves every record readable, each memo one of the texts stored, and
// the .mb's blocks whole.
TEST(ParadoxMemoSpace, AStoreKilledAtAnyMomentDamagesNothing) {
    const std::vector<std::string> texts = {kLong, kMid, kLong + kLong, "Коротко"};
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        TempDir dir;
        const std::string db = dir.Copy("vopros.db"), mb = dir.Copy("vopros.mb");
        const auto before = Rows(db);
        pid_t pid = fork();
        if (pid == 0) {
            auto t = Table::Open(db, true);
            for (unsigned i = 0;; ++i) t->Update(1 + i % 5, {{3, Value(texts[i % texts.size()])}});
        }
        usleep(useconds_t(1000 + 997 * run % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const auto rows = Rows(db);
        ASSERT_EQ(rows.size(), 6u);
        for (int r = 1; r < 6; ++r) {
            bool known = rows[r][3] == before[r][3];
            for (const std::string& s : texts) known = known || rows[r][3] == Value(s);
            EXPECT_TRUE(known) << "row " << r;
        }
        const auto m = ReadBytes(mb);
        for (size_t off = 4096; off + 3 <= m.size();) {
            const int type = m[off], units = m[off + 1] | (m[off + 2] << 8);
            EXPECT_TRUE(type == 2 || type == 3 || type == 4) << off;
            ASSERT_GE(units, 1) << off;
            off += size_t(units) * 4096;
        }
    }
}

}  // namespace
