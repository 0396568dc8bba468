// The connection: an in-memory SQLite database locked down so that a statement can
// reach nothing but the Paradox tables of its directory.
#include "platform/data/sql/Connection.h"

#include <sqlite3.h>

#include "platform/data/sql/ParadoxModule.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace qvsql {
namespace {

// Each try attaches one more table; a statement naming more tables than this fails.
constexpr int kMaxAttaches = 16;

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool IsWordStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsWordChar(char c) {
    return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$';
}

// The names that a statement may use as tables: its identifiers, quoted or not, but
// no keyword, no parameter name, nothing inside a string literal or a comment.
std::vector<std::string> NamesIn(const std::string& sql) {
    std::vector<std::string> names;
    const size_t n = sql.size();
    size_t i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            std::string text;
            for (++i; i < n; ++i) {
                if (sql[i] == close) {
                    if (close != ']' && i + 1 < n && sql[i + 1] == close) {
                        text += close;
                        ++i;
                        continue;
                    }
                    break;
                }
                text += sql[i];
            }
            ++i;
            if (c != '\'') names.push_back(text);
        } else if (IsWordStart(c)) {
            const size_t start = i;
            while (i < n && IsWordChar(sql[i])) ++i;
            const bool parameter = start > 0 && (sql[start - 1] == ':' || sql[start - 1] == '@' ||
                                                 sql[start - 1] == '$');
            if (!parameter &&
                !sqlite3_keyword_check(sql.data() + start, static_cast<int>(i - start)))
                names.push_back(sql.substr(start, i - start));
        } else if (c >= '0' && c <= '9') {
            while (i < n && (IsWordChar(sql[i]) || sql[i] == '.')) ++i;
        } else {
            ++i;
        }
    }
    return names;
}

}  // namespace

std::string DirectoryOf(const std::string& databaseName) {
    std::string dir = NativePath(databaseName);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir.empty() ? "." : dir;
}

Connection::Connection(std::string directory) : directory_(std::move(directory)) {
    const int rc =
        sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw EDBEngineError(message);
    }
    // Statements are built by the program, but lock the door anyway: no schema
    // tricks, no extensions, no other database files.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    if (RegisterParadoxModule(db_, directory_, &restructured_) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw EDBEngineError(message);
    }
}

Connection::~Connection() {
    sqlite3_close_v2(db_);
}

std::string Connection::LastError() const {
    return sqlite3_errmsg(db_);
}

bool Connection::DropRestructured() {
    if (restructured_.empty()) return false;
    std::vector<std::string> names;
    names.swap(restructured_);
    for (const std::string& name : names) {
        char* sql = sqlite3_mprintf("DROP TABLE IF EXISTS temp.\"%w\"", name.c_str());
        sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        sqlite3_free(sql);
        attached_.erase(LowerAscii(name));
    }
    return true;
}

void Connection::Attach(const std::string& name, const std::string& fileName) {
    char* sql = sqlite3_mprintf("CREATE VIRTUAL TABLE temp.\"%w\" USING paradox(%Q)", name.c_str(),
                                fileName.c_str());
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    sqlite3_free(sql);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw EDBEngineError(message);
    }
    attached_.insert(LowerAscii(name));
}

sqlite3_stmt* Connection::Prepare(const std::string& text) {
    for (int attempt = 0;; ++attempt) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const int rc =
            sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &stmt, &tail);
        if (rc == SQLITE_OK) {
            if (!stmt) throw EDBEngineError("the statement text holds no statement");
            // A second statement after the first would silently not run: refuse it.
            sqlite3_stmt* next = nullptr;
            const char* end = text.c_str() + text.size();
            if (tail && tail < end) {
                const int tailRc =
                    sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, nullptr);
                if (tailRc != SQLITE_OK || next) {
                    sqlite3_finalize(next);
                    sqlite3_finalize(stmt);
                    throw EDBEngineError("the statement text holds more than one statement");
                }
            }
            return stmt;
        }
        const std::string message = sqlite3_errmsg(db_);
        if ((rc & 0xFF) != SQLITE_ERROR || attempt >= kMaxAttaches) throw EDBEngineError(message);
        // A name of the statement that SQLite does not know may be a Paradox table of
        // the directory: attach every such one, then prepare again. The names come from
        // the statement and the look-up from the directory, never from the message.
        bool attached = false;
        std::string attachError;
        for (const std::string& name : NamesIn(text)) {
            if (attached_.count(LowerAscii(name)) || Knows(name)) continue;
            const std::string fileName = FindParadoxFile(directory_, name);
            if (fileName.empty()) continue;
            try {
                Attach(name, fileName);
                attached = true;
            } catch (const EDBEngineError& e) {
                if (attachError.empty()) attachError = e.Message();
            }
        }
        if (!attached) throw EDBEngineError(attachError.empty() ? message : attachError);
    }
}

bool Connection::Knows(const std::string& name) const {
    return sqlite3_table_column_metadata(db_, nullptr, name.c_str(), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace qvsql
