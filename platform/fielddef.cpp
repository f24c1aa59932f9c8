/*
 * Classifies a declared SQL type by looking for known words inside it, and groups the resulting
 * kinds. The order of the tests decides, since one word can contain another: SMALLINT is tried
 * before INT, and DATETIME and TIMESTAMP before DATE and TIME.
 */
#include "platform/fielddef.h"

#include <QRegularExpression>

namespace nv {

TFieldType FieldTypeFromDeclaration(const QString& declaredType, bool primaryKeyAlone, int* size) {
  const QString t = declaredType.trimmed().toUpper();
  if (size) {
    // Takes the first number after a bracket whatever the type is, so NUMERIC(10,2) gives 10; a
    // declaration without one gives 0.
    static const QRegularExpression re(QStringLiteral("\\(\\s*(\\d+)"));
    const auto m = re.match(t);
    *size = m.hasMatch() ? m.captured(1).toInt() : 0;
  }
  if (t.isEmpty()) return TFieldType::Unknown;
  if (t.contains(QLatin1String("BOOL"))) return TFieldType::Boolean;
  if (t.contains(QLatin1String("SMALLINT"))) return TFieldType::SmallInt;
  // Matching is by part of the word, so BIGINT is an Integer too. AutoInc needs the exact word
  // INTEGER, because SQLite makes a rowid alias of no other spelling.
  if (t.contains(QLatin1String("INT")))
    return (primaryKeyAlone && t == QLatin1String("INTEGER")) ? TFieldType::AutoInc : TFieldType::Integer;
  if (t.contains(QLatin1String("DATETIME")) || t.contains(QLatin1String("TIMESTAMP")))
    return TFieldType::DateTime;
  if (t.contains(QLatin1String("DATE"))) return TFieldType::Date;
  if (t.contains(QLatin1String("TIME"))) return TFieldType::Time;
  if (t.contains(QLatin1String("CHAR")) || t.startsWith(QLatin1String("STRING"))) return TFieldType::String;
  if (t.contains(QLatin1String("MEMO")) || t.contains(QLatin1String("TEXT")) ||
      t.contains(QLatin1String("CLOB")))
    return TFieldType::Memo;
  if (t.contains(QLatin1String("BLOB"))) return TFieldType::Blob;
  if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
      t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUM")) ||
      t.contains(QLatin1String("DEC")))
    return TFieldType::Float;
  return TFieldType::Unknown;
}

bool IsStringType(TFieldType type) { return type == TFieldType::String || type == TFieldType::Memo; }

bool IsIntegerType(TFieldType type) {
  return type == TFieldType::SmallInt || type == TFieldType::Integer || type == TFieldType::AutoInc;
}

bool IsNumericType(TFieldType type) {
  return IsIntegerType(type) || type == TFieldType::Float || type == TFieldType::Boolean;
}

bool IsLargeType(TFieldType type) { return type == TFieldType::Memo || type == TFieldType::Blob; }

}  // namespace nv
