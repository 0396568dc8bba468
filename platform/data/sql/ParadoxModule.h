#pragma once
// The "paradox" virtual-table module: the Paradox tables of one directory seen as
// SQLite tables. The manual is the comment at the top of ParadoxModule.cpp.
#include <string>
#include <vector>

#include "platform/data/DB.h"
#include "platform/data/paradox/Paradox.h"

struct sqlite3;

namespace qvsql {

// Registers the module "paradox" on db; its tables are files of directory. A scan
// that finds a table's file with other fields than the table was declared with fails
// and adds the table's name to *restructured (when given; it must outlive db), so
// that the caller can drop the table and attach it again. Returns an SQLite code.
int RegisterParadoxModule(sqlite3* db, const std::string& directory,
                          std::vector<std::string>* restructured = nullptr);

// The file of directory that holds the table called name in a statement, or "" when
// there is none or name is not a plain table name (a separator or ".." in it).
// Matches without regard to ASCII case: vopros -> vopros.db, VOPROS.DB, Vopros.db.
std::string FindParadoxFile(const std::string& directory, const std::string& name);

// The declared column type that stands for a Paradox field type, and the dataset's
// field type of a declared type. The size of an Alpha field travels as CHAR(n).
std::string DeclTypeOf(paradox::FieldType type, int size);
TFieldType FieldTypeOfDeclType(const char* declType, int* size);

}  // namespace qvsql
