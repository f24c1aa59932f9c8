/*
 * Reads and writes the measurement tables over one connection, with values bound as parameters.
 * Fields for a new or changed row pass through ColumnValues, which matches their names to the
 * table's columns and converts each value with Bound before a statement is built. Work runs inside
 * Attempt, so what is thrown there, also by the helpers, reaches the caller as a failed result. No
 * operation here opens a transaction of its own: one that takes several statements is all or
 * nothing only inside a transaction the caller got from Begin. The static list methods touch no
 * connection and only build query text for a view.
 */
#include "measurementdb/measurementrepository.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QSqlQuery>
#include <QStringList>
#include <cmath>

#include "measurementdb/datasetreader.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "platform/fielddef.h"
#include "platform/filterexpr.h"
#include "readers/measurementsink.h"

namespace nv {

namespace {

// A field's value as the column stores it: a text converted by the column's
// type, flags as 1 or 0, dates as ISO text, numbers of a Float column as doubles.
QVariant Bound(const TFieldValue& value, const TFieldDef& column) {
  QVariant v = value.Value;
  if (value.Text) {
    const QString text = v.toString();
    // An empty text becomes NULL in a column of any type, strings included, so clearing a field
    // and never filling it are stored alike.
    if (text.isEmpty()) return {};
    // Only a String column with a declared size cuts its text: with size 4, "abcdef" is stored as
    // "abcd". Other string types, blobs and columns of unknown type take the text whole.
    if (IsStringType(column.type) || column.type == TFieldType::Unknown || column.type == TFieldType::Blob)
      return column.size > 0 && column.type == TFieldType::String ? text.left(column.size) : text;
    // A text the column's type cannot take comes back invalid and throws. ColumnValues runs before
    // the statement is built, so nothing of the row has been written by then.
    v = ConvertForField(text, column.type);
    if (!v.isValid())
      throw EDatabaseError(
          QStringLiteral("'%1' is not a valid value for the field '%2'").arg(text, column.name));
  }
  // Null values of every type are reduced to a plain empty variant, which binds as NULL.
  if (!v.isValid() || v.isNull()) return {};
  // This test comes before the Float one, so a flag is bound as the integer 1 or 0 whatever the
  // column's type.
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
  if (v.typeId() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
  // An integer 3 given for a Float column is bound as 3.0. A string not marked as Text is left as
  // it is, without conversion.
  if (column.type == TFieldType::Float && v.typeId() != QMetaType::QString) return v.toDouble();
  return v;
}

// The columns and bound values of fields for a table: each name one of its
// columns (as the table spells it), the last value of a name given twice.
struct TColumnValues {
  // The two lists run in parallel: values[i] belongs to columns[i], and callers build one
  // placeholder per column in this order.
  QStringList columns;
  QVariantList values;
};

// Names are matched without regard to case, so "name" and "NAME" are one column; a name that
// matches none throws instead of being dropped. Empty fields give an empty result, which callers
// must handle, since neither INSERT nor UPDATE can be written with an empty column list.
TColumnValues ColumnValues(TDatabase& db, const QString& table, const TFieldValues& fields) {
  // Must stay alive through the loop, as `column` points into it.
  const std::vector<TFieldDef> defs = db.TableFields(table);
  TColumnValues out;
  for (const TFieldValue& f : fields) {
    const TFieldDef* column = nullptr;
    for (const TFieldDef& d : defs)
      if (d.name.compare(f.Name, Qt::CaseInsensitive) == 0) column = &d;
    if (!column) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(f.Name));
    const QVariant value = Bound(f, *column);
    // Looked up by the table's spelling, so a repeated field is found even when its case differs.
    // Name=A, Type=B, name=C gives the columns Name, Type with the values C, B: the first position
    // stays, the last value wins, and no column appears twice in the statement.
    const qsizetype at = out.columns.indexOf(column->name);
    if (at >= 0) {
      out.values[at] = value;
    } else {
      out.columns << column->name;
      out.values << value;
    }
  }
  return out;
}

// The data sets with their guest's and sample's columns.
const char* const DataSetListSelect =
    "SELECT DISTINCT DataSets.*, Guests.Guest, Guests.Organization, Guests.Address, Samples.Sample FROM "
    "DataSets LEFT OUTER JOIN Guests ON (Guests.GuestID = DataSets.GuestID) LEFT OUTER JOIN Samples ON "
    "(Samples.SampleID = DataSets.SampleID)";

// A name that may follow ORDER BY: a column, optionally qualified by its table.
bool IsSortField(const QString& name) {
  // A sort column cannot be bound as a parameter and is pasted into the SQL, so this pattern must
  // match the whole name. "Guests.Guest" passes; "Name DESC", "Name, Type" and an empty name do
  // not.
  static const QRegularExpression pattern(
      QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
  return pattern.match(name).hasMatch();
}

// The leading space lets the result be appended directly to a column name.
QString Descending(bool descending) { return descending ? QStringLiteral(" DESC") : QString(); }

// Expects the key in the query's first column and keeps the order of the rows; no rows give an
// empty list.
std::vector<int> Keys(QSqlQuery& q) {
  std::vector<int> keys;
  while (q.next()) keys.push_back(q.value(0).toInt());
  return keys;
}

}  // namespace

TMeasurementRepository::TMeasurementRepository() : database_(std::make_unique<TDatabase>()) {}

// Defined here, where TDatabase is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
TMeasurementRepository::~TMeasurementRepository() { database_->Close(); }

TDbStatus TMeasurementRepository::Open(const QString& alias) {
  return Attempt([&] {
    // The earlier connection is closed before the new one is tried, so after a failure the
    // repository does not fall back to the database it had open.
    database_->Close();
    database_->SetAliasName(alias);
    database_->Open();
  });
}

TDbStatus TMeasurementRepository::OpenAt(const QString& location) {
  return Attempt([&] {
    database_->Close();
    database_->SetDirectory(location);
    database_->Open();
  });
}

void TMeasurementRepository::Close() { database_->Close(); }

// Not wrapped in Attempt: a failure to begin reaches the caller as an exception, not as a status.
std::unique_ptr<TTransaction> TMeasurementRepository::Begin() {
  return std::make_unique<TTransaction>(*database_);
}

// ---------------------------------------------------------------- data sets

TDbResult<TMeasuredDataSet> TMeasurementRepository::DataSet(long long dataSetID) const {
  return Attempt([&] { return ReadMeasuredDataSet(*database_, dataSetID); });
}

TDbResult<TFieldValues> TMeasurementRepository::DataSetFields(int dataSetID) const {
  return Attempt([&] {
    QSqlQuery q = database_->Run(QStringLiteral("SELECT * FROM DataSets WHERE DataSetID = ?"), {dataSetID});
    if (!q.next())
      throw EDBEngineError(ecRecordNotFound,
                           QStringLiteral("Data set with ID = %1 is not found.").arg(dataSetID));
    TFieldValues fields;
    // The table's definition gives the order of the fields, and each value is fetched by name, so
    // the result does not depend on the order of the SELECT. Leaving out the key lets the fields
    // go straight to AppendDataSet, where the copy gets a key of its own.
    const std::vector<TFieldDef> defs = database_->TableFields(QStringLiteral("DataSets"));
    for (const TFieldDef& d : defs)
      if (d.name.compare(QLatin1String("DataSetID"), Qt::CaseInsensitive) != 0)
        fields.push_back({d.name, q.value(d.name)});
    return fields;
  });
}

TDbResult<int> TMeasurementRepository::Append(const char* table, const TFieldValues& fields) {
  return Attempt([&] {
    const QString name = QLatin1String(table);
    // Names and values are checked before any SQL runs, so a bad field leaves the table untouched.
    const TColumnValues row = ColumnValues(*database_, name, fields);
    QString sql = QStringLiteral("INSERT INTO ") + TDatabase::QuoteIdentifier(name);
    if (row.columns.isEmpty()) {
      // With no fields the row consists of the column defaults; SQLite does not accept an empty
      // column list with empty VALUES.
      sql += QStringLiteral(" DEFAULT VALUES");
    } else {
      QStringList quoted;
      for (const QString& c : row.columns) quoted << TDatabase::QuoteIdentifier(c);
      // One question mark is written per column, so two columns give VALUES (?, ?), bound in the
      // order of row.values.
      sql += QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
             QStringList(row.columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
             QLatin1Char(')');
    }
    database_->Execute(sql, row.values);
    // Read directly after the insert, because the next insert on this connection would replace the
    // value.
    return LastAppendedID().Take();
  });
}

// SQLite keeps this value per connection and not per table, so it must be read before anything
// else is inserted. It is 0 while the connection has inserted nothing.
TDbResult<int> TMeasurementRepository::LastAppendedID() const {
  return Attempt(
      [&] { return database_->ExecuteScalar(QStringLiteral("SELECT last_insert_rowid()")).toInt(); });
}

TDbResult<int> TMeasurementRepository::AppendDataSet(const TFieldValues& fields) {
  return Append("DataSets", fields);
}

TDbStatus TMeasurementRepository::UpdateDataSet(int dataSetID, const TFieldValues& fields) {
  return Attempt([&] {
    const TColumnValues row = ColumnValues(*database_, QStringLiteral("DataSets"), fields);
    // Without fields there is nothing to set and the call succeeds, without checking that the data
    // set exists.
    if (row.columns.isEmpty()) return;
    QStringList sets;
    for (const QString& c : row.columns) sets << TDatabase::QuoteIdentifier(c) + QStringLiteral(" = ?");
    QVariantList values = row.values;
    // The key goes last because its placeholder follows those of the SET list: for Name and Type
    // the bound values are name, type, dataSetID.
    values << dataSetID;
    // No row touched means the key does not exist, which is reported as a failure and not passed
    // over.
    if (database_->Execute(QStringLiteral("UPDATE DataSets SET ") + sets.join(QStringLiteral(", ")) +
                               QStringLiteral(" WHERE DataSetID = ?"),
                           values) == 0)
      throw EDBEngineError(ecRecordNotFound,
                           QStringLiteral("Data set with ID = %1 is not found.").arg(dataSetID));
  });
}

TDbResult<std::vector<TDataSetSummary>> TMeasurementRepository::DataSetSummaries(bool polarized) const {
  return Attempt([&] {
    // The selected columns stand in the order of TDataSetSummary's members, which are filled by
    // position: change both together. A data set whose IsPolarization is NULL matches neither
    // value and appears in neither list.
    QSqlQuery q = database_->Run(
        QStringLiteral("SELECT DataSetID, Name, ObservDate, IsPolarization, GroupName, Type FROM DataSets "
                       "WHERE IsPolarization = ? ORDER BY DataSetID"),
        {polarized});
    // Only the first ten characters of the date, yyyy-MM-dd, are parsed, so a time after it does
    // no harm; a NULL date gives an empty text and so an invalid QDate.
    std::vector<TDataSetSummary> rows;
    while (q.next())
      rows.push_back({q.value(0).toInt(), q.value(1).toString(),
                      QDate::fromString(q.value(2).toString().left(10), Qt::ISODate), q.value(3).toBool(),
                      q.value(4).toString(), q.value(5).toString()});
    return rows;
  });
}

TDbResult<std::vector<int>> TMeasurementRepository::DataSetIDsOf(const QString& selection) const {
  return Attempt([&] {
    // The condition comes from the filter grammar: the ids are bound, never pasted.
    const TFilterSql condition = FilterToSql(
        selection, {{QStringLiteral("DataSetID"), TFieldType::Integer, QStringLiteral("DataSetID")}}, 0,
        database_->IsServer());
    QSqlQuery q = database_->Run(QStringLiteral("SELECT DataSetID FROM DataSets WHERE ") + condition.where +
                                     QStringLiteral(" ORDER BY DataSetID"),
                                 condition.params);
    return Keys(q);
  });
}

TDbStatus TMeasurementRepository::DetachDataSet(int dataSetID) {
  return Attempt([&] {
    // The table names are constants, so pasting them is sound; the key is bound. A data set
    // without such rows is no failure.
    for (const char* table : {"Parameters", "ExtParameters", "Relation"})
      database_->Execute(QStringLiteral("DELETE FROM %1 WHERE DataSetID = ?").arg(QLatin1String(table)),
                         {dataSetID});
  });
}

QString TMeasurementRepository::DataSetListSql(const QString& orderBy, bool descending) {
  if (orderBy.isEmpty()) return QLatin1String(DataSetListSelect);
  // An empty text means the order was refused, so callers have to test for it before they run the
  // query.
  if (!IsSortField(orderBy)) return {};
  return QLatin1String(DataSetListSelect) + QStringLiteral(" ORDER BY ") + orderBy + Descending(descending);
}

QString TMeasurementRepository::DataSetListByParameterSql(bool external, bool descending) {
  // The outer join with the IS NULL test also keeps data sets for which no parameter row was
  // joined; their P.Value is NULL. :PName stays in the text for the view to bind.
  return QLatin1String(DataSetListSelect) + QStringLiteral(" LEFT OUTER JOIN ") +
         (external ? QStringLiteral("ExtParameters") : QStringLiteral("Parameters")) +
         QStringLiteral(
             " P ON (P.DataSetID = DataSets.DataSetID) WHERE (P.Name = :PName OR P.Name IS "
             "NULL) ORDER BY P.Value") +
         Descending(descending);
}

QString TMeasurementRepository::DataSetListByKeySql(int dataSetID) {
  QString sql = QLatin1String(DataSetListSelect);
  // The key is an int turned into digits, so it can be pasted without binding.
  if (dataSetID != 0) sql += QStringLiteral(" WHERE DataSets.DataSetID=") + QString::number(dataSetID);
  return sql + QStringLiteral(" ORDER BY DataSetID");
}

// ---------------------------------------------------------------- stored files and links

TDbResult<int> TMeasurementRepository::FindStoredFile(const QString& fileName, const QString& type) const {
  return Attempt([&] {
    // MIN yields one row even when no file matches; its value is then NULL, which toInt turns into
    // the 0 that stands for none.
    return database_
        ->ExecuteScalar(
            QStringLiteral("SELECT MIN(ObservationID) FROM Observations WHERE FileName = ? AND Type = ?"),
            {fileName, type})
        .toInt();
  });
}

TDbResult<int> TMeasurementRepository::AppendFile(const TFieldValues& fields) {
  return Append("Observations", fields);
}

TDbResult<int> TMeasurementRepository::AppendObservation(const TObservationRecord& r) {
  const auto text = [](const std::string& s) { return QVariant(QString::fromStdString(s)); };
  // These three columns are written for each observation; the optional ones below are added only
  // when the record holds a value, so the others get the column's default and not an explicit
  // NULL.
  TFieldValues fields = {{QStringLiteral("FileName"), text(r.FileName)},
                         {QStringLiteral("NumChannels"), r.NumChannels},
                         {QStringLiteral("File"), text(r.File)}};
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"FilesGroupName", &r.FilesGroupName},
      {"Type", &r.Type},
      {"Polarization", &r.Polarization},
      {"Range", &r.Range}};
  // `value` points to an optional: *value tests whether it is set, and **value is its content.
  for (const auto& [name, value] : texts)
    if (*value) fields.push_back({QLatin1String(name), text(**value)});
  const std::pair<const char*, const std::optional<double>*> numbers[] = {
      {"StartTime", &r.StartTime}, {"DetectionRate", &r.DetectionRate}, {"Duration", &r.Duration}};
  for (const auto& [name, value] : numbers)
    if (*value) fields.push_back({QLatin1String(name), **value});
  return AppendFile(fields);
}

// Inserts without looking for an existing link; a caller that may link a file twice asks IsLinked
// first.
TDbStatus TMeasurementRepository::Link(int dataSetID, int observationID) {
  return Attempt([&] {
    database_->Execute(QStringLiteral("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, ?)"),
                       {dataSetID, observationID});
  });
}

// Removes every row of this pair; a pair that is not linked is no failure.
TDbStatus TMeasurementRepository::Unlink(int dataSetID, int observationID) {
  return Attempt([&] {
    database_->Execute(QStringLiteral("DELETE FROM Relation WHERE DataSetID = ? AND ObservationID = ?"),
                       {dataSetID, observationID});
  });
}

TDbResult<bool> TMeasurementRepository::HasFiles(int dataSetID) const {
  return Attempt([&] {
    return database_
               ->ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM Relation WHERE DataSetID = ?"),
                               {dataSetID})
               .toInt() > 0;
  });
}

