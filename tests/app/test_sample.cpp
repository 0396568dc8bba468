// The bundled sample assessment as the build leaves it, read back through the table
// layer; and the generator's refusal of bad sources.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/data/paradox/Paradox.h"
#include "platform/data/sql/DBTables.h"
#include "tests/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSample = fs::path(QV_BINARY_DIR) / "sample";

// In record order: row r of the assessment table must hold name r exactly, including the spelling
// used here.
const std::vector<std::string> kStageNames = {
    "Определение информации подлежащей защите",  "Выявление угроз и каналов утечки информации",
    "Проведение оценки уязвимости и рисков",     "Определение требований к СЗИ",
    "Осуществление выбора средств защиты",       "Внедрение и использование выбраных мер и средств",
    "Контроль целостности и управление защитой",
};

// Reads the bytes unchanged, with no newline translation, so that two results can be compared for
// identity. A file that cannot be opened gives an empty string, which the callers' content checks
// then reject.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The key columns may be stored as Short or as Number, so both forms are accepted and a double is
// rounded to the nearest whole. Null or any other type gives -1, which lies below each key's lower
// bound and fails the range check.
int64_t WholeNumber(const paradox::Value& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return std::llround(*d);
    return -1;
}

TEST(Sample, AssessmentTableHasTheSevenStagesAndHundredths) {
    auto t = paradox::Table::Open((kSample / "data.db").string(), false);
    const auto& fields = t->Fields();
    ASSERT_EQ(fields.size(), 41u);
    EXPECT_EQ(fields[0].name, "Name");
    EXPECT_EQ(fields[0].type, paradox::FieldType::Alpha);
    EXPECT_EQ(fields[0].size, 48);
    // The field's position equals the number in its name, since the stage name occupies position
    // 0. Forty columns follow it.
    for (int i = 1; i <= 40; ++i) {
        EXPECT_EQ(fields[i].name, std::to_string(i));
        EXPECT_EQ(fields[i].type, paradox::FieldType::Number) << i;
    }
    EXPECT_EQ(t->GetLayout().codePage, 1251);
    EXPECT_EQ(t->GetLayout().version, 0x0C);  // Paradox 7

    ASSERT_EQ(t->RecordCount(), 7);
    int nulls = 0, values = 0;
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(std::get<std::string>(t->Get(r, 0)), kStageNames[r]) << r;
        for (int f = 1; f <= 40; ++f) {
            paradox::Value v = t->Get(r, f);
            if (std::holds_alternative<std::monostate>(v)) {
                ++nulls;
                continue;
            }
            ++values;
            double d = std::get<double>(v);
            long k = std::lround(d * 100);
            // Dividing the rounded hundredths again must give the identical double. 0.37 gives 37
            // and 37 / 100.0, which is equal; 0.375 would give 38 and 0.38, and fail.
            EXPECT_TRUE(k >= 0 && k <= 100 && d == k / 100.0) << r << "," << f << ": " << d;
        }
    }
    EXPECT_GT(nulls, 0);  // partly filled
    // Seven rows of forty cells make 280, so more than 200 must be filled while at least one stays
    // null.
    EXPECT_GT(values, 200);
}

TEST(Sample, QuestionTableHoldsEveryKeyOnceWithItsText) {
    auto t = paradox::Table::Open((kSample / "vopros.db").string(), false);
    std::map<std::string, int> index;
    // Columns are found by name, so their order in the table is free. The assertion below comes
    // first because operator[] on a missing name would quietly insert index 0.
    for (size_t i = 0; i < t->Fields().size(); ++i) index[t->Fields()[i].name] = int(i);
    ASSERT_TRUE(index.count("A") && index.count("B") && index.count("C") && index.count("Vop"));
    for (const char* key : {"A", "B", "C"}) {
        auto type = t->Fields()[index[key]].type;
        EXPECT_TRUE(type == paradox::FieldType::Short || type == paradox::FieldType::Number) << key;
    }
    EXPECT_EQ(t->Fields()[index["Vop"]].type, paradox::FieldType::Memo);

    ASSERT_EQ(t->RecordCount(), 140);
    // The ranges allow 7 * 5 * 4 = 140 keys. With 140 records, all in range and none repeated,
    // each combination is present exactly once.
    std::set<std::tuple<int64_t, int64_t, int64_t>> keys;
    std::set<std::string> texts;
    for (int r = 0; r < 140; ++r) {
        int64_t a = WholeNumber(t->Get(r, index["A"]));
        int64_t b = WholeNumber(t->Get(r, index["B"]));
        int64_t c = WholeNumber(t->Get(r, index["C"]));
        EXPECT_TRUE(a >= 1 && a <= 7 && b >= 1 && b <= 5 && c >= 1 && c <= 4) << r;
        EXPECT_TRUE(keys.insert({a, b, c}).second) << a << b << c << " twice";
        paradox::Value vop = t->Get(r, index["Vop"]);
        const std::string* text = std::get_if<std::string>(&vop);
        ASSERT_NE(text, nullptr) << r;
        // Longer than a memo leader, so the whole text comes from the .mb.
        EXPECT_GT(text->size(), 40u) << r;
        EXPECT_EQ(text->back(), '?') << *text;
        texts.insert(*text);
    }
    EXPECT_EQ(keys.size(), 140u);
    EXPECT_EQ(texts.size(), 140u);
}

// The program's own road to a question: local SQL over the working folder.
TEST(Sample, QuestionQueryFindsTheCellsText) {
    TQuery q;
    q.SetDatabaseName(kSample.string());
    // Written the way the main window joins its statement, two blanks before B included, so the
    // SQL parser is tried on that very form.
    q.SetSQLText("select * from vopros where A=4 and  B=4 and C=3");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    TField* vop = q.FindField("vop");  // as the memo names it
    ASSERT_NE(vop, nullptr);
    // rfind with start position 0 can match at the beginning alone, so this tests a prefix and
    // leaves the rest of the question open.
    EXPECT_EQ(vop->AsString().rfind("Какие меры защиты от утечки информации за счет "
                                    "побочных электромагнитных излучений и наводок",
                                    0),
              0u);
    q.Close();
}

