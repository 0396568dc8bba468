/*
 * Binds a plain-text editor to one field of a data source's current row. Data events run
 * LoadFromField, which shows the field's text and decides whether typing is allowed; in the other
 * direction the editor asks BeginChange before the first change goes in. The flag loading_ marks
 * work done by the memo itself, so that it is not taken for typing or answered with a reload. The
 * flag modified_ decides whether UpdateRecord has anything to write when the focus leaves.
 */
#include "platform/ui/DBCtrls.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPointer>

#include "platform/ui/Forms.h"

namespace {

// Field texts keep the platform's CR LF line breaks; the editor uses LF.
QString ToEditor(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace("\r\n", "\n");
    return s;
}

std::string FromEditor(const QString& text) {
    QString s = text;
    // Reverses ToEditor. A lone LF in a field passes ToEditor unchanged and so comes back from
    // here as CR LF.
    s.replace("\n", "\r\n");
    return s.toStdString();
}

class MemoEditor : public QPlainTextEdit {
  public:
    explicit MemoEditor(TDBMemo* owner) : owner_(owner) {}

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            // The event stays accepted, so Escape does not travel on to the parent widgets.
            owner_->Reset();
            return;
        }
        // BeginChange makes the editor writable before the key is passed on, so the key that
        // starts the edit is also the first one inserted. A refused key is dropped, while arrows
        // and copying go through without starting an edit.
        if (Changes(e) && isReadOnly() && !owner_->BeginChange()) return;
        QPlainTextEdit::keyPressEvent(e);
    }
    void insertFromMimeData(const QMimeData* source) override {
        // Inserted text need not come from a key press, so the same gate stands here. After a
        // paste key has passed keyPressEvent the editor is writable and BeginChange is not asked
        // twice.
        if (isReadOnly() && !owner_->BeginChange()) return;
        QPlainTextEdit::insertFromMimeData(source);
    }

  private:
    // Keys that change the text: printable characters, line breaks, deleting, pasting.
    static bool Changes(QKeyEvent* e) {
        // These come before the modifier test below, which would turn away the ones bound to Ctrl.
        if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
            e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
            e->matches(QKeySequence::DeleteEndOfWord) ||
            e->matches(QKeySequence::DeleteStartOfWord))
            return true;
        switch (e->key()) {
            case Qt::Key_Backspace:
            case Qt::Key_Delete:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                return true;
            default:
                break;
        }
        if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        QString t = e->text();
        // Control characters such as a tab are not printable and do not count as a change.
        return !t.isEmpty() && t.at(0).isPrint();
    }
    TDBMemo* owner_;
};

}  // namespace

class TDBMemo::Link : public TDataLink {
  public:
    explicit Link(TDBMemo* memo) : memo_(memo) {}
    // A record change that names another field, or none while ours exists, is ignored; what gets
    // past both tests reloads the memo.
    void DataEvent(TDataEvent event, TField* field) override {
        // A change of our own field made by the memo itself keeps the text as typed.
        if (event == TDataEvent::deRecordChange && (field != memo_->Field() || memo_->loading_))
            return;
        if (event == TDataEvent::deUpdateState) return;
        memo_->LoadFromField();
    }

  private:
    TDBMemo* memo_;
};

TDBMemo::TDBMemo(TComponent* owner) : TWinControl(owner), link_(std::make_unique<Link>(this)) {
    auto* e = new MemoEditor(this);
    e->setFocusPolicy(Qt::StrongFocus);
    e->setTabChangesFocus(true);
    e->setReadOnly(true);
    // Keep the caret and the selection visible although the text is read-only.
    e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QObject::connect(e, &QPlainTextEdit::textChanged, [this] { TextEdited(); });
    SetWidget(e);
}

TDBMemo::~TDBMemo() {
    // Detached while the memo is still whole: link_ is destroyed after dataField_, and an event in
    // between would run LoadFromField on a half-destroyed memo.
    link_->SetDataSource(nullptr);
}

QPlainTextEdit* TDBMemo::Editor() const {
    return static_cast<QPlainTextEdit*>(Widget());
}

TDataSource* TDBMemo::DataSource() const {
    return link_->DataSource();
}

void TDBMemo::SetDataSource(TDataSource* source) {
    link_->SetDataSource(source);
    LoadFromField();
}

// Either order of SetDataSource and SetDataField works, since both reload and Field returns null
// until the two are set.
void TDBMemo::SetDataField(const std::string& name) {
    dataField_ = name;
    LoadFromField();
}

