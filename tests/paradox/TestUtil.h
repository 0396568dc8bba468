#pragma once
// Helpers for the table tests: a temporary folder with fixture copies, file bytes,
// and an independent reader (pxlib) to check what we write.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>
}
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"

namespace qvtest {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class TempDir : public BasicTempDir {
  public:
    // Copies a fixture (and nothing else) into the folder, writable; gives its path.
    std::string Copy(const std::string& name, const std::string& as = "") const {
        std::string to = *this / (as.empty() ? name : as);
        WriteBytes(to, ReadBytes(std::string(QV_FIXTURES_DIR) + "/paradox/" + name));
        chmod(to.c_str(), 0644);
        return to;
    }
};

// One value as pxlib reports it. pxlib reports NULL numbers as 0, so tests check
// NULLs with our reader and the fixtures' listed contents.
struct PxValue {
    bool isNull = true;
    long l = 0;
    double d = 0;
    std::string s;  // raw bytes in the table's code page
};

inline std::vector<std::vector<PxValue>> PxRead(const std::string& path, int* numFields = nullptr) {
    std::vector<std::vector<PxValue>> rows;
    // Quiet: pxlib warns about things it misreads itself (empty blocks, memos).
    pxdoc_t* doc = PX_new2([](pxdoc_t*, int, const char*, void*) {}, nullptr, nullptr, nullptr);
    EXPECT_NE(doc, nullptr);
    if (!doc) return rows;
    doc->warnings = 0;
    if (PX_open_file(doc, path.c_str()) < 0) {
        ADD_FAILURE() << "pxlib cannot open " << path;
        PX_delete(doc);
        return rows;
    }
    int nf = PX_get_num_fields(doc);
    if (numFields) *numFields = nf;
    int n = PX_get_num_records(doc);
    for (int r = 0; r < n; ++r) {
        pxval_t** vals = PX_retrieve_record(doc, r);
        std::vector<PxValue> row(nf);
        if (!vals) {
            ADD_FAILURE() << "pxlib cannot read record " << r << " of " << path;
            break;
        }
        for (int i = 0; i < nf; ++i) {
            pxval_t* v = vals[i];
            row[i].isNull = v->isnull;
            if (v->type == pxfAlpha || v->type == pxfMemoBLOb) {
                if (!v->isnull && v->value.str.val)
                    row[i].s.assign(v->value.str.val, v->value.str.len);
                if (v->value.str.val) doc->free(doc, v->value.str.val);
            } else if (v->type == pxfNumber || v->type == pxfCurrency || v->type == pxfTimestamp) {
                row[i].d = v->value.dval;
            } else {
                row[i].l = v->value.lval;
            }
            FREE_PXVAL(doc, v);
        }
        doc->free(doc, vals);
        rows.push_back(std::move(row));
    }
    PX_close(doc);
    PX_delete(doc);
    return rows;
}

}  // namespace qvtest
