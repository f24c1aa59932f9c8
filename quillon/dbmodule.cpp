/*
 * Small SQL helpers that work on live table definitions instead of fixed column lists. Both
 * resolve a table name through the database's FindTable and quote the result before it goes into
 * the statement; the record copy also matches fields by name and binds the values as parameters.
 */
#include "quillon/dbmodule.h"

#include <QSqlQuery>
#include <QStringList>
#include <vector>

#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/dberror.h"

namespace nv::quillon {

int AppendRecordCopy(TTable* source, TTable* dest) {
  TDatabase* from = source->Database();
  TDatabase* to = dest->Database();
  const std::vector<TFieldDef> sourceFields = from->TableFields(from->FindTable(source->TableName()));
  const QString destTable = to->FindTable(dest->TableName());
  const std::vector<TFieldDef> destFields = to->TableFields(destTable);
  if (destFields.empty())
    throw EDBEngineError(ecTableNotFound, QStringLiteral("Table '%1' does not exist").arg(dest->TableName()));
  QStringList columns;
  QStringList marks;
  QVariantList values;
  // Starts at 1 to leave out the key, so the destination assigns its own. A field without a
  // namesake there is dropped silently.
  for (size_t i = 1; i < sourceFields.size(); ++i) {
    for (const TFieldDef& d : destFields) {
      if (d.name.compare(sourceFields[i].name, Qt::CaseInsensitive) != 0) continue;
      // Columns, marks and values grow together; the n-th mark must stand for the n-th value. The
      // destination's spelling of the name is used.
      columns << TDatabase::QuoteIdentifier(d.name);
      marks << QStringLiteral("?");
      values << source->FieldByName(sourceFields[i].name)->Value();
      break;
    }
  }
  const QString target = TDatabase::QuoteIdentifier(destTable);
  const QString key = TDatabase::QuoteIdentifier(destFields.front().name);
  // With no field in common the column list would be empty, which SQL does not accept, hence
  // DEFAULT VALUES. Two shared fields give "(a,b) VALUES (?,?)".
  const QString sql =
      columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(target, key)
                        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                              .arg(target, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')), key);
  QSqlQuery q = to->Run(sql, values);
  // 0 means that the insert returned no row.
  const int result = q.next() ? q.value(0).toInt() : 0;
  q.finish();
  return result;
}
QSet<QString> TemplateNames(TDatabase* database, const QString& tableName) {
  const QString table = TDatabase::QuoteIdentifier(database->FindTable(tableName));
  QSqlQuery q = database->Run(
      QStringLiteral("SELECT \"Name\" FROM %1 WHERE \"Name\" IS NOT NULL AND \"TemplateID\" > 0").arg(table));
  QSet<QString> names;
  while (q.next()) names.insert(q.value(0).toString());
  q.finish();
  return names;
}

}  // namespace nv::quillon
