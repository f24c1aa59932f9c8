/*
 * Keeps the rows of a table or query in memory and gives the program a cursor, an edit buffer and
 * events over them. Open asks Describe for the source, matches the fields to its columns, builds a
 * SELECT and reads the rows; navigation and field access then work on that buffer. Edit and Insert
 * change one buffered row, Post writes it and reads it back, and Cancel restores it. A data set
 * can follow the key values of a master, and on a server it locks the row it edits and takes in
 * changes by others once it is browsing.
 */
#include "platform/dataset.h"

#include "platform/serverdialect.h"
#include "syslib/numtext.h"

#include <QDateTime>
#include <QLocale>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace nv {

namespace {

QString Q(const QString& name) { return TDatabase::QuoteIdentifier(name); }

// Field lists are separated by semicolons: "Name; City;" gives Name and City, as empty parts are
// skipped and blanks around a name are trimmed.
QStringList SplitFields(const QString& fields) {
  QStringList list;
  for (const QString& f : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) list << f.trimmed();
  return list;
}

// Values as the layer keeps them whatever the engine: dates and times as ISO
// texts, truth values and unsigned counts as integers.
QVariant Normalize(const QVariant& v) {
  // A typed null from the driver becomes an invalid QVariant, so later code finds one kind of null
  // whatever the column type.
  if (!v.isValid() || v.isNull()) return {};
  switch (v.typeId()) {
    case QMetaType::QDate:
      return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
      return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime:
      return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    case QMetaType::Bool:
      return v.toBool() ? 1LL : 0LL;
    case QMetaType::ULongLong:
    case QMetaType::UInt:
      return v.toLongLong();
    default:
      return v;
  }
}

// A bound value for the engine: the server's 0/1 columns take numbers.
QVariant BoundValue(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
  return v;
}

// The refusal of an edit of a row another client changed, naming who did
// when the server told.
[[noreturn]] void RefuseChangedRow(const TDatabase& db, const QString& table) {
  const QString user = db.LastChangedBy(table);
  throw MakeBusyError(user.isEmpty() ? QStringLiteral("another user") : user,
                      {QStringLiteral("Table: ") + table});
}

// Prepares a statement of the layer for the database's engine.
void PrepareFor(TDatabase& db, QSqlQuery& q, const QString& sql, const QStringList& context,
                bool deleting = false) {
  // Forward-only spares the driver from keeping rows already passed, since the rows are copied
  // into the data set's own buffer; a server query stays scrollable.
  q.setForwardOnly(!db.IsServer());
  if (q.prepare(db.EngineSql(sql))) return;
  // Asked first, so that a broken connection leaves as EConnectionLost and not as an ordinary
  // engine error.
  db.ThrowIfLost(q.lastError());
  throw MakeEngineError(q.lastError(), context, deleting);
}

// Brings a value into the stored form of a field kind.
QVariant StoredForm(const QVariant& v, TFieldType type) {
  if (!v.isValid() || v.isNull()) return {};
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool() ? 1 : 0;
    case QMetaType::QDate:
      return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
      return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime:
      return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    default:
      break;
  }
  // Text is not converted here, not even for a Float field: SetAsString and Matches convert it
  // beforehand and refuse what does not fit. A number of another type becomes a double, so 3 is
  // kept as 3.0.
  if (type == TFieldType::Float && v.typeId() != QMetaType::QString) return v.toDouble();
  if (IsIntegerType(type) && (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::UInt ||
                              v.typeId() == QMetaType::Long || v.typeId() == QMetaType::LongLong))
    return v.toLongLong();
  return v;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, so
// 0.1 gives "0.1" and not a long tail of digits. The decimal separator is a point in any locale,
// and 64 bytes hold the longest such text.
QString DoubleText(double d) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
  return QString::fromLatin1(buffer, r.ptr - buffer);
}

// Two nulls are equal, and a null differs from any value. Two non-text values compare as doubles,
// so the integer 1 equals 1.0. As soon as one side is text both compare as text: "1" equals the
// integer 1, but "01" does not. Row ids, changed columns and master links are all compared this
// way.
bool ValuesEqual(const QVariant& a, const QVariant& b) {
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  const bool aNum = a.typeId() != QMetaType::QString && a.typeId() != QMetaType::QByteArray;
  const bool bNum = b.typeId() != QMetaType::QString && b.typeId() != QMetaType::QByteArray;
  if (aNum && bNum) return a.toDouble() == b.toDouble();
  return a.toString() == b.toString();
}

[[noreturn]] void NotEditing() { throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode")); }

}  // namespace

// ---------------------------------------------------------------- TField

QVariant TField::Value() const { return data_set_->CurrentValue(const_cast<TField&>(*this)); }

void TField::SetValue(const QVariant& value) { data_set_->SetCurrentValue(*this, value); }

// During an edit this is the copy Edit took before the first change. A new row has no old value
// and gives null; in other states the old value is the present one.
QVariant TField::OldValue() const {
  if (data_set_->state_ == TDataSetState::Edit &&
      index_ < static_cast<int>(data_set_->saved_row_.values.size()))
    return data_set_->saved_row_.values[index_];
  if (data_set_->state_ == TDataSetState::Insert) return {};
  return Value();
}

// Gives a text independent of the locale, unlike DisplayTextOf. Null reads as the empty text, and
// SetAsString turns the empty text back into null, so copying a field through its text keeps
// nulls.
QString TField::AsString() const {
  const QVariant v = Value();
  if (v.isNull()) return {};
  switch (def_.type) {
    case TFieldType::Float:
      return DoubleText(v.toDouble());
    case TFieldType::Boolean:
      return v.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
    default:
      break;
  }
  if (v.typeId() == QMetaType::Double) return DoubleText(v.toDouble());
  return v.toString();
}

void TField::SetAsString(const QString& text) {
  if (text.isEmpty()) {
    SetValue(QVariant());
    return;
  }
  if (IsStringType(def_.type) || def_.type == TFieldType::Unknown || def_.type == TFieldType::Blob) {
    // Only a String field with a declared size is cut: with size 3, "abcd" is stored as "abc".
    // Other text kinds keep the whole text.
    SetValue(def_.size > 0 && def_.type == TFieldType::String ? text.left(def_.size) : text);
    return;
  }
  // An invalid result means the text does not fit the field type. The throw comes before SetValue,
  // so the buffer keeps its earlier value.
  const QVariant v = ConvertForField(text, def_.type);
  if (!v.isValid())
    throw EDatabaseError(QStringLiteral("'%1' is not a valid value for the field '%2'").arg(text, def_.name));
  SetValue(v);
}

// Null reads as 0 and a stored 2.6 as 3, since doubles are rounded to the nearest integer. Text,
// which an expression column may deliver, goes through the same conversion as typed input and
// throws when it is no integer.
int TField::AsInteger() const {
  const QVariant v = Value();
  if (v.isNull()) return 0;
  if (v.typeId() == QMetaType::Double) return static_cast<int>(qRound64(v.toDouble()));
  if (v.typeId() == QMetaType::QString) {
    const QVariant c = ConvertForField(v.toString(), TFieldType::Integer);
    if (!c.isValid())
      throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
    return c.toInt();
  }
  return v.toInt();
}

double TField::AsFloat() const {
  const QVariant v = Value();
  if (v.isNull()) return 0.0;
  if (v.typeId() == QMetaType::QString) {
    const QVariant c = ConvertForField(v.toString(), TFieldType::Float);
    if (!c.isValid())
      throw EDatabaseError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
    return c.toDouble();
  }
  return v.toDouble();
}

// Text counts as true when its first letter is T or Y in either case, so "yes" and "True" are true
// and an empty text is false. Other values are true when they are not zero, and null is false.
bool TField::AsBoolean() const {
  const QVariant v = Value();
  if (v.isNull()) return false;
  if (v.typeId() == QMetaType::QString) {
    const QString t = v.toString();
    return !t.isEmpty() && QStringLiteral("TtYy").contains(t[0]);
  }
  return v.toLongLong() != 0;
}

// The stored form is ISO text, so the first ten characters hold the date: "2024-03-05T10:30:00"
// gives 5 March 2024. Text that does not parse gives an invalid date, as null does.
QDate TField::AsDate() const {
  const QVariant v = Value();
  if (v.isNull()) return {};
  return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

// An invalid date clears the field to null; a valid one becomes ISO text in StoredForm.
void TField::SetAsDate(const QDate& date) { SetValue(date.isValid() ? QVariant(date) : QVariant()); }

// The first rule that fits decides: a number shown as date and time, then a number with a display
// format, then the form of the field type in the user's locale. It takes the value as an argument
// and leaves the row buffer alone.
QString TField::DisplayTextOf(const QVariant& v) const {
  if (v.isNull()) return {};
  const QLocale locale;
  const bool number = def_.type == TFieldType::Float || def_.type == TFieldType::Integer ||
                      def_.type == TFieldType::SmallInt || v.typeId() == QMetaType::Double;
  if (number && shows_date_time_) {
    const double seconds = v.toDouble();
    // Beyond the years QDateTime holds the number is shown as it is.
    if (std::isfinite(seconds) && std::fabs(seconds) < 1e14) {
      // Rounding down keeps times before 1970 in their own second: -0.5 becomes -1, where a plain
      // cast would give 0.
      const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)));
      return locale.toString(at.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
             at.time().toString(QStringLiteral("HH:mm:ss"));
    }
  }
  if (number && !display_format_.isEmpty())
    return QString::fromStdString(FormatFloat(display_format_.toStdString(), v.toDouble()));
  switch (def_.type) {
    case TFieldType::Float:
      return locale.toString(v.toDouble(), 'g', precision_ > 0 ? precision_ : 15);
    case TFieldType::Boolean:
      return v.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldType::Date: {
      const QDate d = QDate::fromString(v.toString().left(10), Qt::ISODate);
      // A text that is no ISO date is shown as stored, so the user still sees what the column
      // holds.
      return d.isValid() ? locale.toString(d, QLocale::ShortFormat) : v.toString();
    }
    default:
      break;
  }
  if (v.typeId() == QMetaType::Double)
    return locale.toString(v.toDouble(), 'g', precision_ > 0 ? precision_ : 15);
  return v.toString();
}

