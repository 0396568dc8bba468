// TQuery and TUpdateSQL over small question tables made with the Paradox layer.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/data/paradox/Paradox.h"
#include "platform/data/sql/DBTables.h"
#include "tests/common/TempDir.h"

namespace {

// The update statement exactly as the main window stores it (CR LF line breaks).
const char kModifySQL[] =
    "update vopros\r\n"
    "set\r\n"
    "  Vop = :Vop\r\n"
    "where\r\n"
    "  A = :OLD_A and\r\n"
    "  B = :OLD_B and\r\n"
    "  C = :OLD_C\r\n";

std::string Select(int a, int b, int c) {
    return "select * from vopros where A=" + std::to_string(a) + " and  B=" + std::to_string(b) +
           " and C=" + std::to_string(c);
}

struct Row {
    int a, b, c;
    paradox::Value vop;
};

// A question of more than the memo's leader, so that it lives in the .mb.
const std::string kLong =
    "Определены ли сведения, составляющие тайну?\r\nУкажите перечень документов, которыми они "
    "утверждены.";

using TempDir = qvtest::BasicTempDir;

// A question table: key fields A, B, C (Short, or Number when asked) and Memo Vop.
void MakeVopros(const std::string& path, const std::vector<Row>& rows, bool numberKeys = false) {
    auto key = [numberKeys](const char* n) {
        return numberKeys ? paradox::Number(n) : paradox::Short(n);
    };
    paradox::CreateTable(path, {key("A"), key("B"), key("C"), paradox::Memo("Vop", 20)}, 1251, 7);
    auto t = paradox::Table::Open(path, true);
    for (const Row& r : rows) {
        auto k = [numberKeys](int v) {
            return numberKeys ? paradox::Value(double(v)) : paradox::Value(int64_t(v));
        };
        t->Append({k(r.a), k(r.b), k(r.c), r.vop});
    }
}

// Vop of every row of the file, read straight through TTable.
std::vector<std::string> VopsInFile(const std::string& path) {
    TTable t;
    t.SetTableName(path);
    t.Open();
    std::vector<std::string> out;
    const int vop = t.FieldByName("Vop")->Index();
    for (int r = 0; r < t.RecordCount(); ++r) {
        TVariant v = t.ValueAt(r, vop);
        out.push_back(std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<null>");
    }
    return out;
}

template <class E>
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return std::string("wrong exception: ") + e.what();
    }
    return "no exception";
}

// The main window's pair: the question query with its update object.
class QuestionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeVopros(dir / "vopros.db", {{3, 4, 3, std::string("Вопрос 343")},
                                       {1, 1, 1, std::string("первый")},
                                       {1, 1, 1, std::string("второй")},
                                       {2, 1, 1, kLong},
                                       {7, 5, 4, std::monostate{}}});
        query.SetName("Query1");
        query.SetDatabaseName(dir.Path());
        query.SetCachedUpdates(true);
        query.SetRequestLive(true);
        query.SetParamCheck(false);
        update.SetName("UpdateSQL1");
        update.SetModifySQL(kModifySQL);
        query.SetUpdateObject(&update);
    }
    void OpenOn(int a, int b, int c) {
        query.Close();
        query.ClearSQL();
        query.SetSQLText(Select(a, b, c));
        query.Open();
    }
    // What the memo does when the assessor has typed: edit the question row's copy.
    void Type(const std::string& text) {
        query.Edit();
        query.FieldByName("Vop")->SetAsString(text);
    }

    TempDir dir;
    TQuery query;
    TUpdateSQL update;
};

