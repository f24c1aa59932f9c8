#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

namespace nv {

// The names of a server database that statements may use: its tables and their
// columns (spelled as the server keeps them), and the names under which other
// schemas of the same database are attached.
struct TServerNames {
  QHash<QString, QString> known;     // case-folded table or column name -> its spelling
  QHash<QString, QString> tables;    // case-folded table name -> its spelling
  QHash<QString, QString> attached;  // case-folded attach name -> the schema it stands for
  QStringList attachOrder;           // attach names in the order they were attached
  QString schema;                    // the connection's own schema
};

// A statement as the server runs it.
struct TServerStatement {
  QString sql;                      // empty: nothing to run (a setting the server has no use for)
  QStringList tables;               // the known tables the statement names, as the server spells them
  bool changesNames = false;        // CREATE, DROP or ALTER: the names are read again afterwards
  QString createdTable;             // the table a CREATE TABLE (not temporary) makes, unquoted
  bool returnsRows = false;         // a query (SELECT, WITH, VALUES, or a setting read as rows)
  bool transactionControl = false;  // BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE
  QString writtenTable;             // the table an INSERT or UPDATE writes
  QStringList columns;              // the columns it gives values (INSERT's list, UPDATE's SET)
};

// Turns a statement written for the embedded engine (the suite's own SQL) into
// one for the PostgreSQL server:
// - names: the server keeps the tables' names as written ("DataSets") and would
//   fold an unquoted name to lower case, so every unquoted word that names a
//   known table or column (any letter case) is quoted as the server spells it,
//   and so is a quoted name in another letter case; a result name after AS keeps
//   its spelling; a name qualified by an attach name reads the attached schema,
//   which takes no writes (EDBEngineError);
// - column types of CREATE TABLE: an integer primary key is an identity column,
//   BOOLEAN the 0/1 domain nv_boolean, DATE the text domain nv_date (dates are
//   "yyyy-MM-dd" texts on both engines), REAL and FLOAT double precision, BLOB
//   bytea; foreign keys stay checked at each statement but may be deferred
//   (ON DELETE RESTRICT becomes NO ACTION, DEFERRABLE); an index on a name
//   COLLATE NOCASE is an index on lower(name);
// - SELECT DISTINCT with ORDER BY: the sort terms are selected too, as trailing
//   columns named nv_order<n> (kHiddenColumnPrefix), which readers leave out;
// - functions and operators: last_insert_rowid() is lastval(), ifnull
//   coalesce, instr strpos, nv_fold lower, LIKE ILIKE (the embedded engine
//   compares letters without case), "a IS b" IS NOT DISTINCT FROM, date(x) the
//   date of x as "yyyy-MM-dd" text, and json_each(list) a table of the list's numbers (column
//   "value");
// - settings (PRAGMA): the integrity and foreign-key checks answer as a sound
//   database does, defer_foreign_keys defers the constraints, database_list
//   lists the attached schemas, the others are left out; BEGIN IMMEDIATE is
//   BEGIN; REINDEX rebuilds the connection's schema.
// Throws EDBEngineError for a setting it does not know.
TServerStatement TranslateForServer(const QString& sql, const TServerNames& names);

// The start of the names of result columns the translation adds.
inline constexpr char kHiddenColumnPrefix[] = "nv_order";

// The statement with its placeholders ("?", ":name") numbered as the server's
// own ($1, $2, ...), each occurrence a number of its own; *count gets how many.
QString NumberedPlaceholders(const QString& sql, int* count = nullptr);

}  // namespace nv