// Judges one typed character by itself, not the text around it: "--5" passes here character by
// character, and the whole text is judged when SetAsString converts it.
bool TField::IsValidChar(QChar c) const {
  switch (def_.type) {
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::AutoInc:
      return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-');
    case TFieldType::Float:
      return c.isDigit() || QStringLiteral("+-.,eE").contains(c);
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime:
      return c.isDigit() || QStringLiteral("/.-: T").contains(c);
    default:
      return true;
  }
}

// ---------------------------------------------------------------- TDataSet

TDataSet::TDataSet(QObject* parent) : QObject(parent) {}

// Cuts the links in both directions, so the master does not notify a destroyed detail, the details
// do not read a destroyed master, and the database does not close a data set that is gone.
TDataSet::~TDataSet() {
  if (master_) {
    auto& d = master_->details_;
    d.erase(std::remove(d.begin(), d.end(), this), d.end());
  }
  for (TDataSet* detail : details_) detail->master_ = nullptr;
  if (database_) database_->UnregisterDataSet(this);
}

void TDataSet::SetDatabase(TDatabase* database) {
  if (database == database_) return;
  // Closing comes before the pointer changes, because Close frees a row lock and unregisters
  // through the database the data set was opened on.
  Close();
  database_ = database;
}

void TDataSet::CheckInactive(const char* what) const {
  if (Active())
    throw EDatabaseError(QStringLiteral("Cannot change %1 of an open data set").arg(QLatin1String(what)));
}

QStringList TDataSet::FieldNames() const {
  QStringList names;
  for (const TField* f : field_list_) names << f->FieldName();
  return names;
}

// Letter case is ignored and the first match wins. The list is in the order BuildFields makes, so
// a source column is found before a lookup or calculated field of the same name.
TField* TDataSet::FindField(const QString& name) const {
  for (TField* f : field_list_)
    if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f;
  return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
  return f;
}

// Only records the definition; type, size and the stored table name are filled in by BuildFields
// on opening. The key lists pair by position: "A;B" with "X;Y" matches A to X and B to Y.
void TDataSet::AddLookupField(const QString& name, const QString& keyFields, const QString& lookupTable,
                              const QString& lookupKeyFields, const QString& lookupResultField) {
  CheckInactive("the fields");
  auto f = std::make_unique<TField>();
  f->def_.name = name;
  f->lookup_ = true;
  f->data_set_ = this;
  f->key_fields_ = SplitFields(keyFields);
  f->lookup_table_ = lookupTable;
  f->lookup_key_fields_ = SplitFields(lookupKeyFields);
  f->lookup_result_field_ = lookupResultField;
  Q_ASSERT(f->key_fields_.size() == f->lookup_key_fields_.size());
  fields_.push_back(std::move(f));
}

// The field takes no column in the SELECT. Its value is whatever OnCalcFields writes when
// Calculate runs for a row.
void TDataSet::AddCalculatedField(const QString& name, TFieldType type, int size) {
  CheckInactive("the fields");
  auto f = std::make_unique<TField>();
  f->def_.name = name;
  f->def_.type = type;
  f->def_.size = size;
  f->calculated_ = true;
  f->data_set_ = this;
  fields_.push_back(std::move(f));
}

// Existing TField objects are reused by name, so pointers and settings a program holds survive
// closing and opening again. The list is ordered as source columns, lookups, calculated fields,
// and index_ is the place in it, which is also the place in a row's values.
void TDataSet::BuildFields(const TSource& source) {
  field_list_.clear();
  // Each field object is claimed once. When a query returns two columns named ID, the second takes
  // another object instead of overwriting the first.
  std::vector<bool> used(fields_.size(), false);
  for (const TFieldDef& def : source.fields) {
    TField* field = nullptr;
    for (size_t i = 0; i < fields_.size(); ++i) {
      TField* f = fields_[i].get();
      if (!used[i] && !f->calculated_ && !f->lookup_ && f->def_.name == def.name) {
        field = f;
        used[i] = true;
        break;
      }
    }
    if (!field) {
      fields_.push_back(std::make_unique<TField>());
      used.push_back(true);
      field = fields_.back().get();
      field->data_set_ = this;
    }
    const bool required = field->def_.required || def.required;
    // A field that was already required stays required even if the new definition does not ask for
    // it; a newly made field takes the definition's flag. It is worked out before def_ is
    // overwritten, which would lose the old flag.
    const bool keepRequired = field->def_.name == def.name && field->def_.required;
    field->def_ = def;
    field->def_.required = keepRequired ? required : def.required;
    field->index_ = static_cast<int>(field_list_.size());
    field_list_.push_back(field);
  }
  for (auto& f : fields_) {
    if (!f->lookup_) continue;
    const QString table = database_->FindTable(f->lookup_table_);
    if (table.isEmpty())
      throw MakeEngineError(ecTableNotFound,
                            QStringLiteral("Table '%1' does not exist").arg(f->lookup_table_));
    f->lookup_table_ = table;
    const auto defs = database_->TableFields(table);
    auto defOf = [&](const QString& n) -> const TFieldDef* {
      for (const TFieldDef& d : defs)
        if (d.name.compare(n, Qt::CaseInsensitive) == 0) return &d;
      return nullptr;
    };
    const TFieldDef* result = defOf(f->lookup_result_field_);
    if (!result) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(f->lookup_result_field_));
    // Both halves of each key pair are checked here because ColumnSql uses the key field it finds
    // without a null test. Calculated fields are not listed yet at this point, so they cannot
    // serve as lookup keys.
    for (int i = 0; i < f->key_fields_.size(); ++i) {
      if (!defOf(f->lookup_key_fields_[i]) || !FindField(f->key_fields_[i]))
        throw EDatabaseError(QStringLiteral("Invalid lookup definition of the field '%1'").arg(f->def_.name));
    }
    f->def_.type = result->type;
    f->def_.size = result->size;
    f->index_ = static_cast<int>(field_list_.size());
    field_list_.push_back(f.get());
  }
  for (auto& f : fields_) {
    if (!f->calculated_) continue;
    f->index_ = static_cast<int>(field_list_.size());
    field_list_.push_back(f.get());
  }
}

// A lookup becomes a correlated subquery, so filters can use it like a column. For a key CityId
// into City it reads (SELECT "nv_l"."Name" FROM "City" AS "nv_l" WHERE "nv_l"."Id" = "t"."CityId"
// LIMIT 1). No matching row gives null, and LIMIT 1 keeps it to a single value when several match.
QString TDataSet::ColumnSql(const TField& field) const {
  const QString alias = Q(source_.alias);
  if (field.lookup_) {
    QString sql = QStringLiteral("(SELECT \"nv_l\".") + Q(field.lookup_result_field_) +
                  QStringLiteral(" FROM ") + Q(field.lookup_table_) + QStringLiteral(" AS \"nv_l\" WHERE ");
    for (int i = 0; i < field.key_fields_.size(); ++i) {
      if (i > 0) sql += QStringLiteral(" AND ");
      const TField* key = FindField(field.key_fields_[i]);
      sql += QStringLiteral("\"nv_l\".") + Q(field.lookup_key_fields_[i]) + QStringLiteral(" = ") + alias +
             QLatin1Char('.') + Q(key->FieldName());
    }
    return sql + QStringLiteral(" LIMIT 1)");
  }
  return alias + QLatin1Char('.') + Q(field.FieldName());
}

// Calculated fields are left out, as they exist only in memory and the engine could not evaluate
// them.
TFilterSql TDataSet::FilterSql(const QString& text) const {
  std::vector<TFilterColumn> columns;
  for (const TField* f : field_list_)
    if (!f->calculated_) columns.push_back({f->FieldName(), f->DataType(), ColumnSql(*f)});
  return FilterToSql(text, columns, filter_options_, database_ && database_->IsServer());
}

