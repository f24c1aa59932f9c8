#pragma once
#include <QString>

namespace nv {

// Kinds of field, read from the declared column types of a table:
// VARCHAR(n)/CHAR(n)/STRING(n) String, TEXT/MEMO/CLOB Memo, SMALLINT SmallInt,
// INTEGER PRIMARY KEY AutoInc, other INT types Integer, REAL/FLOAT/DOUBLE/NUMERIC
// Float, BOOLEAN Boolean, DATE Date (stored "yyyy-MM-dd"), TIME Time ("HH:mm:ss"),
// DATETIME/TIMESTAMP DateTime ("yyyy-MM-ddTHH:mm:ss"), BLOB Blob. A result column
// that is an expression has no declared type: Unknown.
enum class TFieldType {
  Unknown,
  String,
  Memo,
  SmallInt,
  Integer,
  AutoInc,
  Float,
  Boolean,
  Date,
  Time,
  DateTime,
  Blob
};

struct TFieldDef {
  QString name;
  TFieldType type = TFieldType::Unknown;
  int size = 0;           // characters of a String field, else 0
  bool required = false;  // NOT NULL without a default (never for AutoInc)
  bool primaryKey = false;
  QString originTable;  // for a result column: the table and column it reads, when plain
  QString originColumn;
};

// The field kind of a declared column type (primaryKeyAlone: the column is the
// table's whole primary key, making INTEGER an AutoInc rowid).
TFieldType FieldTypeFromDeclaration(const QString& declaredType, bool primaryKeyAlone, int* size = nullptr);

bool IsStringType(TFieldType type);   // String, Memo
bool IsIntegerType(TFieldType type);  // SmallInt, Integer, AutoInc
bool IsNumericType(TFieldType type);  // the integer types, Float, Boolean
bool IsLargeType(TFieldType type);    // Memo, Blob: a table cursor reads them on demand

}  // namespace nv