TDbResult<std::vector<int>> TMeasurementRepository::LinkedFileIDs(int dataSetID) const {
  return Attempt([&] {
    // Reads Relation alone, whereas LinkedFiles joins the files themselves and so returns only
    // links whose file is stored.
    QSqlQuery q = database_->Run(
        QStringLiteral("SELECT ObservationID FROM Relation WHERE DataSetID = ? ORDER BY ObservationID"),
        {dataSetID});
    return Keys(q);
  });
}

TDbResult<std::vector<TFieldValues>> TMeasurementRepository::LinkedFiles(int dataSetID) const {
  return Attempt([&] {
    QSqlQuery q = database_->Run(
        QStringLiteral("SELECT o.* FROM Observations o JOIN Relation r ON r.ObservationID = o.ObservationID "
                       "WHERE r.DataSetID = ? ORDER BY o.ObservationID"),
        {dataSetID});
    std::vector<TFieldValues> files;
    while (q.next()) {
      const QSqlRecord record = q.record();
      TFieldValues file;
      // The key is dropped so that the fields can be given to AppendFile as a new file.
      for (int i = 0; i < record.count(); ++i)
        if (record.fieldName(i).compare(QLatin1String("ObservationID"), Qt::CaseInsensitive) != 0)
          file.push_back({record.fieldName(i), q.value(i)});
      files.push_back(std::move(file));
    }
    return files;
  });
}