TDataSet::TSelect TDataSet::BuildSelect(const QString& columnsOverride, bool useFilter, bool forceWrap,
                                        const QVariantList& keys) const {
  // The parts of the condition come from the master link, the filter and the row keys, joined with
  // AND. Their parameters carry the prefixes :nv_m, :nv_f and :nv_k with a number, which keeps
  // them apart from one another.
  TSelect s;
  s.names = source_.paramNames;
  s.values = source_.paramValues;
  QStringList where;
  // An empty or closed master yields null values. In SQL nothing equals null, so the detail then
  // shows no rows.
  if (master_) {
    const std::vector<QVariant> values = MasterValues();
    for (int i = 0; i < detail_fields_.size(); ++i) {
      const TField* f = FindField(detail_fields_[i]);
      if (!f) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(detail_fields_[i]));
      const QString name = QStringLiteral(":nv_m%1").arg(i);
      where << ColumnSql(*f) + QStringLiteral(" = ") + name;
      s.names << name;
      s.values << values[i];
    }
  }
  if (useFilter && filtered_ && !filter_text_.trimmed().isEmpty()) {
    const TFilterSql f = FilterSql(filter_text_);
    if (!f.where.isEmpty()) {
      where << f.where;
      for (int i = 0; i < f.params.size(); ++i) {
        s.names << QStringLiteral(":nv_f%1").arg(i);
        s.values << f.params[i];
      }
    }
  }
  if (!keys.isEmpty()) {
    QStringList marks;
    for (int i = 0; i < keys.size(); ++i) {
      marks << QStringLiteral(":nv_k%1").arg(i);
      s.names << marks.back();
      s.values << keys[i];
    }
    where << KeyColumnSql() + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
  }
  const bool hasLookups =
      std::any_of(field_list_.begin(), field_list_.end(), [](const TField* f) { return f->lookup_; });
  // A plain query runs exactly as written. A master link, filter, key list, lookup or column
  // override needs the wrapping SELECT, as those conditions and columns refer to the statement by
  // its alias.
  if (source_.rawWhenPlain && where.isEmpty() && !hasLookups && !forceWrap && columnsOverride.isEmpty()) {
    s.sql = source_.raw;
    return s;
  }
  QString columns = columnsOverride;
  if (columns.isEmpty()) {
    QStringList list;
    if (source_.rawWhenPlain) {
      list << Q(source_.alias) + QStringLiteral(".*");
    } else {
      for (const TField* f : field_list_) {
        if (f->lookup_ || f->calculated_) continue;
        // Large values are replaced by NULL, which keeps the column count right without
        // transferring them. ReadRow marks them as not loaded and LoadValue reads them when asked.
        list << (IsLargeType(f->DataType()) ? QStringLiteral("NULL") : ColumnSql(*f));
      }
    }
    for (const TField* f : field_list_)
      if (f->lookup_) list << ColumnSql(*f);
    // The order of the list is a contract with ReadRow: source columns, then lookups, then the key
    // in last place.
    if (source_.selectRowid) list << Q(source_.alias) + QLatin1Char('.') + KeySql();
    columns = list.join(QStringLiteral(", "));
  }
  s.sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + source_.from;
  if (!where.isEmpty()) s.sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
  if (!source_.defaultOrder.isEmpty()) s.sql += QStringLiteral(" ORDER BY ") + source_.defaultOrder;
  return s;
}

namespace {
// The error context takes only the first 200 characters of the statement, which keeps messages
// short for long queries.
QSqlQuery RunSelect(TDatabase& db, const QString& sql, const QStringList& names, const QVariantList& values) {
  QSqlQuery q(db.Connection());
  PrepareFor(db, q, sql, {sql.left(200)});
  for (int i = 0; i < names.size(); ++i) q.bindValue(names[i], BoundValue(values[i]));
  if (!db.ExecQuery(q)) throw MakeEngineError(q.lastError(), {sql.left(200)});
  return q;
}
}  // namespace

TDataSet::TRow TDataSet::ReadRow(const QSqlQuery& q) const {
  const int n = static_cast<int>(field_list_.size());
  TRow row;
  row.values.resize(n);
  row.loaded.assign(n, 1);
  // Counts result columns, while i counts fields. They drift apart because calculated fields have
  // no column and lookups come after all source columns.
  int column = 0;
  for (int i = 0; i < n; ++i) {
    const TField* f = field_list_[i];
    if (f->calculated_ || f->lookup_) continue;
    row.values[i] = Normalize(q.value(column++));
    if (source_.selectRowid && IsLargeType(f->DataType())) row.loaded[i] = 0;
  }
  // In a query's result the hidden sorting columns lie between its visible columns and the
  // lookups; without this step the lookups would take their values.
  if (source_.rawWhenPlain) column += source_.hiddenColumns;
  for (int i = 0; i < n; ++i)
    if (field_list_[i]->lookup_) row.values[i] = Normalize(q.value(column++));
  // The id is the extra key column of a table, or the key field's value in an updatable query.
  // Other queries leave it null, and their bookmarks fall back to the row number.
  if (source_.selectRowid)
    row.id = q.value(column);
  else if (source_.keyField >= 0)
    row.id = row.values[source_.keyField];
  return row;
}

void TDataSet::Fetch() {
  const TSelect s = BuildSelect(QString(), true, false);
  QSqlQuery q = RunSelect(*database_, s.sql, s.names, s.values);
  // Cleared only after the statement has run, so a failing query leaves the previous rows in
  // place. The cursor is not touched: each caller sets current_ afterwards, as the old index may
  // lie past the new end.
  rows_.clear();
  while (q.next()) rows_.push_back(ReadRow(q));
  q.finish();
}

// The rows of the given keys that the data set shows (its master link and
// filter hold), in its order: the subquery of a query keeps the statement's
// own order, as the filter relies on too.
std::vector<TDataSet::TRow> TDataSet::FetchKeys(const QVariantList& keys) {
  const TSelect s = BuildSelect(QString(), true, true, keys);
  QSqlQuery q = RunSelect(*database_, s.sql, s.names, s.values);
  std::vector<TRow> rows;
  while (q.next()) rows.push_back(ReadRow(q));
  q.finish();
  return rows;
}

// After a post only the posted row is read again, not the table: its stored
// values (defaults, generated keys, what triggers wrote) replace the buffer,
// and it goes where the order puts it. Its neighbours, read with it, tell
// whether it stays; otherwise its place is found by halving, two rows
// compared by the database a step, so the engine's own ordering (collation,
// letter case, nulls) decides as it does for the whole table. False when the
// row is no longer among the rows (the filter or the master link leaves it
// out) or a neighbour is gone: the caller reads the rows anew.
bool TDataSet::RereadPosted(const QVariant& id) {
  // KeyColumnSql needs a key column or a key field; without either, or without an id, the row
  // cannot be picked out and the caller reads the whole set.
  if (id.isNull() || !id.isValid() || (!source_.selectRowid && source_.keyField < 0)) return false;
  const int at = current_;
  QVariantList keys;
  if (at > 0) keys << rows_[at - 1].id;
  keys << id;
  if (at + 1 < RecordCount()) keys << rows_[at + 1].id;
  std::vector<TRow> read = FetchKeys(keys);
  const auto posted =
      std::find_if(read.begin(), read.end(), [&](const TRow& r) { return ValuesEqual(r.id, id); });
  if (posted == read.end()) return false;
  TRow row = std::move(*posted);
  const bool inPlace = read.size() == static_cast<size_t>(keys.size()) &&
                       std::equal(read.begin(), read.end(), keys.begin(),
                                  [](const TRow& r, const QVariant& key) { return ValuesEqual(r.id, key); });
  if (inPlace) {
    rows_[at] = std::move(row);
    return true;
  }
  if (static_cast<int>(read.size()) != keys.size()) return false;
  // The posted row is taken out first, so that the search runs over rows that are still in order
  // among themselves.
  rows_.erase(rows_.begin() + at);
  // With names A, C, F and C changed to H, the remaining rows are A, F and the range is 0 to 2.
  // The middle is 1: the database returns F before H, so low becomes 2 and H goes to the end. A
  // thousand rows take about ten such steps.
  int low = 0, high = RecordCount();
  while (low < high) {
    const int middle = (low + high) / 2;
    const std::vector<TRow> pair = FetchKeys({rows_[middle].id, id});
    if (pair.size() != 2) {
      // Puts the row back where it was, so that the count and current_ still agree when the caller
      // starts its full read.
      rows_.insert(rows_.begin() + at, std::move(row));
      return false;
    }
    if (ValuesEqual(pair[0].id, id))
      high = middle;
    else
      low = middle + 1;
  }
  rows_.insert(rows_.begin() + low, std::move(row));
  current_ = low;
  return true;
}

// Reads one large value by the row's key and marks it loaded, so it is fetched once per row.
// Inserted rows start with all values marked loaded; they have no key yet to read by.
void TDataSet::LoadValue(int row, int fieldIndex) {
  TRow& r = rows_[row];
  if (r.loaded[fieldIndex]) return;
  const QString sql = QStringLiteral("SELECT ") + Q(field_list_[fieldIndex]->FieldName()) +
                      QStringLiteral(" FROM ") + Q(source_.table) + QStringLiteral(" WHERE ") + KeySql() +
                      QStringLiteral(" = ?");
  r.values[fieldIndex] = Normalize(database_->ExecuteScalar(sql, {r.id}));
  r.loaded[fieldIndex] = 1;
}

void TDataSet::Calculate(int row) {
  TRow& r = rows_[row];
  if (r.calculated) return;
  // Set before the handler runs, so that reading a calculated field of the same row through
  // ValueAt inside the handler does not start the calculation again.
  r.calculated = true;
  if (!OnCalcFields) return;
  // The previous row and state are kept because a calculation can start during another or in the
  // middle of an edit; both are put back on a throw as well.
  const int saved = calc_row_;
  const TDataSetState savedState = state_;
  // While calc_row_ is set, field reads and writes go to this row instead of the current one, so
  // the handler can use the fields as usual for a row the cursor is not on.
  calc_row_ = row;
  state_ = TDataSetState::CalcFields;
  try {
    OnCalcFields(this);
  } catch (...) {
    calc_row_ = saved;
    state_ = savedState;
    throw;
  }
  calc_row_ = saved;
  state_ = savedState;
}

// Reads any buffered row without moving the cursor, calculating or loading the value first when
// needed. An index out of range gives null and does not throw.
QVariant TDataSet::ValueAt(int row, int fieldIndex) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || fieldIndex < 0 || fieldIndex >= FieldCount())
    return {};
  if (field_list_[fieldIndex]->calculated_) Calculate(row);
  LoadValue(row, fieldIndex);
  return rows_[row].values[fieldIndex];
}

QVariant TDataSet::CurrentValue(const TField& field) {
  if (rows_.empty() || field.data_set_ != this) return {};
  // Inside OnCalcFields the row being calculated stands in for the current one, and the next line
  // does not start a second calculation.
  const int row = calc_row_ >= 0 ? calc_row_ : current_;
  if (field.calculated_ && calc_row_ < 0) Calculate(row);
  if (!field.calculated_) LoadValue(row, field.index_);
  return rows_[row].values[field.index_];
}