// Looked up anew on each call, so no field pointer is held across a close and reopen of the
// dataset.
TField* TDBMemo::Field() const {
    TDataSource* ds = DataSource();
    TDataSet* set = ds ? ds->DataSet() : nullptr;
    if (!set || !set->Active() || dataField_.empty()) return nullptr;
    return set->FindField(dataField_);
}

std::string TDBMemo::Text() const {
    return FromEditor(Editor()->toPlainText());
}

void TDBMemo::LoadFromField() {
    TField* f = Field();
    if (f || !Application) {
        QString text = f ? ToEditor(f->AsString()) : QString();
        // ShowText does nothing for an equal text, so after a close and reopen on the same row the
        // caret and the undo history are reset by hand.
        if (clearPending_ && text == Editor()->toPlainText()) {
            // As the text shown anew would be: caret at the start, no undo history.
            Editor()->moveCursor(QTextCursor::Start);
            Editor()->document()->clearUndoRedoStacks();
        }
        // Cancels an emptying that is still queued; its handler tests this flag.
        clearPending_ = false;
        ShowText(text);
    } else if (!clearPending_ && !Editor()->toPlainText().isEmpty()) {
        // Every cell selection closes the question query and opens it again, mostly on
        // the same row: clearing the text and laying it out anew was most of its cost.
        // So a closing empties the memo only when the user's action ends without an
        // opening, before anything is painted or a failure shown.
        clearPending_ = true;
        QPointer<QPlainTextEdit> editor = Editor();
        Application->AfterDispatch([this, editor] {
            // The editor is tested first because the memo may be gone by now, and clearPending_
            // can be read only while it lives.
            if (!editor || !clearPending_) return;
            clearPending_ = false;
            ShowText(QString());
        });
    }
    // Typed text that was not written is given up here. With a clearing pending the old text still
    // stands in the editor, but leaving the memo will not write it.
    modified_ = false;
    TDataSource* ds = DataSource();
    bool editing = f && ds && ds->DataSet()->State() == TDataSetState::dsEdit;
    // setReadOnly sets the interaction flags itself, so the flags wanted here have to follow it;
    // otherwise keyboard selection would be lost in the read-only case.
    Editor()->setReadOnly(!editing);
    Editor()->setTextInteractionFlags(editing ? Qt::TextEditorInteraction
                                              : Qt::TextSelectableByMouse |
                                                    Qt::TextSelectableByKeyboard);
}

void TDBMemo::ShowText(const QString& text) {
    if (text == Editor()->toPlainText()) return;
    // setPlainText emits textChanged at once, and TextEdited must not take that for typing.
    loading_ = true;
    Editor()->setPlainText(text);
    loading_ = false;
}

bool TDBMemo::BeginChange() {
    TDataSource* ds = DataSource();
    if (!ds || !Field()) return false;
    bool editing = false;
    Application->Dispatch([&] { editing = ds->Edit(); });
    // Edit can run handlers that close or change the dataset, so the field is looked up again. The
    // flag editing starts as false, so an Edit that does not finish counts as a refusal.
    if (!editing || !Field()) return false;
    Editor()->setReadOnly(false);
    Editor()->setTextInteractionFlags(Qt::TextEditorInteraction);
    return true;
}

void TDBMemo::Reset() {
    // Text already written by UpdateRecord is not taken back, because modified_ is false by then.
    if (!modified_) return;
    QTextCursor keep = Editor()->textCursor();
    int pos = keep.position();
    bool readOnly = Editor()->isReadOnly();
    TField* f = Field();
    loading_ = true;
    Editor()->setPlainText(f ? ToEditor(f->AsString()) : QString());
    loading_ = false;
    Editor()->setReadOnly(readOnly);
    QTextCursor c = Editor()->textCursor();
    // Keeps the caret within the restored text: from position 12 it goes to 5 if the row's text
    // has five characters.
    c.setPosition(std::min(pos, static_cast<int>(Editor()->toPlainText().size())));
    Editor()->setTextCursor(c);
    modified_ = false;
}

void TDBMemo::TextEdited() {
    if (!loading_) modified_ = true;
}

void TDBMemo::UpdateRecord() {
    if (!modified_) return;
    TField* f = Field();
    if (!f) return;
    // Setting the field can come back through Link as a change of our own field; the flag stops it
    // from reloading the text being written.
    loading_ = true;
    try {
        f->SetAsString(Text());
    } catch (...) {
        // Left set, the flag would make later typing go unnoticed. modified_ stays true, so the
        // next exit tries the write again.
        loading_ = false;
        throw;
    }
    loading_ = false;
    modified_ = false;
}

bool TDBMemo::DoExit() {
    try {
        UpdateRecord();
    } catch (const std::exception& e) {
        SetFocus();
        Application->ShowException(e);
        return false;
    }
    return TWinControl::DoExit();
}
