// TTable over Paradox files: navigation, messages, editing with row locks, read-only
// files, damaged files, and what the data-aware controls are told.
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/data/DB.h"
#include "platform/data/paradox/CodePage.h"
#include "platform/data/paradox/Paradox.h"
#include "tests/paradox/TestUtil.h"

using qvtest::ReadBytes;
using qvtest::TempDir;

namespace {

// Runs TTable against copies of fixture tables in temporary folders, so a case may write to or
// damage its file freely. Opened supplies an open table on such a copy, and MessageOf turns a
// thrown Exception into its text so that wording can be compared. What a case wrote is checked
// from outside the cursor: by a second TTable, by paradox::Table, by pxlib through PxRead, by raw
// bytes, or by a process started with RunChild. Recorder stands in for a data-aware control and
// keeps the events a TDataSource passes on.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no failure)";
}

// The folder is declared before the table, so the table is destroyed first and the folder goes
// only once the table is done with its file.
struct Opened {
    TempDir dir;
    std::string path;
    TTable table;
    explicit Opened(const std::string& fixture = "data.db", const char* name = "Table1") {
        path = dir.Copy(fixture);
        // The memo texts live in a companion file, which has to lie beside the table before it is
        // opened.
        if (fixture == "vopros.db") dir.Copy("vopros.mb");
        table.SetName(name);
        table.SetTableName(path);
        table.Open();
    }
};

// Runs the body in a forked process and gives back its return value. A failed EXPECT in the child
// would not reach the parent's results, so bodies report through distinct codes and the parent
// compares them. 99 means the body threw, and -1 that the child did not exit normally, for
// instance on a signal.
int RunChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = body();
        } catch (...) {
        }
        // Leaves without unwinding the parent's stack copied by fork, so the child does not run
        // the destructors of the parent's table and temporary folder.
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Recorder : public TDataLink {
  public:
    // Stores the field's name rather than the pointer, so the record stays readable after the
    // table has closed. Events without a field get an empty name.
    void DataEvent(TDataEvent e, TField* f) override {
        events.push_back({e, f ? f->FieldName() : ""});
    }
    std::vector<std::pair<TDataEvent, std::string>> events;
    std::vector<TDataEvent> Kinds() const {
        std::vector<TDataEvent> k;
        for (auto& e : events) k.push_back(e.first);
        return k;
    }
};

}  // namespace

TEST(TTableRead, NavigationFieldsAndNulls) {
    Opened o;
    TTable& t = o.table;
    EXPECT_EQ(t.RecordCount(), 7);
    EXPECT_EQ(t.FieldCount(), 41);
    EXPECT_EQ(t.FieldByName("Name")->Index(), 0);
    // The columns are Name and then "1" to "40", so a numbered column's index equals its name.
    EXPECT_EQ(t.FieldByName("40")->Index(), 40);
    EXPECT_EQ(t.FieldByName("1")->DataType(), TFieldType::ftFloat);
    t.First();
    EXPECT_EQ(t.FieldByName("Name")->AsString(), "Определение информации подлежащей защите");
    EXPECT_EQ(t.FieldByName("1")->AsFloat(), 0.37);
    EXPECT_EQ(t.FieldByName("7")->AsFloat(), 0);  // NULL reads 0
    EXPECT_TRUE(t.FieldByName("7")->IsNull());
    EXPECT_EQ(t.FieldByName("4")->DisplayText(), "-0.2");
    EXPECT_EQ(t.FieldByName("7")->DisplayText(), "");
    int seen = 1;
    while (true) {
        t.Next();
        // Eof turns true only when Next finds no further row, not on reaching the last one. Six
        // calls move from row 0 to row 6, the seventh sets Eof, and so seen ends at 7.
        if (t.Eof()) break;
        ++seen;
    }
    EXPECT_EQ(seen, 7);
    // Next on the last row stays there.
    EXPECT_EQ(t.RecNo(), 6);
    EXPECT_EQ(t.FieldByName("Name")->AsString(), "Контроль целостности и управление защитой");
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.RecNo(), 6);
    t.First();
    EXPECT_FALSE(t.Eof());
    EXPECT_EQ(t.RecNo(), 0);
}