void TDataSet::SetCurrentValue(TField& field, const QVariant& value) {
  // A calculation may write calculated fields only, and needs no edit state. It returns before the
  // notifications, so filling in a row is not taken for a change by the user.
  if (calc_row_ >= 0) {
    if (!field.calculated_) NotEditing();
    rows_[calc_row_].values[field.index_] = StoredForm(value, field.DataType());
    return;
  }
  if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) NotEditing();
  // A generated key may still be given by hand in a new row, unless the field itself is set
  // read-only. In an existing row it goes through the ordinary read-only test.
  const bool autoIncOnInsert =
      field.DataType() == TFieldType::AutoInc && state_ == TDataSetState::Insert && !field.read_only_;
  if (field.ReadOnly() && !autoIncOnInsert && !field.calculated_)
    throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field.FieldName()));
  TRow& row = rows_[current_];
  row.values[field.index_] = StoredForm(value, field.DataType());
  row.loaded[field.index_] = 1;
  // A changed stored value makes the row's calculated values stale, so they are worked out again
  // on the next read. Writing a calculated field does not count as a modification, since there is
  // nothing to post for it.
  if (!field.calculated_) {
    row.calculated = false;
    modified_ = true;
  }
  Notify(&TDataSet::RowChanged, current_);
  if (!ControlsDisabled()) emit FieldChanged(&field);
}

std::vector<QVariant> TDataSet::MasterValues() const {
  std::vector<QVariant> values;
  for (const QString& name : master_fields_) {
    const TField* f = master_ ? master_->FindField(name) : nullptr;
    // Gives one value for each master field, null where the master is missing, closed or empty or
    // lacks the field, so the list pairs by position with detail_fields_.
    values.push_back(f && master_->Active() && !master_->IsEmpty() ? f->Value() : QVariant());
  }
  return values;
}

// ---- notifications

void TDataSet::Notify(void (TDataSet::*signal)(int), int row) {
  // While controls are disabled the single signals are dropped and one flag remembers them;
  // EnableControls makes up for them with a full reset.
  if (ControlsDisabled()) {
    pending_notify_ = true;
    return;
  }
  emit(this->*signal)(row);
  // A change in a row other than the current one does not alter the key values the details follow.
  if (signal == &TDataSet::RowChanged && row != current_) return;
  // Works on a copy, as the slots and events that run meanwhile may link or unlink details.
  const std::vector<TDataSet*> details = details_;
  for (TDataSet* d : details) d->MasterChanged();
}

// Tells views of a row about to come or go; details follow the change itself.
void TDataSet::NotifyAbout(void (TDataSet::*signal)(int), int row) {
  // Nothing is remembered when controls are disabled: the inserted or removed signal that follows
  // sets the pending flag.
  if (!ControlsDisabled()) emit(this->*signal)(row);
}

void TDataSet::NotifyState() {
  if (ControlsDisabled()) {
    pending_notify_ = true;
    return;
  }
  emit StateChanged();
}

void TDataSet::NotifyReset() {
  if (ControlsDisabled()) {
    pending_notify_ = true;
    return;
  }
  emit RowsReset();
  // Views first learn of the new rows, then of the cursor in them, and the details fetch last,
  // when the master's current row is settled.
  emit CurrentRowChanged(CurrentRow());
  const std::vector<TDataSet*> details = details_;
  for (TDataSet* d : details) d->MasterChanged();
}

void TDataSet::DisableControls() { ++disable_count_; }

void TDataSet::EnableControls() {
  // Calls nest: two DisableControls need two EnableControls before signals flow again. A surplus
  // call is ignored, so the count does not drop below zero.
  if (disable_count_ == 0) return;
  if (--disable_count_ > 0) return;
  if (pending_notify_) {
    pending_notify_ = false;
    NotifyReset();
    emit StateChanged();
  }
  // A server change that arrived while the controls were disabled was only noted; the rows are
  // read again now.
  RefreshIfServerChanged();
}

// ---- a shared database

QString TDataSet::KeyColumnSql() const {
  // A table brings its key as an extra column. For an updatable query the key is one of its result
  // fields, and keyField must be 0 or more when the second return is reached.
  if (source_.selectRowid) return Q(source_.alias) + QLatin1Char('.') + KeySql();
  return ColumnSql(*field_list_[source_.keyField]);
}

// The names rowid and ctid are the engines' own row identifiers and go in unquoted; any other key
// is an ordinary column and is quoted.
QString TDataSet::KeySql() const {
  const QString& key = source_.keyColumn;
  return key == QLatin1String("rowid") || key == QLatin1String("ctid") ? key : Q(key);
}

bool TDataSet::HoldsRowLock(const QVariant& id) const {
  return !locked_id_.isNull() && ValuesEqual(locked_id_, id);
}

void TDataSet::ReleaseRowLock() {
  if (locked_id_.isNull()) return;
  const QVariant id = locked_id_;
  // Cleared before the call, so that a failing or nested unlock does not find the lock still
  // recorded and free it twice.
  locked_id_ = QVariant();
  if (database_) database_->UnlockRow(source_.table, id);
}

// On a server an edit holds its row until it is posted or cancelled. It starts
// from the newest row: changes other clients made since the rows were read are
// applied first, and a row that changed is refused like a held one, naming the
// user who changed it, so the user sees the new values before editing them.
void TDataSet::LockCurrentRow() {
  if (!database_ || !database_->IsServer() || rows_.empty()) return;
  const QVariant id = rows_[current_].id;
  if (id.isNull() || HoldsRowLock(id)) return;
  // The lock is taken before the row is compared. The other way round, another client could change
  // the row between the comparison and the lock.
  database_->LockRow(source_.table, id);
  locked_id_ = id;
  try {
    database_->RefuseIfHeld(source_.table, source_.keyColumn, id);
    // A copy, because ApplyServerChanges may replace rows_ as a whole. RowOfId gives -1 if the row
    // was deleted meanwhile; that differs from current_, so the loop does not index with it and
    // the edit is refused.
    const TRow before = rows_[current_];
    database_->ApplyServerChanges();
    const int row = RowOfId(id);
    bool same = row == current_;
    for (int i = 0; same && i < FieldCount(); ++i)
      if (!field_list_[i]->calculated_ && before.loaded[i] && rows_[row].loaded[i])
        same = ValuesEqual(before.values[i], rows_[row].values[i]);
    if (!same) RefuseChangedRow(*database_, source_.table);
  } catch (...) {
    ReleaseRowLock();
    throw;
  }
}

void TDataSet::ServerReconnected() {
  if (!Active()) return;
  server_changed_ = true;
  if (locked_id_.isNull()) return;
  // Forgotten without an unlock call, as the lock ended with the old session. reclaim_lock_ tells
  // Post to take it again before writing.
  locked_id_ = QVariant();
  reclaim_lock_ = true;
}

// An edit whose lock went with a lost connection takes it again and posts
// only over the row it started from: one that another client changed
// meanwhile (or deleted) is refused like a held one, and the edit stays.
void TDataSet::ReclaimRowLock() {
  const QVariant id = saved_row_.id;
  database_->LockRow(source_.table, id);
  locked_id_ = id;
  try {
    database_->RefuseIfHeld(source_.table, source_.keyColumn, id);
    QStringList columns;
    std::vector<int> fields;
    for (const TField* f : field_list_) {
      // Compared are the columns a post could write: stored in the table, loaded when the edit
      // began and, for a query, originating in the update table. A query's columns are read under
      // their stored names, not their result names.
      if (f->calculated_ || f->lookup_ || !saved_row_.loaded[f->index_]) continue;
      if (source_.rawWhenPlain && f->def_.originTable.compare(source_.table, Qt::CaseInsensitive) != 0)
        continue;
      columns << Q(source_.rawWhenPlain ? f->def_.originColumn : f->FieldName());
      fields.push_back(f->index_);
    }
    // With no column to compare the row counts as unchanged.
    bool same = columns.isEmpty();
    if (!same) {
      QSqlQuery q = database_->Run(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
                                       QStringLiteral(" FROM ") + Q(source_.table) +
                                       QStringLiteral(" WHERE ") + KeySql() + QStringLiteral(" = ?"),
                                   {id});
      // No row means that it was deleted meanwhile, which is refused like a change.
      same = q.next();
      for (size_t i = 0; same && i < fields.size(); ++i)
        same = ValuesEqual(saved_row_.values[fields[i]], Normalize(q.value(static_cast<int>(i))));
      q.finish();
    }
    if (!same) RefuseChangedRow(*database_, source_.table);
  } catch (...) {
    ReleaseRowLock();
    throw;
  }
  // Reached only on success. After a refusal the flag stays set, so the next Post tries to take
  // the lock and compares again.
  reclaim_lock_ = false;
}

void TDataSet::ServerTablesChanged(const QStringList& tables) {
  if (!Active()) return;
  const bool reads = std::any_of(tables.begin(), tables.end(), [this](const QString& t) {
    return source_.readTables.contains(t, Qt::CaseInsensitive);
  });
  if (!reads) return;
  // Noted first and acted on second: during an edit or with controls disabled the refresh does
  // nothing, and the note waits until the data set is browsing.
  server_changed_ = true;
  RefreshIfServerChanged();
}

// Rows are read again only in browse state and with the controls enabled: an
// edit or a walk over the rows is never disturbed, and catches up at its end.
void TDataSet::RefreshIfServerChanged() {
  if (!server_changed_ || !Active() || state_ != TDataSetState::Browse || ControlsDisabled()) return;
  // Cleared before reading, so that a change reported while the rows come in is noted anew and not
  // wiped out afterwards.
  server_changed_ = false;
  Requery(true);
}