TEST_F(QuestionTest, SelectReturnsTheRowsOfTheKeyWithTheFirstAsQuestionRow) {
    struct Case {
        int a, b, c;
        std::vector<std::string> vops;
    } cases[] = {
        {3, 4, 3, {"Вопрос 343"}},
        {1, 1, 1, {"первый", "второй"}},
        {2, 1, 1, {kLong}},
        {5, 5, 5, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Select(k.a, k.b, k.c));
        OpenOn(k.a, k.b, k.c);
        ASSERT_TRUE(query.Active());
        ASSERT_EQ(query.RecordCount(), int(k.vops.size()));
        TField* vop = query.FindField("vop");  // the memo's DataField, other case
        ASSERT_NE(vop, nullptr);
        for (int r = 0; r < int(k.vops.size()); ++r)
            EXPECT_EQ(std::get<std::string>(query.ValueAt(r, vop->Index())), k.vops[r]);
        if (!k.vops.empty()) {
            EXPECT_EQ(vop->AsString(), k.vops[0]);
        }
        EXPECT_EQ(query.RecNo(), k.vops.empty() ? -1 : 0);
    }
}

TEST_F(QuestionTest, FieldsTakeTheTableColumnTypes) {
    OpenOn(3, 4, 3);
    ASSERT_EQ(query.FieldCount(), 4);
    EXPECT_EQ(query.FieldByName("A")->DataType(), TFieldType::ftSmallint);
    EXPECT_EQ(query.FieldByName("A")->Value(), TVariant(int64_t(3)));
    EXPECT_EQ(query.FieldByName("Vop")->DataType(), TFieldType::ftMemo);

    query.Close();
    query.SetSQLText("select count(*) as n, max(A) + 0.5 as m from vopros");
    query.Open();
    EXPECT_EQ(query.FindField("N")->Value(), TVariant(int64_t(5)));
    EXPECT_EQ(query.FieldByName("m")->DataType(), TFieldType::ftFloat);
}

// The key fields may be Short (found through the module's key index) or Number (a
// narrowed scan); constraints of other value types than the column's still find the
// row (the module only narrows, SQLite decides).
TEST_F(QuestionTest, KeyComparisonsFollowSQLite) {
    struct Case {
        const char* where;
        int rows;
    } cases[] = {
        {"A=3 and  B=4 and C=3", 1},
        {"A=3.0 and B=4 and C=3", 1},
        {"A='3' and B=4 and C=3", 1},
        {"A=3 and B=4", 2},
        {"A=3.5", 0},
        {"A=NULL", 0},
        {"A=40000", 0},
        {"A=3 and A=4", 0},
        {"A=3 and A=3.0 and C=4", 1},
        {"C=4 or C=3", 2},
        {"A=3 and C>3", 1},
    };
    for (bool numberKeys : {false, true}) {
        MakeVopros(dir / "vopros.db", {{3, 4, 3, std::string("x")}, {3, 4, 4, std::string("y")}},
                   numberKeys);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.where) + (numberKeys ? " (Number)" : " (Short)"));
            query.Close();
            query.SetSQLText(std::string("select * from vopros where ") + k.where);
            query.Open();
            EXPECT_EQ(query.RecordCount(), k.rows);
        }
        EXPECT_EQ(query.FindField("a")->DataType(),
                  numberKeys ? TFieldType::ftFloat : TFieldType::ftSmallint);
    }
}

