// Prints the non-blob fields of a Paradox table as tab-separated rows, read with pxlib
// (an independent implementation), for comparing with the program's own reader.
extern "C" {
#include <paradox.h>
}

#include <cstdio>
#include <iostream>

// Opens the table named on the command line with pxlib and prints a line of field names, then one
// line per record. Cells are formatted by field type, and types without a format of their own come
// out as "?". The exit code is 2 for wrong usage and 1 when the table or a record cannot be read.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pxlibdump TABLE.db\n";
        return 2;
    }
    PX_boot();
    pxdoc_t* doc = PX_new();
    if (!doc || PX_open_file(doc, argv[1]) < 0) {
        std::cerr << "pxlib cannot open " << argv[1] << "\n";
        return 1;
    }
    // Set before any record is fetched, so that texts are converted to UTF-8 as they are read.
    PX_set_targetencoding(doc, "UTF-8");
    int nfields = PX_get_num_fields(doc);
    int nrecords = PX_get_num_records(doc);
    for (int f = 0; f < nfields; ++f) {
        pxfield_t* field = PX_get_field(doc, f);
        std::cout << (f ? "\t" : "") << field->px_fname;
    }
    std::cout << "\n";
    for (int r = 0; r < nrecords; ++r) {
        pxval_t** row = PX_retrieve_record(doc, r);
        if (!row) {
            std::cerr << "pxlib cannot read record " << r << "\n";
            return 1;
        }
        for (int f = 0; f < nfields; ++f) {
            pxfield_t* field = PX_get_field(doc, f);
            pxval_t* v = row[f];
            std::cout << (f ? "\t" : "");
            // A NULL prints nothing after its tab, so the columns stay aligned.
            if (!v->isnull) {
                switch (field->px_ftype) {
                    case pxfAlpha:
                        std::cout << std::string(v->value.str.val, v->value.str.len);
                        break;
                    case pxfNumber:
                    case pxfCurrency: {
                        char buf[40];
                        // 17 significant digits identify a double exactly, so two dumps differ
                        // only where the stored values do.
                        std::snprintf(buf, sizeof buf, "%.17g", v->value.dval);
                        std::cout << buf;
                        break;
                    }
                    case pxfShort:
                    case pxfLong:
                    case pxfAutoInc:
                        std::cout << v->value.lval;
                        break;
                    default:
                        std::cout << "?";
                        break;
                }
            }
            // Each value is released on its own, and the array that held them after the loop.
            FREE_PXVAL(doc, v);
        }
        doc->free(doc, row);
        std::cout << "\n";
    }
    PX_close(doc);
    PX_delete(doc);
    PX_shutdown();
    return 0;
}