void TDataSet::MasterChanged() {
  if (!Active() || !master_) return;
  const std::vector<QVariant> values = MasterValues();
  bool same = values.size() == master_values_.size();
  for (size_t i = 0; same && i < values.size(); ++i) same = ValuesEqual(values[i], master_values_[i]);
  // The master announces any change of its current row, but the detail reads again only when a
  // linking value differs. Editing an unrelated master field costs no query.
  if (same) return;
  // A modified detail row is posted, and an untouched one cancelled, before its rows are replaced
  // by those of the new master row.
  CheckBrowseMode();
  master_values_ = values;
  Fetch();
  current_ = 0;
  bof_ = true;
  eof_ = rows_.empty();
  NotifyReset();
}

// ---- open and close

void TDataSet::Open() {
  if (Active()) return;
  if (!database_) throw EDatabaseError(QStringLiteral("The data set has no database"));
  if (!database_->Connected()) database_->Open();
  // Runs before Describe, which copies the SQL and the parameters, so a handler can still set
  // them.
  if (BeforeOpen) BeforeOpen(this);
  // Each step needs the one before: the fields come from the source, and the SELECT from the
  // fields and the master values. State and registration follow last, so a failure on the way
  // leaves the data set inactive.
  source_ = Describe();
  BuildFields(source_);
  master_values_ = MasterValues();
  Fetch();
  current_ = 0;
  bof_ = true;
  eof_ = rows_.empty();
  modified_ = false;
  state_ = TDataSetState::Browse;
  database_->RegisterDataSet(this);
  NotifyReset();
  NotifyState();
  if (AfterOpen) AfterOpen(this);
}

void TDataSet::Close() {
  if (!Active()) return;
  if (BeforeClose) BeforeClose(this);
  ReleaseRowLock();
  server_changed_ = false;
  reclaim_lock_ = false;
  // An unposted edit is discarded, not written; a program that wants to keep it has to post before
  // closing.
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) {
    if (state_ == TDataSetState::Insert) rows_.erase(rows_.begin() + current_);
    state_ = TDataSetState::Browse;
  }
  rows_.clear();
  current_ = 0;
  bof_ = eof_ = true;
  modified_ = false;
  state_ = TDataSetState::Inactive;
  if (database_) database_->UnregisterDataSet(this);
  NotifyReset();
  NotifyState();
  if (AfterClose) AfterClose(this);
}

void TDataSet::Requery(bool keepCurrent) {
  if (!Active()) return;
  const QVariant id = keepCurrent && !rows_.empty() ? rows_[current_].id : QVariant();
  const int old = current_;
  master_values_ = MasterValues();
  Fetch();
  int row = keepCurrent ? RowOfId(id) : -1;
  // When the row is gone the cursor stays at its old position as far as the rows reach: at index 4
  // with four rows left it goes to 3. An empty set gives -1 here, which the next line raises to 0.
  if (row < 0) row = keepCurrent ? std::min(old, RecordCount() - 1) : 0;
  current_ = std::max(row, 0);
  bof_ = current_ == 0;
  eof_ = rows_.empty();
  NotifyReset();
}

void TDataSet::Refresh() {
  if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
  // A refresh in the middle of an edit posts the changes first; if the post fails its error leaves
  // here and the rows are not read.
  CheckBrowseMode();
  Requery(true);
}

// Searches from the first row on. A null id finds nothing, so a new row without a key is not
// mistaken for another one.
int TDataSet::RowOfId(const QVariant& id) const {
  if (id.isNull() || !id.isValid()) return -1;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (ValuesEqual(rows_[i].id, id)) return static_cast<int>(i);
  return -1;
}

// ---- navigation

void TDataSet::MoveTo(int row) {
  if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
  // Posting can reread the rows and change their number, so the target is checked against the
  // count only afterwards.
  CheckBrowseMode();
  if (rows_.empty()) {
    bof_ = eof_ = true;
    return;
  }
  row = std::clamp(row, 0, RecordCount() - 1);
  // A move to the same row raises no scroll events and no signal.
  if (row == current_) return;
  if (BeforeScroll) BeforeScroll(this);
  current_ = row;
  Notify(&TDataSet::CurrentRowChanged, current_);
  if (AfterScroll) AfterScroll(this);
}

void TDataSet::First() {
  MoveTo(0);
  // MoveTo leaves the two flags alone in a filled set, so each caller states them itself. First
  // sets bof_ even if the cursor already stood on the first row.
  bof_ = true;
  eof_ = rows_.empty();
}

void TDataSet::Last() {
  MoveTo(RecordCount() - 1);
  eof_ = true;
  bof_ = rows_.empty();
}

void TDataSet::Next() {
  if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
  CheckBrowseMode();
  // The flag is set by trying to step past the last row, not by reaching it. With three rows, Next
  // at index 2 stays there and sets eof_, so a loop that runs until the end flag still handles the
  // third row.
  if (current_ + 1 >= RecordCount()) {
    eof_ = true;
    return;
  }
  MoveTo(current_ + 1);
  bof_ = eof_ = false;
}

void TDataSet::Prior() {
  if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
  CheckBrowseMode();
  // Mirrors Next: bof_ is set by the attempt to step before the first row.
  if (current_ <= 0) {
    bof_ = true;
    return;
  }
  MoveTo(current_ - 1);
  bof_ = eof_ = false;
}

// Returns the distance really moved. From the second of three rows, MoveBy(5) moves one row, meets
// the end on the next step and returns 1.
int TDataSet::MoveBy(int distance) {
  const int before = current_;
  if (distance > 0)
    for (int i = 0; i < distance && !eof_; ++i) Next();
  else
    for (int i = 0; i < -distance && !bof_; ++i) Prior();
  return current_ - before;
}

void TDataSet::SetRecNo(int recNo) {
  // Record numbers start at 1, row indexes at 0. A number out of range is clamped by MoveTo, so 0
  // goes to the first row.
  MoveTo(recNo - 1);
  bof_ = current_ == 0;
  eof_ = rows_.empty();
}

void TDataSet::SetCurrentRow(int row) {
  // An index outside the rows is ignored here, where MoveTo would clamp it to the nearest row.
  if (row == current_ || row < 0 || row >= RecordCount()) return;
  MoveTo(row);
  bof_ = eof_ = false;
}

// ---- editing

// A data set of a database opened read-only cannot be modified either (unless
// it shows a temporary table): the editing controls bound to it stay off
// instead of failing at Post.
bool TDataSet::CanModify() const {
  // A query without an update table, or whose key column is not in its result, leaves
  // source_.table empty and so cannot be modified.
  return Active() && !read_only_ && !source_.table.isEmpty() &&
         (!database_ || database_->CanWrite(source_.table));
}

// Called before most operations that move the cursor or replace rows. Unchanged edits are
// cancelled, so no empty update is written; a changed one is posted, and if that throws the
// calling operation stops with the edit still open.
void TDataSet::CheckBrowseMode() {
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) {
    if (modified_)
      Post();
    else
      Cancel();
  }
}

void TDataSet::Edit() {
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) return;
  if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
  if (rows_.empty()) {
    // With no row to edit, the edit starts a new one.
    Append();
    return;
  }
  if (!CanModify()) throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
  if (BeforeEdit) BeforeEdit(this);
  // Locking and loading run under OnEditError, so a handler can ask for another try when someone
  // else holds the row. The state changes only afterwards, and a failure leaves the data set
  // browsing.
  RunWithErrorEvent(OnEditError, [this] {
    LockCurrentRow();
    // Large values are loaded now so that saved_row_ holds the complete original. Cancel, OldValue
    // and the comparison in DoPost rely on it.
    for (int i = 0; i < FieldCount(); ++i) LoadValue(current_, i);
  });
  saved_row_ = rows_[current_];
  modified_ = false;
  state_ = TDataSetState::Edit;
  NotifyState();
  if (AfterEdit) AfterEdit(this);
}

void TDataSet::Insert() {
  if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
  if (!CanModify()) throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
  CheckBrowseMode();
  if (BeforeInsert) BeforeInsert(this);
  TRow row;
  row.values.resize(field_list_.size());
  // A new row has no key to read by, so its values are marked as loaded and LoadValue leaves them
  // alone.
  row.loaded.assign(field_list_.size(), 1);
  // Cancel brings the cursor back to this row. Append overwrites it, since it moves the cursor
  // before calling here.
  insert_return_ = current_;
  const int at = rows_.empty() ? 0 : current_;
  NotifyAbout(&TDataSet::RowAboutToBeInserted, at);
  rows_.insert(rows_.begin() + at, std::move(row));
  current_ = at;
  state_ = TDataSetState::Insert;
  if (master_) {
    const std::vector<QVariant> values = MasterValues();
    // The link values are put in directly, without marking the row as modified, so that the new
    // row belongs to the master's current row.
    for (int i = 0; i < detail_fields_.size(); ++i)
      if (TField* f = FindField(detail_fields_[i])) rows_[current_].values[f->index_] = values[i];
  }
  Notify(&TDataSet::RowInserted, current_);
  NotifyState();
  if (OnNewRecord) OnNewRecord(this);
  // Reset after OnNewRecord, so that defaults set by the handler do not count as input: leaving a
  // row the user has not touched cancels it instead of posting it.
  modified_ = false;
  if (AfterInsert) AfterInsert(this);
}

void TDataSet::Append() {
  if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
  CheckBrowseMode();
  const int wasCurrent = current_;
  // One past the last row, so that Insert places the new row at the end instead of before the
  // current one.
  current_ = RecordCount();
  try {
    Insert();
  } catch (...) {
    // If Insert failed before it added the row, the cursor would still point past the end; it is
    // put back, within the rows there are.
    if (state_ != TDataSetState::Insert) current_ = std::min(wasCurrent, std::max(RecordCount() - 1, 0));
    throw;
  }
  insert_return_ = wasCurrent;
}