TEST_F(QuestionTest, FailedOpeningGivesTheEngineMessageAndStaysClosed) {
    TempDir noField;
    paradox::CreateTable(noField / "vopros.db",
                         {paradox::Short("B"), paradox::Short("C"), paradox::Memo("Vop", 20)});
    TempDir empty;
    TempDir damaged;
    {
        std::ofstream out(damaged / "vopros.db", std::ios::binary);
        out << "no Paradox table here";
    }
    struct Case {
        std::string directory;
        std::string sql;
        std::string message;
    } cases[] = {
        {dir.Path(), "select * from vopros where A= and  B=4 and C=3",
         "near \"and\": syntax error"},
        {empty.Path(), Select(3, 4, 3), "no such table: vopros"},
        {noField.Path(), Select(3, 4, 3), "no such column: A"},
        {damaged.Path(), Select(3, 4, 3), "vopros: "},
        {dir.Path(), "update vopros set Vop = 'x'", "the statement returns no rows"},
        {dir.Path(), Select(3, 4, 3) + "; update vopros set Vop = 'x'", "more than one statement"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        query.SetDatabaseName(dir.Path());
        OpenOn(3, 4, 3);  // open before, so a failure must close it
        query.Close();
        query.SetDatabaseName(k.directory);
        query.SetSQLText(k.sql);
        const std::string message = MessageOf<EDBEngineError>([&] { query.Open(); });
        EXPECT_NE(message.find(k.message), std::string::npos) << message;
        EXPECT_FALSE(query.Active());
        EXPECT_EQ(query.FieldCount(), 0);
    }
    EXPECT_EQ(VopsInFile(dir / "vopros.db")[0], "Вопрос 343");
}

// Only plain names of the query's directory are looked up, without regard to case.
TEST(TableLookup, FindsPlainNamesOfTheDirectoryOnly) {
    TempDir root;
    std::filesystem::create_directory(root / "work");
    std::filesystem::create_directory(root / "work/sub");
    MakeVopros(root / "secret.db", {{1, 1, 1, std::string("outside")}});
    MakeVopros(root / "work/sub/inner.db", {{1, 1, 1, std::string("below")}});
    MakeVopros(root / "work/VOPROS.DB", {{1, 1, 1, std::string("upper")}});
    MakeVopros(root / "work/Other.db", {{1, 1, 1, std::string("mixed")}});
    struct Case {
        const char* table;
        const char* vop;  // nullptr: no such table
    } cases[] = {
        {"vopros", "upper"},        {"VOPROS", "upper"},        {"Vopros", "upper"},
        {"other", "mixed"},         {"\"vopros.db\"", "upper"}, {"\"../secret\"", nullptr},
        {"\"sub/inner\"", nullptr}, {"\"..\"", nullptr},        {"\"/tmp/x\"", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.table);
        TQuery q;
        q.SetDatabaseName(root / "work");
        q.SetSQLText(std::string("select Vop from ") + k.table);
        if (k.vop) {
            q.Open();
            EXPECT_EQ(q.FieldByName("Vop")->AsString(), k.vop);
        } else {
            const std::string message = MessageOf<EDBEngineError>([&] { q.Open(); });
            EXPECT_EQ(message.rfind("no such table", 0), 0u) << message;
        }
    }
}

// Statements can reach nothing but the tables of the directory.
TEST_F(QuestionTest, ConnectionIsLockedDown) {
    struct Case {
        std::string sql;
        std::string message;
    } cases[] = {
        {"attach database '" + (dir / "other.sqlite") + "' as other",
         "too many attached databases"},
        {"select load_extension('libm.so')", "not authorized"},
        {"create virtual table temp.t using paradox('../x.db')", "is not a plain file name"},
        {"delete from vopros where A=3", "rows cannot be deleted"},
        {"insert into vopros values (1, 2, 3, 'x')", "rows cannot be inserted"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        TUpdateSQL u;
        u.SetDataSet(&query);
        u.SetModifySQL(k.sql);
        const std::string message =
            MessageOf<EDatabaseError>([&] { u.Apply(TUpdateKind::ukModify); });
        EXPECT_NE(message.find(k.message), std::string::npos) << message;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "other.sqlite"));
    EXPECT_EQ(VopsInFile(dir / "vopros.db").size(), 5u);
}

TEST_F(QuestionTest, EditsStayInTheQueryCopy) {
    OpenOn(3, 4, 3);
    Type("изменено");
    query.Post();
    EXPECT_EQ(query.FieldByName("Vop")->AsString(), "изменено");
    EXPECT_EQ(query.FieldByName("Vop")->OldValue(), TVariant(std::string("Вопрос 343")));
    query.Close();
    EXPECT_EQ(VopsInFile(dir / "vopros.db")[0], "Вопрос 343");
    OpenOn(3, 4, 3);
    EXPECT_EQ(query.FieldByName("Vop")->AsString(), "Вопрос 343");

    TQuery readOnly;
    readOnly.SetName("Query2");
    readOnly.SetDatabaseName(dir.Path());
    readOnly.SetSQLText(Select(3, 4, 3));
    readOnly.Open();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { readOnly.Edit(); }),
              "Query2: Cannot modify a read-only dataset");
}