// RTF \uN? escapes back to UTF-8, to find the document's words.
std::string RtfWords(const std::string& rtf) {
    std::string out;
    for (size_t i = 0; i < rtf.size(); ++i) {
        if (rtf.compare(i, 2, "\\u") == 0 && i + 2 < rtf.size() &&
            (std::isdigit(static_cast<unsigned char>(rtf[i + 2])) || rtf[i + 2] == '-')) {
            size_t end = rtf.find('?', i);
            long cp = std::stol(rtf.substr(i + 2, end - i - 2));
            // RTF writes the code as a signed 16-bit number, so values above 32767 appear
            // negative: -4096 stands for 61440.
            if (cp < 0) cp += 65536;
            if (cp < 0x800) {
                out += char(0xC0 | (cp >> 6));
                out += char(0x80 | (cp & 0x3F));
            } else {
                out += char(0xE0 | (cp >> 12));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            }
            // Stops on the question mark, the substitute character of the escape; the loop's own
            // increment then steps past it.
            i = end;
        } else {
            out += rtf[i];
        }
    }
    return out;
}

TEST(Sample, HelpFolderHoldsTheSevenDocumentsAsRtf) {
    const std::vector<std::pair<std::string, std::string>> docs = {
        {"Ри-все-3.doc", "Составляющие информационной безопасности"},
        {"Схема-а-3.doc", "Оценка структуры и функционирования СЗИ"},
        {"Мтр-3-3.doc", "Структура матрицы оценки СЗИ"},
        {"Показат-3.doc", "Структура обобщенного показателя СЗИ"},
        {"Прг-1-3.doc", "Описание элементов программы"},
        {"Опис(матр)-3.doc", "Описание элементов матрицы знаний"},
        {"firm.doc", "Заказчик программного продукта"},
    };
    for (const auto& [name, title] : docs) {
        std::string rtf = ReadFile(kSample / "help" / name);
        ASSERT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << name;
        int depth = 0;
        bool ascii = true;
        for (size_t i = 0; i < rtf.size(); ++i) {
            if (rtf[i] == '\\')
                ++i;  // an escaped brace is no group
            else if (rtf[i] == '{')
                ++depth;
            else if (rtf[i] == '}')
                --depth;
            if (static_cast<unsigned char>(rtf[i]) >= 0x80) ascii = false;
        }
        EXPECT_EQ(depth, 0) << name;
        EXPECT_TRUE(ascii) << name;
        EXPECT_NE(RtfWords(rtf).find(title), std::string::npos) << name;
    }
    int count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(kSample / "help")) ++count;
    // Together with the seven reads above, an exact count shows that the folder holds those
    // documents and no stray file.
    EXPECT_EQ(count, 7);
}

// Bad sources: the generator says where, and the sample it made before stays whole.
TEST(Sample, GeneratorRefusesBadSourcesAndKeepsThePreviousFolder) {
    fs::path src = fs::path(QV_SAMPLE_SOURCE);
    qvtest::BasicTempDir tmp;
    fs::path root = tmp.Path();
    fs::path out = root / "out";
    // Runs the generator into the same output folder each time and catches its error text in a
    // file that every run overwrites. A process that did not exit normally gives -1, so a crash
    // cannot pass for the expected exit code 1.
    auto run = [&](const fs::path& from) {
        std::string cmd = std::string("'") + QV_MAKE_SAMPLE + "' '" + from.string() + "' '" +
                          out.string() + "' 2>'" + (root / "err").string() + "'";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // A good run must come first: its data.db is the reference that each refused run has to leave
    // byte for byte.
    ASSERT_EQ(run(src), 0);
    const std::string goodDb = ReadFile(out / "data.db");

    struct Case {
        const char* file;
        std::string from, to;  // first occurrence replaced
        const char* message;
    };
    // Each case spoils one thing. The tabs around a value pin the match to a whole field, and
    // turning key 1 1 2 into 1 1 1 collides with the row that already has that key.
    const std::vector<Case> cases = {
        {"stages.tsv", "\t0.75\t", "\t1.5\t", "is above 1"},
        {"stages.tsv", "\t0.75\t", "\t0,75\t", "not a degree in hundredths"},
        {"stages.tsv", "\t0.75\t", "\t0.755\t", "not a degree in hundredths"},
        {"questions.tsv", "1\t1\t2\t", "1\t1\t1\t", "the key occurs twice"},
        {"questions.tsv", "7\t5\t4\t", "8\t5\t4\t", "is not a whole number from 1 to 7"},
        {"questions.tsv", "\tVop\n", "\tText\n", "unexpected column names"},
    };
    for (const Case& c : cases) {
        fs::path bad = root / "src";
        // A fresh copy for each case keeps the previous defect from being reported in place of the
        // new one.
        fs::remove_all(bad);
        fs::copy(src, bad, fs::copy_options::recursive);
        std::string text = ReadFile(bad / c.file);
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the generator reads it.
        std::ofstream(bad / c.file, std::ios::binary) << text;

        EXPECT_EQ(run(bad), 1) << c.message;
        std::string err = ReadFile(root / "err");
        EXPECT_NE(err.find(c.file + std::string(":")), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(ReadFile(out / "data.db"), goodDb) << c.message;
        // out.new beside the output folder must not remain after a refusal.
        EXPECT_FALSE(fs::exists(root / "out.new")) << c.message;
    }
}

}  // namespace