void TDataSet::Cancel() {
  if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
  if (BeforeCancel) BeforeCancel(this);
  ReleaseRowLock();
  reclaim_lock_ = false;
  if (state_ == TDataSetState::Edit) {
    rows_[current_] = saved_row_;
    state_ = TDataSetState::Browse;
    modified_ = false;
    Notify(&TDataSet::RowChanged, current_);
  } else {
    const int removed = current_;
    NotifyAbout(&TDataSet::RowAboutToBeRemoved, removed);
    rows_.erase(rows_.begin() + removed);
    // The return row is clamped to the rows that are left; for an empty set the inner maximum
    // keeps the upper bound at 0, which clamp needs.
    current_ = std::clamp(insert_return_, 0, std::max(RecordCount() - 1, 0));
    state_ = TDataSetState::Browse;
    modified_ = false;
    Notify(&TDataSet::RowRemoved, removed);
    Notify(&TDataSet::CurrentRowChanged, current_);
  }
  eof_ = rows_.empty();
  NotifyState();
  if (AfterCancel) AfterCancel(this);
  RefreshIfServerChanged();
}

// Repeats the operation as long as the handler answers Retry, so the operation must be able to run
// again from its start. Abort replaces the error with EAbort; Fail, the preset answer, or no
// handler at all passes on the original error.
void TDataSet::RunWithErrorEvent(const TErrorEvent& handler, const std::function<void()>& operation) {
  for (;;) {
    try {
      operation();
      return;
    } catch (const EDatabaseError& e) {
      if (!handler) throw;
      TDataAction action = TDataAction::Fail;
      handler(this, e, action);
      if (action == TDataAction::Retry) continue;
      if (action == TDataAction::Abort) throw EAbort();
      throw;
    }
  }
}

int TDataSet::AddUpdateRecordHandler(std::function<void()> handler) {
  // Numbers are counted up and not reused after a removal, so an old id cannot remove a later
  // handler.
  update_record_handlers_.emplace_back(++next_update_record_handler_, std::move(handler));
  return next_update_record_handler_;
}

void TDataSet::RemoveUpdateRecordHandler(int id) {
  std::erase_if(update_record_handlers_, [id](const auto& h) { return h.first == id; });
}

void TDataSet::UpdateRecord() {
  if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
  const auto handlers = update_record_handlers_;  // a handler may unbind a control
  for (const auto& h : handlers) h.second();
}

void TDataSet::Post() {
  if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
  // The handlers run before BeforePost, so what they write into the fields is seen by that event
  // and is part of the posted row.
  UpdateRecord();
  if (BeforePost) BeforePost(this);
  RunWithErrorEvent(OnPostError, [this] {
    // A lost connection is made again first, so that an edit whose lock went
    // with it is known before anything is written.
    if (database_ && database_->IsServer()) database_->Connection();
    if (reclaim_lock_ && state_ == TDataSetState::Edit) ReclaimRowLock();
    // When the statement fails the state stays Edit or Insert and the buffer is kept, so the
    // values can be corrected and posted again.
    DoPost();
  });
  if (AfterPost) AfterPost(this);
  RefreshIfServerChanged();
}

void TDataSet::DoPost() {
  TRow& row = rows_[current_];
  const bool inserting = state_ == TDataSetState::Insert;
  QStringList columns;
  QVariantList values;
  for (TField* f : field_list_) {
    if (f->calculated_ || f->lookup_) continue;
    // In a joined query only the columns that come from the update table can be written through
    // it.
    if (source_.rawWhenPlain && f->def_.originTable.compare(source_.table, Qt::CaseInsensitive) != 0)
      continue;
    const QVariant& v = row.values[f->index_];
    // A generated key may be null in a new row, since the engine supplies it.
    if (f->Required() && v.isNull() && !(inserting && f->DataType() == TFieldType::AutoInc))
      throw MakeEngineError(ecRequiredField,
                            QStringLiteral("Field '%1' must have a value").arg(f->FieldName()),
                            {QStringLiteral("Table: ") + source_.table});
    const QString column = source_.rawWhenPlain ? f->def_.originColumn : f->FieldName();
    if (inserting) {
      // Null columns are left out of the INSERT, so the table's default values apply to them.
      if (v.isNull()) continue;
    } else {
      // An update names only the columns that were changed, so columns the user did not touch are
      // not written back with old values.
      if (!row.loaded[f->index_] || ValuesEqual(v, saved_row_.values[f->index_])) continue;
    }
    columns << column;
    values << v;
  }
  const QStringList context{QStringLiteral("Table: ") + source_.table};
  QSqlQuery q(database_->Connection());
  QVariant id = row.id;
  // On a server the new row's key (or the place an update moves the row to)
  // comes back with the statement.
  const bool server = database_->IsServer();
  // A ctid is the place of a row version, and an update writes a new version. The id known before
  // the update would no longer find the row.
  const bool returnsKey = server && (inserting || source_.keyColumn == QLatin1String("ctid"));
  const QString returning = returnsKey ? QStringLiteral(" RETURNING ") + KeySql() : QString();
  // A row another client's transaction holds makes the update wait for the
  // lock timeout; the refusal names that client's user.
  const auto failed = [&](const QSqlError& error) {
    EDBEngineError e = MakeEngineError(error, context);
    // RefuseIfHeld throws the error naming the user when the row is held; if it returns, the
    // engine's own lock error is used.
    if (server && !inserting && e.ErrorCode() == ecDatabaseLocked)
      database_->RefuseIfHeld(source_.table, source_.keyColumn, row.id);
    return e;
  };
  if (inserting) {
    QString sql = QStringLiteral("INSERT INTO ") + Q(source_.table);
    if (columns.isEmpty()) {
      // An empty column list is not valid in an INSERT with VALUES; this form makes a row of
      // defaults.
      sql += QStringLiteral(" DEFAULT VALUES");
    } else {
      QStringList quoted, marks;
      for (int i = 0; i < columns.size(); ++i) {
        quoted << Q(columns[i]);
        marks << QStringLiteral(":nv_v%1").arg(i);
      }
      sql += QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
             marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    PrepareFor(*database_, q, sql + returning, context);
    for (int i = 0; i < values.size(); ++i)
      q.bindValue(QStringLiteral(":nv_v%1").arg(i), BoundValue(values[i]));
    if (!database_->ExecQuery(q)) throw failed(q.lastError());
    id = returnsKey ? (q.next() ? q.value(0) : QVariant()) : q.lastInsertId();
    // A generated key given by hand does not advance the server's sequence, which could then hand
    // out the same number later.
    for (const TField* f : field_list_)
      if (f->DataType() == TFieldType::AutoInc && !row.values[f->index_].isNull())
        database_->KeepKeyAhead(source_.table);
    // For a query the id is the key field's value, so a key given by hand is taken over the one
    // the driver reports.
    if (source_.keyField >= 0 && !row.values[source_.keyField].isNull()) id = row.values[source_.keyField];
  } else if (!columns.isEmpty()) {
    // With no changed column no statement is sent, but the steps after it still free the lock,
    // return to browsing and reread the row.
    QStringList sets;
    for (int i = 0; i < columns.size(); ++i) sets << Q(columns[i]) + QStringLiteral(" = :nv_v%1").arg(i);
    const QString sql = QStringLiteral("UPDATE ") + Q(source_.table) + QStringLiteral(" SET ") +
                        sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + KeySql() +
                        QStringLiteral(" = :nv_id");
    PrepareFor(*database_, q, sql + returning, context);
    for (int i = 0; i < values.size(); ++i)
      q.bindValue(QStringLiteral(":nv_v%1").arg(i), BoundValue(values[i]));
    // The row is found by the id it was read with, as the key itself may be among the changed
    // columns; the new key is taken over afterwards.
    q.bindValue(QStringLiteral(":nv_id"), row.id);
    if (!database_->ExecQuery(q)) throw failed(q.lastError());
    if (source_.keyField >= 0) id = row.values[source_.keyField];
    if (returnsKey && q.next()) id = q.value(0);
  }
  q.finish();
  database_->PollServer();
  ReleaseRowLock();
  reclaim_lock_ = false;
  state_ = TDataSetState::Browse;
  modified_ = false;
  const int old = current_;
  master_values_ = MasterValues();
  if (!RereadPosted(id)) {
    // The posted row could not be placed by itself, for example because the filter now leaves it
    // out. All rows are read, and if it is not among them the cursor stays near its old position.
    Fetch();
    int at = RowOfId(id);
    if (at < 0) at = std::min(old, RecordCount() - 1);
    current_ = std::max(at, 0);
  }
  eof_ = rows_.empty();
  NotifyReset();
  NotifyState();
}

void TDataSet::Delete() {
  if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
  // A new row is not in the database yet, so deleting it is the same as cancelling it.
  if (state_ == TDataSetState::Insert) {
    Cancel();
    return;
  }
  if (rows_.empty())
    throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
  if (!CanModify()) throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
  // The buffer goes back to the original values but the edit's row lock is kept; DoDelete sees it,
  // does not lock a second time and frees it after the statement.
  if (state_ == TDataSetState::Edit) {
    rows_[current_] = saved_row_;
    state_ = TDataSetState::Browse;
    modified_ = false;
  }
  if (BeforeDelete) BeforeDelete(this);
  if (BeforeScroll) BeforeScroll(this);
  RunWithErrorEvent(OnDeleteError, [this] { DoDelete(); });
  if (AfterDelete) AfterDelete(this);
  if (AfterScroll) AfterScroll(this);
}

void TDataSet::DoDelete() {
  // The events before the deletion may have emptied the data set.
  if (rows_.empty()) return;
  const QVariant id = rows_[current_].id;
  // A row another client edits is not deleted under it.
  const bool lock = !HoldsRowLock(id);
  if (lock) database_->LockRow(source_.table, id);
  // Frees a lock taken just for this deletion on every way out, including a throw from the
  // statement. One taken by Edit is freed by ReleaseRowLock instead.
  const auto unlock = qScopeGuard([&] {
    if (lock) database_->UnlockRow(source_.table, id);
  });
  QSqlQuery q(database_->Connection());
  const QString sql = QStringLiteral("DELETE FROM ") + Q(source_.table) + QStringLiteral(" WHERE ") +
                      KeySql() + QStringLiteral(" = ?");
  const QStringList context{QStringLiteral("Table: ") + source_.table};
  PrepareFor(*database_, q, sql, context, true);
  q.addBindValue(id);
  if (!database_->ExecQuery(q)) {
    EDBEngineError e = MakeEngineError(q.lastError(), context, true);
    if (database_->IsServer() && e.ErrorCode() == ecDatabaseLocked)
      database_->RefuseIfHeld(source_.table, source_.keyColumn, id);
    throw e;
  }
  q.finish();
  database_->PollServer();
  ReleaseRowLock();
  const int removed = current_;
  NotifyAbout(&TDataSet::RowAboutToBeRemoved, removed);
  rows_.erase(rows_.begin() + removed);
  // The index stays, so the following row becomes current; after deleting the last of five rows it
  // goes from 4 to 3.
  current_ = std::clamp(removed, 0, std::max(RecordCount() - 1, 0));
  bof_ = current_ == 0;
  eof_ = rows_.empty();
  Notify(&TDataSet::RowRemoved, removed);
  Notify(&TDataSet::CurrentRowChanged, current_);
  NotifyState();
}

// ---- searching

bool TDataSet::Matches(const TRow& row, const std::vector<TField*>& fields, const QVariantList& values,
                       TLocateOptions options) {
  // The index comes from the row's address, so the argument must be an element of rows_ and not a
  // copy. ValueAt needs it to calculate or load values.
  const int index = static_cast<int>(&row - rows_.data());
  for (size_t i = 0; i < fields.size(); ++i) {
    const TField* f = fields[i];
    const QVariant stored = ValueAt(index, f->index_);
    const QVariant& wanted = values[static_cast<int>(i)];
    // A wanted null, or an empty text for a field that holds no text, matches rows where the field
    // is null.
    if (wanted.isNull() || (wanted.typeId() == QMetaType::QString && wanted.toString().isEmpty() &&
                            !IsStringType(f->DataType()))) {
      if (!stored.isNull()) return false;
      continue;
    }
    const bool text = IsStringType(f->DataType()) ||
                      (f->DataType() == TFieldType::Unknown && stored.typeId() == QMetaType::QString);
    if (text) {
      const QString s = stored.toString();
      const QString w = wanted.toString();
      const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
      // A partial key compares the beginning, so "Lon" finds "London". The option affects text
      // fields only; numbers and dates have to match as a whole.
      if (options & loPartialKey) {
        if (!s.startsWith(w, cs)) return false;
      } else if (s.compare(w, cs) != 0) {
        return false;
      }
      continue;
    }
    if (stored.isNull()) return false;
    QVariant converted = wanted;
    // Text given for a number or date field is converted to the field's type, so "12" finds the
    // integer 12. Text that does not convert throws instead of counting as not found.
    if (wanted.typeId() == QMetaType::QString && f->DataType() != TFieldType::Unknown) {
      converted = ConvertForField(wanted.toString(), f->DataType());
      if (!converted.isValid())
        throw EDatabaseError(QStringLiteral("'%1' is not a valid value for the field '%2'")
                                 .arg(wanted.toString(), f->FieldName()));
    } else {
      converted = StoredForm(wanted, f->DataType());
    }
    if (!ValuesEqual(stored, converted)) return false;
  }
  return true;
}

bool TDataSet::Locate(const QString& fields, const QVariant& values, TLocateOptions options) {
  if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
  // Done before the search, since a post may move rows; the index found afterwards is then valid
  // for MoveTo.
  CheckBrowseMode();
  std::vector<TField*> list;
  for (const QString& name : SplitFields(fields)) list.push_back(FieldByName(name));
  // One field takes the value itself; several take a list with one value for each field, in the
  // same order.
  QVariantList wanted = list.size() > 1 ? values.toList() : QVariantList{values};
  if (wanted.size() != static_cast<int>(list.size()))
    throw EDatabaseError(QStringLiteral("Locate needs one value for each field"));
  for (size_t r = 0; r < rows_.size(); ++r) {
    if (Matches(rows_[r], list, wanted, options)) {
      if (static_cast<int>(r) != current_) MoveTo(static_cast<int>(r));
      bof_ = current_ == 0;
      eof_ = false;
      return true;
    }
  }
  // Without a match the cursor stays where it was.
  return false;
}

QVariant TDataSet::Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields) {
  std::vector<TField*> keys;
  for (const QString& name : SplitFields(keyFields)) keys.push_back(FieldByName(name));
  QVariantList wanted = keys.size() > 1 ? keyValues.toList() : QVariantList{keyValues};
  if (wanted.size() != static_cast<int>(keys.size()))
    throw EDatabaseError(QStringLiteral("Lookup needs one value for each key field"));
  const QStringList results = SplitFields(resultFields);
  // Searches the buffered rows without moving the cursor or ending an edit, so a master link or
  // filter limits what can be found. One result field gives its plain value, several give a list
  // in their order, and no match gives null.
  for (size_t r = 0; r < rows_.size(); ++r) {
    if (!Matches(rows_[r], keys, wanted, 0)) continue;
    if (results.size() == 1) return ValueAt(static_cast<int>(r), FieldByName(results[0])->index_);
    QVariantList out;
    for (const QString& name : results) out << ValueAt(static_cast<int>(r), FieldByName(name)->index_);
    return out;
  }
  return {};
}

