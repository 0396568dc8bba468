// Prints a Paradox table as tab-separated rows (reals with 17 significant digits,
// NULL as an empty cell), read with the program's own table layer.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/data/paradox/Paradox.h"

namespace {
// Opens the table named on the command line and prints its field names, then each record with its
// cells turned to text by Show. Failures arrive as exceptions: main prints the message and returns
// 1, possibly after some rows are already out.
std::string Show(const paradox::Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return "";
    if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    std::string s = std::get<std::string>(v);
    // Tabs and line breaks inside a text become spaces, because they would otherwise split the
    // cell or the row.
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tabledump TABLE.db\n";
        return 2;
    }
    try {
        auto table = paradox::Table::Open(argv[1], false);
        const auto& fields = table->Fields();
        // The tab goes before each name but the first, so no line ends in a stray separator.
        for (size_t f = 0; f < fields.size(); ++f) std::cout << (f ? "\t" : "") << fields[f].name;
        std::cout << "\n";
        for (int r = 0; r < table->RecordCount(); ++r) {
            for (size_t f = 0; f < fields.size(); ++f)
                std::cout << (f ? "\t" : "") << Show(table->Get(r, int(f)));
            std::cout << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