TEST_F(QuestionTest, UpdateWritesTheTextThatAnotherQueryReadsBack) {
    OpenOn(3, 4, 3);
    Type(kLong + " (дополнено)");
    update.Apply(TUpdateKind::ukModify);

    TQuery other;
    other.SetDatabaseName(dir.Path());
    other.SetSQLText(Select(3, 4, 3));
    other.Open();
    EXPECT_EQ(other.FieldByName("Vop")->AsString(), kLong + " (дополнено)");
    const auto file = VopsInFile(dir / "vopros.db");
    EXPECT_EQ(file[0], kLong + " (дополнено)");
    EXPECT_EQ(file[1], "первый");
    EXPECT_EQ(file[3], kLong);

    // A later store on another key goes through the same kept statement.
    OpenOn(2, 1, 1);
    Type("короткий");
    update.Apply(TUpdateKind::ukModify);
    EXPECT_EQ(VopsInFile(dir / "vopros.db")[3], "короткий");
}

// Outside text goes only through parameters: it is stored as it is.
TEST_F(QuestionTest, QuestionTextIsStoredUnchanged) {
    const std::string texts[] = {
        "",
        "It's \"quoted\"; update vopros set Vop = 'x' where 1=1; --",
        "'); drop table vopros; select ('",
        "0042",
        "  :OLD_A ?1 @x $y  ",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        OpenOn(3, 4, 3);
        Type(text);
        update.Apply(TUpdateKind::ukModify);
        OpenOn(3, 4, 3);
        TField* vop = query.FieldByName("Vop");
        EXPECT_EQ(vop->AsString(), text);
        if (!text.empty()) {
            EXPECT_EQ(vop->Value(), TVariant(text));
        }
        const auto file = VopsInFile(dir / "vopros.db");
        EXPECT_EQ(file[1], "первый");
        EXPECT_EQ(file.size(), 5u);
    }
}

// Each parameter takes its field's type; an empty text is a text, not NULL. The table
// is made anew with other key types between the runs: both connections, the query's
// and the update object's with its kept statement, attach it again as it is now.
TEST_F(QuestionTest, ParametersTakeTheTypesOfTheirFields) {
    const char kTyped[] =
        "update vopros set Vop = typeof(:Vop) || '/' || typeof(:OLD_A) || '/' || :Vop\n"
        "where A = :OLD_A and B = :OLD_B and C = :OLD_C\n";
    TUpdateSQL typed;
    typed.SetModifySQL(kTyped);
    query.SetUpdateObject(&typed);
    for (bool numberKeys : {false, true}) {
        SCOPED_TRACE(numberKeys ? "Number keys" : "Short keys");
        query.Close();
        MakeVopros(dir / "vopros.db", {{3, 4, 3, std::string("x")}}, numberKeys);
        OpenOn(3, 4, 3);
        Type("");
        typed.Apply(TUpdateKind::ukModify);
        EXPECT_EQ(VopsInFile(dir / "vopros.db")[0], numberKeys ? "text/real/" : "text/integer/");
    }
    query.SetUpdateObject(nullptr);
}

TEST_F(QuestionTest, UpdateFailsUnlessExactlyOneRowChanged) {
    // Two rows of one key: both take the text, and the failure is reported.
    OpenOn(1, 1, 1);
    Type("оба");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { update.Apply(TUpdateKind::ukModify); }),
              "Update failed");
    auto file = VopsInFile(dir / "vopros.db");
    EXPECT_EQ(file[1], "оба");
    EXPECT_EQ(file[2], "оба");

    // A key without a row: the query is empty, nothing is stored.
    OpenOn(5, 5, 5);
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { update.Apply(TUpdateKind::ukModify); }),
              "Update failed");
    EXPECT_EQ(VopsInFile(dir / "vopros.db"), file);
}

