#pragma once
#include <QSet>
#include <QString>
#include <QVariant>

namespace nv {

class TDatabase;
class TTable;

}  // namespace nv

namespace nv::quillon {

// The templates program's data access: what its windows ask of a database
// beyond the data sets they browse.

// Appends to dest's table a copy of source's current record: every field after
// the first (the key) that the destination table has by name. The new record's
// key. Throws EDBEngineError when the destination table does not exist.
int AppendRecordCopy(TTable* source, TTable* dest);

// The names of the templates the table of the database holds (nulls left out).
QSet<QString> TemplateNames(TDatabase* database, const QString& tableName);

}  // namespace nv::quillon
