// The Paradox file layer: fixtures written by pxlib read back as listed, our writes read
// back in pxlib, damaged files give clear errors and stay untouched, record locks are
// seen across processes.
#include <fcntl.h>
#include <sys/wait.h>

#include <cmath>
#include <functional>
#include <optional>

#include "platform/data/paradox/CodePage.h"
#include "platform/data/paradox/Paradox.h"
#include "tests/paradox/TestUtil.h"

using namespace paradox;
using qvtest::ReadBytes;
using qvtest::TempDir;
using qvtest::WriteBytes;

namespace {

const char* const kStages[7] = {
    "Определение информации подлежащей защите",  "Выявление угроз и каналов утечки информации",
    "Проведение оценки уязвимости и рисков",     "Определение требований к СЗИ",
    "Осуществление выбора средств защиты",       "Внедрение и использование выбраных мер и средств",
    "Контроль целостности и управление защитой",
};

// data.db: field k of row r (from 1) holds V[(r + k - 2) mod 7]; nullopt is NULL.
std::optional<double> DataValue(int r, int k) {
    static const std::optional<double> v[7] = {0.37, 1, 0, -0.2, 1.5, 0.374, std::nullopt};
    // Row 1 runs 0.37, 1, 0 and on to NULL in field 7; row 2 starts one further, at 1. With r and
    // k from 1 the index cannot go below 0.
    return v[(r + k - 2) % 7];
}

// Comes to 2181 bytes in code page 1251, which is more than 2048 and so puts the memo in a blob
// block of its own.
std::string LongQuestion() {
    std::string s;
    for (int i = 1; i <= 30; ++i)
        s += "Пункт " + std::to_string(i) +
             ". Проверьте наличие сертификата соответствия у средства защиты.\r\n";
    return s;
}

Value V(double d) {
    return d;
}
Value I(int64_t i) {
    return i;
}
Value S(const std::string& s) {
    return s;
}
const Value kNull = std::monostate{};

// Opens the file afresh, so what comes back was read from disk and not from the rows a writing
// Table holds.
std::vector<std::vector<Value>> ReadWithUs(const std::string& path) {
    auto t = Table::Open(path, false);
    std::vector<std::vector<Value>> rows;
    for (int r = 0; r < t->RecordCount(); ++r) rows.push_back(t->GetRow(r));
    return rows;
}

// An ASSERT in here leaves only this helper; the calling test goes on.
void ExpectDataRows(const std::vector<std::vector<Value>>& rows) {
    ASSERT_EQ(rows.size(), 7u);
    for (int r = 1; r <= 7; ++r) {
        ASSERT_EQ(rows[r - 1].size(), 41u);
        EXPECT_EQ(rows[r - 1][0], S(kStages[r - 1])) << "row " << r;
        for (int k = 1; k <= 40; ++k) {
            auto want = DataValue(r, k);
            EXPECT_EQ(rows[r - 1][k], want ? V(*want) : kNull) << "row " << r << " field " << k;
        }
    }
}

}  // namespace

// ---- Reading the fixtures ----

TEST(ParadoxRead, DataTableReadsAsListed) {
    auto t = Table::Open(std::string(QV_FIXTURES_DIR) + "/paradox/data.db", false);
    const Layout& l = t->GetLayout();
    EXPECT_EQ(l.recordSize, 368);
    EXPECT_EQ(l.blockSize, 2048);
    EXPECT_EQ(l.codePage, 1251);
    ASSERT_EQ(t->Fields().size(), 41u);
    EXPECT_EQ(t->Fields()[0].name, "Name");
    EXPECT_EQ(t->Fields()[0].type, FieldType::Alpha);
    for (int k = 1; k <= 40; ++k) {
        EXPECT_EQ(t->Fields()[k].name, std::to_string(k));
        // Fields follow each other without gaps: field "3" starts at 48 + 8 * 2 = 64.
        EXPECT_EQ(t->Fields()[k].offset, 48 + 8 * (k - 1));
    }
    ExpectDataRows(ReadWithUs(t->Path()));
}