bool TDataSet::FindMatch(int from, int step) {
  if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
  CheckBrowseMode();
  std::vector<char> mask(rows_.size(), 1);
  // With the filter switched on the rows already satisfy it, and with no text every row matches;
  // in both cases the mask stays all ones.
  if (!filtered_ && !filter_text_.trimmed().isEmpty()) {
    const TFilterSql f = FilterSql(filter_text_);
    // Asks the engine for one 0 or 1 per row, without the filter in the WHERE part and in the same
    // order as the buffer, so the n-th answer belongs to the n-th row. A condition that comes out
    // null falls to ELSE and counts as no match.
    TSelect s = BuildSelect(QStringLiteral("CASE WHEN ") + f.where + QStringLiteral(" THEN 1 ELSE 0 END"),
                            false, true);
    for (int i = 0; i < f.params.size(); ++i) {
      s.names << QStringLiteral(":nv_f%1").arg(i);
      s.values << f.params[i];
    }
    QSqlQuery q = RunSelect(*database_, s.sql, s.names, s.values);
    size_t i = 0;
    while (q.next() && i < mask.size()) mask[i++] = q.value(0).toInt() != 0;
    q.finish();
  }
  // The step is 1 or -1. A start outside the rows, as for FindNext on the last row, ends the loop
  // at once and gives false.
  for (int r = from; r >= 0 && r < RecordCount(); r += step) {
    if (mask[r]) {
      if (r != current_) MoveTo(r);
      bof_ = current_ == 0;
      eof_ = false;
      return true;
    }
  }
  return false;
}

bool TDataSet::FindFirst() { return FindMatch(0, 1); }
bool TDataSet::FindNext() { return FindMatch(current_ + 1, 1); }
bool TDataSet::FindPrior() { return FindMatch(current_ - 1, -1); }
bool TDataSet::FindLast() { return FindMatch(RecordCount() - 1, -1); }

// ---- bookmarks

TBookmark TDataSet::GetBookmark() const {
  TBookmark b;
  if (rows_.empty()) return b;
  // Both id and position are kept: the id finds the row again after a requery has moved it, and
  // the position serves data sets whose rows have no id.
  b.id = rows_[current_].id;
  b.row = current_;
  return b;
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) const {
  if (!Active() || !bookmark.IsValid()) return false;
  // A bookmark with an id is valid only while a row with that id is in the buffer; the position is
  // not used as a substitute.
  if (bookmark.id.isValid() && !bookmark.id.isNull()) return RowOfId(bookmark.id) >= 0;
  return bookmark.row >= 0 && bookmark.row < RecordCount();
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (!BookmarkValid(bookmark)) throw MakeEngineError(ecRecordNotFound, QStringLiteral("Record not found"));
  const int row = (bookmark.id.isValid() && !bookmark.id.isNull()) ? RowOfId(bookmark.id) : bookmark.row;
  MoveTo(row);
  bof_ = current_ == 0;
  eof_ = false;
}

// ---- filter

void TDataSet::SetFilter(const QString& text) {
  if (text == filter_text_) return;
  // Translated once just for its errors: a text the fields refuse throws here, before it replaces
  // the filter in use. On a closed data set the text is stored unchecked.
  if (Active() && !text.trimmed().isEmpty()) FilterSql(text);
  filter_text_ = text;
  if (Active() && filtered_) {
    CheckBrowseMode();
    Requery(false);
  }
}

void TDataSet::SetFiltered(bool filtered) {
  if (filtered == filtered_) return;
  if (Active()) CheckBrowseMode();
  filtered_ = filtered;
  if (!Active()) return;
  try {
    Requery(false);
  } catch (...) {
    filtered_ = !filtered;  // a text the fields refuse leaves the filter off
    throw;
  }
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (options == filter_options_) return;
  const TFilterOptions old = filter_options_;
  filter_options_ = options;
  if (Active() && filtered_) {
    CheckBrowseMode();
    try {
      Requery(false);
    } catch (...) {
      // The requery has failed, so the options go back to those the buffered rows were read with.
      filter_options_ = old;
      throw;
    }
  }
}