TEST(TTableRead, EmptyTableHasNoCurrentRow) {
    Opened o("empty.db");
    TTable& t = o.table;
    EXPECT_EQ(t.RecordCount(), 0);
    t.First();
    EXPECT_TRUE(t.Eof());
    // Without a current row the fields still exist and read as 0 or empty text instead of
    // throwing.
    EXPECT_EQ(t.FieldByName("1")->AsFloat(), 0);
    EXPECT_EQ(t.Fields(0)->AsString(), "");
}

TEST(TTableRead, MessagesCarryTheComponentName) {
    Opened o;
    TTable& t = o.table;
    EXPECT_EQ(MessageOf([&] { t.SetTableName("x.db"); }),
              "Table1: Cannot perform this operation on an open dataset");
    EXPECT_EQ(MessageOf([&] { t.FieldByName("41"); }), "Table1: Field '41' not found");
    EXPECT_EQ(MessageOf([&] { t.FieldByName("name"); }), "Table1: Field 'name' not found");
    // FindField ignores case, while FieldByName just above refuses the same spelling.
    EXPECT_EQ(t.FindField("name"), t.Fields(0));
    t.Close();
    t.Close();  // nothing on a closed table
    EXPECT_EQ(MessageOf([&] { t.Refresh(); }),
              "Table1: Cannot perform this operation on a closed dataset");
    // A table without a name gives the bare message, with no "Table1: " in front.
    TTable unnamed;
    EXPECT_EQ(MessageOf([&] { unnamed.Refresh(); }),
              "Cannot perform this operation on a closed dataset");
}

TEST(TTableRead, OpenFailuresNameTheFileAndLeaveItAlone) {
    TempDir dir;
    TTable t;
    t.SetName("Table1");
    // Nothing was copied into this folder, so the open fails on a missing file.
    t.SetTableName(dir / "data.db");
    try {
        t.Open();
        ADD_FAILURE();
    } catch (const EDBEngineError& e) {
        EXPECT_NE(e.Message().find(dir / "data.db"), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.FieldCount(), 0);

    std::string bad = dir.Copy("data.db", "bad.db");
    std::vector<uint8_t> b = ReadBytes(bad);
    b.resize(5000);
    qvtest::WriteBytes(bad, b);
    t.SetTableName(bad);
    EXPECT_THROW(t.Open(), EDBEngineError);
    // The bytes still equal the shortened ones, so a refused open neither repairs nor touches the
    // file.
    EXPECT_EQ(ReadBytes(bad), b);
}

TEST(TTableRead, BackslashPathsAndDatabaseName) {
    TempDir dir;
    dir.Copy("data.db");
    TTable t;
    t.SetTableName(dir.Path() + "\\\\data.db");  // a doubled separator, as at a root
    t.Open();
    EXPECT_EQ(t.RecordCount(), 7);
    t.Close();
    t.SetDatabaseName(dir.Path());
    // With a database folder set, the bare name "data" is enough: the folder and the .db extension
    // are added to find the same file.
    t.SetTableName("data");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 7);
}

TEST(TTableEdit, PostIsSeenByAnotherCursorAndAnotherProcess) {
    Opened o;
    TTable& t = o.table;
    TTable other;
    other.SetTableName(o.path);
    other.Open();

    t.SetRecNo(2);
    t.Edit();
    EXPECT_EQ(t.State(), TDataSetState::dsEdit);
    // The division gives the same double as the literal 0.37, so the exact comparisons below hold.
    t.FieldByName("3")->SetAsFloat(37 / 100.0);
    t.Post();
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);

    other.SetRecNo(2);
    // Moving to the row after the post still shows the old value: a cursor goes on showing what it
    // has already read until Refresh.
    EXPECT_NE(other.FieldByName("3")->AsFloat(), 0.37);
    other.Refresh();
    EXPECT_EQ(other.RecNo(), 2);  // the position survives the refresh
    EXPECT_EQ(other.FieldByName("3")->AsFloat(), 0.37);

    // The child opens its own cursor after the post, so the value it sees must come from the file.
    EXPECT_EQ(RunChild([&] {
                  TTable c;
                  c.SetTableName(o.path);
                  c.Open();
                  c.SetRecNo(2);
                  return c.FieldByName("3")->AsFloat() == 0.37 ? 0 : 1;
              }),
              0);
    // pxlib agrees, and the row's other values are as they were.
    auto px = qvtest::PxRead(o.path);
    EXPECT_EQ(px[2][3].d, 0.37);
    EXPECT_EQ(px[2][1].d, 0);
}

