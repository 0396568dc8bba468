#pragma once
// One SQLite connection that runs statements over the Paradox tables of a directory.
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qvsql {

class Connection {
  public:
    // Opens an in-memory database (nothing else is ever written through it) with the
    // "paradox" module over directory. Throws EDBEngineError when SQLite cannot start.
    explicit Connection(std::string directory);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& Directory() const { return directory_; }
    sqlite3* Handle() const { return db_; }

    // Prepares one statement. When that fails, each name in the statement that SQLite
    // does not know is looked up as a Paradox file of the directory and attached, and
    // the statement prepared again.
    // Throws EDBEngineError with SQLite's (or the table's) message.
    sqlite3_stmt* Prepare(const std::string& text);

    // The engine's last message, for a failed step.
    std::string LastError() const;

    // Drops the tables whose files changed their fields under a statement, so that the
    // next Prepare attaches them as they are now; true when there were any.
    bool DropRestructured();

  private:
    void Attach(const std::string& name, const std::string& fileName);
    bool Knows(const std::string& name) const;  // a table or view of that name exists

    std::string directory_;
    sqlite3* db_ = nullptr;
    std::set<std::string> attached_;  // lower-case names already attached
    std::vector<std::string> restructured_;
};

// The directory a DatabaseName stands for: backslashes as '/', "" as ".".
std::string DirectoryOf(const std::string& databaseName);

}  // namespace qvsql
