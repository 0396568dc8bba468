// libFuzzer target for a question table on disk: the .db and its .mb as files, read
// through the table dataset and through local SQL, one question text stored and one
// value posted, then everything read again. Whatever the files hold, every failure
// must be an exception with a message; a text that was stored must read back.
// Input: u32 little-endian length n, then n bytes of .db, then the .mb bytes (no .mb
// file when there are none).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "platform/data/DB.h"
#include "platform/data/sql/DBTables.h"

namespace {

using fuzzsupport::Check;
using fuzzsupport::Fault;
using fuzzsupport::WriteFile;

// One scratch folder per process, in memory when /dev/shm is there; removed at exit.
struct ScratchDir {
    std::string path;
    ScratchDir() : path(fuzzsupport::MakeScratchFolder("table")) {}
    ~ScratchDir() {
        unlink((path + "/vopros.db").c_str());
        unlink((path + "/vopros.mb").c_str());
        rmdir(path.c_str());
    }
};

const std::string& Scratch() {
    static const ScratchDir dir;
    return dir.path;
}

size_t ReadAll(TDataSet& ds) {
    size_t sink = 0;
    for (int r = 0; r < ds.RecordCount(); ++r)
        for (int f = 0; f < ds.FieldCount(); ++f)
            if (TVariant v = ds.ValueAt(r, f); auto s = std::get_if<std::string>(&v))
                sink += s->size();
    return sink;
}

// The question text to store: its length picks the memo's storage (in the leader, a
// sub-allocated block, a blob of its own).
std::string NewText(uint8_t pick) {
    static const size_t lengths[] = {0, 5, 40, 300, 2500, 4500};
    return std::string(lengths[pick % 6], char('a' + pick % 26));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::TableInput in;
    if (!fuzzsupport::SplitTableInput(data, size, in)) return 0;
    const std::string dir = Scratch();
    // New files each time (new inodes), so that the kept query meets another table,
    // which it opens afresh, and not the previous one changed in place.
    unlink((dir + "/vopros.db").c_str());
    unlink((dir + "/vopros.mb").c_str());
    WriteFile(dir + "/vopros.db", in.db, in.dbLen);
    if (in.mbLen > 0) WriteFile(dir + "/vopros.mb", in.mb, in.mbLen);

    size_t sink = 0;
    TTable table;
    table.SetName("Table1");
    table.SetTableName(dir + "/vopros.db");
    try {
        table.Open();
        sink += ReadAll(table);
    } catch (const std::exception& e) {
        Check(e);
    }

    // The question query of one key, taken from the first record when it has one.
    std::string key[3] = {"1", "1", "1"};
    if (table.Active() && table.RecordCount() > 0)
        for (int i = 0; i < 3 && i < table.FieldCount(); ++i)
            if (TVariant v = table.ValueAt(0, i); auto n = std::get_if<int64_t>(&v))
                key[i] = std::to_string(*n);
    // One query and update object kept from input to input, as the main window keeps
    // them: a new SQLite connection per input would cost three quarters of the time.
    // Each input's files are new, so a scan reads them afresh (and attaches them anew
    // when their fields changed). After a failure they are made anew: a table that
    // was attached with other fields never lets a statement on its key columns
    // prepare again, and the next input would meet a dead query.
    struct Question {
        TUpdateSQL update;
        TQuery query;
        explicit Question(const std::string& dir) {
            update.SetModifySQL(
                "update vopros\r\nset\r\n  Vop = :Vop\r\nwhere\r\n  A = :OLD_A and\r\n"
                "  B = :OLD_B and\r\n  C = :OLD_C\r\n");
            query.SetName("Query1");
            query.SetCachedUpdates(true);
            query.SetRequestLive(true);
            query.SetParamCheck(false);
            query.SetUpdateObject(&update);
            query.SetDatabaseName(dir);
        }
    };
    static std::unique_ptr<Question> kept;
    if (!kept) kept = std::make_unique<Question>(dir);
    TQuery& query = kept->query;
    TUpdateSQL& update = kept->update;
    bool failed = false;
    query.Close();
    const std::string select =
        "select * from vopros where A=" + key[0] + " and  B=" + key[1] + " and C=" + key[2];
    const std::string text = NewText(data[size - 1]);
    bool stored = false;
    try {
        query.SetSQLText(select);
        query.Open();
        sink += ReadAll(query);
        TField* vop = query.FindField("Vop");
        if (vop && query.RecordCount() == 1) {
            query.Edit();
            vop->SetAsString(text);
            query.Post();
            update.Apply(TUpdateKind::ukModify);
            stored = vop->DataType() == TFieldType::ftMemo;
        }
    } catch (const std::exception& e) {
        Check(e);
        failed = true;
    }
    try {
        query.Close();
        query.Open();
        sink += ReadAll(query);
        // What the update reported as stored is what the table now holds.
        if (stored) {
            TField* vop = query.FindField("Vop");
            if (!vop || query.RecordCount() != 1 || vop->AsString() != text)
                Fault("the stored question text does not read back");
        }
    } catch (const std::exception& e) {
        Check(e);
        if (stored) {
            std::fprintf(stderr, "%s\n", e.what());
            Fault("the table cannot be read after a text was stored");
        }
        failed = true;
    }
    query.Close();
    if (failed) kept.reset();

    // The slider's post of the first numeric field, then the refresh.
    try {
        if (table.Active() && table.RecordCount() > 0) {
            for (int f = 0; f < table.FieldCount(); ++f) {
                TField* field = table.Fields(f);
                if (field->DataType() == TFieldType::ftFloat) {
                    table.Edit();
                    field->SetAsFloat(0.5);
                    table.Post();
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        Check(e);
        table.Cancel();
    }
    try {
        if (table.Active()) {
            table.Refresh();
            sink += ReadAll(table);
        }
    } catch (const std::exception& e) {
        Check(e);
    }
    return sink == size_t(-1);
}