TEST(TTableEdit, EditRereadsTheRowSoOtherWritersKeepTheirValues) {
    Opened o;
    TTable& t = o.table;
    // The cursor stands on row 4 before the child writes, so what it holds of that row is out of
    // date by the time Edit is called.
    t.SetRecNo(4);
    // Another process changes field "2" of the same row.
    ASSERT_EQ(RunChild([&] {
                  TTable c;
                  c.SetTableName(o.path);
                  c.Open();
                  c.SetRecNo(4);
                  c.Edit();
                  c.FieldByName("2")->SetAsFloat(0.25);
                  c.Post();
                  return 0;
              }),
              0);
    // Edit has to fetch the row again here. If Post wrote back the row as first read, the child's
    // 0.25 in field "2" would be lost when 0.5 goes into field "1".
    t.Edit();
    t.FieldByName("1")->SetAsFloat(0.5);
    t.Post();
    TTable check;
    check.SetTableName(o.path);
    check.Open();
    check.SetRecNo(4);
    EXPECT_EQ(check.FieldByName("1")->AsFloat(), 0.5);
    EXPECT_EQ(check.FieldByName("2")->AsFloat(), 0.25);
}

TEST(TTableEdit, ALockedRowMakesEditElsewhereFailAndChangeNothing) {
    Opened o;
    TTable& t = o.table;
    t.SetRecNo(1);
    // Edit takes the row lock at once, not at Post, and the lock is held while the child runs.
    t.Edit();
    std::vector<uint8_t> before = ReadBytes(o.path);
    EXPECT_EQ(RunChild([&] {
                  TTable c;
                  c.SetName("Table1");
                  c.SetTableName(o.path);
                  c.Open();
                  c.SetRecNo(1);
                  std::string m = MessageOf([&] { c.Edit(); });
                  // This message comes without the component name, although the table has one.
                  // Codes 1 and 2 tell a wrong message from a wrong state, and a refused edit on
                  // row 2 would throw and give 99.
                  if (m != "Record locked by another user.") return 1;
                  if (c.State() != TDataSetState::dsBrowse) return 2;
                  c.SetRecNo(2);  // another row is free
                  c.Edit();
                  return 0;
              }),
              0);
    // Neither holding a lock, nor being refused one, nor an edit left unposted may alter a byte of
    // the table file.
    EXPECT_EQ(ReadBytes(o.path), before);
    // After the post the row is free again.
    t.FieldByName("1")->SetAsFloat(0.1);
    t.Post();
    EXPECT_EQ(RunChild([&] {
                  TTable c;
                  c.SetTableName(o.path);
                  c.Open();
                  c.SetRecNo(1);
                  c.Edit();
                  return 0;
              }),
              0);
}

TEST(TTableEdit, FailedPostKeepsEditingWithValueAndLock) {
    Opened o("types.db");
    TTable& t = o.table;
    t.First();
    t.Edit();
    t.FieldByName("Short")->SetValue(int64_t(40000));  // the field checks no range; the file does
    std::vector<uint8_t> before = ReadBytes(o.path);
    // 40000 is above 32767, the largest signed 16-bit value, so the write is refused while the
    // dataset stays in dsEdit with the value still in its field.
    EXPECT_THROW(t.Post(), EDBEngineError);
    EXPECT_EQ(t.State(), TDataSetState::dsEdit);
    EXPECT_EQ(t.FieldByName("Short")->AsInteger(), 40000);
    EXPECT_EQ(ReadBytes(o.path), before);
    EXPECT_EQ(RunChild([&] {
                  auto f = paradox::Table::Open(o.path, true);
                  // The child must fail to get the lock on row 0, which shows that the failed Post
                  // did not release it. The user can then correct the value and post again.
                  return f->TryLock(0) ? 1 : 0;
              }),
              0);
    t.FieldByName("Short")->SetValue(int64_t(12));
    t.Post();
    EXPECT_EQ(paradox::Table::Open(o.path, false)->Get(0, 1), paradox::Value(int64_t(12)));
}

