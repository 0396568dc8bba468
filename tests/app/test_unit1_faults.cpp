// The slider's posts and the question store on a failing or full disk, or with the
// record lock refused: a clear message, the files as they were, the gauge and the band
// as they were, and the program usable once the fault is gone.
#include <cstring>
#include <fstream>
#include <iterator>

#include "test_unit1_fixture.h"
#include "tests/common/SysFault.h"

using qvtest::Call;
using qvtest::Inject;

namespace {
std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST_F(MainWindow, AFailedPostKeepsTheGaugeTheBandAndTheFile) {
    Start();
    ClickCell(1, 2);  // 0: the slider stays at 0, no band
    QWidget* slider = Form1->TrackBar1->Widget();
    Form1->TrackBar1->SetFocus();
    const struct {
        const char* what;
        Call call;
        int err;
        const char* says;
    } cases[] = {
        {"record locked elsewhere", Call::Lock, EAGAIN, "Record locked by another user."},
        {"locks not available", Call::Lock, ENOLCK, "Cannot lock the record"},
        {"disk full", Call::Pwrite, ENOSPC, std::strerror(ENOSPC)},
        {"write error", Call::Pwrite, EIO, std::strerror(EIO)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int gauge = Form1->Gauge1->Progress();
        const TVariant stored = StoredCell(2, "1");
        boxes.clear();
        {
            Inject fault(c.call, "/data.db", c.err);
            Key(slider, Qt::Key_Right);
        }
        ASSERT_FALSE(boxes.empty());  // the key's press and release each notify
        for (const TBoxRequest& b : boxes) {
            EXPECT_NE(b.text.find(c.says), std::string::npos) << b.text;
            if (c.call != Call::Lock) {
                EXPECT_NE(b.text.find("data.db"), std::string::npos) << b.text;
            }
        }
        const size_t shown = boxes.size();
        EXPECT_EQ(Form1->Gauge1->Progress(), gauge);
        EXPECT_EQ(Form1->TrackBar1->SelEnd(), 0);
        EXPECT_EQ(StoredCell(2, "1"), stored);
        // Once the fault is gone the next move is stored.
        Key(slider, Qt::Key_Right);
        EXPECT_EQ(boxes.size(), shown);
        EXPECT_EQ(Form1->Gauge1->Progress(), Form1->TrackBar1->Position());
        EXPECT_EQ(std::get<double>(StoredCell(2, "1")), Form1->TrackBar1->Position() / 100.0);
    }
}

TEST_F(MainWindow, AQuestionTextStoredOnAFullDiskIsReportedAndKept) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Проверьте наличие сертификата соответствия. ";
    StoreQuestionElsewhere(1, 1, 1, text);  // its own block in the .mb
    Start();
    ClickCell(1, 0);  // key 1,1,1
    TypeInMemo(" Да");
    const auto db = Bytes(dir / "vopros.db");
    for (const char* file : {"/vopros.mb", "/vopros.db"}) {
        SCOPED_TRACE(file);
        boxes.clear();
        {
            Inject full(Call::Pwrite, file, ENOSPC);
            Form1->TrackBar1->SetFocus();  // leaves the memo: the store runs
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(std::strerror(ENOSPC)), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(file + 1), std::string::npos) << boxes[0].text;
        EXPECT_EQ(StoredQuestion(1, 1, 1), text);
        EXPECT_EQ(Bytes(dir / "vopros.db"), db);
        Form1->DBMemo1->SetFocus();
    }
    Form1->TrackBar1->SetFocus();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(StoredQuestion(1, 1, 1), text + " Да");
}

// Two copies of the program on one folder: selecting a cell rounds the value that the
// file holds now, so the other copy's edit is not written back over.
TEST_F(MainWindow, SelectingACellKeepsAnotherCopysEdit) {
    Start();
    StoreCell(0, "1", 0.5);  // the grid still shows 0.37
    ClickCell(1, 0);
    EXPECT_EQ(Form1->TrackBar1->Position(), 50);
    EXPECT_EQ(Form1->Gauge1->Progress(), 50);
    EXPECT_EQ(std::get<double>(StoredCell(0, "1")), 0.5);
    EXPECT_TRUE(boxes.empty());
}
