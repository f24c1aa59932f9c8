#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

#include "platform/fielddef.h"

namespace nv {

// Options of a record filter.
enum TFilterOption : unsigned {
  foCaseInsensitive = 1,   // text compares without regard to case
  foNoPartialCompare = 2,  // a trailing '*' in a text value is an ordinary character
};
using TFilterOptions = unsigned;

// What a data set offers a filter for one of its fields: its kind and the SQL
// expression that reads it (a quoted column, a subquery for a lookup field).
struct TFilterColumn {
  QString name;
  TFieldType type = TFieldType::Unknown;
  QString sql;
};

// A condition ready for a WHERE clause; the values go to the statement as bound
// values, never into the text: params[i] binds to the placeholder ":nv_f<i>".
struct TFilterSql {
  QString where;
  QVariantList params;
};

// A parsed filter text. The grammar covers every filter the programs compose:
//   expr    := term { (OR | line-joined OR) term }    -- "Or", any letter case
//   term    := factor { AND factor }
//   factor  := NOT factor | '(' expr ')' | operand op operand | field IS [NOT] NULL
//   op      := = | <> | != | < | <= | > | >=
//   operand := field | 'text' (quote doubled inside) | number | TRUE | FALSE | NULL
//   field   := name | [name with blanks] | "name"
// Line breaks are blanks. One side of a comparison is a field, the other a value.
// A text value compared with = or <> that ends in '*' matches as a prefix unless
// foNoPartialCompare is set; = '' also matches an empty (NULL) field. Numbers may
// use '.' or ',' as decimal separator. Dates are quoted, ISO or in the locale's
// short format.
class TFilterExpression {
 public:
  TFilterExpression();
  ~TFilterExpression();
  TFilterExpression(TFilterExpression&&) noexcept;
  TFilterExpression& operator=(TFilterExpression&&) noexcept;

  // Parses a filter text; throws EDBEngineError (ecFilterSyntax) with the reason.
  // A text of blanks only gives the empty expression.
  static TFilterExpression Parse(const QString& text);
  bool IsEmpty() const;
  // The field names the expression uses, as written.
  QStringList FieldNames() const;

  // Translates into SQL. columnOf returns the column of a field name (compared
  // without regard to case), or nullptr for a field the data set does not have,
  // which fails the translation like a value that does not convert to its field's
  // kind (EDBEngineError, ecFilterSyntax). Long OR chains of equalities on one
  // field become one bound JSON list, so there is no limit on their length.
  // server: the SQL is for the PostgreSQL server (its text functions, and the
  // bound list read by the column's kind) rather than for SQLite.
  TFilterSql ToSql(const std::function<const TFilterColumn*(const QString&)>& columnOf,
                   TFilterOptions options, bool server = false) const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
};

// Parses and translates in one step against a list of columns.
TFilterSql FilterToSql(const QString& text, const std::vector<TFilterColumn>& columns, TFilterOptions options,
                       bool server = false);

// Converts a value text for a field kind as a filter or a search does (dates by
// ISO or the locale's short format, numbers with '.' or ','). Returns an invalid
// QVariant when the text does not convert. The result is the stored form.
QVariant ConvertForField(const QString& text, TFieldType type);

}  // namespace nv