TEST(TTableEdit, ReadOnlyFileOpensAndRefusesEdits) {
    TempDir dir;
    std::string path = dir.Copy("data.db");
    chmod(path.c_str(), 0444);  // also read-only for root: no write bit
    std::vector<uint8_t> before = ReadBytes(path);
    TTable t;
    t.SetName("Table1");
    t.SetTableName(path);
    t.Open();
    EXPECT_FALSE(t.CanModify());
    EXPECT_EQ(t.RecordCount(), 7);
    EXPECT_EQ(MessageOf([&] { t.Edit(); }), "Table1: Cannot modify a read-only dataset");
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(MessageOf([&] { t.Delete(); }), "Table1: Cannot modify a read-only dataset");
    // Assigning a field outside an edit is refused because of the state, so the message differs
    // from the read-only one.
    EXPECT_EQ(MessageOf([&] { t.FieldByName("1")->SetAsFloat(1); }),
              "Table1: Dataset not in edit or insert mode");
    EXPECT_EQ(ReadBytes(path), before);
}

TEST(TTableEdit, CancelGivesBackTheRowAndDeleteRemovesIt) {
    Opened o;
    TTable& t = o.table;
    t.SetRecNo(3);
    t.Edit();
    t.FieldByName("1")->SetAsFloat(0.99);
    t.Cancel();
    EXPECT_EQ(t.FieldByName("1")->AsFloat(), -0.2);
    EXPECT_EQ(paradox::Table::Open(o.path, false)->Get(3, 1), paradox::Value(-0.2));

    t.Delete();
    EXPECT_EQ(t.RecordCount(), 6);
    // The cursor keeps its index after a delete and so shows the row that followed: old row 4 is
    // now row 3.
    EXPECT_EQ(t.RecNo(), 3);
    EXPECT_EQ(t.FieldByName("Name")->AsString(), "Осуществление выбора средств защиты");
    auto px = qvtest::PxRead(o.path);
    ASSERT_EQ(px.size(), 6u);
    // pxlib hands over the text in the table's code page, so the expected UTF-8 literal is
    // converted to 1251 first.
    EXPECT_EQ(px[3][0].s, paradox::FromUtf8("Осуществление выбора средств защиты", 1251));
    t.Last();
    t.Delete();
    EXPECT_EQ(t.RecordCount(), 5);
    // When the last of six rows goes, index 5 no longer exists and the cursor steps back to 4.
    EXPECT_EQ(t.RecNo(), 4);
}

TEST(TTableEdit, MemoTextsThroughFields) {
    Opened o("vopros.db");
    TTable& t = o.table;
    // The field object belongs to the table and follows its current row, so this one pointer
    // serves for every move and edit below.
    TField* vop = t.FieldByName("Vop");
    EXPECT_EQ(vop->DataType(), TFieldType::ftMemo);
    t.SetRecNo(3);
    EXPECT_TRUE(vop->IsNull());
    std::string text(3000, 'x');
    text += "Ё";
    t.Edit();
    vop->SetAsString(text);
    t.Post();
    t.SetRecNo(0);
    t.Edit();
    vop->SetAsString("");
    t.Post();
    TTable c;
    c.SetTableName(o.path);
    c.Open();
    c.SetRecNo(3);
    EXPECT_EQ(c.FieldByName("Vop")->AsString(), text);
    c.SetRecNo(0);
    // An empty text written to a memo is read back as NULL.
    EXPECT_TRUE(c.FieldByName("Vop")->IsNull());
    // Row 5 was not edited, so its memo must have survived the writes for rows 3 and 0.
    c.SetRecNo(5);
    ASSERT_NE(c.FindField("vop"), nullptr);  // the memo control names it in lower case
    EXPECT_EQ(c.FindField("vop")->AsString(), "Ведётся ли журнал ИБ?");
}