TEST(ParadoxRead, QuestionTableWithMemosInLeaderSubBlockAndSingleBlock) {
    auto rows = ReadWithUs(std::string(QV_FIXTURES_DIR) + "/paradox/vopros.db");
    ASSERT_EQ(rows.size(), 6u);
    // The three key columns of each row, in file order; row 4 is the one whose memo is NULL rather
    // than empty text.
    const int keys[6][3] = {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 2, 1}, {2, 1, 1}, {7, 5, 4}};
    const Value texts[6] = {S("Кто отвечает?"),
                            S("Определены ли сведения, составляющие тайну?\r\nУкажите перечень "
                              "документов, которыми они "
                              "утверждены, и ответственных лиц."),
                            S("Есть ли политика ИБ?"),
                            kNull,
                            S(LongQuestion()),
                            S("Ведётся ли журнал ИБ?")};
    for (int r = 0; r < 6; ++r) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(rows[r][k], I(keys[r][k])) << r;
        EXPECT_EQ(rows[r][3], texts[r]) << "row " << r;
    }
    EXPECT_EQ(FromUtf8(LongQuestion(), 1251).size(), 2181u);
}

TEST(ParadoxRead, EveryFieldTypeWithExtremesAndNulls) {
    auto rows = ReadWithUs(std::string(QV_FIXTURES_DIR) + "/paradox/types.db");
    ASSERT_EQ(rows.size(), 6u);
    // Row 3 is mostly zeros and row 4 NULLs, which must stay distinct. The last column counts
    // milliseconds on the same day count as the date column: in row 1, 730120 * 86400000 +
    // 43200000 = 63082411200000.
    const std::vector<std::vector<Value>> want = {
        {S("abc"), I(1), I(1), V(1), V(1.25), I(730120), true, I(1), I(43200000),
         V(63082411200000.0)},
        {S("Я"), I(-1), I(-1), V(-0.2), V(-3.5), I(693594), false, I(2), I(0), V(62135683200000.0)},
        {S("0"), I(0), I(0), V(0), V(0), I(1), false, I(3), I(1), V(0)},
        {kNull, kNull, kNull, kNull, kNull, kNull, kNull, I(4), kNull, kNull},
        {S("ABCDEFGHIJ"), I(32767), I(2147483647), V(1e300), V(123456789.01), I(3652059), true,
         I(5), I(86399999), V(315537983999000.0)},
        {S("ёЁ"), I(-32767), I(-2147483647), V(-1e300), V(-0.01), I(36160), false, I(6), I(999),
         V(3124224001000.0)},
    };
    for (size_t r = 0; r < 6; ++r)
        for (size_t f = 0; f < 10; ++f)
            EXPECT_EQ(rows[r][f], want[r][f]) << "row " << r + 1 << " field " << f + 1;
    // The header's counter equals the last number handed out, row 6's, not the next one to use.
    EXPECT_EQ(
        Table::Open(std::string(QV_FIXTURES_DIR) + "/paradox/types.db", false)->GetLayout().autoInc,
        6u);
}

TEST(ParadoxRead, ChainWithEmptyBlockAndStaleSlots) {
    auto rows = ReadWithUs(std::string(QV_FIXTURES_DIR) + "/paradox/blocks.db");
    std::vector<int64_t> n;
    // Number 50 is missing from the file's rows, so 90 rows are expected, running on from 49 to
    // 51.
    for (int i = 1; i <= 91; ++i)
        if (i != 50) n.push_back(i);
    ASSERT_EQ(rows.size(), n.size());
    for (size_t i = 0; i < n.size(); ++i) {
        char name[16];
        snprintf(name, sizeof name, "row %03d", int(n[i]));
        EXPECT_EQ(rows[i][0], S(name));
        EXPECT_EQ(rows[i][1], I(n[i]));
    }
}

// A reload reads nothing when the file is as it was, so it must not miss a change made
// by someone else in the same tick of the file system's clock as its last read, nor one
// whose writer put the modification time back.
TEST(ParadoxRead, ReloadSeesEveryChangeMadeRightAfterARead) {
    TempDir dir;
    const std::string path = dir.Copy("data.db");
    auto t = Table::Open(path, false);
    const Field& f = t->Fields()[3];
    // 2048 + 6 + 736 + 64 = 2854; the index counts rows from 0, so 2 is the third row.
    const int64_t at = 2048 + 6 + 2 * 368 + f.offset;  // row 2, field "3"
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Many rounds, since one write alone may well fall into a later clock tick than the read and
    // prove nothing.
    for (int i = 0; i < 40; ++i) {
        // Brings the table up to date first, so that the next Reload can only report the write
        // made in between.
        t->Reload();
        struct stat before {};
        fstat(fd, &before);
        uint8_t rec[368] = {};
        EncodeField(f, Value(i / 100.0), rec, 1251, path);
        // Writes past the Table, straight to the file, as another program would. Only the field's
        // own 8 bytes go out.
        ASSERT_EQ(pwrite(fd, rec + f.offset, 8, at), 8);
        // Odd rounds put both times back, leaving nothing to see in the modification time; the
        // change time cannot be set this way.
        if (i % 2) {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            futimens(fd, times);
        }
        EXPECT_TRUE(t->Reload()) << i;
        EXPECT_EQ(t->Get(2, 3), V(i / 100.0)) << i;
    }
    close(fd);
    // Nothing changed since: the rows stay.
    const uint64_t version = t->Version();
    EXPECT_FALSE(t->Reload());
    EXPECT_EQ(t->Version(), version);
}

