/*
 * Rewrites a query's ORDER BY clause and reopens it, and reports engine errors in a box.
 * SortQueries first has SortTerm check the field and quote it, so a refused field leaves the
 * statement untouched; only then does it close the query, set the new text and open it. Failures
 * that arrive as EDatabaseError end up in the library error state instead of reaching the caller.
 */
#include "platform/querysort.h"

#include "platform/database.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv {

namespace {

const char kRoutine[] = "SortQueries";

// The quoted sort term for the field, or throws EDatabaseError when the field or
// the table is not there.
QString SortTerm(TQuery* query, const QString& field, const QString& tableName, const QString& text) {
  TDatabase* db = query->Database();
  if (!db) throw EDatabaseError(QStringLiteral("The query has no database"));
  if (!db->Connected()) db->Open();
  if (field == QLatin1String("Value")) {
    QString table = tableName;
    if (table.isEmpty()) {
      // The search is case-sensitive, and 5 skips "FROM" and the character after it. In "SELECT *
      // FROM Parts WHERE x" from is 9, the rest is "Parts WHERE x", and the table is "Parts".
      const qsizetype from = text.indexOf(QLatin1String("FROM"));
      QString rest = from >= 0 ? text.mid(from + 5).trimmed() : QString();
      const qsizetype blank = rest.indexOf(QLatin1Char(' '));
      table = blank >= 0 ? rest.left(blank) : rest;
    }
    const QString stored = db->FindTable(table);
    if (stored.isEmpty()) throw EDatabaseError(QStringLiteral("Table '%1' does not exist").arg(table));
    bool hasValue = false;
    for (const TFieldDef& d : db->TableFields(stored))
      hasValue = hasValue || d.name == QLatin1String("Value");
    if (!hasValue)
      throw EDatabaseError(QStringLiteral("Field 'Value' not found in the table '%1'").arg(stored));
    return TDatabase::QuoteIdentifier(stored) + QStringLiteral(".\"Value\"");
  }
  QString found;
  // An open query can be asked for its own fields; for a closed one the database works out the
  // columns from the statement. Either way the term uses the column's own spelling, not the
  // caller's.
  if (query->Active()) {
    if (const TField* f = query->FindField(field)) found = f->FieldName();
  } else {
    for (const TFieldDef& d : db->StatementFields(text))
      if (d.name.compare(field, Qt::CaseInsensitive) == 0) found = d.name;
  }
  if (found.isEmpty()) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field));
  return TDatabase::QuoteIdentifier(found);
}

}  // namespace

void SortQueries(TQuery* query, const QString& fieldName, const QString& tableName, bool descending) {
  LibErrorEnter(kRoutine);
  const QString previous = query->SQL().trimmed();
  if (!previous.contains(QLatin1String("SELECT "))) return;
  QString term;
  try {
    term = SortTerm(query, fieldName, tableName, previous);
  } catch (const EDatabaseError& e) {
    LibErrorSet(140, kRoutine, e.Message().toStdString());
    return;
  }
  QString text;
  const qsizetype orderBy = previous.indexOf(QLatin1String("ORDER BY"));
  // 9 covers "ORDER BY" and the blank after it. In "SELECT * FROM Parts ORDER BY Name" the clause
  // starts at 20, so the first 29 characters stay and the term replaces "Name".
  if (orderBy >= 0)
    text = previous.left(orderBy + 9) + term;
  else
    text = previous + QStringLiteral(" ORDER BY ") + term;
  if (descending) text += QStringLiteral(" DESC");

  // Read before Close, while the current record can still be reached. firstField stays empty for a
  // closed or empty query, which skips the search below.
  QVariant remembered;
  QString firstField;
  if (query->Active() && !query->IsEmpty() && query->FieldCount() > 0) {
    firstField = query->Fields()[0]->FieldName();
    remembered = query->Fields()[0]->Value();
  }
  query->DisableControls();
  try {
    query->Close();
    query->SetSQL(text);
    query->Open();
    if (!firstField.isEmpty() && !query->IsEmpty()) {
      const TField* first = query->FindField(firstField);
      // If several records share this value, the one found need not be the one that was current.
      if (first && first->Value() != remembered) query->Locate(firstField, remembered);
    }
    query->EnableControls();
    LibErrorSet(0, kRoutine);
  } catch (const EDatabaseError& e) {
    // Recorded before the old statement is reopened, so the reason kept is that of the new
    // statement.
    LibErrorSet(140, kRoutine, e.Message().toStdString());
    query->Close();
    query->SetSQL(previous);
    try {
      query->Open();
    } catch (const EDatabaseError&) {
      // The previous statement worked before; a second failure leaves it closed
      // with the error state already telling the caller.
    }
    query->EnableControls();
  }
}

int CheckBDEResult(int result) {
  if (result == 0) return 0;
  const TEngineErrorInfo info = LastEngineError();
  QString text;
  // The last engine error may belong to another call; its message and context are used only when
  // its code matches result.
  if (info.code == result) {
    text = QStringLiteral("  ERROR ") + info.message;
    for (const QString& line : info.context)
      if (!line.isEmpty()) text += QStringLiteral("\r\n    ") + line;
  } else {
    text = QStringLiteral("  ERROR ") + EngineErrorString(result);
  }
  Host().MessageBox(text.toStdString(), "BDE Error", mkWarning, false);
  return result;
}

}  // namespace nv