TDbResult<int> TMeasurementRepository::FirstDataSetOf(int observationID) const {
  return Attempt([&] {
    QSqlQuery q = database_->Run(
        QStringLiteral("SELECT DISTINCT DataSetID FROM Relation WHERE ObservationID = ? ORDER BY DataSetID"),
        {observationID});
    // The rows come in key order, so the first one holds the lowest DataSetID.
    return q.next() ? q.value(0).toInt() : 0;
  });
}

// Looks for no links itself: a refusal comes from the statement. The number of deleted rows is not
// examined, so a key that does not exist succeeds, unlike in UpdateDataSet.
TDbStatus TMeasurementRepository::DeleteFile(int observationID) {
  return Attempt([&] {
    database_->Execute(QStringLiteral("DELETE FROM Observations WHERE ObservationID = ?"), {observationID});
  });
}

TDbResult<bool> TMeasurementRepository::IsLinked(int dataSetID, int observationID) const {
  return Attempt([&] {
    return database_
               ->ExecuteScalar(
                   QStringLiteral("SELECT COUNT(*) FROM Relation WHERE DataSetID = ? AND ObservationID = ?"),
                   {dataSetID, observationID})
               .toInt() > 0;
  });
}

TDbResult<std::vector<std::pair<int, QString>>> TMeasurementRepository::FileTypes(
    const std::vector<int>& observationIDs) const {
  return Attempt([&] {
    std::vector<std::pair<int, QString>> types;
    // Returns before the query, which would otherwise hold an empty IN list.
    if (observationIDs.empty()) return types;
    QVariantList ids;
    for (const int id : observationIDs) ids << id;
    // The result follows the table and not the argument: for the ids 7, 3, 7 the list is (?,?,?)
    // and the rows are 3 and 7. Ids without a file are missing, so match the pairs by id, never by
    // position.
    QSqlQuery q = database_->Run(
        QStringLiteral("SELECT ObservationID, Type FROM Observations WHERE ObservationID IN (") +
            QStringList(ids.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
            QStringLiteral(") ORDER BY ObservationID"),
        ids);
    while (q.next()) types.emplace_back(q.value(0).toInt(), q.value(1).toString());
    return types;
  });
}

// ---------------------------------------------------------------- parameters

TDbResult<bool> TMeasurementRepository::HasParameters(int dataSetID) const {
  return Attempt([&] {
    // The two counts are added, so a parameter of either kind is enough; the key is bound once for
    // each subquery.
    return database_
               ->ExecuteScalar(
                   QStringLiteral("SELECT (SELECT COUNT(*) FROM Parameters WHERE DataSetID = ?) + "
                                  "(SELECT COUNT(*) FROM ExtParameters WHERE DataSetID = ?)"),
                   {dataSetID, dataSetID})
               .toInt() > 0;
  });
}

TDbStatus TMeasurementRepository::CopyParameters(int fromDataSetID, int toDataSetID) {
  return Attempt([&] {
    // Rows are added to those the target already has; nothing is replaced, so copying twice
    // doubles them. The order by ParameterID inserts the copies in the sequence of the originals.
    for (const char* table : {"Parameters", "ExtParameters"})
      database_->Execute(
          QStringLiteral("INSERT INTO %1 (DataSetID, Name, Value) SELECT ?, Name, Value FROM %1 "
                         "WHERE DataSetID = ? ORDER BY ParameterID")
              .arg(QLatin1String(table)),
          {toDataSetID, fromDataSetID});
  });
}

// An external parameter's name is one of the names in PNames: the grids show
// it through that list, and a name missing there shows as an empty cell.
void TMeasurementRepository::KeepParameterName(const QString& name) {
  // The name is added only when absent, so using it again does not list it twice. This method
  // throws instead of returning a status and must be called from inside an Attempt.
  if (database_->ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM PNames WHERE Name = ?"), {name})
          .toInt() == 0)
    database_->Execute(QStringLiteral("INSERT INTO PNames (Name) VALUES (?)"), {name});
}

TDbStatus TMeasurementRepository::AddParameter(int dataSetID, const TParameterValue& parameter) {
  return Attempt([&] {
    // Whether Number is set decides the table: without it the text goes to Parameters and PNames
    // is left alone. Either way a new row is added, even when the data set has one of this name;
    // SetExternalParameter is the call that changes an existing value.
    if (!parameter.Number) {
      database_->Execute(QStringLiteral("INSERT INTO Parameters (DataSetID, Name, Value) VALUES (?, ?, ?)"),
                         {dataSetID, parameter.Name, parameter.Text});
      return;
    }
    KeepParameterName(parameter.Name);
    database_->Execute(QStringLiteral("INSERT INTO ExtParameters (DataSetID, Name, Value) VALUES (?, ?, ?)"),
                       {dataSetID, parameter.Name, *parameter.Number});
  });
}

TDbStatus TMeasurementRepository::SetExternalParameter(int dataSetID, const QString& name, double value) {
  return Attempt([&] {
    // Updating first tells whether the parameter exists: every row of this name takes the value,
    // and only a count of 0 leads to the insert.
    if (database_->Execute(
            QStringLiteral("UPDATE ExtParameters SET Value = ? WHERE DataSetID = ? AND Name = ?"),
            {value, dataSetID, name}) == 0) {
      KeepParameterName(name);
      database_->Execute(
          QStringLiteral("INSERT INTO ExtParameters (DataSetID, Name, Value) VALUES (?, ?, ?)"),
          {dataSetID, name, value});
    }
  });
}

// The name stays in PNames, since other data sets may still use it. Removing a parameter that is
// not there succeeds.
TDbStatus TMeasurementRepository::RemoveExternalParameter(int dataSetID, const QString& name) {
  return Attempt([&] {
    database_->Execute(QStringLiteral("DELETE FROM ExtParameters WHERE DataSetID = ? AND Name = ?"),
                       {dataSetID, name});
  });
}

}  // namespace nv