TEST(ParadoxRead, Level5Cp866AndEmptyTable) {
    auto t = Table::Open(std::string(QV_FIXTURES_DIR) + "/paradox/cp866_v5.db", false);
    EXPECT_EQ(t->GetLayout().version, 0x0B);
    EXPECT_EQ(t->GetLayout().codePage, 866);
    ASSERT_EQ(t->RecordCount(), 3);
    EXPECT_EQ(t->Get(0, 0), S(kStages[0]));
    EXPECT_EQ(t->Get(1, 0), S(kStages[3]));
    EXPECT_EQ(t->Get(2, 0), S(kStages[6]));
    EXPECT_EQ(t->Get(2, 1), I(3));

    auto e = Table::Open(std::string(QV_FIXTURES_DIR) + "/paradox/empty.db", false);
    // A table without rows still gives its 41 fields, as they stand in the header.
    EXPECT_EQ(e->RecordCount(), 0);
    EXPECT_EQ(e->Fields().size(), 41u);
}

// ---- Codecs ----

TEST(ParadoxCodec, FieldBytesMatchTheListedEncodings) {
    // Each value is paired with its bytes. Integers are big-endian with the top bit flipped: Short
    // 1 gives 0x8001 and -1 gives 0x7FFF, so byte order sorts like the numbers and all zeros stays
    // free for NULL. A double has its sign bit flipped when positive and all bits when negative;
    // -0.0 is stored as 0.
    struct Case {
        FieldType type;
        int size;
        Value value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {FieldType::Number, 8, V(0.37), {0xBF, 0xD7, 0xAE, 0x14, 0x7A, 0xE1, 0x47, 0xAE}},
        {FieldType::Number, 8, V(1), {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        {FieldType::Number, 8, V(0), {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {FieldType::Number, 8, V(-0.0), {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {FieldType::Number, 8, V(-0.2), {0x40, 0x36, 0x66, 0x66, 0x66, 0x66, 0x66, 0x65}},
        {FieldType::Number, 8, V(0.374), {0xBF, 0xD7, 0xEF, 0x9D, 0xB2, 0x2D, 0x0E, 0x56}},
        {FieldType::Number, 8, V(1e300), {0xFE, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C}},
        {FieldType::Number, 8, kNull, {0, 0, 0, 0, 0, 0, 0, 0}},
        {FieldType::Currency, 8, V(-3.5), {0x3F, 0xF3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {FieldType::Short, 2, I(1), {0x80, 0x01}},
        {FieldType::Short, 2, I(0), {0x80, 0x00}},
        {FieldType::Short, 2, I(-1), {0x7F, 0xFF}},
        {FieldType::Short, 2, I(32767), {0xFF, 0xFF}},
        {FieldType::Short, 2, I(-32767), {0x00, 0x01}},
        {FieldType::Long, 4, I(-1), {0x7F, 0xFF, 0xFF, 0xFF}},
        {FieldType::Date, 4, I(730120), {0x80, 0x0B, 0x24, 0x08}},
        {FieldType::Logical, 1, true, {0x81}},
        {FieldType::Logical, 1, false, {0x80}},
        {FieldType::Logical, 1, kNull, {0x00}},
        {FieldType::Alpha, 4, S("Яa"), {0xDF, 'a', 0, 0}},
        {FieldType::Alpha, 3, S("abcdef"), {'a', 'b', 'c'}},
    };
    for (const Case& c : cases) {
        Field f;
        f.name = "f";
        f.type = c.type;
        f.size = c.size;
        // Filling with 0xEE shows up a byte that the encoder leaves unwritten, such as padding
        // after a short text or the zeros of NULL.
        std::vector<uint8_t> rec(c.size, 0xEE);
        EncodeField(f, c.value, rec.data(), 1251, "t.db");
        EXPECT_EQ(rec, c.bytes) << int(c.type) << " " << c.size;
        Value back = DecodeField(f, c.bytes.data(), 1251);
        // Six letters cut to the field's three cannot come back whole.
        if (c.type == FieldType::Alpha && c.size == 3)
            EXPECT_EQ(back, S("abc"));
        else if (std::holds_alternative<double>(c.value) && std::get<double>(c.value) == 0)
            EXPECT_EQ(back, V(0));
        else
            EXPECT_EQ(back, c.value) << int(c.type);
    }
}

TEST(ParadoxCodec, ValuesThatCannotBeStoredAreRefused) {
    Field s{{"A", FieldType::Short, 2}, 0};
    Field n{{"N", FieldType::Number, 8}, 0};
    uint8_t rec[8] = {};
    // Short reaches from -32767 to 32767: -32768 would encode to 0x0000, which is NULL. A fraction
    // and a text are refused instead of being rounded or parsed.
    for (const Value& v : {I(32768), I(-32768), V(1.5), S("x")})
        EXPECT_THROW(EncodeField(s, v, rec, 1251, "t.db"), EDBEngineError);
    EXPECT_THROW(EncodeField(n, V(NAN), rec, 1251, "t.db"), EDBEngineError);
    EXPECT_THROW(EncodeField(n, V(INFINITY), rec, 1251, "t.db"), EDBEngineError);
}

TEST(ParadoxCodec, CodePagesRoundTripEveryAssignedByte) {
    for (int cp : {1251, 866}) {
        std::string all;
        // Byte 0x98 has no character in code page 1251, so it cannot make the round trip.
        for (int b = 1; b < 256; ++b)
            if (!(cp == 1251 && b == 0x98)) all += char(b);
        EXPECT_EQ(FromUtf8(ToUtf8(all, cp), cp), all) << cp;
    }
    EXPECT_EQ(ToUtf8("\xCE\xEF", 1251), "Оп");
    EXPECT_EQ(ToUtf8("\x8E\xAF\xE0", 866), "Опр");
    // An unassigned byte decodes to U+FFFD, the replacement character.
    EXPECT_EQ(ToUtf8("\x98", 1251), "\xEF\xBF\xBD");
    // A character outside the code page gives one question mark however many bytes it had; so does
    // a stray byte.
    EXPECT_EQ(FromUtf8("日a\xFF", 1251), "?a?");
    // Only well-formed UTF-8 maps: an overlong "А" or a surrogate is no letter.
    EXPECT_EQ(FromUtf8("\xF0\x80\x90\x90", 1251), "????");
    // Malformed input gives one question mark for each byte: three here, four above.
    EXPECT_EQ(FromUtf8("\xED\xA0\x80", 1251), "???");
}

// ---- Damaged and foreign files ----

namespace {

// Low byte first, as the file stores its header numbers: 0x9000 is written as 00 90.
void Poke16(std::vector<uint8_t>& b, size_t off, int v) {
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}
void Poke32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}

// The change edits the bytes of the damaged file, and leaving them empty stands for a missing
// file. inMemo and namesMb differ when the fault is in one file but shows in the other: a pointer
// in the .db that leads outside the .mb is reported with the .mb's name.
struct Damage {
    const char* name;
    const char* fixture;  // data or vopros
    bool inMemo;          // damage the .mb instead of the .db
    bool namesMb;         // the message names the .mb
    std::function<void(std::vector<uint8_t>&)> change;
    const char* message;
};

}  // namespace

TEST(ParadoxDamage, EveryCorruptionGivesAClearErrorAndNoWrite) {
    const size_t b1 = 2048, b2 = 4096;  // data.db blocks
    const size_t vrec = 2048 + 6;       // vopros.db first record
    // The numbers go past what data.db allows. It has 7 records in 2 blocks of 5 at most, (2048 -
    // 6) / 368 = 5, so 8 records contradict the chain and 100 cannot fit. A block stores the
    // offset of its last record, so 5 * 368 claims a sixth. In vopros.db the pointer 0x0010003F is
    // offset 0x00100000 with slot 63, far beyond the .mb's end.
    const Damage cases[] = {
        {"truncated in a block", "data", false, false, [](auto& b) { b.resize(5000); },
         "the header names 2 blocks"},
        {"truncated in the header", "data", false, false, [](auto& b) { b.resize(40); },
         "only 40 bytes"},
        {"header size beyond the file", "data", false, false, [](auto& b) { Poke16(b, 2, 0x9000); },
         "header size"},
        {"header size too small", "data", false, false, [](auto& b) { Poke16(b, 2, 0x10); },
         "header size"},
        {"record size not the fields' sum", "data", false, false,
         [](auto& b) { Poke16(b, 0, 367); }, "record size is 367"},
        {"record size beyond a block", "data", false, false, [](auto& b) { Poke16(b, 0, 5000); },
         "record size 5000"},
        {"index file", "data", false, false, [](auto& b) { b[4] = 1; }, "file type 1"},
        {"unknown version", "data", false, false, [](auto& b) { b[0x39] = 0x20; },
         "unknown file version"},
        {"no fields", "data", false, false, [](auto& b) { Poke16(b, 0x21, 0); }, "0 fields"},
        {"encrypted", "data", false, false, [](auto& b) { Poke32(b, 0x5C, 0x1234); }, "Encrypted"},
        {"too many records for the blocks", "data", false, false,
         [](auto& b) { Poke32(b, 6, 100); }, "do not fit"},
        {"record count off by one", "data", false, false, [](auto& b) { Poke32(b, 6, 8); },
         "the header says 8"},
        {"first block out of range", "data", false, false, [](auto& b) { Poke16(b, 0x0E, 3); },
         "out of range"},
        {"next block out of range", "data", false, false, [=](auto& b) { Poke16(b, b1, 9); },
         "block number 9 out of range"},
        {"chain loops", "data", false, false, [=](auto& b) { Poke16(b, b2, 1); }, "loops"},
        {"block claims too many records", "data", false, false,
         [=](auto& b) { Poke16(b, b1 + 4, 5 * 368); }, "claims 6 records"},
        {"unknown field type", "data", false, false, [](auto& b) { b[0x78 + 2] = 0x42; },
         "unknown type"},
        {"memo pointer outside the .mb", "vopros", false, true,
         [=](auto& b) { Poke32(b, vrec + 36 + 26, 0x0010003F); }, "points outside"},
        {"memo length not the slot's", "vopros", true, true,
         [](auto& b) { b[4096 + 12 + 5 * 63 + 1] = 9; }, "bad blob slot"},
        {"blob block freed", "vopros", true, true, [](auto& b) { b[8192] = 4; },
         "points at no blob"},
        {".mb cut inside a blob", "vopros", true, true, [](auto& b) { b.resize(9000); },
         "bad blob block header"},
        {".mb missing", "vopros", true, false, [](auto& b) { b.clear(); }, "Blob file not found"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string db = dir.Copy(std::string(c.fixture) + ".db");
        std::string mb = std::string(c.fixture) == "vopros" ? dir.Copy("vopros.mb") : "";
        std::string target = c.inMemo ? mb : db;
        std::vector<uint8_t> bytes = ReadBytes(target);
        c.change(bytes);
        if (bytes.empty())
            unlink(target.c_str());
        else
            WriteBytes(target, bytes);
        // The message has to say what is wrong and in which file; the path alone or the text alone
        // is not enough.
        auto expectMessage = [&](const std::string& m) {
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
            EXPECT_NE(m.find(c.namesMb ? mb : db), std::string::npos) << m;
        };
        if (std::string(c.fixture) == "vopros") {
            // A damaged memo fails where it is read, naming its record; the other
            // records read as ever.
            auto t = Table::Open(db, true);
            int failed = 0;
            for (int r = 0; r < t->RecordCount(); ++r) {
                try {
                    t->GetRow(r);
                } catch (const EDBEngineError& e) {
                    ++failed;
                    expectMessage(e.Message());
                    // Messages count records from 1, hence r + 1.
                    EXPECT_NE(e.Message().find("record " + std::to_string(r + 1) + ", field 'Vop'"),
                              std::string::npos)
                        << e.Message();
                }
            }
            EXPECT_GE(failed, 1);
            // At least one record must still read, or a reader that gave up on the whole table
            // would pass.
            EXPECT_LT(failed, t->RecordCount());
        } else {
            // Damage to data.db lies in its header or blocks and must be found on opening, before
            // any row is asked for.
            try {
                auto t = Table::Open(db, true);
                ADD_FAILURE() << "opened";
            } catch (const EDBEngineError& e) {
                expectMessage(e.Message());
            }
        }
        // The tables were opened with true, as for writing, yet the bytes must be as the damage
        // left them. A deleted file has nothing to compare.
        if (!bytes.empty()) {
            EXPECT_EQ(ReadBytes(target), bytes);
        }
    }
}

TEST(ParadoxDamage, ForeignFilesAreRefused) {
    TempDir dir;
    WriteBytes(dir / "text.db", std::vector<uint8_t>(300, 'x'));
    EXPECT_THROW(Table::Open(dir / "text.db", true), EDBEngineError);
    try {
        Table::Open(dir / "missing.db", true);
        ADD_FAILURE();
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.Message(), "Table does not exist.\nFile: " + (dir / "missing.db"));
    }
    EXPECT_THROW(Table::Open(dir.Path(), false), EDBEngineError);  // a directory
}

// ---- Writing ----

// Rows appended one by one, and all in one call.
class AppendAcrossBlocks : public ::testing::TestWithParam<bool> {};

// The parameter picks the way in: false appends each row as soon as it is built, true makes two
// calls, of 2 and of 10 rows.
TEST_P(AppendAcrossBlocks, CreatedTableReadsInPxlib) {
    TempDir dir;
    std::string path = dir / "data.db";
    std::vector<FieldDef> fields = {Alpha("Name", 48)};
    for (int k = 1; k <= 40; ++k) fields.push_back(Number(std::to_string(k)));
    CreateTable(path, fields, 1251, 7, 2);
    EXPECT_EQ(ReadBytes(path).size(), 2048u);  // header only
    {
        auto t = Table::Open(path, true);
        std::vector<std::vector<Value>> rows;
        for (int r = 1; r <= 12; ++r) {
            std::vector<Value> row = {S(kStages[(r - 1) % 7])};
            for (int k = 1; k <= 40; ++k) {
                auto v = DataValue(r, k);
                row.push_back(v ? V(*v) : kNull);
            }
            rows.push_back(row);
            if (!GetParam()) t->Append(row);
        }
        if (GetParam()) {
            t->Append(std::vector<std::vector<Value>>(rows.begin(), rows.begin() + 2));
            // The first call leaves block 1 with 2 of its 5 rows, so this one has to fill up a
            // block begun earlier before adding more.
            t->Append(std::vector<std::vector<Value>>(rows.begin() + 2, rows.end()));
        }
        EXPECT_EQ(t->RecordCount(), 12);
        // Five rows to a block makes 5 + 5 + 2, three blocks.
        EXPECT_EQ(t->GetLayout().fileBlocks, 3);
    }
    auto ours = ReadWithUs(path);
    auto px = qvtest::PxRead(path);
    ASSERT_EQ(ours.size(), 12u);
    ASSERT_EQ(px.size(), 12u);
    for (int r = 1; r <= 12; ++r) {
        EXPECT_EQ(px[r - 1][0].s, FromUtf8(kStages[(r - 1) % 7], 1251));
        EXPECT_EQ(ours[r - 1][0], S(kStages[(r - 1) % 7]));
        for (int k = 1; k <= 40; ++k) {
            auto v = DataValue(r, k);
            EXPECT_EQ(ours[r - 1][k], v ? V(*v) : kNull);
            // pxlib's number is compared only where there is one; NULLs are checked through our
            // own reader.
            if (v) {
                EXPECT_EQ(px[r - 1][k].d, *v);
            }
        }
    }
    // The first seven rows are the fixture's data.db.
    ours.resize(7);
    ExpectDataRows(ours);
}
INSTANTIATE_TEST_SUITE_P(OneByOneOrAtOnce, AppendAcrossBlocks, ::testing::Bool());

TEST(ParadoxWrite, OlderLevelsAndCp866) {
    for (int level : {4, 5}) {
        TempDir dir;
        std::string path = dir / "t.db";
        CreateTable(path, {Alpha("Name", 48), Short("N")}, 866, level, 1);
        auto t = Table::Open(path, true);
        t->Append({S(kStages[2]), I(-5)});
        t->Append({kNull, kNull});
        EXPECT_EQ(t->GetLayout().version, level == 5 ? 0x0B : 0x09);
        EXPECT_EQ(t->GetLayout().codePage, 866);
        // The table is still open, so pxlib finds the rows only if Append has written them out
        // before returning.
        auto px = qvtest::PxRead(path);
        ASSERT_EQ(px.size(), 2u);
        EXPECT_EQ(px[0][0].s, FromUtf8(kStages[2], 866));
        EXPECT_EQ(px[0][1].l, -5);
        auto ours = ReadWithUs(path);
        EXPECT_EQ(ours[0][0], S(kStages[2]));
        EXPECT_EQ(ours[1][0], kNull);
        EXPECT_EQ(ours[1][1], kNull);
    }
}

TEST(ParadoxWrite, UpdateInPlaceChangesOnlyThatField) {
    TempDir dir;
    std::string path = dir.Copy("data.db");
    std::vector<uint8_t> before = ReadBytes(path);
    {
        auto t = Table::Open(path, true);
        t->Update(5, {{3, V(0.55)}, {7, kNull}});  // row 6 (block 2), fields "3" and "7"
    }
    std::vector<uint8_t> after = ReadBytes(path);
    ASSERT_EQ(after.size(), before.size());
    const size_t rec = 4096 + 6;  // row 6 is the first record of block 2
    for (size_t i = 0; i < after.size(); ++i) {
        // Field "3" covers bytes 64 to 71 of the record and field "7" bytes 96 to 103; every other
        // byte, the headers included, must be unchanged.
        bool inField3 = i >= rec + 48 + 16 && i < rec + 48 + 24;
        bool inField7 = i >= rec + 48 + 48 && i < rec + 48 + 56;
        if (!inField3 && !inField7) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    auto rows = ReadWithUs(path);
    EXPECT_EQ(rows[5][3], V(0.55));
    EXPECT_EQ(rows[5][7], kNull);
    EXPECT_EQ(qvtest::PxRead(path)[5][3].d, 0.55);
}

TEST(ParadoxWrite, DeleteKeepsBlocksConsistent) {
    TempDir dir;
    std::string path = dir.Copy("data.db");
    {
        auto t = Table::Open(path, true);
        // Row indexes shift with each deletion: after this one the old rows 2 to 7 are 0 to 5, so
        // index 5 is old row 7, and then index 4 is old row 6.
        t->Delete(0);  // first of block 1: the others move up
        t->Delete(5);  // the last row (block 2)
        t->Delete(4);  // empties block 2
        EXPECT_EQ(t->RecordCount(), 4);
    }
    auto ours = ReadWithUs(path);
    auto px = qvtest::PxRead(path);
    ASSERT_EQ(ours.size(), 4u);
    ASSERT_EQ(px.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // Old rows 2 to 5 remain, so i = 0 must match kStages[1] and DataValue(2, 1).
        EXPECT_EQ(ours[i][0], S(kStages[i + 1]));
        EXPECT_EQ(px[i][0].s, FromUtf8(kStages[i + 1], 1251));
        auto v = DataValue(i + 2, 1);
        EXPECT_EQ(ours[i][1], v ? V(*v) : kNull);
    }
    // An append after emptying a block goes into the last block of the chain again.
    {
        auto t = Table::Open(path, true);
        std::vector<Value> row(41, kNull);
        row[0] = S(kStages[6]);
        row[40] = V(0.5);
        t->Append(row);
        // Two blocks as before: the emptied block is used again and the file does not grow.
        EXPECT_EQ(t->GetLayout().fileBlocks, 2);
    }
    px = qvtest::PxRead(path);
    ASSERT_EQ(px.size(), 5u);
    EXPECT_EQ(px[4][0].s, FromUtf8(kStages[6], 1251));
    EXPECT_EQ(px[4][40].d, 0.5);
}

TEST(ParadoxWrite, MemosReplacedInLeaderSubBlockAndSingleBlock) {
    TempDir dir;
    std::string db = dir.Copy("vopros.db");
    std::string mb = dir.Copy("vopros.mb");
    const std::string big = LongQuestion() + LongQuestion();  // > 2048 bytes: own block
    const std::string mid(100, 'q');                          // sub-allocated
    const std::string small = "Коротко";                      // fits the leader
    {
        auto t = Table::Open(db, true);
        // 4362 bytes in code page 1251, two times 2181, where the old memo fitted the record
        // itself.
        t->Update(0, {{3, S(big)}});
        // Has to come before row 3's update, which is to take over the slot freed here.
        t->Update(1, {{3, S(small)}});  // frees slot 63
        t->Update(2, {{3, S(mid)}});
        t->Update(4, {{3, kNull}});  // frees the single-blob block
        // At 25 bytes this is still too long for the 20 kept in the record, so it takes a slot
        // too.
        t->Update(5, {{3, S("Ведётся ли журнал ИБ? Да.")}});
    }
    auto rows = ReadWithUs(db);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0][3], S(big));
    EXPECT_EQ(rows[1][3], S(small));
    EXPECT_EQ(rows[2][3], S(mid));
    EXPECT_EQ(rows[3][3], kNull);
    EXPECT_EQ(rows[4][3], kNull);
    EXPECT_EQ(rows[5][3], S("Ведётся ли журнал ИБ? Да."));
    std::vector<uint8_t> m = ReadBytes(mb);
    EXPECT_EQ(m.size() % 4096, 0u);
    EXPECT_EQ(m[8192], 4);  // the old single blob is free
    // Slot 63 was freed by row 2 and taken again by row 3's 100 bytes: chunk 21, 7 chunks,
    // 4 bytes in the last; the header's modification count went up with every blob.
    const uint8_t* s63 = &m[4096 + 12 + 5 * 63];
    EXPECT_EQ(s63[0], 21);
    // Chunks are 16 bytes: 100 = 6 * 16 + 4, hence seven chunks with 4 bytes in the last.
    EXPECT_EQ(s63[1], 7);
    EXPECT_EQ(s63[4], 4);
    // Slot 63 carries 3 while the header has reached 4, because row 6's memo was written after row
    // 3's.
    EXPECT_EQ(s63[2], 3);
    EXPECT_EQ(m[3] | (m[4] << 8), 4);
    // Key fields of the records are untouched and pxlib agrees on them.
    std::vector<uint8_t> d = ReadBytes(db);
    std::vector<uint8_t> orig = ReadBytes(std::string(QV_FIXTURES_DIR) + "/paradox/vopros.db");
    // Record r starts at 2054 + 36 * r, and its first 6 bytes are the three Short keys.
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < 6; ++i) EXPECT_EQ(d[2054 + 36 * r + i], orig[2054 + 36 * r + i]);
}

TEST(ParadoxWrite, NewQuestionTableWithMemosFromAppend) {
    TempDir dir;
    std::string db = dir / "VOPROS.DB";
    CreateTable(db, {Short("A"), Short("B"), Short("C"), Memo("Vop", 20)}, 1251, 7);
    // An upper-case .DB gets an upper-case .MB, which matters where file names are case-sensitive.
    EXPECT_EQ(FindMemoFile(db), dir / "VOPROS.MB");
    {
        auto t = Table::Open(db, true);
        // Each text is 48 or 49 bytes, too long for the 20 kept in the record, so each takes a
        // slot of its own.
        for (int i = 0; i < 70; ++i)  // more than one sub-allocated block holds
            t->Append({I(i % 7 + 1), I(i % 5 + 1), I(i % 4 + 1),
                       S("Вопрос " + std::to_string(i) + std::string(40, '.'))});
        // After the small memos comes one long enough for a block of its own, then a NULL that
        // takes no blob.
        t->Append({I(1), I(1), I(1), S(LongQuestion())});
        t->Append({I(1), I(1), I(1), kNull});
    }
    auto rows = ReadWithUs(db);
    ASSERT_EQ(rows.size(), 72u);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(rows[i][3], S("Вопрос " + std::to_string(i) + std::string(40, '.')));
    EXPECT_EQ(rows[70][3], S(LongQuestion()));
    EXPECT_EQ(rows[71][3], kNull);
    auto px = qvtest::PxRead(db);  // no blob file given: pxlib reads the other fields
    ASSERT_EQ(px.size(), 72u);
    EXPECT_EQ(px[69][0].l, 69 % 7 + 1);
}

// ---- Record locks across processes ----

TEST(ParadoxLock, ARecordLockIsSeenByAnotherProcess) {
    TempDir dir;
    std::string path = dir.Copy("data.db");
    auto t = Table::Open(path, true);
    ASSERT_TRUE(t->TryLock(2));
    // The child opens its own Table and answers by exit code: 0 for a lock gained, 1 for one
    // refused; -1 stands for a child that did not exit normally. _exit ends it without running the
    // parent's test cleanup a second time, and its lock goes with it.
    auto childTry = [&](int row) {
        pid_t pid = fork();
        if (pid == 0) {
            auto c = Table::Open(path, true);
            _exit(c->TryLock(row) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(childTry(2), 1);
    // The lock covers one record: the neighbour is free.
    EXPECT_EQ(childTry(3), 0);
    // A second description in this process conflicts as well; closing it frees nothing of ours.
    {
        auto other = Table::Open(path, true);
        // Classic POSIX locks belong to the process: they would let this second Table in, and
        // closing it would drop the first one's lock, which the next check would notice.
        EXPECT_FALSE(other->TryLock(2));
    }
    EXPECT_EQ(childTry(2), 1);
    t->Unlock();
    EXPECT_EQ(childTry(2), 0);
}
