/*
 * Writes field names and text values in the form the filter grammar reads back.
 */
#include "dbcomponents/filtertext.h"

#include <QRegularExpression>

namespace nv {

QString FilterFieldName(const QString& name) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  static const QRegularExpression keyword(QStringLiteral("^(and|or|not|is|null|true|false)$"),
                                          QRegularExpression::CaseInsensitiveOption);
  // A keyword in any letter case is bracketed too: Not gives [Not].
  if (plain.match(name).hasMatch() && !keyword.match(name).hasMatch()) return name;
  QString inner = name;
  // A closing bracket inside would end the name early, so a]b gives [ab].
  inner.remove(QLatin1Char(']'));
  return QLatin1Char('[') + inner + QLatin1Char(']');
}

QString FilterTextLiteral(const QString& value) {
  QString quoted = value;
  // O'Brien becomes 'O''Brien', so the inner quote does not end the literal.
  quoted.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace nv