// ---- master-detail

void TDataSet::SetMasterSource(TDataSet* master, const QString& masterFields, const QString& detailFields) {
  Q_ASSERT(master != this);
  // Leaves the old master's list first, or that master would go on notifying this data set.
  if (master_) {
    auto& d = master_->details_;
    d.erase(std::remove(d.begin(), d.end(), this), d.end());
  }
  master_ = master;
  // The lists pair by position, the first master field with the first detail field. A null master
  // clears both and ends the link.
  master_fields_ = master ? SplitFields(masterFields) : QStringList();
  detail_fields_ = master ? SplitFields(detailFields) : QStringList();
  Q_ASSERT(master_fields_.size() == detail_fields_.size());
  if (master_) master_->details_.push_back(this);
  if (Active()) {
    CheckBrowseMode();
    Requery(false);
  }
}

// ---------------------------------------------------------------- TTable

TTable::TTable(QObject* parent) : TDataSet(parent) {}

void TTable::SetTableName(const QString& name) {
  CheckInactive("the table name");
  table_name_ = name;
  // The file ending of old table names is dropped in any letter case: "Orders.db" becomes
  // "Orders".
  if (table_name_.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive)) table_name_.chop(3);
}

void TTable::SetIndexFieldNames(const QString& fields) { SetSortOrder(SplitFields(fields), false, false); }

void TTable::SetSortOrder(const QStringList& fields, bool descending, bool caseInsensitive) {
  if (fields == sort_fields_ && descending == sort_descending_ && caseInsensitive == sort_case_insensitive_)
    return;
  if (Active()) {
    // On an open table unknown fields are refused before the stored order changes; on a closed one
    // Describe finds them when it opens.
    for (const QString& f : fields)
      if (!FindField(f)) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(f));
    CheckBrowseMode();
  }
  sort_fields_ = fields;
  sort_descending_ = descending;
  sort_case_insensitive_ = caseInsensitive;
  if (Active()) {
    // The fields stay the same, so only the source with its ORDER BY is built again. The current
    // row is found by its id in the new order.
    source_ = Describe();
    Requery(true);
  }
}

void TTable::EmptyTable() {
  const bool wasActive = Active();
  if (!Database()) throw EDatabaseError(QStringLiteral("The data set has no database"));
  if (!Database()->Connected()) Database()->Open();
  if (wasActive) CheckBrowseMode();
  const QString table = Database()->FindTable(table_name_);
  if (table.isEmpty())
    throw MakeEngineError(ecTableNotFound, QStringLiteral("Table '%1' does not exist").arg(table_name_));
  QSqlQuery q(Database()->Connection());
  // Deletes the whole table, including rows that a filter or master link hides from this data set.
  PrepareFor(*Database(), q, QStringLiteral("DELETE FROM ") + Q(table), {QStringLiteral("Table: ") + table},
             true);
  if (!Database()->ExecQuery(q))
    throw MakeEngineError(q.lastError(), {QStringLiteral("Table: ") + table}, true);
  q.finish();
  Database()->PollServer();
  if (wasActive) Requery(false);
}

TDataSet::TSource TTable::Describe() {
  TSource s;
  const QString table = Database()->FindTable(table_name_);
  if (table.isEmpty())
    throw MakeEngineError(ecTableNotFound, QStringLiteral("Table '%1' does not exist").arg(table_name_),
                          {QStringLiteral("Table: ") + table_name_});
  s.alias = QStringLiteral("t");
  s.from = Q(table) + QStringLiteral(" AS \"t\"");
  s.table = table;
  s.keyColumn = Database()->RowKey(table);
  s.selectRowid = true;
  s.readTables = QStringList{table};
  s.fields = Database()->TableFields(table);
  auto defOf = [&](const QString& name) -> const TFieldDef* {
    for (const TFieldDef& d : s.fields)
      if (d.name.compare(name, Qt::CaseInsensitive) == 0) return &d;
    return nullptr;
  };
  // The wanted fields come first, then the primary key, then rowid or ctid if that is the row key.
  // The later terms settle ties, for example "t"."Name" DESC, "t"."Id", "t".rowid, so equal names
  // keep a definite order; RereadPosted and FindMatch depend on rows coming back in the same
  // order.
  QStringList order;
  for (const QString& name : sort_fields_) {
    const TFieldDef* d = defOf(name);
    if (!d) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    QString term = QStringLiteral("\"t\".") + Q(d->name);
    // The folding wraps the column before DESC is added, as the direction has to stand outside the
    // expression.
    if (sort_case_insensitive_ && IsStringType(d->type)) term = Database()->NoCaseOrder(term);
    if (sort_descending_) term += QStringLiteral(" DESC");
    order << term;
  }
  for (const TFieldDef& d : s.fields)
    if (d.primaryKey) order << QStringLiteral("\"t\".") + Q(d.name);
  if (!s.keyColumn.isEmpty() &&
      (s.keyColumn == QLatin1String("rowid") || s.keyColumn == QLatin1String("ctid")))
    order << QStringLiteral("\"t\".") + s.keyColumn;
  s.defaultOrder = order.join(QStringLiteral(", "));
  return s;
}

// ---------------------------------------------------------------- TQuery

TQuery::TQuery(QObject* parent) : TDataSet(parent) {}

void TQuery::SetSQL(const QString& sql) {
  if (sql == sql_) return;
  Close();
  sql_ = sql;
}

void TQuery::SetParamValue(const QString& name, const QVariant& value) {
  // "Id" and ":Id" mean the same parameter. A new value reaches an open query only when it is
  // opened again, since Describe copies the parameters into the source and Requery uses that copy.
  const QString key = name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
  const qsizetype i = param_names_.indexOf(key);
  if (i >= 0)
    param_values_[i] = StoredForm(value, TFieldType::Unknown);
  else {
    param_names_ << key;
    param_values_ << StoredForm(value, TFieldType::Unknown);
  }
}

QVariant TQuery::ParamValue(const QString& name) const {
  const QString key = name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
  const qsizetype i = param_names_.indexOf(key);
  return i >= 0 ? param_values_[i] : QVariant();
}

void TQuery::ClearParams() {
  param_names_.clear();
  param_values_.clear();
}

void TQuery::SetUpdateTable(const QString& table) {
  CheckInactive("the update table");
  update_table_ = table;
  if (update_table_.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive)) update_table_.chop(3);
}

int TQuery::ExecSQL() {
  if (!Database()) throw EDatabaseError(QStringLiteral("The query has no database"));
  if (!Database()->Connected()) Database()->Open();
  const bool deleting = sql_.trimmed().startsWith(QLatin1String("DELETE"), Qt::CaseInsensitive);
  QSqlQuery q(Database()->Connection());
  PrepareFor(*Database(), q, sql_, {sql_.left(200)}, deleting);
  for (int i = 0; i < param_names_.size(); ++i) q.bindValue(param_names_[i], BoundValue(param_values_[i]));
  if (!Database()->ExecQuery(q)) throw MakeEngineError(q.lastError(), {sql_.left(200)}, deleting);
  // Has to be read before finish, after which the query is inactive and no longer reports a count.
  const int rows = q.numRowsAffected();
  q.finish();
  Database()->PollServer();
  return rows;
}

TDataSet::TSource TQuery::Describe() {
  TSource s;
  s.alias = QStringLiteral("q");
  // A statement ending in ';' would not nest inside the wrapping SELECT.
  QString inner = sql_.trimmed();
  while (inner.endsWith(QLatin1Char(';'))) inner = inner.chopped(1).trimmed();
  s.raw = inner;
  s.rawWhenPlain = true;
  // Used when something has to be added to the statement: the whole query becomes a subquery named
  // q, and conditions and lookups refer to its result columns.
  s.from = QStringLiteral("(") + inner + QStringLiteral(") AS \"q\"");
  s.fields = Database()->StatementFields(inner);
  // Columns the server's form of the statement adds for its sorting trail the
  // others; the rows skip them.
  while (!s.fields.empty() && s.fields.back().name.startsWith(QLatin1String(kHiddenColumnPrefix))) {
    s.fields.pop_back();
    ++s.hiddenColumns;
  }
  s.readTables = Database()->StatementTables(inner);
  s.paramNames = param_names_;
  s.paramValues = param_values_;
  // Updating needs the table's generated key among the result columns. The match goes by origin
  // and not by result name, so with SELECT "Id" AS "Num" the field Num still serves as the key.
  if (!update_table_.isEmpty()) {
    const QString table = Database()->FindTable(update_table_);
    if (table.isEmpty())
      throw MakeEngineError(ecTableNotFound, QStringLiteral("Table '%1' does not exist").arg(update_table_));
    QString key;
    for (const TFieldDef& d : Database()->TableFields(table))
      if (d.type == TFieldType::AutoInc) key = d.name;
    for (int i = 0; i < static_cast<int>(s.fields.size()) && !key.isEmpty(); ++i) {
      const TFieldDef& d = s.fields[i];
      if (d.originTable.compare(table, Qt::CaseInsensitive) == 0 &&
          d.originColumn.compare(key, Qt::CaseInsensitive) == 0) {
        s.keyField = i;
        break;
      }
    }
    // If the key is not in the result, table and keyColumn stay empty and CanModify reports the
    // query as read-only; opening it still works.
    if (s.keyField >= 0) {
      s.table = table;
      s.keyColumn = key;
    }
  }
  return s;
}

}  // namespace nv
