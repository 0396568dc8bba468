// Builds the bundled sample assessment from its text sources:
//   make_sample SOURCE_DIR OUT_DIR
// SOURCE_DIR holds stages.tsv (the rows of data.db), questions.tsv (the rows of vopros)
// and help/NAME.txt (the reference documents, written as OUT_DIR/help/NAME in RTF).
// The folder is built beside OUT_DIR and then put in its place, so a failed run
// never leaves half a sample behind.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/data/paradox/Paradox.h"

namespace fs = std::filesystem;

namespace {

// The message is all the user sees, since main prints it and stops; the throwing code therefore
// puts the path, and where it can the line, in front.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string ReadFile(const fs::path& path) {
    // Binary mode hands the bytes over unchanged on each platform; the line readers below strip a
    // carriage return themselves.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path.string() + ": cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(sep, start);
        // On the last part end is npos, and substr cuts the oversized length to the rest of the
        // line. Empty cells are kept: two separators in a row give an empty part between them, so
        // the column count stays true.
        parts.push_back(line.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Rows of a tab-separated file: '#' lines are comments; the first other line names the
// columns and must equal `header`.
struct Row {
    // Counted from 1 in the source file, with comments and blank lines included, so that messages
    // point to the right place.
    int line;
    std::vector<std::string> cells;
};
std::vector<Row> ReadTsv(const fs::path& path, const std::vector<std::string>& header) {
    std::istringstream in(ReadFile(path));
    std::vector<Row> rows;
    std::string line;
    bool headerSeen = false;
    for (int n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells = Split(line, '\t');
        std::string where = path.string() + ":" + std::to_string(n) + ": ";
        // Checked for the header as well as the rows, so callers may index cells up to the
        // header's size without a further test.
        if (cells.size() != header.size())
            throw Error(where + std::to_string(cells.size()) + " columns instead of " +
                        std::to_string(header.size()));
        if (!headerSeen) {
            if (cells != header) throw Error(where + "unexpected column names");
            headerSeen = true;
            continue;
        }
        rows.push_back({n, std::move(cells)});
    }
    // A file without a header line gives no rows and no error here; the callers' row counts reject
    // it.
    return rows;
}

std::string Where(const fs::path& path, const Row& r) {
    return path.string() + ":" + std::to_string(r.line) + ": ";
}

// A degree of fulfilment in whole hundredths ("0", "1", "0.5", "0.37"), stored as the
// double the slider would write (k / 100.0).
paradox::Value Degree(const std::string& text, const std::string& where) {
    // An empty cell is stored as a blank value, which is distinct from a degree of 0.
    if (text.empty()) return std::monostate{};
    size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    // An empty string passes this test, so an empty whole part and a dot with nothing after it are
    // refused separately below.
    auto digits = [](const std::string& s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (whole.empty() || !digits(whole) || !digits(frac) || frac.size() > 2 || whole.size() > 1 ||
        (dot != std::string::npos && frac.empty()))
        throw Error(where + "'" + text + "' is not a degree in hundredths");
    while (frac.size() < 2) frac += '0';
    // Padding makes the fraction two digits before it is read: "0.5" becomes "50" and k = 50,
    // while "0.05" gives k = 5. Counting in whole hundredths keeps the limit check exact; "1.01"
    // gives 101 and is refused.
    int k = std::stoi(whole) * 100 + std::stoi(frac);
    if (k > 100) throw Error(where + "'" + text + "' is above 1");
    return k / 100.0;
}

int WholeIn(const std::string& text, int lo, int hi, const std::string& where) {
    int v = 0;
    // The order matters: the length and digit tests come before stoi, which would throw its own
    // exception on other text and lose the file and line. Signs and spaces are refused too.
    if (text.empty() || text.size() > 2 ||
        text.find_first_not_of("0123456789") != std::string::npos || (v = std::stoi(text)) < lo ||
        v > hi)
        throw Error(where + "'" + text + "' is not a whole number from " + std::to_string(lo) +
                    " to " + std::to_string(hi));
    return v;
}

void WriteStages(const fs::path& src, const fs::path& out) {
    std::vector<std::string> header{"Name"};
    // The header is "Name" followed by the numbers 1 to 40, and the table's fields below are built
    // in the same order, so cell i goes to field i.
    for (int i = 1; i <= 40; ++i) header.push_back(std::to_string(i));
    fs::path path = src / "stages.tsv";
    std::vector<Row> rows = ReadTsv(path, header);
    if (rows.size() != 7) throw Error(path.string() + ": 7 stage rows expected");

    std::vector<paradox::FieldDef> fields{paradox::Alpha("Name", 48)};
    for (int i = 1; i <= 40; ++i) fields.push_back(paradox::Number(std::to_string(i)));
    std::string db = (out / "data.db").string();
    paradox::CreateTable(db, fields, 1251, 7);
    auto table = paradox::Table::Open(db, true);
    for (const Row& r : rows) {
        std::vector<paradox::Value> values{r.cells[0]};
        for (int i = 1; i <= 40; ++i) values.push_back(Degree(r.cells[i], Where(path, r)));
        table->Append(values);
    }
}

void WriteQuestions(const fs::path& src, const fs::path& out) {
    fs::path path = src / "questions.tsv";
    std::vector<Row> rows = ReadTsv(path, {"A", "B", "C", "Vop"});
    std::string db = (out / "vopros.db").string();
    paradox::CreateTable(
        db,
        {paradox::Short("A"), paradox::Short("B"), paradox::Short("C"), paradox::Memo("Vop", 20)},
        1251, 7);
    auto table = paradox::Table::Open(db, true);
    std::set<std::tuple<int, int, int>> keys;
    for (const Row& r : rows) {
        std::string where = Where(path, r);
        int a = WholeIn(r.cells[0], 1, 7, where);
        int b = WholeIn(r.cells[1], 1, 5, where);
        int c = WholeIn(r.cells[2], 1, 4, where);
        // Together with the ranges above and the final count this proves the set complete: 7 * 5 *
        // 4 = 140 keys are possible, so 140 different ones leave no gap.
        if (!keys.insert({a, b, c}).second) throw Error(where + "the key occurs twice");
        if (r.cells[3].empty()) throw Error(where + "no question text");
        table->Append({int64_t(a), int64_t(b), int64_t(c), r.cells[3]});
    }
    // The table is already written by now, but in the working folder, which main removes on
    // failure.
    if (keys.size() != 140) throw Error(path.string() + ": 140 questions expected");
}

// --- RTF -------------------------------------------------------------------

// UTF-8 to code points; a malformed sequence is an error of the source.
std::u32string Decode(const std::string& s, const std::string& where) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        // n is the number of continuation bytes told by the lead byte's high bits; -1 marks a byte
        // that cannot start a sequence.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The second test catches a sequence cut off by the end of the text. The added (n == 0)
        // lets a plain ASCII byte stand last.
        if (n < 0 || i + n >= s.size() + (n == 0)) throw Error(where + "not UTF-8");
        // The mask keeps the lead byte's payload, 5, 4 or 3 bits for n = 1, 2 or 3. The bytes C3
        // A9 give 3, then 3 * 64 + 0x29 = 0xE9.
        char32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            unsigned char cc = s[i + k];
            if ((cc >> 6) != 2) throw Error(where + "not UTF-8");
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(cp);
        i += n + 1;
    }
    return out;
}

// Text for an RTF group: ASCII as is (control characters escaped), the rest as \uN?
// with N the signed 16-bit value that RTF readers expect (UTF-16 units beyond the BMP).
std::string RtfText(const std::string& utf8, const std::string& where) {
    std::string out;
    auto unit = [&out](unsigned u) { out += "\\u" + std::to_string(int16_t(u)) + "?"; };
    for (char32_t cp : Decode(utf8, where)) {
        if (cp == '\\' || cp == '{' || cp == '}') {
            out += '\\';
            out += char(cp);
        } else if (cp == '\t') {
            // The space ends the control word and is not shown; without it, letters that follow
            // would be read as part of the word.
            out += "\\tab ";
        } else if (cp >= 0x20 && cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x10000) {
            unit(unsigned(cp));
        } else {
            // Split into a surrogate pair: 0x1F600 leaves 0xF600, which gives the units 0xD83D and
            // 0xDE00.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        }
    }
    return out;
}

// The source's first line is the title; blank lines part paragraphs; "- " starts a
// list item.
std::string ToRtf(const std::string& text, const std::string& where) {
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1"
        "{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}"
        "\\viewkind4\\f0\\fs24\\sa120\n";
    std::istringstream in(text);
    std::string line;
    bool title = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Each line that is not empty becomes a paragraph of its own, so neighbouring lines are
        // not joined even without a blank line between them.
        if (line.empty()) continue;
        if (title) {
            // The braces confine the title's bold and size to this paragraph, so the next one
            // starts from the header's settings.
            rtf += "{\\pard\\qc\\sa240\\b\\fs32 " + RtfText(line, where) + "\\par}\n";
            title = false;
        } else if (line.rfind("- ", 0) == 0) {
            rtf += "{\\pard\\li480\\fi-240\\sa60 \\u8226?\\tab " + RtfText(line.substr(2), where) +
                   "\\par}\n";
        } else {
            rtf += "{\\pard\\qj\\sa120 " + RtfText(line, where) + "\\par}\n";
        }
    }
    return rtf + "}\n";
}

void WriteHelp(const fs::path& src, const fs::path& out) {
    fs::create_directory(out / "help");
    int count = 0;
    for (const auto& entry : fs::directory_iterator(src / "help")) {
        fs::path p = entry.path();
        if (p.extension() != ".txt") continue;
        fs::path target = out / "help" / p.stem();  // "NAME.doc.txt" -> "NAME.doc"
        std::ofstream f(target, std::ios::binary);
        f << ToRtf(ReadFile(p), p.string() + ": ");
        // The one check covers opening, writing and flushing, because a stream that has failed
        // once stays failed.
        if (!f.flush()) throw Error(target.string() + ": cannot be written");
        ++count;
    }
    if (count == 0) throw Error((src / "help").string() + ": no documents");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_sample SOURCE_DIR OUT_DIR\n";
        return 2;
    }
    fs::path src = argv[1];
    fs::path out = fs::path(argv[2]).lexically_normal();
    // A trailing slash leaves an empty file name after normalising. Without this step "a/b/" would
    // give "a/b/.new", inside the target folder, instead of "a/b.new" beside it.
    if (out.filename().empty()) out = out.parent_path();
    fs::path work = out;
    work += ".new";
    try {
        // Clears what an interrupted run may have left behind, so no old files get into the new
        // sample.
        fs::remove_all(work);
        fs::create_directories(work);
        WriteStages(src, work);
        WriteQuestions(src, work);
        WriteHelp(src, work);
        // The old folder goes only after all three writers have succeeded, and it has to go
        // because a folder cannot be renamed onto one that has contents.
        fs::remove_all(out);
        fs::rename(work, out);
    } catch (const std::exception& e) {
        std::cerr << "make_sample: " << e.what() << "\n";
        // The overload with an error code keeps a failed clean-up from throwing out of the
        // handler; the first error has already been printed.
        std::error_code ignored;
        fs::remove_all(work, ignored);
        return 1;
    }
    return 0;
}