TEST_F(QuestionTest, NeverBoundParameterFailsBeforeTheRun) {
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { update.Apply(TUpdateKind::ukModify); }),
              "Field 'Vop' is of an unknown type");
    // Open on a query without the field Vop: still nothing bound for it.
    query.SetSQLText("select A, B, C from vopros where A=3");
    query.Open();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { update.Apply(TUpdateKind::ukModify); }),
              "Field 'Vop' is of an unknown type");
    EXPECT_EQ(VopsInFile(dir / "vopros.db")[0], "Вопрос 343");
}

// With the query closed the parameters keep the last store's values: the same text
// goes into the same row again.
TEST_F(QuestionTest, ParametersKeepTheirValuesWhileTheQueryIsClosed) {
    OpenOn(3, 4, 3);
    Type("сохранено");
    update.Apply(TUpdateKind::ukModify);
    query.Close();

    {
        TTable t;
        t.SetTableName(dir / "vopros.db");
        t.Open();
        t.Edit();
        t.FieldByName("Vop")->SetAsString("чужая правка");
        t.Post();
    }
    EXPECT_EQ(VopsInFile(dir / "vopros.db")[0], "чужая правка");
    update.Apply(TUpdateKind::ukModify);
    EXPECT_EQ(VopsInFile(dir / "vopros.db")[0], "сохранено");
}

// Rows written by other cursors show at the next opening, however soon it comes:
// texts of the same length (so the file keeps its size), in the record and in the .mb.
TEST_F(QuestionTest, QuerySeesChangesMadeThroughOtherCursors) {
    TTable t;
    t.SetTableName(dir / "vopros.db");
    t.Open();
    const std::string texts[] = {"правка 0", "правка 1", kLong + "0", kLong + "1", "правка 2"};
    for (const std::string& text : texts) {
        OpenOn(3, 4, 3);
        t.Edit();
        t.FieldByName("Vop")->SetAsString(text);
        t.Post();
        OpenOn(3, 4, 3);
        EXPECT_EQ(query.FieldByName("Vop")->AsString(), text);
    }
    // A key changed elsewhere moves the row to its new key, also after own stores.
    update.Apply(TUpdateKind::ukModify);
    t.Refresh();
    t.Edit();
    t.FieldByName("A")->SetAsFloat(6);
    t.Post();
    OpenOn(3, 4, 3);
    EXPECT_EQ(query.RecordCount(), 0);
    OpenOn(6, 4, 3);
    EXPECT_EQ(query.FieldByName("Vop")->AsString(), "правка 2");
    // A table replaced under its name is read from the new file.
    MakeVopros(dir / "new.db", {{3, 4, 3, std::string("новый файл")}});
    std::filesystem::rename(dir / "new.db", dir / "vopros.db");
    std::filesystem::rename(dir / "new.mb", dir / "vopros.mb");
    OpenOn(3, 4, 3);
    EXPECT_EQ(query.FieldByName("Vop")->AsString(), "новый файл");
    EXPECT_EQ(query.RecordCount(), 1);
}

TEST_F(QuestionTest, LockedRowIsReportedAndKeepsItsText) {
    TTable t;
    t.SetTableName(dir / "vopros.db");
    t.Open();
    t.Edit();  // holds the lock of the first row
    OpenOn(3, 4, 3);
    Type("не пройдёт");
    const std::string message =
        MessageOf<EDBEngineError>([&] { update.Apply(TUpdateKind::ukModify); });
    EXPECT_NE(message.find("Record locked by another user."), std::string::npos) << message;
    t.Cancel();
    EXPECT_EQ(VopsInFile(dir / "vopros.db")[0], "Вопрос 343");
}

}  // namespace