// A memo is read when its row is: a damaged one fails that row only, with the file's
// message, and the cursor stays where it was.
TEST(TTableRead, ADamagedMemoFailsOnlyItsRow) {
    TempDir dir;
    const std::string path = dir.Copy("vopros.db");
    dir.Copy("vopros.mb");
    std::vector<uint8_t> bytes = ReadBytes(path);
    const size_t pointer = 2048 + 6 + 36 + 26;  // row 1's memo pointer
    bytes[pointer] = 0x3F;
    bytes[pointer + 1] = 0x00;
    bytes[pointer + 2] = 0x10;
    qvtest::WriteBytes(path, bytes);
    TTable t;
    t.SetName("Table1");
    t.SetTableName(path);
    t.Open();
    // The move itself throws, because it reads the memo. The cursor therefore stays on row 0,
    // where Open had put it.
    EXPECT_NE(MessageOf([&] { t.SetRecNo(1); }).find("points outside"), std::string::npos);
    EXPECT_EQ(t.RecNo(), 0);
    EXPECT_EQ(t.ValueAt(1, 3), TVariant());  // the grid paints it empty
    t.SetRecNo(5);
    EXPECT_EQ(t.FieldByName("Vop")->AsString(), "Ведётся ли журнал ИБ?");
}

TEST(TTableEdit, EditOnAnEmptyTableAddsTheRowOnPost) {
    Opened o("empty.db");
    TTable& t = o.table;
    // With no row to edit, Edit prepares a new one. Post adds it to the file, whereas Cancel, as
    // in the second half, leaves the count at 0.
    t.Edit();
    t.FieldByName("5")->SetAsFloat(0.5);
    t.Post();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("5")->AsFloat(), 0.5);
    auto px = qvtest::PxRead(o.path);
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0][5].d, 0.5);

    Opened c("empty.db");
    c.table.Edit();
    c.table.Cancel();
    EXPECT_EQ(c.table.RecordCount(), 0);
    EXPECT_EQ(paradox::Table::Open(c.path, false)->RecordCount(), 0);
}

TEST(TDataSourceEvents, ControlsFollowTheDataset) {
    TempDir dir;
    std::string path = dir.Copy("data.db");
    TTable t;
    t.SetTableName(path);
    TDataSource src;
    src.SetDataSet(&t);
    Recorder r;
    // The link is attached before the table opens, so that the opening is recorded as the first
    // event.
    r.SetDataSource(&src);
    using E = TDataEvent;

    t.Open();
    t.Next();
    t.Edit();
    t.FieldByName("2")->SetAsFloat(0.5);
    t.Post();
    t.Refresh();
    t.Next();
    t.Next();
    t.Last();
    t.Last();  // no move, no scroll
    t.Close();
    // One event per call, in order: Post reports a state update, Refresh a dataset change, and the
    // second Last nothing, which makes ten events for eleven calls.
    EXPECT_EQ(r.Kinds(), (std::vector<E>{E::deActiveChanged, E::deDataSetScroll, E::deUpdateState,
                                         E::deRecordChange, E::deUpdateState, E::deDataSetChange,
                                         E::deDataSetScroll, E::deDataSetScroll, E::deDataSetScroll,
                                         E::deActiveChanged}));
    EXPECT_EQ(r.events[3].second, "2");  // the changed field comes with the event

    // The memo asks the source to start editing; AutoEdit off refuses.
    t.Open();
    EXPECT_TRUE(src.Edit());
    t.Cancel();
    src.SetAutoEdit(false);
    EXPECT_FALSE(src.Edit());

    // A link outliving its source, and a source outliving its dataset, stay safe.
    {
        TDataSource s2;
        s2.SetDataSet(&t);
        // Moves the link from src to s2, which is destroyed at the end of the block and must clear
        // the link's pointer.
        r.SetDataSource(&s2);
    }
    EXPECT_EQ(r.DataSource(), nullptr);
    auto t2 = std::make_unique<TTable>();
    src.SetDataSet(t2.get());
    // Destroys the dataset while src still refers to it, so src has to be told and drop its
    // pointer.
    t2.reset();
    EXPECT_EQ(src.DataSet(), nullptr);
}
